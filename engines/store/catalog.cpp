#include "engines/store/catalog.h"

#include "engines/store/nocase.h"
#include "engines/store/password.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace kxstore {

namespace {

// Byte-wise upper case, used to match declared types and collation names without regard to case.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Lengths must match exactly; each byte is folded with std::tolower before comparing.
bool equalNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Every statement can run again harmlessly: tables use IF NOT EXISTS and the kx_meta row uses
// INSERT OR IGNORE. Names are declared COLLATE NOCASE, so each lookup written as name=?1 against
// these tables matches without regard to case, and the primary keys forbid two rows whose names
// differ only in case.
const char* const kCatalogueDdl[] = {
    "CREATE TABLE IF NOT EXISTS kx_meta(key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS kx_tables(table_id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE, owner TEXT NOT NULL DEFAULT '',"
    " access_mode INTEGER NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0,"
    " secured INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS kx_columns(table_id INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE, column_no INTEGER NOT NULL, class INTEGER NOT NULL,"
    " native INTEGER NOT NULL, size INTEGER NOT NULL, precision INTEGER NOT NULL DEFAULT 0,"
    " scale INTEGER NOT NULL DEFAULT 0, flags INTEGER NOT NULL DEFAULT 0, default_value TEXT,"
    " collation TEXT, autoinc_last INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(table_id, name))",
    "CREATE TABLE IF NOT EXISTS kx_indexes(table_id INTEGER NOT NULL,"
    " sql_name TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " index_no INTEGER NOT NULL, flags INTEGER NOT NULL, PRIMARY KEY(table_id, sql_name))",
    "CREATE TABLE IF NOT EXISTS kx_index_segments(table_id INTEGER NOT NULL,"
    " sql_name TEXT NOT NULL COLLATE NOCASE, segment_no INTEGER NOT NULL,"
    " column_name TEXT NOT NULL, flags INTEGER NOT NULL,"
    " PRIMARY KEY(table_id, sql_name, segment_no))",
    "CREATE TABLE IF NOT EXISTS kx_procedures(proc_id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE, proc_type INTEGER NOT NULL DEFAULT 1,"
    " definition TEXT NOT NULL DEFAULT '', body TEXT NOT NULL DEFAULT '', remarks TEXT,"
    " created TEXT)",
    "CREATE TABLE IF NOT EXISTS kx_procedure_params(proc_id INTEGER NOT NULL,"
    " param_no INTEGER NOT NULL, name TEXT NOT NULL, direction INTEGER NOT NULL,"
    " sql_type INTEGER NOT NULL, type_name TEXT NOT NULL DEFAULT '', column_size INTEGER,"
    " decimal_digits INTEGER, nullable INTEGER NOT NULL DEFAULT 1,"
    " PRIMARY KEY(proc_id, param_no))",
    "CREATE TABLE IF NOT EXISTS kx_users(name TEXT PRIMARY KEY COLLATE NOCASE, salt TEXT NOT NULL,"
    " hash TEXT NOT NULL, rights INTEGER NOT NULL DEFAULT 0)",
    "INSERT OR IGNORE INTO kx_meta(key, value) VALUES('catalogue', '1')",
};

// ---- Declared types --------------------------------------------------------------------------

// Reads "(p)" or "(p,s)" after a type name.
void parseSizes(std::string_view decl, int& a, int& b, bool& hasA, bool& hasB) {
  // Only the text after the first '(' is read; spaces around numbers are skipped and the closing
  // ')' is not checked. Example: "DECIMAL( 10 , 2)" gives a = 10 and b = 2, while "CHAR()" sets
  // neither flag.
  hasA = hasB = false;
  size_t open = decl.find('(');
  if (open == std::string_view::npos) return;
  size_t i = open + 1;
  auto readNum = [&](int& out) {
    while (i < decl.size() && decl[i] == ' ') ++i;
    size_t start = i;
    long v = 0;
    // Digits stop being taken once the value reaches 100000000, so at most 999999999 is read and
    // the int cannot overflow; remaining digits are left unread, and then no second number is read
    // either.
    while (i < decl.size() && std::isdigit(static_cast<unsigned char>(decl[i])) && v < 100000000) {
      v = v * 10 + (decl[i] - '0');
      ++i;
    }
    if (i == start) return false;
    out = int(v);
    while (i < decl.size() && decl[i] == ' ') ++i;
    return true;
  };
  if (!readNum(a)) return;
  hasA = true;
  if (i < decl.size() && decl[i] == ',') {
    ++i;
    if (readNum(b)) hasB = true;
  }
}

bool contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

// The caller must have a default set. A numeric class whose whole text parses with strtod is
// written bare, so "12.5" stays 12.5; anything else becomes a quoted literal with quotes doubled,
// so O'Neil becomes 'O''Neil'.
std::string sqlLiteralDefault(const ColumnDef& c) {
  const std::string& v = *c.defaultValue;
  bool numeric = c.colClass == kClassBit || c.colClass == kClassTinyInt || c.colClass == kClassSmallInt ||
                 c.colClass == kClassInteger || c.colClass == kClassCurrency || c.colClass == kClassSingle ||
                 c.colClass == kClassDouble || c.colClass == kClassExactNumeric;
  if (numeric && !v.empty()) {
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    if (end && *end == '\0') return v;
  }
  std::string r = "'";
  for (char ch : v) {
    if (ch == '\'') r += '\'';
    r += ch;
  }
  return r + "'";
}

std::string columnSql(const ColumnDef& c, bool forAlter) {
  // A recorded declared type is used as written; a column without one gets the name
  // declaredTypeFor picks from its class.
  std::string s = quoteIdent(c.name) + " " + (c.declaredType.empty() ? declaredTypeFor(c) : c.declaredType);
  // An auto-increment column never gets a DEFAULT clause, whatever defaultValue holds.
  bool hasDefault = c.defaultValue.has_value() && c.native != kNativeAutoInc;
  // SQLite cannot add a NOT NULL column without a default to a table that may hold rows; the
  // record manager still enforces the flag itself.
  if ((c.flags & kColumnRequired) && (!forAlter || hasDefault)) s += " NOT NULL";
  if (hasDefault) s += " DEFAULT " + sqlLiteralDefault(c);
  return s;
}

// Finds a table by name without regard to case and gives back its stored spelling; no match is
// reported as SQLITE_NOTFOUND, which callers test to tell an absent table from a failure.
int physicalTableName(sqlite3* db, std::string_view name, std::string& out) {
  Statement q(db, "SELECT name FROM sqlite_schema WHERE type='table' AND name=?1 COLLATE NOCASE");
  q.bind(1, name);
  int r = q.step();
  if (r == SQLITE_ROW) {
    out = q.text(0);
    return SQLITE_OK;
  }
  return r == SQLITE_DONE ? SQLITE_NOTFOUND : r;
}

