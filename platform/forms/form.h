// Forms shown as dialogs: caption, client size, border and position, the focused control, the
// modal run (ShowModal and ModalResult), and the user's input as drivers deliver it.
//
// A form keeps the dialog logic of the host's forms: Enter clicks the focused button, else the
// default button; Escape clicks the cancel button; Tab moves the focus through the controls in
// the order they appear (top to bottom, then left to right, into containers); a disabled or
// hidden button cannot be clicked by the user. The form does not draw itself: ShowModal hands
// it to the current form driver (driver.h), and with no driver the form ends as cancelled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/stdctrls.h"
#include "platform/rtl/application.h"

namespace host {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter };

// A form with controls. It is a host TForm, so the library's "is a form" tests see it.
class TDialogForm : public TForm, public TControlParent {
 public:
  explicit TDialogForm(TComponent* AOwner);
  ~TDialogForm() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  int ClientWidth() const override { return FClientWidth; }
  int ClientHeight() const override { return FClientHeight; }
  void SetClientWidth(int Value) { FClientWidth = Value; }
  void SetClientHeight(int Value) { FClientHeight = Value; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  // Left and top on the screen, in pixels (used with poDesigned).
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  void SetLeft(int Value) { FLeft = Value; }
  void SetTop(int Value) { FTop = Value; }

  // The control that has the focus while the form is shown, and gets it when it is shown.
  TWinControl* ActiveControl() const { return FActiveControl; }
  // nullptr or a control of this form; while the form is shown it must be able to take the
  // focus (EInvalidOperation otherwise).
  void SetActiveControl(TWinControl* Value);

  const TNotifyEvent& OnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }

  // Shows the form modally through the current driver: runs OnShow, gives the focus to
  // ActiveControl (or the first control that can take it), and returns when ModalResult is set
  // or the driver runs out of input (then mrCancel). Without a driver the form is not shown
  // and the result is mrCancel. Exceptions from event handlers pass on; the form stays as it
  // is, for its creator to free.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  // True while ShowModal runs.
  bool Modal() const { return FModal; }

  // ---- Input, as the user gives it (form drivers call these) --------------------------------
  void KeyDown(TFormKey Key);
  // Text typed at the keyboard: goes to the focused edit box; a blank clicks a focused button.
  void TypeText(std::string_view Text);
  // Alt and a letter: clicks the button or focuses the control of the label whose caption
  // marks that letter. False when nothing answers to it.
  bool Accelerator(char Key);
  // A mouse click on a control: a control that cannot take the focus ignores it; an edit box
  // gets the focus; a button gets the focus and is clicked.
  void ClickControl(TControl* Control);

  // The controls the focus visits, in order.
  std::vector<TWinControl*> TabOrder() const;
  // Moves the focus to the next (or previous) control that can take it, wrapping around.
  void SelectNext(bool Forward);
  // The enabled and visible default or cancel button, or nullptr.
  TButton* DefaultButton() const;
  TButton* CancelButton() const;

  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Creates a control owned by this form, named Name, placed on Parent at Left, Top (a size
  // below 0 keeps the control's own).
  template <class T>
  T* AddControl(TControlParent* Parent, const std::string& Name, int Left, int Top, int Width = -1, int Height = -1) {
    T* control = TComponent::Create<T>(this);
    control->SetName(Name);
    control->SetParent(Parent);
    control->SetLeft(Left);
    control->SetTop(Top);
    if (Width >= 0) control->SetWidth(Width);
    if (Height >= 0) control->SetHeight(Height);
    return control;
  }

 protected:
  // Runs OnShow.
  virtual void DoShow();
  // Names the form Base, or Base_1, Base_2, ... when the owner has a component of that name.
  void SetUniqueName(const std::string& Base);

 private:
  friend class TControl;
  // A control of this form is going away or can no longer take the focus.
  void ControlLost(TControl* Control);
  TButton* FindButton(bool Cancel) const;

  std::string FCaption;
  int FClientWidth = 0;
  int FClientHeight = 0;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TPosition FPosition = poDesigned;
  int FLeft = 0;
  int FTop = 0;
  TWinControl* FActiveControl = nullptr;
  TNotifyEvent FOnShow;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
};

}  // namespace host
