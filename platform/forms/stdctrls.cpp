/*
 * Implements the dialog controls' behaviour: labels size themselves to their caption and keep
 * track of the control they focus, edit boxes hold UTF-8 text with a caret counted in characters,
 * and buttons hand their modal result to the form before running OnClick. Every text change in an
 * edit box goes through ReplaceText, which sets the caret and runs OnChange only when the text
 * really differs. The remaining constructors only turn on tab stops and set default bounds.
 */
#include "platform/forms/stdctrls.h"

#include <algorithm>

#include "platform/forms/form.h"
#include "platform/rtl/strings.h"

namespace host {

namespace {

// The dialog font's line height: an auto-sized label is this tall.
constexpr int kLabelHeight = 13;

}  // namespace

// ---- TLabel ----------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) { AdjustBounds(); }

void TLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  AdjustBounds();
}

// Keeps a two-way free notification with the focus control, so that its destruction reaches
// Notification below; the old link is dropped first, and setting the same control again does
// nothing.
void TLabel::SetFocusControl(TWinControl* Value) {
  if (Value == FFocusControl) return;
  if (FFocusControl != nullptr) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (FFocusControl != nullptr) FFocusControl->FreeNotification(this);
}

void TLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TControl::Notification(AComponent, Operation);
  // The pointer is cleared only after the base class has handled the removal.
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TLabel::CaptionChanged() { AdjustBounds(); }

// Only an auto-sized label changes size: the width is the text width of the caption without its
// accelerator marker, and the height is fixed. With AutoSize off, caption changes leave the bounds
// alone.
void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  SetWidth(TextWidth(StripAccelerator(Caption())));
  SetHeight(kLabelHeight);
}

// ---- TEdit -----------------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
}

void TEdit::SetText(const std::string& Value) { ReplaceText(Value, Utf8Length(Value)); }

// A value past the end puts the caret after the last character: text "abc" and 10 give 3.
void TEdit::SetSelStart(std::size_t Value) { FCaret = std::min(Value, Utf8Length(FText)); }

// Password mode shows one FPasswordChar per character, not per byte, so "héllo" gives five of
// them.
std::string TEdit::DisplayText() const {
  if (FPasswordChar == '\0') return FText;
  return std::string(Utf8Length(FText), FPasswordChar);
}

void TEdit::TypeText(std::string_view Text) {
  std::string typed;
  // Control bytes and DEL are dropped by each character's first byte. Multibyte characters stay
  // whole, since their lead byte is at least 0x80.
  for (std::size_t i = 0; i < Text.size();) {
    const std::size_t n = Utf8CharLength(Text, i);
    const auto byte = static_cast<unsigned char>(Text[i]);
    if (byte >= 0x20 && byte != 0x7f) typed.append(Text.substr(i, n));
    i += n;
  }
  std::size_t count = Utf8Length(typed);
  // Room is counted in characters: with MaxLength 5 and "abc" present, typing "xyz" inserts only
  // "xy". Text already at or over the limit (SetText may exceed it) takes nothing.
  if (FMaxLength > 0) {
    const std::size_t length = Utf8Length(FText);
    const auto limit = static_cast<std::size_t>(FMaxLength);
    const std::size_t room = length >= limit ? 0 : limit - length;
    count = std::min(count, room);
  }
  if (count == 0) return;
  // The caret counts characters, so it is turned into a byte offset before inserting; the new
  // caret lands after the inserted characters.
  const std::size_t at = Utf8ByteCount(FText, FCaret);
  std::string text = FText;
  text.insert(at, typed.substr(0, Utf8ByteCount(typed, count)));
  ReplaceText(std::move(text), FCaret + count);
}

void TEdit::EditKey(TFormKey Key) {
  const std::size_t length = Utf8Length(FText);
  switch (Key) {
    case TFormKey::Left:
      if (FCaret > 0) --FCaret;
      break;
    case TFormKey::Right:
      if (FCaret < length) ++FCaret;
      break;
    case TFormKey::Home:
      FCaret = 0;
      break;
    case TFormKey::End:
      FCaret = length;
      break;
    case TFormKey::Backspace:
      if (FCaret > 0) {
        // Removes the bytes of the character before the caret: for "aéb" with caret 2 these are
        // the two bytes of "é", and the caret moves to 1.
        const std::size_t from = Utf8ByteCount(FText, FCaret - 1);
        ReplaceText(FText.substr(0, from) + FText.substr(Utf8ByteCount(FText, FCaret)), FCaret - 1);
      }
      break;
    case TFormKey::Delete:
      if (FCaret < length) {
        const std::size_t at = Utf8ByteCount(FText, FCaret);
        // Removes the character at the caret; the caret stays where it is.
        ReplaceText(FText.substr(0, at) + FText.substr(Utf8ByteCount(FText, FCaret + 1)), FCaret);
      }
      break;
    case TFormKey::ClearLine:
      ReplaceText({}, 0);
      break;
    default:
      break;
  }
}

void TEdit::Change() {
  if (FOnChange) FOnChange(this);
}

// The caret is always set, but Change runs only when the text differs, so clearing an empty box
// fires nothing.
void TEdit::ReplaceText(std::string Value, std::size_t Caret) {
  const bool changed = Value != FText;
  FText = std::move(Value);
  FCaret = Caret;
  if (changed) Change();
}

// ---- TButton ---------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

// The form's result is set first, so OnClick can read or override it; with no parent form only
// OnClick runs.
void TButton::Click() {
  if (TDialogForm* form = ParentForm()) form->SetModalResult(FModalResult);
  if (FOnClick) FOnClick(this);
}

// ---- Containers and decoration ---------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 185, 105); }

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) { SetBounds(0, 0, 185, 41); }

TBevel::TBevel(TComponent* AOwner) : TControl(AOwner) { SetBounds(0, 0, 50, 50); }

}  // namespace host
