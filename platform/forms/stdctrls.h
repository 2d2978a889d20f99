// The standard controls of the dialogs: label, edit box, button, group box, panel and bevel.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/forms/controls.h"

namespace host {

// Keys a form passes on to the focused control or handles itself (form.h).
enum class TFormKey {
  Enter,
  Escape,
  Tab,
  BackTab,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Backspace,
  Delete,
  ClearLine,  // empties the focused edit box, as selecting all and deleting does
};

// Static text. With AutoSize (the default) its width follows the caption.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The control its accelerator focuses.
  TWinControl* FocusControl() const { return FFocusControl; }
  void SetFocusControl(TWinControl* Value);

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  void CaptionChanged() override;

 private:
  void AdjustBounds();
  bool FAutoSize = true;
  TWinControl* FFocusControl = nullptr;
};

// One line of editable text.
class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);

  const std::string& Text() const { return FText; }
  // Sets the text as given (MaxLength limits only typing) and puts the caret at its end;
  // OnChange runs when the text changed.
  void SetText(const std::string& Value);
  void Clear() { SetText({}); }
  // Shown for every character instead of the text; '\0' shows the text.
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value) { FPasswordChar = Value; }
  // The most characters the user can type; 0: no limit.
  int MaxLength() const { return FMaxLength; }
  void SetMaxLength(int Value) { FMaxLength = Value < 0 ? 0 : Value; }
  // The caret, in characters from the start.
  std::size_t SelStart() const { return FCaret; }
  void SetSelStart(std::size_t Value);
  // The text as the user sees it.
  std::string DisplayText() const;

  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

  // Typing: inserts at the caret as many characters as MaxLength leaves room for; control
  // characters are dropped.
  void TypeText(std::string_view Text);
  // Editing keys (Left, Right, Home, End, Backspace, Delete, ClearLine); others are ignored.
  void EditKey(TFormKey Key);

 protected:
  virtual void Change();

 private:
  void ReplaceText(std::string Value, std::size_t Caret);
  std::string FText;
  std::size_t FCaret = 0;
  char FPasswordChar = '\0';
  int FMaxLength = 0;
  TNotifyEvent FOnChange;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);

  // Enter clicks the default button unless another button has the focus.
  bool Default() const { return FDefault; }
  void SetDefault(bool Value) { FDefault = Value; }
  // Escape clicks the cancel button.
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  // Given to the form when the button is clicked; a result other than mrNone closes a modal form.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  const TNotifyEvent& OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }

  // Sets the form's ModalResult to the button's, then runs OnClick (which may change it).
  virtual void Click();

 private:
  bool FDefault = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
  TNotifyEvent FOnClick;
};

// A frame with a caption around other controls.
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A container with raised or lowered edges.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* AOwner);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value) { FBevelInner = Value; }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value) { FBevelOuter = Value; }

 private:
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A line or frame drawn for looks.
class TBevel : public TControl {
 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape Value) { FShape = Value; }
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle Value) { FStyle = Value; }

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

}  // namespace host
