// Pwdlg: the password dialog. When the engine needs a password that a session does not know and
// the program has no OnPassword handler, the session shows this dialog, in which the user adds
// passwords to the session's list or removes them.
//
// The dialog edits the session's list directly: passwords added or removed stay so also when
// the dialog is cancelled. Linking this unit installs the dialog as the sessions' password
// dialog (SetPasswordDialogProc).
#pragma once

#include "platform/forms/forms.h"

namespace kx {

class TKxAbsSession;

class TKesPasswordDialog : public host::TDialogForm {
 public:
  // Session: the session whose password list the dialog edits (not owned).
  TKesPasswordDialog(host::TComponent* AOwner, TKxAbsSession* Session);

  host::TGroupBox* GroupBox1;
  host::TEdit* Edit;
  host::TButton* AddButton;
  host::TButton* RemoveButton;
  host::TButton* RemoveAllButton;
  host::TButton* OKButton;
  host::TButton* CancelButton;

  // Add, Remove and OK follow the box: enabled when it holds text; OK stays enabled once a
  // password has been added in this showing.
  void EditChange(host::TObject* Sender);
  void AddButtonClick(host::TObject* Sender);
  void RemoveButtonClick(host::TObject* Sender);
  void RemoveAllButtonClick(host::TObject* Sender);
  // Adds the box's text (even when empty) before the dialog closes with OK.
  void OKButtonClick(host::TObject* Sender);

 private:
  bool PasswordAdded = false;
  TKxAbsSession* FSession;
};

// Shows the password dialog for Session; true when it was closed with OK. The form is freed
// on every way out; an exception from the session passes on after that.
bool KesPasswordDialog(TKxAbsSession* Session);

}  // namespace kx
