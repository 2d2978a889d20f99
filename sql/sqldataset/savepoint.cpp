// TKxSavePoint: a unit of statements on one connection that can be undone.
//
// With auto-commit off the connection is inside a transaction that is not ours (the
// application's, or a database's ApplyUpdates): we set a save point and never end that
// transaction. With auto-commit on we switch it off for our own transaction and always switch
// it back on, whatever happens, so the connection is left as we found it.
#include <array>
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

TKxSavePointStatements::TKxSavePointStatements(SQLHDBC AConnection)
    : Connection(AConnection), Name(NextSavePointName()) {
  std::array<char, 64> dbms{};
  SQLSMALLINT length = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(Connection, SQL_DBMS_NAME, dbms.data(), static_cast<SQLSMALLINT>(dbms.size() - 1),
                               &length))) {
    Prepared = std::string(dbms.data()) != "PostgreSQL";
  }
}

TKxSavePoint::TKxSavePoint(host::TComponent* Owner, SQLHDBC Connection, TKxSavePointStatements* Statements)
    : FOwner(Owner),
      FConnection(Connection),
      FStatements(Statements != nullptr && Statements->Connection == Connection ? Statements : nullptr) {
  SQLULEN autoCommit = SQL_AUTOCOMMIT_ON;
  const SQLRETURN rc = SQLGetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT, &autoCommit, 0, nullptr);
  if (!SQL_SUCCEEDED(rc)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, rc);
  if (autoCommit == SQL_AUTOCOMMIT_OFF) {
    FName = FStatements != nullptr ? FStatements->Name : NextSavePointName();
    Run("SAVEPOINT " + FName, FStatements != nullptr ? &FStatements->Set : nullptr);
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
    if (!Commit) Run("ROLLBACK TO SAVEPOINT " + FName, FStatements != nullptr ? &FStatements->Rollback : nullptr);
    Run("RELEASE SAVEPOINT " + FName, FStatements != nullptr ? &FStatements->Release : nullptr);
    return;
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, FConnection, Commit ? SQL_COMMIT : SQL_ROLLBACK);
  const SQLRETURN on = SQLSetConnectAttr(FConnection, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
  if (!SQL_SUCCEEDED(rc)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, rc);
  if (!SQL_SUCCEEDED(on)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, on);
}

void TKxSavePoint::Run(const std::string& Text, TOdbcStmt* Kept) {
  TOdbcStmt local;
  TOdbcStmt& stmt = Kept != nullptr ? *Kept : local;
  const bool prepared = Kept != nullptr && FStatements->Prepared;
  std::vector<SQLCHAR> sql(Text.begin(), Text.end());
  sql.push_back(0);
  if (!stmt) {
    const SQLRETURN alloc = stmt.Allocate(FConnection);
    if (!SQL_SUCCEEDED(alloc)) throw EKxSqlEngineError(FOwner, FConnection, SQL_HANDLE_DBC, alloc);
    if (prepared) {
      const SQLRETURN rc = SQLPrepare(stmt.Get(), sql.data(), SQL_NTS);
      if (!SQL_SUCCEEDED(rc)) {
        const EKxSqlEngineError error(FOwner, stmt.Get(), SQL_HANDLE_STMT, rc);
        stmt.Reset();  // prepared again next time
        throw error;
      }
    }
  }
  const SQLRETURN rc = prepared ? SQLExecute(stmt.Get()) : SQLExecDirect(stmt.Get(), sql.data(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) throw EKxSqlEngineError(FOwner, stmt.Get(), SQL_HANDLE_STMT, rc);
}

}  // namespace kx
