/*
 * Builds the server login form in code and runs it as a modal dialog. A static installer registers
 * MgiLoginDialog as the sessions' login procedure when this unit's statics are initialized.
 * MgiLoginDialogEx creates the form with the application as owner and frees it through a
 * unique_ptr. It hands the form to detail::ShowLoginForm, which fills in the target and user name,
 * shows the form and copies both boxes back only on OK. FormShow narrows the server-name label
 * each time the form appears. Texts are converted from the system code page on the way in and back
 * to it on the way out, so the form only ever sees framework text.
 */
#include "common/mgilogdlg.h"

#include <memory>

#include "common/kxtables/session.h"
#include "platform/rtl/codepage.h"

namespace kx {

namespace {

// Linking this unit gives every session its server login dialog.
const struct MgiLoginDialogInstaller {
  // Runs during static initialization of this unit; the lambda only adapts MgiLoginDialog to the
  // procedure type that SetMgiLoginDialogProc takes.
  MgiLoginDialogInstaller() {
    SetMgiLoginDialogProc([](const std::string& ServerName, std::string& UserName, std::string& Password) {
      return MgiLoginDialog(ServerName, UserName, Password);
    });
  }
} installMgiLoginDialog;

}  // namespace

// Delegates to the protected constructor with the server-specific caption, target label and form
// name.
TMgiLoginDialog::TMgiLoginDialog(host::TComponent* AOwner)
    : TMgiLoginDialog(AOwner, "Server Login", "Server:", "MgiLoginDialog") {}

TMgiLoginDialog::TMgiLoginDialog(host::TComponent* AOwner, const std::string& Caption,
                                 const std::string& TargetCaption, const std::string& FormName)
    : host::TDialogForm(AOwner) {
  SetUniqueName(FormName);
  SetCaption(Caption);
  // The client area has a fixed size, and every control below is placed at absolute pixel
  // coordinates inside it or inside Panel.
  SetClientWidth(273);
  SetClientHeight(147);
  SetBorderStyle(host::bsDialog);
  SetPosition(host::poScreenCenter);
  // FormShow runs on every showing, after ShowLoginForm has set the server name, so it can measure
  // the label with its final text.
  SetOnShow([this](host::TObject* Sender) { FormShow(Sender); });

  OKButton = AddControl<host::TButton>(this, "OKButton", 109, 114, 75, 25);
  OKButton->SetCaption("&OK");
  OKButton->SetDefault(true);
  OKButton->SetModalResult(host::mrOk);

  CancelButton = AddControl<host::TButton>(this, "CancelButton", 190, 114, 75, 25);
  CancelButton->SetCaption("Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(host::mrCancel);

  Panel = AddControl<host::TPanel>(this, "Panel", 8, 7, 257, 98);
  Panel->SetBevelInner(host::bvRaised);
  Panel->SetBevelOuter(host::bvLowered);

  auto* userLabel = AddControl<host::TLabel>(Panel, "Label1", 10, 39);
  userLabel->SetCaption("&User Name:");
  auto* passwordLabel = AddControl<host::TLabel>(Panel, "Label2", 10, 67);
  passwordLabel->SetCaption("&Password:");
  AddControl<host::TLabel>(Panel, "Label3", 10, 6)->SetCaption(TargetCaption);
  ServerName = AddControl<host::TLabel>(Panel, "ServerName", 91, 6);

  Bevel = AddControl<host::TBevel>(Panel, "Bevel", 1, 24, 254, 9);
  Bevel->SetShape(host::bsTopLine);

  UserName = AddControl<host::TEdit>(Panel, "UserName", 88, 36, 153, 21);
  // Both boxes limit typed input to 31 characters.
  UserName->SetMaxLength(31);
  Password = AddControl<host::TEdit>(Panel, "Password", 88, 64, 153, 21);
  Password->SetMaxLength(31);
  Password->SetPasswordChar('*');

  userLabel->SetFocusControl(UserName);
  passwordLabel->SetFocusControl(Password);
  // The password box has focus by default; ShowLoginForm moves focus to the user name only when
  // that name is empty and editable.
  SetActiveControl(Password);
}

void TMgiLoginDialog::FormShow(host::TObject* /*Sender*/) {
  const int room = Panel->ClientWidth();
  // Example: with a panel client width of 257 and a label at 91 that is 200 wide, 291 >= 257, so
  // the label width becomes 257 - 91 - 5 = 161, leaving a 5-pixel margin.
  if (ServerName->Left() + ServerName->Width() >= room) ServerName->SetWidth(room - ServerName->Left() - 5);
}

namespace detail {

bool ShowLoginForm(TMgiLoginDialog& Form, const std::string& Target, std::string& UserName, std::string& Password,
                   bool NameReadOnly) {
  Form.ServerName->SetCaption(Target);
  Form.UserName->SetText(UserName);
  if (NameReadOnly) {
    Form.UserName->SetEnabled(false);
  } else if (UserName.empty()) {
    Form.SetActiveControl(Form.UserName);
  }
  // Any result other than mrOk, including closing the window, counts as a cancel and leaves both
  // caller strings untouched.
  if (Form.ShowModal() != host::mrOk) return false;
  UserName = Form.UserName->Text();
  Password = Form.Password->Text();
  return true;
}

}  // namespace detail

bool MgiLoginDialog(const std::string& ServerName, std::string& UserName, std::string& Password) {
  return MgiLoginDialogEx(ServerName, UserName, Password, false);
}

bool MgiLoginDialogEx(const std::string& ServerName, std::string& UserName, std::string& Password,
                      bool NameReadOnly) {
  const std::unique_ptr<TMgiLoginDialog> form(host::TComponent::Create<TMgiLoginDialog>(host::Application()));
  // The texts are the engine's 8-bit text; the form shows framework text.
  std::string user = host::FromSystemCodePage(UserName);
  // The password box starts empty; the caller's Password is never shown in the form.
  std::string password;
  if (!detail::ShowLoginForm(*form, host::FromSystemCodePage(ServerName), user, password, NameReadOnly)) {
    return false;
  }
  // Converting back happens only after OK, so a cancelled dialog writes nothing into the caller's
  // strings.
  UserName = host::ToSystemCodePage(user);
  Password = host::ToSystemCodePage(password);
  return true;
}

}  // namespace kx
