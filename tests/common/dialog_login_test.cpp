// The server login dialog and the database login dialog: layout, scripted runs, the server
// name cut at the panel's edge, and both dialogs wired into sessions and databases.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dblogdlg.h"
#include "common/kxtables.h"
#include "common/mgilogdlg.h"
#include "tests/common/dialogtest.h"
#include "tests/common/sessiondoubles.h"

namespace kx {
namespace {

using kxtest::ErrorOf;
using kxtest::TestDatabase;
using kxtest::TestSession;
using kxtest::TestSessionList;

// The fixture comes from DialogTest, whose script driver the tests queue keystrokes and checks on.
class LoginDialogTest : public kxtest::DialogTest {};

TEST_F(LoginDialogTest, Layout) {
  // The form is created with the application as owner and held by unique_ptr, so it is freed when
  // the test ends.
  std::unique_ptr<TMgiLoginDialog> form(host::TComponent::Create<TMgiLoginDialog>(host::Application()));
  EXPECT_EQ(form->Name(), "MgiLoginDialog");
  EXPECT_EQ(form->Caption(), "Server Login");
  EXPECT_EQ(form->ClientWidth(), 273);
  EXPECT_EQ(form->ClientHeight(), 147);
  EXPECT_EQ(form->BorderStyle(), host::bsDialog);
  EXPECT_EQ(form->Position(), host::poScreenCenter);
  EXPECT_EQ(form->ActiveControl(), form->Password);
  std::vector<std::string> placed;
  for (const char* name : {"OKButton", "CancelButton", "Panel", "Label1", "Label2", "Label3", "ServerName", "Bevel",
                           "UserName", "Password"}) {
    placed.push_back(kxtest::Placement(*dynamic_cast<host::TControl*>(form->FindComponent(name))));
  }
  // Each entry reads name@parent, left,top, width x height, then the caption. ServerName has width
  // 0 with an empty caption, and the next test shows that its width follows the text.
  EXPECT_EQ(placed, (std::vector<std::string>{
                        "OKButton@MgiLoginDialog 109,114 75x25 '&OK'",
                        "CancelButton@MgiLoginDialog 190,114 75x25 'Cancel'",
                        "Panel@MgiLoginDialog 8,7 257x98 ''",
                        "Label1@Panel 10,39 60x13 '&User Name:'",
                        "Label2@Panel 10,67 54x13 '&Password:'",
                        "Label3@Panel 10,6 42x13 'Server:'",
                        "ServerName@Panel 91,6 0x13 ''",
                        "Bevel@Panel 1,24 254x9 ''",
                        "UserName@Panel 88,36 153x21 ''",
                        "Password@Panel 88,64 153x21 ''",
                    }));
  EXPECT_TRUE(form->OKButton->Default());
  EXPECT_EQ(form->OKButton->ModalResult(), host::mrOk);
  EXPECT_TRUE(form->CancelButton->Cancel());
  EXPECT_EQ(form->CancelButton->ModalResult(), host::mrCancel);
  EXPECT_EQ(form->Panel->BevelInner(), host::bvRaised);
  EXPECT_EQ(form->Panel->BevelOuter(), host::bvLowered);
  EXPECT_EQ(form->Bevel->Shape(), host::bsTopLine);
  // Both boxes cap input at 31 characters, which the scripted runs confirm by typing 40.
  EXPECT_EQ(form->UserName->MaxLength(), 31);
  EXPECT_EQ(form->Password->MaxLength(), 31);
  EXPECT_EQ(form->UserName->PasswordChar(), '\0');
  EXPECT_EQ(form->Password->PasswordChar(), '*');
  // Linking the labels to the boxes is what lets Alt+U and Alt+P move the focus.
  EXPECT_EQ(dynamic_cast<host::TLabel*>(form->FindComponent("Label1"))->FocusControl(), form->UserName);
  EXPECT_EQ(dynamic_cast<host::TLabel*>(form->FindComponent("Label2"))->FocusControl(), form->Password);
}

// user and password are the in-out values given to the dialog. nameReadOnly selects the Ex form
// with a fixed name. steps are queued before the dialog shows, and focusAtShow is the control
// active when it shows.
struct LoginCase {
  const char* what;
  bool nameReadOnly;
  std::string user;
  std::string password;
  std::function<void(host::TScriptedFormDriver&)> steps;
  bool result;
  std::string userAfter;
  std::string passwordAfter;
  std::string focusAtShow;
};

TEST_F(LoginDialogTest, ScriptedRuns) {
  // Forty characters exceed the 31-character limit, so the typed texts must be cut.
  const std::string u40(40, 'u');
  const std::string p40(40, 'p');
  // The password box always starts empty even though "old" is passed in. A cancel leaves both
  // in-out strings untouched. A script that runs out of steps without closing the dialog counts as
  // the user closing it.
  const std::vector<LoginCase> cases = {
      {"an empty user name puts the focus in its box", false, "", "old",
       [](auto& s) { s.Type("alice").Tab().Type("pw").Enter(); }, true, "alice", "pw", "UserName"},
      {"a given user name puts the focus in the password box, which starts empty", false, "bob", "old",
       [](auto& s) { s.Type("pw").Enter(); }, true, "bob", "pw", "Password"},
      {"Cancel leaves both texts unchanged", false, "bob", "old",
       [](auto& s) { s.Type("new").Click("UserName").Type("x").Click("CancelButton"); }, false, "bob", "old",
       "Password"},
      {"Escape cancels", false, "bob", "old", [](auto& s) { s.Esc(); }, false, "bob", "old", "Password"},
      {"OK with an empty password gives an empty password", false, "bob", "old", [](auto& s) { s.Enter(); }, true,
       "bob", "", "Password"},
      {"each box takes at most 31 characters", false, "", "",
       [&](auto& s) { s.Type(u40).Tab().Type(p40).Click("OKButton"); }, true, std::string(31, 'u'),
       std::string(31, 'p'), "UserName"},
      {"the labels' accelerators move between the boxes", false, "x", "",
       [](auto& s) { s.Alt('u').Clear().Type("y").Alt('p').Type("z").Enter(); }, true, "y", "z", "Password"},
      {"a fixed user name cannot be changed", true, "bob", "",
       [](auto& s) { s.Focus("UserName").Type("pw").Alt('u').Type("2").Enter(); }, true, "bob", "pw2", "Password"},
      {"a fixed empty user name leaves the focus in the password box", true, "", "",
       [](auto& s) { s.Type("pw").Enter(); }, true, "", "pw", "Password"},
      {"the user closing the dialog cancels", false, "bob", "old", [](auto& s) { s.Type("pw"); }, false, "bob", "old",
       "Password"},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new driver for each case keeps queued steps from carrying into the next case.
    script = std::make_shared<host::TScriptedFormDriver>();
    host::TScopedFormDriver use(script);
    std::string focus;
    bool userEnabled = true;
    std::string server;
    // The check runs when the dialog shows. It captures the focused control, whether UserName is
    // enabled and the server caption, and asserts that the password box is empty.
    script->Check([&](host::TDialogForm& form) {
      auto& dialog = static_cast<TMgiLoginDialog&>(form);
      focus = form.ActiveControl()->Name();
      userEnabled = dialog.UserName->Enabled();
      server = dialog.ServerName->Caption();
      EXPECT_EQ(dialog.Password->Text(), "");
    });
    c.steps(*script);
    std::string user = c.user;
    std::string password = c.password;
    // Only the Ex form takes the flag that fixes the user name.
    const bool result = c.nameReadOnly ? MgiLoginDialogEx("SRV1", user, password, true)
                                       : MgiLoginDialog("SRV1", user, password);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(user, c.userAfter);
    EXPECT_EQ(password, c.passwordAfter);
    EXPECT_EQ(focus, c.focusAtShow);
    EXPECT_EQ(userEnabled, !c.nameReadOnly);
    EXPECT_EQ(server, "SRV1");
    // Every queued step was consumed and no dialog survived the call.
    EXPECT_EQ(script->StepsLeft(), 0u);
    EXPECT_FALSE(kxtest::DialogAlive<TMgiLoginDialog>());
  }
  // The Ex form without a fixed name is the plain dialog.
  script->Check([](host::TDialogForm& form) { EXPECT_EQ(form.ActiveControl()->Name(), "UserName"); }).Esc();
  std::string user;
  std::string password;
  // With false the Ex form behaves as the plain dialog: an empty name puts the focus in UserName,
  // and Esc returns false.
  EXPECT_FALSE(MgiLoginDialogEx("SRV1", user, password, false));
}

TEST_F(LoginDialogTest, ALongServerNameIsCutAtThePanelsEdge) {
  // The label starts at 91 in a panel 257 wide: a name reaching 257 is cut to 257 - 91 - 5.
  struct Case {
    std::size_t length;
    int width;
  };
  // Each 'S' is 6 wide here (24 / 4, 162 / 27). At 27 characters 91 + 162 = 253 stays inside the
  // panel, while 28 characters (168) reach 259 and are cut to 161, as are 80.
  for (const Case& c : std::vector<Case>{{4, 24}, {27, 162}, {28, 161}, {80, 161}}) {
    SCOPED_TRACE(c.length);
    int width = -1;
    // The check reads the label's width and Esc closes the dialog, so the result does not matter
    // here.
    script->Check([&](host::TDialogForm& form) { width = static_cast<TMgiLoginDialog&>(form).ServerName->Width(); })
        .Esc();
    std::string user = "u";
    std::string password;
    MgiLoginDialog(std::string(c.length, 'S'), user, password);
    EXPECT_EQ(width, c.width);
  }
}

// The database dialog is checked through the server dialog's controls. Its caption becomes
// "Database Login", Label3 reads "Database:" and ServerName holds the database name.
TEST_F(LoginDialogTest, DatabaseLoginHasBothBoxesFilledIn) {
  std::string caption;
  std::string target;
  std::string shownPassword;
  script->Check([&](host::TDialogForm& form) {
    auto& dialog = static_cast<TMgiLoginDialog&>(form);
    caption = form.Caption();
    target = dynamic_cast<host::TLabel*>(form.FindComponent("Label3"))->Caption() + " " + dialog.ServerName->Caption();
    shownPassword = dialog.Password->DisplayText();
    EXPECT_EQ(form.ActiveControl(), dialog.Password);
  });
  // Unlike the server dialog, the password box shows the given "pre" masked. End moves past it, so
  // typing "2" yields "pre2".
  script->Key(host::TFormKey::End).Type("2").Enter();
  std::string user = "bob";
  std::string password = "pre";
  EXPECT_TRUE(KxDatabaseLoginDialog("Sales", user, password));
  EXPECT_EQ(caption, "Database Login");
  EXPECT_EQ(target, "Database: Sales");
  EXPECT_EQ(shownPassword, "***");
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "pre2");
  // Typing and then cancelling returns false and leaves the stored "pre2" untouched.
  script->Type("x").Esc();
  EXPECT_FALSE(KxDatabaseLoginDialog("Sales", user, password));
  EXPECT_EQ(password, "pre2");
  EXPECT_FALSE(kxtest::DialogAlive<TKxDatabaseLoginDialog>());
}

TEST_F(LoginDialogTest, TheFormIsFreedWhenAnExceptionPasses) {
  // Throwing from the check simulates an exception during the modal run. Both dialog functions
  // must free their form while it propagates.
  script->Check([](host::TDialogForm&) { throw host::EAbort("stop"); });
  std::string user;
  std::string password;
  EXPECT_THROW(MgiLoginDialog("SRV1", user, password), host::EAbort);
  EXPECT_FALSE(kxtest::DialogAlive<TMgiLoginDialog>());
  script->Check([](host::TDialogForm&) { throw host::EAbort("stop"); });
  EXPECT_THROW(KxDatabaseLoginDialog("Sales", user, password), host::EAbort);
  EXPECT_FALSE(kxtest::DialogAlive<TKxDatabaseLoginDialog>());
}

// ---- Wired into sessions and databases ---------------------------------------------------------

TEST_F(LoginDialogTest, MgiLoginAsksThroughTheDialog) {
  // The session is owned by a form named Form1, which the error text below names.
  TestSessionList sessions;
  auto form = std::make_unique<host::TForm>(nullptr);
  form->SetName("Form1");
  auto* session = host::TComponent::Create<TestSession>(form.get(), &sessions);
  session->SetName("Session1");
  session->SetServerName("REMOTE");
  session->SetServerAdminUser("adm");
  session->SetServerAdminPassword("old");
  // Only the password is typed, since a given user name puts the focus in the password box. The
  // admin user therefore stays "adm".
  script->Type("new").Enter();
  session->MgiLogin();
  EXPECT_EQ(session->GetServerAdminUser(), "adm");
  EXPECT_EQ(session->GetServerAdminPassword(), "new");
  // A cancelled login makes MgiLogin raise with the server and component names, and the password
  // keeps its earlier value.
  script->Type("other").Esc();
  EXPECT_EQ(ErrorOf([&] { session->MgiLogin(); }),
            "Cannot connect to server 'REMOTE'.Component is Session1, owned by Form1");
  EXPECT_EQ(session->GetServerAdminPassword(), "new");
  EXPECT_EQ(script->Shown(), (std::vector<std::string>{"Server Login", "Server Login"}));
}

// A database that connects with one password and, when refused and allowed to, asks once more,
// as the engine packages do.
class RetryDatabase : public TestDatabase {
 public:
  using TestDatabase::TestDatabase;
  // accepted is the only password the double takes. attempts logs "user/password" for each try.
  std::string accepted = "secret";
  std::vector<std::string> attempts;

