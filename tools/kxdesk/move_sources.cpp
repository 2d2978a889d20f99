// The row sources of a move (move_sources.h): mapping lines, text kept whole, base64 and typed
// CSV headers, and the pairing of source and destination columns.
#include "tools/kxdesk/move_sources.h"

#include "platform/db/dberrors.h"
#include "platform/rtl/strings.h"

namespace kxdesk::moves {

std::vector<MappingLine> ParseMappings(const std::vector<std::string>& Lines) {
  std::vector<MappingLine> out;
  for (const std::string& line : Lines) {
    const std::size_t eq = line.find('=');
    MappingLine m{line.substr(0, eq), eq == std::string::npos ? line : line.substr(eq + 1)};
    if (m.Dest.empty() || m.Source.empty()) throw DeskError("bad mapping \"" + line + "\": expected DEST=SOURCE");
    out.push_back(std::move(m));
  }
  return out;
}

bool IsTextType(host::TFieldType Type) {
  return Type == host::ftString || Type == host::ftFixedChar || Type == host::ftWideString;
}

void SetTextWhole(host::TField* Dest, const std::string& Text) {
  Dest->SetAsString(Text);
  std::string kept = Dest->GetAsString();
  std::string given = Text;
  if (Dest->GetDataType() == host::ftFixedChar) {
    // Fixed-size text comes back padded with blanks.
    kept.erase(kept.find_last_not_of(' ') + 1);
    given.erase(given.find_last_not_of(' ') + 1);
  }
  if (kept == given) return;
  host::DatabaseError("value of " + std::to_string(Text.size()) + " bytes does not fit field \"" +
                      Dest->GetFieldName() + "\" (size " + std::to_string(Dest->GetSize()) + ")");
}
// Base64 as kxdesk writes binary values (padded, no line breaks); nullopt for other text.
std::optional<host::TBytes> FromBase64(const std::string& Text) {
  if (Text.size() % 4 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  host::TBytes out;
  out.reserve(Text.size() / 4 * 3);
  for (std::size_t i = 0; i < Text.size(); i += 4) {
    int d[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = Text[i + k];
      // '=' only at the end, at most two.
      if (c == '=' && i + 4 == Text.size() && k >= 2) {
        d[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0 || (d[k] = digit(c)) < 0) return std::nullopt;
    }
    const std::uint32_t v = (std::uint32_t(d[0]) << 18) | (std::uint32_t(d[1]) << 12) | (std::uint32_t(d[2]) << 6) | std::uint32_t(d[3]);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::optional<ColumnType> ParseColumnType(const std::string& Text) {
  const std::size_t colon = Text.find(':');
  ColumnType t;
  try {
    // The type names kxdesk shows (table describe) and reads everywhere.
    t.Type = ParseFieldType(Text.substr(0, colon), "header");
  } catch (const CLI::ValidationError&) {
    return std::nullopt;  // not a type: the colon belongs to the column's name
  }
  if (colon != std::string::npos) {
    const std::string size = Text.substr(colon + 1);
    if (size.empty() || size.size() > 6 || size.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    t.Size = std::stoi(size);
  }
  return t;
}

// A CSV file: the header names the columns (a name may carry a type, "QTY:integer"); each
std::vector<Pair> PairColumns(const RowSource& Source, const std::vector<MappingLine>& Lines) {
  std::vector<Pair> pairs;
  if (Lines.empty()) {
    for (std::size_t i = 0; i < Source.Names().size(); ++i) pairs.push_back({i, Source.Names()[i]});
  } else {
    for (const MappingLine& line : Lines) pairs.push_back({Source.ColumnIndex(line.Source), line.Dest});
  }
  return pairs;
}
}  // namespace kxdesk::moves