// id stays 0 when there is no catalogue or no row; both cases return SQLITE_OK, so callers read 0
// as not catalogued.
int catalogueTableId(sqlite3* db, std::string_view name, std::int64_t& id) {
  id = 0;
  if (!hasCatalogue(db)) return SQLITE_OK;
  Statement q(db, "SELECT table_id FROM kx_tables WHERE name=?1");
  q.bind(1, name);
  int r = q.step();
  if (r == SQLITE_ROW) id = q.i64(0);
  return (r == SQLITE_ROW || r == SQLITE_DONE) ? SQLITE_OK : r;
}

// The catalogue row of a table, made when missing (tables created by SQL get one on first use).
int adoptTable(sqlite3* db, std::string_view name, std::int64_t& id) {
  int r = catalogueTableId(db, name, id);
  // An existing id is returned as it is; otherwise a row with all defaults is added, which needs
  // the catalogue to exist already.
  if (r != SQLITE_OK || id != 0) return r;
  Statement ins(db, "INSERT INTO kx_tables(name) VALUES(?1)");
  ins.bind(1, name);
  r = ins.exec();
  if (r == SQLITE_OK) id = sqlite3_last_insert_rowid(db);
  return r;
}

// Dependent rows go first and the table row last; the first failure stops the loop and is
// returned.
int deleteCatalogueRows(sqlite3* db, std::int64_t id) {
  static const char* const sql[] = {
      "DELETE FROM kx_columns WHERE table_id=?1", "DELETE FROM kx_indexes WHERE table_id=?1",
      "DELETE FROM kx_index_segments WHERE table_id=?1", "DELETE FROM kx_tables WHERE table_id=?1"};
  for (const char* s : sql) {
    Statement d(db, s);
    d.bind(1, id);
    int r = d.exec();
    if (r != SQLITE_OK) return r;
  }
  return SQLITE_OK;
}

int insertColumnRow(sqlite3* db, std::int64_t tableId, const ColumnDef& c) {
  // INSERT OR REPLACE keys on table and column name, so a column of the same name replaces its
  // row, and the replaced row's autoinc_last, not listed here, falls back to 0.
  Statement ins(db,
           "INSERT OR REPLACE INTO kx_columns(table_id, name, column_no, class, native, size, precision,"
           " scale, flags, default_value, collation) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
  ins.bind(1, tableId).bind(2, c.name).bind(3, std::int64_t(c.columnNo)).bind(4, std::int64_t(c.colClass));
  ins.bind(5, std::int64_t(c.native)).bind(6, std::int64_t(c.size)).bind(7, std::int64_t(c.precision));
  ins.bind(8, std::int64_t(c.scale)).bind(9, std::int64_t(c.flags)).bindOpt(10, c.defaultValue);
  ins.bindOpt(11, c.collation);
  return ins.exec();
}

bool validName(std::string_view n) {
  // Names have 1 to 128 bytes and no byte below 0x20.
  if (n.empty() || n.size() > 128) return false;
  for (unsigned char ch : n)
    if (ch < 0x20) return false;
  return true;
}

}  // namespace

// ---- Public: text ------------------------------------------------------------------------------

const ColumnDef* TableDef::findColumn(std::string_view n) const {
  // Returns the first column whose name matches without regard to case, or nullptr.
  for (const auto& c : columns)
    if (equalNoCaseAscii(c.name, n)) return &c;
  return nullptr;
}

bool isCatalogueTable(std::string_view name) {
  // The prefix kx_ in any case followed by at least one more character: "KX_Users" is a catalogue
  // name, "kx_" alone is not.
  return name.size() > 3 && equalNoCaseAscii(name.substr(0, 3), "kx_");
}

// ---- Public: set-up ----------------------------------------------------------------------------

int installExtensions(sqlite3* db) {
  // Registers noCaseCollation under kNoCaseCollation for UTF-8 text on this connection; SQLite
  // cannot use an index declared with that collation on a connection where it is not registered.
  return sqlite3_create_collation_v2(db, kNoCaseCollation, SQLITE_UTF8, nullptr, noCaseCollation, nullptr);
}

bool hasCatalogue(sqlite3* db) {
  // kx_users stands for the whole catalogue; it is the last table kCatalogueDdl creates.
  Statement q(db, "SELECT 1 FROM sqlite_schema WHERE type='table' AND name='kx_users'");
  return q.step() == SQLITE_ROW;
}

int ensureCatalogue(sqlite3* db) {
  if (hasCatalogue(db)) return SQLITE_OK;
  // A read-only database without a catalogue reports SQLITE_READONLY instead of failing part way
  // through the DDL.
  if (sqlite3_db_readonly(db, "main") == 1) return SQLITE_READONLY;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  // All tables and the kx_meta row are made under one savepoint; any failure returns before
  // release is reached.
  for (const char* sql : kCatalogueDdl) {
    int r = execSql(db, sql);
    if (r != SQLITE_OK) return r;
  }
  return sp.release();
}

// ---- Public: types -----------------------------------------------------------------------------

