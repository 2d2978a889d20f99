// The record-level session: package globals, the engine session, aliases of the local machine
// and of a simulated remote server, and table listings.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/record/record_fixture.h"

namespace rcxtest {
namespace {

std::vector<std::string> Lines(const host::TStrings& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
  return lines;
}

class SessionTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    session = host::TComponent::Create<kx::TKxSession>(form);
    session->SetName("Session1");
    session->SetSessionName("S1");
  }
  kx::TKxSession* session = nullptr;
};

TEST(RecordPackage, DefaultSessionExistsFromTheStart) {
  ASSERT_NE(kx::MdxSessions, nullptr);
  ASSERT_NE(kx::MdxSession, nullptr);
  EXPECT_EQ(kx::MdxSession->GetSessionName(), "KxDefault");
  EXPECT_EQ(kx::MdxSessions->GetDefaultSession(), kx::MdxSession);
  EXPECT_EQ(kx::MdxSessions->FindSession(""), kx::MdxSession);
  EXPECT_EQ(kx::MdxSessions->FindSession("kxdefault"), kx::MdxSession);
}

TEST_F(SessionTest, SessionHandleLivesWhileActive) {
  EXPECT_FALSE(session->GetActive());
  const std::uint32_t handle = session->GetHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_TRUE(session->GetActive());
  auto* database = host::TComponent::Create<kx::TKxDatabase>(form);
  database->SetSessionName("S1");
  database->SetDatabaseName("TESTDB");
  database->Open();
  session->Close();
  EXPECT_FALSE(database->GetConnected()) << "ending the session closes its databases";
  EXPECT_EQ(VoskSetSessionOption(handle, RCX_OPT_LOCK_WAIT, 1), -1104) << "the engine session ended";

  auto* unnamed = host::TComponent::Create<kx::TKxSession>(form);
  EXPECT_EQ(ErrorOf([&] { unnamed->Open(); }), "Session name missing. Cannot name the component");
  EXPECT_EQ(unnamed->GetLockCount(), 0);
}

TEST_F(SessionTest, LocalAliasesAreAddedReadChangedAndDropped) {
  const std::string dict = home.home() + "/Dätën ÖÜ";  // multi-byte characters: lengths are bytes
  std::filesystem::create_directories(dict);
  host::TStringList params;
  params.Add("DDF_PATH=" + dict);
  params.Add("PATH=" + dict);
  params.Add("BOUND=TRUE");
  session->AddAlias("SALES", &params);

  host::TStringList names;
  session->GetAliasNames(&names);
  EXPECT_GE(names.IndexOf("SALES"), 0);
  EXPECT_GE(names.IndexOf("TESTDB"), 0);

  host::TStringList read;
  session->GetAliasParams("SALES", &read);
  EXPECT_EQ(Lines(read), (std::vector<std::string>{"DDF_PATH=" + dict, "PATH=" + dict, "INTEGRITY=TRUE",
                                                   "BOUND=TRUE"}));

  // A change keeps the whole multi-byte path.
  const std::string other = home.home() + "/Ändërung";
  std::filesystem::create_directories(other);
  host::TStringList change;
  change.Add("PATH=" + other);
  change.Add("INTEGRITY=FALSE");
  session->ModifyAlias("SALES", &change);
  session->GetAliasParams("SALES", &read);
  EXPECT_EQ(read.Values("PATH"), other);
  EXPECT_EQ(read.Values("DDF_PATH"), dict);
  EXPECT_EQ(read.Values("INTEGRITY"), "FALSE");

  // A change of a name the configuration does not know creates it.
  const std::string third = home.home() + "/third";
  std::filesystem::create_directories(third);
  host::TStringList fresh;
  fresh.Add("PATH=" + third);
  session->SaveAlias("NEWONE", &fresh, false);
  session->GetAliasParams("NEWONE", &read);
  EXPECT_EQ(read.Values("PATH"), third);

  session->DeleteAlias("SALES");
  EXPECT_NE(ErrorOf([&] { session->GetAliasParams("SALES", &read); }).find("Cannot locate the alias. Alias name: SALES"),
            std::string::npos);
  EXPECT_EQ(ErrorOf([&] { session->DeleteAlias("SALES"); }).substr(0, 23), "Cannot locate the alias");
}

