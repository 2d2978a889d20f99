/*
 * Builds a queue of steps. Each step is a closure that calls the same input methods of the form
 * that a live driver would. RunModal takes steps from the front of this one queue and applies them
 * to the form it was given. It stops once that form has a ModalResult or the queue is empty. A
 * step that opens another form runs that form to its end on the following steps before the outer
 * run continues.
 */
#include "platform/forms/scripted.h"

#include "platform/forms/form.h"

namespace host {

namespace {

TControl* NamedControl(TDialogForm& Form, const std::string& Name) {
  auto* control = dynamic_cast<TControl*>(Form.FindComponent(Name));
  // A component that is not a control, or a control placed on another form or on none, counts as
  // missing.
  if (control == nullptr || control->ParentForm() != &Form) {
    throw EInvalidOperation("Form " + Form.Name() + " has no control " + Name);
  }
  return control;
}

}  // namespace

TScriptedFormDriver& TScriptedFormDriver::Add(TCheck Step) {
  FSteps.push_back(std::move(Step));
  return *this;
}

TScriptedFormDriver& TScriptedFormDriver::Type(std::string Text) {
  return Add([text = std::move(Text)](TDialogForm& form) { form.TypeText(text); });
}

TScriptedFormDriver& TScriptedFormDriver::Clear() { return Key(TFormKey::ClearLine); }

TScriptedFormDriver& TScriptedFormDriver::Click(std::string ControlName) {
  return Add([name = std::move(ControlName)](TDialogForm& form) { form.ClickControl(NamedControl(form, name)); });
}

TScriptedFormDriver& TScriptedFormDriver::Focus(std::string ControlName) {
  return Add([name = std::move(ControlName)](TDialogForm& form) {
    auto* control = dynamic_cast<TWinControl*>(NamedControl(form, name));
    // Unlike a missing name, which throws, a control that cannot take the focus leaves this step
    // without effect.
    if (control != nullptr && control->CanFocus()) control->SetFocus();
  });
}

TScriptedFormDriver& TScriptedFormDriver::Key(TFormKey Key) {
  return Add([Key](TDialogForm& form) { form.KeyDown(Key); });
}

TScriptedFormDriver& TScriptedFormDriver::Alt(char Letter) {
  return Add([Letter](TDialogForm& form) { form.Accelerator(Letter); });
}

TScriptedFormDriver& TScriptedFormDriver::Check(TCheck Check) { return Add(std::move(Check)); }

void TScriptedFormDriver::RunModal(TDialogForm& Form) {
  // The caption is recorded before any step runs, so a form opened by a step is listed after the
  // form that opened it.
  FShown.push_back(Form.Caption());
  while (Form.ModalResult() == mrNone) {
    if (FSteps.empty()) {
      // ModalResult is left at mrNone, which ShowModal turns into mrCancel.
      FRanOut = true;
      return;
    }
    // Taken off the list before it runs: a step may show another form, which goes on with the
    // steps after it.
    TCheck step = std::move(FSteps.front());
    FSteps.pop_front();
    step(Form);
  }
}

}  // namespace host
