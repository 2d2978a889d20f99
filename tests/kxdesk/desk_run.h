// The world the move and prompt tests share: one DeskProcess (tests/kxdesk/desk_process.h) for
// the whole program, holding the named database SHOP. This process works in the same world
// (its variables point at it), so that fixtures made here through the record-level package and
// kxdesk started on a pseudo-terminal see the same engine home.
#pragma once

#include <string>
#include <vector>

#include "tests/kxdesk/desk_process.h"

namespace kxdesktest {

class MoveWorld {
 public:
  static constexpr const char* kDatabase = "SHOP";
  // Made on first use; its folder goes when the program ends.
  static MoveWorld& Get();
  // A path for a file of the test inside the world's folder.
  std::string File(const std::string& Name) const { return FProcess.path("files/" + Name); }
  // Runs kxdesk with Args and Input on its standard input.
  DeskRun Run(const std::vector<std::string>& Args, const std::string& Input = "") const {
    return FProcess.Run(Args, Input);
  }
  // kxdesk's history file in this world.
  std::string HistoryFile() const { return FProcess.path("history"); }

 private:
  MoveWorld();
  DeskProcess FProcess;
};

}  // namespace kxdesktest
