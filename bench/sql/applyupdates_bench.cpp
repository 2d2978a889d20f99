// ApplyUpdates of cached inserts and of cached edits through the SQL dataset, against a raw
// prepared-statement loop in one transaction on the same driver, in the same run: on our
// engine's driver and on the servers scripts/run-bench.sh starts (PostgreSQL; MariaDB on node 1
// of the Galera cluster), set up through sql_bench_env.h.
//
// Our paths: the generated statements of an editable result (RequestLive) and the statements
// of an update object (TKxUpdateSQL), both applied by the database's ApplyUpdates (one
// transaction). Caching the changes is not timed; only the apply is. Goal: ours <= 1.5 x raw.
// Ratios compare elapsed time: the server's work is part of both; the CPU time of this process's
// timed part is compared beside it. KX_BENCH_ROWS overrides the
// row count (10,000).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/sql/sql_bench_env.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"

namespace {

using namespace host;

int g_rows = 10000;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
  std::exit(1);
}

// One DBMS: the library's database component and a raw connection of its own.
struct Target {
  std::string name;
  std::string connect;  // for the raw connection
  std::unique_ptr<kx::TKxSqlDatabase> db;
  kx::TOdbcEnv env;
  kx::TOdbcDbc dbc;

  void Exec(const std::string& sql) {
    kx::TOdbcStmt s;
    if (!kx::SQL_SUCCEEDED(s.Allocate(dbc.Get()))) fail("statement");
    std::vector<SQLCHAR> text(sql.begin(), sql.end());
    text.push_back(0);
    const SQLRETURN rc = SQLExecDirect(s.Get(), text.data(), SQL_NTS);
    if (!kx::SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(name + ": " + sql);
  }
  void Commit() {
    if (!kx::SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc.Get(), SQL_COMMIT))) fail("commit");
  }
  void AutoCommit(bool on) {
    SQLSetConnectAttr(dbc.Get(), SQL_ATTR_AUTOCOMMIT,
                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
  }
};

std::vector<std::unique_ptr<Target>> g_targets;

