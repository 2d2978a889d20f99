// A small dialog for the forms layer's tests: a name box, a password box inside a group box,
// labels with accelerators, and OK (default), Cancel (cancel) and a Help button.
//
//   +-------- Sign in --------+
//   | &Name:   [Name      ]   |
//   | +- Secret ------------+ |
//   | | &Password: [Secret] | |
//   | +---------------------+ |
//   |  [OK] [Cancel] [&Help]  |
//   +-------------------------+
#pragma once

#include <string>
#include <vector>

#include "platform/forms/forms.h"

namespace kxtest {

class SampleForm : public host::TDialogForm {
 public:
  explicit SampleForm(host::TComponent* AOwner) : host::TDialogForm(AOwner) {
    SetName("SampleForm");
    SetCaption("Sign in");
    SetClientWidth(180);
    SetClientHeight(96);
    SetPosition(host::poScreenCenter);
    // Created in an order unlike the visual one, to show that the focus follows the layout.
    OK = AddControl<host::TButton>(this, "OK", 6, 70, 42, 20);
    OK->SetCaption("OK");
    OK->SetDefault(true);
    OK->SetModalResult(host::mrOk);
    Cancel = AddControl<host::TButton>(this, "Cancel", 54, 70, 60, 20);
    Cancel->SetCaption("Cancel");
    Cancel->SetCancel(true);
    Cancel->SetModalResult(host::mrCancel);
    Help = AddControl<host::TButton>(this, "Help", 120, 70, 54, 20);
    Help->SetCaption("&Help");
    Help->SetOnClick([this](host::TObject*) { log.push_back("help"); });
    Group = AddControl<host::TGroupBox>(this, "Group", 6, 22, 168, 44);
    Group->SetCaption("Secret");
    Secret = AddControl<host::TEdit>(Group, "Secret", 72, 16, 84, 16);
    Secret->SetPasswordChar('*');
    Secret->SetMaxLength(8);
    auto* secretLabel = AddControl<host::TLabel>(Group, "SecretLabel", 6, 16);
    secretLabel->SetCaption("&Password:");
    secretLabel->SetFocusControl(Secret);
    NameBox = AddControl<host::TEdit>(this, "NameBox", 54, 4, 84, 16);
    NameBox->SetOnChange([this](host::TObject*) { log.push_back("change " + NameBox->Text()); });
    NameLabel = AddControl<host::TLabel>(this, "NameLabel", 6, 4);
    NameLabel->SetCaption("&Name:");
    NameLabel->SetFocusControl(NameBox);
  }

  host::TButton* OK;
  host::TButton* Cancel;
  host::TButton* Help;
  host::TGroupBox* Group;
  host::TEdit* Secret;
  host::TEdit* NameBox;
  host::TLabel* NameLabel;
  std::vector<std::string> log;
};

}  // namespace kxtest
