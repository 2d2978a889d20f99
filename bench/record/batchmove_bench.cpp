// The batch move (TKxBatchMove, append) against raw prepared SQLite INSERTs in one transaction
// into a table of the same shape in the same database file, in the same run.
//
// Pairs (ours / raw), ratios printed at the end, in rows per second:
//   batch move, CommitCount 0 (every record committed by itself)  vs raw INSERTs, one transaction
//   batch move, CommitCount 10,000                                vs raw INSERTs, one transaction
// A third run of ours reads the source through a second session (CommitCount 10,000), for
// comparison only. Two raw baselines are measured: the INSERTs alone (values made in memory), and the same
// INSERTs fed by a SELECT over the source table, which is the whole of the batch move's work
// (read, write). Goal: >= 0.5 x raw rows/s.
// KX_BENCH_ROWS overrides the row count (1,000,000) for quick runs. Ratios compare CPU time,
// which other work on a shared machine disturbs less than elapsed time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/record/bench_home.h"
#include "record/mdxtables.h"
#include "record/mdxtables/batchmove.h"

namespace {

int g_rows = 1000000;

using kxbench::check;
using kxbench::prepare;
using kxbench::Stmt;

std::string nameFor(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "name%08d", int((std::uint32_t(i) * 2654435761u) % 100000000u));
  return b;
}

struct Env {
  kxbench::BenchHome bench;  // the engine home, the raw session and the raw SQLite connection
  std::unique_ptr<host::TComponent> form;
};
Env g;

void exec(const char* sql) { g.bench.Exec(sql); }

// A table (ID integer, NAME varchar(30), AMOUNT double, QTY integer) with a primary index on
// ID, made through the record manager so that it has its catalogue.
void makeTable(const char* name) {
  std::uint32_t h = 0;
  check(VoskCreateTable(g.bench.ses, g.bench.db, name, &h) == 0, "create table");
  struct C {
    const char* n;
    std::uint32_t t, max;
  } cols[] = {{"ID", 0x0104, 4}, {"NAME", 0x0B68, 30}, {"AMOUNT", 0x0207, 8}, {"QTY", 0x0104, 4}};
  for (auto& c : cols) {
    RCX_COLUMNDEF d{};
    d.Struct = sizeof d;
    d.coltyp = c.t;
    d.Max = c.max;
    std::uint32_t id;
    check(VoskCreateColumn(g.bench.ses, h, c.n, &d, &id) == 0, "create column");
  }
  check(VoskCloseTable(g.bench.ses, h) == 0, "close");
  check(VoskOpenTable(g.bench.ses, g.bench.db, name, 0, 0, &h) == 0, "open");
  static const char pk[] = "+ID\0";
  check(VoskCreateIndex(g.bench.ses, h, "PK", RCX_IDX_PRIMARY | RCX_IDX_UNIQUE | RCX_IDX_CASE_SENSITIVE, pk, sizeof pk, 0) == 0,
        "pk");
  check(VoskCloseTable(g.bench.ses, h) == 0, "close");
}

const char* const kInsert = "(ID, NAME, AMOUNT, QTY) VALUES(?,?,?,?)";

