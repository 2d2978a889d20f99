// Shared set-up of the SQL package's benchmark programs: a private ODBC configuration with our
// engine's driver and, when scripts/run-bench.sh started the servers, psqlodbc and MariaDB's
// driver; the DBMSs as targets; owning ODBC handles for the raw baselines; the table every scan
// reads.
//
// PostgreSQL comes from the variables scripts/run-tests.sh uses too: KX_TEST_PG_SOCKET (the
// server's socket folder), KX_TEST_PG_DRIVER (psqlodbca.so) and KX_TEST_PG_PASSWORD. Without
// them the PostgreSQL half of a program is skipped.
#pragma once

#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sql/kxsqltables.h"

namespace kxbench {

using kx::SQL_SUCCEEDED;  // kxodbc.h replaces the macro with a function

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::exit(1);
}
inline void check(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

// An int from the environment, at least `least`.
inline int envInt(const char* name, int fallback, int least) {
  const char* v = std::getenv(name);
  if (v == nullptr) return fallback;
  const int n = std::atoi(v);
  return n < least ? least : n;
}

// A kB figure from /proc/self/status ("VmRSS", "VmHWM").
inline long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

inline constexpr const char* kPgDriverName = "KxBenchPostgreSQL";
inline constexpr const char* kMariaDriverName = "KxBenchMariaDB";

// The folder with odbcinst.ini, odbc.ini and the engine's database file; removed at exit.
class Workspace {
 public:
  Workspace() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kxsql-bench-XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr, "temporary folder");
    dir_ = tmpl;
    file_ = dir_ + "/bench.db";
    std::filesystem::copy_file(KX_ODBCINST_INI, dir_ + "/odbcinst.ini");
    if (const char* driver = std::getenv("KX_TEST_PG_DRIVER"))
      std::ofstream(dir_ + "/odbcinst.ini", std::ios::app) << "\n[" << kPgDriverName << "]\nDriver=" << driver << "\n";
    if (const char* driver = std::getenv("KX_TEST_MARIA_DRIVER"))
      std::ofstream(dir_ + "/odbcinst.ini", std::ios::app) << "\n[" << kMariaDriverName << "]\nDriver=" << driver << "\n";
    std::ofstream(dir_ + "/odbc.ini").close();
    std::ofstream(dir_ + "/user.ini").close();
    // unixODBC reads these once, at its first use: set before any ODBC call.
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ + "/user.ini").c_str(), 1);
    ::setenv("KX_ENGINE_HOME", dir_.c_str(), 1);
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& file() const { return file_; }

 private:
  std::string dir_, file_;
};

inline Workspace& workspace() {
  static Workspace w;
  return w;
}

// MariaDB: node 1 of a Galera cluster started by scripts/galera-cluster.sh, found through
// KX_TEST_MARIA_DIR (the cluster's folder; its SQL ports in DIR/ports) and KX_TEST_MARIA_DRIVER.
enum class Dbms { Engine, PostgreSQL, MariaDB };

inline bool pgAvailable() { return std::getenv("KX_TEST_PG_SOCKET") != nullptr && std::getenv("KX_TEST_PG_DRIVER") != nullptr; }
inline bool mariaAvailable() {
  return std::getenv("KX_TEST_MARIA_DIR") != nullptr && std::getenv("KX_TEST_MARIA_DRIVER") != nullptr;
}

inline const char* dbmsName(Dbms d) {
  return d == Dbms::Engine ? "Engine" : d == Dbms::PostgreSQL ? "PostgreSQL" : "MariaDB";
}

// A driver connection string for the DBMS, login included.
inline std::string connectString(Dbms d) {
  workspace();
  // The engine by driver and file, not by DSN: Qt's ODBC plugin connects through the wide
  // entry point, whose DSN lookup does not see the private odbc.ini.
  if (d == Dbms::Engine) return std::string("Driver=") + kx::KxSqlEngineDriver + ";DBQ=" + workspace().file();
  if (d == Dbms::MariaDB) {
    std::ifstream ports(std::string(std::getenv("KX_TEST_MARIA_DIR")) + "/ports");
    std::string port;
    std::getline(ports, port, ',');
    std::string s = std::string("Driver=") + kMariaDriverName + ";Server=127.0.0.1;Port=" + port + ";Database=kxtest";
    const char* pw = std::getenv("KX_TEST_MARIA_PASSWORD");
    kx::AppendConnectAttribute(s, "UID", "kxtest");
    kx::AppendConnectAttribute(s, "PWD", pw != nullptr ? pw : "kx;pw}2");
    return s;
  }
  std::string s = std::string("Driver=") + kPgDriverName + ";Servername=" + std::getenv("KX_TEST_PG_SOCKET") +
                  ";Database=kxtest";
  const char* pw = std::getenv("KX_TEST_PG_PASSWORD");
  kx::AppendConnectAttribute(s, "UID", "kxtest");
  kx::AppendConnectAttribute(s, "PWD", pw != nullptr ? pw : "kx;pw}1");
  return s;
}

// ---- raw ODBC with owned handles ------------------------------------------------------------

