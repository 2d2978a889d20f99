// Scrolling through the driver's scrollable cursor: TKxQuery with CursorType ctDynamic, every
// row read forward and then backward with every field through TField, against a raw
// SQLFetchScroll loop over the same cursor type with the bookmark and the columns bound, on
// the same driver in the same run; on our engine's driver, on PostgreSQL (psqlodbc) and on
// MariaDB. MariaDB's driver takes no fixed bookmark column and cannot fetch by bookmark, so
// there both sides scroll without bookmarks (the dataset's BookmarksEnabled off, no column 0
// bound).
// KX_BENCH_ROWS overrides the 100,000 rows. Ratios compare CPU time.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "bench/sql/sql_bench_env.h"
#include "sql/sqldataset.h"

namespace {

using namespace kxbench;

// Default row count; main replaces it from KX_BENCH_ROWS before any table is filled, and both
// scroll benchmarks check their counts against twice this value.
int g_rows = 100000;

struct ComponentDeleter {
  void operator()(host::TComponent* c) const { delete c; }
};
// One open database per DBMS, created on first use by database() and shared by every run of
// ScrollOurs on that DBMS; main closes and clears them after all benchmarks finish.
std::map<Dbms, std::unique_ptr<kx::TKxSqlDatabase, ComponentDeleter>> g_databases;

// operator[] inserts an empty pointer on first lookup, so the database is created and opened only
// once; queries then find it by its name, which is why each DBMS gets its own "cursor" name.
kx::TKxSqlDatabase* database(Dbms d) {
  auto& db = g_databases[d];
  if (!db) {
    db.reset(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
    db->SetDatabaseName(std::string("cursor") + dbmsName(d));
    db->SetAliasNameIsConnectionString(true);
    db->SetAliasName(connectString(d));
    db->SetLoginPrompt(false);
    db->Open();
  }
  return db.get();
}

// The query is opened once, outside the timed loop, so each iteration measures only scrolling and
// field reads, not execution.
void ScrollOurs(benchmark::State& state, Dbms d) {
  std::unique_ptr<kx::TKxQuery, ComponentDeleter> q(host::TComponent::Create<kx::TKxQuery>(nullptr));
  q->SetDatabaseName(database(d)->GetDatabaseName());
  q->SetSQLText(kScanSelect);
  q->SetCursorType(kx::ctDynamic);
  q->SetBookmarksEnabled(d != Dbms::MariaDB);
  q->Open();
  // Fields are looked up by name once here, so the timed loop does no name lookups.
  host::TField* f[] = {q->FieldByName("id"), q->FieldByName("name"), q->FieldByName("amount"), q->FieldByName("total"),
                       q->FieldByName("day")};
  std::string text, big;
  double sum = 0;
  long rows = 0;
  // Every value is folded into sum, and sum is passed to DoNotOptimize, so the reads cannot be
  // dropped as unused.
  auto read = [&] {
    // BIGINT columns are text fields in this library: read as text.
    text = f[1]->GetAsString();
    big = f[3]->GetAsString();
    sum += f[0]->GetAsInteger() + f[2]->GetAsFloat() + f[4]->GetAsDateTime() + static_cast<double>(text.size() + big.size());
    ++rows;
  };
  for (auto _ : state) {
    // Reset on every iteration, so the check after the loop sees only the last pass. For example,
    // 100,000 rows give 200,000 reads: one forward and one backward per row.
    rows = 0;
    for (q->First(); !q->GetEof(); q->Next()) read();
    for (q->Last(); !q->GetBof(); q->Prior()) read();
  }
  q->Close();
  benchmark::DoNotOptimize(sum);
  if (rows != 2L * g_rows) state.SkipWithError("wrong row count");
  // Items are rows read in both directions, so the reported rows/s counts each row twice per
  // iteration.
  state.SetItemsProcessed(state.iterations() * rows);
}

void ScrollRaw(benchmark::State& state, Dbms d) {
  RawConnection c(d);
  Handle st(SQL_HANDLE_STMT, c.dbc());
  SQLSetStmtAttr(st.h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CURSOR_DYNAMIC}), 0);
  SQLSetStmtAttr(st.h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CONCUR_READ_ONLY}), 0);
  const bool bookmarks = d != Dbms::MariaDB;
  if (bookmarks) {
    SQLSetStmtAttr(st.h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_UB_VARIABLE}), 0);
  }
  check(SQL_SUCCEEDED(SQLExecDirect(st.h, (SQLCHAR*)kScanSelect, SQL_NTS)), "raw execute: " + diag(SQL_HANDLE_STMT, st.h));
  // On MariaDB column 0 is not bound, so bookmark stays 0 and adds nothing to sum.
  SQLUINTEGER bookmark = 0;
  SQLINTEGER id = 0;
  char name[32];
  double amount = 0;
  SQLBIGINT total = 0;
  DATE_STRUCT day{};
  // ind[0] belongs to the bookmark column 0, and ind[1] to ind[5] to columns 1 to 5, so each index
  // matches its SQLBindCol column number.
  SQLLEN ind[6];
  if (bookmarks) SQLBindCol(st.h, 0, SQL_C_ULONG, &bookmark, sizeof bookmark, &ind[0]);
  SQLBindCol(st.h, 1, SQL_C_SLONG, &id, 0, &ind[1]);
  SQLBindCol(st.h, 2, SQL_C_CHAR, name, sizeof name, &ind[2]);
  SQLBindCol(st.h, 3, SQL_C_DOUBLE, &amount, 0, &ind[3]);
  SQLBindCol(st.h, 4, SQL_C_SBIGINT, &total, 0, &ind[4]);
  SQLBindCol(st.h, 5, SQL_C_TYPE_DATE, &day, 0, &ind[5]);
  std::string text;
  double sum = 0;
  long rows = 0;
  auto read = [&] {
    // A NULL or zero-length name gives an empty string; otherwise the indicator supplies the byte
    // count.
    text.assign(name, ind[2] > 0 ? static_cast<std::size_t>(ind[2]) : 0);
    sum += id + amount + static_cast<double>(total) + day.day + static_cast<double>(text.size()) + bookmark;
    ++rows;
  };
  for (auto _ : state) {
    rows = 0;
    // Each loop ends at the first return that is not a success, such as SQL_NO_DATA past the last
    // row or before the first.
    for (SQLRETURN rc = SQLFetchScroll(st.h, SQL_FETCH_FIRST, 0); SQL_SUCCEEDED(rc); rc = SQLFetchScroll(st.h, SQL_FETCH_NEXT, 0))
      read();
    for (SQLRETURN rc = SQLFetchScroll(st.h, SQL_FETCH_LAST, 0); SQL_SUCCEEDED(rc); rc = SQLFetchScroll(st.h, SQL_FETCH_PRIOR, 0))
      read();
  }
  benchmark::DoNotOptimize(sum);
  if (rows != 2L * g_rows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

// Keeps the CPU time of each run that finished without error, keyed by the benchmark's function
// name such as "Scroll/Engine/Ours", and prints raw over ours for each DBMS once every run has
// been reported.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nrows: %d, each scrolled forward and back; ratios from CPU time\n", g_rows);
    for (const char* d : {"Engine", "PostgreSQL", "MariaDB"}) {
      auto o = cpu_.find(std::string("Scroll/") + d + "/Ours"), w = cpu_.find(std::string("Scroll/") + d + "/Raw");
      if (o == cpu_.end() || w == cpu_.end() || o->second <= 0) continue;
      // Both sides read the same rows per iteration, so raw time divided by ours equals our rows/s
      // over raw rows/s. For example, 40 ms raw against 50 ms ours prints 0.80.
      std::printf("%-11s driver-cursor scroll rows/s, ours / raw SQLFetchScroll %6.2f\n", d, w->second / o->second);
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Set before fillScanTable runs, so the table size and the row-count checks agree.
  g_rows = envInt("KX_BENCH_ROWS", g_rows, 1000);
  std::vector<Dbms> targets{Dbms::Engine};
  if (pgAvailable()) targets.push_back(Dbms::PostgreSQL);
  else std::printf("PostgreSQL half skipped: KX_TEST_PG_SOCKET/KX_TEST_PG_DRIVER unset (scripts/run-bench.sh sets them)\n");
  if (mariaAvailable()) targets.push_back(Dbms::MariaDB);
  else std::printf("MariaDB skipped: KX_TEST_MARIA_DIR/KX_TEST_MARIA_DRIVER unset (scripts/run-bench.sh sets them)\n");
  for (Dbms d : targets) {
    fillScanTable(d, g_rows);
    const std::string dn = dbmsName(d);
    benchmark::RegisterBenchmark(("Scroll/" + dn + "/Ours").c_str(), [d](benchmark::State& s) { ScrollOurs(s, d); })
        ->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(("Scroll/" + dn + "/Raw").c_str(), [d](benchmark::State& s) { ScrollRaw(s, d); })
        ->Unit(benchmark::kMillisecond)->MinTime(2.0);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The databases are closed before Shutdown, after every query that used them has already been
  // closed and freed.
  for (auto& entry : g_databases) entry.second->Close();
  g_databases.clear();
  benchmark::Shutdown();
  return 0;
}
