/*
 * Stores a string list in a stream as a 32-bit line count followed by each line's 32-bit length
 * and bytes, reads that format back with every length checked before allocation, and binds both to
 * the binary property "ControlType".
 */
#include "common/kxtables/controltype.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/classesconsts.h"
#include "platform/rtl/exceptions.h"

namespace kx {

using namespace host;

void WriteControlTypeLines(const TStrings& Lines, TStream& Stream) {
  const auto count = static_cast<std::uint32_t>(Lines.Count());
  Stream.WriteBuffer(&count, sizeof count);
  for (int i = 0; i < Lines.Count(); ++i) {
    const std::string line = Lines.Strings(i);
    const auto length = static_cast<std::uint32_t>(line.size());
    Stream.WriteBuffer(&length, sizeof length);
    if (length != 0) Stream.WriteBuffer(line.data(), length);
  }
}

void ReadControlTypeLines(TStrings& Lines, TStream& Stream) {
  // Every length is checked against what the stream still holds before anything is
  // allocated: stored data is input from outside.
  auto remaining = [&] { return Stream.Size() - Stream.Position(); };
  std::uint32_t count = 0;
  Stream.ReadBuffer(&count, sizeof count);
  // Each line needs at least its 4-byte length, so a count above the remaining bytes divided by 4
  // cannot be genuine; with 12 bytes left, at most 3 lines pass.
  if (count > static_cast<std::uint64_t>(remaining()) / sizeof(std::uint32_t)) throw EReadError(rtlconsts::SReadError);
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    Stream.ReadBuffer(&length, sizeof length);
    // A length beyond the remaining bytes is rejected before the string is allocated.
    if (length > remaining()) throw EReadError(rtlconsts::SReadError);
    std::string line(length, '\0');
    if (length != 0) Stream.ReadBuffer(line.data(), length);
    lines.push_back(std::move(line));
  }
  // Lines change only after every line was read, so a failure leaves them untouched.
  Lines.BeginUpdate();
  Lines.Clear();
  for (const std::string& line : lines) Lines.Add(line);
  Lines.EndUpdate();
}

void DefineControlTypeProperty(TFiler* Filer, TStrings& Lines) {
  Filer->DefineBinaryProperty(
      "ControlType", [&Lines](TStream& Stream) { ReadControlTypeLines(Lines, Stream); },
      [&Lines](TStream& Stream) { WriteControlTypeLines(Lines, Stream); }, Lines.Count() > 0);
}

}  // namespace kx
