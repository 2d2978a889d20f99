// A temporary engine home for a test: a fresh folder holding home/ (KX_ENGINE_HOME) and odbc/
// (ODBCSYSINI, with ODBCINI at odbc/user.ini). The variables are restored and the folder removed
// when it goes, so no test touches the user's configuration or another test's files.
#pragma once

#include <string>

#include "tests/support/scoped.h"

namespace kxtest {

// A folder made with mkdtemp under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "kxtest");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class EngineHome {
 public:
  explicit EngineHome(const char* prefix = "kxhome");
  EngineHome(const EngineHome&) = delete;
  EngineHome& operator=(const EngineHome&) = delete;

  const std::string& root() const { return folder_.path(); }
  std::string home() const { return root() + "/home"; }
  std::string odbc() const { return root() + "/odbc"; }

 private:
  TempFolder folder_;  // made first, removed last
  ScopedEnv home_, odbcSys_, odbcUser_;
};

}  // namespace kxtest
