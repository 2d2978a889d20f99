// Sixteen sessions at once on one database: transfers between accounts through librcx and
// through the ODBC driver (read two balances, write both, commit; retried on a lock or busy
// status), and readers scanning through both engines. Afterwards:
//   - the sum of the balances is what it was, and every account holds its opening balance plus
//     the transfers its threads saw committed -- so no commit reported success without its
//     effect, and none had an effect it did not report;
//   - every scan inside one snapshot (a cursor keeping its snapshot, one SQL statement) saw the
//     same sum;
//   - no call failed with anything but the lock and busy statuses (librcx -5202, and -4919 when
//     a plain SQL writer changed the record after it was read for update; the driver HYT00).
// The program prints the transfers per second. KX_LOAD_SECONDS sets the duration (default 3).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engines/rcx/rcx.h"
#include "tests/engines/odbc/odbc_fixture.h"

namespace {

constexpr const char* kDbName = "LOADDB";
constexpr std::int32_t kAccounts = 32;
constexpr std::int32_t kOpening = 1000;
constexpr std::uint32_t kInteger = 0x0104;

struct Transfer {
  std::int32_t from, to, amount;
};

// What one thread did, merged at the end.
struct Tally {
  std::vector<Transfer> committed;
  long long retries = 0;
  std::map<std::int32_t, long long> retryStatuses;  // librcx's statuses that asked for a retry
  long long scans = 0;
  std::vector<std::string> errors;  // anything but the lock and busy statuses
  void error(const std::string& what) {
    if (errors.size() < 5) errors.push_back(what);
  }
};

enum class Outcome { committed, retry, failed };

// The record manager's side: one session, one cursor on ACCOUNTS along ById.
class RcxSession {
 public:
  explicit RcxSession(Tally& t) : tally_(t) {
    ok_ = VoskBeginSession(&ses_, "", "", "") == 0 && VoskOpenDatabase(ses_, kDbName, &db_, 0, "", "") == 0 &&
          VoskOpenTable(ses_, db_, "ACCOUNTS", 0, 0, &h_) == 0 && VoskSetTableIndex(ses_, h_, "ById") == 0;
    if (!ok_) tally_.error("librcx: opening the session");
  }
  ~RcxSession() {
    if (ses_ && VoskEndSession(ses_) != 0) tally_.error("librcx: ending the session");
  }
  RcxSession(const RcxSession&) = delete;
  RcxSession& operator=(const RcxSession&) = delete;
  bool ok() const { return ok_; }

  Outcome transfer(const Transfer& t) {
    std::int32_t r = VoskSetTransact(ses_, RCX_LOGGING_ON, "Transfer");
    if (r != 0) return failed("starting the transaction", r);
    // Records are taken in the order of their ids, so two transfers never wait on each other.
    const bool fromFirst = t.from < t.to;
    r = move(fromFirst ? t.from : t.to, fromFirst ? -t.amount : t.amount);
    if (r == 0) r = move(fromFirst ? t.to : t.from, fromFirst ? t.amount : -t.amount);
    if (r == 0) r = VoskSetTransact(ses_, RCX_COMMIT, "Transfer");
    if (r == 0) return Outcome::committed;
    const std::int32_t undo = VoskSetTransact(ses_, RCX_LOGGING_OFF, nullptr);
    if (undo != 0) tally_.error("librcx: rolling back gave " + std::to_string(undo));
    if (r == -5202 || r == -4919) {
      ++tally_.retryStatuses[r];
      return Outcome::retry;
    }
    return failed("a transfer", r);
  }

  // Walks every account in one snapshot (cursor stability 1) and returns the sum, or -1.
  long long scan() {
    std::int32_t r = VoskSetSessionOption(ses_, RCX_OPT_CURSOR_STABILITY, 1);
    if (r != 0) return failed("setting cursor stability", r), -1;
    long long sum = 0;
    int seen = 0;
    std::uint32_t code = RCX_MoveFirst;
    while ((r = VoskMove(ses_, h_, code)) == 0) {
      sum += read(2);
      ++seen;
      code = RCX_MoveNext;
    }
    if (r != -1603) return failed("a scan", r), -1;
    if (seen != kAccounts) tally_.error("librcx: a scan saw " + std::to_string(seen) + " accounts");
    return sum;
  }

