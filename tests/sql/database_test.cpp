// The SQL database: connection strings and logins, the engine-version check, the login
// retry, transactions seen from a second connection, catalogues and shared handles.
#include <sqlite3.h>

#include <fstream>

#include "engines/store/catalog.h"
#include "tests/sql/sql_fixture.h"

namespace {

using kxtest::Dbms;

// Values are quoted so they stay one value: a value holding ';' or '}' is wrapped in braces, and
// each '}' inside is doubled. So "a;DBQ=/tmp/other}x" becomes "{a;DBQ=/tmp/other}}x}", and the DBQ
// inside it stays part of the password.
TEST(SqlConnectString, LoginValuesCannotAddKeywords) {
  std::string s = "DSN=x";
  kx::AppendConnectAttribute(s, "UID", "bob");
  kx::AppendConnectAttribute(s, "PWD", "a;DBQ=/tmp/other}x");
  EXPECT_EQ(s, "DSN=x;UID=bob;PWD={a;DBQ=/tmp/other}}x}");

  const struct {
    const char* given;
    const char* kept;
    const char* user;
    const char* password;
  } cases[] = {
      {"DSN=a;UID=bob;PWD=secret", "DSN=a", "bob", "secret"},
      {"DSN=a; uid = bob ;Pwd={se;cr}}et};X=1", "DSN=a;X=1", "bob ", "se;cr}et"},
      {"Driver={My;Driver};UIDX=1;PWD", "Driver={My;Driver};UIDX=1;PWD", "", ""},
  };
  // Login keys are matched with spaces trimmed and case ignored, then removed from the string and
  // returned unquoted. In the second row, " uid = bob " yields "bob " (the space after '=' is
  // dropped, the trailing one kept), and "{se;cr}}et}" yields "se;cr}et". In the third row, UIDX
  // is a different key and a bare PWD has no value, so nothing is taken.
  for (const auto& row : cases) {
    std::string user, password;
    bool hasUser = false, hasPassword = false;
    EXPECT_EQ(kx::StripLoginFromConnectString(row.given, user, password, hasUser, hasPassword), row.kept) << row.given;
    EXPECT_EQ(user, row.user) << row.given;
    EXPECT_EQ(password, row.password) << row.given;
  }
}

// MariaDB's (and MySQL's) driver must be asked for found rows, whatever the application's
// string or DSN says, without losing any of its other flags; other drivers are left alone.
TEST(SqlConnectString, MariaDbConnectionsAskForFoundRows) {
  // Two fake drivers are appended to the test's odbcinst.ini. The string is changed only when the
  // driver's library file name marks it as a MariaDB or MySQL driver. Whether that name is given
  // directly or reached through a driver section or a DSN, the section's own name does not decide
  // it.
  const std::string root = kxtest::sqlHome().root();
  std::ofstream(root + "/odbcinst.ini", std::ios::app)
      << "\n[KxFakeMaria]\nDriver=/opt/x/libmaodbc.so\n\n[KxFakePg]\nDriver=/opt/x/psqlodbca.so\n";
  kxtest::writeDsn("KxMariaOptions", "KxFakeMaria", {{"OPTIONS", "32"}});
  kxtest::writeDsn("KxMariaPlain", "KxFakeMaria", {{"SERVER", "h"}});
  kxtest::writeDsn("KxPgDsn", "KxFakePg", {{"OPTION", "8"}});
  const struct {
    const char* given;
    const char* used;
  } cases[] = {
      {"Driver=/usr/lib/libmaodbc.so;Server=h", "Driver=/usr/lib/libmaodbc.so;Server=h;OPTION=2"},
      {"Driver={KxFakeMaria};OPTION=8;Server=h", "Driver={KxFakeMaria};OPTION=10;Server=h"},
      {"driver=KxFakeMaria; option = 3;", "driver=KxFakeMaria; option = 3;"},  // already asked
      {"DRIVER=/x/libmyodbc8a.so;Options=16", "DRIVER=/x/libmyodbc8a.so;Options=18"},
      {"DSN=KxMariaOptions;UID=u", "DSN=KxMariaOptions;UID=u;OPTION=34"},  // the DSN's flags kept
      {"DSN=KxMariaOptions;OPTION=1", "DSN=KxMariaOptions;OPTION=3"},      // the string's win
      {"DSN=KxMariaPlain", "DSN=KxMariaPlain;OPTION=2"},
      {"Driver=/x/libmaodbc.so;PWD={a;OPTION=0}", "Driver=/x/libmaodbc.so;PWD={a;OPTION=0};OPTION=2"},
      {"Driver=/x/libmaodbc.so;OPTION=abc", "Driver=/x/libmaodbc.so;OPTION=abc"},  // not ours to judge
      {"DSN=KxPgDsn", "DSN=KxPgDsn"},
      {"Driver=KxFakePg;OPTION=8", "Driver=KxFakePg;OPTION=8"},
      {"DSN=KxSqlTest", "DSN=KxSqlTest"},
      {"DSN=NoSuchDsn", "DSN=NoSuchDsn"},
  };
  // Bit 2 is ORed into the existing flags. For example, 8 becomes 10, 16 becomes 18, and 3 is left
  // as written because the bit is already set. A DSN's OPTIONS of 32 gives 34 unless the string
  // has its own value (1 gives 3). Keys inside a braced value are not counted, and a non-numeric
  // value is not touched.
  for (const auto& row : cases) EXPECT_EQ(kx::KxAskForFoundRows(row.given), row.used) << row.given;
}

// The lowest supported version is 7.94.253: 7.94.252 and 6.99.999 fail, while 7.95.0 passes.
// Leading zeros parse, so "08.10.0300" gives 8, 10 and 300. Text that does not parse fully gives
// zeros for the fields it did not reach, and is then refused.
TEST(SqlEngineVersion, ParsedAndChecked) {
  const struct {
    const char* text;
    int major, minor, build;
    bool supported;
  } cases[] = {
      {"7.94.252", 7, 94, 252, false}, {"7.94.253", 7, 94, 253, true}, {"8.0.0", 8, 0, 0, true},
      {"08.10.0300", 8, 10, 300, true}, {"7.95.0", 7, 95, 0, true},    {"6.99.999", 6, 99, 999, false},
      {"garbage", 0, 0, 0, false},     {"7.94.253 x", 7, 94, 0, false},
  };
  for (const auto& row : cases) {
    // The outputs start at -1, so the "garbage" row shows that the parser writes zeros even when
    // nothing parses. The sub field is read but never checked.
    std::int16_t major = -1, minor = -1, build = -1, sub = -1;
    kx::ParseEngineVersion(row.text, major, minor, build, sub);
    EXPECT_EQ(major, row.major) << row.text;
    EXPECT_EQ(minor, row.minor) << row.text;
    EXPECT_EQ(build, row.build) << row.text;
    EXPECT_EQ(kx::KxSqlEngineVersionSupported(major, minor, build), row.supported) << row.text;
  }
}

TEST(SqlEngineVersion, OldEnginesAreRefusedWhenConnecting) {
  const struct {
    const char* version;
    const char* refusedAs;  // nullptr: accepted
    const char* reported;
  } cases[] = {
      {"7.94.252", "7.94, Build 252", nullptr},
      {"7.94.253", nullptr, "07.94.253.000"},
      {"8.0.0", nullptr, "08.00.000.000"},
      {"garbage", "0.0, Build 0", nullptr},
  };
  // Each row gets its own DSN, whose EngineVersion attribute sets the version the engine driver
  // reports.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.version);
    const std::string dsn = kxtest::uniqueName("KxVersion");
    kxtest::writeDsn(dsn, kx::KxSqlEngineDriver,
                     {{"DBQ", kxtest::sqlHome().root() + "/home/versions.db"}, {"EngineVersion", row.version}});
    kxtest::DatabasePtr db = kxtest::makeDatabase(Dbms::Engine);
    db->SetAliasName(dsn);
    const std::string error = kxtest::ErrorOf([&] { db->Open(); });
    if (row.refusedAs == nullptr) {
      EXPECT_EQ(error, "<no exception>");
      EXPECT_EQ(db->GetEngineVersion(), row.reported);
    } else {
      EXPECT_EQ(error.rfind("Some components used by this application require a newer version of the relational "
                            "database engine.\r\nDetected Kestrin.SQL version " +
                                std::string(row.refusedAs) +
                                ".\r\nKestrin.SQL version 7.94, Build 253 or newer is required.",
                            0),
                0u)
          << error;
      EXPECT_FALSE(db->GetConnected());
      EXPECT_EQ(db->GetHandle(), nullptr);
    }
  }
}

