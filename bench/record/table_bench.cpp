// The record-level table component (TKxTable, fields read through TField) against the raw
// SQLite C API reading the same columns of the same database file, in the same run.
//
// Pairs (ours / raw), ratios printed at the end:
//   forward scan of every record, every field          rows per second  (goal: >= 0.6 x raw;
//     also against Qt's QSqlQuery when Qt's SQL module is found: goal ahead of it)
//   FindKey on the primary index                       time per search  (goal: <= 2 x raw)
//   range of 10% of the table, scanned                 rows per second
//     (FindKey and the range also against QSqlQuery, for comparison)
//   Locate on an indexed and on an unindexed field     time per search (the indexed one
//     both with the primary index current and with the field's own index current; the
//     unindexed one also with a cached edit pending, which walks the records shown)
//   FindKey with a cached edit pending (a walk of the records shown), against the raw
//     SELECT and against FindKey with nothing pending
// The scan also reports resident memory (VmRSS sampled during the walk, VmHWM before and
// after), which should stay flat: the dataset keeps a buffer window, not the table.
// KX_BENCH_ROWS overrides the row count (1,000,000) for quick runs. Ratios compare CPU time,
// which other work on a shared machine disturbs less than elapsed time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef KX_BENCH_QT
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#endif

#include "bench/record/bench_home.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"

namespace {

int g_rows = 1000000;

using kxbench::check;
using kxbench::Db;
using kxbench::prepare;
using kxbench::Stmt;

// A kB figure from /proc/self/status ("VmRSS", "VmHWM").
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

std::string nameFor(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "name%08d", int((std::uint32_t(i) * 2654435761u) % 100000000u));
  return b;
}

// The engine home, the named database, its file opened raw, and the session the tables use.
struct Env : kxbench::BenchHome {
  std::unique_ptr<host::TComponent> form;
  kx::TKxSession* session = nullptr;  // owned by form
};
Env g;

void exec(const char* sql) { g.Exec(sql); }

// ITEMS (ID integer, NAME varchar(30), AMOUNT double, QTY integer) made through the record
// manager so that it has its catalogue; primary index on ID, an index on NAME, none on AMOUNT.
void makeTable() {
  std::uint32_t h = 0;
  check(VoskCreateTable(g.ses, g.db, "ITEMS", &h) == 0, "create table");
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
    check(VoskCreateColumn(g.ses, h, c.n, &d, &id) == 0, "create column");
  }
  check(VoskCloseTable(g.ses, h) == 0, "close");
  check(VoskOpenTable(g.ses, g.db, "ITEMS", 0, 0, &h) == 0, "open");
  static const char pk[] = "+ID\0";
  static const char byName[] = "+NAME\0";
  check(VoskCreateIndex(g.ses, h, "PK", RCX_IDX_PRIMARY | RCX_IDX_CASE_SENSITIVE, pk, sizeof pk, 0) == 0, "pk");
  check(VoskCreateIndex(g.ses, h, "ByName", RCX_IDX_CASE_SENSITIVE, byName, sizeof byName, 0) == 0, "index");
  check(VoskCloseTable(g.ses, h) == 0, "close");
}

// Filled raw: the record manager's own insert path is not what is measured here.
void fill() {
  exec("BEGIN");
  Stmt st = prepare(g.raw.get(), "INSERT INTO ITEMS(ID, NAME, AMOUNT, QTY) VALUES(?,?,?,?)");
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
  exec("PRAGMA wal_checkpoint(TRUNCATE)");  // both sides start from the same folded file
}

void setUp() {
  if (const char* n = std::getenv("KX_BENCH_ROWS")) g_rows = std::max(1000, std::atoi(n));
  g.Open("record-bench", KX_BENCH_LIB_DIR);
  makeTable();
  fill();
  g.form.reset(host::TComponent::Create<host::TComponent>(nullptr));
  g.form->SetName("Form1");
  g.session = host::TComponent::Create<kx::TKxSession>(g.form.get());
  g.session->SetName("Session1");
  g.session->SetSessionName("S1");
}

