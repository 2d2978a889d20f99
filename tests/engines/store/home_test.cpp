/*
 * Checks where the engine keeps its files and how it finds servers: the engine home from
 * KX_ENGINE_HOME or the user's home, whether a name is a local or remote server, login against a
 * server's server.ini, path normalization and folder creation. Each test works inside a
 * kxtest::EngineHome temporary folder.
 */
#include "engines/store/home.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/engine_home.h"
#include "tests/support/names.h"

namespace fs = std::filesystem;
using namespace kxstore;

namespace {

// ASCII upper case; the cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Home, EngineHomeFromEnvironmentOrUserHome) {
  kxtest::EngineHome tmp;
  EXPECT_EQ(engineHome(), tmp.home());
  EXPECT_EQ(serversFolder(), tmp.home() + "/servers");

  {
    // A path with "." and ".." parts is normalized, so "/./x/../" ends at the home itself.
    kxtest::ScopedEnv dotted("KX_ENGINE_HOME", tmp.home() + "/./x/../");
    EXPECT_EQ(engineHome(), tmp.home());
  }
  // An empty KX_ENGINE_HOME falls back to HOME plus .local/share/kestrin.
  kxtest::ScopedEnv unset("KX_ENGINE_HOME", "");  // empty counts as unset
  kxtest::ScopedEnv home("HOME", tmp.root());
  EXPECT_EQ(engineHome(), tmp.root() + "/.local/share/kestrin");
}

TEST(Home, LocalAndRemoteServers) {
  kxtest::EngineHome tmp;
  fs::create_directories(tmp.home() + "/servers/Srv1");
  // A plain file under servers is not a server: only a folder makes a name remote.
  std::ofstream(tmp.home() + "/servers/notafolder") << "x";

  const std::string me = computerName();
  struct Case {
    std::string name;
    ServerKind kind;
    std::string home;
  } cases[] = {
      {"", ServerKind::local, tmp.home()},
      {"localhost", ServerKind::local, tmp.home()},
      {"LOCALHOST", ServerKind::local, tmp.home()},
      {me, ServerKind::local, tmp.home()},
      {upper(me), ServerKind::local, tmp.home()},
      {"Srv1", ServerKind::remote, tmp.home() + "/servers/Srv1"},
      {"SRV1", ServerKind::remote, tmp.home() + "/servers/Srv1"},
      {"srv2", ServerKind::unknown, ""},
      {"notafolder", ServerKind::unknown, ""},
      {"../home", ServerKind::unknown, ""},
      {"..", ServerKind::unknown, ""},
      {"a\nb", ServerKind::unknown, ""},
  };
  // Empty, localhost and this computer's name, in any case, are local; a servers folder matched
  // without case is remote, with its real spelling in the path; anything else, including names
  // with "..", or a newline, is unknown with an empty home.
  for (const auto& c : cases) {
    const ServerLocation loc = locateServer(c.name);
    EXPECT_EQ(loc.kind, c.kind) << c.name;
    EXPECT_EQ(loc.home, c.home) << c.name;
  }
}

TEST(Home, ServerLogin) {
  kxtest::EngineHome tmp;
  const std::string open = tmp.root() + "/open";
  const std::string locked = tmp.root() + "/locked";
  const std::string broken = tmp.root() + "/broken";
  fs::create_directories(open);
  fs::create_directories(locked);
  fs::create_directories(broken);
  // locked lists two users, one with an empty password; open has no server.ini at all; broken has
  // one that does not parse.
  std::ofstream(locked + "/server.ini") << "[server]\nplatform = 1\n[users]\nAdmin = s3cret\nguest=\n";
  std::ofstream(broken + "/server.ini") << "this is not an ini file\n";

  struct Case {
    const std::string& home;
    const char* user;
    const char* password;
    bool ok;
  } cases[] = {
      {open, "", "", true},             // a server without users takes anyone
      {open, "who", "ever", true},
      {locked, "admin", "s3cret", true},  // user ignoring case
      {locked, "Admin", "S3CRET", false},  // password exactly
      {locked, "", "", false},
      {locked, "nobody", "s3cret", false},
      {locked, "guest", "", true},
      {broken, "", "", false},  // an unreadable file refuses everyone
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkServerLogin(c.home, c.user, c.password), c.ok) << c.home << " " << c.user << "/" << c.password;

  // Without server.ini the settings default to the Unix platform and no login; "platform = 1"
  // reads as Windows.
  EXPECT_EQ(readServerSettings(open).platform, kPlatformUnix);
  EXPECT_FALSE(readServerSettings(open).requiresLogin);
  EXPECT_EQ(readServerSettings(locked).platform, kPlatformWindows);
  EXPECT_TRUE(readServerSettings(locked).requiresLogin);
  EXPECT_FALSE(readServerSettings(broken).readable);
}

TEST(Home, NormalizePath) {
  struct Case {
    const char* path;
    const char* base;
    const char* want;
  } cases[] = {
      {"/a//b/./c/", "/x", "/a/b/c"},
      {"/a/../../b", "/x", "/b"},
      {"rel/dir", "/base", "/base/rel/dir"},
      {"../up", "/base/sub", "/base/up"},
      {"", "/base", "/base"},
      {"/", "/x", "/"},
  };
  // Double slashes, "." and a trailing slash go away, ".." above the root stays at the root, a
  // relative path joins the base and an empty one is the base.
  for (const auto& c : cases) EXPECT_EQ(normalizePath(c.path, c.base), c.want) << c.path;
}

TEST(Home, MakeFolders) {
  kxtest::EngineHome tmp;
  // Nested folders are made in one call, and making them again still succeeds; a file at the path
  // or in its parents makes it fail.
  EXPECT_TRUE(makeFolders(tmp.root() + "/a/b/c"));
  EXPECT_TRUE(makeFolders(tmp.root() + "/a/b/c"));
  std::ofstream(tmp.root() + "/f") << "x";
  EXPECT_FALSE(makeFolders(tmp.root() + "/f"));
  EXPECT_FALSE(makeFolders(tmp.root() + "/f/g"));
}

}  // namespace
