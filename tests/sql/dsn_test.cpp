// DSNs as aliases: saved through the installer into the tests' own ini files, read back,
// listed, refused when unsafe or invalid, and removed.
#include "engines/store/dbnames.h"
#include "tests/sql/sql_fixture.h"

namespace {

// Copies a string list into a vector so that a whole list can be checked with one EXPECT_EQ.
std::vector<std::string> Lines(const host::TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

// Reads one key of a DSN section from odbc.ini under the given config mode (user or system). It
// puts back the caller's mode afterwards, so later installer calls still see the mode they expect.
std::string IniValue(UWORD mode, const std::string& dsn, const char* key) {
  UWORD old = ODBC_BOTH_DSN;
  SQLGetConfigMode(&old);
  SQLSetConfigMode(mode);
  char buffer[512] = {};
  // The counter makes each default unique, such as "<absent1>" and then "<absent2>". Callers
  // therefore test for a missing key with rfind("<absent", 0) == 0 rather than by equality.
  static int n = 0;
  const std::string absent = "<absent" + std::to_string(++n) + ">";  // defeats the installer's cache
  SQLGetPrivateProfileString(dsn.c_str(), key, absent.c_str(), buffer, sizeof buffer, "odbc.ini");
  SQLSetConfigMode(old);
  return buffer;
}

// Drives alias work through the session in `session`, then checks the result both in the ini files
// and through the session's own read-back.
class SqlDsn : public testing::Test {
 protected:
  void SetUp() override {
    kxtest::sqlHome();
    session = kx::KxSqlSession;
    session->SetUpdateDsnType(kx::dsnSystem);
  }
  // Resets the global session rather than `session`, which a test may have pointed at a session of
  // its own. Tests that switch it to dsnUser would otherwise leave it that way for the next test.
  void TearDown() override { kx::KxSqlSession->SetUpdateDsnType(kx::dsnSystem); }

  // Adds each "KEY=value" line to a list. isNew asks for a new alias (an existing name fails);
  // false changes an existing one.
  void Save(const std::string& name, std::vector<std::string> lines, bool isNew) {
    host::TStringList params;
    for (const auto& l : lines) params.Add(l);
    session->SaveAlias(name, &params, isNew);
  }
  // Throws for an unknown alias; the read-back lists the DSN kind first, then the stored keys.
  std::vector<std::string> Read(const std::string& name) {
    host::TStringList list;
    session->GetDsnParams(name, &list, true);
    return Lines(list);
  }
  // The code of the package's own installer error the call raises (0: none).
  template <class F>
  std::int32_t OwnErrorCode(F&& call) {
    try {
      call();
    } catch (const kx::EKxOwnSqlInstallerEngineError& e) {
      // A raised error with no entries still yields 1, so it can never pass as 0 ("no error").
      // Exceptions of other types pass through to the test.
      return e.GetErrorCount() > 0 ? e.GetErrors(0).GetNativeError() : 1;
    }
    return 0;
  }

  kx::TKxSqlSession* session = nullptr;
};

// OPEN_MODE is normalised: "readonly" is stored as OpenMode "1" and read back as "ReadOnly", while
// "Normal" is stored as "0".
TEST_F(SqlDsn, EngineDsnRoundTrip) {
  const std::string db = kxtest::sqlHome().root() + "/home/roundtrip.db";
  Save("KxRound", {"DB=" + db, "DESCRIPTION=Round trip", "OPEN_MODE=readonly"}, true);
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "KxRound", "OpenMode"), "1");
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "KxRound", "Driver"), kx::KxSqlEngineDriver);
  EXPECT_EQ(Read("KxRound"), (std::vector<std::string>{"IS_SYSTEM_DSN=True", "IS_ENGINE_DSN=True", "DB=" + db,
                                                       "DESCRIPTION=Round trip", "OPEN_MODE=ReadOnly"}));
  // Saving the same name again as new is refused with the already-exists code.
  EXPECT_EQ(OwnErrorCode([&] { Save("KxRound", {"DB=" + db}, true); }), kx::KxDsnAlreadyExistCode);

  // A change keeps what it does not name.
  Save("KxRound", {"DESCRIPTION=Changed", "OPEN_MODE=Normal"}, false);
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "KxRound", "Description"), "Changed");
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "KxRound", "OpenMode"), "0");

  // Merging given parameters into the stored ones: only non-empty values count.
  host::TStringList given, merged;
  given.Add("DDF_PATH=");
  // DDF_PATH has an empty value, so nothing counts as given and the call returns false. The merged
  // list is still filled from the stored DB.
  EXPECT_FALSE(session->DecodeAliasParams("KxRound", &given, false, &merged));
  EXPECT_EQ(merged.Values("DB"), db);
  given.Add("DESCRIPTION=Merged");
  EXPECT_TRUE(session->DecodeAliasParams("KxRound", &given, false, &merged));
  EXPECT_EQ(merged.Values("DESCRIPTION"), "Merged");
  EXPECT_EQ(merged.Values("DB"), db);

  host::TStringList names;
  session->GetAliasNames(&names);
  EXPECT_GE(names.IndexOf("KxRound"), 0) << names.Text();

  session->RealDropAlias("KxRound");
  // Checks that the message begins with the text.
  EXPECT_EQ(kxtest::ErrorOf([&] { Read("KxRound"); }).rfind("Cannot locate the alias", 0), 0u);
  EXPECT_EQ(OwnErrorCode([&] { session->RealDropAlias("KxRound"); }), kx::KxDsnNotFoundCode);
}

