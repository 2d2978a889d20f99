/*
 * Implements the dialog form's modal run and its handling of user input. ShowModal takes the
 * current driver, marks the form modal for the length of the run, runs OnShow, picks the initial
 * focus, and then lets the driver feed input into KeyDown, TypeText, Accelerator and ClickControl.
 * These route to the focused control or to the default or cancel button. FActiveControl is the
 * shared state. SetActiveControl, SelectNext, ControlLost and Notification each keep it on a
 * control of this form. While the form is modal, it must also be a control that can take the
 * focus. The tab order is worked out again from positions on every use.
 */
#include "platform/forms/form.h"

#include <algorithm>

#include "platform/forms/driver.h"

namespace host {

namespace {

// Control lies in Ancestor (or is it).
bool IsWithin(const TControl* Control, const TControl* Ancestor) {
  // Climbs Parent links through controls only, so reaching the form or any other non-control
  // parent ends the search.
  for (const TControl* c = Control; c != nullptr; c = dynamic_cast<const TControl*>(c->Parent())) {
    if (c == Ancestor) return true;
  }
  return false;
}

// The controls of Parent that the focus visits, top to bottom and left to right, each container
// followed by what it holds.
void CollectTabOrder(const TControlParent& Parent, std::vector<TWinControl*>& Result) {
  std::vector<TControl*> children;
  for (int i = 0; i < Parent.ControlCount(); ++i) children.push_back(Parent.Controls(i));
  // Rows come first, then columns. Controls at Top 10, Left 80 and Top 10, Left 20 are visited
  // Left 20 first. Equal positions keep the order in which they were placed.
  std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  for (TControl* child : children) {
    auto* control = dynamic_cast<TWinControl*>(child);
    if (control == nullptr) continue;
    if (control->CanFocus()) Result.push_back(control);
    // A container's children are visited even when the container itself is not a tab stop. Their
    // own CanFocus still fails if the container is hidden or disabled.
    CollectTabOrder(*control, Result);
  }
}

// Runs one ShowModal: marks the form modal and clears the mark on every way out.
class ModalRun {
 public:
  // The flag is cleared in the destructor, so an exception from OnShow or the driver still leaves
  // the form non-modal.
  explicit ModalRun(bool& Modal) : FModal(Modal) { FModal = true; }
  ~ModalRun() { FModal = false; }
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;