void fillSource() {
  exec("BEGIN");
  Stmt st = prepare(g.bench.raw.get(), std::string("INSERT INTO SRC") + kInsert);
  for (int i = 1; i <= g_rows; ++i) {
    const std::string n = nameFor(i);
    sqlite3_bind_int(st.get(), 1, i);
    sqlite3_bind_text(st.get(), 2, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(st.get(), 3, i * 0.25);
    sqlite3_bind_int(st.get(), 4, i % 97);
    check(sqlite3_step(st.get()) == SQLITE_DONE, "fill");
    sqlite3_reset(st.get());
  }
  st.reset();
  exec("COMMIT");
}

// Every run starts from an empty destination and a folded write-ahead log.
void emptyTable(const char* name) {
  exec((std::string("DELETE FROM ") + name).c_str());
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

long countRows(const char* name) {
  Stmt st = prepare(g.bench.raw.get(), std::string("SELECT count(*) FROM ") + name);
  check(sqlite3_step(st.get()) == SQLITE_ROW, "count");
  return sqlite3_column_int64(st.get(), 0);
}

void setUp() {
  if (const char* n = std::getenv("KX_BENCH_ROWS")) g_rows = std::max(1000, std::atoi(n));
  g.bench.Open("batchmove-bench", KX_BENCH_LIB_DIR);
  makeTable("SRC");
  makeTable("DST");
  makeTable("DSTRAW");
  fillSource();
  g.form.reset(host::TComponent::Create<host::TComponent>(nullptr));
  g.form->SetName("Form1");
  auto* session = host::TComponent::Create<kx::TKxSession>(g.form.get());
  session->SetName("Session1");
  session->SetSessionName("S1");
  auto* second = host::TComponent::Create<kx::TKxSession>(g.form.get());
  second->SetName("Session2");
  second->SetSessionName("S2");
}

void tearDown() {
  g.form.reset();
  g.bench.Close();
}

kx::TKxTable* newTable(const char* name, const char* sessionName = "S1") {
  auto* t = host::TComponent::Create<kx::TKxTable>(g.form.get());
  t->SetSessionName(sessionName);
  t->SetDatabaseName("BENCH");
  t->SetTableName(name);
  return t;
}

// ---- ours ----------------------------------------------------------------------------------

// range(0): CommitCount; range(1): 1 reads the source through a second session (its own
// connection to the file), which shows what the destination's writes cost the source's walk
// when both share a connection.
void BM_MoveOurs(benchmark::State& state) {
  std::unique_ptr<kx::TKxTable> source(newTable("SRC", state.range(1) != 0 ? "S2" : "S1"));
  std::unique_ptr<kx::TKxTable> dest(newTable("DST"));
  std::unique_ptr<kx::TKxBatchMove> move(host::TComponent::Create<kx::TKxBatchMove>(g.form.get()));
  move->SetSource(source.get());
  move->SetDestination(dest.get());
  move->SetMode(kx::batAppend);
  move->SetCommitCount(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    emptyTable("DST");
    state.ResumeTiming();
    move->Execute();
  }
  check(move->GetMovedCount() == g_rows && countRows("DST") == g_rows, "moved row count");
  state.SetItemsProcessed(state.iterations() * g_rows);
}

// ---- raw -----------------------------------------------------------------------------------

// Prepared INSERTs in one transaction, values made in memory as the source fill makes them.
void BM_InsertRaw(benchmark::State& state) {
  Stmt ins = prepare(g.bench.raw.get(), std::string("INSERT INTO DSTRAW") + kInsert);
  for (auto _ : state) {
    state.PauseTiming();
    emptyTable("DSTRAW");
    state.ResumeTiming();
    exec("BEGIN");
    for (int i = 1; i <= g_rows; ++i) {
      const std::string n = nameFor(i);
      sqlite3_bind_int(ins.get(), 1, i);
      sqlite3_bind_text(ins.get(), 2, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(ins.get(), 3, i * 0.25);
      sqlite3_bind_int(ins.get(), 4, i % 97);
      check(sqlite3_step(ins.get()) == SQLITE_DONE, "insert");
      sqlite3_reset(ins.get());
    }
    exec("COMMIT");
  }
  check(countRows("DSTRAW") == g_rows, "raw row count");
  state.SetItemsProcessed(state.iterations() * g_rows);
}

// The same INSERTs fed by a SELECT over the source table in index order.
void BM_CopyRaw(benchmark::State& state) {
  Stmt sel = prepare(g.bench.raw.get(), "SELECT ID, NAME, AMOUNT, QTY FROM SRC ORDER BY ID");
  Stmt ins = prepare(g.bench.raw.get(), std::string("INSERT INTO DSTRAW") + kInsert);
  for (auto _ : state) {
    state.PauseTiming();
    emptyTable("DSTRAW");
    state.ResumeTiming();
    exec("BEGIN");
    sqlite3_reset(sel.get());
    while (sqlite3_step(sel.get()) == SQLITE_ROW) {
      for (int c = 0; c < 4; ++c) sqlite3_bind_value(ins.get(), c + 1, sqlite3_column_value(sel.get(), c));
      check(sqlite3_step(ins.get()) == SQLITE_DONE, "copy");
      sqlite3_reset(ins.get());
    }
    exec("COMMIT");
  }
  check(countRows("DSTRAW") == g_rows, "raw copy row count");
  state.SetItemsProcessed(state.iterations() * g_rows);
}

BENCHMARK(BM_MoveOurs)->Args({0, 0})->Args({10000, 0})->Args({10000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRaw)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRaw)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints ours / raw in rows per second (raw CPU time / ours), for each CommitCount and each
// baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) cpu_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nrows: %d\n", g_rows);
    for (const char* ours : {"BM_MoveOurs/0/0/iterations:1", "BM_MoveOurs/10000/0/iterations:1",
                             "BM_MoveOurs/10000/1/iterations:1"}) {
      for (const char* raw : {"BM_InsertRaw/iterations:1", "BM_CopyRaw/iterations:1"}) {
        auto o = cpu_.find(ours), w = cpu_.find(raw);
        if (o == cpu_.end() || w == cpu_.end() || o->second <= 0) continue;
        std::printf("%-34s vs %-26s ours rows/s / raw rows/s = %.2f  (goal >= 0.5)\n", ours, raw,
                    w->second / o->second);
      }
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setUp();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tearDown();
  benchmark::Shutdown();
  return 0;
}
