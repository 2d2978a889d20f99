// The demo's private world: a temporary folder holding the engine home (KX_ENGINE_HOME) and an
// ODBC configuration of its own (ODBCSYSINI with an odbcinst.ini naming our driver, ODBCINI),
// so that the demo runs on a machine where nothing is configured and touches nothing there.
#pragma once

#include <string>

namespace demo {

class DemoHome {
 public:
  // Makes the folder and sets the variables for this process. Raises std::runtime_error when
  // the folder cannot be made.
  DemoHome();
  // Removes the folder and everything in it.
  ~DemoHome();
  DemoHome(const DemoHome&) = delete;
  DemoHome& operator=(const DemoHome&) = delete;

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }
  std::string data() const { return root_ + "/data"; }
  // Empty when the build's odbcinst.ini was not found: the ODBC parts are then skipped.
  const std::string& odbcProblem() const { return odbcProblem_; }

 private:
  std::string root_;
  std::string odbcProblem_;
};

}  // namespace demo