struct Handle {
  SQLSMALLINT type = 0;
  SQLHANDLE h = SQL_NULL_HANDLE;
  Handle() = default;
  Handle(SQLSMALLINT t, SQLHANDLE parent) : type(t) {
    check(SQL_SUCCEEDED(SQLAllocHandle(t, parent, &h)), "SQLAllocHandle");
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != SQL_NULL_HANDLE) SQLFreeHandle(type, h);
  }
};

inline std::string diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len))) return "(no diagnostics)";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

// One raw connection: environment, connection, connected; disconnected and freed on exit.
class RawConnection {
 public:
  explicit RawConnection(Dbms d) : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {
    SQLSetEnvAttr(env_.h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = std::make_unique<Handle>(SQL_HANDLE_DBC, env_.h);
    std::string cs = connectString(d);
    const SQLRETURN rc = SQLDriverConnect(dbc_->h, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    check(SQL_SUCCEEDED(rc), "connect: " + diag(SQL_HANDLE_DBC, dbc_->h));
    connected_ = true;
  }
  ~RawConnection() {
    if (connected_) SQLDisconnect(dbc_->h);
  }
  SQLHDBC dbc() const { return dbc_->h; }
  // Runs a statement that returns no rows.
  void exec(const std::string& sql) {
    Handle st(SQL_HANDLE_STMT, dbc());
    const SQLRETURN rc = SQLExecDirect(st.h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    check(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA, sql + ": " + diag(SQL_HANDLE_STMT, st.h));
  }

 private:
  Handle env_;
  std::unique_ptr<Handle> dbc_;
  bool connected_ = false;
};

// ---- the scanned table ----------------------------------------------------------------------

// bench (id INTEGER PRIMARY KEY, name VARCHAR(24), amount DOUBLE, total BIGINT, day DATE): five mixed
// columns, names of 16 characters. Made once per DBMS and process.
inline constexpr const char* kScanSelect = "SELECT id, name, amount, total, day FROM bench";
inline constexpr int kNameLength = 16;  // "customer-0000001"
// The bytes a row's values take in their C forms: SQLINTEGER, the name's characters, double,
// SQLBIGINT, DATE_STRUCT.
inline constexpr long kRawRowBytes = 4 + kNameLength + 8 + 8 + 6;

inline void fillEngine(int rows) {
  // Written straight into the engine's SQLite file: the driver's insert path is not measured.
  sqlite3* db = nullptr;
  check(sqlite3_open(workspace().file().c_str(), &db) == SQLITE_OK, "sqlite open");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
  auto exec = [&](const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); };
  exec("DROP TABLE IF EXISTS bench");
  exec("CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(24), amount DOUBLE, total BIGINT, day DATE)");
  exec("BEGIN");
  sqlite3_stmt* raw = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?, ?, ?)", -1, &raw, nullptr) == SQLITE_OK, "insert");
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
  char name[32], day[16];
  for (int i = 1; i <= rows; ++i) {
    std::snprintf(name, sizeof name, "customer-%07d", i);
    std::snprintf(day, sizeof day, "20%02d-%02d-%02d", i % 30, i % 12 + 1, i % 28 + 1);
    sqlite3_bind_int(raw, 1, i);
    sqlite3_bind_text(raw, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(raw, 3, i * 0.25);
    sqlite3_bind_int64(raw, 4, 10000000000LL + i);
    sqlite3_bind_text(raw, 5, day, -1, SQLITE_TRANSIENT);
    check(sqlite3_step(raw) == SQLITE_DONE, "fill");
    sqlite3_reset(raw);
  }
  exec("COMMIT");
}

inline void fillPostgreSQL(int rows) {
  RawConnection c(Dbms::PostgreSQL);
  c.exec("DROP TABLE IF EXISTS bench");
  c.exec("CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(24), amount DOUBLE PRECISION, total BIGINT, day DATE)");
  c.exec("INSERT INTO bench SELECT g, 'customer-' || lpad(g::text, 7, '0'), g * 0.25, 10000000000 + g, "
         "date '2000-01-01' + (g % 10000) FROM generate_series(1, " +
         std::to_string(rows) + ") g");
  c.exec("ANALYZE bench");
}

inline void fillMariaDB(int rows) {
  RawConnection c(Dbms::MariaDB);
  c.exec("DROP TABLE IF EXISTS bench");
  c.exec("CREATE TABLE bench (id INTEGER PRIMARY KEY, name VARCHAR(24), amount DOUBLE, total BIGINT, day DATE)");
  // In slices: one write set of a million rows would hold the whole cluster up.
  for (int from = 1; from <= rows; from += 50000) {
    const int to = std::min(rows, from + 49999);
    c.exec("INSERT INTO bench SELECT seq, CONCAT('customer-', LPAD(seq, 7, '0')), seq * 0.25, 10000000000 + seq, "
           "DATE '2000-01-01' + INTERVAL (seq % 10000) DAY FROM seq_" +
           std::to_string(from) + "_to_" + std::to_string(to));
  }
}

inline void fillScanTable(Dbms d, int rows) {
  if (d == Dbms::Engine) fillEngine(rows);
  else if (d == Dbms::PostgreSQL) fillPostgreSQL(rows);
  else fillMariaDB(rows);
}

// Bytes of heap in use (arena and mmapped blocks): exact where resident pages are coarse.
inline long heapInUseKb() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// Gives freed heap back to the system, so that resident-memory figures start level.
inline void trimHeap() { ::malloc_trim(0); }

}  // namespace kxbench
