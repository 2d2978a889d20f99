/*
 * Decodes a terminal's byte buffer into key, text and Alt inputs in one pass from front to back.
 * Each step looks at the byte under the index. ESC starts an escape sequence or an Alt
 * combination, bytes from 0x80 start a UTF-8 character, other printable bytes are text, and the
 * remaining control bytes map to keys. Adjacent text is merged into one input. Only the consumed
 * bytes are erased, so a sequence cut between reads is completed on the next call.
 */
#include "platform/forms/termkeys.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace host {

namespace {

constexpr char kEsc = '\x1b';

// Key inputs leave Chars empty and Letter 0.
TTerminalInput KeyInput(TFormKey Key) { return TTerminalInput{TTerminalInput::Key, Key, {}, 0}; }

// The key of a CSI sequence (ESC [ params final) or an SS3 one (ESC O final, no params).
std::optional<TFormKey> SequenceKey(std::string_view Params, char Final) {
  switch (Final) {
    case 'A': return TFormKey::Up;
    case 'B': return TFormKey::Down;
    case 'C': return TFormKey::Right;
    case 'D': return TFormKey::Left;
    case 'H': return TFormKey::Home;
    case 'F': return TFormKey::End;
    case 'Z': return TFormKey::BackTab;
    case 'M': return TFormKey::Enter;  // keypad Enter (SS3)
    // A "~" final depends on the number before it: 1 or 7 is Home, 4 or 8 is End, 3 is Delete, and
    // any other number gives no key.
    case '~':
      if (Params == "1" || Params == "7") return TFormKey::Home;
      if (Params == "4" || Params == "8") return TFormKey::End;
      if (Params == "3") return TFormKey::Delete;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Bytes a UTF-8 character with this lead byte takes (1 for a stray byte, dropped later).
std::size_t Utf8SequenceLength(unsigned char Lead) {
  // Lead bytes above 0xF4, the bytes 0xC0 and 0xC1, and continuation bytes from 0x80 to 0xBF all
  // give 1.
  if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
  if (Lead >= 0xE0) return Lead <= 0xEF ? 3 : 1;
  if (Lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::vector<TTerminalInput> DecodeTerminalInput(std::string& Pending, bool Flush) {
  std::vector<TTerminalInput> inputs;
  const std::string_view bytes = Pending;
  std::size_t i = 0;
  // Consecutive text merges into the previous Text input; FormKey is unused for text.
  auto addText = [&](std::string_view Chars) {
    if (!inputs.empty() && inputs.back().Kind == TTerminalInput::Text) {
      inputs.back().Chars.append(Chars);
    } else {
      inputs.push_back(TTerminalInput{TTerminalInput::Text, TFormKey::Enter, std::string(Chars), 0});
    }
  };
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == static_cast<unsigned char>(kEsc)) {
      // A lone ESC at the end may be the start of a sequence still on its way, so without Flush it
      // stays in Pending.
      if (i + 1 >= bytes.size()) {
        if (!Flush) break;
        inputs.push_back(KeyInput(TFormKey::Escape));
        ++i;
        continue;
      }
      const char next = bytes[i + 1];
      if (next == '[' || next == 'O') {
        // Parameters, then a final byte in @..~ ; SS3 has the final byte right away.
        std::size_t end = i + 2;
        if (next == '[') {
          while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
        }
        // With no final byte yet, the sequence is kept for the next call, or thrown away whole
        // when flushing.
        if (end >= bytes.size()) {
          if (!Flush) break;
          i = bytes.size();
          continue;
        }
        const std::string_view params = bytes.substr(i + 2, end - (i + 2));
        // An unrecognised sequence is consumed without producing input.
        if (std::optional<TFormKey> key = SequenceKey(params, bytes[end])) inputs.push_back(KeyInput(*key));
        i = end + 1;
      } else if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9')) {
        inputs.push_back(TTerminalInput{TTerminalInput::Alt, TFormKey::Enter, {}, next});
        i += 2;
      } else {
        // Any other byte after ESC makes the ESC a plain Escape; that byte is decoded on its own
        // in the next turn.
        inputs.push_back(KeyInput(TFormKey::Escape));
        ++i;
      }
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(byte);
      // A UTF-8 character cut short waits for its remaining bytes unless flushing. Stray bytes
      // (length 1) are skipped.
      if (i + length > bytes.size()) {
        if (!Flush) break;
        i = bytes.size();
        continue;
      }
      if (length > 1) addText(bytes.substr(i, length));
      i += length;
      continue;
    }
    if (byte >= 0x20 && byte != 0x7f) {
      addText(bytes.substr(i, 1));
      ++i;
      continue;
    }
    switch (byte) {
      case '\r': inputs.push_back(KeyInput(TFormKey::Enter)); break;
      case '\n':
        // An LF directly after a CR in the buffer is the second half of one Enter.
        if (i == 0 || bytes[i - 1] != '\r') inputs.push_back(KeyInput(TFormKey::Enter));
        break;
      case '\t': inputs.push_back(KeyInput(TFormKey::Tab)); break;
      case 0x7f:
      case 0x08: inputs.push_back(KeyInput(TFormKey::Backspace)); break;
      case 0x03: inputs.push_back(KeyInput(TFormKey::Escape)); break;
      case 0x15: inputs.push_back(KeyInput(TFormKey::ClearLine)); break;
      case 0x01: inputs.push_back(KeyInput(TFormKey::Home)); break;
      case 0x05: inputs.push_back(KeyInput(TFormKey::End)); break;
      default: break;
    }
    ++i;
  }
  // Only decoded bytes are removed; whatever a break left at i stays at the front.
  Pending.erase(0, i);
  return inputs;
}

}  // namespace host
