// Generated write-back of editable results changes exactly one row, on both DBMSs: rows of a
// table without key that are alike in every column (one of them changes), rows that only look
// alike in the result (refused, nothing changed), the application's transaction (a refusal
// leaves it usable; its rollback undoes the change) and cached updates applied in a database's
// ApplyUpdates.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/kxtables/session.h"
#include "platform/rtl/application.h"
#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;

class SqlWriteBack : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    dropTable(db.get(), "kxw_rows");
  }
  void TearDown() override {
    if (!db) return;
    if (db->GetInTransaction()) db->Rollback();
    dropTable(db.get(), "kxw_rows");
  }

  void Exec(const std::string& sql) { db->Execute(sql); }
  QueryPtr LiveQuery(const std::string& sql, bool cached = false) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText(sql);
    q->SetRequestLive(true);
    q->SetCachedUpdates(cached);
    q->Open();
    return q;
  }
  // The stored rows as "a:b" texts in order, read on the database's own connection.
  std::vector<std::string> Rows(const std::string& select) {
    Query r(db.get(), select);
    std::vector<std::string> rows;
    while (r.fetch()) {
      char a[32] = {};
      char b[32] = {};
      SQLLEN la = 0;
      SQLLEN lb = 0;
      SQLGetData(r.get(), 1, SQL_C_CHAR, a, sizeof a, &la);
      SQLGetData(r.get(), 2, SQL_C_CHAR, b, sizeof b, &lb);
      rows.push_back(std::string(la == SQL_NULL_DATA ? "null" : a) + ":" + (lb == SQL_NULL_DATA ? "null" : b));
    }
    return rows;
  }
  std::vector<std::string> Rows() { return Rows("SELECT a, b FROM kxw_rows ORDER BY a, b"); }

  DatabasePtr db;
};

TEST_P(SqlWriteBack, IdenticalRowsWithoutKeyChangeOneAtATime) {
  Exec("CREATE TABLE kxw_rows (a INTEGER, b VARCHAR(10))");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x')");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x')");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x')");
  QueryPtr q = LiveQuery("SELECT a, b FROM kxw_rows");
  q->First();
  q->Edit();
  q->FieldByName("b")->SetAsString("y");
  q->Post();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:x", "1:y"}));
  q->Next();
  q->Delete();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:y"}));
  EXPECT_EQ(q->GetRecordCount(), 2);
  // The last "x" row is now alone: the plain statement finds it.
  q->Locate("b", Variant(std::string("x")), {});
  q->Delete();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:y"}));
}

// Rows that match the condition but differ in a column the condition does not compare can be
// told apart by the database, not by the dataset: the change is refused and nothing changes.
TEST_P(SqlWriteBack, RowsThatOnlyLookAlikeAreRefusedWithNothingChanged) {
  struct Case {
    const char* Name;
    const char* Create;
    const char* Row1;
    const char* Row2;
    const char* Select;
  } cases[] = {
      {"column outside the result", "CREATE TABLE kxw_rows (a INTEGER, b VARCHAR(10), c INTEGER)",
       "INSERT INTO kxw_rows VALUES (1, 'x', 1)", "INSERT INTO kxw_rows VALUES (1, 'x', 2)",
       "SELECT a, b FROM kxw_rows"},
      {"approximate column left out of the condition", "CREATE TABLE kxw_rows (a INTEGER, b VARCHAR(10), r REAL)",
       "INSERT INTO kxw_rows VALUES (1, 'x', 1.5)", "INSERT INTO kxw_rows VALUES (1, 'x', 2.5)",
       "SELECT a, b, r FROM kxw_rows"},
  };
  for (const Case& c : cases) {
    dropTable(db.get(), "kxw_rows");
    Exec(c.Create);
    Exec(c.Row1);
    Exec(c.Row2);
    QueryPtr q = LiveQuery(c.Select);
    q->Edit();
    q->FieldByName("b")->SetAsString("y");
    EXPECT_NE(ErrorOf([&] { q->Post(); }).find("Multiple records found, but only one was expected"), std::string::npos)
        << c.Name;
    q->Cancel();
    EXPECT_NE(ErrorOf([&] { q->Delete(); }).find("Multiple records found"), std::string::npos) << c.Name;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:x"})) << c.Name;
    EXPECT_EQ(q->GetRecordCount(), 2) << c.Name;
  }
}

