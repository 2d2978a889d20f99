// MB/s of long values through the SQL dataset's BLOB stream against raw ODBC on the same
// driver, in one run: reading a value (the dataset reads it from its table on demand, then the
// stream is read in 64 KiB pieces) against a SQLExecute + SQLGetData loop, and writing one (a
// stream written in 64 KiB pieces, then Post's UPDATE with the exactly-one-row check) against
// a SQLExecute + SQLPutData loop. On our engine and, when KX_TEST_PG_SOCKET and
// KX_TEST_PG_DRIVER are set (as for the tests), on PostgreSQL. The ratios are printed at the end.
//
// KX_BENCH_BLOB_MB=a,b picks the value sizes in MiB (default 1,10).
#include <benchmark/benchmark.h>
#include <odbcinst.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/sql/sql_bench_env.h"
#include "sql/sqldataset.h"

namespace {

using namespace host;

constexpr std::size_t kChunk = 64 * 1024;

struct ComponentDeleter {
  void operator()(TComponent* c) const { delete c; }
};

// The private ODBC configuration and the connection strings are sql_bench_env.h's.
bool PgAvailable() { return kxbench::pgAvailable(); }

std::vector<std::uint8_t> ValueOf(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + (i >> 11)) & 0xFF);
  return v;
}

// One DBMS: a database component, a table with one row whose BLOB value has the size asked
// for, and a raw statement handle on the same connection.
class Target {
 public:
  Target(bool pg, std::size_t size) : pg_(pg), table_("kxblob_bench" + std::to_string(size >> 20)), value_(ValueOf(size)) {
    db_.reset(TComponent::Create<kx::TKxSqlDatabase>(nullptr));
    db_->SetDatabaseName(std::string(pg ? "blobbenchpg" : "blobbench") + std::to_string(size));
    db_->SetAliasNameIsConnectionString(true);
    db_->SetAliasName(kxbench::connectString(pg ? kxbench::Dbms::PostgreSQL : kxbench::Dbms::Engine));
    db_->Open();
    db_->Execute("DROP TABLE IF EXISTS " + table_);
    db_->Execute("CREATE TABLE " + table_ + " (id INTEGER PRIMARY KEY, data " + (pg ? "BYTEA" : "BLOB") + ")");
    db_->Execute("INSERT INTO " + table_ + " (id) VALUES (1)");
    RawWrite();
  }
  ~Target() {
    query_.reset();
    db_->Execute("DROP TABLE IF EXISTS " + table_);
  }

  kx::TKxQuery* Query() {
    if (!query_) {
      query_.reset(TComponent::Create<kx::TKxQuery>(nullptr));
      query_->SetDatabaseName(db_->GetDatabaseName());
      query_->SetSQLText("SELECT id, data FROM " + table_ + " WHERE id = 1");
      query_->SetRequestLive(true);
      // Every read goes to the table, as the raw loop does.
      query_->SetCacheBlobs(false);
      query_->SetLoadBlobOnOpen(false);
      query_->Open();
    }
    return query_.get();
  }

