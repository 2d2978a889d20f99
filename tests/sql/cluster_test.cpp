// The SQL package on the three-node MariaDB Galera cluster that scripts/run-tests.sh starts:
// rows written on one node are read on another, and losing the node a database is connected
// to is a clean error after which the same database component goes on on another node, with
// every pending cached update applied exactly once.
//
// The node-loss cases kill node 3 (or freeze nodes 1 and 2) and bring the cluster back before
// they end, also when they fail, so the other MariaDB tests keep their node 1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;

class SqlCluster : public testing::Test {
 protected:
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(Dbms::MariaDB);
    admin = connect(1);
    dropTable(admin.get(), "kxc_accounts");
    admin->Execute("CREATE TABLE kxc_accounts (id INTEGER PRIMARY KEY, owner VARCHAR(20), balance INTEGER)");
    for (int i = 1; i <= 5; ++i) {
      admin->Execute("INSERT INTO kxc_accounts VALUES (" + std::to_string(i) + ", 'o" + std::to_string(i) + "', 100)");
    }
  }

  // An open database component on cluster node `node`. With `causal`, each statement first
  // waits until the node applied what the cluster committed before it (Galera applies write
  // sets on the other nodes after the commit returns).
  static DatabasePtr connect(int node, bool causal = true) {
    DatabasePtr db = makeDatabase(Dbms::MariaDB);
    db->SetAliasName(MariaConnectString(MariaPassword(), node));
    db->Open();
    if (causal) db->Execute("SET SESSION wsrep_sync_wait = 15");
    return db;
  }

  // Points a closed (or lost) database component at another node and connects it.
  static void reconnect(kx::TKxSqlDatabase* db, int node) {
    ASSERT_FALSE(db->GetConnected());
    db->SetAliasName(MariaConnectString(MariaPassword(), node));
    db->Open();
    ASSERT_TRUE(db->GetConnected());
    db->Execute("SET SESSION wsrep_sync_wait = 15");
  }

  static QueryPtr makeQuery(kx::TKxSqlDatabase* db, const std::string& sql) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText(sql);
    return q;
  }

  // id:balance of every account, read through a fresh connection to `node`.
  static std::string accounts(int node) {
    DatabasePtr db = connect(node);
    QueryPtr q = makeQuery(db.get(), "SELECT id, balance FROM kxc_accounts ORDER BY id");
    q->Open();
    std::string out;
    for (; !q->GetEof(); q->Next()) {
      if (!out.empty()) out += ' ';
      out += q->FieldByName("id")->GetAsString() + ":" + q->FieldByName("balance")->GetAsString();
    }
    return out;
  }

  // Kills node 3 for the rest of the test; it rejoins (by incremental transfer) at the end.
  void killNode3() {
    Cluster("kill", 3);
    killed = true;
  }
  void TearDown() override {
    if (killed) Cluster("restart", 3);
    if (frozen) {
      Cluster("thaw", 1);
      Cluster("thaw", 2);
      waitUntilServing(3);
    }
  }

  // Waits until node `node` serves statements again (a frozen cluster takes a few seconds to
  // find itself whole).
  static void waitUntilServing(int node) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      try {
        DatabasePtr db = connect(node);
        db->Execute("SELECT COUNT(*) FROM kxc_accounts");
        return;
      } catch (const host::Exception&) {
        if (std::chrono::steady_clock::now() > deadline) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    }
  }

  // The error of `call`, which must be the driver's loss of the connection.
  template <class F>
  static std::string lossOf(F&& call) {
    try {
      call();
    } catch (const kx::EKxSqlEngineError& e) {
      EXPECT_TRUE(e.IsConnectionLoss()) << e.Message();
      EXPECT_EQ(e.FirstSqlState(), "08S01") << e.Message();
      return e.Message();
    }
    ADD_FAILURE() << "no error";
    return {};
  }

  DatabasePtr admin;
  bool killed = false;
  bool frozen = false;
};

TEST_F(SqlCluster, RowsWrittenOnOneNodeAreReadOnAnother) {
  DatabasePtr first = connect(1);
  QueryPtr write = makeQuery(first.get(), "UPDATE kxc_accounts SET balance = :b WHERE id = :id");
  write->ParamByName("b")->SetAsInteger(250);
  write->ParamByName("id")->SetAsInteger(2);
  write->ExecSQL();
  EXPECT_EQ(write->RowsAffected(), 1);
  EXPECT_EQ(accounts(3), "1:100 2:250 3:100 4:100 5:100");
}

TEST_F(SqlCluster, LosingTheNodeIsAnErrorAndTheDatabaseGoesOnOnAnother) {
  DatabasePtr db = connect(3);
  QueryPtr browse = makeQuery(db.get(), "SELECT id, balance FROM kxc_accounts ORDER BY id");
  browse->Open();
  browse->Next();
  EXPECT_EQ(browse->FieldByName("id")->GetAsInteger(), 2);
  killNode3();
  const auto died = std::chrono::steady_clock::now();
  // The rows already read are still there to browse.
  browse->Next();
  EXPECT_EQ(browse->FieldByName("id")->GetAsInteger(), 3) << browse->GetRecNo() << " " << browse->GetEof();
  const std::string message = lossOf([&] { db->Execute("UPDATE kxc_accounts SET balance = 1 WHERE id = 1"); });
  EXPECT_NE(message.find("Lost connection"), std::string::npos) << message;
  EXPECT_FALSE(db->GetConnected());
  EXPECT_EQ(db->GetHandle(), nullptr);
  EXPECT_TRUE(browse->GetActive());
  // A statement now does not reach the dead connection; it asks for a connection.
  reconnect(db.get(), 2);
  EXPECT_EQ(db->Execute("UPDATE kxc_accounts SET balance = 7 WHERE id = 1"), 1);
  // For the record, not a check: from the node's death to the first statement done elsewhere.
  RecordProperty("recovery_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - died)
                                                     .count()));
  browse->Close();
  browse->Open();
  EXPECT_EQ(browse->FieldByName("balance")->GetAsInteger(), 7);
  EXPECT_EQ(accounts(1), "1:7 2:100 3:100 4:100 5:100");
}

