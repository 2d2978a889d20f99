// Controls of the forms layer: the control base, the parent side of a control (children and
// client area), windowed controls that can take the focus, and the text-width measure.
//
// The model keeps what a dialog's logic can observe (captions, positions, sizes, enabled and
// visible states, the focus) and nothing of pixels or windows: a form driver (driver.h) shows
// it and turns the user's input into calls on the form (form.h).
//
// Ownership follows the component model: a form owns its controls, and the parent of a control
// (where it sits) is a separate, non-owning link. A parent lets go of its children when it is
// freed, and a control leaves its parent when it is freed, so the two may go in either order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/component.h"

namespace host {

class TControlParent;
class TDialogForm;

// Modal results, in the host's numbering.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// The dialog font is measured as a fixed 6 pixels per character (code point): the same text is
// the same width on every machine, and a terminal cell stands for exactly one character.
inline constexpr int kDialogCharWidth = 6;
int TextWidth(std::string_view Text);

// A caption as shown: "&&" stands for "&", a single "&" marks the next character as the
// accelerator and is not shown.
std::string StripAccelerator(std::string_view Caption);
// The accelerator of a caption as a lower-case ASCII letter or digit, or 0 when it has none.
char AcceleratorOf(std::string_view Caption);

// Anything placed on a form. Positions are in pixels, relative to the parent's client area.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TControlParent* Parent() const { return FParent; }
  // Moves the control to another parent (nullptr: nowhere); the owner does not change.
  void SetParent(TControlParent* Value);
  // The form at the top of the parent chain, or nullptr.
  TDialogForm* ParentForm() const;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int Value) { FLeft = Value; }
  void SetTop(int Value) { FTop = Value; }
  void SetWidth(int Value) { FWidth = Value; }
  void SetHeight(int Value) { FHeight = Value; }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  // This control and every parent control up to the form are visible and enabled: the user
  // can reach it.
  bool Reachable() const;

 protected:
  virtual void CaptionChanged() {}
  // Called after Enabled or Visible changed.
  virtual void StateChanged();

 private:
  friend class TControlParent;
  TControlParent* FParent = nullptr;
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
};

// The parent side of a control: the controls placed on it, in the order they were placed, and
// the size of its client area. Forms and windowed controls are parents.
class TControlParent {
 public:
  TControlParent() = default;
  TControlParent(const TControlParent&) = delete;
  TControlParent& operator=(const TControlParent&) = delete;
  // Lets go of the children (they stay alive: their owner frees them).
  virtual ~TControlParent();

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  // Raises EListError for a bad index.
  TControl* Controls(int Index) const;

  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;

 private:
  friend class TControl;
  std::vector<TControl*> FControls;
};

// A control that can hold the focus and hold other controls.
class TWinControl : public TControl, public TControlParent {
 public:
  explicit TWinControl(TComponent* AOwner);

  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  // Reachable, on a form, and a tab stop.
  bool CanFocus() const;
  // Gives this control the focus of its form; raises EInvalidOperation "Cannot focus a
  // disabled or invisible window" when it cannot take it.
  void SetFocus();
  bool Focused() const;

  int ClientWidth() const override { return Width(); }
  int ClientHeight() const override { return Height(); }

 private:
  bool FTabStop = false;
};

}  // namespace host