TEST_P(SqlWriteBack, ApplicationTransactionSurvivesARefusalAndItsRollbackUndoesTheChange) {
  Exec("CREATE TABLE kxw_rows (a INTEGER, b VARCHAR(10), c INTEGER)");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x', 1)");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x', 2)");
  Exec("INSERT INTO kxw_rows VALUES (2, 'y', 3)");
  QueryPtr q = LiveQuery("SELECT a, b FROM kxw_rows ORDER BY a");
  db->StartTransaction();
  q->Edit();
  q->FieldByName("b")->SetAsString("z");
  EXPECT_NE(ErrorOf([&] { q->Post(); }).find("Multiple records found"), std::string::npos);
  q->Cancel();
  // The refused statement was undone to its save point; the transaction goes on.
  q->Last();
  q->Edit();
  q->FieldByName("b")->SetAsString("w");
  q->Post();
  EXPECT_TRUE(db->GetInTransaction());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:x", "2:w"}));
  db->Rollback();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:x", "2:y"}));

  // The rollback is the database's: the dataset reads the rows again to see it.
  q->Close();
  q->Open();
  q->Last();
  EXPECT_EQ(q->FieldByName("b")->GetAsString(), "y");
  // Committed, the change stays; the connection is back in auto-commit.
  db->StartTransaction();
  q->Edit();
  q->FieldByName("b")->SetAsString("v");
  q->Post();
  db->Commit();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:x", "2:v"}));
  q->Edit();
  q->FieldByName("b")->SetAsString("u");
  q->Post();
  DatabasePtr other = openDatabase(GetParam());
  Query seen(other.get(), "SELECT b FROM kxw_rows WHERE a = 2");
  ASSERT_TRUE(seen.fetch());
  char b[8] = {};
  SQLGetData(seen.get(), 1, SQL_C_CHAR, b, sizeof b, nullptr);
  EXPECT_STREQ(b, "u");
}

TEST_P(SqlWriteBack, CachedUpdatesAppliedInTheDatabaseTransaction) {
  Exec("CREATE TABLE kxw_rows (a INTEGER, b VARCHAR(10))");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x')");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x')");
  Exec("INSERT INTO kxw_rows VALUES (2, 'y')");
  QueryPtr q = LiveQuery("SELECT a, b FROM kxw_rows ORDER BY a", true);
  q->First();
  q->Delete();  // one of the two identical rows
  q->Last();
  q->Edit();
  q->FieldByName("b")->SetAsString("z");
  q->Post();
  q->Append();
  q->FieldByName("a")->SetAsInteger(3);
  q->FieldByName("b")->SetAsString("n");
  q->Post();
  EXPECT_EQ(Rows().size(), 3U);
  db->ApplyUpdates({q.get()});
  EXPECT_FALSE(db->GetInTransaction());
  EXPECT_FALSE(q->GetUpdatesPending());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "2:z", "3:n"}));
}

TEST_P(SqlWriteBack, FailedCachedApplyRollsTheDatabaseTransactionBack) {
  Exec("CREATE TABLE kxw_rows (a INTEGER, b VARCHAR(10), c INTEGER)");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x', 1)");
  Exec("INSERT INTO kxw_rows VALUES (1, 'x', 2)");
  Exec("INSERT INTO kxw_rows VALUES (2, 'y', 3)");
  QueryPtr q = LiveQuery("SELECT a, b FROM kxw_rows ORDER BY a DESC", true);
  q->First();  // 2:y, applied first (lowest bookmark)
  q->Edit();
  q->FieldByName("b")->SetAsString("z");
  q->Post();
  q->Next();  // one of the rows that only look alike
  q->Edit();
  q->FieldByName("b")->SetAsString("w");
  q->Post();
  EXPECT_NE(ErrorOf([&] { db->ApplyUpdates({q.get()}); }).find("Multiple records found"), std::string::npos);
  EXPECT_FALSE(db->GetInTransaction());
  EXPECT_TRUE(q->GetUpdatesPending());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:x", "1:x", "2:y"}));
}