TEST_F(SqlCluster, PendingCachedUpdatesSurviveTheLossAndApplyOnceOnAnotherNode) {
  DatabasePtr db = connect(3);
  QueryPtr q = makeQuery(db.get(), "SELECT id, owner, balance FROM kxc_accounts ORDER BY id");
  q->SetRequestLive(true);
  q->SetCachedUpdates(true);
  q->Open();
  q->Edit();
  q->FieldByName("balance")->SetAsInteger(90);
  q->Post();
  q->Next();
  q->Edit();
  q->FieldByName("balance")->SetAsInteger(110);
  q->Post();
  q->Next();
  q->Delete();
  q->Append();
  q->FieldByName("id")->SetAsInteger(6);
  q->FieldByName("owner")->SetAsString("o6");
  q->FieldByName("balance")->SetAsInteger(5);
  q->Post();
  killNode3();
  lossOf([&] { q->ApplyUpdates(); });
  EXPECT_FALSE(db->GetConnected());
  EXPECT_TRUE(q->GetUpdatesPending());
  reconnect(db.get(), 2);
  q->ApplyUpdates();
  EXPECT_FALSE(q->GetUpdatesPending());
  EXPECT_EQ(accounts(1), "1:90 2:110 4:100 5:100 6:5");
}

TEST_F(SqlCluster, LossInsideApplyUpdatesRollsBackAndEveryChangeAppliesOnceLater) {
  DatabasePtr db = connect(3);
  QueryPtr q = makeQuery(db.get(), "SELECT id, balance FROM kxc_accounts ORDER BY id");
  q->SetRequestLive(true);
  q->SetCachedUpdates(true);
  q->Open();
  for (int i = 0; i < 3; ++i, q->Next()) {
    q->Edit();
    q->FieldByName("balance")->SetAsInteger(q->FieldByName("balance")->GetAsInteger() + 1);
    q->Post();
  }
  // Each change is written by the handler as an increment, so applying one twice would show.
  int applied = 0;
  bool kill = true;
  kx::TKxSqlDatabase* target = db.get();
  q->SetOnUpdateRecord([&](TDataSet* DataSet, TUpdateKind, TUpdateAction& Action) {
    if (++applied == 2 && kill) killNode3();
    target->Execute("UPDATE kxc_accounts SET balance = balance + 1 WHERE id = " +
                    DataSet->FieldByName("id")->GetAsString());
    Action = uaApplied;
  });
  lossOf([&] { db->ApplyUpdates({q.get()}); });
  EXPECT_FALSE(db->GetConnected());
  EXPECT_TRUE(q->GetUpdatesPending());
  // The first change was written inside the transaction the server dropped with the connection.
  EXPECT_EQ(accounts(1), "1:100 2:100 3:100 4:100 5:100");
  kill = false;
  applied = 0;
  reconnect(db.get(), 2);
  db->ApplyUpdates({q.get()});
  EXPECT_EQ(applied, 3);
  EXPECT_FALSE(q->GetUpdatesPending());
  EXPECT_EQ(accounts(1), "1:101 2:101 3:101 4:100 5:100");
}

TEST_F(SqlCluster, ANodeCutOffFromTheOthersAnswersWithItsError) {
  // Plain connections, as an application has them: causal waits would only time out here.
  DatabasePtr db = connect(3, false);
  DatabasePtr watcher = connect(3, false);
  Cluster("freeze", 1);
  Cluster("freeze", 2);
  frozen = true;
  // Node 3 takes a few seconds to find itself without a majority; its status says when.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    Query status(watcher.get(), "SHOW STATUS LIKE 'wsrep_cluster_status'");
    ASSERT_TRUE(status.fetch());
    char value[64] = {};
    SQLLEN length = 0;
    ASSERT_TRUE(kx::SQL_SUCCEEDED(SQLGetData(status.get(), 2, SQL_C_CHAR, value, sizeof value, &length)));
    if (std::string(value) != "Primary") break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "node 3 still believes it is in the majority";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  QueryPtr read = makeQuery(db.get(), "SELECT balance FROM kxc_accounts WHERE id = 1");
  const std::string message = lossOf([&] { read->Open(); });
  EXPECT_NE(message.find("WSREP"), std::string::npos) << message;
  EXPECT_FALSE(read->GetActive());
  EXPECT_FALSE(db->GetConnected());
  lossOf([&] { watcher->Execute("UPDATE kxc_accounts SET balance = 0 WHERE id = 1"); });
}

}  // namespace
}  // namespace kxtest