TEST(SqlEngineVersion, ARefusedConnectionIsClosedBeforeItIsFreed) {
  // An exclusive connection holds its database locked until it is disconnected; were the
  // refused connection only freed, the driver manager would keep it (and the lock) alive.
  const std::string file = kxtest::sqlHome().root() + "/home/exclusive.db";
  // OpenMode -4 opens the file exclusively. The second DSN points at the same file, so the CREATE
  // TABLE through it can only succeed if the refused connection was really disconnected.
  kxtest::writeDsn("KxOldExclusive", kx::KxSqlEngineDriver,
                   {{"DBQ", file}, {"EngineVersion", "7.94.252"}, {"OpenMode", "-4"}});
  kxtest::writeDsn("KxAfterExclusive", kx::KxSqlEngineDriver, {{"DBQ", file}});
  kxtest::DatabasePtr old = kxtest::makeDatabase(Dbms::Engine);
  old->SetAliasName("KxOldExclusive");
  EXPECT_NE(kxtest::ErrorOf([&] { old->Open(); }).find("Build 252"), std::string::npos);
  kxtest::DatabasePtr next = kxtest::makeDatabase(Dbms::Engine);
  next->SetAliasName("KxAfterExclusive");
  next->Open();
  EXPECT_EQ(kxtest::ErrorOf([&] { next->Execute("CREATE TABLE after_refusal (id INTEGER)"); }), "<no exception>");
}

