// Filters pushed down to the record manager and BLOB streams, against the raw SQLite C API on
// the same database file, in the same run.
//
// Pairs, ratios printed at the end (CPU time; elapsed time on a shared machine measures the
// machine):
//   filtered scan at 1% and at 50% selectivity, every field of every passing record read
//   through TField: the filter pushed down; the same filter evaluated on the client only (the
//   common filtering every dataset has); a raw SELECT ... WHERE reading the same columns.
//   Goals: push-down >= 5 x client-only at 1%, and >= 0.3 x raw.
//   a 10 MB value read and written through the BLOB stream in 64 KB pieces, against
//   sqlite3_blob_read / sqlite3_blob_write in 64 KB pieces; MB/s.
// KX_BENCH_ROWS overrides the row count (1,000,000) for quick runs.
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
#include <vector>

#include "bench/record/bench_home.h"
#include "platform/db/fields.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"

namespace {

int g_rows = 1000000;
constexpr std::size_t kBlobSize = 10 * 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;

using kxbench::check;
using kxbench::Stmt;

struct BlobCloser {
  void operator()(sqlite3_blob* b) const { sqlite3_blob_close(b); }
};
using Blob = std::unique_ptr<sqlite3_blob, BlobCloser>;

struct Env : kxbench::BenchHome {
  std::unique_ptr<host::TComponent> form;
};
Env g;

Stmt prepare(const std::string& sql) { return kxbench::prepare(g.raw.get(), sql); }
void exec(const char* sql) { g.Exec(sql); }

// A table made through the record manager (so that it has its catalogue), closed again.
void makeTable(const char* name, std::vector<std::pair<const char*, std::uint32_t>> columns, const char* key) {
  std::uint32_t h = 0;
  check(VoskCreateTable(g.ses, g.db, name, &h) == 0, "create table");
  for (auto& [column, type] : columns) {
    RCX_COLUMNDEF d{};
    d.Struct = sizeof d;
    d.coltyp = type;
    d.Max = type == 0x0B68 ? 30 : type == 0x150B ? 0 : 8;
    std::uint32_t id;
    check(VoskCreateColumn(g.ses, h, column, &d, &id) == 0, "create column");
  }
  check(VoskCloseTable(g.ses, h) == 0, "close");
  check(VoskOpenTable(g.ses, g.db, name, 0, 0, &h) == 0, "open");
  const std::string spec = std::string("+") + key + '\0' + '\0';
  check(VoskCreateIndex(g.ses, h, "PK", RCX_IDX_PRIMARY | RCX_IDX_CASE_SENSITIVE, spec.data(),
                        static_cast<std::int32_t>(spec.size()), 0) == 0,
        "index");
  check(VoskCloseTable(g.ses, h) == 0, "close");
}

// ITEMS: QTY = ID % 100, so QTY = 7 passes 1% of the records and QTY < 50 half of them. One
// record of DOCS holds a 10 MB value.
void setUp() {
  if (const char* n = std::getenv("KX_BENCH_ROWS")) g_rows = std::max(1000, std::atoi(n));
  g.Open("record-filter-bench", KX_BENCH_LIB_DIR);
  makeTable("ITEMS", {{"ID", 0x0104}, {"NAME", 0x0B68}, {"AMOUNT", 0x0207}, {"QTY", 0x0104}}, "ID");
  makeTable("DOCS", {{"ID", 0x0104}, {"DATA", 0x150B}}, "ID");
  sqlite3_busy_timeout(g.raw.get(), 10000);
  exec("BEGIN");
  {
    Stmt st = prepare("INSERT INTO ITEMS(ID, NAME, AMOUNT, QTY) VALUES(?,?,?,?)");
    char name[32];
    for (int i = 1; i <= g_rows; ++i) {
      std::snprintf(name, sizeof name, "name%08d", i);
      sqlite3_bind_int(st.get(), 1, i);
      sqlite3_bind_text(st.get(), 2, name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st.get(), 3, i * 0.25);
      // QTY = 7 passes exactly one record in 100 and QTY < 50 half of them; with 1,000,000 rows
      // that is 10,000 and 500,000 records.
      sqlite3_bind_int(st.get(), 4, i % 100);
      check(sqlite3_step(st.get()) == SQLITE_DONE, "fill");
      sqlite3_reset(st.get());
    }
    Stmt doc = prepare("INSERT INTO DOCS(ID, DATA) VALUES(1, ?)");
    std::string value(kBlobSize, '\0');
    // The 10 MB value gets a varying byte pattern rather than zeros, built once and copied by
    // SQLite because of SQLITE_TRANSIENT.
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 131 + (i >> 16));
    sqlite3_bind_blob(doc.get(), 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(doc.get()) == SQLITE_DONE, "fill DOCS");
  }
  exec("COMMIT");
  // The write-ahead log is folded into the database file and truncated before any timing, so that
  // the fill's log does not weigh on the first timed runs.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The form owns the session component; tearDown releases it before the home is closed.
  g.form.reset(host::TComponent::Create<host::TComponent>(nullptr));
  g.form->SetName("Form1");
  auto* session = host::TComponent::Create<kx::TKxSession>(g.form.get());
  session->SetName("Session1");
  session->SetSessionName("S1");
}

