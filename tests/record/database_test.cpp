// The record-level database: connection strings and open flags, joined administrator logins,
// the password retry, shared handles, transactions and save points seen from a second session.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/os.h"
#include "tests/record/record_fixture.h"

namespace rcxtest {
namespace {

// Fixture shared by the tests below. Each test starts with a session component named Session1
// whose session name is S1, and MakeDatabase attaches to S1 unless told otherwise.
class DatabaseTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    session = MakeSession("Session1", "S1");
  }
  void TearDown() override {
    // Several tests install a login callback whose lambda captures their locals by reference.
    // Clearing it before the base teardown keeps a finished test's lambda from being called later.
    kx::SetDatabaseLoginDialogProc(nullptr);
    RecordTest::TearDown();
  }

  // The component name and the session name are separate. Databases find their session through the
  // session name given to SetSessionName, not through the component name.
  kx::TKxSession* MakeSession(const char* name, const char* sessionName) {
    auto* s = host::TComponent::Create<kx::TKxSession>(form);
    s->SetName(name);
    s->SetSessionName(sessionName);
    return s;
  }

  // A null owner falls back to form. A null name leaves the component unnamed, which the
  // save-point test relies on. The shared flag and the names are all set before any Open.
  kx::TKxDatabase* MakeDatabase(const char* databaseName, const char* sessionName = "S1",
                                host::TComponent* owner = nullptr, const char* name = "Database1",
                                bool shared = false) {
    auto* d = host::TComponent::Create<kx::TKxDatabase>(owner != nullptr ? owner : form);
    if (name != nullptr) d->SetName(name);
    d->SetHandleShared(shared);
    d->SetSessionName(sessionName);
    d->SetDatabaseName(databaseName);
    return d;
  }

  // Secures TESTDB with an administrator ADM and a user bob.
  void Secure() {
    // ADM is given the RCX_USER_ADMIN flag and bob is given 0. ASSERT in this void helper only
    // returns from the helper, so the calling test continues.
    ASSERT_EQ(VoskSetDatabaseUser(ses, db, "ADM", "adm", RCX_USER_ADMIN), 0);
    ASSERT_EQ(VoskSetDatabaseUser(ses, db, "bob", "b", 0), 0);
  }

  // Opens the table through the database's own session and handle, so the count is what that
  // session sees, including rows from its own uncommitted transaction. EXPECT is used because
  // ASSERT cannot return a value, and -1 remains if the count call fails.
  std::int32_t RecordCount(kx::TKxDatabase* database, const char* table) {
    const std::uint32_t s = dynamic_cast<kx::TKxSession*>(database->GetSession())->GetHandle();
    std::uint32_t h = 0;
    EXPECT_EQ(VoskOpenTable(s, database->GetHandle(), table, 0, 0, &h), 0);
    std::int32_t count = -1;
    EXPECT_EQ(VoskGetRecordCount(h, &count), 0);
    VoskCloseTable(s, h);
    return count;
  }

  // Writes a single row whose column 1 is the 4-byte value, then commits it with UpdateRecord and
  // closes the table.
  void Insert(kx::TKxDatabase* database, const char* table, std::int32_t value) {
    const std::uint32_t s = dynamic_cast<kx::TKxSession*>(database->GetSession())->GetHandle();
    std::uint32_t h = 0;
    ASSERT_EQ(VoskOpenTable(s, database->GetHandle(), table, 0, 0, &h), 0);
    ASSERT_EQ(VoskInitUpdate(s, h, RCX_INIT_INSERT), 0);
    ASSERT_EQ(VoskSetColumn(s, h, 1, &value, 4, 0, 0, nullptr), 0);
    ASSERT_EQ(VoskUpdateRecord(s, h), 0);
    VoskCloseTable(s, h);
  }

  kx::TKxSession* session = nullptr;
};