 private:
  bool& FModal;
};

}  // namespace

TDialogForm::TDialogForm(TComponent* AOwner) : TForm(AOwner) {}

TDialogForm::~TDialogForm() = default;

void TDialogForm::SetActiveControl(TWinControl* Value) {
  if (Value == FActiveControl) return;
  if (Value != nullptr) {
    if (Value->ParentForm() != this) throw EInvalidOperation("The control is not on this form");
    // Focusability is enforced only during a run. A control chosen beforehand that cannot take the
    // focus is replaced when ShowModal starts.
    if (FModal && !Value->CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  }
  FActiveControl = Value;
}

TModalResult TDialogForm::ShowModal() {
  // Showing the same form again from inside its own run throws, because FModal is already set.
  if (FModal) throw EInvalidOperation("Cannot make a visible window modal");
  // Clears any result from an earlier run, which would otherwise end this run at once.
  FModalResult = mrNone;
  const std::shared_ptr<TFormDriver> driver = CurrentFormDriver();
  if (!driver) {
    FModalResult = mrCancel;
    return FModalResult;
  }
  ModalRun run(FModal);
  DoShow();
  if (FActiveControl == nullptr || !FActiveControl->CanFocus()) {
    const std::vector<TWinControl*> order = TabOrder();
    FActiveControl = order.empty() ? nullptr : order.front();
  }
  // OnShow may already have set ModalResult; the driver is then never called.
  if (FModalResult == mrNone) driver->RunModal(*this);
  // The driver returned without a result, for example when its input ended, so the run counts as
  // cancelled.
  if (FModalResult == mrNone) FModalResult = mrCancel;
  return FModalResult;
}

void TDialogForm::DoShow() {
  if (FOnShow) FOnShow(this);
}

// ---- Input -----------------------------------------------------------------------------------

void TDialogForm::KeyDown(TFormKey Key) {
  switch (Key) {
    case TFormKey::Enter:
      // A focused button takes Enter ahead of the default button.
      if (auto* focused = dynamic_cast<TButton*>(FActiveControl)) {
        focused->Click();
      } else if (TButton* button = DefaultButton()) {
        button->Click();
      }
      break;
    case TFormKey::Escape:
      if (TButton* button = CancelButton()) button->Click();
      break;
    case TFormKey::Tab:
    case TFormKey::Down:
      SelectNext(true);
      break;
    case TFormKey::BackTab:
    case TFormKey::Up:
      SelectNext(false);
      break;
    default:
      if (auto* edit = dynamic_cast<TEdit*>(FActiveControl)) edit->EditKey(Key);
      break;
  }
}

void TDialogForm::TypeText(std::string_view Text) {
  if (auto* edit = dynamic_cast<TEdit*>(FActiveControl)) {
    edit->TypeText(Text);
  } else if (auto* button = dynamic_cast<TButton*>(FActiveControl); button != nullptr && Text == " ") {
    button->Click();
  }
}

bool TDialogForm::Accelerator(char Key) {
  // Folds to lower case to match what AcceleratorOf returns, so Alt+S and Alt+s find the same
  // caption.
  if (Key >= 'A' && Key <= 'Z') Key = static_cast<char>(Key - 'A' + 'a');
  // Components of the form in creation order: the first control that marks the letter answers.
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(Components(i));
    // A control owned by this form but placed elsewhere or nowhere is skipped.
    if (control == nullptr || control->ParentForm() != this || AcceleratorOf(control->Caption()) != Key) continue;
    if (auto* label = dynamic_cast<TLabel*>(control)) {
      TWinControl* target = label->FocusControl();
      // A label that cannot be reached, or whose target cannot take the focus, does not answer.
      // The search then goes on to later components.
      if (!label->Reachable() || target == nullptr || !target->CanFocus()) continue;
      target->SetFocus();
      return true;
    }
    if (auto* button = dynamic_cast<TButton*>(control); button != nullptr && button->CanFocus()) {
      ClickControl(button);
      return true;
    }
  }
  return false;
}

void TDialogForm::ClickControl(TControl* Control) {
  auto* control = dynamic_cast<TWinControl*>(Control);
  // A click on a control that is not windowed, not on this form, or not focusable does nothing and
  // raises nothing.
  if (control == nullptr || control->ParentForm() != this || !control->CanFocus()) return;
  control->SetFocus();
  if (auto* button = dynamic_cast<TButton*>(control)) button->Click();
}

std::vector<TWinControl*> TDialogForm::TabOrder() const {
  std::vector<TWinControl*> order;
  CollectTabOrder(*this, order);
  return order;
}

void TDialogForm::SelectNext(bool Forward) {
  const std::vector<TWinControl*> order = TabOrder();
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), FActiveControl);
  std::size_t next = 0;
  if (at == order.end()) {
    next = Forward ? 0 : order.size() - 1;
  } else {
    const auto index = static_cast<std::size_t>(at - order.begin());
    // From the last of 3 controls, forward gives (2+1)%3 = 0. From the first, backward gives
    // (0+3-1)%3 = 2. A focus outside the order starts at the first control going forward and at
    // the last going back.
    next = Forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
  }
  FActiveControl = order[next];
}

TButton* TDialogForm::DefaultButton() const { return FindButton(false); }

TButton* TDialogForm::CancelButton() const { return FindButton(true); }

TButton* TDialogForm::FindButton(bool Cancel) const {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* button = dynamic_cast<TButton*>(Components(i));
    // The first button in creation order that can take the focus and carries the flag wins.
    if (button == nullptr || button->ParentForm() != this || !button->CanFocus()) continue;
    if (Cancel ? button->Cancel() : button->Default()) return button;
  }
  return nullptr;
}

// ---- Keeping the focus valid -----------------------------------------------------------------

void TDialogForm::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  if (Operation == opRemove) {
    if (auto* control = dynamic_cast<TControl*>(AComponent)) ControlLost(control);
  }
}

void TDialogForm::ControlLost(TControl* Control) {
  // Only acts when the focus sits on Control or inside it.
  if (FActiveControl == nullptr || !IsWithin(FActiveControl, Control)) return;
  FActiveControl = nullptr;
  // Outside a run the focus stays empty; ShowModal picks one later.
  if (!FModal) return;
  for (TWinControl* candidate : TabOrder()) {
    // Control may still be in the tree, so the IsWithin test excludes it and all it holds. A
    // candidate already being destroyed is also passed over.
    if (!IsWithin(candidate, Control) && !candidate->ComponentState().Contains(csDestroying)) {
      FActiveControl = candidate;
      return;
    }
  }
}

void TDialogForm::SetUniqueName(const std::string& Base) {
  std::string name = Base;
  // Tries Base, then Base_1, Base_2 and so on until the owner has no component of that name.
  // Without an owner Base is used as it is.
  for (int n = 1; Owner() != nullptr && Owner()->FindComponent(name) != nullptr; ++n) {
    name = Base + "_" + std::to_string(n);
  }
  SetName(name);
}

}  // namespace host
