// I/O faults at every step: a workload runs through librcx and through the ODBC driver while
// the fault VFS fails its n-th read, write, sync or truncate (or its n-th write with a full
// disk) -- that operation alone, or every one from it on -- for every n until the workload no
// longer reaches the fault. After the failure the caller either gives up, or carries on in the
// same session once the disk works again (the failed step is tried again). Then, with the
// fault gone, the database is opened again and must
//   - hold the state after the last step that took effect: when the caller gave up, the failed
//     step may have left the state before it or, when the fault hit after its commit record was
//     written (a failed sync), the state after it -- never anything else; a step reported as a
//     success must have its effect;
//   - pass SQLite's integrity check;
//   - have an engine catalogue that agrees with the tables and indexes in the file.
//
// KX_FAULT_STRIDE (default 1) tries every k-th n only, for quick runs by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engines/rcx/rcx.h"
#include "engines/store/catalog.h"
#include "tests/engines/fault/faultvfs.h"
#include "tests/engines/odbc/odbc_fixture.h"

namespace {

using kxtest::FaultVfs;

// ---- The model ------------------------------------------------------------------------------

struct Row {
  std::int32_t k;
  std::string name;
  std::string data;
  bool operator==(const Row&) const = default;
};

struct Snapshot {
  std::map<std::int32_t, Row> rows;
  std::set<std::string> indexes;  // as the record manager lists them
  bool operator==(const Snapshot&) const = default;
};

std::string blob(std::int32_t seed, std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(seed + 1);
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

Row rowFor(std::int32_t id, std::size_t blobSize) { return {id * 10, "n" + std::to_string(id), blob(id, blobSize)}; }

Snapshot initialState() {
  Snapshot s;
  for (std::int32_t id = 1; id <= 5; ++id) s.rows[id] = rowFor(id, 1500);
  s.indexes = {"ById", "ByK"};
  return s;
}

// The workload: what each step does to the committed state. Both engines run these steps.
struct Step {
  const char* what;
  std::function<void(Snapshot&)> apply;
};

constexpr std::size_t kBigBlob = 5000;  // spans overflow pages

const std::vector<Step>& steps() {
  static const std::vector<Step> s = {
      {"open the database", [](Snapshot&) {}},
      {"a transaction inserting records with BLOBs",
       [](Snapshot& m) {
         for (std::int32_t id = 6; id <= 8; ++id) m.rows[id] = rowFor(id, 3000 + 500 * std::size_t(id));
       }},
      {"an update of an indexed key", [](Snapshot& m) { m.rows[2].k = 25; }},
      {"a delete", [](Snapshot& m) { m.rows.erase(3); }},
      {"index creation", [](Snapshot& m) { m.indexes.insert("ByName"); }},
      {"a save point rolled back inside a committed transaction", [](Snapshot& m) { m.rows[9] = rowFor(9, 2000); }},
      {"a transaction updating a BLOB and deleting, committed",
       [](Snapshot& m) {
         m.rows[4].data = blob(44, kBigBlob);
         m.rows.erase(5);
       }},
      {"closing, which checkpoints the log into the file", [](Snapshot&) {}},
  };
  return s;
}

std::string describe(const Snapshot& s) {
  std::ostringstream o;
  for (const auto& [id, r] : s.rows) o << id << "(k " << r.k << ", " << r.name << ", " << r.data.size() << " bytes) ";
  o << "indexes:";
  for (const auto& i : s.indexes) o << " " << i;
  return o.str();
}

// ---- The engines ----------------------------------------------------------------------------

constexpr const char* kDbName = "FAULTDB";
constexpr std::uint32_t kInteger = 0x0104, kVarText = 0x0B68, kBlob = 0x150B;
constexpr std::uint32_t kNameSize = 20;

// Runs the steps through one engine; each returns false when the engine reported a failure.
class Workload {
 public:
  virtual ~Workload() = default;
  virtual bool step(std::size_t i) = 0;
};

class RcxWorkload : public Workload {
 public:
  ~RcxWorkload() override {
    if (ses_) {
      EXPECT_EQ(VoskEndSession(ses_), 0) << "ending the session once the fault is gone";
    }
  }
  RcxWorkload() = default;
  RcxWorkload(const RcxWorkload&) = delete;
  RcxWorkload& operator=(const RcxWorkload&) = delete;

  bool step(std::size_t i) override {
    switch (i) {
      case 0: {  // may be tried again: what was opened stays open
        std::uint32_t handle = 0;
        if (!ses_ && VoskBeginSession(&handle, "", "", "") != 0) return false;
        if (!ses_) ses_ = handle;
        if (!db_ && VoskOpenDatabase(ses_, kDbName, &handle, 0, "", "") != 0) return false;
        if (!db_) db_ = handle;
        if (!h_ && VoskOpenTable(ses_, db_, "ITEMS", 0, 0, &handle) != 0) return false;
        if (!h_) h_ = handle;
        return true;
      }
      case 1:
        return transaction([&] {
          for (std::int32_t id = 6; id <= 8; ++id)
            if (!insert(id, rowFor(id, 3000 + 500 * std::size_t(id)))) return false;
          return true;
        });
      case 2: return update(2, [&] { return setInt(2, 25); });
      case 3: return seek(3) && VoskDeleteRecord(ses_, h_) == 0;
      case 4: {
        static const char spec[] = "+NAME\0";
        return VoskCreateIndex(ses_, h_, "ByName", 0, spec, sizeof spec, 0) == 0;
      }
      case 5:
        return transaction([&] {
          return insert(9, rowFor(9, 2000)) && VoskSetTransact(ses_, RCX_SAVEPOINT, "Inner") == 0 &&
                 update(1, [&] { return setInt(2, 11); }) && insert(10, rowFor(10, 100)) &&
                 VoskSetTransact(ses_, RCX_ROLLBACK, "Inner") == 0;
        });
      case 6:
        return transaction([&] {
          return update(4, [&] { return setBlob(blob(44, kBigBlob)); }) && seek(5) && VoskDeleteRecord(ses_, h_) == 0;
        });
      case 7: {
        const std::uint32_t s = ses_;
        ses_ = 0;
        return VoskEndSession(s) == 0;
      }
    }
    return false;
  }

 private:
  template <class F>
  bool transaction(F&& body) {
    if (VoskSetTransact(ses_, RCX_LOGGING_ON, "Work") != 0) return false;
    if (body() && VoskSetTransact(ses_, RCX_COMMIT, "Work") == 0) return true;
    (void)VoskSetTransact(ses_, RCX_LOGGING_OFF, nullptr);  // the caller's reaction: undo what is open
    return false;
  }
  bool seek(std::int32_t id) {
    if (VoskSetTableIndex(ses_, h_, "ById") != 0) return false;
    if (VoskMakeFilterKey(h_, 1, RCX_KEY_SEARCH, &id, 4, RCX_KEYFLAG_FIRST) != 0) return false;
    if (VoskMove(ses_, h_, RCX_MoveFirst) != 0) return false;
    std::int32_t got = 0;
    std::uint32_t n = 0;
    return VoskRetrieveColumn(ses_, h_, 1, &got, 4, &n, nullptr) == 0 && got == id;
  }
  bool setInt(std::uint32_t col, std::int32_t v) { return VoskSetColumn(ses_, h_, col, &v, 4, 0, 0, nullptr) == 0; }
  bool setBlob(const std::string& b) {
    return VoskSetColumn(ses_, h_, 4, b.data(), std::uint32_t(b.size()), 0, 0, nullptr) == 0;
  }
  bool insert(std::int32_t id, const Row& r) {
    std::string name = r.name;
    name.resize(kNameSize, '\0');
    if (VoskInitUpdate(ses_, h_, RCX_INIT_INSERT) != 0) return false;
    if (!setInt(1, id) || !setInt(2, r.k) || !setBlob(r.data)) return false;
    if (VoskSetColumn(ses_, h_, 3, name.data(), kNameSize, 0, 0, nullptr) != 0) return false;
    return VoskUpdateRecord(ses_, h_) == 0;
  }
  template <class F>
  bool update(std::int32_t id, F&& change) {
    return seek(id) && VoskInitUpdate(ses_, h_, RCX_INIT_UPDATE) == 0 && change() && VoskUpdateRecord(ses_, h_) == 0;
  }

  std::uint32_t ses_ = 0, db_ = 0, h_ = 0;
};

class OdbcWorkload : public Workload {
 public:
  bool step(std::size_t i) override {
    switch (i) {
      case 0: return SQL_SUCCEEDED(conn_.connect(std::string("Driver={") + kxtest::kEngineDriver + "};DBQ=" + kDbName));
      case 1:
        return transaction([&] {
          for (std::int32_t id = 6; id <= 8; ++id)
            if (!insert(id, rowFor(id, 3000 + 500 * std::size_t(id)))) return false;
          return true;
        });
      case 2: return change("UPDATE ITEMS SET K = 25 WHERE ID = 2");
      case 3: return change("DELETE FROM ITEMS WHERE ID = 3");
      case 4: return exec("CREATE INDEX ByName ON ITEMS(NAME)");
      case 5:
        return transaction([&] {
          return insert(9, rowFor(9, 2000)) && exec("SAVEPOINT Inner") && change("UPDATE ITEMS SET K = 11 WHERE ID = 1") &&
                 insert(10, rowFor(10, 100)) && exec("ROLLBACK TO Inner");
        });
      case 6:
        return transaction([&] {
          return updateBlob(4, blob(44, kBigBlob)) && change("DELETE FROM ITEMS WHERE ID = 5");
        });
      case 7:
        conn_.connected = false;
        return SQL_SUCCEEDED(SQLDisconnect(conn_.dbc));
    }
    return false;
  }

 private:
  bool autocommit(bool on) {
    return SQL_SUCCEEDED(SQLSetConnectAttr(conn_.dbc, SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0));
  }
  template <class F>
  bool transaction(F&& body) {
    if (!autocommit(false)) return false;
    const bool ok = body() && SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_COMMIT));
    if (!ok) (void)SQLEndTran(SQL_HANDLE_DBC, conn_.dbc, SQL_ROLLBACK);
    return autocommit(true) && ok;
  }
  bool exec(const char* sql) {
    kxtest::Stmt s(conn_);
    return SQL_SUCCEEDED(s.exec(sql));
  }
  // A statement that must change exactly one row.
  bool change(const char* sql) {
    kxtest::Stmt s(conn_);
    SQLLEN rows = 0;
    return SQL_SUCCEEDED(s.exec(sql)) && SQL_SUCCEEDED(SQLRowCount(s, &rows)) && rows == 1;
  }
  bool insert(std::int32_t id, const Row& r) {
    kxtest::Stmt s(conn_);
    SQLINTEGER idv = id, k = r.k;
    SQLLEN nameLen = SQLLEN(r.name.size()), dataLen = SQLLEN(r.data.size()), intLen = 0;
    return SQL_SUCCEEDED(s.prepare("INSERT INTO ITEMS(ID, K, NAME, DATA) VALUES(?, ?, ?, ?)")) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &idv, 0, &intLen)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, &intLen)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kNameSize, 0,
                                          const_cast<char*>(r.name.data()), nameLen, &nameLen)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, r.data.size(), 0,
                                          const_cast<char*>(r.data.data()), dataLen, &dataLen)) &&
           SQL_SUCCEEDED(SQLExecute(s));
  }
  bool updateBlob(std::int32_t id, const std::string& data) {
    kxtest::Stmt s(conn_);
    SQLINTEGER idv = id;
    SQLLEN dataLen = SQLLEN(data.size()), intLen = 0, rows = 0;
    return SQL_SUCCEEDED(s.prepare("UPDATE ITEMS SET DATA = ? WHERE ID = ?")) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, data.size(), 0,
                                          const_cast<char*>(data.data()), dataLen, &dataLen)) &&
           SQL_SUCCEEDED(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &idv, 0, &intLen)) &&
           SQL_SUCCEEDED(SQLExecute(s)) && SQL_SUCCEEDED(SQLRowCount(s, &rows)) && rows == 1;
  }

  kxtest::Conn conn_;
};

