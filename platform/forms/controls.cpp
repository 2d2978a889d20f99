/*
 * Implements the caption helpers and the control tree that forms hold. SetParent keeps each
 * child's FParent link and the parent's FControls list in step, and refuses to form a cycle.
 * Reachable decides whether the user can get at a control by checking Enabled and Visible up the
 * chain of parent controls. When a control leaves its parent, is freed, or becomes unreachable,
 * the form at the top of the chain is told through ControlLost, so the form's focus never rests on
 * a control the user cannot reach.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/forms/form.h"
#include "platform/rtl/strings.h"

namespace host {

// Width is the count from Utf8Length times kDialogCharWidth, so a five-character caption measures
// 30 pixels whatever its bytes.
int TextWidth(std::string_view Text) { return static_cast<int>(Utf8Length(Text)) * kDialogCharWidth; }

std::string StripAccelerator(std::string_view Caption) {
  std::string shown;
  shown.reserve(Caption.size());
  // A lone '&' is dropped and "&&" becomes one '&'. For example "Save && &Quit" shows as "Save &
  // Quit", and a trailing lone '&' simply vanishes.
  for (std::size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] != '&') {
      shown += Caption[i];
    } else if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
      shown += '&';
      ++i;
    }
  }
  return shown;
}

char AcceleratorOf(std::string_view Caption) {
  // The bound stops one short of the end, so a trailing '&' has no character after it and yields
  // 0.
  for (std::size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    const char c = Caption[i + 1];
    if (c == '&') {
      ++i;
      continue;
    }
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    // The first single '&' decides: if punctuation or a non-ASCII byte follows it, the search ends
    // here with 0. So "&-&x" has no accelerator.
    return 0;
  }
  return 0;
}

// ---- TControl -------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  if (TDialogForm* form = ParentForm()) form->ControlLost(this);
  SetParent(nullptr);
}

void TControl::SetParent(TControlParent* Value) {
  if (Value == FParent) return;
  // Walks up from the new parent through parent controls, stopping at the first parent that is not
  // a control. Reaching this control would make a loop, so the call throws before anything has
  // changed.
  for (TControlParent* p = Value; p != nullptr;) {
    auto* control = dynamic_cast<TControl*>(p);
    if (control == this) throw EInvalidOperation("A control cannot have itself as parent");
    p = control != nullptr ? control->FParent : nullptr;
  }
  if (FParent != nullptr) {
    // Called while FParent is still the old parent, so ParentForm finds the form the control is
    // leaving.
    if (TDialogForm* form = ParentForm()) form->ControlLost(this);
    auto& siblings = FParent->FControls;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  FParent = Value;
  // Appending keeps placement order, which the stable tab-order sort uses to break ties.
  if (FParent != nullptr) FParent->FControls.push_back(this);
}

TDialogForm* TControl::ParentForm() const {
  TControlParent* p = FParent;
  while (p != nullptr) {
    if (auto* form = dynamic_cast<TDialogForm*>(p)) return form;
    auto* control = dynamic_cast<TControl*>(p);
    p = control != nullptr ? control->FParent : nullptr;
  }
  return nullptr;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
}

void TControl::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  CaptionChanged();
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  StateChanged();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  StateChanged();
}

void TControl::StateChanged() {
  // Only a change that leaves the control unreachable is reported; enabling or showing a control
  // never moves the focus.
  if (Reachable()) return;
  if (TDialogForm* form = ParentForm()) form->ControlLost(this);
}

bool TControl::Reachable() const {
  // The walk ends at the first parent that is not a control, which is normally the form, so the
  // form's own state is not part of the test.
  for (const TControl* c = this; c != nullptr; c = dynamic_cast<const TControl*>(c->FParent)) {
    if (!c->FEnabled || !c->FVisible) return false;
  }
  return true;
}

// ---- TControlParent --------------------------------------------------------------------------

TControlParent::~TControlParent() {
  // Only the back-links are cleared here; the children are not freed.
  for (TControl* child : FControls) child->FParent = nullptr;
}

TControl* TControlParent::Controls(int Index) const {
  if (Index < 0 || Index >= ControlCount()) {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  }
  return FControls[static_cast<std::size_t>(Index)];
}

// ---- TWinControl -----------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

bool TWinControl::CanFocus() const { return FTabStop && Reachable() && ParentForm() != nullptr; }

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  ParentForm()->SetActiveControl(this);
}

bool TWinControl::Focused() const {
  const TDialogForm* form = ParentForm();
  // Outside ShowModal a form can hold an ActiveControl, but no control counts as focused.
  return form != nullptr && form->Modal() && form->ActiveControl() == this;
}

}  // namespace host