TEST_F(DatabaseTest, ConnectionStringsNameTheHost) {
  // Creates a directory named after SRV1 under the test home, so that a session with server name
  // SRV1 has a server to connect to.
  std::filesystem::create_directories(home.home() + "/servers/SRV1");
  {
    // A database of the same name on the simulated server, with a table of its own.
    auto* remote = MakeSession("Remote", "R");
    remote->SetServerName("SRV1");
    host::TStringList params;
    params.Add("PATH=");
    remote->AddAlias("TESTDB", &params);
    auto* database = MakeDatabase("TESTDB", "R", nullptr, "RemoteDb");
    database->Open();
    std::uint32_t h = 0;
    ASSERT_EQ(VoskCreateTable(remote->GetHandle(), database->GetHandle(), "ONSERVER", &h), 0);
    RCX_COLUMNDEF def{sizeof(RCX_COLUMNDEF), kInteger, 4, 0, 0, 0, nullptr, nullptr};
    std::uint32_t id = 0;
    ASSERT_EQ(VoskCreateColumn(remote->GetHandle(), h, "ID", &def, &id), 0);
    ASSERT_EQ(VoskCloseTable(remote->GetHandle(), h), 0);
    delete remote;
  }
  struct Row {
    std::string server;
    bool remote;  // the server's database, else the local one
    const char* error;
  };
  // An empty server name, localhost and the computer's own name all reach the local TESTDB, which
  // has no ONSERVER table, so the count is 0. SRV1 reaches the database holding that table, so the
  // count is 1. An unknown server fails at Open and stays disconnected.
  const Row rows[] = {
      {"", false, nullptr},
      {"localhost", false, nullptr},
      {host::GetComputerName(), false, nullptr},
      {"SRV1", true, nullptr},
      {"NOSUCHSERVER", false, "No such database"},
  };
  for (const Row& r : rows) {
    // The probe database is owned by s, and each pass deletes s before the next pass reuses the
    // names Probe and P.
    auto* s = MakeSession("Probe", "P");
    s->SetServerName(r.server);
    auto* database = MakeDatabase("TESTDB", "P", s, "ProbeDb");
    if (r.error != nullptr) {
      EXPECT_NE(ErrorOf([&] { database->Open(); }).find(r.error), std::string::npos) << r.server;
      EXPECT_FALSE(database->GetConnected());
    } else {
      database->Open();
      host::TStringList tables;
      s->GetTableNames("TESTDB", "ONSERVER", false, false, &tables);
      EXPECT_EQ(tables.Count(), r.remote ? 1 : 0) << r.server;
    }
    delete s;
  }
}

TEST_F(DatabaseTest, ExclusiveOpenKeepsOtherSessionsOut) {
  // The handle is zeroed after the session ends, so later fixture code does not use a handle that
  // is gone.
  VoskEndSession(ses);  // the fixture's own session has TESTDB open
  ses = 0;
  auto* first = MakeDatabase("TESTDB");
  first->SetExclusive(true);
  first->Open();
  auto* other = MakeSession("Session2", "S2");
  auto* second = MakeDatabase("TESTDB", "S2", other, "Database2");
  // Once the first session holds TESTDB exclusively, a second session is refused. After the first
  // closes, the same Open succeeds.
  EXPECT_NE(ErrorOf([&] { second->Open(); }).find("Database exclusively locked"), std::string::npos);
  first->Close();
  EXPECT_NO_THROW(second->Open());
}

TEST_F(DatabaseTest, SystemDataSourceWithATranslatorTurnsOnOemConversion) {
  {
    // The inner scope closes the stream, so the file is flushed before IsOEMConverted reads it.
    // TESTDB names a translator, and PLAIN leaves TranslationDLL empty.
    std::ofstream ini(SystemOdbcIni());
    ini << "[TESTDB]\nDriver=Kestrin ODBC Engine Interface\nTranslationDLL=/usr/lib/kxoem.so\n\n"
        << "[PLAIN]\nDriver=Kestrin ODBC Engine Interface\nTranslationDLL=\n";
  }
  // True only for a source whose translator entry is non-empty. An empty entry and an absent
  // source both give false.
  EXPECT_TRUE(kx::TKxDatabase::IsOEMConverted("TESTDB"));
  EXPECT_FALSE(kx::TKxDatabase::IsOEMConverted("PLAIN"));
  EXPECT_FALSE(kx::TKxDatabase::IsOEMConverted("NOSUCH"));
  auto* database = MakeDatabase("TESTDB");
  database->Open();
  EXPECT_TRUE(database->GetOEMConversion());
  // Text goes through the conversion both ways.
  std::uint32_t h = MakeTable("OEMTEXT", {{"ID", kInteger, 4}, {"T", kVarText, 20}});
  VoskCloseTable(ses, h);
  const std::uint32_t s = session->GetHandle();
  ASSERT_EQ(VoskOpenTable(s, database->GetHandle(), "OEMTEXT", 0, 0, &h), 0);
  ASSERT_EQ(VoskInitUpdate(s, h, RCX_INIT_INSERT), 0);
  const char text[] = "Grüße";
  // sizeof includes the terminating nul. The UTF-8 bytes are G, r, two for ü, two for ß and e,
  // which is 7, plus the nul gives 8.
  ASSERT_EQ(VoskSetColumn(s, h, 2, text, sizeof text, 0, 0, nullptr), 0);
  ASSERT_EQ(VoskUpdateRecord(s, h), 0);
  char back[32] = {};
  std::uint32_t n = 0;
  ASSERT_EQ(VoskRetrieveColumn(s, h, 2, back, sizeof back, &n, nullptr), 0);
  EXPECT_STREQ(back, "Grüße");
  VoskCloseTable(s, h);
  database->Close();
  // ErrorOf returns "<no exception>" when nothing throws. The setting may change while closed and
  // is refused while open.
  EXPECT_EQ(ErrorOf([&] { database->SetOEMConversion(false); }), "<no exception>");
  database->Open();
  EXPECT_EQ(ErrorOf([&] { database->SetOEMConversion(false); }),
            "Cannot perform this operation on an open database. Component is Database1, owned by Form1");
}