void tearDown() {
  g.form.reset();
  g.Close();
}

// The common filtering every dataset has, without the push-down.
class ClientOnlyTable : public kx::TKxTable {
 public:
  using kx::TKxTable::TKxTable;
  // Both overrides call TKxDataSet's versions directly and skip TKxTable's, so the filter text is
  // applied only by the dataset's common record loop; scanOurs checks this through GetFilterTag.
  void ActivateFilters() override { kx::TKxDataSet::ActivateFilters(); }
  void DeactivateFilters() override { kx::TKxDataSet::DeactivateFilters(); }
};

std::unique_ptr<kx::TKxTable> openTable(const char* name, bool clientOnly, const char* filter) {
  // Made with no owner, so the returned unique_ptr alone owns the table.
  std::unique_ptr<kx::TKxTable> t(clientOnly ? new ClientOnlyTable(nullptr) : new kx::TKxTable(nullptr));
  t->SetSessionName("S1");
  t->SetDatabaseName("BENCH");
  t->SetTableName(name);
  t->SetIndexName("PK");
  // A null filter (the DOCS benchmarks) opens the table with no filter at all.
  if (filter != nullptr) {
    t->SetFilterText(filter);
    t->SetFiltered(true);
  }
  t->Open();
  return t;
}

const char* const kFilters[] = {"QTY = 7", "QTY < 50"};
const char* const kWhere[] = {"QTY = 7", "QTY < 50"};