void tearDown() {
  g.form.reset();
  g.Close();
}

// An open TKxTable on ITEMS, closed and freed when it goes.
struct Table {
  std::unique_ptr<kx::TKxTable> t{new kx::TKxTable(nullptr)};
  host::TField *id, *name, *amount, *qty;
  explicit Table(const char* index = "PK") {
    t->SetSessionName("S1");
    t->SetDatabaseName("BENCH");
    t->SetTableName("ITEMS");
    t->SetIndexName(index);
    t->Open();
    id = t->FieldByName("ID");
    name = t->FieldByName("NAME");
    amount = t->FieldByName("AMOUNT");
    qty = t->FieldByName("QTY");
  }
  ~Table() { t->Close(); }
  // Every field of the active record, as an application reads them.
  long read(std::string& text) {
    text = name->GetAsString();
    return id->GetAsInteger() + qty->GetAsInteger() + static_cast<long>(amount->GetAsFloat()) +
           static_cast<long>(text.size());
  }
};

long readRaw(sqlite3_stmt* s, std::string& text) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
  text.assign(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
  return sqlite3_column_int(s, 0) + sqlite3_column_int(s, 3) + static_cast<long>(sqlite3_column_double(s, 2)) +
         static_cast<long>(text.size());
}

const char* const kSelect = "SELECT ID, NAME, AMOUNT, QTY FROM ITEMS";

// ---- forward scan ------------------------------------------------------------------------

void BM_ScanOurs(benchmark::State& state) {
  Table tb;
  std::string text;
  long rows = 0, sum = 0, rssBefore = statusKb("VmRSS"), rssPeak = rssBefore;
  const long hwmBefore = statusKb("VmHWM");
  for (auto _ : state) {
    rows = 0;
    for (tb.t->First(); !tb.t->GetEof(); tb.t->Next()) {
      sum += tb.read(text);
      // Sampled, so that reading /proc costs little of the walk.
      if ((++rows & 0xFFFF) == 0) rssPeak = std::max(rssPeak, statusKb("VmRSS"));
    }
    benchmark::DoNotOptimize(sum);
  }
  check(rows == g_rows, "scan row count");
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["rss_before_kB"] = double(rssBefore);
  state.counters["rss_peak_kB"] = double(rssPeak);
  state.counters["rss_growth_kB"] = double(rssPeak - rssBefore);
  state.counters["hwm_before_kB"] = double(hwmBefore);
  state.counters["hwm_after_kB"] = double(statusKb("VmHWM"));
}