 protected:
  // The loop calls CheckDatabaseAlias with its last argument true only after the first pass, and
  // it logs each try. It throws unless the try is the first and both LoginPrompt and
  // LoginPromptOnlyIfNecessary are set, so there are at most two tries. On success it stores the
  // accepted password before the base connect.
  void DoConnect() override {
    CheckDatabaseName();
    for (bool first = true;; first = false) {
      std::string password;
      CheckDatabaseAlias(password, true, !first);
      attempts.push_back(GetParams()->Values("USER NAME") + "/" + password);
      if (password == accepted) break;
      if (!first || !GetLoginPrompt() || !GetLoginPromptOnlyIfNecessary()) {
        throw host::EDatabaseError("Invalid password");
      }
    }
    GetParams()->SetValues("PASSWORD", accepted);
    TestDatabase::DoConnect();
  }
};

TEST_F(LoginDialogTest, ADatabaseLoginRetriesOnceThroughTheDialog) {
  struct Case {
    const char* what;
    std::function<void(host::TScriptedFormDriver&)> steps;
    std::string error;  // empty: connects
    std::vector<std::string> attempts;
  };
  // The params start as bob/wrong, so the first try always fails and the dialog supplies the
  // second. A cancel raises the component's connect error after one try, while a second wrong
  // password raises the double's own message.
  const std::vector<Case> cases = {
      {"the typed password is taken", [](auto& s) { s.Type("secret").Enter(); }, "", {"bob/wrong", "bob/secret"}},
      {"the user name can be changed too",
       [](auto& s) { s.Alt('u').Clear().Type("carol").Tab().Type("secret").Enter(); }, "",
       {"bob/wrong", "carol/secret"}},
      {"a cancelled login raises", [](auto& s) { s.Esc(); },
       "Cannot connect to database 'Sales'. Component is Database1, owned by Form1", {"bob/wrong"}},
      {"a second refusal raises", [](auto& s) { s.Type("guess").Enter(); }, "Invalid password",
       {"bob/wrong", "bob/guess"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script = std::make_shared<host::TScriptedFormDriver>();
    host::TScopedFormDriver use(script);
    c.steps(*script);
    TestSessionList sessions;
    auto form = std::make_unique<host::TForm>(nullptr);
    form->SetName("Form1");
    auto* database = host::TComponent::Create<RetryDatabase>(form.get(), &sessions);
    database->SetName("Database1");
    database->SetDatabaseName("Sales");
    database->GetParams()->Add("USER NAME=bob");
    database->GetParams()->Add("PASSWORD=wrong");
    // ErrorOf returns "<no exception>" when nothing is thrown, which is what the connecting cases
    // expect.
    EXPECT_EQ(ErrorOf([&] { database->Open(); }), c.error.empty() ? "<no exception>" : c.error);
    EXPECT_EQ(database->GetConnected(), c.error.empty());
    EXPECT_EQ(database->attempts, c.attempts);
    EXPECT_EQ(script->Shown(), std::vector<std::string>{"Database Login"});
    EXPECT_EQ(script->StepsLeft(), 0u);
    EXPECT_FALSE(kxtest::DialogAlive<TKxDatabaseLoginDialog>());
  }
}

}  // namespace
}  // namespace kx
