// Stored-procedure calls per second: the stored-procedure component (prepared once, a new
// input value per call, the return value read back through the parameter) against a raw ODBC
// loop of SQLExecute on the same prepared call with parameters bound once, in the same run,
// on our engine's driver and, when KX_TEST_PG_SOCKET and KX_TEST_PG_DRIVER name a running
// PostgreSQL server (scripts/pg-server.sh), on psqlodbc, and when KX_TEST_MARIA_DIR and
// KX_TEST_MARIA_DRIVER name a running cluster (scripts/galera-cluster.sh), on MariaDB's driver.
//
// The procedure adds its two integer inputs and returns the sum; MariaDB's driver cannot call
// a function's return value, so there the sum is an output parameter after the inputs (and
// the component reads it from the driver's row of output values, as it does for every call). Ratios compare CPU time per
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

#include "bench/sql/sql_bench_env.h"
#include "sql/sqldataset.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::exit(1);
}

struct Target {
  kxbench::Dbms Kind;
  std::string Name;            // "Engine", "PostgreSQL"
  std::string ConnectString;   // for both paths
  std::string CreateProc;
  std::string DropProc;
  // The sum as a return value (marker 1) or as an output parameter after the inputs.
  bool SumIsResult = true;
};

std::vector<Target> g_targets;

// The private ODBC configuration, the connection strings and the raw connection come from
// sql_bench_env.h, as for the other SQL benchmarks.
void setUp() {
  using kxbench::Dbms;
  g_targets.push_back({Dbms::Engine, "Engine", kxbench::connectString(Dbms::Engine),
                       "CREATE PROCEDURE kxbench_add(a INTEGER, b INTEGER) RETURNS INTEGER AS RETURN :a + :b",
                       "DROP PROCEDURE IF EXISTS kxbench_add"});
  if (kxbench::pgAvailable()) {
    g_targets.push_back({Dbms::PostgreSQL, "PostgreSQL", kxbench::connectString(Dbms::PostgreSQL),
                         "CREATE FUNCTION kxbench_add(a integer, b integer) RETURNS integer LANGUAGE sql AS 'SELECT a + b'",
                         "DROP FUNCTION IF EXISTS kxbench_add"});
  } else {
    std::fprintf(stderr, "PostgreSQL not measured: KX_TEST_PG_SOCKET/KX_TEST_PG_DRIVER unset\n");
  }
  if (kxbench::mariaAvailable()) {
    g_targets.push_back({Dbms::MariaDB, "MariaDB", kxbench::connectString(Dbms::MariaDB),
                         "CREATE PROCEDURE kxbench_add(IN a INTEGER, IN b INTEGER, OUT s INTEGER) SET s = a + b",
                         "DROP PROCEDURE IF EXISTS kxbench_add", false});
  } else {
    std::fprintf(stderr, "MariaDB not measured: KX_TEST_MARIA_DIR/KX_TEST_MARIA_DRIVER unset\n");
  }
  for (const Target& t : g_targets) {
    kxbench::RawConnection c(t.Kind);
    c.exec(t.DropProc);
    c.exec(t.CreateProc);
  }
}

void tearDown() {
  for (const Target& t : g_targets) {
    kxbench::RawConnection c(t.Kind);
    c.exec(t.DropProc);
  }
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
  host::TParam* result = p->ParamByName(t->SumIsResult ? "Result" : "s");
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
  kxbench::RawConnection c(t->Kind);
  SQLHSTMT s = SQL_NULL_HANDLE;
  SQLAllocHandle(SQL_HANDLE_STMT, c.dbc(), &s);
  std::string call = t->SumIsResult ? "{? = call kxbench_add(?, ?)}" : "{call kxbench_add(?, ?, ?)}";
  if (!kx::SQL_SUCCEEDED(SQLPrepare(s, reinterpret_cast<SQLCHAR*>(call.data()), SQL_NTS))) fail("prepare");
  SQLINTEGER result = 0, a = 0, b = 1;
  SQLLEN resultInd = 0, aInd = 0, bInd = 0;
  const SQLUSMALLINT first = t->SumIsResult ? 2 : 1;
  SQLBindParameter(s, t->SumIsResult ? 1 : 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &result, 0, &resultInd);
  SQLBindParameter(s, first, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &a, 0, &aInd);
  SQLBindParameter(s, first + 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &b, 0, &bInd);
  long long sum = 0;
  for (auto _ : state) {
    ++a;
    // psqlodbc (and MariaDB's driver) answer the call with a result set as well; it must be
    // closed before the next.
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