TEST_F(DatabaseTest, AdministratorCredentialsJoinTheUsersOwn) {
  Secure();
  auto* database = MakeDatabase("TESTDB");
  database->GetParams()->Add("USER NAME=bob");
  database->GetParams()->Add("PASSWORD=wrong");
  database->SetLoginPrompt(false);
  // With no prompt and no administrator set, bob's wrong password is refused outright.
  const std::string refused = ErrorOf([&] { database->Open(); });
  EXPECT_NE(refused.find("Invalid password"), std::string::npos) << refused;
  // The administrator is set on the session, not the database, yet it takes effect on the
  // database's next Open and leaves it secured.
  session->SetServerAdminUser("ADM");
  session->SetServerAdminPassword("adm");
  EXPECT_NO_THROW(database->Open()) << "bob___ADM with wrong___adm logs in as the administrator";
  EXPECT_TRUE(database->GetIsSecured());
}

TEST_F(DatabaseTest, RefusedLoginAsksOnceAndTriesOnceMore) {
  Secure();
  int asked = 0;
  std::string answer = "b";
  // The callback counts its calls, checks the database name and always accepts. It replies with
  // bob and the current answer, which is captured by reference so that later assignments change
  // the reply.
  kx::SetDatabaseLoginDialogProc([&](const std::string& name, std::string& user, std::string& password) {
    ++asked;
    EXPECT_EQ(name, "TESTDB");
    user = "bob";
    password = answer;
    return true;
  });
  auto* database = MakeDatabase("TESTDB");
  database->SetLoginPrompt(true);
  // With empty params and the prompt on, the first attempt is refused, the dialog is asked once,
  // and the retry with b connects.
  database->Open();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(database->GetConnected());
  database->Close();

  asked = 0;
  answer = "wrong";
  // Params are cleared so this second Open, like the first, rests only on the dialog's answer.
  database->GetParams()->Clear();
  const std::string message = ErrorOf([&] { database->Open(); });
  EXPECT_EQ(asked, 1) << "one retry only";
  EXPECT_NE(message.find("Invalid password"), std::string::npos) << message;
  EXPECT_NE(message.find("Component is Database1, owned by Form1"), std::string::npos) << message;
  // A failed retry leaves no handle behind.
  EXPECT_EQ(database->GetHandle(), 0u);

  // A callback that returns false cancels the login, which gives a different message from a
  // refused password.
  kx::SetDatabaseLoginDialogProc([&](const std::string&, std::string&, std::string&) { return false; });
  EXPECT_EQ(ErrorOf([&] { database->Open(); }),
            "Cannot connect to database 'TESTDB'. Component is Database1, owned by Form1");

  database->SetLoginPrompt(false);
  const std::string refused = ErrorOf([&] { database->Open(); });
  EXPECT_NE(refused.find("Invalid password"), std::string::npos) << "without the prompt the refusal is reported at once";
}

TEST_F(DatabaseTest, TransactionsAreSeenFromAnotherSessionOnlyWhenCommitted) {
  // T is created through the fixture and closed. database and watcher sit in different sessions,
  // S1 and S2, so the watcher sees only committed rows.
  std::uint32_t h = MakeTable("T", {{"ID", kInteger, 4}});
  VoskCloseTable(ses, h);
  auto* database = MakeDatabase("TESTDB");
  database->Open();
  auto* other = MakeSession("Session2", "S2");
  auto* watcher = MakeDatabase("TESTDB", "S2", other, "Watcher");
  watcher->Open();

  database->StartTransaction();
  EXPECT_TRUE(database->GetInTransaction());
  // With no clash, the save point takes the component's name.
  EXPECT_EQ(database->GetTransactSavepointName(), "Database1");
  Insert(database, "T", 1);
  EXPECT_EQ(RecordCount(database, "T"), 1);
  EXPECT_EQ(RecordCount(watcher, "T"), 0);
  database->Rollback();
  EXPECT_EQ(RecordCount(database, "T"), 0);

  database->StartTransaction();
  Insert(database, "T", 2);
  // Only the row with value 2 is committed. The row with value 1 was rolled back, so the watcher
  // counts 1.
  database->Commit();
  EXPECT_FALSE(database->GetInTransaction());
  EXPECT_EQ(RecordCount(watcher, "T"), 1);

  EXPECT_EQ(ErrorOf([&] { database->Commit(); }), "Currently not in transaction. Component is Database1, owned by Form1");
  database->StartTransaction();
  EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }),
            "Nested transactions not supported. Component is Database1, owned by Form1");
  // Ends the open transaction so the test leaves none behind.
  database->Rollback();
}

