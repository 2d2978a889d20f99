/*
 * Turns dataset fields, parameters and rows built elsewhere into cells and writes them as an
 * aligned table, CSV or a JSON array of objects. ValueCell maps each field type to a cell kind:
 * Number, Text, Bool or Null. MakeRowWriter picks a writer, and each writer needs Begin once, then
 * Row for each record, then End. The table writer keeps every row until End, because column widths
 * come from DisplayWidth over the header and all cells. The CSV and JSON writers stream each row
 * as it arrives.
 */
#include "tools/kxdesk/output.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/db/params.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/locale.h"
#include "tools/kxdesk/csv.h"

namespace kxdesk {

namespace {

// ---- values --------------------------------------------------------------------------------

std::string Base64(const std::vector<std::uint8_t>& Bytes) {
  // Standard base64 alphabet with '=' padding; each full group of three bytes becomes four
  // characters.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four output characters per started group of three, e.g. 4 bytes reserve (4+2)/3*4 = 8.
  out.reserve((Bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= Bytes.size(); i += 3) {
    const std::uint32_t n = (Bytes[i] << 16) | (Bytes[i + 1] << 8) | Bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  // One byte left over gives two characters and "==", two bytes give three characters and "=". An
  // empty input gives an empty string.
  if (i + 1 == Bytes.size()) {
    const std::uint32_t n = Bytes[i] << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == Bytes.size()) {
    const std::uint32_t n = (Bytes[i] << 16) | (Bytes[i + 1] << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// The shortest text that reads back as the same double; infinities and NaN are no JSON
// numbers and stay text.
Cell DoubleCell(double Value) {
  // These names stay text cells, so JSON quotes them.
  if (!std::isfinite(Value)) return Cell::Of(std::isnan(Value) ? "NaN" : Value > 0 ? "Infinity" : "-Infinity");
  char buffer[64];
  // Without a precision, to_chars gives the shortest round-trip form, e.g. 0.1 gives "0.1" rather
  // than 0.1000000000000000055.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
  return Cell::OfNumber(std::string(buffer, result.ptr));
}

std::string TwoDigits(int Value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", Value);
  return buffer;
}

// Four-digit year and two-digit month and day, e.g. 2024-03-07, in the form the output header
// names.
std::string IsoDate(host::TDateTime Value) {
  int year = 0, month = 0, day = 0;
  host::DecodeDate(Value, year, month, day);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

// Milliseconds are added only when non-zero, so 09:05:00 stays short while 09:05:00.250 keeps its
// fraction.
std::string IsoTime(host::TDateTime Value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  host::DecodeTime(Value, hour, minute, second, msec);
  std::string text = TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
  if (msec != 0) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, ".%03d", msec);
    text += buffer;
  }
  return text;
}

// A number's decimal text, checked against JSON's grammar (a BCD's text is, but a value that
// is not stays text rather than making the output unreadable).
bool IsJsonNumber(const std::string& Text) {
  // Accepts an optional '-', an integer part without a leading zero before another digit, and an
  // optional fraction of at least one digit. Exponents are not accepted, so text such as "1e+20"
  // makes this return false and the JSON writer quotes it.
  std::size_t i = 0;
  const std::size_t n = Text.size();
  if (i < n && Text[i] == '-') ++i;
  if (i >= n || !std::isdigit(static_cast<unsigned char>(Text[i]))) return false;
  // Rejects "01" and "-007"; a lone "0" or "0.5" passes.
  if (Text[i] == '0' && i + 1 < n && std::isdigit(static_cast<unsigned char>(Text[i + 1]))) return false;
  while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i;
  if (i < n && Text[i] == '.') {
    ++i;
    if (i >= n || !std::isdigit(static_cast<unsigned char>(Text[i]))) return false;
    while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i;
  }
  // Anything left over, such as "1.2.3", "12abc" or a trailing '.', fails.
  return i == n;
}

// ---- writers -------------------------------------------------------------------------------

// Control characters would break the alignment and could drive the terminal: they are shown
// escaped.
std::string Printable(const std::string& Text) {
  // Bytes of 0x80 and above pass through unchanged, so UTF-8 text stays intact; only ASCII
  // controls and DEL are escaped, e.g. byte 0x1b becomes "\x1b".
  std::string out;
  out.reserve(Text.size());
  for (unsigned char c : Text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Buffers all rows and prints at End: a header, a dashed rule as wide as each column, then the
// rows. Number cells are right-aligned and others left-aligned.
class TableWriter : public RowWriter {
 public:
  explicit TableWriter(std::ostream& Out) : out_(Out) {}
  void Begin(const std::vector<std::string>& Columns) override {
    columns_.clear();
    // Header names are escaped the same way as cells, so widths are measured on the text actually
    // printed.
    for (const auto& c : Columns) columns_.push_back(Printable(c));
  }
  void Row(const std::vector<Cell>& Cells) override {
    std::vector<std::pair<std::string, bool>> row;
    row.reserve(Cells.size());
    // The bool marks a Number cell for right alignment; a NULL cell prints as its empty text.
    for (const Cell& cell : Cells) row.emplace_back(Printable(cell.text), cell.kind == Cell::Number);
    rows_.push_back(std::move(row));
  }
  void End() override {
    std::vector<std::size_t> widths(columns_.size());
    // Widths start from the header names; extra cells beyond the column count are neither measured
    // nor printed.
    for (std::size_t i = 0; i < columns_.size(); ++i) widths[i] = DisplayWidth(columns_[i]);
    for (const auto& row : rows_) {
      for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
        widths[i] = std::max(widths[i], DisplayWidth(row[i].first));
      }
    }
    std::vector<std::pair<std::string, bool>> header;
    for (const auto& c : columns_) header.emplace_back(c, false);
    Line(header, widths);
    std::vector<std::pair<std::string, bool>> rule;
    // The rule line is dashes of exactly the column width, e.g. a width of 5 gives "-----".
    for (std::size_t w : widths) rule.emplace_back(std::string(w, '-'), false);
    Line(rule, widths);
    for (const auto& row : rows_) Line(row, widths);
    out_.flush();
  }

 private:
  void Line(const std::vector<std::pair<std::string, bool>>& Row, const std::vector<std::size_t>& Widths) {
    std::string line;
    for (std::size_t i = 0; i < Row.size() && i < Widths.size(); ++i) {
      if (i > 0) line += "  ";
      // Padding comes from display width, not bytes, so wide characters line up. The min keeps the
      // subtraction from wrapping below zero.
      const std::size_t pad = Widths[i] - std::min(Widths[i], DisplayWidth(Row[i].first));
      const bool last = i + 1 == Row.size();
      if (Row[i].second) {
        line.append(pad, ' ');
        line += Row[i].first;
      } else {
        line += Row[i].first;
        // The last left-aligned cell gets no padding, and the trim below removes any trailing
        // spaces, e.g. from an empty cell.
        if (!last) line.append(pad, ' ');
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line.push_back('\n');
    out_ << line;
  }

  std::ostream& out_;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::pair<std::string, bool>>> rows_;
};

class CsvRowWriter : public RowWriter {
 public:
  // out_ and csv_ share one stream; out_ is kept only to flush it at End.
  explicit CsvRowWriter(std::ostream& Out) : out_(Out), csv_(Out) {}
  void Begin(const std::vector<std::string>& Columns) override {
    CsvRecord header(Columns.begin(), Columns.end());
    csv_.Write(header);
  }
  void Row(const std::vector<Cell>& Cells) override {
    CsvRecord record;
    record.reserve(Cells.size());
    for (const Cell& cell : Cells) {
      if (cell.kind == Cell::Null) {
        // NULL is passed to the CSV record as an empty optional, not as empty text.
        record.emplace_back(std::nullopt);
      } else {
        record.emplace_back(cell.text);
      }
    }
    csv_.Write(record);
  }
  void End() override { out_.flush(); }

 private:
  std::ostream& out_;
  CsvWriter csv_;
};

// A JSON string; bytes that are not UTF-8 become U+FFFD rather than failing the output.
std::string JsonString(const std::string& Text) {
  // Dumps a JSON string with indent -1, so it is compact. error_handler_t::replace swaps invalid
  // UTF-8 for U+FFFD instead of throwing.
  return nlohmann::json(Text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes "[", then one object per row on its own indented line, then "]". first_ decides whether a
// row is preceded by a comma.
class JsonWriter : public RowWriter {
 public:
  explicit JsonWriter(std::ostream& Out) : out_(Out) {}
  void Begin(const std::vector<std::string>& Columns) override {
    keys_.clear();
    // Keys are encoded once at Begin and reused for every row.
    for (const auto& c : Columns) keys_.push_back(JsonString(c));
    out_ << "[";
    first_ = true;
  }
  void Row(const std::vector<Cell>& Cells) override {
    std::string line = first_ ? "\n  {" : ",\n  {";
    first_ = false;
    for (std::size_t i = 0; i < Cells.size() && i < keys_.size(); ++i) {
      if (i > 0) line += ", ";
      line += keys_[i];
      line += ": ";
      const Cell& cell = Cells[i];
      switch (cell.kind) {
        case Cell::Null: line += "null"; break;
        // Bool text is already the bare JSON literal true or false.
        case Cell::Bool: line += cell.text; break;
        // Number text that fits the JSON grammar is written bare. Anything else, such as the NaN
        // or Infinity names or an exponent form, is written as a quoted string.
        case Cell::Number: line += IsJsonNumber(cell.text) ? cell.text : JsonString(cell.text); break;
        case Cell::Text: line += JsonString(cell.text); break;
      }
    }
    line += "}";
    out_ << line;
  }
  void End() override {
    // With no rows the output is "[]" on one line; otherwise the closing bracket gets its own
    // line.
    out_ << (first_ ? "]\n" : "\n]\n");
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::vector<std::string> keys_;
  bool first_ = true;
};

}  // namespace

// Csv and Json get their writers; Table and any other enum value fall through to the aligned
// table.
std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat Format, std::ostream& Out) {
  switch (Format) {
    case OutputFormat::Csv: return std::make_unique<CsvRowWriter>(Out);
    case OutputFormat::Json: return std::make_unique<JsonWriter>(Out);
    case OutputFormat::Table: break;
  }
  return std::make_unique<TableWriter>(Out);
}

namespace {

// Fields and parameters give their values through the same getters.
template <class Source>
Cell ValueCell(const Source* Field) {
  // A NULL value gives the default cell, of kind Null with empty text.
  if (Field->GetIsNull()) return Cell{};
  switch (Field->GetDataType()) {
    case host::ftSmallint:
    case host::ftInteger:
    case host::ftWord:
    case host::ftAutoInc:
    case host::ftLargeint:
      return Cell::OfInt(Field->GetAsLargeInt());
    case host::ftFloat:
    case host::ftCurrency:
      // Currency is read as a double, so it shows in DoubleCell's shortest form.
      return DoubleCell(Field->GetAsFloat());
    case host::ftBCD: {
      // The decimal separator is forced to '.' whatever the locale, so the BCD text can pass
      // IsJsonNumber.
      host::TFormatSettings dot;
      dot.DecimalSeparator = '.';
      return Cell::OfNumber(host::BcdToStr(Field->GetAsBCD(), dot));
    }
    case host::ftBoolean:
      return Cell::OfBool(Field->GetAsBoolean());
    case host::ftDate:
      return Cell::Of(IsoDate(Field->GetAsDateTime()));
    case host::ftTime:
      return Cell::Of(IsoTime(Field->GetAsDateTime()));
    case host::ftDateTime: {
      const host::TDateTime value = Field->GetAsDateTime();
      // A time stamp joins the date and time with a space, e.g. "2024-03-07 09:05:00".
      return Cell::Of(IsoDate(value) + " " + IsoTime(value));
    }
    case host::ftBytes:
    case host::ftVarBytes:
    case host::ftBlob:
    case host::ftGraphic:
    case host::ftParadoxOle:
    case host::ftDBaseOle:
    case host::ftTypedBinary:
      // All binary kinds are read as bytes and written in base64.
      return Cell::Of(Base64(Field->GetAsBytes()));
    default:
      // Every other type uses its string form, as a Text cell.
      return Cell::Of(Field->GetAsString());
  }
}

}  // namespace

// Both entry points share the template, because TField and TParam offer the same getters.
Cell FieldCell(host::TField* Field) { return ValueCell(Field); }
Cell ParamCell(host::TParam* Param) { return ValueCell(Param); }

std::int64_t WriteDataSet(host::TDataSet* DataSet, const std::vector<std::string>& Fields, std::int64_t Limit,
                          RowWriter& Writer) {
  std::vector<host::TField*> shown;
  if (Fields.empty()) {
    // With no names given, every field is shown in dataset order.
    for (int i = 0; i < DataSet->GetFieldCount(); ++i) shown.push_back(DataSet->GetFields()->Fields(i));
  } else {
    // Named fields are shown in the order given; the same name twice gives two columns.
    for (const auto& name : Fields) shown.push_back(DataSet->FieldByName(name));
  }
  std::vector<std::string> columns;
  for (host::TField* field : shown) columns.push_back(field->GetFieldName());
  // Begin and End are called even when no record is written, so an empty result still gets its
  // header or "[]".
  Writer.Begin(columns);
  std::int64_t written = 0;
  // One vector of cells is reused for every record; each slot is overwritten before Row is called.
  std::vector<Cell> cells(shown.size());
  // Starts at the dataset's current record. A negative Limit means no limit, and a Limit of 0
  // writes only the header.
  for (; !DataSet->GetEof() && (Limit < 0 || written < Limit); DataSet->Next()) {
    for (std::size_t i = 0; i < shown.size(); ++i) cells[i] = FieldCell(shown[i]);
    Writer.Row(cells);
    ++written;
  }
  Writer.End();
  return written;
}

// Counts terminal columns: wide and fullwidth characters count two, marks and format characters
// none, everything else one. For example, "日本" measures 4.
std::size_t DisplayWidth(const std::string& Text) {
  std::size_t width = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Text.data());
  const auto length = static_cast<std::int32_t>(Text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT advances i past one code point and sets c negative for an ill-formed sequence.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      ++width;  // a byte that is no UTF-8 shows as one replacement character
      continue;
    }
    const auto category = static_cast<UCharCategory>(u_charType(c));
    // Combining marks, enclosing marks and format characters such as zero-width joiners take no
    // column of their own.
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) continue;
    const auto eaw = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
    width += (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
  }
  return width;
}

}  // namespace kxdesk