TEST_F(SessionTest, StandardAliasesAndDecodedParameters) {
  session->SetConfigMode(kx::TConfigMode{kx::cfmSession});
  session->AddStandardAlias("LOCALONE", "/data/x");
  session->SetConfigMode(kx::TConfigMode{kx::cfmVirtual, kx::cfmPersistent, kx::cfmSession});
  host::TStringList read;
  session->GetAliasParams("LOCALONE", &read);
  EXPECT_EQ(Lines(read),
            (std::vector<std::string>{"DDF_PATH=/data/x", "PATH=/data/x", "INTEGRITY=True", "BOUND=False"}));

  host::TStringList given, result;
  given.Add("USER NAME=bob");
  given.Add("BOUND=");
  EXPECT_TRUE(session->DecodeAliasParams("NEW", &given, true, &result));
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"DDF_PATH=", "PATH=", "INTEGRITY=TRUE", "BOUND=FALSE",
                                                     "USER NAME=bob"}));
  host::TStringList nothing;
  nothing.Add("PATH=");
  EXPECT_FALSE(session->DecodeAliasParams("TESTDB", &nothing, false, &result)) << "no value given: no change";

  session->SetConfigMode(kx::TConfigMode{kx::cfmVirtual, kx::cfmSession});
  EXPECT_EQ(ErrorOf([&] { session->GetAliasParams("TESTDB", &read); }),
            "Cannot locate the alias. Component is Session1, owned by Form1");
}

TEST_F(SessionTest, RemoteServerAliasesGoThroughTheAdministrationLibrary) {
  std::filesystem::create_directories(home.home() + "/servers/SRV1");
  session->SetServerName("SRV1");
  EXPECT_FALSE(session->GetLocalSystem());
  host::TStringList params;
  params.Add("DDF_PATH=");
  params.Add("PATH=/data/x");
  params.Add("BOUND=FALSE");
  session->AddAlias("REMOTE", &params);

  host::TStringList read;
  session->GetAliasParams("REMOTE", &read);
  EXPECT_EQ(read.Values("PATH"), "/data/x") << "the rewritten path resolves to the server's own";
  EXPECT_EQ(read.Values("INTEGRITY"), "TRUE");
  EXPECT_EQ(read.Values("BOUND"), "FALSE");
  host::TStringList names;
  session->GetAliasNames(&names);
  EXPECT_GE(names.IndexOf("REMOTE"), 0);
  EXPECT_LT(names.IndexOf("TESTDB"), 0) << "the local machine's databases are not the server's";

  host::TStringList change;
  change.Add("INTEGRITY=FALSE");
  session->ModifyAlias("REMOTE", &change);
  session->GetAliasParams("REMOTE", &read);
  EXPECT_EQ(read.Values("INTEGRITY"), "FALSE");
  session->DeleteAlias("REMOTE");
  session->GetAliasNames(&names);
  EXPECT_LT(names.IndexOf("REMOTE"), 0);

  // Only the simulated server's database: the local one does not exist there.
  EXPECT_NE(ErrorOf([&] { session->GetAliasParams("TESTDB", &read); }).find("TESTDB"), std::string::npos);
}

TEST(RecordPackage, DataPathsAreRewrittenForTheServer) {
  struct Row {
    const char* path;
    const char* expected;
  };
  const Row rows[] = {
      {"C:\\DATA", "\\\\SRV\\C$\\DATA"},
      {"/data/x", "\\\\SRV\\\\data\\x"},
      {"\\\\srv\\share\\x", "\\\\srv\\share\\x"},
      {"\\\\SRVX\\x", "\\\\SRV\\\\\\SRVX\\x"},
      {"rel/dir", "\\\\SRV\\rel\\dir"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(kx::RcxServerDataPath(r.path, "SRV"), r.expected) << r.path;
}

TEST_F(SessionTest, TableNamesFollowThePatternAndLeaveSystemTablesOut) {
  for (const char* name : {"CUSTOMER", "CITY", "ORDERS"}) {
    std::uint32_t h = MakeTable(name, {{"ID", kInteger, 4}});
    VoskCloseTable(ses, h);
  }
  host::TStringList list;
  session->GetTableNames("TESTDB", "C*", false, false, &list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"CITY", "CUSTOMER"}));
  session->GetTableNames("TESTDB", "", false, false, &list);
  EXPECT_EQ(list.Count(), 3);
  session->GetTableNames("TESTDB", "*", false, true, &list);
  EXPECT_GT(list.Count(), 3) << "the catalogue's own tables are listed on request";
  session->GetStoredProcNames("TESTDB", &list);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace rcxtest
