// The call layer: which codes succeed, how diagnostics become messages, the context suffix,
// and the SQLSTATE of information results.
#include "platform/rtl/application.h"
#include "tests/sql/sql_fixture.h"

namespace {

using kxtest::Dbms;

TEST(SqlCallLayer, OnlySuccessAndInformationSucceed) {
  const struct {
    SQLRETURN code;
    bool ok;
  } cases[] = {{SQL_SUCCESS, true},   {SQL_SUCCESS_WITH_INFO, true}, {SQL_STILL_EXECUTING, false}, {SQL_NEED_DATA, false},
               {SQL_NO_DATA, false},  {SQL_ERROR, false},            {SQL_INVALID_HANDLE, false}};
  for (const auto& row : cases) EXPECT_EQ(kx::SQL_SUCCEEDED(row.code), row.ok) << "code " << row.code;
  EXPECT_EQ(kx::errDescript(SQL_ERROR), "");
}

TEST(SqlCallLayer, CharSetToListStopsAtTheDoubleNul) {
  host::TStringList list;
  list.Add("old");
  // Units: "ab", a NUL, three units, a double NUL, then "x" and "y". The double NUL ends the set,
  // so "x" and "y" never reach the list. The earlier "old" entry is replaced rather than kept,
  // which leaves a count of 2.
  const char16_t chars[] = {u'a', u'b', 0, 0xE4, 0xD83D, 0xDE00, 0, 0, u'x', 0, u'y'};
  kx::CharSetToList(std::u16string_view(chars, std::size(chars)), &list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), "ab");
  // The second entry holds the three UTF-16 units between the first NUL and the double NUL,
  // converted to UTF-8, with the two surrogate units joined into one character.
  EXPECT_EQ(list.Get(1), "\xC3\xA4\xF0\x9F\x98\x80");
  // Characters after the last NUL are not added.
  const char16_t tail[] = {u'a', 0, u'b'};
  kx::CharSetToList(std::u16string_view(tail, std::size(tail)), &list);
  // The list is again replaced rather than appended to, so only "a" remains.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0), "a");
}

// Utf8CompleteLength counts the bytes up to the end of the last whole UTF-8 character, so a
// sequence cut short at the end is dropped together with its lead byte.
TEST(SqlCallLayer, Utf8CompleteLengthNeverKeepsAHalfCharacter) {
  EXPECT_EQ(kx::Utf8CompleteLength("abc"), 3u);
  EXPECT_EQ(kx::Utf8CompleteLength("a\xE2\x82\xAC"), 4u);
  // A three-byte sequence cut after two bytes leaves only the leading "a", giving 1; the next line
  // does the same with a four-byte sequence cut after three bytes.
  EXPECT_EQ(kx::Utf8CompleteLength("a\xE2\x82"), 1u);
  EXPECT_EQ(kx::Utf8CompleteLength("a\xF0\x9F\x98"), 1u);
  // A lone lead byte leaves nothing complete, so the length is 0.
  EXPECT_EQ(kx::Utf8CompleteLength("\xC3"), 0u);
}

