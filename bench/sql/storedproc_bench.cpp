// Stored-procedure calls per second: the stored-procedure component (prepared once, a new
// input value per call, the return value read back through the parameter) against a raw ODBC
// loop of SQLExecute on the same prepared call with parameters bound once, in the same run,
// on our engine's driver and, when KX_TEST_PG_SOCKET and KX_TEST_PG_DRIVER name a running
// PostgreSQL server (scripts/pg-server.sh), on psqlodbc.
//
// The procedure adds its two integer inputs and returns the sum. Ratios compare CPU time per
// call, which other work on a shared machine disturbs less than elapsed time; the elapsed-time
// ratio is printed too, since most of a call's time is spent in the server or the engine.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sql/sqldataset.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::exit(1);
}

struct Target {
  std::string Name;            // "Engine", "PostgreSQL"
  std::string ConnectString;   // for both paths
  std::string CreateProc;
  std::string DropProc;
};

std::string g_home;
std::vector<Target> g_targets;

// Raw ODBC handles of one connection, released in reverse order.
struct RawConnection {
  SQLHENV Env = SQL_NULL_HANDLE;
  SQLHDBC Dbc = SQL_NULL_HANDLE;
  explicit RawConnection(const std::string& cs) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Env);
    SQLSetEnvAttr(Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, Env, &Dbc);
    std::vector<SQLCHAR> text(cs.begin(), cs.end());
    text.push_back(0);
    if (!kx::SQL_SUCCEEDED(SQLDriverConnect(Dbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      fail("connect " + cs);
    }
  }
  ~RawConnection() {
    SQLDisconnect(Dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, Env);
  }
  void Exec(const std::string& sql) {
    SQLHSTMT s = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, Dbc, &s);
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    const SQLRETURN rc = SQLExecDirect(s, text.data(), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    if (!kx::SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(sql);
  }
};

void setUp() {
  char tmpl[] = "/tmp/kxbench-sp-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) fail("mkdtemp");
  g_home = tmpl;
  std::filesystem::create_directories(g_home + "/home");
  std::filesystem::copy_file(KX_ODBCINST_INI, g_home + "/odbcinst.ini");
  std::FILE* f = std::fopen((g_home + "/odbc.ini").c_str(), "w");
  if (f != nullptr) std::fclose(f);
  ::setenv("ODBCSYSINI", g_home.c_str(), 1);
  ::setenv("ODBCINI", (g_home + "/odbc.ini").c_str(), 1);
  ::setenv("KX_ENGINE_HOME", (g_home + "/home").c_str(), 1);

  g_targets.push_back({"Engine", "Driver=" + std::string(kx::KxSqlEngineDriver) + ";DBQ=" + g_home + "/bench.db",
                       "CREATE PROCEDURE kxbench_add(a INTEGER, b INTEGER) RETURNS INTEGER AS RETURN :a + :b",
                       "DROP PROCEDURE IF EXISTS kxbench_add"});
  const char* socket = ::getenv("KX_TEST_PG_SOCKET");
  const char* driver = ::getenv("KX_TEST_PG_DRIVER");
  if (socket != nullptr && driver != nullptr) {
    const char* pw = ::getenv("KX_TEST_PG_PASSWORD");
    std::string cs = std::string("Driver=") + driver + ";Servername=" + socket + ";Database=kxtest";
    kx::AppendConnectAttribute(cs, "UID", "kxtest");
    kx::AppendConnectAttribute(cs, "PWD", pw != nullptr ? pw : "kx;pw}1");
    g_targets.push_back({"PostgreSQL", cs,
                         "CREATE FUNCTION kxbench_add(a integer, b integer) RETURNS integer LANGUAGE sql AS 'SELECT a + b'",
                         "DROP FUNCTION IF EXISTS kxbench_add"});
  } else {
    std::fprintf(stderr, "PostgreSQL not measured: KX_TEST_PG_SOCKET/KX_TEST_PG_DRIVER unset\n");
  }
  for (const Target& t : g_targets) {
    RawConnection c(t.ConnectString);
    c.Exec(t.DropProc);
    c.Exec(t.CreateProc);
  }
}

void tearDown() {
  for (const Target& t : g_targets) {
    RawConnection c(t.ConnectString);
    c.Exec(t.DropProc);
  }
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

struct ComponentDeleter {
  void operator()(host::TComponent* c) const { delete c; }
};

void BM_CallOurs(benchmark::State& state, const Target* t) {
  std::unique_ptr<kx::TKxSqlDatabase, ComponentDeleter> db(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  db->SetDatabaseName("benchdb");
  db->SetAliasNameIsConnectionString(true);
  db->SetAliasName(t->ConnectString);
  db->Open();
  std::unique_ptr<kx::TKxStoredProc, ComponentDeleter> p(host::TComponent::Create<kx::TKxStoredProc>(nullptr));
  p->SetDatabaseName("benchdb");
  p->SetStoredProcName("kxbench_add");
  p->ParamByName("b")->SetAsInteger(1);
  p->Prepare();
  host::TParam* a = p->ParamByName("a");
  host::TParam* result = p->ParamByName("Result");
  int i = 0;
  long long sum = 0;
  for (auto _ : state) {
    a->SetAsInteger(++i);
    p->ExecProc();
    sum += result->GetAsInteger();
  }
  if (sum != static_cast<long long>(i) * (i + 1) / 2 + i) state.SkipWithError("wrong results");
  state.SetItemsProcessed(state.iterations());
  p.reset();
  db.reset();
}

void BM_CallRaw(benchmark::State& state, const Target* t) {
  RawConnection c(t->ConnectString);
  SQLHSTMT s = SQL_NULL_HANDLE;
  SQLAllocHandle(SQL_HANDLE_STMT, c.Dbc, &s);
  SQLCHAR text[] = "{? = call kxbench_add(?, ?)}";
  if (!kx::SQL_SUCCEEDED(SQLPrepare(s, text, SQL_NTS))) fail("prepare");
  SQLINTEGER result = 0, a = 0, b = 1;
  SQLLEN resultInd = 0, aInd = 0, bInd = 0;
  SQLBindParameter(s, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &result, 0, &resultInd);
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &a, 0, &aInd);
  SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &b, 0, &bInd);
  long long sum = 0;
  for (auto _ : state) {
    ++a;
    // psqlodbc answers the call with a result set as well; it must be closed before the next.
    SQLFreeStmt(s, SQL_CLOSE);
    if (!kx::SQL_SUCCEEDED(SQLExecute(s))) {
      state.SkipWithError("execute failed");
      break;
    }
    sum += result;
  }
  if (sum != static_cast<long long>(a) * (a + 1) / 2 + a) state.SkipWithError("wrong results");
  state.SetItemsProcessed(state.iterations());
  SQLFreeStmt(s, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// Prints ours / raw per DBMS, from CPU time per call (microseconds).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
        real_[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const Target& t : g_targets) {
      auto o = cpu_.find("BM_CallOurs/" + t.Name), w = cpu_.find("BM_CallRaw/" + t.Name);
      if (o == cpu_.end() || w == cpu_.end() || o->second <= 0) continue;
      std::printf("%-12s CPU: calls/s ours %.0f, raw %.0f; ours/raw time = %.2f (calls/s ratio %.2f)\n",
                  t.Name.c_str(), 1e6 / o->second, 1e6 / w->second, o->second / w->second, w->second / o->second);
      const double ro = real_["BM_CallOurs/" + t.Name], rw = real_["BM_CallRaw/" + t.Name];
      if (ro > 0 && rw > 0) {
        std::printf("%-12s elapsed: calls/s ours %.0f, raw %.0f; ours/raw time = %.2f\n", t.Name.c_str(), 1e6 / ro,
                    1e6 / rw, ro / rw);
      }
    }
  }

 private:
  std::map<std::string, double> cpu_;
  std::map<std::string, double> real_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setUp();
  for (const Target& t : g_targets) {
    benchmark::RegisterBenchmark(("BM_CallOurs/" + t.Name).c_str(), BM_CallOurs, &t)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_CallRaw/" + t.Name).c_str(), BM_CallRaw, &t)->Unit(benchmark::kMicrosecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tearDown();
  benchmark::Shutdown();
  return 0;
}