 private:
  Outcome failed(const char* what, std::int32_t status) {
    tally_.error(std::string("librcx: ") + what + " gave " + std::to_string(status));
    return Outcome::failed;
  }
  std::int32_t read(std::uint32_t col) {
    std::int32_t v = 0;
    std::uint32_t n = 0;
    const std::int32_t r = VoskRetrieveColumn(ses_, h_, col, &v, 4, &n, nullptr);
    if (r != 0) tally_.error("librcx: reading a balance gave " + std::to_string(r));
    return v;
  }
  // Reads the balance for update and writes it back changed by delta.
  std::int32_t move(std::int32_t id, std::int32_t delta) {
    std::int32_t r = VoskMakeFilterKey(h_, 1, RCX_KEY_SEARCH, &id, 4, RCX_KEYFLAG_FIRST);
    if (r == 0) r = VoskMove(ses_, h_, RCX_MoveFirst);
    if (r == 0) r = VoskInitUpdate(ses_, h_, RCX_INIT_UPDATE);
    if (r != 0) return r;
    if (read(1) != id) return -1;
    const std::int32_t balance = read(2) + delta;
    r = VoskSetColumn(ses_, h_, 2, &balance, 4, 0, 0, nullptr);
    if (r == 0) r = VoskUpdateRecord(ses_, h_);
    if (r != 0) (void)VoskCancelUpdate(ses_, h_);
    return r;
  }

  Tally& tally_;
  std::uint32_t ses_ = 0, db_ = 0, h_ = 0;
  bool ok_ = false;
};

// The driver's side: one connection in manual-commit mode.
class OdbcSession {
 public:
  explicit OdbcSession(Tally& t) : tally_(t) {
    ok_ = SQL_SUCCEEDED(conn_.connect(std::string("Driver={") + kxtest::kEngineDriver + "};DBQ=" + kDbName)) &&
          SQL_SUCCEEDED(SQLSetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT,
                                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    if (!ok_) tally_.error("ODBC: connecting: " + conn_.errors());
  }
  bool ok() const { return ok_; }

  // The first statement writes (changing nothing), so the transaction holds the write lock, or
  // waits for it, before it reads: a transaction that read first could not write once another
  // writer had committed, and under this load would rarely get through.
  Outcome transfer(const Transfer& t) {
    std::int32_t from = 0, to = 0;
    bool ok = lock(t.from) && balance(t.from, from) && balance(t.to, to) && write(t.from, from - t.amount) &&
              write(t.to, to + t.amount);
    if (ok && SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT))) return Outcome::committed;
    if (ok) note(kxtest::firstState(SQL_HANDLE_DBC, conn_.dbc), "commit: " + conn_.errors());
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK)))
      tally_.error("ODBC: rolling back: " + conn_.errors());
    return busy_ ? Outcome::retry : Outcome::failed;
  }

  // The sum of the balances, read in one statement, or -1.
  long long scan() {
    kxtest::Stmt s(conn_);
    if (!SQL_SUCCEEDED(s.exec("SELECT ID, BALANCE FROM ACCOUNTS ORDER BY ID"))) return note(s.state(), s.errors()), -1;
    long long sum = 0;
    int seen = 0;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(s))) {
      sum += s.integer(2);
      ++seen;
    }
    if (rc != SQL_NO_DATA) return note(s.state(), "fetch: " + s.errors()), -1;
    s.close();
    (void)SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK);
    if (seen != kAccounts) tally_.error("ODBC: a scan saw " + std::to_string(seen) + " accounts");
    return sum;
  }

 private:
  // Busy (HYT00) is expected under load; anything else is an error.
  void note(const std::string& state, const std::string& what) {
    busy_ = state == "HYT00";
    if (!busy_) tally_.error("ODBC: " + what);
  }
  bool balance(std::int32_t id, std::int32_t& out) {
    kxtest::Stmt s(conn_);
    const std::string sql = "SELECT BALANCE FROM ACCOUNTS WHERE ID = " + std::to_string(id);
    if (!SQL_SUCCEEDED(s.exec(sql))) return note(s.state(), s.errors()), false;
    const SQLRETURN rc = SQLFetch(s);
    if (!SQL_SUCCEEDED(rc)) return note(s.state(), "no account " + std::to_string(id) + ": " + s.errors()), false;
    out = static_cast<std::int32_t>(s.integer(1));
    return true;
  }
  bool lock(std::int32_t id) {
    kxtest::Stmt s(conn_);
    const std::string sql = "UPDATE ACCOUNTS SET BALANCE = BALANCE WHERE ID = " + std::to_string(id);
    if (!SQL_SUCCEEDED(s.exec(sql))) return note(s.state(), s.errors()), false;
    return true;
  }
  bool write(std::int32_t id, std::int32_t value) {
    kxtest::Stmt s(conn_);
    const std::string sql =
        "UPDATE ACCOUNTS SET BALANCE = " + std::to_string(value) + " WHERE ID = " + std::to_string(id);
    if (!SQL_SUCCEEDED(s.exec(sql))) return note(s.state(), s.errors()), false;
    SQLLEN rows = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(s, &rows)) || rows != 1) {
      tally_.error("ODBC: an update succeeded on " + std::to_string(rows) + " rows");
      busy_ = false;
      return false;
    }
    return true;
  }

  Tally& tally_;
  kxtest::Conn conn_;
  bool ok_ = false;
  bool busy_ = false;
};