void deriveColumn(std::string_view declared, ColumnDef& c) {
  // Matching uses the upper-cased text while declaredType keeps the caller's spelling; base is the
  // text before any '(' without trailing spaces, and precision and scale are reset so classes
  // without them keep 0.
  std::string d = upper(declared);
  int a = 0, b = 0;
  bool hasA = false, hasB = false;
  parseSizes(d, a, b, hasA, hasB);
  std::string base = d.substr(0, d.find('('));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  c.precision = 0;
  c.scale = 0;
  auto set = [&](int cls, int native, std::uint32_t size) {
    c.colClass = cls;
    c.native = native;
    c.size = size;
  };
  // Unsigned is either the word UNSIGNED anywhere or a base such as UINT that starts with U and
  // contains INT.
  bool isUnsigned = contains(d, "UNSIGNED") || (!base.empty() && base[0] == 'U' && contains(base, "INT"));
  bool autoInc = contains(d, "AUTOINC") || contains(d, "IDENTITY");
  // The order of the branches matters: auto-increment wins over every type, TINYINT, SMALLINT and
  // BIGINT are tested before the INT they contain, VARBINARY before BINARY, and LONGVARCHAR before
  // VARCHAR before CHAR. Example: "SMALLINT IDENTITY" gives a 2-byte auto-increment small integer,
  // "INTEGER UNSIGNED" a 4-byte unsigned integer, and an empty type text of up to 255 bytes.
  if (autoInc && contains(d, "SMALL")) {
    set(kClassSmallInt, kNativeAutoInc, 2);
  } else if (autoInc) {
    set(kClassInteger, kNativeAutoInc, 4);
  } else if (base == "BIT" || base == "BOOL" || base == "BOOLEAN" || base == "LOGICAL") {
    set(kClassBit, kNativeBit, 1);
  } else if (contains(base, "TINYINT")) {
    set(kClassTinyInt, isUnsigned ? kNativeUnsigned : kNativeSigned, 1);
  } else if (contains(base, "SMALLINT")) {
    set(kClassSmallInt, isUnsigned ? kNativeUnsigned : kNativeSigned, 2);
  } else if (contains(base, "BIGINT") || base == "INT8" || base == "LARGEINT") {
    set(kClassExactNumeric, kNativeSigned, 38);
    // BIGINT is held as an exact numeric of 19 digits with scale 0, the shape declaredTypeFor
    // turns back into BIGINT.
    c.precision = 19;
  } else if (contains(base, "INT")) {
    set(kClassInteger, isUnsigned ? kNativeUnsigned : kNativeSigned, 4);
  } else if (base == "MONEY" || base == "CURRENCY" || base == "SMALLMONEY") {
    set(kClassExactNumeric, kNativeCurrency, 38);
    // Money types become exact numerics of 19 digits with 4 decimals, marked kNativeCurrency.
    c.precision = 19;
    c.scale = 4;
  } else if (base == "DECIMAL" || base == "NUMERIC" || base == "DEC" || base == "NUMBER") {
    set(kClassExactNumeric, base == "NUMERIC" ? kNativeNumeric : kNativeDecimal, 38);
    // Example: DECIMAL(10,2) gives precision 10 and scale 2; NUMERIC(80,90) clamps to precision 64
    // and scale 64; DECIMAL alone gives 18 and 0.
    c.precision = hasA ? std::clamp(a, 1, 64) : 18;
    c.scale = hasB ? std::clamp(b, 0, c.precision) : 0;
  } else if (base == "REAL" || base == "FLOAT4" || base == "SINGLE") {
    set(kClassSingle, kNativeFloat, 4);
    c.precision = 7;
  } else if (contains(base, "DOUB") || contains(base, "FLOA")) {
    set(kClassDouble, kNativeFloat, 8);
    c.precision = 15;
  } else if (base == "DATE") {
    set(kClassDate, kNativeDate, 6);
  } else if (base == "TIME") {
    set(kClassTime, kNativeTime, 6);
  } else if (base == "DATETIME" || base == "TIMESTAMP" || base == "SMALLDATETIME") {
    set(kClassTimestamp, kNativeTimestamp, 16);
  } else if (base == "NOTE") {
    set(kClassLongText, kNativeNote, 0x7FFFFFFF);
  } else if (contains(base, "VARBINARY") || base == "BINARY VARYING") {
    set(kClassVarBinary, kNativeVarBinary, std::uint32_t(hasA ? std::clamp(a, 1, 65535) : 255));
  } else if (base == "BINARY") {
    set(kClassBinary, kNativeNone, std::uint32_t(hasA ? std::clamp(a, 1, 65535) : 1));
  } else if (contains(base, "LONGVARCHAR") || contains(base, "CLOB") || base == "TEXT" || base == "MEMO" ||
             base == "LONG VARCHAR" || base == "NTEXT") {
    set(kClassLongText, kNativeBlob, 0x7FFFFFFF);
  } else if ((contains(base, "VARCHAR") || contains(base, "VARYING") || base == "VARCHAR2")) {
    set(kClassVarText, kNativeString, std::uint32_t(hasA ? std::clamp(a, 1, 65535) : 255));
  } else if (contains(base, "CHAR")) {
    set(kClassFixedText, kNativeNone, std::uint32_t(hasA ? std::clamp(a, 1, 65535) : 1));
  } else if (contains(base, "BLOB") || contains(base, "LONGVARBINARY") || base == "IMAGE" || base == "BYTEA") {
    set(kClassLongBinary, kNativeBlob, 0x7FFFFFFF);
  } else if (base.empty()) {
    set(kClassVarText, kNativeString, 255);
  } else if (contains(base, "TEXT")) {
    set(kClassLongText, kNativeBlob, 0x7FFFFFFF);
  } else {
    // SQLite gives any other name numeric affinity.
    set(kClassExactNumeric, kNativeNumeric, 38);
    // Precision and scale follow the same rule as DECIMAL.
    c.precision = hasA ? std::clamp(a, 1, 64) : 18;
    c.scale = hasB ? std::clamp(b, 0, c.precision) : 0;
  }
  c.declaredType = std::string(declared);
}

// For most classes deriveColumn maps the name chosen here back to the same class; kClassCurrency
// comes back as an exact numeric marked kNativeCurrency, and unknown classes are written as BINARY
// of the column size.
std::string declaredTypeFor(const ColumnDef& c) {
  bool u = c.native == kNativeUnsigned;
  bool ai = c.native == kNativeAutoInc;
  switch (c.colClass) {
    case kClassBit: return "BIT";
    case kClassTinyInt: return u ? "TINYINT UNSIGNED" : "TINYINT";
    case kClassSmallInt: return ai ? "SMALLINT AUTOINC" : u ? "SMALLINT UNSIGNED" : "SMALLINT";
    case kClassInteger: return ai ? "INTEGER AUTOINC" : u ? "INTEGER UNSIGNED" : "INTEGER";
    case kClassCurrency: return "CURRENCY";
    case kClassSingle: return "REAL";
    case kClassDouble: return "DOUBLE";
    case kClassTimestamp: return "TIMESTAMP";
    case kClassDate: return "DATE";
    case kClassTime: return "TIME";
    case kClassExactNumeric:
      if (c.native == kNativeCurrency) return "MONEY";
      // Only the exact shape deriveColumn gives BIGINT is written back as BIGINT; any other exact
      // numeric keeps its precision and scale, as in DECIMAL(10,2).
      if (c.precision == 19 && c.scale == 0 && c.native == kNativeSigned) return "BIGINT";
      return (c.native == kNativeNumeric ? "NUMERIC(" : "DECIMAL(") + std::to_string(c.precision) + "," +
             std::to_string(c.scale) + ")";
    case kClassBinary: return "BINARY(" + std::to_string(c.size) + ")";
    case kClassFixedText: return "CHAR(" + std::to_string(c.size) + ")";
    case kClassVarText: return "VARCHAR(" + std::to_string(c.size) + ")";
    case kClassVarBinary: return "VARBINARY(" + std::to_string(c.size) + ")";
    case kClassLongBinary: return "BLOB";
    case kClassLongText: return c.native == kNativeNote ? "NOTE" : "LONGVARCHAR";
    default: return "BINARY(" + std::to_string(c.size) + ")";
  }
}

