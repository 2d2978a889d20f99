/*
 * Builds the password dialog in code and connects its buttons directly to the session's password
 * list. A static installer registers KesPasswordDialog as the sessions' password procedure.
 * KesPasswordDialog creates the form with the application as owner, shows it modally and frees it
 * through a unique_ptr. Add, Remove and Remove all call the session at once, so their effects do
 * not wait for OK. EditChange keeps the enabled state of the buttons in step with the edit box and
 * the PasswordAdded flag.
 */
#include "common/pwdlg.h"

#include <memory>

#include "common/kxtables/session.h"

namespace kx {

namespace {

// Linking this unit gives every session its password dialog.
const struct PasswordDialogInstaller {
  PasswordDialogInstaller() {
    SetPasswordDialogProc([](TKxAbsSession* Session) { return KesPasswordDialog(Session); });
  }
} installPasswordDialog;

}  // namespace

TKesPasswordDialog::TKesPasswordDialog(host::TComponent* AOwner, TKxAbsSession* Session)
    : host::TDialogForm(AOwner), FSession(Session) {
  SetUniqueName("KesPasswordDialog");
  SetCaption("Enter password");
  SetClientWidth(273);
  SetClientHeight(132);
  SetBorderStyle(host::bsDialog);
  SetPosition(host::poScreenCenter);

  OKButton = AddControl<host::TButton>(this, "OKButton", 109, 98, 75, 25);
  OKButton->SetCaption("&OK");
  OKButton->SetDefault(true);
  // OK starts disabled. EditChange enables it once the box holds text, or once Add has been used.
  OKButton->SetEnabled(false);
  OKButton->SetModalResult(host::mrOk);
  // The click handler runs before the modal result closes the form, so whatever is in the box is
  // added to the session as the dialog closes with OK.
  OKButton->SetOnClick([this](host::TObject* Sender) { OKButtonClick(Sender); });

  CancelButton = AddControl<host::TButton>(this, "CancelButton", 190, 98, 75, 25);
  CancelButton->SetCaption("Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(host::mrCancel);

  GroupBox1 = AddControl<host::TGroupBox>(this, "GroupBox1", 8, 8, 257, 81);
  GroupBox1->SetCaption("Password");

  Edit = AddControl<host::TEdit>(GroupBox1, "Edit", 16, 18, 225, 21);
  Edit->SetPasswordChar('*');
  Edit->SetOnChange([this](host::TObject* Sender) { EditChange(Sender); });

  AddButton = AddControl<host::TButton>(GroupBox1, "AddButton", 16, 46, 65, 25);
  AddButton->SetCaption("&Add");
  AddButton->SetEnabled(false);
  AddButton->SetOnClick([this](host::TObject* Sender) { AddButtonClick(Sender); });

  RemoveButton = AddControl<host::TButton>(GroupBox1, "RemoveButton", 88, 46, 65, 25);
  RemoveButton->SetCaption("&Remove");
  RemoveButton->SetEnabled(false);
  RemoveButton->SetOnClick([this](host::TObject* Sender) { RemoveButtonClick(Sender); });

  RemoveAllButton = AddControl<host::TButton>(GroupBox1, "RemoveAllButton", 160, 46, 81, 25);
  RemoveAllButton->SetCaption("Re&move all");
  // Remove all has no enable rule, so it can be used even while the box is empty.
  RemoveAllButton->SetOnClick([this](host::TObject* Sender) { RemoveAllButtonClick(Sender); });

  SetActiveControl(Edit);
}

void TKesPasswordDialog::EditChange(host::TObject* /*Sender*/) {
  const bool hasText = !Edit->Text().empty();
  AddButton->SetEnabled(hasText);
  RemoveButton->SetEnabled(hasText);
  // Example: after adding "a", the box is cleared, so hasText is false. Add and Remove are then
  // disabled, but OK stays enabled because PasswordAdded is true.
  OKButton->SetEnabled(hasText || PasswordAdded);
}

void TKesPasswordDialog::AddButtonClick(host::TObject* /*Sender*/) {
  FSession->AddPassword(Edit->Text());
  PasswordAdded = true;
  // The box is cleared so the next password can be typed straight away.
  Edit->Clear();
  Edit->SetFocus();
}

void TKesPasswordDialog::RemoveButtonClick(host::TObject* /*Sender*/) {
  FSession->RemovePassword(Edit->Text());
  Edit->Clear();
  Edit->SetFocus();
}

void TKesPasswordDialog::RemoveAllButtonClick(host::TObject* /*Sender*/) {
  // The box keeps its text; only the session's list is emptied.
  FSession->RemoveAllPasswords();
  Edit->SetFocus();
}

void TKesPasswordDialog::OKButtonClick(host::TObject* /*Sender*/) { FSession->AddPassword(Edit->Text()); }

bool KesPasswordDialog(TKxAbsSession* Session) {
  const std::unique_ptr<TKesPasswordDialog> form(
      host::TComponent::Create<TKesPasswordDialog>(host::Application(), Session));
  // Only mrOk counts as success. Changes made by Add and Remove stay in the session even when the
  // dialog is cancelled.
  return form->ShowModal() == host::mrOk;
}

}  // namespace kx