double loadSeconds() {
  const char* s = std::getenv("KX_LOAD_SECONDS");
  const double v = s ? std::atof(s) : 0.0;
  return v > 0 ? v : 3.0;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kxtest::odbcHome();
    kxtest::makeDatabase(kDbName);
    std::uint32_t ses = 0, db = 0, h = 0;
    ASSERT_EQ(VoskBeginSession(&ses, "", "", ""), 0);
    ASSERT_EQ(VoskOpenDatabase(ses, kDbName, &db, 0, "", ""), 0);
    ASSERT_EQ(VoskCreateTable(ses, db, "ACCOUNTS", &h), 0);
    for (const char* name : {"ID", "BALANCE"}) {
      RCX_COLUMNDEF def{};
      def.Struct = sizeof def;
      def.coltyp = kInteger;
      def.Max = 4;
      std::uint32_t id = 0;
      ASSERT_EQ(VoskCreateColumn(ses, h, name, &def, &id), 0);
    }
    ASSERT_EQ(VoskCloseTable(ses, h), 0);
    ASSERT_EQ(VoskOpenTable(ses, db, "ACCOUNTS", 0, 0, &h), 0);
    static const char byId[] = "+ID\0";
    ASSERT_EQ(VoskCreateIndex(ses, h, "ById", RCX_IDX_UNIQUE | RCX_IDX_PRIMARY, byId, sizeof byId, 0), 0);
    for (std::int32_t id = 1; id <= kAccounts; ++id) {
      ASSERT_EQ(VoskInitUpdate(ses, h, RCX_INIT_INSERT), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 1, &id, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 2, &kOpening, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskUpdateRecord(ses, h), 0);
    }
    ASSERT_EQ(VoskEndSession(ses), 0);
  }
};

// Transfers until the deadline, retrying each on a lock or busy status.
template <class Session>
void transferLoop(Tally& tally, unsigned seed, std::chrono::steady_clock::time_point until) {
  Session s(tally);
  if (!s.ok()) return;
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> account(1, kAccounts), amount(1, 50);
  while (std::chrono::steady_clock::now() < until) {
    Transfer t{account(random), account(random), amount(random)};
    if (t.from == t.to) continue;
    for (;;) {
      const Outcome o = s.transfer(t);
      if (o == Outcome::committed) tally.committed.push_back(t);
      if (o != Outcome::retry) break;
      ++tally.retries;
      if (std::chrono::steady_clock::now() >= until) break;
    }
    if (!tally.errors.empty()) return;
  }
}

