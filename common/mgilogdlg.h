// Mgilogdlg: the server login dialog. A session shows it for the user name and password of its
// administration connection to a named server (TKxAbsSession::MgiLogin); MgiLoginDialogEx is
// for programs that want the user name fixed.
//
// Linking this unit installs MgiLoginDialog as the sessions' server login dialog
// (SetMgiLoginDialogProc).
#pragma once

#include <string>

#include "platform/forms/forms.h"

namespace kx {

class TMgiLoginDialog : public host::TDialogForm {
 public:
  explicit TMgiLoginDialog(host::TComponent* AOwner);

  host::TPanel* Panel;
  host::TBevel* Bevel;
  // Shows the server's name.
  host::TLabel* ServerName;
  host::TEdit* UserName;
  host::TEdit* Password;
  host::TButton* OKButton;
  host::TButton* CancelButton;

  // Cuts a long server name at the panel's edge.
  void FormShow(host::TObject* Sender);

 protected:
  // A dialog of the same layout for another kind of target: its caption and the text before
  // the target's name.
  TMgiLoginDialog(host::TComponent* AOwner, const std::string& Caption, const std::string& TargetCaption,
                  const std::string& FormName);
};

// Asks for the login to ServerName. True when closed with OK: UserName and Password then hold
// what the user entered. The password box starts empty whatever Password holds; a cancelled
// dialog changes neither text.
bool MgiLoginDialog(const std::string& ServerName, std::string& UserName, std::string& Password);
// The same; with NameReadOnly the user-name box is disabled and only the password can be typed.
bool MgiLoginDialogEx(const std::string& ServerName, std::string& UserName, std::string& Password,
                      bool NameReadOnly);

namespace detail {
// Shows a login form for Target with UserName filled in and the password box as the caller
// left it, and copies both boxes out on OK. The focus goes to the user-name box when UserName
// is empty (and the box is not read-only), else it stays on the password box.
bool ShowLoginForm(TMgiLoginDialog& Form, const std::string& Target, std::string& UserName, std::string& Password,
                   bool NameReadOnly);
}  // namespace detail

}  // namespace kx