std::unique_ptr<Target> MakeTarget(kxbench::Dbms d) {
  auto t = std::make_unique<Target>();
  t->name = kxbench::dbmsName(d);
  t->connect = kxbench::connectString(d);
  t->db.reset(TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  t->db->SetDatabaseName("apply_" + t->name);
  t->db->SetAliasNameIsConnectionString(true);
  t->db->SetAliasName(t->connect);
  t->db->Open();
  if (!kx::SQL_SUCCEEDED(t->env.Allocate(SQL_NULL_HANDLE))) fail("environment");
  SQLSetEnvAttr(t->env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!kx::SQL_SUCCEEDED(t->dbc.Allocate(t->env.Get()))) fail("connection");
  std::vector<SQLCHAR> text(t->connect.begin(), t->connect.end());
  text.push_back(0);
  if (!kx::SQL_SUCCEEDED(SQLDriverConnect(t->dbc.Get(), nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT))) {
    fail(t->name + ": raw connection");
  }
  t->dbc.SetConnected(true);
  t->Exec("DROP TABLE IF EXISTS kxb_apply");
  t->Exec("CREATE TABLE kxb_apply (id INTEGER PRIMARY KEY, a INTEGER, name VARCHAR(20), amount DOUBLE PRECISION)");
  return t;
}

// Empties the table and, when asked, fills it with g_rows rows (not timed).
void ResetTable(Target& t, bool filled) {
  t.Exec("DELETE FROM kxb_apply");
  if (!filled) return;
  t.AutoCommit(false);
  kx::TOdbcStmt s;
  s.Allocate(t.dbc.Get());
  SQLPrepare(s.Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("INSERT INTO kxb_apply VALUES (?, ?, 'row', 1.5)")),
             SQL_NTS);
  SQLINTEGER id = 0;
  SQLBindParameter(s.Get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(s.Get(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  for (id = 1; id <= g_rows; ++id) {
    if (!kx::SQL_SUCCEEDED(SQLExecute(s.Get()))) fail("fill");
  }
  t.Commit();
  t.AutoCommit(true);
}

enum class Path { Generated, UpdateObject };

// Caches g_rows inserts or an edit of every row, then times the database's ApplyUpdates.
void ApplyOurs(benchmark::State& state, bool edits, Path path) {
  if (static_cast<std::size_t>(state.range(0)) >= g_targets.size() || !g_targets[static_cast<std::size_t>(state.range(0))]) {
    state.SkipWithError("this DBMS was not started (scripts/run-bench.sh starts the servers)");
    return;
  }
  Target& t = *g_targets[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    state.PauseTiming();
    ResetTable(t, edits);
    std::unique_ptr<kx::TKxUpdateSQL> update;
    std::unique_ptr<kx::TKxQuery> q(TComponent::Create<kx::TKxQuery>(nullptr));
    q->SetDatabaseName(t.db->GetDatabaseName());
    q->SetSQLText("SELECT id, a, name, amount FROM kxb_apply ORDER BY id");
    if (path == Path::UpdateObject) {
      update.reset(TComponent::Create<kx::TKxUpdateSQL>(nullptr));
      update->GetModifySQL()->SetText("UPDATE kxb_apply SET a = :a WHERE id = :OLD_id");
      update->GetInsertSQL()->SetText("INSERT INTO kxb_apply (id, a, name, amount) VALUES (:id, :a, :name, :amount)");
      q->SetUpdateObject(update.get());
    } else {
      q->SetRequestLive(true);
    }
    q->SetCachedUpdates(true);
    q->Open();
    TField* id = q->FieldByName("id");
    TField* a = q->FieldByName("a");
    if (edits) {
      for (q->First(); !q->GetEof(); q->Next()) {
        q->Edit();
        a->SetAsInteger(a->GetAsInteger() + 1);
        q->Post();
      }
    } else {
      TField* name = q->FieldByName("name");
      TField* amount = q->FieldByName("amount");
      for (int i = 1; i <= g_rows; ++i) {
        q->Append();
        id->SetAsInteger(i);
        a->SetAsInteger(i);
        name->SetAsString("row");
        amount->SetAsFloat(1.5);
        q->Post();
      }
    }
    state.ResumeTiming();
    t.db->ApplyUpdates({q.get()});
    state.PauseTiming();
    if (q->GetUpdatesPending()) state.SkipWithError("changes left pending");
    q.reset();
    update.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

// The same changes with one prepared statement executed per row, in one transaction.
void ApplyRaw(benchmark::State& state, bool edits) {
  if (static_cast<std::size_t>(state.range(0)) >= g_targets.size() || !g_targets[static_cast<std::size_t>(state.range(0))]) {
    state.SkipWithError("this DBMS was not started (scripts/run-bench.sh starts the servers)");
    return;
  }
  Target& t = *g_targets[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    state.PauseTiming();
    ResetTable(t, edits);
    state.ResumeTiming();
    t.AutoCommit(false);
    kx::TOdbcStmt s;
    s.Allocate(t.dbc.Get());
    SQLINTEGER id = 0;
    SQLINTEGER a = 0;
    char name[8] = "row";
    SQLLEN nameLength = SQL_NTS;
    double amount = 1.5;
    if (edits) {
      SQLPrepare(s.Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("UPDATE kxb_apply SET a = ? WHERE id = ?")),
                 SQL_NTS);
      SQLBindParameter(s.Get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr);
      SQLBindParameter(s.Get(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    } else {
      SQLPrepare(s.Get(),
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>("INSERT INTO kxb_apply (id, a, name, amount) VALUES (?, ?, ?, ?)")),
                 SQL_NTS);
      SQLBindParameter(s.Get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
      SQLBindParameter(s.Get(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr);
      SQLBindParameter(s.Get(), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, sizeof name, &nameLength);
      SQLBindParameter(s.Get(), 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &amount, 0, nullptr);
    }
    for (id = 1; id <= g_rows; ++id) {
      a = id + 1;
      if (!kx::SQL_SUCCEEDED(SQLExecute(s.Get()))) fail("raw execute");
    }
    t.Commit();
    t.AutoCommit(true);
  }
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void BM_InsertGenerated(benchmark::State& s) { ApplyOurs(s, false, Path::Generated); }
void BM_InsertUpdateObject(benchmark::State& s) { ApplyOurs(s, false, Path::UpdateObject); }
void BM_InsertRaw(benchmark::State& s) { ApplyRaw(s, false); }
void BM_EditGenerated(benchmark::State& s) { ApplyOurs(s, true, Path::Generated); }
void BM_EditUpdateObject(benchmark::State& s) { ApplyOurs(s, true, Path::UpdateObject); }
void BM_EditRaw(benchmark::State& s) { ApplyRaw(s, true); }

// Argument: 0 our engine, 1 PostgreSQL, 2 MariaDB (node 1 of the Galera cluster).
#define KX_APPLY_BENCH(f) BENCHMARK(f)->Arg(0)->Arg(1)->Arg(2)->ArgName("dbms")->Unit(benchmark::kMillisecond)->UseRealTime()
KX_APPLY_BENCH(BM_InsertGenerated);
KX_APPLY_BENCH(BM_InsertUpdateObject);
KX_APPLY_BENCH(BM_InsertRaw);
KX_APPLY_BENCH(BM_EditGenerated);
KX_APPLY_BENCH(BM_EditUpdateObject);
KX_APPLY_BENCH(BM_EditRaw);

// Prints ours / raw for each pair and DBMS, from elapsed time per iteration (the median when
// repeated): a shared machine disturbs single runs a lot, PostgreSQL's most.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With --benchmark_repetitions the median of the repetitions stands for the pair.
      if (r.run_type == Run::RT_Iteration && median_.count(r.run_name.str()) == 0) {
        real_[r.run_name.str()] = r.GetAdjustedRealTime();
        cpu_[r.run_name.str()] = r.GetAdjustedCPUTime();
      } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        real_[r.run_name.str()] = r.GetAdjustedRealTime();
        cpu_[r.run_name.str()] = r.GetAdjustedCPUTime();
        median_[r.run_name.str()] = true;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nrows: %d   (goal: ours/raw <= 1.5)\n", g_rows);
    const char* dbms[] = {"engine", "PostgreSQL", "MariaDB"};
    for (int d = 0; d < 3; ++d) {
      for (const char* kind : {"Insert", "Edit"}) {
        for (const char* path : {"Generated", "UpdateObject"}) {
          const std::string suffix = "/dbms:" + std::to_string(d) + "/real_time";
          const std::string ours = std::string("BM_") + kind + path + suffix;
          const std::string raw = std::string("BM_") + kind + "Raw" + suffix;
          auto o = real_.find(ours);
          auto w = real_.find(raw);
          if (o == real_.end() || w == real_.end() || w->second <= 0) continue;
          const double cpuRaw = cpu_[raw];
          std::printf("%-11s %-7s %-13s ours/raw = %.2f   (CPU %.2f)\n", dbms[d], kind, path, o->second / w->second,
                      cpuRaw > 0 ? cpu_[ours] / cpuRaw : 0.0);
        }
      }
    }
  }

 private:
  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;  // of the timed part, this thread
  std::map<std::string, bool> median_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* rows = ::getenv("KX_BENCH_ROWS")) g_rows = std::max(1, std::atoi(rows));
  benchmark::Initialize(&argc, argv);
  // By argument: absent servers leave their slot empty and their runs are skipped.
  g_targets.push_back(MakeTarget(kxbench::Dbms::Engine));
  g_targets.push_back(kxbench::pgAvailable() ? MakeTarget(kxbench::Dbms::PostgreSQL) : nullptr);
  g_targets.push_back(kxbench::mariaAvailable() ? MakeTarget(kxbench::Dbms::MariaDB) : nullptr);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& t : g_targets) {
    if (!t) continue;
    t->Exec("DROP TABLE IF EXISTS kxb_apply");
    t->db->Close();
  }
  g_targets.clear();
  benchmark::Shutdown();
  return 0;
}