TEST_F(SqlDsn, UserAndClientDsns) {
  session->SetUpdateDsnType(kx::dsnUser);
  // "srv.1583" is read back split into SERVER_NAME=srv and TCP_PORT=1583. Keys that were not given
  // come back with empty values.
  Save("KxClient", {"IS_SYSTEM_DSN=False", "IS_ENGINE_DSN=False", "SERVER_NAME=srv.1583", "SERVER_DSN=Remote",
                    "ARRAY_FETCH_ON=False", "TCP_PORT=1583"},
       true);
  EXPECT_EQ(IniValue(ODBC_USER_DSN, "KxClient", "Driver"), kx::KxSqlClientDriver);
  EXPECT_EQ(IniValue(ODBC_USER_DSN, "KxClient", "ArrayFetchOn"), "False");
  EXPECT_EQ(Read("KxClient"),
            (std::vector<std::string>{"IS_SYSTEM_DSN=False", "IS_ENGINE_DSN=False", "TCP_PORT=1583", "SERVER_NAME=srv",
                                      "SERVER_DSN=Remote", "TRANSPORT_HINT=", "ARRAY_FETCH_ON=True",
                                      "ARRAY_BUFFER_SIZE=", "DESCRIPTION="}));
  // A system-DSN session does not remove a user DSN.
  session->SetUpdateDsnType(kx::dsnSystem);
  EXPECT_EQ(OwnErrorCode([&] { session->RealDropAlias("KxClient"); }), kx::KxDsnNotFoundCode);
  session->SetUpdateDsnType(kx::dsnUser);
  session->RealDropAlias("KxClient");
  // The key is gone, so the unique default is what comes back.
  EXPECT_EQ(IniValue(ODBC_USER_DSN, "KxClient", "Driver").rfind("<absent", 0), 0u);
}

TEST_F(SqlDsn, InvalidAndUnsafeDsnsAreRefusedBeforeTheFiles) {
  const struct {
    const char* name;
    std::string dsn;
    std::vector<std::string> params;
    std::int32_t code;
  } cases[] = {
      {"unknown open mode", "KxBadMode", {"DB=x", "OPEN_MODE=Turbo"}, kx::KxDsnInvalidOpenModeCode},
      {"line break in a value", "KxForged", {"DB=x", "DESCRIPTION=a\nDBQ=/etc/passwd"}, kx::KxDsnLineBreakCode},
      {"line break in the name", "KxForged\n[Other]", {"DB=x"}, kx::KxDsnLineBreakCode},
  };
  // Each case must fail with its own code before anything reaches odbc.ini.
  for (const auto& row : cases) {
    EXPECT_EQ(OwnErrorCode([&] { Save(row.dsn, row.params, true); }), row.code) << row.name;
  }
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "KxForged", "Driver").rfind("<absent", 0), 0u);
  // Had the name with the line break been written, it would have opened a section named "Other".
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "Other", "Driver").rfind("<absent", 0), 0u);
  EXPECT_EQ(IniValue(ODBC_SYSTEM_DSN, "KxBadMode", "Driver").rfind("<absent", 0), 0u);
}