TEST(SqlErrors, WithoutAHandleTheCodeAndTheComponentAreReported) {
  // sqlHome has to run before the first ODBC call, so that the private configuration it points the
  // environment at is the one used.
  kxtest::sqlHome();
  // A named session without a component name.
  EXPECT_EQ(kxtest::ErrorOf([] { kx::EKxSqlEngineError(kx::KxSqlSession, nullptr, SQL_HANDLE_ENV, SQL_ERROR).Raise(); }),
            "ODBC error -1. Session name is KxSqlDefault. Cannot name the component");
  // An unnamed temporary database that no dataset uses cannot be named.
  kxtest::DatabasePtr db(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  db->SetTemporary(true);
  // SQL_NO_DATA is not a success code, so Check raises, and the message starts with its value,
  // 100.
  EXPECT_EQ(kxtest::ErrorOf([&] { db->Check(SQL_NO_DATA); }), "ODBC error 100. Cannot name the component");
  db->SetTemporary(false);
  // Once the database is not temporary, the message gives its own name.
  db->SetName("Orders");
  EXPECT_EQ(kxtest::ErrorOf([&] { db->Check(SQL_NO_DATA); }), "ODBC error 100. Component is Orders");
  // Information passes Check without an exception, as SQL_SUCCEEDED predicts.
  EXPECT_EQ(kxtest::ErrorOf([&] { db->Check(SQL_SUCCESS_WITH_INFO); }), "<no exception>");
}

// A dataset of this package as far as sessions and error messages see one.
class StubDataSet : public host::TComponent, public kx::IKxDataSetLink, public kx::IKxSqlDataSet {
 public:
  // The owner is handed to host::TComponent; in the test below the form is the owner, and the
  // query is never deleted on its own.
  explicit StubDataSet(host::TComponent* owner) : host::TComponent(owner) {}
  std::string GetSessionName() const override { return {}; }
  void SetSessionName(const std::string&) override {}
  void AssignSessionName(const std::string&) override {}
  // A temporary database's error message uses this lookup to find a dataset that uses it.
  kx::TKxAbsDatabase* GetDatabase() override { return Database; }
  void ApplyUpdates() override {}
  void CommitUpdates() override {}
  void Disconnect() override {}
  // Set by the test to tie this dataset to a database; null means it uses none.
  kx::TKxAbsDatabase* Database = nullptr;
};

TEST(SqlErrors, ATemporaryDatabaseIsDescribedByTheDatasetThatUsesIt) {
  kxtest::sqlHome();
  // The form gets the application as owner but is still freed by the unique_ptr when the test
  // ends.
  std::unique_ptr<host::TComponent, kxtest::ComponentDeleter> form(host::TComponent::Create<host::TComponent>(host::Application()));
  form->SetName("Form1");
  auto* query = host::TComponent::Create<StubDataSet>(form.get());
  query->SetName("Query1");
  kxtest::DatabasePtr db(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  db->SetTemporary(true);
  EXPECT_EQ(kxtest::ErrorOf([&] { db->Check(SQL_ERROR); }), "ODBC error -1. Cannot name the component");
  query->Database = db.get();
  // With the link set, the message names the dataset and its owner instead of the database.
  EXPECT_EQ(kxtest::ErrorOf([&] { db->Check(SQL_ERROR); }), "ODBC error -1. Component is Query1, owned by Form1");
  EXPECT_TRUE(kx::KxSqlSession->IsValidDataSet(query));
  // A plain component, which lacks the dataset interfaces, is not accepted.
  EXPECT_FALSE(kx::KxSqlSession->IsValidDataSet(form.get()));
}

TEST(SqlErrors, InstallerErrorsCollectTheInstallersMessages) {
  kxtest::sqlHome();
  // A DSN request for a driver that is not installed.
  const BOOL ok = SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "No Such Driver", "DSN=x\0\0");
  ASSERT_FALSE(ok);
  try {
    // CheckInstaller must raise the errors left by the failed call above; reaching FAIL means it
    // returned.
    kx::KxSqlSession->CheckInstaller(false);
    FAIL() << "no exception";
  } catch (const kx::EKxSqlInstallerEngineError& e) {
    EXPECT_EQ(e.GetErrorType(), kx::dbmeLocalSql);
    ASSERT_GE(e.GetErrorCount(), 1);
    EXPECT_GT(e.GetErrors(0).GetNativeError(), 0);
    const std::string m = e.Message();
    EXPECT_NE(m.find(". Session name is KxSqlDefault"), std::string::npos) << m;
    // The message ends with the session suffix and gets no final period after it.
    EXPECT_NE(m.back(), '.');
  }
}

// ---- on both DBMSs ------------------------------------------------------------------------------------

class SqlFailures : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    // A skip in SetUp returns before db is set, and the test body does not run.
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = kxtest::openDatabase(GetParam());
    db->SetName("SqlDb");
  }
  bool pg() const { return GetParam() == Dbms::PostgreSQL; }
  kxtest::DatabasePtr db;
};

