// The forms layer's model: edit boxes, the keys a form handles, the focus, the modal run and
// the choice of driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/forms.h"
#include "tests/platform/formsample.h"

namespace {

using host::TFormKey;
using kxtest::SampleForm;

// ---- Text measure and accelerators ------------------------------------------------------------

TEST(FormsText, CaptionsWidthsAndAccelerators) {
  // One row of the caption table: the caption as written, the text expected on screen, and the
  // expected accelerator, with 0 standing for none.
  struct Case {
    const char* caption;
    std::string shown;
    // Expected in lower case even when the caption's marked letter is upper case, as "&OK" gives
    // 'o'.
    char accelerator;
  };
  // A doubled "&&" is expected to show as one literal ampersand that marks nothing, so "Fish &&
  // &Chips" still takes 'c' from the later single marker. A trailing "&" is dropped with no key,
  // and a caption without a marker must come back unchanged with 0.
  const std::vector<Case> cases = {
      {"&OK", "OK", 'o'},           {"Re&move all", "Remove all", 'm'}, {"Cancel", "Cancel", 0},
      {"Fish && &Chips", "Fish & Chips", 'c'}, {"&&Co", "&Co", 0},     {"Trailing&", "Trailing", 0},
      {"&7 days", "7 days", '7'},   {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0},
  };
  for (const Case& c : cases) {
    // Puts the caption into any failure message, so a failing row can be told apart from the
    // others in the loop.
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(host::StripAccelerator(c.caption), c.shown);
    EXPECT_EQ(host::AcceleratorOf(c.caption), c.accelerator);
  }
  // Characters, not bytes: "été" is three characters wide.
  EXPECT_EQ(host::TextWidth("\xC3\xA9t\xC3\xA9"), 3 * host::kDialogCharWidth);
  // A label with no owner. Its width is expected to be measured on the stripped caption, so the
  // marker adds nothing.
  host::TLabel label(nullptr);
  label.SetCaption("&User Name:");
  EXPECT_EQ(label.Width(), host::TextWidth("User Name:"));
}

// ---- Edit boxes -------------------------------------------------------------------------------

struct EditCase {
  const char* what;
  std::string start;
  // Every case without a limit passes 0, and those cases expect text of any length to be kept.
  int maxLength;
  std::vector<std::string> typed;  // text to type, or "<key>" for an editing key
  std::string text;
  // Expected SelStart after all steps, counted in characters. The backspace case leaves "a" with
  // the caret at 1, not at a byte offset.
  std::size_t caret;
};

// Maps a "<name>" step to an editing key. Any name not listed, such as "<clear>", falls through to
// ClearLine.
TFormKey KeyNamed(const std::string& name) {
  if (name == "<left>") return TFormKey::Left;
  if (name == "<right>") return TFormKey::Right;
  if (name == "<home>") return TFormKey::Home;
  if (name == "<end>") return TFormKey::End;
  if (name == "<bs>") return TFormKey::Backspace;
  if (name == "<del>") return TFormKey::Delete;
  return TFormKey::ClearLine;
}

TEST(FormsEdit, TypingAndEditingKeys) {
  const std::vector<EditCase> cases = {
      {"typing appends", "", 0, {"abc"}, "abc", 3},
      {"typing inserts at the caret", "ad", 0, {"<left>", "bc"}, "abcd", 3},
      {"the limit cuts what is typed", "", 5, {"abcdefg"}, "abcde", 5},
      {"a full box takes nothing", "abcde", 5, {"<home>", "x"}, "abcde", 0},
      {"the limit counts characters", "", 3, {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, "\xC3\xA9\xC3\xA9\xC3\xA9", 3},
      {"backspace removes a whole character", "a\xC3\xA9", 0, {"<bs>"}, "a", 1},
      {"backspace at the start does nothing", "ab", 0, {"<home>", "<bs>"}, "ab", 0},
      {"delete removes after the caret", "abc", 0, {"<home>", "<right>", "<del>"}, "ac", 1},
      {"delete at the end does nothing", "abc", 0, {"<del>"}, "abc", 3},
      {"clear empties the box", "secret", 0, {"<clear>"}, "", 0},
      {"control characters are dropped", "", 0, {"a\tb\x1b" "c\x7f"}, "abc", 3},
      {"the caret stays within the text", "ab", 0, {"<right>", "<right>", "<home>", "<left>"}, "ab", 0},
  };
  // Each case builds a new edit, so no text, caret or limit carries over from the row before.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    host::TEdit edit(nullptr);
    // The text is set before the limit. In "a full box takes nothing" the start already fills the
    // limit of 5, so the later "x" is refused.
    edit.SetText(c.start);
    edit.SetMaxLength(c.maxLength);
    for (const std::string& step : c.typed) {
      // A step counts as a key only when it is longer than one character and starts with '<'. A
      // lone "<" would be typed as text.
      if (step.size() > 1 && step.front() == '<') {
        edit.EditKey(KeyNamed(step));
      } else {
        edit.TypeText(step);
      }
    }
    EXPECT_EQ(edit.Text(), c.text);
    EXPECT_EQ(edit.SelStart(), c.caret);
  }
}

// Counts OnChange calls. Only the first SetText changes the text. The repeated SetText, the "d"
// refused by the full box, and the backspace with the caret at the start all leave "abc" as it is,
// so the count is 1.
TEST(FormsEdit, ChangeRunsOnlyWhenTheTextChanges) {
  host::TEdit edit(nullptr);
  int changes = 0;
  edit.SetOnChange([&](host::TObject*) { ++changes; });
  edit.SetMaxLength(2);
  edit.SetText("abc");  // setting the text is not limited
  EXPECT_EQ(edit.Text(), "abc");
  edit.SetText("abc");
  edit.TypeText("d");  // full
  edit.EditKey(TFormKey::Home);
  edit.EditKey(TFormKey::Backspace);
  EXPECT_EQ(changes, 1);
  // The first Clear empties "abc" and counts. The second finds the box already empty, so the count
  // only reaches 2.
  edit.Clear();
  edit.Clear();
  EXPECT_EQ(changes, 2);
  // Masking is expected per character: the five bytes set next form four characters and show as
  // four stars.
  edit.SetPasswordChar('*');
  edit.SetText("p\xC3\xA4ss");
  EXPECT_EQ(edit.DisplayText(), "****");
}

// ---- A form shown through the scripted driver ---------------------------------------------------

class FormsModal : public ::testing::Test {
 protected:
  // Each test starts from a new SampleForm with no owner, freed by the unique_ptr.
  void SetUp() override { form.reset(host::TComponent::Create<SampleForm>(nullptr)); }

