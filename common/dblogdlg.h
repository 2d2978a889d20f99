// Dblogdlg: the database login dialog, shown when a database (or an engine session) needs a
// user name and password and the program has no OnLogin handler. It has the layout of the
// server login dialog, naming the database instead of the server.
//
// Linking this unit installs KxDatabaseLoginDialog as the databases' login dialog
// (SetDatabaseLoginDialogProc).
#pragma once

#include <string>

#include "common/mgilogdlg.h"

namespace kx {

class TKxDatabaseLoginDialog : public TMgiLoginDialog {
 public:
  explicit TKxDatabaseLoginDialog(host::TComponent* AOwner);
};

// Asks for the login to DatabaseName with both boxes filled in from UserName and Password.
// True when closed with OK: both texts then hold what the user entered; a cancelled dialog
// changes neither.
bool KxDatabaseLoginDialog(const std::string& DatabaseName, std::string& UserName, std::string& Password);

}  // namespace kx