// Fixed-width classes get their size whatever was given, variable ones are range-checked, and
// false means the definition cannot be stored, as for an unknown class.
bool normaliseColumn(ColumnDef& c) {
  switch (c.colClass) {
    case kClassBit:
    case kClassTinyInt: c.size = 1; break;
    case kClassSmallInt: c.size = 2; break;
    case kClassInteger:
    case kClassSingle: c.size = 4; break;
    case kClassCurrency:
    case kClassDouble: c.size = 8; break;
    case kClassTimestamp: c.size = 16; break;
    case kClassDate:
    case kClassTime: c.size = 6; break;
    case kClassExactNumeric:
      // Created with the precision as size; the interface record is 38 bytes.
      if (c.precision <= 0) c.precision = c.size > 0 && c.size <= 64 ? int(c.size) : 18;
      if (c.precision > 64) return false;
      if (c.scale < 0 || c.scale > c.precision) return false;
      c.size = 38;
      break;
    case kClassBinary:
    case kClassFixedText:
    case kClassVarText:
      // Fixed text, variable text and fixed binary take 1 to 65535 bytes.
      if (c.size == 0 || c.size > 65535) return false;
      break;
    case kClassVarBinary:
      // Two bytes of the interface value hold the length.
      if (c.size < 3 || c.size > 65537) return false;
      break;
    case kClassLongBinary:
    case kClassLongText:
      // A long value of size 0 takes the largest size, 0x7FFFFFFF.
      if (c.size == 0) c.size = 0x7FFFFFFF;
      break;
    default: return false;
  }
  // A single or double without precision gets 7 or 15 digits, the same as deriveColumn gives.
  if (c.colClass == kClassSingle && c.precision == 0) c.precision = 7;
  if (c.colClass == kClassDouble && c.precision == 0) c.precision = 15;
  return true;
}

// ---- Public: reading ---------------------------------------------------------------------------

int listTables(sqlite3* db, std::vector<TableEntry>& out) {
  out.clear();
  // Tables SQLite keeps for itself (sqlite_ names) are left out, and the ESCAPE is needed because
  // _ is a LIKE wildcard; catalogue tables stay in the list flagged as system tables, and the
  // order ignores case.
  Statement q(db,
         "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
         " ORDER BY name COLLATE NOCASE");
  int r;
  while ((r = q.step()) == SQLITE_ROW) {
    TableEntry e;
    e.name = q.text(0);
    e.flags = isCatalogueTable(e.name) ? kTableSystem : 0;
    out.push_back(std::move(e));
  }
  return r == SQLITE_DONE ? SQLITE_OK : r;
}

