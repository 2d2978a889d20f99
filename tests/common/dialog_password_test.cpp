// The password dialog: its layout, scripted runs against a session's password list, and the
// session's GetPassword showing it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/kxtables.h"
#include "common/pwdlg.h"
#include "tests/common/dialogtest.h"
#include "tests/common/sessiondoubles.h"

namespace kx {
namespace {

using kxtest::Lines;
using kxtest::TestSessionList;

class PasswordDialogTest : public kxtest::DialogTest {
 public:
  // A step that notes the enabled states of Add, Remove and OK ("ARO", "-" for disabled) and the
  // focused control.
  void Snap() {
    // Snap queues a check, so the states are recorded when the script reaches that point, not when
    // Snap is called. "--O Edit", for example, means only OK is enabled and Edit has the focus.
    script->Check([this](host::TDialogForm& form) {
      auto& dialog = static_cast<TKesPasswordDialog&>(form);
      std::string states;
      states += dialog.AddButton->Enabled() ? 'A' : '-';
      states += dialog.RemoveButton->Enabled() ? 'R' : '-';
      states += dialog.OKButton->Enabled() ? 'O' : '-';
      snaps.push_back(states + " " + (form.ActiveControl() ? form.ActiveControl()->Name() : "none"));
    });
  }

  TestSessionList sessions;
  // The session is the default one of the fixture's own list, which is declared first and so built
  // first.
  TKxAbsSession* session = sessions.DefaultSession();
  std::vector<std::string> snaps;
};

TEST_F(PasswordDialogTest, Layout) {
  std::unique_ptr<TKesPasswordDialog> form(host::TComponent::Create<TKesPasswordDialog>(host::Application(), session));
  EXPECT_EQ(form->Name(), "KesPasswordDialog");
  EXPECT_EQ(form->Owner(), host::Application());
  EXPECT_EQ(form->Caption(), "Enter password");
  EXPECT_EQ(form->ClientWidth(), 273);
  EXPECT_EQ(form->ClientHeight(), 132);
  EXPECT_EQ(form->BorderStyle(), host::bsDialog);
  EXPECT_EQ(form->Position(), host::poScreenCenter);
  EXPECT_EQ(form->ActiveControl(), form->Edit);
  std::vector<std::string> placed;
  for (const char* name :
       {"OKButton", "CancelButton", "GroupBox1", "Edit", "AddButton", "RemoveButton", "RemoveAllButton"}) {
    placed.push_back(kxtest::Placement(*dynamic_cast<host::TControl*>(form->FindComponent(name))));
  }
  // OK, Add and Remove start disabled, while Remove all is enabled even with an empty box.
  EXPECT_EQ(placed, (std::vector<std::string>{
                        "OKButton@KesPasswordDialog 109,98 75x25 '&OK' disabled",
                        "CancelButton@KesPasswordDialog 190,98 75x25 'Cancel'",
                        "GroupBox1@KesPasswordDialog 8,8 257x81 'Password'",
                        "Edit@GroupBox1 16,18 225x21 ''",
                        "AddButton@GroupBox1 16,46 65x25 '&Add' disabled",
                        "RemoveButton@GroupBox1 88,46 65x25 '&Remove' disabled",
                        "RemoveAllButton@GroupBox1 160,46 81x25 'Re&move all'",
                    }));
  EXPECT_TRUE(form->OKButton->Default());
  EXPECT_EQ(form->OKButton->ModalResult(), host::mrOk);
  EXPECT_TRUE(form->CancelButton->Cancel());
  EXPECT_EQ(form->CancelButton->ModalResult(), host::mrCancel);
  EXPECT_EQ(form->Edit->PasswordChar(), '*');
  // A second dialog at the same time gets a name of its own.
  std::unique_ptr<TKesPasswordDialog> second(
      host::TComponent::Create<TKesPasswordDialog>(host::Application(), session));
  // A second dialog open at the same time gets the suffix "_1".
  EXPECT_EQ(second->Name(), "KesPasswordDialog_1");
}

TEST_F(PasswordDialogTest, ScriptedRuns) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // the session's passwords before
    std::function<void(PasswordDialogTest&, host::TScriptedFormDriver&)> steps;
    bool result;
    std::vector<std::string> after;
    std::vector<std::string> snaps;
  };
  // The expected lists come back sorted ("old" after "a" and "b"). After Add the box is empty but
  // OK stays enabled, so Enter adds an empty password. Removing "X" leaves "x", and Remove all
  // keeps the typed "z", which OK then adds.
  const std::vector<Case> cases = {
      {"typing enables Add, Remove and OK; clearing disables them",
       {},
       [](auto& t, auto& s) {
         t.Snap();
         s.Type("pw");
         t.Snap();
         s.Clear();
         t.Snap();
         s.Esc();
       },
       false,
       {},
       {"--- Edit", "ARO Edit", "--- Edit"}},
      {"after Add, OK stays enabled with an empty box, and adds the empty password",
       {},
       [](auto& t, auto& s) {
         s.Type("one").Click("AddButton");
         t.Snap();
         s.Enter();
       },
       true,
       {"", "one"},
       {"--O Edit"}},
      {"Enter with an empty box does nothing before a password was added",
       {},
       [](auto& t, auto& s) {
         s.Enter();
         t.Snap();
         s.Esc();
       },
       false,
       {},
       {"--- Edit"}},
      {"Enter adds the typed password and closes", {}, [](auto&, auto& s) { s.Type("secret").Enter(); }, true,
       {"secret"}, {}},
      {"Cancel keeps the passwords added before",
       {"old"},
       [](auto&, auto& s) { s.Type("a").Click("AddButton").Type("b").Click("AddButton").Click("CancelButton"); },
       false,
       {"a", "b", "old"},
       {}},
      {"Remove takes the typed password out and clears the box",
       {"x", "y"},
       [](auto& t, auto& s) {
         s.Type("x").Click("RemoveButton");
         t.Snap();
         s.Esc();
       },
       false,
       {"y"},
       {"--- Edit"}},
      {"Remove of an unknown password changes nothing", {"x"},
       [](auto&, auto& s) { s.Type("X").Click("RemoveButton").Esc(); }, false, {"x"}, {}},
      {"Remove all empties the list and keeps the text",
       {"x", "y"},
       [](auto& t, auto& s) {
         s.Type("z").Click("RemoveAllButton");
         t.Snap();
         s.Click("OKButton");
       },
       true,
       {"z"},
       {"ARO Edit"}},
      {"Remove all works with an empty box", {"x"}, [](auto&, auto& s) { s.Click("RemoveAllButton").Esc(); }, false,
       {}, {}},
      {"accelerators: Alt+A adds, Alt+O confirms", {}, [](auto&, auto& s) { s.Type("k").Alt('a').Alt('o'); }, true,
       {"", "k"}, {}},
      {"the user closing the dialog cancels", {"x"}, [](auto&, auto& s) { s.Type("y"); }, false, {"x"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the session's passwords and seeds them from before.
    session->RemoveAllPasswords();
    for (const std::string& password : c.before) session->AddPassword(password);
    script = std::make_shared<host::TScriptedFormDriver>();
    host::TScopedFormDriver use(script);
    snaps.clear();
    // The steps receive the fixture so Snap checks can sit between keystrokes; all are queued
    // before the dialog runs.
    c.steps(*this, *script);
    EXPECT_EQ(KesPasswordDialog(session), c.result);
    EXPECT_EQ(Lines(session->GetPasswords()), c.after);
    EXPECT_EQ(snaps, c.snaps);
    EXPECT_EQ(script->StepsLeft(), 0u);
    EXPECT_EQ(script->Shown(), std::vector<std::string>{"Enter password"});
    EXPECT_FALSE(kxtest::DialogAlive<TKesPasswordDialog>());
  }
}

TEST_F(PasswordDialogTest, AnExceptionFromTheSessionPassesAfterTheFormIsFreed) {
  session->AddPassword("dup");
  // dupError makes adding the existing "dup" throw EStringListError on Enter, and the form must
  // still be freed.
  session->GetPasswords()->SetDuplicates(host::dupError);
  script->Type("dup").Enter();
  EXPECT_THROW(KesPasswordDialog(session), host::EStringListError);
  EXPECT_FALSE(kxtest::DialogAlive<TKesPasswordDialog>());
}

TEST_F(PasswordDialogTest, GetPasswordShowsTheDialog) {
  script->Type("fromUser").Enter();
  // With no handler set, GetPassword shows the dialog and returns its result.
  EXPECT_TRUE(session->GetPassword());
  EXPECT_EQ(Lines(session->GetPasswords()), std::vector<std::string>{"fromUser"});
  script->Esc();
  EXPECT_FALSE(session->GetPassword());
  // A handler takes the dialog's place.
  session->SetOnPassword([](host::TObject*, bool& continueOperation) { continueOperation = true; });
  // A handler answers instead of the dialog, so the shown count stays at 2.
  EXPECT_TRUE(session->GetPassword());
  EXPECT_EQ(script->Shown().size(), 2u);
  // Headless: no driver, the dialog counts as cancelled.
  session->SetOnPassword(nullptr);
  // A null driver means no dialog can run, so GetPassword reports false.
  host::TScopedFormDriver none(nullptr);
  EXPECT_FALSE(session->GetPassword());
}

}  // namespace
}  // namespace kx
