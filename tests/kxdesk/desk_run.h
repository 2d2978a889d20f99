// Running the built kxdesk from a test: one engine home for the whole test program (named
// database SHOP, our ODBC driver registered), and a command run as a separate process with its
// standard input given and its output and status collected.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

struct DeskResult {
  int Status = -1;  // exit status; -1 when killed by a signal
  std::string Out;
  std::string Err;
};

class DeskHome {
 public:
  static constexpr const char* kDatabase = "SHOP";
  // Made on first use (environment set for this process and the commands it runs), removed
  // at exit.
  static DeskHome& Get();
  // A path for a file of the test inside the home's scratch folder.
  std::string File(const std::string& Name) const;
  const std::string& Root() const { return FRoot; }

 private:
  DeskHome();
  std::string FRoot;
};

// Runs kxdesk with Args (program name not included) and Input on its standard input.
DeskResult RunDesk(const std::vector<std::string>& Args, const std::string& Input = "");

// The environment a kxdesk process needs besides the home's (the build's libraries).
void PrepareDeskEnvironment();

}  // namespace kxtest