  // Reads the value with SQLExecute and SQLGetData in pieces.
  std::size_t RawRead(std::vector<std::uint8_t>& into) {
    kx::TOdbcStmt stmt;
    stmt.Allocate(db_->GetHandle());
    const std::string sql = "SELECT data FROM " + table_ + " WHERE id = 1";
    SQLExecDirect(stmt.Get(), (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (SQLFetch(stmt.Get()) != SQL_SUCCESS) std::abort();
    std::size_t total = 0;
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(stmt.Get(), 1, SQL_C_BINARY, into.data(), static_cast<SQLLEN>(kChunk), &ind);
      if (rc == SQL_NO_DATA) break;
      if (!kx::SQL_SUCCEEDED(rc)) std::abort();
      total += (ind == SQL_NO_TOTAL || ind > static_cast<SQLLEN>(kChunk)) ? kChunk : static_cast<std::size_t>(ind);
      if (rc == SQL_SUCCESS) break;
    }
    return total;
  }

  // Writes the value with SQLExecute and SQLPutData in pieces.
  void RawWrite() {
    kx::TOdbcStmt stmt;
    stmt.Allocate(db_->GetHandle());
    const std::string sql = "UPDATE " + table_ + " SET data = ? WHERE id = 1";
    SQLPrepare(stmt.Get(), (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLLEN ind = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(value_.size()));
    SQLBindParameter(stmt.Get(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, value_.size(), 0,
                     reinterpret_cast<SQLPOINTER>(1), 0, &ind);
    SQLRETURN rc = SQLExecute(stmt.Get());
    SQLPOINTER token = nullptr;
    while (rc == SQL_NEED_DATA) {
      rc = SQLParamData(stmt.Get(), &token);
      if (rc != SQL_NEED_DATA) break;
      for (std::size_t at = 0; at < value_.size(); at += kChunk) {
        SQLPutData(stmt.Get(), value_.data() + at, static_cast<SQLLEN>(std::min(kChunk, value_.size() - at)));
      }
    }
    if (!kx::SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) std::abort();
  }

  const std::vector<std::uint8_t>& Value() const { return value_; }

 private:
  bool pg_;
  std::string table_;
  std::vector<std::uint8_t> value_;
  std::unique_ptr<kx::TKxSqlDatabase, ComponentDeleter> db_;
  std::unique_ptr<kx::TKxQuery, ComponentDeleter> query_;
};

std::map<std::string, std::unique_ptr<Target>>& targets() {
  static std::map<std::string, std::unique_ptr<Target>> t;
  return t;
}

Target& TargetFor(bool pg, std::size_t size) {
  const std::string key = std::to_string(pg) + "/" + std::to_string(size);
  auto& t = targets()[key];
  if (!t) t = std::make_unique<Target>(pg, size);
  return *t;
}

void StreamRead(benchmark::State& state, bool pg) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  Target& t = TargetFor(pg, size);
  kx::TKxQuery* q = t.Query();
  std::vector<std::uint8_t> piece(kChunk);
  for (auto _ : state) {
    std::unique_ptr<TStream> s = q->CreateBlobStream(q->FieldByName("data"), bmRead);
    std::size_t total = 0;
    for (std::int64_t n; (n = s->Read(piece.data(), static_cast<std::int64_t>(kChunk))) > 0;) total += static_cast<std::size_t>(n);
    if (total != size) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void RawRead(benchmark::State& state, bool pg) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  Target& t = TargetFor(pg, size);
  std::vector<std::uint8_t> piece(kChunk);
  for (auto _ : state) {
    if (t.RawRead(piece) != size) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void StreamWrite(benchmark::State& state, bool pg) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  Target& t = TargetFor(pg, size);
  kx::TKxQuery* q = t.Query();
  const std::vector<std::uint8_t>& value = t.Value();
  for (auto _ : state) {
    q->Edit();
    {
      std::unique_ptr<TStream> s = q->CreateBlobStream(q->FieldByName("data"), bmWrite);
      for (std::size_t at = 0; at < size; at += kChunk) {
        s->WriteBuffer(value.data() + at, static_cast<std::int64_t>(std::min(kChunk, size - at)));
      }
    }
    q->Post();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void RawWrite(benchmark::State& state, bool pg) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  Target& t = TargetFor(pg, size);
  for (auto _ : state) t.RawWrite();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

std::vector<std::int64_t> Sizes() {
  std::vector<std::int64_t> sizes;
  const char* env = ::getenv("KX_BENCH_BLOB_MB");
  std::stringstream in(env != nullptr ? env : "1,10");
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) sizes.push_back(std::stoll(part));
  }
  return sizes;
}

void Register() {
  const std::vector<std::int64_t> sizes = Sizes();
  const struct {
    const char* Name;
    void (*Fn)(benchmark::State&, bool);
  } benches[] = {{"StreamRead", StreamRead}, {"RawRead", RawRead}, {"StreamWrite", StreamWrite}, {"RawWrite", RawWrite}};
  for (const bool pg : {false, true}) {
    if (pg && !PgAvailable()) continue;
    for (const auto& b : benches) {
      auto* bm = benchmark::RegisterBenchmark((std::string(pg ? "PostgreSQL/" : "Engine/") + b.Name).c_str(), b.Fn, pg);
      for (std::int64_t mb : sizes) bm->Arg(mb);
      // Wall time: the server's work (PostgreSQL runs in another process) belongs to the cost.
      bm->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
    }
  }
}

// Prints ours/raw for each DBMS, direction and size after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %-6s %6s %12s %12s %8s\n", "DBMS", "dir", "MiB", "stream MB/s", "raw MB/s", "ratio");
    for (const auto& [name, rate] : rate_) {
      const auto at = name.find("/Stream");
      if (at == std::string::npos) continue;
      const std::string raw = name.substr(0, at) + "/Raw" + name.substr(at + 7);
      const auto r = rate_.find(raw);
      if (r == rate_.end() || r->second <= 0) continue;
      const std::string rest = name.substr(at + 7);  // Read/N/... or Write/N/...
      const auto slash = rest.find('/');
      const std::string size = rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1);
      std::printf("%-12s %-6s %6s %12.1f %12.1f %8.2f\n", name.substr(0, at).c_str(), rest.substr(0, slash).c_str(),
                  size.c_str(), rate / 1e6, r->second / 1e6, rate / r->second);
    }
  }

 private:
  std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  targets().clear();
  benchmark::Shutdown();
  return 0;
}
