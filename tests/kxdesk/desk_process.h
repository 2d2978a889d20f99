// Runs the kxdesk program as a separate process in a private world: a temporary folder holding
// the engine home (KX_ENGINE_HOME) and an ODBC configuration of its own (ODBCSYSINI with the
// build's odbcinst.ini naming our driver, ODBCINI), so that nothing outside the folder is read
// or written. The variables are set for the child only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/engine_home.h"

namespace kxdesktest {

struct DeskRun {
  int status = -1;  // the exit status; 128 + the signal's number when a signal ended it
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

class DeskProcess {
 public:
  DeskProcess();
  DeskProcess(const DeskProcess&) = delete;
  DeskProcess& operator=(const DeskProcess&) = delete;

  // Runs kxdesk with Args (without the program name), feeding stdinText to its standard input.
  // A run that takes longer than a minute is killed (status 128 + SIGKILL).
  DeskRun Run(const std::vector<std::string>& args, const std::string& stdinText = "") const;
  // Runs kxdesk with its standard input, output and error on a pseudo-terminal; out is all the
  // terminal showed (err stays empty). The same one-minute limit.
  DeskRun RunOnTerminal(const std::vector<std::string>& args) const;
  // Sets a variable of the environment of every later run (PAGER, for example).
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

  const std::string& root() const { return folder_.path(); }
  std::string home() const { return root() + "/home"; }
  // A path inside the private folder, for files a test writes or reads.
  std::string path(const std::string& name) const { return root() + "/" + name; }

 private:
  kxtest::TempFolder folder_;
  std::map<std::string, std::string> env_;
};

// A human-readable account of a run, for failure messages.
std::string Describe(const DeskRun& run);

// A connection string for the PostgreSQL server the test run started (scripts/run-tests.sh), or
// "" when it started none.
std::string PostgreSqlConnectionString();

}  // namespace kxdesktest