TEST_F(DatabaseTest, SavePointNamesInUseAreSkipped) {
  auto* formB = host::TComponent::Create<host::TComponent>(form);
  formB->SetName("FormB");
  auto* formC = host::TComponent::Create<host::TComponent>(form);
  formC->SetName("FormC");
  AddDatabase("TESTDB2");
  AddDatabase("TESTDB3");
  // All three components are named Database1 but have different owners. For b, Database1 is
  // already in use by a, so it expects the name with 0 appended, Database10. For c, with both
  // taken, it expects Database11.
  auto* a = MakeDatabase("TESTDB");
  auto* b = MakeDatabase("TESTDB2", "S1", formB);
  auto* c = MakeDatabase("TESTDB3", "S1", formC);
  a->Open();
  b->Open();
  c->Open();
  a->StartTransaction();
  b->StartTransaction();
  c->StartTransaction();
  EXPECT_EQ(a->GetTransactSavepointName(), "Database1");
  EXPECT_EQ(b->GetTransactSavepointName(), "Database10");
  EXPECT_EQ(c->GetTransactSavepointName(), "Database11");
  // Transactions are ended in the reverse order they were started.
  c->Commit();
  b->Commit();
  a->Rollback();

  delete a;
  // A component with no name falls back to its database name, TESTDB, for the save point.
  auto* unnamed = MakeDatabase("TESTDB", "S1", form, nullptr);
  unnamed->Open();
  unnamed->StartTransaction();
  EXPECT_EQ(unnamed->GetTransactSavepointName(), "TESTDB");
  unnamed->Rollback();
}

TEST_F(DatabaseTest, SharedHandlesAndForeignHandles) {
  // Both databases are shared, sit in the same session, have the same name and point to TESTDB
  // under different owners. The second Open reuses the first's handle.
  auto* first = MakeDatabase("TESTDB", "S1", form, "Database1", true);
  first->Open();
  auto* formB = host::TComponent::Create<host::TComponent>(form);
  formB->SetName("FormB");
  auto* second = MakeDatabase("TESTDB", "S1", formB, "Database1", true);
  second->Open();
  EXPECT_EQ(second->GetHandle(), first->GetHandle()) << "the handle is shared";
  second->Close();
  EXPECT_TRUE(first->GetConnected()) << "the other database keeps the shared handle";
  EXPECT_FALSE(second->GetConnected());
  // GetTables needs an open database, so this shows first still holds a working handle.
  EXPECT_NO_THROW(first->GetTables());
}

TEST_F(DatabaseTest, ForeignHandlesAreRefused) {
  auto* database = MakeDatabase("TESTDB");
  // db belongs to the fixture's session, not S1, so it is refused. Zero is accepted.
  EXPECT_EQ(ErrorOf([&] { database->SetHandle(db); }),
            "Database handle owned by a different session. Component is Database1, owned by Form1");
  EXPECT_NO_THROW(database->SetHandle(0));
}

TEST_F(DatabaseTest, DirectoryAndCatalogues) {
  auto* database = MakeDatabase("TESTDB");
  // A closed database reports an empty directory and refuses catalogue calls.
  EXPECT_EQ(database->GetDirectory(), "");
  EXPECT_EQ(ErrorOf([&] { database->GetTables(); }),
            "Cannot perform this operation on a closed database. Component is Database1, owned by Form1");
  database->Open();
  EXPECT_FALSE(database->GetIsSecured());
  // The table is created after Open, and GetTables still lists it.
  std::uint32_t h = MakeTable("LISTED", {{"ID", kInteger, 4}});
  VoskCloseTable(ses, h);
  kx::TRCXTableCollection* tables = database->GetTables();
  bool found = false;
  for (int i = 0; i < tables->Count(); ++i) found = found || tables->Items(i)->TableName == "LISTED";
  EXPECT_TRUE(found);
  database->FlushSchemaCache("LISTED");
  // Flushing the table's schema marks the collection as unfilled.
  EXPECT_FALSE(tables->GetFilled());
  EXPECT_EQ(database->GetStoredProcs()->Count(), 0);
  database->Close();
  // tables still points into the database, which outlives Close, so it can be counted after Close.
  EXPECT_EQ(tables->Count(), 0) << "disconnecting clears the catalogues";
}

}  // namespace
}  // namespace rcxtest
