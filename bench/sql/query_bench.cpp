// The query component's read and execute paths against raw ODBC on the same driver, on our
// engine's driver and on PostgreSQL (psqlodbc), each pair in the same run:
//   scan     TKxQuery Open + every row, every field read through TField, vs a bound-column
//            SQLFetch loop (goal >= 0.6 x raw rows/s) and vs Qt's forward-only QSqlQuery over
//            Qt's ODBC plugin on the same driver (goal >= 1.2 x Qt), when Qt's SQL module is found
//   memory   heap the open client-side result adds (less what the driver itself
//            holds of the same executed result), against the bytes its values take in their C
//            forms (goal <= 1.5 x); peak resident memory reported
//   open     Open + read + Close of a one-row query vs SQLPrepare/SQLExecute/SQLFetch/close
//   exec     prepared ExecSQL of an UPDATE with three parameters vs a SQLExecute loop, both in
//            one transaction that is rolled back
// KX_BENCH_ROWS overrides the 1,000,000 rows of the scan for quick runs. Ratios compare CPU
// time, which other work on a shared machine disturbs less than elapsed time.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#ifdef KX_BENCH_QT
#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#endif

#include "bench/sql/sql_bench_env.h"
#include "sql/sqldataset.h"

namespace {

using namespace kxbench;

int g_rows = 1000000;
constexpr int kExecRows = 1000;

// ---- our components, one database per DBMS ---------------------------------------------------

struct ComponentDeleter {
  void operator()(host::TComponent* c) const { delete c; }
};
using DatabasePtr = std::unique_ptr<kx::TKxSqlDatabase, ComponentDeleter>;
using QueryPtr = std::unique_ptr<kx::TKxQuery, ComponentDeleter>;

std::map<Dbms, DatabasePtr> g_databases;

kx::TKxSqlDatabase* database(Dbms d) {
  DatabasePtr& db = g_databases[d];
  if (!db) {
    db.reset(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
    db->SetDatabaseName(std::string("bench") + dbmsName(d));
    db->SetAliasNameIsConnectionString(true);
    db->SetAliasName(connectString(d));
    db->SetLoginPrompt(false);
    db->Open();
  }
  return db.get();
}

QueryPtr makeQuery(Dbms d, const std::string& sql) {
  QueryPtr q(host::TComponent::Create<kx::TKxQuery>(nullptr));
  q->SetDatabaseName(database(d)->GetDatabaseName());
  q->SetSQLText(sql);
  return q;
}

// Every field of the current record, as an application reads them.
struct Fields {
  host::TField *id, *name, *amount, *total, *day;
  explicit Fields(kx::TKxQuery* q)
      : id(q->FieldByName("id")), name(q->FieldByName("name")), amount(q->FieldByName("amount")),
        total(q->FieldByName("total")), day(q->FieldByName("day")) {}
  // BIGINT columns are text fields in this library (no loss beyond 2^53): read as text.
  double read(std::string& text, std::string& big) const {
    text = name->GetAsString();
    big = total->GetAsString();
    return id->GetAsInteger() + amount->GetAsFloat() + day->GetAsDateTime() + static_cast<double>(text.size() + big.size());
  }
};

// The C row a raw bound-column loop fills.
struct RawRow {
  SQLINTEGER id;
  char name[32];
  double amount;
  SQLBIGINT total;
  DATE_STRUCT day;
  SQLLEN ind[5];
  void bind(SQLHSTMT st) {
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
    SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &ind[1]);
    SQLBindCol(st, 3, SQL_C_DOUBLE, &amount, 0, &ind[2]);
    SQLBindCol(st, 4, SQL_C_SBIGINT, &total, 0, &ind[3]);
    SQLBindCol(st, 5, SQL_C_TYPE_DATE, &day, 0, &ind[4]);
  }
  double read(std::string& text) const {
    text.assign(name, ind[1] > 0 ? static_cast<std::size_t>(ind[1]) : 0);
    return id + amount + static_cast<double>(total) + day.year + day.month + day.day + static_cast<double>(text.size());
  }
};

// ---- scan ------------------------------------------------------------------------------------

void ScanOurs(benchmark::State& state, Dbms d) {
  QueryPtr q = makeQuery(d, kScanSelect);
  std::string text, big;
  double sum = 0;
  long rows = 0;
  for (auto _ : state) {
    q->Open();
    const Fields f(q.get());
    rows = 0;
    for (q->First(); !q->GetEof(); q->Next()) {
      sum += f.read(text, big);
      ++rows;
    }
    q->Close();
  }
  benchmark::DoNotOptimize(sum);
  if (rows != g_rows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

void ScanRaw(benchmark::State& state, Dbms d) {
  RawConnection c(d);
  RawRow r{};
  std::string text;
  double sum = 0;
  long rows = 0;
  for (auto _ : state) {
    Handle st(SQL_HANDLE_STMT, c.dbc());
    check(SQL_SUCCEEDED(SQLExecDirect(st.h, (SQLCHAR*)kScanSelect, SQL_NTS)), "raw scan: " + diag(SQL_HANDLE_STMT, st.h));
    r.bind(st.h);
    rows = 0;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(st.h))) {
      sum += r.read(text);
      ++rows;
    }
    check(rc == SQL_NO_DATA, "raw fetch: " + diag(SQL_HANDLE_STMT, st.h));
  }
  benchmark::DoNotOptimize(sum);
  if (rows != g_rows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * rows);
}

#ifdef KX_BENCH_QT
// What a C++ programmer would pick instead: Qt's ODBC plugin on the same driver, a
// forward-only QSqlQuery, every value read as its type.
void ScanQt(benchmark::State& state, Dbms d) {
  static int argc = 1;
  static char name[] = "bench_sql_query";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
  const QString connection = QStringLiteral("bench_qt_") + QString::fromLatin1(dbmsName(d));
  double sum = 0;
  long rows = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
    db.setDatabaseName(QString::fromStdString(connectString(d)));
    if (!db.open()) {
      state.SkipWithError(("Qt open: " + db.lastError().text().toStdString()).c_str());
    } else {
      QSqlQuery q(db);
      q.setForwardOnly(true);
      for (auto _ : state) {
        rows = 0;
        check(q.exec(QString::fromLatin1(kScanSelect)), "Qt exec: " + q.lastError().text().toStdString());
        while (q.next()) {
          const QString text = q.value(1).toString();
          const QDate day = q.value(4).toDate();
          sum += q.value(0).toInt() + q.value(2).toDouble() + static_cast<double>(q.value(3).toLongLong()) +
                 day.day() + text.size();
          ++rows;
        }
        q.finish();
      }
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(connection);
  benchmark::DoNotOptimize(sum);
  if (rows != g_rows && !state.error_occurred()) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(state.iterations() * rows);
}
#endif

// ---- memory of the client-side result ----------------------------------------------------------

void MemoryOurs(benchmark::State& state, Dbms d) {
  QueryPtr q = makeQuery(d, kScanSelect);
  long growth = 0;
  for (auto _ : state) {
    trimHeap();
    const long before = heapInUseKb();
    q->Open();
    growth = heapInUseKb() - before;
    state.PauseTiming();
    q->Close();
    trimHeap();
    state.ResumeTiming();
  }
  const double rawKb = static_cast<double>(kRawRowBytes) * g_rows / 1024.0;
  state.counters["result_kB"] = static_cast<double>(growth);
  state.counters["raw_kB"] = rawKb;
  state.counters["peak_rss_kB"] = static_cast<double>(statusKb("VmHWM"));
}

// What the driver itself holds of an executed result (psqlodbc reads the whole result at
// execution; our engine's driver streams): heap added by executing and fetching
// every row with bound columns, the statement still open. Subtracted from the figure above.
void MemoryRaw(benchmark::State& state, Dbms d) {
  RawConnection c(d);
  RawRow r{};
  long growth = 0;
  for (auto _ : state) {
    trimHeap();
    const long before = heapInUseKb();
    {
      Handle st(SQL_HANDLE_STMT, c.dbc());
      // Prepared and executed, as the query does: psqlodbc keeps a prepared result differently.
      check(SQL_SUCCEEDED(SQLPrepare(st.h, (SQLCHAR*)kScanSelect, SQL_NTS)) && SQL_SUCCEEDED(SQLExecute(st.h)), "raw execute");
      r.bind(st.h);
      while (SQL_SUCCEEDED(SQLFetch(st.h))) benchmark::DoNotOptimize(r);
      growth = heapInUseKb() - before;
      state.PauseTiming();
    }
    trimHeap();
    state.ResumeTiming();
  }
  state.counters["result_kB"] = static_cast<double>(growth);
}

// ---- open latency of a one-row query ------------------------------------------------------------

const std::string kOneRow = std::string(kScanSelect) + " WHERE id = 1";

void OpenOurs(benchmark::State& state, Dbms d) {
  QueryPtr q = makeQuery(d, kOneRow);
  std::string text, big;
  double sum = 0;
  for (auto _ : state) {
    q->Open();
    sum += Fields(q.get()).read(text, big);
    q->Close();
  }
  benchmark::DoNotOptimize(sum);
}

void OpenRaw(benchmark::State& state, Dbms d) {
  RawConnection c(d);
  RawRow r{};
  std::string text;
  double sum = 0;
  for (auto _ : state) {
    Handle st(SQL_HANDLE_STMT, c.dbc());
    check(SQL_SUCCEEDED(SQLPrepare(st.h, (SQLCHAR*)kOneRow.c_str(), SQL_NTS)), "prepare");
    check(SQL_SUCCEEDED(SQLExecute(st.h)), "execute");
    r.bind(st.h);
    check(SQL_SUCCEEDED(SQLFetch(st.h)), "fetch");
    sum += r.read(text);
    SQLFreeStmt(st.h, SQL_CLOSE);
  }
  benchmark::DoNotOptimize(sum);
}

// ---- prepared ExecSQL with parameters -------------------------------------------------------------

void makeExecTable(Dbms d) {
  RawConnection c(d);
  c.exec("DROP TABLE IF EXISTS bench_exec");
  c.exec("CREATE TABLE bench_exec (id INTEGER PRIMARY KEY, v INTEGER, s VARCHAR(24))");
  SQLSetConnectAttr(c.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  for (int i = 1; i <= kExecRows; ++i) c.exec("INSERT INTO bench_exec VALUES (" + std::to_string(i) + ", 0, 'x')");
  check(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, c.dbc(), SQL_COMMIT)), "commit");
}

void ExecOurs(benchmark::State& state, Dbms d) {
  kx::TKxSqlDatabase* db = database(d);
  QueryPtr q = makeQuery(d, "UPDATE bench_exec SET v = :v, s = :s WHERE id = :id");
  q->Prepare();
  host::TParam* v = q->ParamByName("v");
  host::TParam* s = q->ParamByName("s");
  host::TParam* id = q->ParamByName("id");
  db->StartTransaction();
  int i = 0;
  for (auto _ : state) {
    v->SetAsInteger(i);
    s->SetAsString("value");
    id->SetAsInteger(i % kExecRows + 1);
    q->ExecSQL();
    ++i;
  }
  db->Rollback();
  q->UnPrepare();
  state.SetItemsProcessed(state.iterations());
}

void ExecRaw(benchmark::State& state, Dbms d) {
  RawConnection c(d);
  SQLSetConnectAttr(c.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  Handle st(SQL_HANDLE_STMT, c.dbc());
  check(SQL_SUCCEEDED(SQLPrepare(st.h, (SQLCHAR*)"UPDATE bench_exec SET v = ?, s = ? WHERE id = ?", SQL_NTS)), "prepare");
  SQLINTEGER v = 0, id = 0;
  char s[25] = "value";
  SQLLEN sLen = SQL_NTS;
  SQLBindParameter(st.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr);
  SQLBindParameter(st.h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 24, 0, s, sizeof s, &sLen);
  SQLBindParameter(st.h, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  int i = 0;
  for (auto _ : state) {
    v = i;
    id = i % kExecRows + 1;
    check(SQL_SUCCEEDED(SQLExecute(st.h)), "execute: " + diag(SQL_HANDLE_STMT, st.h));
    ++i;
  }
  SQLEndTran(SQL_HANDLE_DBC, c.dbc(), SQL_ROLLBACK);
  state.SetItemsProcessed(state.iterations());
}

// ---- registration and the ratios ------------------------------------------------------------------

using Fn = void (*)(benchmark::State&, Dbms);

void registerFor(Dbms d) {
  const std::string dn = dbmsName(d);
  auto reg = [&](const char* what, const char* side, Fn fn) {
    return benchmark::RegisterBenchmark((std::string(what) + "/" + dn + "/" + side).c_str(),
                                        [fn, d](benchmark::State& s) { fn(s, d); });
  };
  // Memory first, while the process's peak is still the fill's.
  reg("Memory", "Ours", MemoryOurs)->Iterations(1)->Unit(benchmark::kMillisecond);
  reg("Memory", "Raw", MemoryRaw)->Iterations(1)->Unit(benchmark::kMillisecond);
  reg("Scan", "Ours", ScanOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
  reg("Scan", "Raw", ScanRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#ifdef KX_BENCH_QT
  reg("Scan", "Qt", ScanQt)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif
  reg("Open", "Ours", OpenOurs)->Unit(benchmark::kMicrosecond);
  reg("Open", "Raw", OpenRaw)->Unit(benchmark::kMicrosecond);
  reg("Exec", "Ours", ExecOurs)->Unit(benchmark::kMicrosecond);
  reg("Exec", "Raw", ExecRaw)->Unit(benchmark::kMicrosecond);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // "Scan/Engine/Ours/min_time:2.000" is kept as "Scan/Engine/Ours".
      std::string name = r.benchmark_name();
      std::size_t cut = 0;
      for (int parts = 0; parts < 3 && cut != std::string::npos; ++parts) cut = name.find('/', cut + (parts ? 1 : 0));
      if (cut != std::string::npos) name.resize(cut);
      cpu_[name] = r.GetAdjustedCPUTime();
      for (const auto& c : r.counters) counters_[name + ":" + c.first] = c.second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nrows: %d (scan), ratios from CPU time per iteration\n", g_rows);
    for (const char* d : {"Engine", "PostgreSQL", "MariaDB"}) {
      const std::string dn = d;
      auto ratio = [&](const std::string& what, const char* a, const char* b) {
        auto x = cpu_.find(what + "/" + dn + "/" + a), y = cpu_.find(what + "/" + dn + "/" + b);
        return (x == cpu_.end() || y == cpu_.end() || x->second <= 0) ? -1.0 : y->second / x->second;
      };
      auto line = [&](const char* label, double v, const char* goal) {
        if (v >= 0) std::printf("%-11s %-44s %6.2f   %s\n", d, label, v, goal);
      };
      line("scan rows/s, ours / raw SQLFetch", ratio("Scan", "Ours", "Raw"), "(goal >= 0.6)");
      line("scan rows/s, ours / Qt QSqlQuery", ratio("Scan", "Ours", "Qt"), "(goal >= 1.2)");
      auto ours = counters_.find("Memory/" + dn + "/Ours:result_kB");
      auto driver = counters_.find("Memory/" + dn + "/Raw:result_kB");
      if (ours != counters_.end() && driver != counters_.end()) {
        const double raw = static_cast<double>(kRawRowBytes) * g_rows / 1024.0;
        line("client-side rows (ours - driver's) / raw bytes", (ours->second - driver->second) / raw, "(goal <= 1.5)");
        std::printf("%-11s %-44s %6.0f MB\n", d, "peak resident memory after the open",
                    counters_["Memory/" + dn + "/Ours:peak_rss_kB"] / 1024.0);
      }
      const double open = ratio("Open", "Ours", "Raw");
      if (open > 0) line("one-row open latency, ours / raw", 1.0 / open, "");
      line("ExecSQL per second, ours / raw SQLExecute", ratio("Exec", "Ours", "Raw"), "");
    }
  }

 private:
  std::map<std::string, double> cpu_, counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_rows = envInt("KX_BENCH_ROWS", g_rows, 1000);
  std::vector<Dbms> targets{Dbms::Engine};
  if (pgAvailable()) targets.push_back(Dbms::PostgreSQL);
  else std::printf("PostgreSQL half skipped: KX_TEST_PG_SOCKET/KX_TEST_PG_DRIVER unset (scripts/run-bench.sh sets them)\n");
  if (mariaAvailable()) targets.push_back(Dbms::MariaDB);
  else std::printf("MariaDB part skipped: KX_TEST_MARIA_DIR/KX_TEST_MARIA_DRIVER unset (scripts/run-bench.sh sets them)\n");
  for (Dbms d : targets) {
    fillScanTable(d, g_rows);
    makeExecTable(d);
    registerFor(d);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& entry : g_databases) entry.second->Close();
  g_databases.clear();
  benchmark::Shutdown();
  return 0;
}