int readTable(sqlite3* db, std::string_view name, TableDef& out) {
  // out is reset first, so after a failure it holds only what was read up to that point.
  out = TableDef{};
  int r = physicalTableName(db, name, out.name);
  if (r != SQLITE_OK) return r;
  {
    Statement q(db, "SELECT wr FROM pragma_table_list WHERE schema='main' AND name=?1");
    q.bind(1, out.name);
    r = q.step();
    if (r == SQLITE_ROW) out.withoutRowid = q.i64(0) != 0;
    else if (r != SQLITE_DONE) return r;
  }
  const bool cat = hasCatalogue(db);
  // The catalogue row is optional: a table made by SQL reads with tableId 0 and inCatalogue false,
  // and the catalogue reads below are then skipped.
  if (cat) {
    Statement q(db, "SELECT table_id, owner, access_mode, flags, secured FROM kx_tables WHERE name=?1");
    q.bind(1, out.name);
    r = q.step();
    if (r == SQLITE_ROW) {
      out.tableId = q.i64(0);
      out.owner = q.text(1);
      out.accessMode = std::uint32_t(q.i64(2));
      out.flags = std::uint32_t(q.i64(3));
      out.secured = q.i64(4) != 0;
      out.inCatalogue = true;
    } else if (r != SQLITE_DONE) {
      return r;
    }
  }
  if (isCatalogueTable(out.name)) out.flags |= kTableSystem;

  // Columns: physical order; catalogue attributes where a row matches the name.
  int pkCount = 0;
  int pkColumn = 0;
  std::string pkType;
  {
    Statement q(db, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    q.bind(1, out.name);
    while ((r = q.step()) == SQLITE_ROW) {
      ColumnDef c;
      c.columnNo = int(q.i64(0)) + 1;
      c.name = q.text(1);
      deriveColumn(q.text(2), c);
      // NOT NULL in the schema marks the column required; class and sizes come from the declared
      // type text through deriveColumn.
      if (q.i64(3)) c.flags |= kColumnRequired;
      if (!q.isNull(4)) {
        std::string d = q.text(4);
        // Declared defaults are SQL literals; keep the value of a quoted text.
        if (d.size() >= 2 && d.front() == '\'' && d.back() == '\'') {
          std::string v;
          for (size_t i = 1; i + 1 < d.size(); ++i) {
            v += d[i];
            if (d[i] == '\'' && i + 2 < d.size() && d[i + 1] == '\'') ++i;
          }
          d = v;
        }
        if (upper(d) != "NULL") c.defaultValue = d;
      }
      // pk counts the primary key columns; a single one declared exactly INTEGER is what SQLite
      // uses as the row id, while INT PRIMARY KEY is not.
      if (q.i64(5) > 0) {
        ++pkCount;
        pkColumn = c.columnNo;
        pkType = upper(q.text(2));
      }
      out.columns.push_back(std::move(c));
    }
    if (r != SQLITE_DONE) return r;
  }
  if (out.tableId != 0) {
    Statement q(db,
           "SELECT name, class, native, size, precision, scale, flags, default_value, collation"
           " FROM kx_columns WHERE table_id=?1");
    q.bind(1, out.tableId);
    while ((r = q.step()) == SQLITE_ROW) {
      std::string n = q.text(0);
      // A catalogue row replaces every derived attribute of the column with the same name, flags
      // and default included, so a required flag from the schema survives only if the catalogue
      // has it; rows with no physical column are ignored.
      for (auto& c : out.columns) {
        if (!equalNoCaseAscii(c.name, n)) continue;
        c.colClass = int(q.i64(1));
        c.native = int(q.i64(2));
        c.size = std::uint32_t(q.i64(3));
        c.precision = int(q.i64(4));
        c.scale = int(q.i64(5));
        c.flags = std::uint32_t(q.i64(6));
        c.defaultValue = q.optText(7);
        c.collation = q.optText(8);
        c.inCatalogue = true;
        break;
      }
    }
    if (r != SQLITE_DONE) return r;
  }

  // Indexes.
  struct Cat {
    std::string name;
    std::int64_t no;
    std::uint32_t flags;
  };
  std::vector<std::pair<std::string, Cat>> catIdx;  // by sql name
  if (out.tableId != 0) {
    Statement q(db, "SELECT sql_name, name, index_no, flags FROM kx_indexes WHERE table_id=?1");
    q.bind(1, out.tableId);
    while ((r = q.step()) == SQLITE_ROW)
      catIdx.push_back({q.text(0), Cat{q.text(1), q.i64(2), std::uint32_t(q.i64(3))}});
    if (r != SQLITE_DONE) return r;
  }
  struct Ordered {
    IndexDef def;
    int group;  // 0 primary, 1 catalogue, 2 derived
    std::int64_t order;
  };
  std::vector<Ordered> idx;
  // Only the row id alias gets this synthetic index; it has no sqlName, which dropIndex uses to
  // refuse dropping it.
  if (pkCount == 1 && pkType == "INTEGER" && !out.withoutRowid) {
    // INTEGER PRIMARY KEY: the row id itself, ordered without a separate index.
    IndexDef d;
    d.name = "PRIMARY";
    d.flags = kIndexPrimary | kIndexUnique | kIndexCaseSensitive;
    const ColumnDef& c = out.columns[size_t(pkColumn - 1)];
    d.segments.push_back(IndexSegment{pkColumn, c.name, 0, "BINARY"});
    idx.push_back({std::move(d), 0, 0});
  }
  {
    // Joining sqlite_schema gives creation order through its rowid; indexes SQLite makes for
    // UNIQUE and PRIMARY KEY constraints are listed too, with origin "u" or "pk".
    Statement q(db,
           "SELECT s.name, il.\"unique\", il.origin, il.partial FROM sqlite_schema s"
           " JOIN pragma_index_list(?1) il ON il.name = s.name"
           " WHERE s.type='index' ORDER BY s.rowid");
    q.bind(1, out.name);
    std::vector<std::tuple<std::string, bool, std::string, bool>> list;
    while ((r = q.step()) == SQLITE_ROW) list.emplace_back(q.text(0), q.i64(1) != 0, q.text(2), q.i64(3) != 0);
    if (r != SQLITE_DONE) return r;
    std::int64_t seq = 0;
    for (auto& [sqlName, unique, origin, partial] : list) {
      // Partial indexes do not cover every row, so they are left out.
      if (partial) continue;
      IndexDef d;
      d.sqlName = sqlName;
      d.name = sqlName;
      bool ok = true;
      bool anyNoCaseText = false;
      // key=1 keeps the indexed columns and drops the extra columns xinfo appends; they come in
      // key order.
      Statement x(db, "SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key=1 ORDER BY seqno");
      x.bind(1, sqlName);
      while ((r = x.step()) == SQLITE_ROW) {
        int cid = int(x.i64(0));
        if (cid < 0 || size_t(cid) >= out.columns.size()) {
          ok = false;  // an expression index: not something a cursor can walk by column
          continue;
        }
        const ColumnDef& col = out.columns[size_t(cid)];
        IndexSegment s{cid + 1, col.name, 0, ""};
        if (x.i64(2)) s.flags |= kSegmentDescending;
        std::string coll = upper(x.text(3));
        s.collation = coll.empty() ? "BINARY" : coll;
        // A text segment counts as case-insensitive under SQLite's NOCASE or the record manager's
        // own collation; the index as a whole is case-sensitive only when none of its text
        // segments is case-insensitive.
        bool nocase = coll == "NOCASE" || coll == kNoCaseCollation;
        if (col.isText()) {
          if (nocase) anyNoCaseText = true;
          else s.flags |= kSegmentCaseSensitive;
        }
        d.segments.push_back(std::move(s));
      }
      if (r != SQLITE_DONE) return r;
      if (!ok || d.segments.empty()) continue;
      // An index behind a PRIMARY KEY constraint is primary and unique.
      d.flags = (unique ? kIndexUnique : 0) | (origin == "pk" ? kIndexPrimary | kIndexUnique : 0) |
                (anyNoCaseText ? 0 : kIndexCaseSensitive);
      int group = (d.flags & kIndexPrimary) ? 0 : 2;
      std::int64_t order = seq++;
      for (auto& [sn, cinfo] : catIdx) {
        // A catalogue row, matched by SQL name in any case, supplies the index's own name and
        // flags and orders it by index_no; the segment flags stay as derived.
        if (!equalNoCaseAscii(sn, sqlName)) continue;
        d.name = cinfo.name;
        d.flags = cinfo.flags;
        d.inCatalogue = true;
        group = (d.flags & kIndexPrimary) ? 0 : 1;
        order = cinfo.no;
        break;
      }
      idx.push_back({std::move(d), group, order});
    }
  }
  // Primary indexes come first, then catalogue indexes by index_no, then the rest in creation
  // order. Example: a row id key, catalogue indexes numbered 2 and 1 and one SQL index come out as
  // PRIMARY, index 1, index 2, the SQL index.
  std::stable_sort(idx.begin(), idx.end(), [](const Ordered& a, const Ordered& b) {
    return a.group != b.group ? a.group < b.group : a.order < b.order;
  });
  for (auto& o : idx) out.indexes.push_back(std::move(o.def));
  return SQLITE_OK;
}

// ---- Public: writing ---------------------------------------------------------------------------

int createTable(sqlite3* db, const TableDef& def) {
  // Invalid names or no columns give SQLITE_MISUSE, and an existing table of the same name in any
  // case gives SQLITE_CONSTRAINT.
  if (!validName(def.name) || def.columns.empty()) return SQLITE_MISUSE;
  int r = ensureCatalogue(db);
  if (r != SQLITE_OK) return r;
  std::string existing;
  r = physicalTableName(db, def.name, existing);
  if (r == SQLITE_OK) return SQLITE_CONSTRAINT;
  if (r != SQLITE_NOTFOUND) return r;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  // Rows left behind by a table that SQL dropped must not attach to the new one.
  std::int64_t stale = 0;
  if ((r = catalogueTableId(db, def.name, stale)) != SQLITE_OK) return r;
  if (stale != 0 && (r = deleteCatalogueRows(db, stale)) != SQLITE_OK) return r;
  std::string sql = "CREATE TABLE " + quoteIdent(def.name) + " (";
  for (size_t i = 0; i < def.columns.size(); ++i) {
    // Column names are checked while the SQL is built, under the savepoint, before anything is
    // executed.
    if (!validName(def.columns[i].name)) return SQLITE_MISUSE;
    if (i) sql += ", ";
    sql += columnSql(def.columns[i], false);
  }
  sql += ")";
  if ((r = execSql(db, sql.c_str())) != SQLITE_OK) return r;
  {
    Statement ins(db, "INSERT INTO kx_tables(name, owner, access_mode, flags, secured) VALUES(?1,?2,?3,?4,?5)");
    ins.bind(1, def.name).bind(2, def.owner).bind(3, std::int64_t(def.accessMode));
    ins.bind(4, std::int64_t(def.flags)).bind(5, std::int64_t(def.secured ? 1 : 0));
    if ((r = ins.exec()) != SQLITE_OK) return r;
  }
  // The id is read straight after the kx_tables insert, the last insert on this connection.
  std::int64_t id = sqlite3_last_insert_rowid(db);
  for (size_t i = 0; i < def.columns.size(); ++i) {
    ColumnDef c = def.columns[i];
    // Columns are numbered 1 to n in the order given, whatever columnNo the caller set.
    c.columnNo = int(i) + 1;
    if ((r = insertColumnRow(db, id, c)) != SQLITE_OK) return r;
  }
  return sp.release();
}

int addColumn(sqlite3* db, std::string_view table, const ColumnDef& col) {
  if (!validName(col.name)) return SQLITE_MISUSE;
  int r = ensureCatalogue(db);
  if (r != SQLITE_OK) return r;
  TableDef t;
  if ((r = readTable(db, table, t)) != SQLITE_OK) return r;
  // A column of the same name in any case gives SQLITE_CONSTRAINT.
  if (t.findColumn(col.name)) return SQLITE_CONSTRAINT;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::string sql = "ALTER TABLE " + quoteIdent(t.name) + " ADD COLUMN " + columnSql(col, true);
  if ((r = execSql(db, sql.c_str())) != SQLITE_OK) return r;
  std::int64_t id = 0;
  // Adopted after the ALTER, so a table made by SQL gets its catalogue row with the first column
  // added here.
  if ((r = adoptTable(db, t.name, id)) != SQLITE_OK) return r;
  ColumnDef c = col;
  // ADD COLUMN appends, so the new column's number is one past the existing count.
  c.columnNo = int(t.columns.size()) + 1;
  if ((r = insertColumnRow(db, id, c)) != SQLITE_OK) return r;
  return sp.release();
}

int createIndex(sqlite3* db, std::string_view table, IndexDef def) {
  if (!validName(def.name) || def.segments.empty()) return SQLITE_MISUSE;
  int r = ensureCatalogue(db);
  if (r != SQLITE_OK) return r;
  TableDef t;
  if ((r = readTable(db, table, t)) != SQLITE_OK) return r;
  // Index names are unique per table without regard to case, checked against the names readTable
  // gives, from the catalogue or from SQL.
  for (const auto& i : t.indexes)
    if (equalNoCaseAscii(i.name, def.name)) return SQLITE_CONSTRAINT;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::int64_t id = 0;
  if ((r = adoptTable(db, t.name, id)) != SQLITE_OK) return r;
  if (def.sqlName.empty()) {
    // SQLite index names are per database, the record manager's per table.
    std::string base = "kx_" + std::to_string(id) + "_" + def.name;
    def.sqlName = base;
    for (int n = 2;; ++n) {
      Statement q(db, "SELECT 1 FROM sqlite_schema WHERE name=?1 COLLATE NOCASE");
      q.bind(1, def.sqlName);
      int s = q.step();
      if (s == SQLITE_DONE) break;
      if (s != SQLITE_ROW) return s;
      def.sqlName = base + "_" + std::to_string(n);
    }
  }
  // Primary and unique indexes both become UNIQUE; primary is recorded only in the catalogue
  // flags, which readTable reads back to put the index first.
  std::string sql = std::string("CREATE ") + ((def.flags & (kIndexUnique | kIndexPrimary)) ? "UNIQUE " : "") +
                    "INDEX " + quoteIdent(def.sqlName) + " ON " + quoteIdent(t.name) + " (";
  for (size_t i = 0; i < def.segments.size(); ++i) {
    auto& s = def.segments[i];
    // Segments are resolved by name in any case and stored with the column's physical spelling and
    // number; an unknown column gives SQLITE_NOTFOUND.
    const ColumnDef* c = t.findColumn(s.columnName);
    if (!c) return SQLITE_NOTFOUND;
    s.columnName = c->name;
    s.columnNo = c->columnNo;
    if (i) sql += ", ";
    sql += quoteIdent(c->name);
    // Text segments of a case-insensitive index get kNoCaseCollation, which installExtensions
    // registers; non-text segments are never flagged case-sensitive.
    if (c->isText()) {
      if (def.caseInsensitive()) {
        sql += std::string(" COLLATE ") + kNoCaseCollation;
        s.flags &= ~kSegmentCaseSensitive;
      } else {
        s.flags |= kSegmentCaseSensitive;
      }
    } else {
      s.flags &= ~kSegmentCaseSensitive;
    }
    if (s.descending()) sql += " DESC";
  }
  sql += ")";
  if ((r = execSql(db, sql.c_str())) != SQLITE_OK) return r;
  std::int64_t no = 0;
  {
    // The next index_no is one past the highest for the table, so the first is 1.
    Statement q(db, "SELECT COALESCE(MAX(index_no), 0) + 1 FROM kx_indexes WHERE table_id=?1");
    q.bind(1, id);
    if ((r = q.step()) != SQLITE_ROW) return r;
    no = q.i64(0);
  }
  {
    Statement ins(db, "INSERT OR REPLACE INTO kx_indexes(table_id, sql_name, name, index_no, flags) VALUES(?1,?2,?3,?4,?5)");
    ins.bind(1, id).bind(2, def.sqlName).bind(3, def.name).bind(4, no).bind(5, std::int64_t(def.flags));
    if ((r = ins.exec()) != SQLITE_OK) return r;
  }
  for (size_t i = 0; i < def.segments.size(); ++i) {
    Statement ins(db,
             "INSERT OR REPLACE INTO kx_index_segments(table_id, sql_name, segment_no, column_name, flags)"
             " VALUES(?1,?2,?3,?4,?5)");
    ins.bind(1, id).bind(2, def.sqlName).bind(3, std::int64_t(i)).bind(4, def.segments[i].columnName);
    ins.bind(5, std::int64_t(def.segments[i].flags));
    if ((r = ins.exec()) != SQLITE_OK) return r;
  }
  return sp.release();
}

int dropIndex(sqlite3* db, std::string_view table, std::string_view indexName) {
  TableDef t;
  int r = readTable(db, table, t);
  if (r != SQLITE_OK) return r;
  const IndexDef* found = nullptr;
  for (const auto& i : t.indexes)
    if (equalNoCaseAscii(i.name, indexName)) found = &i;
  if (!found) return SQLITE_NOTFOUND;
  // The row-id key and the indexes behind SQL constraints belong to the table itself.
  if (found->sqlName.empty() || found->sqlName.rfind("sqlite_autoindex_", 0) == 0) return SQLITE_MISUSE;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::string sql = "DROP INDEX " + quoteIdent(found->sqlName);
  if ((r = execSql(db, sql.c_str())) != SQLITE_OK) return r;
  // A table never catalogued has no rows to remove.
  if (t.tableId != 0) {
    for (const char* s : {"DELETE FROM kx_indexes WHERE table_id=?1 AND sql_name=?2",
                          "DELETE FROM kx_index_segments WHERE table_id=?1 AND sql_name=?2"}) {
      Statement d(db, s);
      d.bind(1, t.tableId).bind(2, found->sqlName);
      if ((r = d.exec()) != SQLITE_OK) return r;
    }
  }
  return sp.release();
}

int dropTable(sqlite3* db, std::string_view table) {
  std::string name;
  int r = physicalTableName(db, table, name);
  if (r != SQLITE_OK) return r;
  // Catalogue tables cannot be dropped here.
  if (isCatalogueTable(name)) return SQLITE_MISUSE;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::string sql = "DROP TABLE " + quoteIdent(name);
  // SQLite drops the table's indexes with it; the catalogue rows, if any, go after.
  if ((r = execSql(db, sql.c_str())) != SQLITE_OK) return r;
  std::int64_t id = 0;
  if ((r = catalogueTableId(db, name, id)) != SQLITE_OK) return r;
  if (id != 0 && (r = deleteCatalogueRows(db, id)) != SQLITE_OK) return r;
  return sp.release();
}

int renameTable(sqlite3* db, std::string_view table, std::string_view newName) {
  if (!validName(newName) || isCatalogueTable(newName)) return SQLITE_MISUSE;
  std::string name;
  int r = physicalTableName(db, table, name);
  if (r != SQLITE_OK) return r;
  if (isCatalogueTable(name)) return SQLITE_MISUSE;
  std::string other;
  r = physicalTableName(db, newName, other);
  // A name that differs only in case from the table's own is allowed, so a rename can just change
  // case.
  if (r == SQLITE_OK && !equalNoCaseAscii(other, name)) return SQLITE_CONSTRAINT;
  if (r != SQLITE_OK && r != SQLITE_NOTFOUND) return r;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::int64_t stale = 0;
  // Rows left under the new name by a table that SQL dropped are removed first, except when only
  // the case changes, since they are then the table's own rows.
  if (!equalNoCaseAscii(name, newName)) {
    if ((r = catalogueTableId(db, newName, stale)) != SQLITE_OK) return r;
    if (stale != 0 && (r = deleteCatalogueRows(db, stale)) != SQLITE_OK) return r;
  }
  std::string sql = "ALTER TABLE " + quoteIdent(name) + " RENAME TO " + quoteIdent(newName);
  if ((r = execSql(db, sql.c_str())) != SQLITE_OK) return r;
  if (hasCatalogue(db)) {
    // The catalogue row keeps its id; name=?1 matches the old name in any case.
    Statement u(db, "UPDATE kx_tables SET name=?2 WHERE name=?1");
    u.bind(1, name).bind(2, newName);
    if ((r = u.exec()) != SQLITE_OK) return r;
  }
  return sp.release();
}

int setTableOwner(sqlite3* db, std::string_view table, std::string_view owner, std::uint32_t accessMode) {
  std::string name;
  int r = physicalTableName(db, table, name);
  if (r != SQLITE_OK) return r;
  if ((r = ensureCatalogue(db)) != SQLITE_OK) return r;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::int64_t id = 0;
  // Adopting first lets a table made by SQL take an owner.
  if ((r = adoptTable(db, name, id)) != SQLITE_OK) return r;
  Statement u(db, "UPDATE kx_tables SET owner=?2, access_mode=?3 WHERE table_id=?1");
  u.bind(1, id).bind(2, owner).bind(3, std::int64_t(accessMode));
  if ((r = u.exec()) != SQLITE_OK) return r;
  return sp.release();
}

int setTableSecured(sqlite3* db, std::string_view table, bool secured) {
  std::string name;
  int r = physicalTableName(db, table, name);
  if (r != SQLITE_OK) return r;
  if ((r = ensureCatalogue(db)) != SQLITE_OK) return r;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::int64_t id = 0;
  // Adopting first lets a table made by SQL be marked secured.
  if ((r = adoptTable(db, name, id)) != SQLITE_OK) return r;
  Statement u(db, "UPDATE kx_tables SET secured=?2 WHERE table_id=?1");
  u.bind(1, id).bind(2, std::int64_t(secured ? 1 : 0));
  if ((r = u.exec()) != SQLITE_OK) return r;
  return sp.release();
}

int readAutoIncLast(sqlite3* db, std::string_view table, std::string_view column, std::int64_t& out) {
  out = 0;
  // With no catalogue or no matching row the counter reads as 0; table and column names match in
  // any case.
  if (!hasCatalogue(db)) return SQLITE_OK;
  Statement q(db,
         "SELECT c.autoinc_last FROM kx_columns c JOIN kx_tables t ON t.table_id = c.table_id"
         " WHERE t.name=?1 AND c.name=?2");
  q.bind(1, table).bind(2, column);
  int r = q.step();
  if (r == SQLITE_ROW) out = q.i64(0);
  return (r == SQLITE_ROW || r == SQLITE_DONE) ? SQLITE_OK : r;
}

int writeAutoIncLast(sqlite3* db, std::string_view table, std::string_view column, std::int64_t v) {
  // Without a catalogue, or for a table or column it does not list, nothing is stored and
  // SQLITE_OK is still returned.
  if (!hasCatalogue(db)) return SQLITE_OK;
  Statement u(db,
         "UPDATE kx_columns SET autoinc_last=?3 WHERE name=?2 AND table_id="
         " (SELECT table_id FROM kx_tables WHERE name=?1)");
  u.bind(1, table).bind(2, column).bind(3, v);
  return u.exec();
}

// ---- Public: procedures ------------------------------------------------------------------------

int listProcedures(sqlite3* db, std::vector<ProcedureDef>& out) {
  out.clear();
  if (!hasCatalogue(db)) return SQLITE_OK;
  // The NOCASE collation of name orders the list without regard to case.
  Statement q(db, "SELECT proc_id, name, proc_type, definition, body, remarks FROM kx_procedures ORDER BY name");
  int r;
  while ((r = q.step()) == SQLITE_ROW) {
    ProcedureDef p;
    p.procId = q.i64(0);
    p.name = q.text(1);
    p.procType = int(q.i64(2));
    p.definition = q.text(3);
    p.body = q.text(4);
    p.remarks = q.text(5);
    out.push_back(std::move(p));
  }
  return r == SQLITE_DONE ? SQLITE_OK : r;
}

int readProcedure(sqlite3* db, std::string_view name, ProcedureDef& out) {
  out = ProcedureDef{};
  // Without a catalogue every procedure is reported missing.
  if (!hasCatalogue(db)) return SQLITE_NOTFOUND;
  {
    Statement q(db, "SELECT proc_id, name, proc_type, definition, body, remarks FROM kx_procedures WHERE name=?1");
    q.bind(1, name);
    int r = q.step();
    if (r == SQLITE_DONE) return SQLITE_NOTFOUND;
    if (r != SQLITE_ROW) return r;
    out.procId = q.i64(0);
    out.name = q.text(1);
    out.procType = int(q.i64(2));
    out.definition = q.text(3);
    out.body = q.text(4);
    out.remarks = q.text(5);
  }
  // Parameters come back in param_no order.
  Statement q(db,
         "SELECT param_no, name, direction, sql_type, type_name, column_size, decimal_digits, nullable"
         " FROM kx_procedure_params WHERE proc_id=?1 ORDER BY param_no");
  q.bind(1, out.procId);
  int r;
  while ((r = q.step()) == SQLITE_ROW) {
    ProcedureParam p;
    p.paramNo = int(q.i64(0));
    p.name = q.text(1);
    p.direction = int(q.i64(2));
    p.sqlType = int(q.i64(3));
    p.typeName = q.text(4);
    p.columnSize = q.i64(5);
    p.decimalDigits = int(q.i64(6));
    p.nullable = q.i64(7) != 0;
    out.params.push_back(std::move(p));
  }
  return r == SQLITE_DONE ? SQLITE_OK : r;
}

int createProcedure(sqlite3* db, const ProcedureDef& def) {
  if (!validName(def.name)) return SQLITE_MISUSE;
  int r = ensureCatalogue(db);
  if (r != SQLITE_OK) return r;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  {
    Statement ins(db,
             "INSERT INTO kx_procedures(name, proc_type, definition, body, remarks, created)"
             " VALUES(?1,?2,?3,?4,?5,datetime('now'))");
    ins.bind(1, def.name).bind(2, std::int64_t(def.procType)).bind(3, def.definition).bind(4, def.body);
    ins.bind(5, def.remarks);
    r = ins.exec();
    // A duplicate name in any case returns plain SQLITE_CONSTRAINT, whatever extended code SQLite
    // gave.
    if ((r & 0xFF) == SQLITE_CONSTRAINT) return SQLITE_CONSTRAINT;
    if (r != SQLITE_OK) return r;
  }
  std::int64_t id = sqlite3_last_insert_rowid(db);
  // Parameters are inserted in the order given; two with the same param_no fail on the primary
  // key.
  for (const auto& p : def.params) {
    Statement ins(db,
             "INSERT INTO kx_procedure_params(proc_id, param_no, name, direction, sql_type, type_name,"
             " column_size, decimal_digits, nullable) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)");
    ins.bind(1, id).bind(2, std::int64_t(p.paramNo)).bind(3, p.name).bind(4, std::int64_t(p.direction));
    ins.bind(5, std::int64_t(p.sqlType)).bind(6, p.typeName).bind(7, p.columnSize);
    ins.bind(8, std::int64_t(p.decimalDigits)).bind(9, std::int64_t(p.nullable ? 1 : 0));
    if ((r = ins.exec()) != SQLITE_OK) return r;
  }
  return sp.release();
}

int dropProcedure(sqlite3* db, std::string_view name) {
  if (!hasCatalogue(db)) return SQLITE_NOTFOUND;
  SavepointScope sp(db, "kx_catalogue");
  if (sp.rc() != SQLITE_OK) return sp.rc();
  std::int64_t id = 0;
  {
    Statement q(db, "SELECT proc_id FROM kx_procedures WHERE name=?1");
    q.bind(1, name);
    int r = q.step();
    if (r == SQLITE_DONE) return SQLITE_NOTFOUND;
    if (r != SQLITE_ROW) return r;
    id = q.i64(0);
  }
  // Parameters are removed before the procedure row.
  for (const char* s : {"DELETE FROM kx_procedure_params WHERE proc_id=?1", "DELETE FROM kx_procedures WHERE proc_id=?1"}) {
    Statement d(db, s);
    d.bind(1, id);
    int r = d.exec();
    if (r != SQLITE_OK) return r;
  }
  return sp.release();
}

// ---- Public: users -----------------------------------------------------------------------------

bool hasUsers(sqlite3* db) {
  if (!hasCatalogue(db)) return false;
  Statement q(db, "SELECT 1 FROM kx_users LIMIT 1");
  return q.step() == SQLITE_ROW;
}

int setUser(sqlite3* db, std::string_view name, std::string_view password, std::uint32_t rights) {
  if (!validName(name)) return SQLITE_MISUSE;
  int r = ensureCatalogue(db);
  if (r != SQLITE_OK) return r;
  std::string salt = newSalt();
  // An existing user whose name matches in any case is replaced, with a fresh salt, hash and
  // rights.
  Statement ins(db, "INSERT OR REPLACE INTO kx_users(name, salt, hash, rights) VALUES(?1,?2,?3,?4)");
  ins.bind(1, name).bind(2, salt).bind(3, passwordHash(salt, password)).bind(4, std::int64_t(rights));
  return ins.exec();
}

int dropUser(sqlite3* db, std::string_view name) {
  if (!hasCatalogue(db)) return SQLITE_NOTFOUND;
  Statement d(db, "DELETE FROM kx_users WHERE name=?1");
  d.bind(1, name);
  int r = d.exec();
  if (r != SQLITE_OK) return r;
  // Deleting no row means the user did not exist.
  return sqlite3_changes(db) ? SQLITE_OK : SQLITE_NOTFOUND;
}

LoginResult checkLogin(sqlite3* db, std::string_view name, std::string_view password, std::uint32_t* rights) {
  if (!hasCatalogue(db)) return LoginResult::unknownUser;
  Statement q(db, "SELECT salt, hash, rights FROM kx_users WHERE name=?1");
  q.bind(1, name);
  int r = q.step();
  if (r == SQLITE_DONE) return LoginResult::unknownUser;
  // A query failure is reported apart from an unknown user.
  if (r != SQLITE_ROW) return LoginResult::error;
  // The password is hashed with the stored salt and compared with the stored hash through
  // constantTimeEqual; rights are written only on success and only through a non-null pointer.
  if (!constantTimeEqual(passwordHash(q.text(0), password), q.text(1))) return LoginResult::badPassword;
  if (rights) *rights = std::uint32_t(q.i64(2));
  return LoginResult::ok;
}

}  // namespace kxstore
