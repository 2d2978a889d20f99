#include "tests/kxdesk/desk_run.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace kxdesktest {

MoveWorld::MoveWorld() {
  std::filesystem::create_directories(FProcess.path("files"));
  ::setenv("KX_ENGINE_HOME", FProcess.home().c_str(), 1);
  ::setenv("ODBCSYSINI", FProcess.path("odbc").c_str(), 1);
  ::setenv("ODBCINI", FProcess.path("odbc/user.ini").c_str(), 1);
  ::setenv("KXDESK_HISTORY", HistoryFile().c_str(), 1);
  FProcess.SetEnv("KXDESK_HISTORY", HistoryFile());
  // A child started here directly (on a pseudo-terminal) finds the administration library, which
  // is loaded by its bare name, only through LD_LIBRARY_PATH under AddressSanitizer.
  ::setenv("LD_LIBRARY_PATH", KX_DESK_LIB_DIR, 1);
  const DeskRun made = Run({"db", "create", kDatabase});
  if (made.status != 0) throw std::runtime_error("kxdesk db create failed: " + made.err);
}

MoveWorld& MoveWorld::Get() {
  // Freed at exit, which removes the folder.
  static MoveWorld world;
  return world;
}

}  // namespace kxdesktest
