// Test support of the SQL package: a private ODBC configuration (odbcinst.ini with our
// driver and, when the test run started them, PostgreSQL's ANSI driver and MariaDB's driver;
// empty odbc.ini files), the DBMSs the tests run on, and small statement helpers.
//
// PostgreSQL: scripts/run-tests.sh starts a private server and sets KX_TEST_PG_SOCKET (the
// socket folder) and KX_TEST_PG_DRIVER (psqlodbca.so). Without them the PostgreSQL rows skip.
// MariaDB: scripts/run-tests.sh starts a three-node Galera cluster (scripts/galera-cluster.sh)
// and sets KX_TEST_MARIA_DIR (the cluster's folder, its SQL ports in DIR/ports),
// KX_TEST_MARIA_DRIVER (libmaodbc.so) and KX_TEST_GALERA_SCRIPT. Without them the MariaDB rows
// skip. The rows of the package's tests run on node 1.
#pragma once

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"

namespace kxtest {

inline constexpr const char* kPgDriverName = "KxTestPostgreSQL";
inline constexpr const char* kMariaDriverName = "KxTestMariaDB";
// The test role's password; scripts/pg-server.sh creates the role with it.
inline std::string PgPassword() {
  const char* p = ::getenv("KX_TEST_PG_PASSWORD");
  return p != nullptr ? p : "kx;pw}1";
}
// The cluster's test role's password; scripts/galera-cluster.sh creates the role with it.
inline std::string MariaPassword() {
  const char* p = ::getenv("KX_TEST_MARIA_PASSWORD");
  return p != nullptr ? p : "kx;pw}2";
}

class SqlHome {
 public:
  SqlHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxsql-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::copy_file(KX_ODBCINST_INI, root_ + "/odbcinst.ini");
    if (const char* driver = ::getenv("KX_TEST_PG_DRIVER")) {
      std::ofstream(root_ + "/odbcinst.ini", std::ios::app) << "\n[" << kPgDriverName << "]\nDriver=" << driver << "\n";
    }
    if (const char* driver = ::getenv("KX_TEST_MARIA_DRIVER")) {
      std::ofstream(root_ + "/odbcinst.ini", std::ios::app) << "\n[" << kMariaDriverName << "]\nDriver=" << driver << "\n";
    }
    std::ofstream(root_ + "/odbc.ini").close();
    std::ofstream(root_ + "/user.ini").close();
    // The installer fixes $ODBCSYSINI at its first use: set once, before any ODBC call.
    ::setenv("ODBCSYSINI", root_.c_str(), 1);
    ::setenv("ODBCINI", (root_ + "/user.ini").c_str(), 1);
    ::setenv("KX_ENGINE_HOME", (root_ + "/home").c_str(), 1);
  }
  ~SqlHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

inline SqlHome& sqlHome() {
  static SqlHome h;
  return h;
}

// A system DSN written straight into odbc.ini (test set-up, not the package's path).
inline void writeDsn(const std::string& dsn, const std::string& driver,
                     const std::vector<std::pair<std::string, std::string>>& keys) {
  sqlHome();
  UWORD old = ODBC_BOTH_DSN;
  SQLGetConfigMode(&old);
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  EXPECT_TRUE(SQLWriteDSNToIni(dsn.c_str(), driver.c_str()));
  for (const auto& kv : keys)
    SQLWritePrivateProfileString(dsn.c_str(), kv.first.c_str(), kv.second.c_str(), "odbc.ini");
  SQLSetConfigMode(old);
}

// The engine's database of the tests: one SQLite file behind the DSN "KxSqlTest".
inline const std::string& engineDsn() {
  static const std::string name = [] {
    writeDsn("KxSqlTest", kx::KxSqlEngineDriver, {{"DBQ", sqlHome().root() + "/home/sqltest.db"}});
    return std::string("KxSqlTest");
  }();
  return name;
}

enum class Dbms { Engine, PostgreSQL, MariaDB };

inline std::string DbmsName(const testing::TestParamInfo<Dbms>& info) {
  switch (info.param) {
    case Dbms::Engine: return "Engine";
    case Dbms::PostgreSQL: return "PostgreSQL";
    case Dbms::MariaDB: return "MariaDB";
  }
  return "?";
}

// Every DBMS a parameterised SQL test runs on.
inline auto AllDbms() { return testing::Values(Dbms::Engine, Dbms::PostgreSQL, Dbms::MariaDB); }

inline bool PgAvailable() { return ::getenv("KX_TEST_PG_SOCKET") != nullptr && ::getenv("KX_TEST_PG_DRIVER") != nullptr; }
inline bool MariaAvailable() {
  return ::getenv("KX_TEST_MARIA_DIR") != nullptr && ::getenv("KX_TEST_MARIA_DRIVER") != nullptr;
}
inline bool Available(Dbms dbms) {
  return dbms == Dbms::Engine || (dbms == Dbms::PostgreSQL ? PgAvailable() : MariaAvailable());
}
// Skips the current test when its DBMS was not started for this run.
#define KX_SKIP_UNLESS_AVAILABLE(dbms)                                                   \
  do {                                                                                  \
    if (!kxtest::Available(dbms)) GTEST_SKIP() << "this DBMS was not started for the run"; \
  } while (0)

// The SQL port of cluster node 1..3.
inline int MariaPort(int node) {
  std::ifstream in(std::string(::getenv("KX_TEST_MARIA_DIR")) + "/ports");
  std::string line;
  std::getline(in, line);
  int port = 0;
  for (int i = 1; i <= node; ++i) {
    const auto comma = line.find(',');
    port = std::stoi(line.substr(0, comma));
    line = comma == std::string::npos ? std::string() : line.substr(comma + 1);
  }
  return port;
}

inline std::string MariaConnectString(const std::string& password, int node = 1) {
  std::string s = std::string("Driver=") + kMariaDriverName + ";Server=127.0.0.1;Port=" +
                  std::to_string(MariaPort(node)) + ";Database=kxtest";
  kx::AppendConnectAttribute(s, "UID", "kxtest");
  kx::AppendConnectAttribute(s, "PWD", password);
  return s;
}

// Runs scripts/galera-cluster.sh on the test run's cluster ("kill", "restart", "freeze",
// "thaw" with a node number).
inline void Cluster(const std::string& verb, int node) {
  const char* script = ::getenv("KX_TEST_GALERA_SCRIPT");
  ASSERT_NE(script, nullptr);
  const std::string cmd = std::string(script) + " " + verb + " " + ::getenv("KX_TEST_MARIA_DIR") + " " +
                          std::to_string(node) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The connection string of the test role, login included.
inline std::string PgConnectString(const std::string& password) {
  std::string s = std::string("Driver=") + kPgDriverName + ";Servername=" + ::getenv("KX_TEST_PG_SOCKET") +
                  ";Database=kxtest";
  kx::AppendConnectAttribute(s, "UID", "kxtest");
  kx::AppendConnectAttribute(s, "PWD", password);
  return s;
}

// Frees a component the test created without owner.
struct ComponentDeleter {
  void operator()(host::TComponent* c) const { delete c; }
};
using DatabasePtr = std::unique_ptr<kx::TKxSqlDatabase, ComponentDeleter>;
using QueryPtr = std::unique_ptr<kx::TKxQuery, ComponentDeleter>;

// The "id" field of the current record, and of every record first to last / last to first.
inline int Id(kx::TKxQuery* q) { return q->FieldByName("id")->GetAsInteger(); }
inline std::vector<int> Forward(kx::TKxQuery* q) {
  std::vector<int> ids;
  for (q->First(); !q->GetEof(); q->Next()) ids.push_back(Id(q));
  return ids;
}
inline std::vector<int> Backward(kx::TKxQuery* q) {
  std::vector<int> ids;
  for (q->Last(); !q->GetBof(); q->Prior()) ids.push_back(Id(q));
  return ids;
}

inline std::string uniqueName(const char* prefix) {
  static int n = 0;
  return std::string(prefix) + std::to_string(++n);
}

// A closed database component of the DBMS (engine: through the DSN; the servers: an
// application connection string with the login in it; MariaDB: cluster node 1).
inline DatabasePtr makeDatabase(Dbms dbms) {
  sqlHome();
  DatabasePtr db(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  db->SetDatabaseName(uniqueName("db"));
  if (dbms == Dbms::Engine) {
    db->SetAliasName(engineDsn());
  } else {
    db->SetAliasNameIsConnectionString(true);
    db->SetAliasName(dbms == Dbms::PostgreSQL ? PgConnectString(PgPassword()) : MariaConnectString(MariaPassword()));
  }
  return db;
}

inline DatabasePtr openDatabase(Dbms dbms) {
  DatabasePtr db = makeDatabase(dbms);
  db->Open();
  return db;
}

// The message of the exception the call raises, or "<no exception>".
template <class F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const host::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

// Runs a query on a statement of the database's connection.
class Query {
 public:
  Query(kx::TKxSqlDatabase* db, const std::string& sql) : db_(db) {
    EXPECT_TRUE(kx::SQL_SUCCEEDED(stmt_.Allocate(db->GetHandle())));
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    const SQLRETURN rc = SQLExecDirect(stmt_.Get(), text.data(), SQL_NTS);
    if (!kx::SQL_SUCCEEDED(rc)) throw kx::EKxSqlEngineError(db, stmt_.Get(), SQL_HANDLE_STMT, rc);
  }
  SQLHSTMT get() const { return stmt_.Get(); }
  bool fetch() {
    const SQLRETURN rc = SQLFetch(stmt_.Get());
    if (rc == SQL_NO_DATA) return false;
    if (!kx::SQL_SUCCEEDED(rc)) throw kx::EKxSqlEngineError(db_, stmt_.Get(), SQL_HANDLE_STMT, rc);
    return true;
  }

 private:
  kx::TKxSqlDatabase* db_;
  kx::TOdbcStmt stmt_;
};

// Drops a table when present, on either DBMS.
inline void dropTable(kx::TKxSqlDatabase* db, const std::string& table) {
  db->Execute("DROP TABLE IF EXISTS " + table);
}

}  // namespace kxtest