TEST_F(SqlDsn, ADatabaseConnectsThroughASavedDsn) {
  Save("KxSaved", {"DB=" + kxtest::sqlHome().root() + "/home/saved.db"}, true);
  kxtest::DatabasePtr db(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  db->SetDatabaseName("KxSaved");
  db->Open();
  EXPECT_TRUE(db->GetIsSQLBased());
  // The DDL statement reports -1 rows through the alias.
  EXPECT_EQ(db->Execute("CREATE TABLE IF NOT EXISTS t (id INTEGER)"), -1);
  db->Close();
  session->RealDropAlias("KxSaved");
}

TEST_F(SqlDsn, RemoteServerDsnsGoThroughTheAdministrationLibrary) {
  // A simulated server with a named database of its own.
  const std::string server = kxtest::sqlHome().root() + "/home/servers/Srv1";
  // Sets up a server directory with a named database SALES. The resolved file is used later to
  // show that the remote table reached it.
  std::filesystem::create_directories(server);
  kxstore::DbNames store(server);
  kxstore::DbEntry entry;
  entry.name = "SALES";
  ASSERT_EQ(store.add(entry), kxstore::DbStatus::ok);
  kxstore::ResolvedDb resolved;
  ASSERT_EQ(kxstore::resolveDatabase(server, "SALES", resolved, true), kxstore::DbStatus::ok);

  std::unique_ptr<kx::TKxSqlSession, kxtest::ComponentDeleter> remote(host::TComponent::Create<kx::TKxSqlSession>(nullptr));
  remote->SetSessionName("RemoteSrv1");
  remote->SetServerName("Srv1");
  // The session is not local, so its alias calls take the remote path.
  ASSERT_FALSE(remote->GetLocalSystem());
  session = remote.get();

  Save("KxRemote", {"DB=SALES", "DESCRIPTION=Remote", "OPEN_MODE=readonly"}, true);
  EXPECT_EQ(Read("KxRemote"), (std::vector<std::string>{"IS_SYSTEM_DSN=True", "IS_ENGINE_DSN=True", "DB=SALES",
                                                        "DESCRIPTION=Remote", "OPEN_MODE=ReadOnly"}));
  // Client DSNs are refused on a remote server.
  EXPECT_EQ(OwnErrorCode([&] { Save("KxRemote2", {"IS_ENGINE_DSN=False", "SERVER_NAME=x"}, true); }),
            kx::KxDsnClientNotSupportedCode);
  EXPECT_EQ(OwnErrorCode([&] { Save("KxRemote", {"DB=SALES", "OPEN_MODE=Turbo"}, false); }),
            kx::KxDsnInvalidOpenModeCode);
  // Modifying a DSN the server does not have creates it.
  Save("KxRemote3", {"DB=SALES", "DESCRIPTION=Made by a change"}, false);
  // Element 3 follows IS_SYSTEM_DSN, IS_ENGINE_DSN and DB, so it is the description.
  EXPECT_EQ(Read("KxRemote3")[3], "DESCRIPTION=Made by a change");

  // A database of that session connects through the client interface.
  kxtest::DatabasePtr db(host::TComponent::Create<kx::TKxSqlDatabase>(nullptr));
  db->SetSessionName("RemoteSrv1");
  db->SetDatabaseName("KxRemote3");
  db->Open();
  EXPECT_EQ(db->Execute("CREATE TABLE remote_t (id INTEGER)"), -1);
  db->Close();
  // The database file behind SALES exists after the CREATE TABLE sent through the remote alias.
  EXPECT_TRUE(std::filesystem::exists(resolved.file));

  // Aliases are dropped through the remote session that owns them.
  remote->RealDropAlias("KxRemote");
  EXPECT_NE(kxtest::ErrorOf([&] { Read("KxRemote"); }), "<no exception>");
  remote->RealDropAlias("KxRemote3");
}

}  // namespace