// The engine database with a user; connections must log in.
std::string SecureDsn() {
  // The static lambda runs once per process. Through SQLite directly, it writes a catalogue with
  // one user into the file; the user's password holds both ';' and '}'. Later calls only return
  // the DSN name.
  static const std::string dsn = [] {
    const std::string file = kxtest::sqlHome().root() + "/home/secure.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(kxstore::ensureCatalogue(db), SQLITE_OK);
    EXPECT_EQ(kxstore::setUser(db, "ALICE", "se;cr}et", 0), SQLITE_OK);
    sqlite3_close(db);
    kxtest::writeDsn("KxSecure", kx::KxSqlEngineDriver, {{"DBQ", file}});
    return std::string("KxSecure");
  }();
  return dsn;
}

TEST(SqlLogin, ARejectedLoginIsAskedForOnceMore) {
  const struct {
    const char* name;
    bool loginPrompt;
    const char* secondPassword;
    int expectedPrompts;
    std::int32_t expectedNative;  // 0: connected
  } cases[] = {
      {"retry succeeds", true, "se;cr}et", 1, 0},
      {"second rejection propagates", true, "still wrong", 1, -1905},
      {"no prompt, no retry", false, "se;cr}et", 0, -1905},
  };
  // Each row opens with a wrong password first. OnLogin is invoked only when LoginPrompt is on; it
  // puts the row's password into the params for one retry. A second rejection is raised, not asked
  // for again.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    kxtest::DatabasePtr db = kxtest::makeDatabase(Dbms::Engine);
    db->SetAliasName(SecureDsn());
    db->GetParams()->Add("USER NAME=ALICE");
    db->GetParams()->Add("PASSWORD=wrong");
    db->SetLoginPrompt(row.loginPrompt);
    int prompts = 0;
    db->SetOnLogin([&](kx::TKxAbsDatabase*, host::TStrings* params) {
      ++prompts;
      params->SetValues("PASSWORD", row.secondPassword);
    });
    std::int32_t native = 0;
    try {
      db->Open();
    } catch (const kx::EKxSqlEngineError& e) {
      // If the exception carries no error records, 1 is stored. That fails the check for both a
      // connection (0) and the rejection's native code.
      native = e.GetErrorCount() > 0 ? e.GetErrors(0).GetNativeError() : 1;
    }
    EXPECT_EQ(prompts, row.expectedPrompts);
    EXPECT_EQ(native, row.expectedNative);
    EXPECT_EQ(db->GetConnected(), row.expectedNative == 0);
    // A failed connect leaves no session alias and the session unlocked.
    EXPECT_FALSE(db->GetConnected() ? false : kx::KxSqlSession->GetSessionAliases()->IndexOfAlias(db->GetDatabaseName()) >= 0);
    EXPECT_EQ(kx::KxSqlSession->GetLockCount(), 0);
  }
}