// Shared by the push-down and client-only runs; range(0) picks the filter, 0 for 1% and 1 for 50%,
// and the same index picks the raw WHERE clause.
void scanOurs(benchmark::State& state, bool clientOnly) {
  const auto which = static_cast<std::size_t>(state.range(0));
  auto t = openTable("ITEMS", clientOnly, kFilters[which]);
  // A filter tag of 0 means no push-down, so the check fails if the push-down table ran
  // client-only or the client-only table still pushed its filter down.
  check(clientOnly == (t->GetFilterTag() == 0), "filter pushed down as intended");
  host::TField* id = t->FieldByName("ID");
  host::TField* name = t->FieldByName("NAME");
  host::TField* amount = t->FieldByName("AMOUNT");
  host::TField* qty = t->FieldByName("QTY");
  long rows = 0, sum = 0;
  std::string text;
  for (auto _ : state) {
    rows = 0;
    for (t->First(); !t->GetEof(); t->Next()) {
      // Every field of each passing record is read and folded into sum, so that the reads cannot
      // be dropped; the raw run does the same work per row.
      text = name->GetAsString();
      sum += id->GetAsInteger() + qty->GetAsInteger() + static_cast<long>(amount->GetAsFloat()) +
             static_cast<long>(text.size());
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Only the last iteration's count is checked: 1,000,000 rows must give 10,000 records at 1% and
  // 500,000 at 50%.
  check(rows == (which == 0 ? g_rows / 100 : g_rows / 2), "filtered row count");
  // Items are the passing records, so items per second is passing rows per second and matches the
  // raw run's measure.
  state.SetItemsProcessed(state.iterations() * rows);
  t->Close();
}

void BM_FilterPushDown(benchmark::State& state) { scanOurs(state, false); }
void BM_FilterClient(benchmark::State& state) { scanOurs(state, true); }

void BM_FilterRaw(benchmark::State& state) {
  const auto which = static_cast<std::size_t>(state.range(0));
  Stmt st = prepare(std::string("SELECT ID, NAME, AMOUNT, QTY FROM ITEMS WHERE ") + kWhere[which] + " ORDER BY ID");
  long rows = 0, sum = 0;
  std::string text;
  for (auto _ : state) {
    rows = 0;
    // Rewinds the prepared SELECT so that each iteration walks the whole result again.
    sqlite3_reset(st.get());
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      // sqlite3_column_text gives null for a NULL value, hence the empty fallback; the length is
      // taken after the text so that it matches the converted string.
      text.assign(p != nullptr ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 1)));
      sum += sqlite3_column_int(st.get(), 0) + sqlite3_column_int(st.get(), 3) +
             static_cast<long>(sqlite3_column_double(st.get(), 2)) + static_cast<long>(text.size());
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  check(rows == (which == 0 ? g_rows / 100 : g_rows / 2), "raw filtered row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

// ---- BLOB streams ----------------------------------------------------------------------------

void BM_BlobReadOurs(benchmark::State& state) {
  auto t = openTable("DOCS", false, nullptr);
  // Every read from the record manager: the BLOB cache would serve all but the first.
  t->SetCacheBlobs(false);
  host::TField* data = t->FieldByName("DATA");
  std::vector<char> piece(kPiece);
  std::size_t total = 0;
  for (auto _ : state) {
    total = 0;
    auto stream = t->CreateBlobStream(data, host::bmRead);
    // Read returns the byte count; the loop ends at 0 (or below). A 10,485,760-byte value takes
    // 160 reads of 65,536 bytes.
    for (std::int64_t n; (n = stream->Read(piece.data(), kPiece)) > 0;) total += static_cast<std::size_t>(n);
    benchmark::DoNotOptimize(piece.data());
  }
  check(total == kBlobSize, "BLOB read size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  t->Close();
}

void BM_BlobReadRaw(benchmark::State& state) {
  std::vector<char> piece(kPiece);
  for (auto _ : state) {
    sqlite3_blob* b = nullptr;
    // Flag 0 opens the value of rowid 1 read-only.
    check(sqlite3_blob_open(g.raw.get(), "main", "DOCS", "DATA", 1, 0, &b) == SQLITE_OK, "blob open");
    Blob blob(b);
    const int size = sqlite3_blob_bytes(b);
    for (int at = 0; at < size; at += static_cast<int>(kPiece)) {
      // The last piece is clipped to what remains; with 10 MB and 64 KB pieces every piece is
      // full.
      const int n = std::min(static_cast<int>(kPiece), size - at);
      check(sqlite3_blob_read(b, piece.data(), n, at) == SQLITE_OK, "blob read");
    }
    benchmark::DoNotOptimize(piece.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobSize));
}

void BM_BlobWriteOurs(benchmark::State& state) {
  auto t = openTable("DOCS", false, nullptr);
  host::TField* data = t->FieldByName("DATA");
  std::vector<char> piece(kPiece, 'w');
  for (auto _ : state) {
    // The inner braces end the stream's life before Post.
    t->Edit();
    {
      auto stream = t->CreateBlobStream(data, host::bmWrite);
      for (std::size_t at = 0; at < kBlobSize; at += kPiece) stream->Write(piece.data(), kPiece);
    }
    t->Post();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobSize));
  t->Close();
}

// The value is given its size, then written in pieces, in one transaction (as a post is).
void BM_BlobWriteRaw(benchmark::State& state) {
  std::vector<char> piece(kPiece, 'r');
  // sqlite3_blob_write cannot change a value's size, so zeroblob first gives the value its full 10
  // MB.
  Stmt size = prepare("UPDATE DOCS SET DATA = zeroblob(?1) WHERE rowid = 1");
  for (auto _ : state) {
    exec("BEGIN");
    sqlite3_reset(size.get());
    sqlite3_bind_int(size.get(), 1, static_cast<int>(kBlobSize));
    check(sqlite3_step(size.get()) == SQLITE_DONE, "blob size");
    {
      sqlite3_blob* b = nullptr;
      // Flag 1 opens the value for writing.
      check(sqlite3_blob_open(g.raw.get(), "main", "DOCS", "DATA", 1, 1, &b) == SQLITE_OK, "blob open");
      Blob blob(b);
      for (std::size_t at = 0; at < kBlobSize; at += kPiece) {
        check(sqlite3_blob_write(b, piece.data(), static_cast<int>(kPiece), static_cast<int>(at)) == SQLITE_OK,
              "blob write");
      }
    }
    exec("COMMIT");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobSize));
}

// Arg 0 is the 1% filter and Arg 1 the 50% filter; the run names end in /0 and /1, which Finalize
// looks up.
BENCHMARK(BM_FilterPushDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterClient)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobReadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobWriteRaw)->Unit(benchmark::kMillisecond);

// Prints the pairs' ratios from CPU time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  // Only per-iteration runs are kept, not aggregates, keyed by the full run name (for example
  // BM_FilterPushDown/0) with their adjusted CPU time.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) cpu_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nrows: %d\n", g_rows);
    const char* selectivity[] = {"1%", "50%"};
    for (int i = 0; i < 2; ++i) {
      const std::string arg = "/" + std::to_string(i);
      // operator[] yields 0 for a run that did not take place (for example when excluded by a
      // benchmark filter), and the next line skips such pairs.
      const double pushed = cpu_["BM_FilterPushDown" + arg], client = cpu_["BM_FilterClient" + arg],
                   raw = cpu_["BM_FilterRaw" + arg];
      if (pushed <= 0 || client <= 0 || raw <= 0) continue;
      // Both runs pass the same records, so the ratio of CPU times is the ratio of rows per
      // second: client 50 ms over push-down 10 ms prints 5.00, which meets the goal of 5 x.
      std::printf("filtered scan %-4s push-down vs client-only: %.2f x rows/s   push-down vs raw WHERE: %.2f x rows/s\n",
                  selectivity[i], client / pushed, raw / pushed);
    }
    const char* pairs[][2] = {{"BLOB read, 64 KB pieces", "BM_BlobRead"}, {"BLOB write, 64 KB pieces", "BM_BlobWrite"}};
    for (auto& p : pairs) {
      const double ours = cpu_[std::string(p[1]) + "Ours"], raw = cpu_[std::string(p[1]) + "Raw"];
      if (ours <= 0 || raw <= 0) continue;
      // CPU times are in milliseconds.
      const double megabytes = kBlobSize / 1048576.0;
      // MB/s is 10 MB times 1000 over milliseconds: 20 ms gives 500.0 MB/s; raw / ours above 1
      // means ours is faster.
      std::printf("%-26s ours %.1f MB/s, raw %.1f MB/s, ours vs raw %.3f x MB/s\n", p[0], megabytes * 1000.0 / ours,
                  megabytes * 1000.0 / raw, raw / ours);
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

// The tables and the BENCH home exist before any benchmark runs, and tearDown removes the
// temporary home afterwards.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setUp();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tearDown();
  benchmark::Shutdown();
  return 0;
}
