// Output writers of kxdesk: an aligned table, CSV (with a header) or JSON (an array of objects)
// of a dataset or of rows kxdesk builds itself (listings, descriptions).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "tools/kxdesk/desk.h"

namespace host {
class TDataSet;
class TField;
class TParam;
}

namespace kxdesk {

// One value of a row: NULL, text, a number (its JSON text), or a Boolean.
struct Cell {
  enum Kind { Null, Text, Number, Bool };
  Kind kind = Null;
  std::string text;  // Text: the text; Number: its decimal form; Bool: "true"/"false"

  static Cell Of(std::string Value) { return Cell{Text, std::move(Value)}; }
  static Cell OfNumber(std::string Value) { return Cell{Number, std::move(Value)}; }
  static Cell OfInt(std::int64_t Value) { return Cell{Number, std::to_string(Value)}; }
  static Cell OfBool(bool Value) { return Cell{Bool, Value ? "true" : "false"}; }
};

// Receives rows of fixed columns; End finishes the output (the table format writes it then).
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Begin(const std::vector<std::string>& Columns) = 0;
  virtual void Row(const std::vector<Cell>& Cells) = 0;
  virtual void End() = 0;
};

std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat Format, std::ostream& Out);

// Writes the records of DataSet from its current record on, at most Limit of them (negative:
// all), showing the fields named in Fields (empty: every field); answers the rows written.
// An unknown field name raises the dataset's "Field not found".
std::int64_t WriteDataSet(host::TDataSet* DataSet, const std::vector<std::string>& Fields, std::int64_t Limit,
                          RowWriter& Writer);

// The value of a field as a cell: numbers as numbers, dates "YYYY-MM-DD", time stamps
// "YYYY-MM-DD HH:MM:SS", binary values in base64.
Cell FieldCell(host::TField* Field);
// The value of a parameter, the same way.
Cell ParamCell(host::TParam* Param);

// The number of terminal columns UTF-8 Text takes (wide East Asian characters count two,
// combining marks none).
std::size_t DisplayWidth(const std::string& Text);

}  // namespace kxdesk
