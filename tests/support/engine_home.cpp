/*
 * Makes a uniquely named folder under the system's temporary folder and removes it with its
 * contents when destroyed; EngineHome builds on it, creating home/ and odbc/ before the variables
 * that point at them are set.
 */
#include "tests/support/engine_home.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace kxtest {

TempFolder::TempFolder(const char* prefix) {
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards tmpl holds the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // A test may have taken the write permission away to provoke failures.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {
std::string made(const std::string& dir) {
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace

EngineHome::EngineHome(const char* prefix)
    : folder_(prefix),
      home_("KX_ENGINE_HOME", made(folder_.path() + "/home")),
      odbcSys_("ODBCSYSINI", made(folder_.path() + "/odbc")),
      odbcUser_("ODBCINI", folder_.path() + "/odbc/user.ini") {}

}  // namespace kxtest