void BM_ScanRaw(benchmark::State& state) {
  Stmt st = prepare(g.raw.get(), std::string(kSelect) + " ORDER BY ID");
  std::string text;
  long rows = 0, sum = 0;
  for (auto _ : state) {
    rows = 0;
    sqlite3_reset(st.get());
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      sum += readRaw(st.get(), text);
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  check(rows == g_rows, "raw scan row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

#ifdef KX_BENCH_QT
// What a C++ programmer would pick instead: Qt's SQLite plugin on the same file, forward-only
// QSqlQuery objects, every value read as its type (text as QString). One application object
// for the process (the plugin loader wants one), kept to its end; each benchmark has a
// connection of its own, removed when it goes (after its queries, declared later).
class QtConnection {
 public:
  explicit QtConnection(const char* name) : name_(QString::fromLatin1(name)) {
    static int argc = 1;
    static char program[] = "bench_record";
    static char* argv[] = {program, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(QString::fromStdString(g.file));
    check(db.open(), "Qt open");
  }
  ~QtConnection() {
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
  }
  QtConnection(const QtConnection&) = delete;
  QtConnection& operator=(const QtConnection&) = delete;
  QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

 private:
  QString name_;
};

long readQt(const QSqlQuery& q) {
  const QString text = q.value(1).toString();
  return q.value(0).toInt() + q.value(3).toInt() + static_cast<long>(q.value(2).toDouble()) + text.size();
}

void BM_ScanQt(benchmark::State& state) {
  QtConnection connection("bench_record_scan");
  QSqlQuery q(connection.db());
  q.setForwardOnly(true);
  long rows = 0, sum = 0;
  for (auto _ : state) {
    rows = 0;
    check(q.exec(QString::fromLatin1(kSelect) + QStringLiteral(" ORDER BY ID")), "Qt exec");
    while (q.next()) {
      sum += readQt(q);
      ++rows;
    }
    q.finish();
    benchmark::DoNotOptimize(sum);
  }
  check(rows == g_rows, "Qt scan row count");
  state.SetItemsProcessed(state.iterations() * rows);
}
#endif

// ---- FindKey -----------------------------------------------------------------------------

std::vector<int> randomKeys(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(1, g_rows);
  std::vector<int> k(n);
  for (int& x : k) x = d(rng);
  return k;
}

void BM_FindKeyOurs(benchmark::State& state) {
  Table tb;
  const std::vector<int> keys = randomKeys(4096, 7);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    check(tb.t->FindKey({host::Variant(keys[i++ & 4095])}), "FindKey");
    sum += tb.read(text);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_FindKeyRaw(benchmark::State& state) {
  Stmt st = prepare(g.raw.get(), std::string(kSelect) + " WHERE ID = ?");
  const std::vector<int> keys = randomKeys(4096, 7);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_reset(st.get());
    sqlite3_bind_int(st.get(), 1, keys[i++ & 4095]);
    check(sqlite3_step(st.get()) == SQLITE_ROW, "raw seek");
    sum += readRaw(st.get(), text);
  }
  benchmark::DoNotOptimize(sum);
}

#ifdef KX_BENCH_QT
void BM_FindKeyQt(benchmark::State& state) {
  QtConnection connection("bench_record_findkey");
  QSqlQuery q(connection.db());
  q.setForwardOnly(true);
  check(q.prepare(QString::fromLatin1(kSelect) + QStringLiteral(" WHERE ID = ?")), "Qt prepare");
  const std::vector<int> keys = randomKeys(4096, 7);
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    q.bindValue(0, keys[i++ & 4095]);
    check(q.exec() && q.next(), "Qt seek");
    sum += readQt(q);
  }
  benchmark::DoNotOptimize(sum);
}
#endif

// ---- range of 10% ------------------------------------------------------------------------

int rangeLow() { return g_rows / 2; }
int rangeHigh() { return g_rows / 2 + g_rows / 10 - 1; }

void BM_RangeOurs(benchmark::State& state) {
  Table tb;
  tb.t->SetRange({host::Variant(rangeLow())}, {host::Variant(rangeHigh())});
  std::string text;
  long rows = 0, sum = 0;
  for (auto _ : state) {
    rows = 0;
    for (tb.t->First(); !tb.t->GetEof(); tb.t->Next()) {
      sum += tb.read(text);
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  check(rows == g_rows / 10, "range row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_RangeRaw(benchmark::State& state) {
  Stmt st = prepare(g.raw.get(), std::string(kSelect) + " WHERE ID BETWEEN ? AND ? ORDER BY ID");
  std::string text;
  long rows = 0, sum = 0;
  for (auto _ : state) {
    rows = 0;
    sqlite3_reset(st.get());
    sqlite3_bind_int(st.get(), 1, rangeLow());
    sqlite3_bind_int(st.get(), 2, rangeHigh());
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      sum += readRaw(st.get(), text);
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  check(rows == g_rows / 10, "raw range row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

#ifdef KX_BENCH_QT
void BM_RangeQt(benchmark::State& state) {
  QtConnection connection("bench_record_range");
  QSqlQuery q(connection.db());
  q.setForwardOnly(true);
  check(q.prepare(QString::fromLatin1(kSelect) + QStringLiteral(" WHERE ID BETWEEN ? AND ? ORDER BY ID")),
        "Qt prepare");
  long rows = 0, sum = 0;
  for (auto _ : state) {
    rows = 0;
    q.bindValue(0, rangeLow());
    q.bindValue(1, rangeHigh());
    check(q.exec(), "Qt range");
    while (q.next()) {
      sum += readQt(q);
      ++rows;
    }
    q.finish();
    benchmark::DoNotOptimize(sum);
  }
  check(rows == g_rows / 10, "Qt range row count");
  state.SetItemsProcessed(state.iterations() * rows);
}
#endif

// ---- Locate ------------------------------------------------------------------------------

// Locate on NAME (indexed by ByName) and on AMOUNT (no index), values of existing records.
void BM_LocateIndexedOurs(benchmark::State& state) {
  Table tb;
  const std::vector<int> keys = randomKeys(1024, 11);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    check(tb.t->Locate("NAME", host::Variant(nameFor(keys[i++ & 1023])), {}), "Locate NAME");
    sum += tb.read(text);
  }
  benchmark::DoNotOptimize(sum);
}

// The same Locate with ByName as the table's current index: the search becomes a key search.
void BM_LocateOnIndexOurs(benchmark::State& state) {
  Table tb("ByName");
  const std::vector<int> keys = randomKeys(1024, 11);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    check(tb.t->Locate("NAME", host::Variant(nameFor(keys[i++ & 1023])), {}), "Locate NAME on ByName");
    sum += tb.read(text);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_LocateIndexedRaw(benchmark::State& state) {
  Stmt st = prepare(g.raw.get(), std::string(kSelect) + " WHERE NAME = ? LIMIT 1");
  const std::vector<int> keys = randomKeys(1024, 11);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string n = nameFor(keys[i++ & 1023]);
    sqlite3_reset(st.get());
    sqlite3_bind_text(st.get(), 1, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(st.get()) == SQLITE_ROW, "raw NAME");
    sum += readRaw(st.get(), text);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_LocateUnindexedOurs(benchmark::State& state) {
  Table tb;
  const std::vector<int> keys = randomKeys(64, 13);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    check(tb.t->Locate("AMOUNT", host::Variant(keys[i++ & 63] * 0.25), {}), "Locate AMOUNT");
    sum += tb.read(text);
  }
  benchmark::DoNotOptimize(sum);
}

// The same search while a cached edit is pending: Locate then walks the records as the table
// shows them (the engine's search would compare stored values only).
void CacheAnEdit(Table& tb) {
  tb.t->SetCachedUpdates(true);
  tb.t->Edit();
  tb.qty->SetAsInteger(tb.qty->GetAsInteger() + 1);
  tb.t->Post();
  check(tb.t->GetUpdatesPending(), "a cached edit pending");
}

void BM_LocateCachedOurs(benchmark::State& state) {
  Table tb;
  CacheAnEdit(tb);
  const std::vector<int> keys = randomKeys(64, 13);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    check(tb.t->Locate("AMOUNT", host::Variant(keys[i++ & 63] * 0.25), {}), "Locate AMOUNT, cached");
    sum += tb.read(text);
  }
  benchmark::DoNotOptimize(sum);
  tb.t->CancelUpdates();
}

// FindKey on the primary index while a cached edit is pending: the key search too walks the
// records as the table shows them, up to the key searched.
void BM_FindKeyCachedOurs(benchmark::State& state) {
  Table tb;
  CacheAnEdit(tb);
  const std::vector<int> keys = randomKeys(64, 7);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    check(tb.t->FindKey({host::Variant(keys[i++ & 63])}), "FindKey, cached");
    sum += tb.read(text);
  }
  benchmark::DoNotOptimize(sum);
  tb.t->CancelUpdates();
}

void BM_LocateUnindexedRaw(benchmark::State& state) {
  Stmt st = prepare(g.raw.get(), std::string(kSelect) + " WHERE AMOUNT = ? LIMIT 1");
  const std::vector<int> keys = randomKeys(64, 13);
  std::string text;
  long sum = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_reset(st.get());
    sqlite3_bind_double(st.get(), 1, keys[i++ & 63] * 0.25);
    check(sqlite3_step(st.get()) == SQLITE_ROW, "raw AMOUNT");
    sum += readRaw(st.get(), text);
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_ScanOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#ifdef KX_BENCH_QT
BENCHMARK(BM_ScanQt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif
BENCHMARK(BM_FindKeyOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindKeyRaw)->Unit(benchmark::kMicrosecond);
#ifdef KX_BENCH_QT
BENCHMARK(BM_FindKeyQt)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_RangeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeRaw)->Unit(benchmark::kMillisecond);
#ifdef KX_BENCH_QT
BENCHMARK(BM_RangeQt)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_LocateIndexedOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateOnIndexOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateIndexedRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateUnindexedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateUnindexedRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateCachedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeyCachedOurs)->Unit(benchmark::kMicrosecond);  // the unit of its pair

// Prints ours / raw for each pair, from CPU time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Tabular, without colour codes, so that the output can be kept in a log.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nrows: %d\n", g_rows);
    const char* pairs[][2] = {{"scan (time ratio; rows/s ratio is its inverse)", "Scan"},
                              {"FindKey latency", "FindKey"},
                              {"range 10% (time ratio)", "Range"},
                              {"Locate indexed latency", "LocateIndexed"},
                              {"Locate unindexed latency", "LocateUnindexed"}};
    for (auto& p : pairs) {
      const std::string base = std::string("BM_") + p[1];
      auto o = cpu_.find(base + "Ours"), w = cpu_.find(base + "Raw");
      if (o == cpu_.end() || w == cpu_.end() || w->second <= 0) continue;
      std::printf("%-48s ours/raw = %.2f   (raw/ours = %.2f)\n", p[0], o->second / w->second,
                  w->second / o->second);
    }
    // Against Qt: the scan's goal is to be ahead of it; FindKey and the range for comparison.
    const char* qtPairs[][3] = {{"scan vs QSqlQuery", "Scan", "ours rows/s / Qt rows/s"},
                                {"FindKey vs QSqlQuery", "FindKey", "Qt time / ours (above 1: ours faster)"},
                                {"range 10% vs QSqlQuery", "Range", "ours rows/s / Qt rows/s"}};
    for (auto& p : qtPairs) {
      const std::string base = std::string("BM_") + p[1];
      auto ours = cpu_.find(base + "Ours"), qt = cpu_.find(base + "Qt");
      if (ours != cpu_.end() && qt != cpu_.end() && ours->second > 0)
        std::printf("%-48s %s = %.2f\n", p[0], p[2], qt->second / ours->second);
    }
    // Locate on AMOUNT with a cached edit pending, against the same raw SELECT and against
    // the engine's search without pending updates.
    auto cached = cpu_.find("BM_LocateCachedOurs"), unRaw = cpu_.find("BM_LocateUnindexedRaw"),
         unOurs = cpu_.find("BM_LocateUnindexedOurs");
    if (cached != cpu_.end() && unRaw != cpu_.end() && unOurs != cpu_.end() && unRaw->second > 0 &&
        unOurs->second > 0) {
      std::printf("%-48s ours/raw = %.2f   (vs nothing pending: %.2f x)\n", "Locate unindexed, cached edit pending",
                  cached->second / unRaw->second, cached->second / unOurs->second);
    }
    auto keyCached = cpu_.find("BM_FindKeyCachedOurs"), keyRaw = cpu_.find("BM_FindKeyRaw"),
         keyOurs = cpu_.find("BM_FindKeyOurs");
    if (keyCached != cpu_.end() && keyRaw != cpu_.end() && keyOurs != cpu_.end() && keyRaw->second > 0 &&
        keyOurs->second > 0) {
      std::printf("%-48s ours/raw = %.2f   (vs nothing pending: %.2f x)\n", "FindKey, cached edit pending",
                  keyCached->second / keyRaw->second, keyCached->second / keyOurs->second);
    }
    // Locate on NAME with ByName as the current index, against the same raw indexed SELECT.
    auto on = cpu_.find("BM_LocateOnIndexOurs"), raw = cpu_.find("BM_LocateIndexedRaw");
    if (on != cpu_.end() && raw != cpu_.end() && raw->second > 0)
      std::printf("%-48s ours/raw = %.2f\n", "Locate indexed, ByName current", on->second / raw->second);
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
