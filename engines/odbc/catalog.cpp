// Catalogue functions: SQLTables, SQLColumns, SQLStatistics, SQLPrimaryKeys, SQLForeignKeys,
// SQLSpecialColumns, SQLProcedures, SQLProcedureColumns, SQLGetTypeInfo.
#include "engines/odbc/catalog.h"

#include <algorithm>

#include "engines/odbc/metadata.h"
#include "engines/odbc/program.h"
#include "engines/odbc/types.h"

namespace kxodbc {

namespace {

// One column of a fixed catalog result-set layout; makeCols treats any type other than SQL_VARCHAR
// or SQL_SMALLINT as INTEGER.
struct Col {
  const char* name;
  SQLSMALLINT type;  // SQL_VARCHAR, SQL_SMALLINT or SQL_INTEGER
  SQLSMALLINT nullable;
};

// Builds the column metadata for a catalog result, in spec order, with name and label the same and
// every column declared and read-only.
std::vector<ColInfo> makeCols(std::initializer_list<Col> spec) {
  std::vector<ColInfo> out;
  for (const Col& c : spec) {
    ColInfo ci;
    ci.name = c.name;
    ci.label = c.name;
    ci.sqlType = c.type;
    // Display sizes: 128 for text, 5 for SMALLINT (digits of 32767), 10 for INTEGER.
    ci.size = c.type == SQL_VARCHAR ? 128 : (c.type == SQL_SMALLINT ? 5 : 10);
    ci.typeName = c.type == SQL_VARCHAR ? "VARCHAR" : (c.type == SQL_SMALLINT ? "SMALLINT" : "INTEGER");
    ci.nullable = c.nullable;
    ci.updatable = SQL_ATTR_READONLY;
    ci.declared = true;
    out.push_back(ci);
  }
  return out;
}

Value txt(const std::string& s) { return Value::text(s); }
Value num(int64_t v) { return Value::integer(v); }
Value nul() { return {}; }
Value txtOrNull(const char* s) { return s ? Value::text(s) : Value(); }

// Replaces whatever the statement held with an in-memory result of the given rows, so a catalog
// call behaves as an executed, unprepared, read-only query; every catalog function ends here, even
// with no rows.
void install(Stmt& s, std::vector<ColInfo> cols, std::vector<std::vector<Value>> rows) {
  // The old cursor, program and pending work are dropped first so no state from an earlier
  // execution survives under the new result.
  s.closeCursor();
  s.prog.reset();
  s.pending.clear();
  auto t = std::make_unique<TableResult>(static_cast<int>(cols.size()));
  t->rows = std::move(rows);
  // A forward-only request is kept; any scrollable request is served as static, since the rows are
  // already materialised.
  s.effectiveCursor = s.cursorType == SQL_CURSOR_FORWARD_ONLY ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
  s.effectiveConcurrency = SQL_CONCUR_READ_ONLY;
  setResult(s, std::move(t), std::move(cols));
  s.prepared = false;
  s.executed = true;
  // -1 reports that no affected-row count applies to a catalog result.
  s.rowCount = -1;
}

// ODBC search patterns: % any run, _ one character, \ escapes. Identifiers compare ignoring case.
bool likeMatch(std::string_view pat, std::string_view s) {
  // Greedy wildcard match with single-point backtracking: starP/starI remember the last % and the
  // subject position it was tried at, so a later mismatch retries with that % absorbing one more
  // character. Example: pattern "A%C" against "abbc": A matches a, % records starI=1, C fails on b
  // twice, each failure advancing starI, then C matches c and the pattern is used up, so the
  // result is true.
  size_t p = 0, i = 0, starP = std::string_view::npos, starI = 0;
  while (i < s.size()) {
    // An escape consumes two pattern characters and compares the escaped one literally (still
    // ignoring case); on mismatch it falls to the backtrack below. A lone trailing backslash takes
    // the third branch and matches a literal backslash.
    if (p < pat.size() && pat[p] == '\\' && p + 1 < pat.size()) {
      if (std::toupper(static_cast<unsigned char>(pat[p + 1])) == std::toupper(static_cast<unsigned char>(s[i]))) {
        p += 2;
        ++i;
        continue;
      }
    } else if (p < pat.size() && pat[p] == '%') {
      // Nothing is consumed from the subject here; the % first tries to match the empty run.
      starP = p++;
      starI = i;
      continue;
    } else if (p < pat.size() &&
               (pat[p] == '_' || std::toupper(static_cast<unsigned char>(pat[p])) == std::toupper(static_cast<unsigned char>(s[i])))) {
      ++p;
      ++i;
      continue;
    }
    // No earlier % to widen, so the mismatch is final.
    if (starP == std::string_view::npos) return false;
    p = starP + 1;
    i = ++starI;
  }
  while (p < pat.size() && pat[p] == '%') ++p;
  return p == pat.size();
}

// An absent argument matches everything; with the statement's metadataId attribute set to SQL_TRUE
// the argument is an identifier compared whole ignoring case, otherwise it is a search pattern.
bool matches(const Stmt& s, const std::optional<std::string>& pat, const std::string& name) {
  if (!pat) return true;
  if (s.metadataId == SQL_TRUE) return iequals(*pat, name);
  return likeMatch(*pat, name);
}

// One table or view as reported by SQLTables.
struct TableRow {
  std::string name;
  std::string type;  // TABLE, VIEW, SYSTEM TABLE
};

// Lists store tables, then views from sqlite_schema, and sorts them by type then by upper-cased
// name, giving SYSTEM TABLE, TABLE, VIEW order because the type strings compare that way. Any
// SQLite failure throws through failSqlite.
std::vector<TableRow> allTables(Dbc& dbc) {
  std::vector<TableRow> out;
  std::vector<kxstore::TableEntry> tables;
  int rc = kxstore::listTables(dbc.db, tables);
  if (rc != SQLITE_OK) failSqlite(dbc.db, rc, "listing tables");
  for (auto& t : tables) out.push_back({t.name, (t.flags & kxstore::kTableSystem) ? "SYSTEM TABLE" : "TABLE"});
  kxstore::Statement views(dbc.db, "SELECT name FROM sqlite_schema WHERE type='view' ORDER BY name COLLATE NOCASE");
  while ((rc = views.step()) == SQLITE_ROW) out.push_back({views.text(0), "VIEW"});
  if (rc != SQLITE_DONE) failSqlite(dbc.db, rc, "listing views");
  // stable_sort keeps the listing order for names that differ only in case.
  std::stable_sort(out.begin(), out.end(), [](const TableRow& a, const TableRow& b) {
    if (a.type != b.type) return a.type < b.type;
    return upper(a.name) < upper(b.name);
  });
  return out;
}

// Columns of a table or view: name, type, nullability, default, position.
struct ColumnRow {
  std::string name;
  SqlTypeDesc type;
  bool nullable = true;
  std::optional<std::string> def;
  int position = 0;
  bool autoUnique = false;
};

std::vector<ColumnRow> columnsOf(Dbc& dbc, const TableRow& t) {
  std::vector<ColumnRow> out;
  if (t.type != "VIEW") {
    const kxstore::TableDef* def = tableDef(dbc, t.name);
    if (!def) return out;
    for (const auto& c : def->columns) {
      ColumnRow r;
      r.name = c.name;
      // typeFromColumn also reports through the pointer whether the column generates unique
      // values.
      r.type = typeFromColumn(c, &r.autoUnique);
      r.nullable = !(c.flags & kxstore::kColumnRequired);
      r.def = c.defaultValue;
      r.position = c.columnNo;
      out.push_back(r);
    }
    // SQLite's own NOT NULL and rowid aliases.
    kxstore::Statement info(dbc.db, "SELECT name, \"notnull\", pk, type, dflt_value FROM pragma_table_info(?1)");
    info.bind(1, t.name);
    int rc;
    while ((rc = info.step()) == SQLITE_ROW) {
      std::string n = info.text(0);
      bool notNull = info.i64(1) != 0;
      bool pk = info.i64(2) != 0;
      std::string ty = info.text(3);
      for (auto& r : out)
        if (iequals(r.name, n)) {
          // An INTEGER primary key is SQLite's rowid alias and can never hold NULL even without a
          // NOT NULL clause.
          if (notNull || (pk && iequals(ty, "INTEGER"))) r.nullable = false;
          // The store's default wins; SQLite's declared default only fills a gap.
          if (!r.def) r.def = info.optText(4);
        }
    }
    if (rc != SQLITE_DONE) failSqlite(dbc.db, rc, ("describing table " + t.name).c_str());
    return out;
  }
  // A view is described by the columns of a query on it. One SQLite cannot prepare (it names
  // a table dropped since) is an error, not a view without columns.
  kxstore::Statement view(dbc.db, "SELECT * FROM " + kxstore::quoteIdent(t.name) + " LIMIT 0");
  // A view whose query fails to prepare is raised as an error here rather than returning an empty
  // column list.
  if (view.rc() != SQLITE_OK) failSqlite(dbc.db, view.rc(), ("describing view " + t.name).c_str());
  sqlite3_stmt* st = view.get();
  for (int c = 0; c < sqlite3_column_count(st); ++c) {
    ColumnRow r;
    r.name = sqlite3_column_name(st, c);
    // SQLite gives no declared type for expression columns, so those are typed from an empty
    // declaration.
    const char* decl = sqlite3_column_decltype(st, c);
    r.type = typeFromDecl(decl ? decl : "");
    // Ordinal positions are 1-based, as ODBC reports them.
    r.position = c + 1;
    out.push_back(r);
  }
  return out;
}

// Applications that asked for ODBC 2 behaviour get the older date, time and timestamp codes; all
// other types pass through unchanged.
SQLSMALLINT reported(const Stmt& s, SQLSMALLINT t) {
  if (s.dbc->env->odbcVersion == SQL_OV_ODBC2) {
    if (t == SQL_TYPE_DATE) return SQL_DATE;
    if (t == SQL_TYPE_TIME) return SQL_TIME;
    if (t == SQL_TYPE_TIMESTAMP) return SQL_TIMESTAMP;
  }
  return t;
}

// COLUMN_SIZE is declared SQL_INTEGER, so larger sizes are clamped to the 32-bit signed maximum.
Value sizeValue(SQLSMALLINT t, SQLULEN size) {
  if (size > 2147483647) size = 2147483647;
  (void)t;
  return num(static_cast<int64_t>(size));
}

}  // namespace

// Implements SQLTables, including its three enumeration forms (all catalogs, all schemas, all
// table types), which must be recognised before normal filtering.
void catalogTables(Stmt& s, const Arg& cat, const Arg& schema, const Arg& table, const Arg& types) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"TABLE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_NAME", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_TYPE", SQL_VARCHAR, SQL_NULLABLE},
                        {"REMARKS", SQL_VARCHAR, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  // An absent argument and an empty string count the same for the enumeration checks.
  auto empty = [](const Arg& a) { return !a || a->empty(); };
  // Catalogs are unsupported, so the catalog enumeration returns the columns with no rows.
  if (cat && *cat == SQL_ALL_CATALOGS && empty(schema) && empty(table)) {
    install(s, std::move(cols), std::move(rows));  // catalogs are not supported: none
    return;
  }
  if (schema && *schema == SQL_ALL_SCHEMAS && empty(cat) && empty(table)) {
    install(s, std::move(cols), std::move(rows));  // nor schemas
    return;
  }
  // Lists the three table types this function can report, one row each with only TABLE_TYPE set.
  if (types && *types == SQL_ALL_TABLE_TYPES && empty(cat) && empty(schema) && empty(table)) {
    for (const char* t : {"SYSTEM TABLE", "TABLE", "VIEW"}) rows.push_back({nul(), nul(), nul(), txt(t), nul()});
    install(s, std::move(cols), std::move(rows));
    return;
  }
  // A catalog or schema name other than empty matches nothing: the engine has neither.
  if ((cat && !cat->empty() && *cat != "%") || (schema && !schema->empty() && *schema != "%")) {
    install(s, std::move(cols), std::move(rows));
    return;
  }
  std::vector<std::string> wanted;
  // Parses the comma-separated type list: quotes are stripped, spaces trimmed and names
  // upper-cased, so "'TABLE', 'view'" yields TABLE and VIEW. Empty items are dropped, and an empty
  // or absent list means no type filter.
  if (types && !types->empty()) {
    std::string list = *types;
    size_t i = 0;
    // The <= lets the final item after the last comma, or a string with no comma at all, be
    // processed; find then returns npos and the item runs to the end.
    while (i <= list.size()) {
      size_t comma = list.find(',', i);
      if (comma == std::string::npos) comma = list.size();
      std::string item = list.substr(i, comma - i);
      std::string clean;
      for (char c : item)
        if (c != '\'' ) clean += c;
      while (!clean.empty() && clean.front() == ' ') clean.erase(0, 1);
      while (!clean.empty() && clean.back() == ' ') clean.pop_back();
      if (!clean.empty()) wanted.push_back(upper(clean));
      i = comma + 1;
    }
  }
  for (const auto& t : allTables(dbc)) {
    if (!matches(s, table, t.name)) continue;
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), t.type) == wanted.end()) continue;
    // Catalog and schema are NULL because the engine has neither; REMARKS is an empty string, not
    // NULL.
    rows.push_back({nul(), nul(), txt(t.name), txt(t.type), txt("")});
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLColumns; catalog and schema arguments are ignored, and tables and columns are both
// filtered through matches, so metadataId applies to both.
void catalogColumns(Stmt& s, const Arg&, const Arg&, const Arg& table, const Arg& column) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"TABLE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"TYPE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_SIZE", SQL_INTEGER, SQL_NULLABLE},
                        {"BUFFER_LENGTH", SQL_INTEGER, SQL_NULLABLE},
                        {"DECIMAL_DIGITS", SQL_SMALLINT, SQL_NULLABLE},
                        {"NUM_PREC_RADIX", SQL_SMALLINT, SQL_NULLABLE},
                        {"NULLABLE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"REMARKS", SQL_VARCHAR, SQL_NULLABLE},
                        {"COLUMN_DEF", SQL_VARCHAR, SQL_NULLABLE},
                        {"SQL_DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"SQL_DATETIME_SUB", SQL_SMALLINT, SQL_NULLABLE},
                        {"CHAR_OCTET_LENGTH", SQL_INTEGER, SQL_NULLABLE},
                        {"ORDINAL_POSITION", SQL_INTEGER, SQL_NO_NULLS},
                        {"IS_NULLABLE", SQL_VARCHAR, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  for (const auto& t : allTables(dbc)) {
    if (!matches(s, table, t.name)) continue;
    for (const auto& c : columnsOf(dbc, t)) {
      if (!matches(s, column, c.name)) continue;
      // DATA_TYPE honours the ODBC 2 date codes, while NUM_PREC_RADIX, SQL_DATA_TYPE and the other
      // derived fields use the driver's own type code.
      SQLSMALLINT ty = reported(s, c.type.sqlType);
      SQLSMALLINT radix = numPrecRadix(c.type.sqlType);
      // DECIMAL_DIGITS is given for exact numerics and for the time types, where it carries
      // fractional-second precision; it is NULL for all others.
      bool hasDigits = isExactType(c.type.sqlType) || c.type.sqlType == SQL_TYPE_TIMESTAMP || c.type.sqlType == SQL_TYPE_TIME;
      rows.push_back({nul(), nul(), txt(t.name), txt(c.name), num(ty), txt(c.type.typeName),
                      sizeValue(c.type.sqlType, c.type.size), num(bufferLength(c.type.sqlType, c.type.size)),
                      hasDigits ? num(c.type.digits) : nul(), radix ? num(radix) : nul(),
                      num(c.nullable ? SQL_NULLABLE : SQL_NO_NULLS), txt(""), c.def ? txt(*c.def) : nul(),
                      num(verboseType(c.type.sqlType)),
                      datetimeSub(c.type.sqlType) ? num(datetimeSub(c.type.sqlType)) : nul(),
                      isCharType(c.type.sqlType) || isBinaryType(c.type.sqlType) ? num(octetLength(c.type.sqlType, c.type.size)) : nul(),
                      num(c.position), txt(c.nullable ? "YES" : "NO")});
    }
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLStatistics for one exactly named table; an unknown table yields an empty result
// with the full column layout.
void catalogStatistics(Stmt& s, const std::string& table, SQLUSMALLINT unique) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"TABLE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"NON_UNIQUE", SQL_SMALLINT, SQL_NULLABLE},
                        {"INDEX_QUALIFIER", SQL_VARCHAR, SQL_NULLABLE},
                        {"INDEX_NAME", SQL_VARCHAR, SQL_NULLABLE},
                        {"TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"ORDINAL_POSITION", SQL_SMALLINT, SQL_NULLABLE},
                        {"COLUMN_NAME", SQL_VARCHAR, SQL_NULLABLE},
                        {"ASC_OR_DESC", SQL_VARCHAR, SQL_NULLABLE},
                        {"CARDINALITY", SQL_INTEGER, SQL_NULLABLE},
                        {"PAGES", SQL_INTEGER, SQL_NULLABLE},
                        {"FILTER_CONDITION", SQL_VARCHAR, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  const kxstore::TableDef* def = tableDef(dbc, table);
  if (def) {
    // The SQL_TABLE_STAT row comes first, with cardinality and pages left NULL because no
    // statistics are gathered.
    rows.push_back({nul(), nul(), txt(def->name), nul(), nul(), nul(), num(SQL_TABLE_STAT), nul(), nul(), nul(), nul(), nul(), nul()});
    for (const auto& ix : def->indexes) {
      // Primary-key indexes count as unique.
      bool isUnique = (ix.flags & (kxstore::kIndexUnique | kxstore::kIndexPrimary)) != 0;
      // With SQL_INDEX_UNIQUE, non-unique indexes are skipped entirely; any other value returns
      // all indexes.
      if (unique == SQL_INDEX_UNIQUE && !isUnique) continue;
      // ORDINAL_POSITION restarts at 1 for each index, one row per segment.
      int pos = 0;
      for (const auto& seg : ix.segments)
        rows.push_back({nul(), nul(), txt(def->name), num(isUnique ? 0 : 1), nul(), txt(ix.name), num(SQL_INDEX_OTHER),
                        num(++pos), txt(seg.columnName), txt(seg.descending() ? "D" : "A"), nul(), nul(), nul()});
    }
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLPrimaryKeys for one exactly named table, one row per key segment with KEY_SEQ from
// 1.
void catalogPrimaryKeys(Stmt& s, const std::string& table) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"TABLE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"TABLE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"KEY_SEQ", SQL_SMALLINT, SQL_NO_NULLS},
                        {"PK_NAME", SQL_VARCHAR, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  const kxstore::TableDef* def = tableDef(dbc, table);
  if (def) {
    for (const auto& ix : def->indexes) {
      if (!(ix.flags & kxstore::kIndexPrimary)) continue;
      int seq = 0;
      for (const auto& seg : ix.segments) rows.push_back({nul(), nul(), txt(def->name), txt(seg.columnName), num(++seq), txt(ix.name)});
      // Only the first index flagged primary is reported.
      break;
    }
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLForeignKeys. Either table may be absent or empty, meaning any; the names are
// compared whole ignoring case, not as patterns. Only ordinary tables are scanned, not system
// tables or views.
void catalogForeignKeys(Stmt& s, const Arg& pkTable, const Arg& fkTable) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"PKTABLE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"PKTABLE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"PKTABLE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"PKCOLUMN_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"FKTABLE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"FKTABLE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"FKTABLE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"FKCOLUMN_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"KEY_SEQ", SQL_SMALLINT, SQL_NO_NULLS},
                        {"UPDATE_RULE", SQL_SMALLINT, SQL_NULLABLE},
                        {"DELETE_RULE", SQL_SMALLINT, SQL_NULLABLE},
                        {"FK_NAME", SQL_VARCHAR, SQL_NULLABLE},
                        {"PK_NAME", SQL_VARCHAR, SQL_NULLABLE},
                        {"DEFERRABILITY", SQL_SMALLINT, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  // Maps SQLite's action text to ODBC rule codes; NULL, "NO ACTION" and anything unrecognised give
  // SQL_NO_ACTION.
  auto rule = [](const char* r) -> int64_t {
    std::string x = r ? upper(r) : "";
    if (x == "CASCADE") return SQL_CASCADE;
    if (x == "SET NULL") return SQL_SET_NULL;
    if (x == "SET DEFAULT") return SQL_SET_DEFAULT;
    if (x == "RESTRICT") return SQL_RESTRICT;
    return SQL_NO_ACTION;
  };
  for (const auto& t : allTables(dbc)) {
    if (t.type != "TABLE") continue;
    if (fkTable && !fkTable->empty() && !iequals(*fkTable, t.name)) continue;
    kxstore::Statement keys(dbc.db,
                            "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1)");
    keys.bind(1, t.name);
    sqlite3_stmt* st = keys.get();
    int rc;
    while ((rc = keys.step()) == SQLITE_ROW) {
      std::string pkt = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      if (pkTable && !pkTable->empty() && !iequals(*pkTable, pkt)) continue;
      const char* to = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
      std::string pkcol = to ? to : "";
      // A foreign key that names no parent column refers to the parent's primary key, so the
      // column is taken from that key's segment at the same seq position; if none is found the
      // name stays empty.
      if (pkcol.empty()) {
        const kxstore::TableDef* pd = tableDef(dbc, pkt);
        if (pd)
          for (const auto& ix : pd->indexes)
            if ((ix.flags & kxstore::kIndexPrimary) && static_cast<size_t>(sqlite3_column_int(st, 1)) < ix.segments.size())
              pkcol = ix.segments[static_cast<size_t>(sqlite3_column_int(st, 1))].columnName;
      }
      // KEY_SEQ is SQLite's 0-based seq plus one. FK_NAME is built from the child table and
      // SQLite's key id, so key 0 on table orders reads FK_orders_0; PK_NAME is NULL.
      rows.push_back({nul(), nul(), txt(pkt), txt(pkcol), nul(), nul(), txt(t.name),
                      txt(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))), num(sqlite3_column_int(st, 1) + 1),
                      num(rule(reinterpret_cast<const char*>(sqlite3_column_text(st, 5)))),
                      num(rule(reinterpret_cast<const char*>(sqlite3_column_text(st, 6)))),
                      txt("FK_" + t.name + "_" + std::to_string(sqlite3_column_int(st, 0))), nul(),
                      num(SQL_NOT_DEFERRABLE)});
    }
    if (rc != SQLITE_DONE) failSqlite(dbc.db, rc, ("listing the foreign keys of " + t.name).c_str());
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLSpecialColumns; only SQL_BEST_ROWID produces rows, so other identifier types
// return an empty result.
void catalogSpecialColumns(Stmt& s, SQLUSMALLINT idType, const std::string& table) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"SCOPE", SQL_SMALLINT, SQL_NULLABLE},
                        {"COLUMN_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"TYPE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_SIZE", SQL_INTEGER, SQL_NULLABLE},
                        {"BUFFER_LENGTH", SQL_INTEGER, SQL_NULLABLE},
                        {"DECIMAL_DIGITS", SQL_SMALLINT, SQL_NULLABLE},
                        {"PSEUDO_COLUMN", SQL_SMALLINT, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  const kxstore::TableDef* def = tableDef(dbc, table);
  if (def && idType == SQL_BEST_ROWID) {
    // The loop keeps the last index flagged primary, if any.
    const kxstore::IndexDef* pk = nullptr;
    for (const auto& ix : def->indexes)
      if (ix.flags & kxstore::kIndexPrimary) pk = &ix;
    if (pk && !pk->segments.empty()) {
      for (const auto& seg : pk->segments) {
        const kxstore::ColumnDef* c = def->findColumn(seg.columnName);
        // A key segment whose column the definition cannot find is reported as INTEGER.
        SqlTypeDesc t = c ? typeFromColumn(*c, nullptr) : typeFromDecl("INTEGER");
        rows.push_back({num(SQL_SCOPE_SESSION), txt(seg.columnName), num(reported(s, t.sqlType)), txt(t.typeName),
                        sizeValue(t.sqlType, t.size), num(bufferLength(t.sqlType, t.size)), num(t.digits),
                        num(SQL_PC_NOT_PSEUDO)});
      }
    } else if (!def->withoutRowid) {
      // Without a primary key, a table that has a rowid reports the _rowid_ pseudo column as a
      // 10-digit, 4-byte INTEGER; a WITHOUT ROWID table with no key reports nothing.
      rows.push_back({num(SQL_SCOPE_SESSION), txt("_rowid_"), num(SQL_INTEGER), txt("INTEGER"), num(10), num(4), num(0),
                      num(SQL_PC_PSEUDO)});
    }
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLProcedures; parameter and result-set counts are NULL, and a procedure with a
// return-value parameter is reported as a function.
void catalogProcedures(Stmt& s, const Arg& proc) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"PROCEDURE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"PROCEDURE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"PROCEDURE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"NUM_INPUT_PARAMS", SQL_INTEGER, SQL_NULLABLE},
                        {"NUM_OUTPUT_PARAMS", SQL_INTEGER, SQL_NULLABLE},
                        {"NUM_RESULT_SETS", SQL_INTEGER, SQL_NULLABLE},
                        {"REMARKS", SQL_VARCHAR, SQL_NULLABLE},
                        {"PROCEDURE_TYPE", SQL_SMALLINT, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  for (const auto& p : listProcedures(dbc)) {
    if (!matches(s, proc, p.name)) continue;
    bool hasReturn = false;
    for (const auto& pp : p.params)
      if (pp.direction == SQL_RETURN_VALUE) hasReturn = true;
    rows.push_back({nul(), nul(), txt(p.name), nul(), nul(), nul(), txt(p.remarks),
                    num(hasReturn ? SQL_PT_FUNCTION : SQL_PT_PROCEDURE)});
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLProcedureColumns, filtering procedures and parameters through matches. Every
// parameter is reported nullable and without a default.
void catalogProcedureColumns(Stmt& s, const Arg& proc, const Arg& column) {
  Dbc& dbc = *s.dbc;
  auto cols = makeCols({{"PROCEDURE_CAT", SQL_VARCHAR, SQL_NULLABLE},
                        {"PROCEDURE_SCHEM", SQL_VARCHAR, SQL_NULLABLE},
                        {"PROCEDURE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"TYPE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"COLUMN_SIZE", SQL_INTEGER, SQL_NULLABLE},
                        {"BUFFER_LENGTH", SQL_INTEGER, SQL_NULLABLE},
                        {"DECIMAL_DIGITS", SQL_SMALLINT, SQL_NULLABLE},
                        {"NUM_PREC_RADIX", SQL_SMALLINT, SQL_NULLABLE},
                        {"NULLABLE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"REMARKS", SQL_VARCHAR, SQL_NULLABLE},
                        {"COLUMN_DEF", SQL_VARCHAR, SQL_NULLABLE},
                        {"SQL_DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"SQL_DATETIME_SUB", SQL_SMALLINT, SQL_NULLABLE},
                        {"CHAR_OCTET_LENGTH", SQL_INTEGER, SQL_NULLABLE},
                        {"ORDINAL_POSITION", SQL_INTEGER, SQL_NO_NULLS},
                        {"IS_NULLABLE", SQL_VARCHAR, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  for (const auto& p : listProcedures(dbc)) {
    if (!matches(s, proc, p.name)) continue;
    int ordinal = 0;
    for (const auto& pp : p.params) {
      // The return value takes ordinal 0 and other parameters count from 1. The counter advances
      // before the name filter, so filtering never renumbers the rows that remain.
      int pos = pp.direction == SQL_RETURN_VALUE ? 0 : ++ordinal;
      if (!matches(s, column, pp.name)) continue;
      const ParamInfo& t = pp.type;
      SQLSMALLINT radix = numPrecRadix(t.sqlType);
      rows.push_back({nul(), nul(), txt(p.name), txt(pp.name), num(pp.direction), num(reported(s, t.sqlType)),
                      txt(typeNameOf(t.sqlType)), sizeValue(t.sqlType, t.size), num(bufferLength(t.sqlType, t.size)),
                      isExactType(t.sqlType) || t.sqlType == SQL_TYPE_TIMESTAMP ? num(t.digits) : nul(),
                      radix ? num(radix) : nul(), num(SQL_NULLABLE), txt(""), nul(), num(verboseType(t.sqlType)),
                      datetimeSub(t.sqlType) ? num(datetimeSub(t.sqlType)) : nul(),
                      isCharType(t.sqlType) || isBinaryType(t.sqlType) ? num(octetLength(t.sqlType, t.size)) : nul(),
                      num(pos), txt("YES")});
    }
  }
  install(s, std::move(cols), std::move(rows));
}

// Implements SQLGetTypeInfo over the driver's type table, either every row for SQL_ALL_TYPES or
// only the rows of one type.
void catalogTypeInfo(Stmt& s, SQLSMALLINT dataType) {
  auto cols = makeCols({{"TYPE_NAME", SQL_VARCHAR, SQL_NO_NULLS},
                        {"DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"COLUMN_SIZE", SQL_INTEGER, SQL_NULLABLE},
                        {"LITERAL_PREFIX", SQL_VARCHAR, SQL_NULLABLE},
                        {"LITERAL_SUFFIX", SQL_VARCHAR, SQL_NULLABLE},
                        {"CREATE_PARAMS", SQL_VARCHAR, SQL_NULLABLE},
                        {"NULLABLE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"CASE_SENSITIVE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"SEARCHABLE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"UNSIGNED_ATTRIBUTE", SQL_SMALLINT, SQL_NULLABLE},
                        {"FIXED_PREC_SCALE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"AUTO_UNIQUE_VALUE", SQL_SMALLINT, SQL_NULLABLE},
                        {"LOCAL_TYPE_NAME", SQL_VARCHAR, SQL_NULLABLE},
                        {"MINIMUM_SCALE", SQL_SMALLINT, SQL_NULLABLE},
                        {"MAXIMUM_SCALE", SQL_SMALLINT, SQL_NULLABLE},
                        {"SQL_DATA_TYPE", SQL_SMALLINT, SQL_NO_NULLS},
                        {"SQL_DATETIME_SUB", SQL_SMALLINT, SQL_NULLABLE},
                        {"NUM_PREC_RADIX", SQL_INTEGER, SQL_NULLABLE},
                        {"INTERVAL_PRECISION", SQL_SMALLINT, SQL_NULLABLE}});
  std::vector<std::vector<Value>> rows;
  // ODBC 2 date codes are mapped to their ODBC 3 equivalents so filtering works for either;
  // reported() maps them back on output.
  SQLSMALLINT want = dataType;
  if (want == SQL_DATE) want = SQL_TYPE_DATE;
  if (want == SQL_TIME) want = SQL_TYPE_TIME;
  if (want == SQL_TIMESTAMP) want = SQL_TYPE_TIMESTAMP;
  for (const auto& r : typeInfoRows()) {
    if (want != SQL_ALL_TYPES && r.type != want) continue;
    // A negative table entry means the attribute does not apply and is returned as NULL.
    auto opt = [](SQLSMALLINT v) { return v < 0 ? Value() : Value::integer(v); };
    SQLSMALLINT radix = numPrecRadix(r.type);
    // FIXED_PREC_SCALE is 1 only for the DECIMAL entry named MONEY; LOCAL_TYPE_NAME repeats
    // TYPE_NAME, and INTERVAL_PRECISION is always NULL.
    rows.push_back({txt(r.name), num(reported(s, r.type)), num(r.size), txtOrNull(r.prefix), txtOrNull(r.suffix),
                    txtOrNull(r.params), num(SQL_NULLABLE), num(r.caseSensitive), num(r.searchable), opt(r.unsignedAttr),
                    num(r.type == SQL_DECIMAL && std::string(r.name) == "MONEY" ? 1 : 0), opt(r.autoUnique), txt(r.name),
                    opt(r.minScale), opt(r.maxScale), num(verboseType(r.type)),
                    datetimeSub(r.type) ? num(datetimeSub(r.type)) : nul(), radix ? num(radix) : nul(), nul()});
  }
  install(s, std::move(cols), std::move(rows));
}

}  // namespace kxodbc
