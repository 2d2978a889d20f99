/*
 * Installs a login dialog for databases through an object built when this unit's namespace-scope
 * objects are initialised. KxDatabaseLoginDialog creates the form with the application as owner,
 * fills its password box and returns what detail::ShowLoginForm returns for the form and the three
 * texts.
 */
#include "common/dblogdlg.h"

#include <memory>

#include "common/kxtables/database.h"

namespace kx {

namespace {

// Linking this unit gives every database its login dialog.
const struct DatabaseLoginDialogInstaller {
  DatabaseLoginDialogInstaller() {
    SetDatabaseLoginDialogProc([](const std::string& DatabaseName, std::string& UserName, std::string& Password) {
      return KxDatabaseLoginDialog(DatabaseName, UserName, Password);
    });
  }
} installDatabaseLoginDialog;

}  // namespace

TKxDatabaseLoginDialog::TKxDatabaseLoginDialog(host::TComponent* AOwner)
    : TMgiLoginDialog(AOwner, "Database Login", "Database:", "KxDatabaseLoginDialog") {}

bool KxDatabaseLoginDialog(const std::string& DatabaseName, std::string& UserName, std::string& Password) {
  const std::unique_ptr<TKxDatabaseLoginDialog> form(
      host::TComponent::Create<TKxDatabaseLoginDialog>(host::Application()));
  // Only the password is set here; the user name reaches the form through ShowLoginForm.
  form->Password->SetText(Password);
  return detail::ShowLoginForm(*form, DatabaseName, UserName, Password, false);
}

}  // namespace kx
