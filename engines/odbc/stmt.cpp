// Preparing and executing statements, parameters and data at execution.
#include <algorithm>
#include <chrono>

#include "engines/odbc/convert.h"
#include "engines/odbc/literals.h"
#include "engines/odbc/program.h"
#include "engines/odbc/sqlstate.h"
#include "engines/odbc/types.h"
#include "engines/store/catalog.h"

namespace kxodbc {

// The statement owns its four implicit descriptors. curArd and curApd start on them and may later
// point to explicitly allocated ones.
Stmt::Stmt(Dbc* d)
    : Handle(HKind::Stmt),
      dbc(d),
      ard(d, this, DescKind::ARD),
      apd(d, this, DescKind::APD),
      ird(d, this, DescKind::IRD),
      ipd(d, this, DescKind::IPD),
      curArd(&ard),
      curApd(&apd) {}

// Results hold raw statement pointers that belong to prog's statements and reset them when
// destroyed. So pending and result must go before prog.
Stmt::~Stmt() {
  pending.clear();
  result.reset();
  prog.reset();
  // An explicit descriptor lists the statements using it, and this one is removed so that the list
  // keeps no pointer to a destroyed statement.
  if (curArd != &ard) {
    auto& u = curArd->users;
    u.erase(std::remove(u.begin(), u.end(), this), u.end());
  }
  if (curApd != &apd) {
    auto& u = curApd->users;
    u.erase(std::remove(u.begin(), u.end(), this), u.end());
  }
}

const std::string& Stmt::getCursorName() {
  // The name is made once from a counter shared by the connection. With the counter at 0 the first
  // name is "SQL_CUR1", and it then stays fixed.
  if (cursorName.empty()) cursorName = "SQL_CUR" + std::to_string(++dbc->cursorCounter);
  return cursorName;
}

// Drops the result sets and the SQLGetData progress but keeps the program prepared, so the
// statement can be executed again.
void Stmt::closeCursor() {
  pending.clear();
  result.reset();
  gdColumn = -1;
  gdOffset = 0;
  gdDone = false;
  gdRow = 0;
  rowNumber = 0;
  if (prog) {
    // Parts not yet compiled (see ensurePrepared) are skipped. Resetting ends any open read, so
    // earlier steps hold nothing.
    for (kxstore::Statement& st : prog->stmts)
      if (st.prepared()) sqlite3_reset(st.get());
  }
}

void Stmt::resetProgram() {
  // closeCursor runs first so that results using the program's statements are gone before the
  // program is freed.
  closeCursor();
  prog.reset();
  cols.clear();
  prepared = false;
  executed = false;
  needData = false;
  dataAtExec.clear();
  rowCount = -1;
}

void setResult(Stmt& s, std::unique_ptr<Result> r, std::vector<ColInfo> cols) {
  // bindVersion changes with every new result set, so code that compares it can tell the result
  // was replaced.
  ++s.bindVersion;
  s.result = std::move(r);
  s.cols = std::move(cols);
  s.gdColumn = -1;
  s.gdOffset = 0;
  s.gdDone = false;
  s.rowNumber = 0;
}

namespace {

// Collected during preparation: the main-database tables the statement reads or writes, and
// whether any access came from inside a view or trigger.
struct AuthState {
  std::vector<std::string> tables;
  bool viaView = false;
};

// Authorizer callback. For table actions a1 is the table, db the database name, inner the
// innermost view or trigger. It always returns SQLITE_OK, so it only observes and never denies.
int collectTables(void* arg, int action, const char* a1, const char*, const char* db, const char* inner) {
  auto* st = static_cast<AuthState*>(arg);
  if (action == SQLITE_READ || action == SQLITE_UPDATE || action == SQLITE_INSERT || action == SQLITE_DELETE) {
    if (a1 && db && std::strcmp(db, "main") == 0) {
      std::string t = a1;
      // The prefix test leaves out SQLite's internal sqlite_ tables. The case-insensitive search
      // keeps each table once.
      if (t.rfind("sqlite_", 0) != 0 &&
          std::find_if(st->tables.begin(), st->tables.end(), [&](const std::string& x) { return iequals(x, t); }) ==
              st->tables.end())
        st->tables.push_back(t);
    }
    if (inner) st->viaView = true;
  }
  return SQLITE_OK;
}

kxstore::Statement compile(sqlite3* db, const std::string& sql, AuthState* auth) {
  // SQLite consults the authorizer while preparing, so it is set only around this compile. It is
  // removed before failSqlite can throw, so it is not left installed after a failure.
  if (auth) sqlite3_set_authorizer(db, collectTables, auth);
  kxstore::Statement st(db, sql, SQLITE_PREPARE_PERSISTENT);
  if (auth) sqlite3_set_authorizer(db, nullptr, nullptr);
  if (st.rc() != SQLITE_OK) failSqlite(db, st.rc());
  return st;
}

// Looks at the first statement of a query and, when it reads a single table through plain
// column references, appends that table's row id as a hidden column. The row id gives
// positioned updates, keyset cursors and row ids for bookmarks.
void analyseQuery(Dbc& dbc, Program& p, const AuthState& auth) {
  sqlite3_stmt* st = p.stmts[0].get();
  int n = sqlite3_column_count(st);
  p.visibleCols = n;
  // No row id is added when the statement returns no columns, goes through a view or trigger, or
  // touches more than one table.
  if (n == 0 || auth.viaView || auth.tables.size() != 1) return;
  if (leadingKeyword(p.parts[0]) != "SELECT") return;
  const std::string& table = auth.tables[0];
  // Every column must come straight from that table. A computed column has no table name, which
  // ends the analysis.
  for (int c = 0; c < n; ++c) {
    const char* t = sqlite3_column_table_name(st, c);
    if (!t || !iequals(t, table)) return;
  }
  size_t from = selectListEnd(p.parts[0]);
  if (from == std::string::npos) return;
  // Appends _rowid_ at the end of the select list, so "SELECT a, b FROM t" gains it as a third
  // column after b.
  std::string rewritten = p.parts[0].substr(0, from) + ", _rowid_ " + p.parts[0].substr(from);
  kxstore::Statement st2(dbc.db, rewritten, SQLITE_PREPARE_PERSISTENT);
  // The rewrite is kept only if it compiles, adds exactly one column and keeps the parameter
  // count. Otherwise the query stays as it was, without a row id.
  if (st2.rc() != SQLITE_OK || sqlite3_column_count(st2.get()) != n + 1 ||
      sqlite3_bind_parameter_count(st2.get()) != sqlite3_bind_parameter_count(st))
    return;
  p.stmts[0] = std::move(st2);
  p.parts[0] = rewritten;
  // The hidden column sits right after the n visible ones, e.g. index 2 for two visible columns.
  p.rowidCol = n;
  p.baseTable = table;
}

// base is the number of markers in earlier parts, so this part's markers map to ODBC parameters
// base+1 on. A numbered ?NNN maps to base+NNN without moving the plain-marker count.
void bindPart(Stmt& s, Program& p, size_t k, SQLULEN row, int base, const Value* hiddenRowid) {
  sqlite3_stmt* st = p.stmts[k].get();
  sqlite3_clear_bindings(st);
  int n = sqlite3_bind_parameter_count(st);
  int next = base;
  for (int j = 1; j <= n; ++j) {
    // The WHERE CURRENT OF rewrite puts its hidden parameter last, so the row id takes the final
    // slot.
    if (hiddenRowid && j == n) {
      bindValue(s.dbc->db, st, j, *hiddenRowid);
      break;
    }
    const char* name = sqlite3_bind_parameter_name(st, j);
    int odbcIndex;
    if (name && name[0] == '?' && name[1]) odbcIndex = base + std::atoi(name + 1);
    else odbcIndex = ++next;
    bindValue(s.dbc->db, st, j, paramValue(s, odbcIndex, row));
  }
}

// Later parts of a batch are compiled only when reached, because they may use objects that earlier
// parts create.
void ensurePrepared(Dbc& dbc, Program& p, size_t k) {
  if (p.stmts[k].prepared()) return;
  ++dbc.metaEpoch;  // earlier statements of the batch may have changed the schema
  p.stmts[k] = compile(dbc.db, p.parts[k], nullptr);
}

bool isDml(const std::string& kw) {
  // WITH may only read, so runParts also checks sqlite3_stmt_readonly before counting changed
  // rows.
  return kw == "INSERT" || kw == "UPDATE" || kw == "DELETE" || kw == "REPLACE" || kw == "WITH" || kw == "MERGE";
}

// Builds the statement that re-reads one row of the base table for keyset cursors; not
// prepared when the query's columns are not all plain columns of that table.
kxstore::Statement prepareReread(Dbc& dbc, Program& p) {
  sqlite3_stmt* st = p.stmts[0].get();
  std::string sql = "SELECT ";
  for (int c = 0; c < p.visibleCols; ++c) {
    const char* origin = sqlite3_column_origin_name(st, c);
    // A computed column has no origin and cannot be re-read by row id. The empty statement sends
    // the caller back to a static cursor.
    if (!origin) return {};
    if (c) sql += ", ";
    sql += kxstore::quoteIdent(origin);
  }
  // For visible columns a and b of t this gives SELECT a, b FROM t WHERE _rowid_ = ?, with names
  // quoted by quoteIdent.
  sql += " FROM " + kxstore::quoteIdent(p.baseTable) + " WHERE _rowid_ = ?";
  kxstore::Statement rr(dbc.db, sql, SQLITE_PREPARE_PERSISTENT);
  // A failure gives back an unprepared statement rather than throwing, so the caller can fall
  // back.
  if (rr.rc() != SQLITE_OK) return {};
  return rr;
}

// Types of columns without a declared type come from the first row.
void refineTypes(std::vector<ColInfo>& cols, sqlite3_stmt* st) {
  // Must be called with the statement on a row. A NULL first value keeps the VARCHAR default set
  // by describeColumns.
  for (size_t c = 0; c < cols.size(); ++c) {
    if (cols[c].declared) continue;
    ValView v = viewOf(st, static_cast<int>(c));
    if (v.kind == VK::Null) continue;
    SqlTypeDesc t = typeFromValue(v);
    cols[c].sqlType = t.sqlType;
    cols[c].size = t.size;
    cols[c].digits = t.digits;
    cols[c].typeName = t.typeName;
  }
}

// Turns the stepped statement of part k into the statement's result set.
void openResult(Stmt& s, Program& p, size_t k, int rc) {
  sqlite3_stmt* st = p.stmts[k].get();
  Dbc& dbc = *s.dbc;
  // Only part 0 can carry the hidden row id, so only there are the visible columns fewer than
  // SQLite's count.
  int visible = k == 0 && p.rowidCol >= 0 ? p.visibleCols : sqlite3_column_count(st);
  int rowidCol = k == 0 ? p.rowidCol : -1;
  describeColumns(s, st, visible, &p);
  // refineTypes reads the first row, which exists only when the step returned SQLITE_ROW.
  if (rc == SQLITE_ROW) refineTypes(s.cols, st);

  SQLULEN type = s.cursorType;
  bool keyed = rowidCol >= 0;
  // Keyset and dynamic cursors re-read rows by id, so without a row id they fall back to static
  // with a 01S02 warning.
  if ((type == SQL_CURSOR_KEYSET_DRIVEN || type == SQL_CURSOR_DYNAMIC) && !keyed) {
    type = SQL_CURSOR_STATIC;
    warn(s, Diag::OptionChanged, "cursor type changed to static");
  }
  SQLULEN conc = s.concurrency;
  // Updating needs a row id, a writable connection and no read-only hook from the statement's
  // escapes.
  if (conc != SQL_CONCUR_READ_ONLY && (!keyed || dbc.readOnly || p.hooks.readOnly)) {
    conc = SQL_CONCUR_READ_ONLY;
    warn(s, Diag::OptionChanged, "concurrency changed to read only");
  }
  s.effectiveCursor = type;
  s.effectiveConcurrency = conc;

  // describeColumns left the column info in s.cols. It is taken here and handed back through
  // setResult.
  std::vector<ColInfo> cols = std::move(s.cols);
  if (type == SQL_CURSOR_FORWARD_ONLY) {
    // Streaming reads straight from the program's statement. pending tells StreamResult that the
    // first row is already stepped.
    setResult(s, std::make_unique<StreamResult>(dbc.db, st, visible, rowidCol, rc == SQLITE_ROW, s.maxRows),
              std::move(cols));
    return;
  }
  auto materialize = [&]() {
    auto t = std::make_unique<TableResult>(visible);
    int r = rc;
    while (r == SQLITE_ROW) {
      // maxRows 0 means no limit. With maxRows 2 and five rows, only the first two are stored.
      if (s.maxRows && t->rows.size() >= s.maxRows) break;
      std::vector<Value> row(static_cast<size_t>(visible));
      for (int c = 0; c < visible; ++c) row[static_cast<size_t>(c)] = valueOf(st, c);
      t->rows.push_back(std::move(row));
      if (rowidCol >= 0) t->rowids.push_back(sqlite3_column_int64(st, rowidCol));
      r = sqlite3_step(st);
    }
    // The reset ends the read now that the rows are copied, and comes before the error check so a
    // failure leaves nothing open.
    sqlite3_reset(st);
    if (r != SQLITE_ROW && r != SQLITE_DONE) failSqlite(dbc.db, r);
    setResult(s, std::move(t), std::move(cols));
  };
  if (type == SQL_CURSOR_STATIC) {
    materialize();
    return;
  }
  // Keyset and dynamic cursors both become a KeysetResult, which re-reads every row through this
  // statement.
  kxstore::Statement reread = prepareReread(dbc, p);
  if (!reread.prepared()) {
    s.effectiveCursor = SQL_CURSOR_STATIC;
    warn(s, Diag::OptionChanged, "cursor type changed to static");
    materialize();
    return;
  }
  auto ks = std::make_unique<KeysetResult>(dbc.db, st, rowidCol, std::move(reread), visible);
  // build() rewinds the already stepped query and collects every row id from the start.
  ks->build();
  setResult(s, std::move(ks), std::move(cols));
}

// Runs parts from `from` on; stops at the first one that yields a result set.
void runParts(Stmt& s, Program& p, size_t from, SQLULEN row, bool& any) {
  Dbc& dbc = *s.dbc;
  int base = 0;
  // When moreResults resumes at a later part, base still counts the markers of the parts before
  // it.
  for (size_t k = 0; k < from; ++k) base += p.partMarkers[k];
  for (size_t k = from; k < p.parts.size(); ++k) {
    ensurePrepared(dbc, p, k);
    sqlite3_stmt* st = p.stmts[k].get();
    Value hidden;
    const Value* hiddenPtr = nullptr;
    Stmt* cursor = nullptr;
    if (k == 0 && p.currentOf) {
      cursor = dbc.findCursor(p.cursorName);
      if (!cursor) fail(Diag::BadCursorName, p.cursorName);
      Result* r = cursor->result.get();
      // Positioned means a stream that is on a row, or a scrollable cursor within 0..count()-1 and
      // not after the end.
      bool positioned = r && (r->kind == Result::Kind::Stream ? static_cast<StreamResult*>(r)->onRow()
                                                               : (r->pos >= 0 && r->pos < r->count() && !r->afterEnd));
      if (!positioned) fail(Diag::CursorState, "cursor " + p.cursorName + " is not positioned on a row");
      // The cursor needs row ids, and its base table must match the statement's table,
      // case-insensitively.
      if (!r->hasRowid() || !iequals(cursor->prog->baseTable, p.dmlTable))
        fail("42000", "Cursor " + p.cursorName + " is not updatable through table " + p.dmlTable);
      if (r->kind != Result::Kind::Stream && r->isDeleted(r->pos)) fail(Diag::BadCursorPosition, "row deleted");
      // The current row's id fills the hidden trailing parameter of the rewritten WHERE.
      hidden = Value::integer(r->rowid());
      hiddenPtr = &hidden;
    }
    bindPart(s, p, k, row, base, hiddenPtr);
    base += p.partMarkers[k];
    int rc = sqlite3_step(st);
    any = true;
    // A query with columns but no rows still opens an empty result set. nextPart marks where
    // moreResults resumes.
    if (rc == SQLITE_ROW || (rc == SQLITE_DONE && sqlite3_column_count(st) > 0)) {
      p.nextPart = k + 1;
      openResult(s, p, k, rc);
      return;
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
      bool hadTxn = !dbc.autocommit;
      try {
        failSqlite(dbc.db, rc);
      } catch (OdbcError& e) {
        // In manual-commit mode, SQLite back in autocommit after the error means the whole
        // transaction was rolled back. The error is then reported as 40001.
        if (hadTxn && sqlite3_get_autocommit(dbc.db)) {
          e.state = "40001";
          e.message += " (the transaction was rolled back)";
        }
        throw;
      }
    }
    // rowCount -1 means nothing counted yet. Two UPDATEs changing 3 and 2 rows give 5.
    if (p.partDml[k] && !sqlite3_stmt_readonly(st)) {
      SQLLEN changes = static_cast<SQLLEN>(sqlite3_changes64(dbc.db));
      s.rowCount = (s.rowCount < 0 ? 0 : s.rowCount) + changes;
      // A positioned DELETE that removed a row marks the cursor's current row, so scrollable
      // fetches see it as deleted. Streams keep no row list to mark.
      if (cursor && p.dmlVerb == "DELETE" && changes > 0 && cursor->result &&
          cursor->result->kind != Result::Kind::Stream)
        cursor->result->markDeleted(cursor->result->pos);
    }
  }
  p.nextPart = p.parts.size();
}

// SQL_LEN_DATA_AT_EXEC(length) yields values at or below SQL_LEN_DATA_AT_EXEC_OFFSET, so every
// such value also means data at execution.
bool isDataAtExec(SQLLEN ind) { return ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

char* paramAddress(Stmt& s, const DescRec& rec, SQLULEN row, SQLLEN elemSize) {
  if (!rec.dataPtr) return nullptr;
  Desc& apd = *s.curApd;
  char* p = static_cast<char*>(rec.dataPtr);
  if (apd.bindOffsetPtr) p += *apd.bindOffsetPtr;
  // Row r adds r times the stride: the element size when bound by column, or the row structure
  // size held in bindType. Row 2 of 4-byte column-bound integers is 8 bytes further.
  if (row) p += static_cast<SQLLEN>(row) * (apd.bindType == SQL_BIND_BY_COLUMN ? elemSize : static_cast<SQLLEN>(apd.bindType));
  return p;
}

SQLLEN* indAddress(Stmt& s, SQLLEN* base, SQLULEN row) {
  if (!base) return nullptr;
  Desc& apd = *s.curApd;
  char* p = reinterpret_cast<char*>(base);
  if (apd.bindOffsetPtr) p += *apd.bindOffsetPtr;
  // Indicators bound by column are spaced sizeof(SQLLEN) apart. Bound by row, they share the row
  // structure's stride.
  if (row) p += static_cast<SQLLEN>(row) * (apd.bindType == SQL_BIND_BY_COLUMN ? static_cast<SQLLEN>(sizeof(SQLLEN)) : static_cast<SQLLEN>(apd.bindType));
  return reinterpret_cast<SQLLEN*>(p);
}

SQLLEN elementSize(const DescRec& rec, SQLSMALLINT ctype) {
  SQLLEN fixed = cTypeSize(ctype);
  // Fixed-size C types use their own size, and character or binary ones use the bound buffer
  // length.
  return fixed > 0 ? fixed : rec.octetLength;
}

// SQL_ATTR_QUERY_TIMEOUT: SQLite checks the clock every few thousand instructions while the
// statement runs and stops it (SQLITE_INTERRUPT, reported as HYT00) once the time is up.
class Deadline {
 public:
  // A timeout of 0 installs no handler, and the destructor then has nothing to remove.
  Deadline(sqlite3* db, SQLULEN seconds) : db_(seconds ? db : nullptr) {
    if (!db_) return;
    until_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    sqlite3_progress_handler(db_, 4000, &Deadline::check, this);
  }
  ~Deadline() {
    // The handler holds this object's address, so it must go before the object does. Later
    // statements would otherwise keep checking an expired time.
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  static int check(void* self) {
    // A non-zero return makes SQLite interrupt the running statement.
    return std::chrono::steady_clock::now() > static_cast<Deadline*>(self)->until_ ? 1 : 0;
  }
  sqlite3* db_;
  std::chrono::steady_clock::time_point until_;
};

}  // namespace

void describeColumns(Stmt& s, sqlite3_stmt* st, int visible, const Program* p) {
  Dbc& dbc = *s.dbc;
  std::vector<ColInfo> cols(static_cast<size_t>(visible));
  // Only part 0 of a program whose query gained a row id can write columns through a keyed cursor.
  bool keyed = p && p->rowidCol >= 0 && st == p->stmts[0].get();
  for (int c = 0; c < visible; ++c) {
    ColInfo& ci = cols[static_cast<size_t>(c)];
    const char* name = sqlite3_column_name(st, c);
    ci.name = name ? name : "";
    ci.label = ci.name;
    const char* table = sqlite3_column_table_name(st, c);
    const char* origin = sqlite3_column_origin_name(st, c);
    const char* decl = sqlite3_column_decltype(st, c);
    ci.baseTable = table ? table : "";
    ci.baseColumn = origin ? origin : "";
    // A plain column reference is named as the table declares it, whatever case the query
    // used, so the name matches SQLColumns exactly; an alias keeps its own spelling.
    if (origin && iequals(ci.name, origin)) ci.name = ci.label = origin;
    if (decl) {
      SqlTypeDesc t = typeFromDecl(decl);
      ci.sqlType = t.sqlType;
      ci.size = t.size;
      ci.digits = t.digits;
      ci.typeName = t.typeName;
      ci.unsignedType = t.unsignedType;
      ci.autoUnique = t.autoInc;
      ci.declared = true;
    } else {
      // Without a declared type the column stays VARCHAR unless refineTypes sees a first value.
      ci.typeName = "VARCHAR";
    }
    if (table && origin) {
      const char* dbName = sqlite3_column_database_name(st, c);
      const char* dtype = nullptr;
      const char* coll = nullptr;
      int notNull = 0, pk = 0, autoinc = 0;
      if (sqlite3_table_column_metadata(dbc.db, dbName, table, origin, &dtype, &coll, &notNull, &pk, &autoinc) ==
          SQLITE_OK) {
        // An INTEGER PRIMARY KEY column is the row id itself, so it can never be NULL.
        bool rowidAlias = pk && dtype && iequals(dtype, "INTEGER");
        ci.nullable = (notNull || rowidAlias) ? SQL_NO_NULLS : SQL_NULLABLE;
        ci.autoUnique = ci.autoUnique || autoinc != 0;
        if (!decl && rowidAlias) {
          ci.sqlType = SQL_INTEGER;
          ci.size = 10;
          ci.typeName = "INTEGER";
          ci.declared = true;
        }
      }
      // Catalogue information is applied after SQLite's metadata, so it can override the types set
      // above.
      applyCatalogType(dbc, table, origin, ci);
      if (dbc.readOnly) ci.updatable = SQL_ATTR_READONLY;
      else if (keyed) ci.updatable = SQL_ATTR_WRITE;
      else ci.updatable = SQL_ATTR_READWRITE_UNKNOWN;
    } else {
      // Computed columns have no table or origin and are reported read-only.
      ci.updatable = SQL_ATTR_READONLY;
    }
    // The precisionZero hook reports NUMERIC and DECIMAL columns with size and digits 0.
    if (p && p->hooks.precisionZero && (ci.sqlType == SQL_NUMERIC || ci.sqlType == SQL_DECIMAL)) {
      ci.size = 0;
      ci.digits = 0;
    }
  }
  s.cols = std::move(cols);
}

void prepareStatement(Stmt& s, const std::string& sqlIn) {
  Dbc& dbc = *s.dbc;
  if (!dbc.connected()) fail(Diag::NotConnected);
  // A prepare over an open cursor is refused, because resetProgram would free statements that the
  // cursor is still reading.
  if (s.cursorOpen()) fail(Diag::CursorState);
  s.resetProgram();
  ++dbc.metaEpoch;
  auto p = std::make_unique<Program>();
  p->text = translateEscapes(sqlIn, &p->hooks, &p->call);
  // A CALL compiles no SQLite statement. The procedure must exist now, and markers are counted on
  // the application's own text.
  if (p->call.isCall) {
    p->kind = Program::Kind::Call;
    p->markers = countMarkers(sqlIn);
    ProcDef def;
    if (!findProcedure(dbc, p->call.procName, def)) fail("42000", "Procedure not found: " + p->call.procName);
    p->proc = def;
    s.prog = std::move(p);
    s.prepared = true;
    return;
  }
  auto sig = significant(p->text);
  // CREATE PROCEDURE and CREATE OR REPLACE PROC and similar forms are kept for execution by the
  // driver, not SQLite.
  if (sig.size() >= 2 && sig[0].is("CREATE") &&
      (sig[1].is("PROCEDURE") || sig[1].is("PROC") ||
       (sig.size() >= 4 && sig[1].is("OR") && sig[2].is("REPLACE") && (sig[3].is("PROCEDURE") || sig[3].is("PROC"))))) {
    p->kind = Program::Kind::CreateProc;
    p->proc = parseProcedure(p->text);
    s.prog = std::move(p);
    s.prepared = true;
    return;
  }
  if (sig.size() >= 3 && sig[0].is("DROP") && (sig[1].is("PROCEDURE") || sig[1].is("PROC"))) {
    p->kind = Program::Kind::DropProc;
    size_t k = 2;
    // "DROP PROCEDURE IF EXISTS p" has five tokens, so the name is token 4. Without IF EXISTS it
    // is token 2.
    if (sig.size() >= 5 && sig[2].is("IF") && sig[3].is("EXISTS")) {
      p->dropIfExists = true;
      k = 4;
    }
    if (k >= sig.size()) fail("42000", "Syntax error in DROP PROCEDURE");
    p->dropName = sig[k].ident();
    s.prog = std::move(p);
    s.prepared = true;
    return;
  }
  p->parts = splitStatements(p->text);
  if (p->parts.empty()) fail(Diag::SyntaxError, "empty statement");
  for (auto& part : p->parts) {
    int m = countMarkers(part);
    p->partMarkers.push_back(m);
    p->markers += m;
    // Decided once: the rewrites below keep each part's leading keyword.
    p->partDml.push_back(isDml(leadingKeyword(part)));
  }
  // WHERE CURRENT OF becomes a row id comparison with a hidden trailing parameter.
  size_t curPos;
  std::string curName;
  if (p->parts.size() == 1 && findCurrentOf(p->parts[0], curPos, curName)) {
    auto toks = significant(p->parts[0]);
    if (!toks.empty() && (toks[0].is("UPDATE") || toks[0].is("DELETE"))) {
      p->currentOf = true;
      p->cursorName = curName;
      p->dmlVerb = upper(toks[0].text);
      // The table follows FROM in "DELETE FROM t" (token 2) and the verb in "UPDATE t" (token 1).
      size_t t = toks[0].is("DELETE") ? 2 : 1;
      if (t < toks.size()) p->dmlTable = toks[t].ident();
      // Everything from curPos on is replaced by a row id test whose value runParts binds at
      // execution.
      p->parts[0] = p->parts[0].substr(0, curPos) + "_rowid_ = ?";
    }
  }
  p->stmts.clear();
  p->stmts.resize(p->parts.size());
  AuthState auth;
  // Only the first part is compiled now, with the authorizer collecting its tables. The rest wait
  // for ensurePrepared.
  p->stmts[0] = compile(dbc.db, p->parts[0], &auth);
  p->tablesUsed = auth.tables;
  if (p->parts.size() == 1) {
    // Literal rewriting applies only to a single statement. The recompile skips the authorizer, so
    // the tables already found stand.
    std::string rewritten = rewriteLiterals(dbc, p->parts[0], auth.tables);
    if (rewritten != p->parts[0]) {
      p->stmts[0] = compile(dbc.db, rewritten, nullptr);
      p->parts[0] = rewritten;
    }
  }
  if (p->currentOf) {
    // The hidden parameter is not the application's.
    if (sqlite3_bind_parameter_count(p->stmts[0].get()) != p->markers + 1)
      fail("42000", "Parameter markers must be plain '?' in a positioned statement");
  }
  analyseQuery(dbc, *p, auth);
  int visible = p->rowidCol >= 0 ? p->visibleCols : sqlite3_column_count(p->stmts[0].get());
  describeColumns(s, p->stmts[0].get(), visible, p.get());
  s.prog = std::move(p);
  s.prepared = true;
}

int numParams(const Stmt& s) { return s.prog ? s.prog->markers : 0; }

Value paramValue(Stmt& s, int n, SQLULEN row) {
  Desc& apd = *s.curApd;
  // Parameter n must lie within the APD records and have a data, indicator or length pointer, or
  // it counts as unbound.
  if (n < 1 || n > apd.count()) fail(Diag::CountFieldIncorrect, "parameter " + std::to_string(n) + " is not bound");
  const DescRec& a = apd.recs[static_cast<size_t>(n)];
  const DescRec& ip = s.ipd.rec(n);
  if (!a.dataPtr && !a.indicatorPtr && !a.octetLengthPtr)
    fail(Diag::CountFieldIncorrect, "parameter " + std::to_string(n) + " is not bound");
  // Output-only parameters and return values are sent to SQLite as NULL.
  if (ip.paramType == SQL_PARAM_OUTPUT || ip.paramType == SQL_RETURN_VALUE) return {};
  SQLSMALLINT sqlType = ip.conciseType;
  SQLSMALLINT ctype = resolveCType(a.conciseType, sqlType);
  SQLLEN* indp = indAddress(s, a.indicatorPtr, row);
  SQLLEN* lenp = indAddress(s, a.octetLengthPtr, row);
  // The indicator wins over the length pointer. With neither, the buffer is taken as
  // null-terminated.
  SQLLEN ind = indp ? *indp : (lenp ? *lenp : SQL_NTS);
  if (ind == SQL_NULL_DATA) return {};
  if (ind == SQL_DEFAULT_PARAM) return {};
  if (isDataAtExec(ind)) {
    auto it = s.dataAtExec.find(n);
    // A data-at-exec parameter that got no SQLPutData binds NULL. The bytes collected by putData
    // are converted in one piece.
    if (it == s.dataAtExec.end()) return {};
    const Value& raw = it->second;
    if (raw.isNull()) return {};
    return convertIn(ctype, sqlType, ip.scale, raw.s.data(), static_cast<SQLLEN>(raw.s.size()));
  }
  // A separate length pointer gives the length once the indicator has ruled out NULL, default and
  // data at exec.
  if (lenp && lenp != indp) ind = *lenp;
  const char* ptr = paramAddress(s, a, row, elementSize(a, ctype));
  if (!ptr) fail(Diag::NullPointer, "parameter " + std::to_string(n) + " has no buffer");
  // Variable-length C types accept SQL_NTS but no other negative length.
  if ((ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR || ctype == SQL_C_BINARY) && ind < 0 && ind != SQL_NTS)
    fail("HY090", "Invalid string or buffer length for parameter " + std::to_string(n));
  SQLLEN len = inputLength(ctype, ptr, ind, a.octetLength);
  return convertIn(ctype, sqlType, ip.scale, ptr, len);
}

void writeOutputParam(Stmt& s, int n, const Value& v, SQLSMALLINT sqlType, SQLSMALLINT digits) {
  Desc& apd = *s.curApd;
  if (n < 1 || n > apd.count()) return;
  const DescRec& a = apd.recs[static_cast<size_t>(n)];
  const DescRec& ip = s.ipd.rec(n);
  if (ip.paramType != SQL_PARAM_OUTPUT && ip.paramType != SQL_PARAM_INPUT_OUTPUT && ip.paramType != SQL_RETURN_VALUE)
    return;
  SQLSMALLINT ctype = resolveCType(a.conciseType, ip.conciseType);
  OutTarget t;
  t.ctype = ctype;
  // Output values are written at row 0, with only the bind offset applied.
  t.ptr = paramAddress(s, a, 0, elementSize(a, ctype));
  t.bufLen = a.octetLength;
  t.ind = indAddress(s, a.indicatorPtr, 0);
  t.len = indAddress(s, a.octetLengthPtr, 0);
  t.precision = a.precision;
  t.scale = a.scale;
  // With no buffer but a value, only the indicator receives the value's byte length.
  if (!t.ptr && !v.isNull()) {
    if (t.ind) *t.ind = static_cast<SQLLEN>(v.s.size());
    return;
  }
  ColType ct{sqlType, 0, digits};
  int st = convertOut(viewOf(v), ct, t, nullptr);
  // Truncation adds a 01004 warning. The call still succeeds.
  if (st == kOutTruncated) warn(s, Diag::StringTruncated);
}

SQLRETURN executeStatement(Stmt& s) {
  Dbc& dbc = *s.dbc;
  if (!s.prepared || !s.prog) fail(Diag::FunctionSequence, "no prepared statement");
  if (s.cursorOpen()) fail(Diag::CursorState);
  if (!dbc.connected()) fail(Diag::NotConnected);
  Program& p = *s.prog;
  // Parameters whose data comes through SQLPutData.
  if (!s.needData) {
    s.dataAtExec.clear();
    Desc& apd = *s.curApd;
    bool any = false;
    for (int n = 1; n <= apd.count() && n <= std::max(p.markers, apd.count()); ++n) {
      const DescRec& a = apd.recs[static_cast<size_t>(n)];
      SQLLEN* indp = a.indicatorPtr ? indAddress(s, a.indicatorPtr, 0) : nullptr;
      if (indp && isDataAtExec(*indp)) any = true;
    }
    // SQL_NEED_DATA hands control to paramData and putData, which collect the values and then call
    // this function again.
    if (any) {
      if (apd.arraySize > 1) fail("HYC00", "Data at execution with parameter arrays is not supported");
      s.needData = true;
      s.needParam = 0;
      s.putStarted = false;
      return SQL_NEED_DATA;
    }
  }
  s.needData = false;
  s.rowCount = -1;
  s.executed = false;
  s.pending.clear();
  // The deadline covers everything up to the return, including every part and every parameter row.
  Deadline deadline(dbc.db, s.queryTimeout);
  ++dbc.metaEpoch;  // the schema may have changed since the statement was prepared
  if (p.kind == Program::Kind::Call) {
    dbc.beginIfManual();
    SQLRETURN rc = callProcedure(s);
    s.executed = true;
    return rc;
  }
  if (p.kind == Program::Kind::CreateProc) {
    if (dbc.readOnly) fail("25000", "The connection is read-only");
    dbc.beginIfManual();
    createProcedure(dbc, p.proc);
    s.executed = true;
    return SQL_SUCCESS;
  }
  if (p.kind == Program::Kind::DropProc) {
    if (dbc.readOnly) fail("25000", "The connection is read-only");
    dbc.beginIfManual();
    if (!dropProcedure(dbc, p.dropName) && !p.dropIfExists) fail("42000", "Procedure not found: " + p.dropName);
    s.executed = true;
    return SQL_SUCCESS;
  }
  dbc.beginIfManual();
  Desc& apd = *s.curApd;
  // An array size of 0 is treated as one row.
  SQLULEN rows = apd.arraySize ? apd.arraySize : 1;
  if (rows > 1 && sqlite3_column_count(p.stmts[0].get()) > 0)
    fail("HYC00", "Parameter arrays are not supported for statements that return rows");
  if (apd.rowsProcessedPtr) *apd.rowsProcessedPtr = 0;
  bool multiStatement = p.parts.size() > 1 || rows > 1;
  // Several statements (or rows) run as one unit, so a failure leaves nothing half done.
  if (multiStatement) {
    // The savepoint nests inside any open transaction. Without one, SQLite starts a transaction
    // for it.
    int rc = sqlite3_exec(dbc.db, "SAVEPOINT kx_exec", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failSqlite(dbc.db, rc);
  }
  try {
    for (SQLULEN r = 0; r < rows; ++r) {
      // A row stays SQL_PARAM_UNUSED unless it completes. If the third row fails, rowsProcessed is
      // left at 2.
      if (apd.arrayStatusPtr) apd.arrayStatusPtr[r] = SQL_PARAM_UNUSED;
      bool any = false;
      runParts(s, p, 0, r, any);
      if (apd.arrayStatusPtr) apd.arrayStatusPtr[r] = SQL_PARAM_SUCCESS;
      if (apd.rowsProcessedPtr) *apd.rowsProcessedPtr = r + 1;
    }
  } catch (...) {
    // If SQLite already rolled back (autocommit again), there is no savepoint left to undo.
    if (multiStatement && !sqlite3_get_autocommit(dbc.db)) {
      // Undo the batch; the original error is what the application needs to see.
      (void)sqlite3_exec(dbc.db, "ROLLBACK TO kx_exec", nullptr, nullptr, nullptr);
      (void)sqlite3_exec(dbc.db, "RELEASE kx_exec", nullptr, nullptr, nullptr);
    }
    throw;
  }
  if (multiStatement) {
    if (s.result) {
      // A result set in the middle keeps the rest of the batch for SQLMoreResults; the
      // savepoint ends now so that the rows read so far stay.
    }
    // Releasing the outermost savepoint commits. Inside a transaction it merges the work into it.
    int rc = sqlite3_exec(dbc.db, "RELEASE kx_exec", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failSqlite(dbc.db, rc);
  }
  s.executed = true;
  // A statement escape that requests information turns into a warning with that state on a
  // successful execute.
  if (!p.hooks.execInfo.empty()) s.warn(p.hooks.execInfo.c_str(), "Information requested by the statement");
  return SQL_SUCCESS;
}

SQLRETURN paramData(Stmt& s, SQLPOINTER* token) {
  if (!s.needData) fail(Diag::FunctionSequence);
  Desc& apd = *s.curApd;
  // Finish the parameter in progress; one that got no SQLPutData is an empty value.
  if (s.needParam > 0 && !s.dataAtExec.count(s.needParam)) s.dataAtExec[s.needParam] = Value::text("");
  // The search resumes after the current parameter. With data-at-exec parameters 1 and 3, calls
  // return 1, then 3, then execute.
  for (int n = s.needParam + 1; n <= apd.count(); ++n) {
    const DescRec& a = apd.recs[static_cast<size_t>(n)];
    SQLLEN* indp = a.indicatorPtr ? indAddress(s, a.indicatorPtr, 0) : nullptr;
    if (indp && isDataAtExec(*indp)) {
      s.needParam = n;
      s.putStarted = false;
      // The token is the parameter's data pointer, so the application can tell which value to
      // send.
      if (token) *token = a.dataPtr;
      return SQL_NEED_DATA;
    }
  }
  s.needParam = 0;
  try {
    // needData is still set, so executeStatement skips its scan and runs the statement.
    SQLRETURN rc = executeStatement(s);
    return rc;
  } catch (...) {
    // After a failure the collected data is dropped, and the application must execute again from
    // the start.
    s.needData = false;
    s.dataAtExec.clear();
    throw;
  }
}

SQLRETURN putData(Stmt& s, SQLPOINTER data, SQLLEN len) {
  if (!s.needData || s.needParam == 0) fail(Diag::FunctionSequence);
  Desc& apd = *s.curApd;
  const DescRec& a = apd.recs[static_cast<size_t>(s.needParam)];
  SQLSMALLINT ctype = resolveCType(a.conciseType, s.ipd.rec(s.needParam).conciseType);
  Value& acc = s.dataAtExec[s.needParam];
  if (len == SQL_NULL_DATA) {
    // NULL is allowed only as the first and only piece of a parameter.
    if (s.putStarted) fail(Diag::AttributeNotNow, "null after data");
    acc = Value::null();
    s.putStarted = true;
    return SQL_SUCCESS;
  }
  if (!data && len != 0) fail(Diag::NullPointer);
  bool variable = ctype == SQL_C_CHAR || ctype == SQL_C_WCHAR || ctype == SQL_C_BINARY;
  // Fixed-size C types must come in a single piece.
  if (!variable && s.putStarted) fail(Diag::PiecesOfNonText);
  SQLLEN n;
  if (variable) {
    if (len == SQL_NTS) n = inputLength(ctype, data, SQL_NTS, 0);
    else if (len < 0) fail(Diag::BadLength);
    else n = ctype == SQL_C_CHAR ? inputLength(ctype, data, len, len) : len;
  } else {
    n = cTypeSize(ctype);
  }
  // The first piece starts a fresh value and later pieces append, so "ab" then "cd" give "abcd".
  if (!s.putStarted) acc = Value::blob("");
  if (n > 0) acc.s.append(static_cast<const char*>(data), static_cast<size_t>(n));
  // Pieces are stored as raw bytes. paramValue later converts them by the parameter's C type.
  acc.kind = VK::Blob;
  s.putStarted = true;
  return SQL_SUCCESS;
}

SQLRETURN moreResults(Stmt& s) {
  if (!s.prog || !s.executed) return SQL_NO_DATA;
  s.result.reset();
  s.gdColumn = -1;
  // Results queued in pending are handed out before any further part of the batch runs.
  if (!s.pending.empty()) {
    PendingResult next = std::move(s.pending.front());
    s.pending.erase(s.pending.begin());
    setResult(s, std::move(next.result), std::move(next.cols));
    return SQL_SUCCESS;
  }
  Program& p = *s.prog;
  // Only SQL programs have parts to resume. Calls and procedure statements end here.
  if (p.kind != Program::Kind::Sql || p.nextPart >= p.parts.size()) {
    s.cols.clear();
    return SQL_NO_DATA;
  }
  s.cols.clear();
  s.rowCount = -1;
  bool any = false;
  runParts(s, p, p.nextPart, 0, any);
  // SQL_NO_DATA means no further part ran at all.
  return any ? SQL_SUCCESS : SQL_NO_DATA;
}

const ParamInfo& describeParam(Stmt& s, int n) {
  Program& p = *s.prog;
  // Parameter types are inferred once per prepared program and kept. n is 1-based.
  if (!p.paramInfoDone) {
    p.paramInfo = inferParams(*s.dbc, p);
    p.paramInfoDone = true;
  }
  if (n < 1 || n > static_cast<int>(p.paramInfo.size())) fail(Diag::BadDescriptorIndex);
  return p.paramInfo[static_cast<size_t>(n - 1)];
}

}  // namespace kxodbc
