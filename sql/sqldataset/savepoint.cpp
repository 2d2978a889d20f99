// TKxSavePoint: a unit of statements on one connection that can be undone.
//
// With auto-commit off the connection is inside a transaction that is not ours (the
// application's, or a database's ApplyUpdates): we set a save point and never end that
// transaction. With auto-commit on we switch it off for our own transaction and always switch
// it back on, whatever happens, so the connection is left as we found it.
#include <atomic>
#include <exception>

#include "sql/sqldataset.h"

namespace kx {

namespace {

// Nested scopes (an update object's query inside a write-back, say) need names of their own.
std::string NextSavePointName() {
  static std::atomic<unsigned> counter{0};
  return "kx_sp" + std::to_string(++counter);
}

}  // namespace

TKxSavePoint::TKxSavePoint(host::TComponent* Owner, SQLHDBC Connection) : FOwner(Owner), FConnection(Connection) {
  SQLULEN autoCommit = SQL_AUTOCOMMIT_ON;
  const SQLRETURN rc = SQLGetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT, &autoCommit, 0, nullptr);
  if (!SQL_SUCCEEDED(rc)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, rc);
  if (autoCommit == SQL_AUTOCOMMIT_OFF) {
    FName = NextSavePointName();
    Run("SAVEPOINT " + FName);
  } else {
    const SQLRETURN off = SQLSetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    if (!SQL_SUCCEEDED(off)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, off);
  }
  FOpen = true;
}

TKxSavePoint::~TKxSavePoint() {
  if (!FOpen) return;
  try {
    Finish(false);
  } catch (const std::exception&) {
    // Dropped: the error that left the scope early is the one to report.
  }
}

void TKxSavePoint::Release() {
  if (FOpen) Finish(true);
}

void TKxSavePoint::Rollback() {
  if (FOpen) Finish(false);
}

void TKxSavePoint::Finish(bool Commit) {
  FOpen = false;
  if (!FName.empty()) {
    // A rolled-back save point still exists: release it as well, so that thousands of rows
    // applied in one transaction do not pile up save points on the server.
    if (!Commit) Run("ROLLBACK TO SAVEPOINT " + FName);
    Run("RELEASE SAVEPOINT " + FName);
    return;
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FConnection, Commit ? SQL_COMMIT : SQL_ROLLBACK);
  const SQLRETURN on = SQLSetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
  if (!SQL_SUCCEEDED(rc)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, rc);
  if (!SQL_SUCCEEDED(on)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, on);
}

void TKxSavePoint::Run(const std::string& Text) {
  TOdbcStmt stmt;
  const SQLRETURN alloc = stmt.Allocate(FConnection);
  if (!SQL_SUCCEEDED(alloc)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, alloc);
  std::vector<SQLCHAR> sql(Text.begin(), Text.end());
  sql.push_back(0);
  const SQLRETURN rc = SQLExecDirect(stmt.Get(), sql.data(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) throw EKxSqlEngineError(FOwner, stmt.Get(), SQL_HANDLE_STMT, rc);
}

}  // namespace kx