// ---- Reading the database back ----------------------------------------------------------------

struct SqliteCloser {
  void operator()(sqlite3* d) const { sqlite3_close(d); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Every row of a query's first column as text.
std::vector<std::string> column(sqlite3* d, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(d, sql, -1, &raw, nullptr), SQLITE_OK) << sqlite3_errmsg(d);
  Statement s(raw);
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s.get(), 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(d);
  return out;
}

// Catalogue rows without their table, index or column, and indexes the record manager made
// that lost their catalogue row: each a line of text.
constexpr const char* kCatalogueDisagreements =
    "SELECT 'table ' || name FROM kx_tables WHERE name NOT IN (SELECT name FROM sqlite_schema WHERE type = 'table')"
    " UNION ALL SELECT 'index ' || sql_name FROM kx_indexes"
    "  WHERE sql_name NOT IN (SELECT name FROM sqlite_schema WHERE type = 'index')"
    " UNION ALL SELECT 'segment of ' || sql_name FROM kx_index_segments g WHERE NOT EXISTS"
    "  (SELECT 1 FROM kx_indexes i WHERE i.table_id = g.table_id AND i.sql_name = g.sql_name)"
    " UNION ALL SELECT 'column ' || c.name FROM kx_columns c JOIN kx_tables t USING(table_id)"
    "  WHERE NOT EXISTS (SELECT 1 FROM pragma_table_info(t.name) p WHERE p.name = c.name COLLATE NOCASE)"
    " UNION ALL SELECT 'uncatalogued index ' || name FROM sqlite_schema WHERE type = 'index'"
    "  AND name LIKE 'kx\\_%' ESCAPE '\\' AND name NOT IN (SELECT sql_name FROM kx_indexes)";

// The record manager's list of the table's indexes (one row per segment).
std::set<std::string> indexNames(std::uint32_t ses, std::uint32_t h) {
  std::set<std::string> out;
  RCX_INDEXLIST l{};
  l.Struct = sizeof l;
  if (VoskGetTableIndexInfo(ses, h, nullptr, &l) != 0) {
    ADD_FAILURE() << "listing the indexes";
    return out;
  }
  for (std::uint32_t code = RCX_MoveFirst; VoskMove(ses, l.TableId, code) == 0; code = RCX_MoveNext) {
    char name[128] = {};
    std::uint32_t n = 0;
    EXPECT_EQ(VoskRetrieveColumn(ses, l.TableId, l.ColumnIdIndexName, name, sizeof name - 1, &n, nullptr), 0);
    out.insert(name);
  }
  EXPECT_EQ(VoskCloseTable(ses, l.TableId), 0);
  return out;
}

class FaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FaultVfs::instance();  // the default VFS before any engine opens a file
    kxtest::odbcHome();
    file() = kxtest::makeDatabase(kDbName);
    makeTemplate();
  }
  // The database's file.
  static std::string& file() {
    static std::string f;
    return f;
  }

  // The starting database, made through the record manager and kept as a copy.
  static void makeTemplate() {
    std::uint32_t ses = 0, db = 0, h = 0;
    ASSERT_EQ(VoskBeginSession(&ses, "", "", ""), 0);
    ASSERT_EQ(VoskOpenDatabase(ses, kDbName, &db, 0, "", ""), 0);
    ASSERT_EQ(VoskCreateTable(ses, db, "ITEMS", &h), 0);
    const struct {
      const char* name;
      std::uint32_t coltyp, max;
    } cols[] = {{"ID", kInteger, 4}, {"K", kInteger, 4}, {"NAME", kVarText, kNameSize}, {"DATA", kBlob, 0}};
    for (const auto& c : cols) {
      RCX_COLUMNDEF def{};
      def.Struct = sizeof def;
      def.coltyp = c.coltyp;
      def.Max = c.max;
      std::uint32_t id = 0;
      ASSERT_EQ(VoskCreateColumn(ses, h, c.name, &def, &id), 0) << c.name;
    }
    ASSERT_EQ(VoskCloseTable(ses, h), 0);
    ASSERT_EQ(VoskOpenTable(ses, db, "ITEMS", 0, 0, &h), 0);
    static const char byId[] = "+ID\0", byK[] = "+K\0";
    ASSERT_EQ(VoskCreateIndex(ses, h, "ById", RCX_IDX_UNIQUE, byId, sizeof byId, 0), 0);
    ASSERT_EQ(VoskCreateIndex(ses, h, "ByK", 0, byK, sizeof byK, 0), 0);
    for (const auto& [id, r] : initialState().rows) {
      std::string name = r.name;
      name.resize(kNameSize, '\0');
      ASSERT_EQ(VoskInitUpdate(ses, h, RCX_INIT_INSERT), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 1, &id, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 2, &r.k, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 3, name.data(), kNameSize, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 4, r.data.data(), std::uint32_t(r.data.size()), 0, 0, nullptr), 0);
      ASSERT_EQ(VoskUpdateRecord(ses, h), 0);
    }
    ASSERT_EQ(VoskEndSession(ses), 0);  // the last connection checkpoints the log into the file
    ASSERT_FALSE(std::filesystem::exists(file() + "-wal"));
    std::filesystem::copy_file(file(), templateFile(), std::filesystem::copy_options::overwrite_existing);
  }
  static std::string templateFile() { return file() + ".template"; }

  // The starting database again, with no log or journal beside it.
  static void reset() {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file() + suffix);
    std::filesystem::copy_file(templateFile(), file(), std::filesystem::copy_options::overwrite_existing);
  }

  // What the file holds, read without the engines, and checked on the way.
  static Snapshot readBack(std::string& problems) {
    Snapshot s;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database d(raw);
    if (rc != SQLITE_OK) {
      problems += "cannot open the file again; ";
      return s;
    }
    EXPECT_EQ(kxstore::installExtensions(d.get()), SQLITE_OK);  // the indexes' collation
    const auto integrity = column(d.get(), "PRAGMA integrity_check");
    if (integrity != std::vector<std::string>{"ok"})
      problems += "integrity check: " + (integrity.empty() ? std::string("no answer") : integrity[0]) + "; ";
    for (const auto& line : column(d.get(), kCatalogueDisagreements)) problems += "catalogue: " + line + "; ";
    sqlite3_stmt* q = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(d.get(), "SELECT ID, K, NAME, DATA FROM ITEMS", -1, &q, nullptr), SQLITE_OK);
    Statement st(q);
    while (sqlite3_step(q) == SQLITE_ROW) {
      Row r;
      r.k = sqlite3_column_int(q, 1);
      const unsigned char* name = sqlite3_column_text(q, 2);
      r.name = name ? reinterpret_cast<const char*>(name) : "";
      const void* data = sqlite3_column_blob(q, 3);
      r.data.assign(static_cast<const char*>(data), data ? std::size_t(sqlite3_column_bytes(q, 3)) : 0);
      s.rows[sqlite3_column_int(q, 0)] = r;
    }
    st.reset();
    d.reset();

    // The indexes as the record manager sees them, and a walk along the indexed key that must
    // meet every record.
    std::uint32_t ses = 0, db = 0, h = 0;
    if (VoskBeginSession(&ses, "", "", "") != 0 || VoskOpenDatabase(ses, kDbName, &db, 0, "", "") != 0 ||
        VoskOpenTable(ses, db, "ITEMS", 0, 0, &h) != 0) {
      problems += "the record manager cannot open the table again; ";
    } else {
      s.indexes = indexNames(ses, h);
      std::int32_t count = -1;
      EXPECT_EQ(VoskSetTableIndex(ses, h, "ByK"), 0);
      EXPECT_EQ(VoskGetRecordCount(h, &count), 0);
      if (count != std::int32_t(s.rows.size())) problems += "ByK counts " + std::to_string(count) + " records; ";
    }
    if (ses) {
      EXPECT_EQ(VoskEndSession(ses), 0);
    }
    return s;
  }

  // Once the disk works again the session must carry on as a caller would: the failed step left either nothing (it is tried again and must succeed now) or its
  // whole effect, when its commit reached the file before the error (it is not repeated). The
  // file must be sound right away, with the session still open.
  static bool recover(Workload& w, std::size_t step, const Snapshot& before, std::string& problems) {
    std::string midway;
    const Snapshot now = readBack(midway);
    Snapshot after = before;
    steps()[step].apply(after);
    if (!midway.empty()) {
      problems += "right after the fault: " + midway;
      return false;
    }
    if (now != before) {
      if (now == after) return true;  // committed in spite of the error: not repeated
      problems += "right after the fault the file holds neither the state before the step nor after it: " +
                  describe(now) + "; ";
      return false;
    }
    if (w.step(step)) return true;
    problems += std::string("\"") + steps()[step].what + "\" failed again once the fault had passed; ";
    return false;
  }

  // Runs the whole workload once per n until it no longer reaches the n-th operation.
  template <class Make>
  void faultLoop(const char* engine, Make&& make) {
    const char* strideText = std::getenv("KX_FAULT_STRIDE");
    const std::uint64_t stride = strideText && std::atoi(strideText) > 0 ? std::uint64_t(std::atoi(strideText)) : 1;
    // What the disk does after the n-th operation, and what the caller does after a failure.
    enum class After { recovers, staysBroken, comesBack };
    static constexpr struct {
      FaultVfs::Fault fault;
      After after;
      const char* name;
    } kVariants[] = {
        {FaultVfs::Fault::ioError, After::recovers, "I/O error once, carrying on"},
        {FaultVfs::Fault::diskFull, After::recovers, "full disk once, carrying on"},
        {FaultVfs::Fault::ioError, After::staysBroken, "I/O errors from then on, giving up"},
        {FaultVfs::Fault::diskFull, After::staysBroken, "full disk from then on, giving up"},
        {FaultVfs::Fault::ioError, After::comesBack, "I/O errors until the step fails, carrying on"},
        {FaultVfs::Fault::diskFull, After::comesBack, "full disk until the step fails, carrying on"},
    };
    for (const auto& [fault, afterFault, faultName] : kVariants) {
      const bool persistent = afterFault != After::recovers;
      std::uint64_t n = 1;
      std::vector<int> failedAt(steps().size(), 0);
      for (;; n += stride) {
        reset();
        std::vector<Snapshot> states{initialState()};  // after each step that took effect
        std::optional<std::size_t> failed;
        std::string problems;
        FaultVfs::instance().arm(fault, n, persistent);
        {
          std::unique_ptr<Workload> w = make();
          for (std::size_t i = 0; i < steps().size(); ++i) {
            bool ok = w->step(i);
            if (!ok && !failed) {
              failed = i;
              if (afterFault == After::staysBroken) break;  // the caller gives up
              if (afterFault == After::comesBack) FaultVfs::instance().disarm();
              ok = recover(*w, i, states.back(), problems);
              if (!problems.empty()) break;
            } else if (!ok) {
              problems += std::string("\"") + steps()[i].what + "\" failed after the fault had passed; ";
              break;
            }
            states.push_back(states.back());
            steps()[i].apply(states.back());
          }
          FaultVfs::instance().disarm();
        }  // the workload closes its session once the fault is gone
        const bool injected = FaultVfs::instance().injected();
        const Snapshot found = readBack(problems);
        const std::size_t done = states.size() - 1;  // steps that took effect
        bool matches = found == states[done];
        if (failed && afterFault == After::staysBroken) {
          // The failing step: its state before, or after when its commit reached the file.
          Snapshot after = states[done];
          steps()[*failed].apply(after);
          matches = matches || found == after;
        }
        if (!problems.empty() || !matches) {
          ADD_FAILURE() << engine << ", " << faultName << " at operation " << n << ": "
                        << (failed ? std::string("failed at \"") + steps()[*failed].what + "\"" : "every step succeeded")
                        << (injected ? "" : " (no fault reached)") << "\n  " << problems << "\n  expected "
                        << describe(states[done]) << "\n  found    " << describe(found);
          return;
        }
        if (!injected) break;  // the workload needs fewer operations than n
        if (failed) ++failedAt[*failed];
        else ++absorbed_;  // SQLite got over the fault, or the operation did not matter to the result
      }
      std::string perStep;
      for (std::size_t i = 0; i < steps().size(); ++i) perStep += " " + std::to_string(failedAt[i]);
      std::printf("[ fault    ] %s, %s: every n from 1 to %llu (stride %llu); failures per step:%s; absorbed: %llu\n",
                  engine, faultName, static_cast<unsigned long long>(n - 1), static_cast<unsigned long long>(stride),
                  perStep.c_str(), static_cast<unsigned long long>(absorbed_));
      absorbed_ = 0;
    }
  }

  std::uint64_t absorbed_ = 0;
};

TEST_F(FaultTest, RecordManagerKeepsTheLastCommittedStateThroughEveryFault) {
  faultLoop("librcx", [] { return std::make_unique<RcxWorkload>(); });
}

TEST_F(FaultTest, OdbcDriverKeepsTheLastCommittedStateThroughEveryFault) {
  faultLoop("ODBC driver", [] { return std::make_unique<OdbcWorkload>(); });
}

}  // namespace