  // Shows the form with the script; the result of ShowModal.
  host::TModalResult Run(const std::shared_ptr<host::TScriptedFormDriver>& script) {
    // The script is the current driver only while this object lives, which spans the one ShowModal
    // call.
    host::TScopedFormDriver use(script);
    return form->ShowModal();
  }

  std::unique_ptr<SampleForm> form;
  // Steps queued on the script are consumed by the next Run. A test that runs twice queues new
  // steps in between.
  std::shared_ptr<host::TScriptedFormDriver> script = std::make_shared<host::TScriptedFormDriver>();
};

// Each row alters the form if asked, queues steps, and runs the form modally. It then checks the
// result, both boxes, the form's log, whether the script ran out before the form closed, and that
// the form is no longer modal.
TEST_F(FormsModal, KeysAndClicksAsAUserGivesThem) {
  struct Case {
    const char* what;
    std::function<void(host::TScriptedFormDriver&)> steps;
    std::function<void(SampleForm&)> before;  // changes to the form before it is shown
    host::TModalResult result;
    std::string name;
    std::string secret;
    std::vector<std::string> log;
    // True where the steps end without closing the form; all those rows expect mrCancel.
    bool ranOut;
  };
  // Worked example: "typing reaches only the focused box" types 13 characters into Secret and
  // expects the first 8 kept. In "a hidden container hides its controls" the focus step cannot
  // reach Secret, so the "x" lands in NameBox.
  const std::vector<Case> cases = {
      {"Enter clicks the default button", [](auto& s) { s.Type("bob").Enter(); }, nullptr, host::mrOk, "bob", "",
       {"change bob"}, false},
      {"Escape clicks the cancel button", [](auto& s) { s.Esc(); }, nullptr, host::mrCancel, "", "", {}, false},
      {"Enter clicks a focused button instead of the default", [](auto& s) { s.Focus("Help").Enter().Esc(); },
       nullptr, host::mrCancel, "", "", {"help"}, false},
      {"a blank clicks a focused button", [](auto& s) { s.Focus("Help").Type(" ").Esc(); }, nullptr, host::mrCancel,
       "", "", {"help"}, false},
      {"Tab follows the layout, into the group box", [](auto& s) { s.Tab().Type("pw").Enter(); }, nullptr,
       host::mrOk, "", "pw", {}, false},
      {"Tab skips a disabled control", [](auto& s) { s.Tab().Type("x"); },
       [](SampleForm& f) { f.Secret->SetEnabled(false); }, host::mrCancel, "", "", {}, true},
      {"a disabled default button ignores Enter", [](auto& s) { s.Enter(); },
       [](SampleForm& f) { f.OK->SetEnabled(false); }, host::mrCancel, "", "", {}, true},
      {"a disabled button ignores clicks", [](auto& s) { s.Click("Help"); },
       [](SampleForm& f) { f.Help->SetEnabled(false); }, host::mrCancel, "", "", {}, true},
      {"a hidden container hides its controls", [](auto& s) { s.Focus("Secret").Type("x"); },
       [](SampleForm& f) { f.Group->SetVisible(false); }, host::mrCancel, "x", "", {"change x"}, true},
      {"a label's accelerator focuses its control", [](auto& s) { s.Alt('P').Type("pw").Alt('n').Type("al"); },
       nullptr, host::mrCancel, "al", "pw", {"change al"}, true},
      {"a button's accelerator clicks it", [](auto& s) { s.Alt('h').Esc(); }, nullptr, host::mrCancel, "", "",
       {"help"}, false},
      {"typing reaches only the focused box", [](auto& s) { s.Click("Secret").Type("longer than 8").Click("OK"); },
       nullptr, host::mrOk, "", "longer t", {}, false},
      {"the script running out cancels", [](auto& s) { s.Type("a"); }, nullptr, host::mrCancel, "a", "",
       {"change a"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Form and script are rebuilt per row, because rows alter the form and each run consumes its
    // script.
    form.reset(host::TComponent::Create<SampleForm>(nullptr));
    script = std::make_shared<host::TScriptedFormDriver>();
    // before is null in most rows, so it runs only when set.
    if (c.before) c.before(*form);
    c.steps(*script);
    EXPECT_EQ(Run(script), c.result);
    EXPECT_EQ(form->ModalResult(), c.result);
    EXPECT_EQ(form->NameBox->Text(), c.name);
    EXPECT_EQ(form->Secret->Text(), c.secret);
    EXPECT_EQ(form->log, c.log);
    EXPECT_EQ(script->RanOut(), c.ranOut);
    EXPECT_FALSE(form->Modal());
  }
}

// Secret sits inside the group box yet follows NameBox in the tab order. BackTab from the first
// control wraps to Help, and Tab from Help wraps back to NameBox.
TEST_F(FormsModal, TabOrderIsTheLayoutAndWraps) {
  std::vector<std::string> names;
  for (host::TWinControl* control : form->TabOrder()) names.push_back(control->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"NameBox", "Secret", "OK", "Cancel", "Help"}));
  script->Key(TFormKey::BackTab).Check([](host::TDialogForm& f) { EXPECT_EQ(f.ActiveControl()->Name(), "Help"); });
  script->Tab().Check([](host::TDialogForm& f) { EXPECT_EQ(f.ActiveControl()->Name(), "NameBox"); });
  Run(script);
  // Both Check steps must have been consumed; the run itself ends by the script running out.
  EXPECT_EQ(script->StepsLeft(), 0u);
}

// The control made active before showing is disabled, so showing is expected to fall back to
// NameBox, the first in tab order that can take focus.
TEST_F(FormsModal, ShowingFocusesTheActiveControlOrTheFirstThatCan) {
  form->SetActiveControl(form->Secret);
  form->Secret->SetEnabled(false);
  script->Check([](host::TDialogForm& f) { EXPECT_EQ(f.ActiveControl()->Name(), "NameBox"); });
  Run(script);
  // While shown, the active control must be able to take the focus.
  script->Check([&](host::TDialogForm& f) {
    // While shown, making a disabled control active or focusing it is expected to throw rather
    // than be ignored.
    EXPECT_THROW(f.SetActiveControl(form->Secret), host::EInvalidOperation);
    EXPECT_THROW(form->Secret->SetFocus(), host::EInvalidOperation);
    // Disabling the focused control moves the focus on.
    form->NameBox->SetEnabled(false);
    // OK is the next control in tab order after NameBox, because Secret is still disabled.
    EXPECT_EQ(f.ActiveControl()->Name(), "OK");
    EXPECT_TRUE(form->OK->Focused());
  });
  Run(script);
}

TEST_F(FormsModal, ShowRunsFirstAndMayCloseAtOnce) {
  std::vector<std::string> order;
  form->SetOnShow([&](host::TObject*) { order.push_back("show"); });
  // The Check is queued before Esc, so "step" can only be recorded after OnShow has run.
  script->Check([&](host::TDialogForm&) { order.push_back("step"); }).Esc();
  EXPECT_EQ(Run(script), host::mrCancel);
  EXPECT_EQ(order, (std::vector<std::string>{"show", "step"}));

  // A result set inside OnShow ends the run before the driver is asked for any step.
  form->SetOnShow([](host::TObject* sender) { static_cast<SampleForm*>(sender)->SetModalResult(host::mrRetry); });
  EXPECT_EQ(Run(script), host::mrRetry);
  EXPECT_TRUE(script->Shown().size() == 1);  // the driver never saw the second showing
}

// With the driver slot empty, ShowModal is expected to return mrCancel at once, before OnShow.
TEST_F(FormsModal, WithoutADriverTheFormEndsCancelledUnshown) {
  bool shown = false;
  form->SetOnShow([&](host::TObject*) { shown = true; });
  host::TScopedFormDriver none(nullptr);
  EXPECT_EQ(form->ShowModal(), host::mrCancel);
  EXPECT_FALSE(shown);
}

TEST_F(FormsModal, AnExceptionFromAHandlerPassesOutAndEndsTheRun) {
  form->Help->SetOnClick([](host::TObject*) { throw host::EInvalidOperation("help is broken"); });
  script->Click("Help");
  // The exception leaves ShowModal, and the form must leave the modal state so it can be shown
  // again.
  EXPECT_THROW(Run(script), host::EInvalidOperation);
  EXPECT_FALSE(form->Modal());
  // The form can be shown again.
  script->Esc();
  EXPECT_EQ(Run(script), host::mrCancel);
  // So does a step that names a control the form lacks.
  script->Click("Nope");
  EXPECT_THROW(Run(script), host::EInvalidOperation);
}

TEST_F(FormsModal, AFormShownFromAHandlerTakesTheNextSteps) {
  std::unique_ptr<SampleForm> inner(host::TComponent::Create<SampleForm>(nullptr));
  inner->SetCaption("Inner");
  host::TModalResult innerResult = host::mrNone;
  // A ShowModal from a handler takes the following steps from the same driver. "in" and Enter
  // reach the inner form, which returns mrOk, and the remaining steps go back to the outer form.
  form->Help->SetOnClick([&](host::TObject*) { innerResult = inner->ShowModal(); });
  // Clicking Help leaves the focus on it, so the outer form's box is focused again.
  script->Click("Help").Type("in").Enter().Focus("NameBox").Type("out").Esc();
  EXPECT_EQ(Run(script), host::mrCancel);
  EXPECT_EQ(innerResult, host::mrOk);
  EXPECT_EQ(inner->NameBox->Text(), "in");
  EXPECT_EQ(form->NameBox->Text(), "out");
  // Shown records the caption of each form in the order it was shown.
  EXPECT_EQ(script->Shown(), (std::vector<std::string>{"Sign in", "Inner"}));
  // A form already shown cannot be shown again from inside.
  form->Help->SetOnClick([&](host::TObject*) { form->ShowModal(); });
  script->Click("Help");
  EXPECT_THROW(Run(script), host::EInvalidOperation);
}

// ---- Controls going away ----------------------------------------------------------------------

TEST(FormsLifetime, FreedControlsLeaveTheFocusAndTheirLabels) {
  auto script = std::make_shared<host::TScriptedFormDriver>();
  // The driver stays installed for the whole test, so the ShowModal below uses it.
  host::TScopedFormDriver use(script);
  std::unique_ptr<SampleForm> form(host::TComponent::Create<SampleForm>(nullptr));
  script->Check([&](host::TDialogForm& f) {
    ASSERT_EQ(f.ActiveControl(), form->NameBox);
    // Deleting the focused control is expected to move the focus on to Secret and to clear the
    // label's FocusControl that pointed at it. The field is nulled so later reads never see a
    // freed pointer.
    delete form->NameBox;
    form->NameBox = nullptr;
    EXPECT_EQ(f.ActiveControl(), form->Secret);
    EXPECT_EQ(form->NameLabel->FocusControl(), nullptr);
    // The group box goes with the focus inside it; its children stay, without a parent.
    host::TEdit* secret = form->Secret;
    delete form->Group;
    EXPECT_EQ(secret->Parent(), nullptr);
    // Secret left the form together with the group, so the focus is expected to pass to OK.
    EXPECT_EQ(f.ActiveControl(), form->OK);
  });
  script->Esc();
  EXPECT_EQ(form->ShowModal(), host::mrCancel);
  // The 'p' accelerator led to Secret, which is no longer on the form.
  EXPECT_FALSE(form->Accelerator('p'));
}

// Components owned by holder are placed on forms. Destroying a form is expected to detach them,
// and destroying the owner is expected to take them off the form and clear the active control.
TEST(FormsLifetime, ControlsOfAnotherOwnerOutliveTheForm) {
  // Placed on the form but owned elsewhere: freeing either side first is safe.
  auto holder = std::make_unique<host::TComponent>(nullptr);
  auto* edit = host::TComponent::Create<host::TEdit>(holder.get());
  auto* label = host::TComponent::Create<host::TLabel>(holder.get());
  {
    std::unique_ptr<SampleForm> form(host::TComponent::Create<SampleForm>(nullptr));
    edit->SetParent(form.get());
    label->SetParent(form->Group);
    form->SetActiveControl(edit);
    EXPECT_EQ(edit->ParentForm(), form.get());
  }
  EXPECT_EQ(edit->Parent(), nullptr);
  EXPECT_EQ(label->Parent(), nullptr);
  std::unique_ptr<SampleForm> form(host::TComponent::Create<SampleForm>(nullptr));
  edit->SetParent(form->Group);
  form->SetActiveControl(edit);
  holder.reset();
  EXPECT_EQ(form->ActiveControl(), nullptr);
  // The count expected once the freed edit has left the group.
  EXPECT_EQ(form->Group->ControlCount(), 2);
  // Parenting a control to itself is expected to throw.
  EXPECT_THROW(form->Group->SetParent(form->Group), host::EInvalidOperation);
}

// ---- The driver slot --------------------------------------------------------------------------

TEST(FormsDriver, ScopedDriversPutBackWhatWasThere) {
  // Scoped drivers nest: each scope puts back what it found on entry, even after a SetFormDriver
  // inside it.
  auto first = std::make_shared<host::TScriptedFormDriver>();
  auto second = std::make_shared<host::TScriptedFormDriver>();
  {
    host::TScopedFormDriver outer(first);
    EXPECT_EQ(host::CurrentFormDriver(), first);
    {
      host::TScopedFormDriver inner(nullptr);
      EXPECT_EQ(host::CurrentFormDriver(), nullptr);
      // SetFormDriver returns the driver it replaces, here the null installed by the inner scope.
      EXPECT_EQ(host::SetFormDriver(second), nullptr);
      EXPECT_EQ(host::CurrentFormDriver(), second);
    }
    EXPECT_EQ(host::CurrentFormDriver(), first);
  }
  // The returned previous driver is handed back, so the slot holds again what it held before.
  const std::shared_ptr<host::TFormDriver> previous = host::SetFormDriver(second);
  EXPECT_EQ(host::SetFormDriver(previous), second);
  host::ResetFormDriver();
}

}  // namespace