TEST_P(SqlFailures, FailingStatementsCarryStateNativeErrorAndMessage) {
  kxtest::dropTable(db.get(), "kx_fail");
  db->Execute("CREATE TABLE kx_fail (id INTEGER PRIMARY KEY)");
  // Row 1 exists so that the third case's insert of id 1 breaks the primary key.
  db->Execute("INSERT INTO kx_fail VALUES (1)");
  struct Case {
    const char* name;
    const char* sql;
    // Per DBMS (engine, PostgreSQL, MariaDB): the state, the native error, part of the message.
    const char* state[3];
    std::int32_t native[3];
    const char* text[3];
  };
  const Case cases[] = {
      {"syntax error", "SELEC 1", {"42000", "42601", "42000"}, {-10001, 1, 1064},
       {"syntax error", "syntax error", "SQL syntax"}},
      {"missing table", "SELECT * FROM kx_missing", {"42S02", "42P01", "42S02"}, {-10001, 1, 1146},
       {"kx_missing", "kx_missing", "kx_missing"}},
      {"constraint violation", "INSERT INTO kx_fail VALUES (1)", {"23000", "23505", "23000"}, {-11555, 1, 1062},
       {"kx_fail", "kx_fail", "Duplicate entry"}},
  };
  // Dbms values index the per-DBMS arrays as Engine 0, PostgreSQL 1, MariaDB 2. For example,
  // MariaDB's missing table expects 42S02 with native error 1146.
  const auto dbms = static_cast<std::size_t>(GetParam());
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    try {
      db->Execute(row.sql);
      // ADD_FAILURE is used rather than FAIL so that the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const kx::EKxSqlEngineError& e) {
      EXPECT_EQ(e.GetErrorCode(), SQL_ERROR);
      ASSERT_GE(e.GetErrorCount(), 1);
      EXPECT_EQ(e.FirstSqlState(), row.state[dbms]);
      EXPECT_EQ(e.GetErrors(0).GetNativeError(), row.native[dbms]);
      const std::string m = e.Message();
      EXPECT_NE(m.find(row.text[dbms]), std::string::npos) << m;
      const std::string suffix = ". Component is SqlDb";
      ASSERT_GT(m.size(), suffix.size());
      EXPECT_EQ(m.substr(m.size() - suffix.size()), suffix) << m;
      // The character just before the suffix must not be a period, newline or space: the driver's
      // text and the suffix meet with a single ". ".
      const char before = m[m.size() - suffix.size() - 1];
      EXPECT_TRUE(before != '.' && before != '\n' && before != ' ') << m;
    }
  }
}

TEST_P(SqlFailures, InformationPassesAndItsStateIsReadEvenWhenTheMessageIsLong) {
  if (GetParam() == Dbms::MariaDB) GTEST_SKIP() << "MariaDB's driver never answers with information";
  std::string sql;
  if (pg()) {
    // A notice is information with state 00000 on this server; a long warning is 01000.
    db->Execute("DO $$BEGIN RAISE NOTICE 'hello'; END$$");
    sql = "DO $$BEGIN RAISE WARNING '" + std::string(400, 'w') + "'; END$$";
  } else {
    // The engine's driver reads this hint and answers the SELECT with information of state 01000.
    sql = "SELECT 1 /*+KX exec_info=01000 */";
  }
  kx::TOdbcStmt stmt;
  // A raw statement on the database's connection handle shows the driver's return code directly,
  // not through the component.
  ASSERT_TRUE(kx::SQL_SUCCEEDED(stmt.Allocate(db->GetHandle())));
  const SQLRETURN rc = SQLExecDirect(stmt.Get(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  // The state is read even after a message of over 400 characters on PostgreSQL.
  EXPECT_EQ(kx::GetSQLStateOf(SQL_HANDLE_STMT, stmt.Get()), "01000");
  // The database component reports no SQLSTATE after information.
  EXPECT_EQ(db->GetSQLState(0), "");
}

TEST_P(SqlFailures, UpdatingNoRowIsNoError) {
  kxtest::dropTable(db.get(), "kx_fail");
  db->Execute("CREATE TABLE kx_fail (id INTEGER PRIMARY KEY)");
  // PostgreSQL answers SQL_NO_DATA here, our engine SQL_SUCCESS with a count of 0.
  EXPECT_EQ(db->Execute("UPDATE kx_fail SET id = 2 WHERE id = 1"), 0);
  // Execute returns the affected row count, one for this insert and one for the delete.
  EXPECT_EQ(db->Execute("INSERT INTO kx_fail VALUES (1)"), 1);
  EXPECT_EQ(db->Execute("DELETE FROM kx_fail WHERE id = 1"), 1);
}

// Each test runs once per DBMS, named by DbmsName; a DBMS not started for the run skips in SetUp.
INSTANTIATE_TEST_SUITE_P(Dbms, SqlFailures, kxtest::AllDbms(), kxtest::DbmsName);

}  // namespace