template <class Session>
void scanLoop(Tally& tally, std::chrono::steady_clock::time_point until) {
  Session s(tally);
  if (!s.ok()) return;
  while (std::chrono::steady_clock::now() < until && tally.errors.empty()) {
    const long long sum = s.scan();
    if (sum >= 0 && sum != static_cast<long long>(kAccounts) * kOpening)
      tally.error("a scan in one snapshot summed to " + std::to_string(sum));
    ++tally.scans;
  }
}

TEST_F(LoadTest, TransfersThroughBothEnginesKeepEveryBalance) {
  const double seconds = loadSeconds();
  constexpr int kRcxWriters = 6, kOdbcWriters = 6, kRcxReaders = 2, kOdbcReaders = 2;
  std::vector<Tally> tallies(kRcxWriters + kOdbcWriters + kRcxReaders + kOdbcReaders);
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(seconds));
  {
    std::vector<std::jthread> threads;
    std::size_t t = 0;
    for (int i = 0; i < kRcxWriters; ++i, ++t)
      threads.emplace_back([&, t] { transferLoop<RcxSession>(tallies[t], unsigned(t + 1), until); });
    for (int i = 0; i < kOdbcWriters; ++i, ++t)
      threads.emplace_back([&, t] { transferLoop<OdbcSession>(tallies[t], unsigned(t + 1), until); });
    for (int i = 0; i < kRcxReaders; ++i, ++t) threads.emplace_back([&, t] { scanLoop<RcxSession>(tallies[t], until); });
    for (int i = 0; i < kOdbcReaders; ++i, ++t) threads.emplace_back([&, t] { scanLoop<OdbcSession>(tallies[t], until); });
  }  // joined
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::map<std::int32_t, long long> expected;
  for (std::int32_t id = 1; id <= kAccounts; ++id) expected[id] = kOpening;
  long long rcxTransfers = 0, odbcTransfers = 0, rcxRetries = 0, odbcRetries = 0, scans = 0;
  std::map<std::int32_t, long long> rcxStatuses;
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    const Tally& tally = tallies[i];
    for (const auto& e : tally.errors) ADD_FAILURE() << "thread " << i << ": " << e;
    for (const Transfer& t : tally.committed) {
      expected[t.from] -= t.amount;
      expected[t.to] += t.amount;
    }
    const bool rcx = i < std::size_t(kRcxWriters);
    (rcx ? rcxTransfers : odbcTransfers) += static_cast<long long>(tally.committed.size());
    (rcx ? rcxRetries : odbcRetries) += tally.retries;
    for (const auto& [status, n] : tally.retryStatuses) rcxStatuses[status] += n;
    scans += tally.scans;
  }

  // The balances as stored, read once everything has ended.
  kxtest::Conn conn;
  ASSERT_TRUE(SQL_SUCCEEDED(conn.connect(std::string("Driver={") + kxtest::kEngineDriver + "};DBQ=" + kDbName)))
      << conn.errors();
  kxtest::Stmt s(conn);
  long long sum = 0;
  for (const auto& row : s.rows("SELECT ID, BALANCE FROM ACCOUNTS ORDER BY ID")) {
    const std::int32_t id = std::stoi(row.at(0));
    const long long balance = std::stoll(row.at(1));
    sum += balance;
    EXPECT_EQ(balance, expected[id]) << "account " << id << ": its committed transfers do not add up";
  }
  EXPECT_EQ(sum, static_cast<long long>(kAccounts) * kOpening);
  EXPECT_GT(rcxTransfers, 0);
  EXPECT_GT(odbcTransfers, 0);
  std::printf("[ load     ] %.1f s, 16 sessions: %lld transfers through librcx, %lld through the driver, "
              "%.1f transfers/s; retries on lock or busy: %lld librcx (%lld on -5202, %lld on -4919), %lld driver; "
              "%lld scans\n",
              elapsed, rcxTransfers, odbcTransfers, double(rcxTransfers + odbcTransfers) / elapsed, rcxRetries,
              rcxStatuses[-5202], rcxStatuses[-4919], odbcRetries, scans);
}

}  // namespace
