// Turning the bytes a terminal sends into form input.
//
// Recognised: printable text (UTF-8), Enter (CR or LF, a CR LF pair counts once), Tab, Shift+Tab
// (ESC [ Z), Backspace (DEL or BS), the arrow, Home, End and Delete keys in their common
// xterm/VT forms, Alt and a letter or digit (ESC then the character), Escape alone, and the
// line-editing controls Ctrl+U (clear), Ctrl+A (home) and Ctrl+E (end). Ctrl+C counts as
// Escape: keys do not raise signals while a form is shown. Other control bytes and unknown
// escape sequences are dropped.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/stdctrls.h"

namespace host {

struct TTerminalInput {
  enum TKind { Key, Text, Alt };
  TKind Kind = Key;
  TFormKey FormKey = TFormKey::Enter;  // Key
  std::string Chars;                   // Text: one or more characters
  char Letter = 0;                     // Alt

  bool operator==(const TTerminalInput&) const = default;
};

// Decodes the complete inputs at the front of Pending and takes their bytes off. An incomplete
// end (a lone ESC, part of an escape sequence or of a UTF-8 character) stays for the next call,
// unless Flush: then a lone ESC is Escape and any other incomplete end is dropped. A caller
// flushes when no more bytes came for a short while, which tells Escape from Alt.
std::vector<TTerminalInput> DecodeTerminalInput(std::string& Pending, bool Flush);

}  // namespace host
