// A form driver that plays a script instead of a user: for tests and for programs that answer
// their own dialogs.
//
//   auto script = std::make_shared<host::TScriptedFormDriver>();
//   script->Focus("UserName").Type("alice").Tab().Type("secret").Enter();
//   host::TScopedFormDriver use(script);
//   ... code that shows a modal form ...
//
// Steps go to the innermost form being shown, in order, across all the forms the script meets
// (a step may show another form, which then takes the following steps). Each step acts as the
// user would: typing reaches the focused control only, and a disabled control cannot be focused
// or clicked (the step is then without effect). A step that names a control the form does not
// have raises EInvalidOperation. When the steps run out while a form is still shown, the form
// ends as cancelled, as if the user had closed it, and RanOut() tells so.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/driver.h"
#include "platform/forms/stdctrls.h"

namespace host {

class TScriptedFormDriver : public TFormDriver {
 public:
  using TCheck = std::function<void(TDialogForm& Form)>;

  // Types text into the focused control.
  TScriptedFormDriver& Type(std::string Text);
  // Empties the focused edit box.
  TScriptedFormDriver& Clear();
  // Clicks the control of that name (a button is clicked, an edit box focused).
  TScriptedFormDriver& Click(std::string ControlName);
  // Focuses the control of that name.
  TScriptedFormDriver& Focus(std::string ControlName);
  TScriptedFormDriver& Key(TFormKey Key);
  TScriptedFormDriver& Enter() { return Key(TFormKey::Enter); }
  TScriptedFormDriver& Esc() { return Key(TFormKey::Escape); }
  TScriptedFormDriver& Tab() { return Key(TFormKey::Tab); }
  // Alt and a letter.
  TScriptedFormDriver& Alt(char Letter);
  // Calls Check with the form as it is at this point (to look at it, or to act on it).
  TScriptedFormDriver& Check(TCheck Check);

  void RunModal(TDialogForm& Form) override;

  // The captions of the forms shown, in order.
  const std::vector<std::string>& Shown() const { return FShown; }
  std::size_t StepsLeft() const { return FSteps.size(); }
  // A form was still shown when the steps ran out.
  bool RanOut() const { return FRanOut; }

 private:
  TScriptedFormDriver& Add(TCheck Step);
  std::deque<TCheck> FSteps;
  std::vector<std::string> FShown;
  bool FRanOut = false;
};

}  // namespace host