// The password reaches the driver only if AppendConnectAttribute braces it. Without the braces,
// its ';' would end the value early.
TEST(SqlLogin, APasswordWithSeparatorsReachesTheDriverWhole) {
  kxtest::DatabasePtr db = kxtest::makeDatabase(Dbms::Engine);
  db->SetAliasName(SecureDsn());
  db->GetParams()->Add("USER NAME=ALICE");
  db->GetParams()->Add("PASSWORD=se;cr}et");
  EXPECT_EQ(kxtest::ErrorOf([&] { db->Open(); }), "<no exception>");
}

// ---- on both DBMSs -------------------------------------------------------------------------------

class SqlDatabase : public testing::TestWithParam<Dbms> {
 protected:
  // Each test is skipped when its DBMS is not available in this environment.
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
  }
  bool pg() const { return GetParam() == Dbms::PostgreSQL; }

  // The count is read through a separate statement on the given connection. n stays -1 if
  // SQLGetData fails, and that failure is also reported by the EXPECT.
  static std::int64_t Count(kx::TKxSqlDatabase* db) {
    kxtest::Query q(db, "SELECT COUNT(*) FROM kx_tx");
    EXPECT_TRUE(q.fetch());
    SQLINTEGER n = -1;
    SQLLEN ind = 0;
    EXPECT_TRUE(kx::SQL_SUCCEEDED(SQLGetData(q.get(), 1, SQL_C_SLONG, &n, 0, &ind)));
    return n;
  }
};

// The reader is a second, independent connection. It sees a row only after the writer's
// transaction commits, so the counts prove isolation rather than the writer's own view.
TEST_P(SqlDatabase, CommitAndRollbackAsSeenFromASecondConnection) {
  auto writer = kxtest::openDatabase(GetParam());
  auto reader = kxtest::openDatabase(GetParam());
  kxtest::dropTable(writer.get(), "kx_tx");
  writer->Execute("CREATE TABLE kx_tx (id INTEGER)");

  writer->StartTransaction();
  // A second StartTransaction while one is open must raise an error and leave the first
  // transaction intact.
  EXPECT_EQ(kxtest::ErrorOf([&] { writer->StartTransaction(); }).rfind("Nested transactions not supported", 0), 0u);
  writer->Execute("INSERT INTO kx_tx VALUES (1)");
  EXPECT_EQ(Count(reader.get()), 0);
  writer->Commit();
  EXPECT_FALSE(writer->GetInTransaction());
  EXPECT_EQ(Count(reader.get()), 1);

  writer->StartTransaction();
  writer->Execute("INSERT INTO kx_tx VALUES (2)");
  writer->Rollback();
  EXPECT_EQ(Count(reader.get()), 1);
  EXPECT_EQ(Count(writer.get()), 1);
  // After Rollback there is no open transaction, so Commit raises an error.
  EXPECT_EQ(kxtest::ErrorOf([&] { writer->Commit(); }).rfind("Currently not in transaction", 0), 0u);
  // Auto-commit is back on: a statement now is seen at once.
  writer->Execute("INSERT INTO kx_tx VALUES (3)");
  EXPECT_EQ(Count(reader.get()), 2);
}

// The pattern is upper case while one table is stored in lower case; both must be listed. Each
// DBMS keeps at least one of the names in a different case from the pattern.
TEST_P(SqlDatabase, TableListsMatchThePatternInAnyCase) {
  auto db = kxtest::openDatabase(GetParam());
  kxtest::dropTable(db.get(), "kx_list_alpha");
  kxtest::dropTable(db.get(), "KX_LIST_BETA");  // MariaDB's names keep their case
  db->Execute("CREATE TABLE kx_list_alpha (id INTEGER)");
  db->Execute("CREATE TABLE KX_LIST_BETA (id INTEGER)");  // PostgreSQL keeps it in lower case
  host::TStringList names;
  kx::KxSqlSession->GetTableNames(db->GetDatabaseName(), "KX_LIST_*", false, false, &names);
  ASSERT_EQ(names.Count(), 2) << names.Text();
  EXPECT_TRUE(host::SameText(names.Get(0), "kx_list_alpha") || host::SameText(names.Get(1), "kx_list_alpha"));
  EXPECT_GE(names.IndexOf("kx_list_beta"), 0) << "names compare ignoring case";
  // The catalogue is cached until flushed.
  db->Execute("CREATE TABLE kx_list_gamma (id INTEGER)");
  // A table is added but the list is not re-read, so the count stays the same until
  // FlushSchemaCache. An empty argument flushes everything, and the next read then counts the new
  // table.
  EXPECT_EQ(db->GetTables()->Count(), db->GetTables()->Count());
  const int before = db->GetTables()->Count();
  db->FlushSchemaCache("");
  EXPECT_EQ(db->GetTables()->Count(), before + 1);
  kxtest::dropTable(db.get(), "kx_list_gamma");
}