// Every row below is written by one kept UPDATE whose parameters stay bound from row to row:
// each row must get its own values, whatever the length or nullness of the one before.
TEST_P(SqlWriteBack, OneKeptStatementWritesEachRowsOwnValues) {
  Exec("CREATE TABLE kxw_rows (id INTEGER PRIMARY KEY, a INTEGER, b VARCHAR(40))");
  struct Case {
    int Id;
    const char* A;  // nullptr: null
    const char* B;
  } cases[] = {
      {1, "10", "x"},
      {2, nullptr, "a longer text than row one"},
      {3, "30", nullptr},
      {4, "-4", "yy"},
      {5, nullptr, nullptr},
  };
  for (const Case& c : cases) Exec("INSERT INTO kxw_rows VALUES (" + std::to_string(c.Id) + ", 0, 'old')");
  QueryPtr q = LiveQuery("SELECT id, a, b FROM kxw_rows ORDER BY id", true);
  for (const Case& c : cases) {
    ASSERT_TRUE(q->Locate("id", Variant(c.Id), {}));
    q->Edit();
    if (c.A != nullptr) q->FieldByName("a")->SetAsString(c.A); else q->FieldByName("a")->Clear();
    if (c.B != nullptr) q->FieldByName("b")->SetAsString(c.B); else q->FieldByName("b")->Clear();
    q->Post();
  }
  db->ApplyUpdates({q.get()});
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(std::string(c.A ? c.A : "null") + ":" + (c.B ? c.B : "null"));
  EXPECT_EQ(Rows("SELECT a, b FROM kxw_rows ORDER BY id"), expected);
}

// The wait cursor goes up once for a whole apply, not once a row, and comes down whether the
// apply succeeds or fails.
TEST_P(SqlWriteBack, ApplyShowsTheWaitCursorOnceAndRestoresIt) {
  Exec("CREATE TABLE kxw_rows (id INTEGER PRIMARY KEY, a INTEGER, b VARCHAR(10))");
  Exec("INSERT INTO kxw_rows VALUES (1, 1, 'x')");
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing apply" : "apply");
    QueryPtr q = LiveQuery("SELECT id, a, b FROM kxw_rows ORDER BY id", true);
    for (int id = 10; id < 13; ++id) {
      q->Append();
      // A second row with key 1 makes the apply fail on the database.
      q->FieldByName("id")->SetAsInteger(fails && id == 12 ? 1 : id + (fails ? 10 : 0));
      q->FieldByName("a")->SetAsInteger(id);
      q->Post();
    }
    Screen()->SetCursor(crHandPoint);
    std::vector<std::pair<TCursor, TCursor>> changes;
    Screen()->SetOnCursorChange([&](TCursor from, TCursor to) { changes.emplace_back(from, to); });
    // The dataset's own apply: the database's would add its transaction's start and commit.
    const std::string error = ErrorOf([&] { q->ApplyUpdates(); });
    Screen()->SetOnCursorChange(nullptr);
    EXPECT_EQ(error != "<no exception>", fails) << error;
    EXPECT_EQ(changes, (std::vector<std::pair<TCursor, TCursor>>{{crHandPoint, crSQLWait}, {crSQLWait, crHandPoint}}));
    EXPECT_EQ(Screen()->Cursor(), crHandPoint);
    EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);
    Screen()->SetCursor(crDefault);
    if (!fails) q->CommitUpdates();
  }
  EXPECT_EQ(Rows("SELECT id, a FROM kxw_rows ORDER BY id"), (std::vector<std::string>{"1:1", "10:10", "11:11", "12:12"}));
}

INSTANTIATE_TEST_SUITE_P(Dbms, SqlWriteBack, kxtest::AllDbms(), DbmsName);

}  // namespace
}  // namespace kxtest