TEST_P(SqlDatabase, ConnectionSettingsAreFixedWhileOpen) {
  auto db = kxtest::makeDatabase(GetParam());
  // The packet size can be set only while the database is closed, and it survives the Open.
  db->SetODBCPacketSize(4096);
  db->Open();
  EXPECT_TRUE(db->GetConnected());
  EXPECT_TRUE(db->GetIsSQLBased());
  EXPECT_EQ(kxtest::ErrorOf([&] { db->SetODBCPacketSize(0); }).rfind("Cannot perform this operation on an open database", 0), 0u);
  EXPECT_EQ(kxtest::ErrorOf([&] { db->SetAliasNameIsConnectionString(!db->GetAliasNameIsConnectionString()); })
                .rfind("Cannot perform this operation on an open database", 0),
            0u);
  EXPECT_EQ(db->GetODBCPacketSize(), 4096);
  EXPECT_FALSE(db->GetEngineVersion().empty());
}

TEST_P(SqlDatabase, ProcedureListsNameTheServersProcedures) {
  auto db = kxtest::openDatabase(GetParam());
  // Each DBMS needs its own DDL. The engine has no CREATE OR REPLACE, so it drops the procedure
  // first, and its parameter is referenced as :a.
  if (pg()) {
    db->Execute("CREATE OR REPLACE FUNCTION kx_proc(a integer) RETURNS integer AS 'SELECT a' LANGUAGE sql");
  } else if (GetParam() == Dbms::MariaDB) {
    db->Execute("CREATE OR REPLACE FUNCTION kx_proc(a INTEGER) RETURNS INTEGER RETURN a");
  } else {
    db->Execute("DROP PROCEDURE IF EXISTS kx_proc");
    db->Execute("CREATE PROCEDURE kx_proc (IN a INTEGER) AS SELECT :a");
  }
  host::TStringList names;
  // The procedure must appear both in the session's name list and in the database's own
  // StoredProcs list. SameText allows for case differences.
  kx::KxSqlSession->GetStoredProcNames(db->GetDatabaseName(), &names);
  EXPECT_GE(names.IndexOf("kx_proc"), 0) << names.Text();
  bool found = false;
  for (int i = 0; i < db->GetStoredProcs()->Count(); ++i)
    found = found || host::SameText(db->GetStoredProcs()->Items(i)->ProcName, "kx_proc");
  EXPECT_TRUE(found);
}

TEST_P(SqlDatabase, DisconnectingReleasesAndSharedHandlesPassOn) {
  auto first = kxtest::makeDatabase(GetParam());
  // Only a database with HandleShared set lets another database of the same session take its
  // connection handle.
  first->SetHandleShared(true);
  first->Open();
  auto second = kxtest::makeDatabase(GetParam());
  second->SetAliasName(first->GetAliasName());
  // A handle that no database of this session holds is refused.
  EXPECT_EQ(kxtest::ErrorOf([&] { second->SetHandle(reinterpret_cast<SQLHDBC>(0x1234)); })
                .rfind("Database handle owned by a different session", 0),
            0u);
  second->SetHandle(first->GetHandle());
  EXPECT_TRUE(second->GetConnected());
  EXPECT_EQ(second->GetHandle(), first->GetHandle());
  // The owner closes first; the connection stays usable for the database that took it.
  first->Close();
  EXPECT_FALSE(first->GetConnected());
  // The expected result of the same SELECT differs by DBMS: -1 on the engine, 1 on the others.
  EXPECT_EQ(second->Execute("SELECT 1"), GetParam() == Dbms::Engine ? -1 : 1);
  second->Close();
  EXPECT_EQ(second->GetHandle(), nullptr);
}

// Every TEST_P above runs once per DBMS from AllDbms, named by DbmsName.
INSTANTIATE_TEST_SUITE_P(Dbms, SqlDatabase, kxtest::AllDbms(), kxtest::DbmsName);

}  // namespace
