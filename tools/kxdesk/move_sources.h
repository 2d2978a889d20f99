// The rows a move reads: a CSV file or a dataset (a record-level table, a SQL query), each
// column as text or as a field value, and how source columns pair with destination columns.
// Internal to the move code (move.h is the interface).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "record/mdxtables/table.h"
#include "tools/kxdesk/csv.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/output.h"
#include "tools/kxdesk/values.h"

namespace kxdesk::moves {

using Fields = std::vector<std::optional<std::string>>;

// ---- mapping lines -------------------------------------------------------------------------

struct MappingLine {
  std::string Dest;
  std::string Source;
};

// "DEST=SOURCE" lines (a bare name: the same on both sides); DeskError for a malformed one.
std::vector<MappingLine> ParseMappings(const std::vector<std::string>& Lines);

bool IsTextType(host::TFieldType Type);

// Gives a text field Text. The field keeps only what fits its size and cuts the rest without a
// word: a value it did not keep whole is refused instead.
void SetTextWhole(host::TField* Dest, const std::string& Text);

// ---- row sources ---------------------------------------------------------------------------

// Rows read one after the other, each column as text or as a value of a dataset's field.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual const std::vector<std::string>& Names() const = 0;
  // To the first row on the first call, then to the next; false after the last.
  virtual bool Next() = 0;
  virtual bool IsNull(std::size_t Column) const = 0;
  virtual std::string Text(std::size_t Column) const = 0;
  // Gives Dest the value of the column (converted by Dest from text, or assigned as a value).
  virtual void AssignTo(std::size_t Column, host::TField* Dest) const = 0;
  // The current row for a message: "line 12", "record 12".
  virtual std::string Where() const = 0;
  // The share of the source read, when it is known.
  virtual std::optional<double> Done() const { return std::nullopt; }

  std::size_t ColumnIndex(const std::string& Name) const {
    const auto& names = Names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (host::AnsiSameText(names[i], Name)) return i;
    }
    throw DeskError("field \"" + Name + "\" not found in the source");
  }
};
// Base64 as kxdesk writes binary values (padded, no line breaks); nullopt for other text.
std::optional<host::TBytes> FromBase64(const std::string& Text);

// A column type a CSV header may give: "NAME:TYPE[:SIZE]".
struct ColumnType {
  host::TFieldType Type = host::ftString;
  int Size = 0;  // 0: from the data
};

// "TYPE[:SIZE]" after a header name's colon; nullopt when it is not a type (the colon is then
// part of the name).
std::optional<ColumnType> ParseColumnType(const std::string& Text);

// record must have as many fields as the header.
class CsvSource : public RowSource {
 public:
  CsvSource(Desk& Desk, const std::string& Path) : FPath(Path == "-" ? "standard input" : Path) {
    std::istream* in = &Desk.In;
    if (Path != "-") {
      FFile.open(Path, std::ios::binary);
      if (!FFile) throw DeskError("cannot open \"" + Path + "\" for reading");
      std::error_code ec;
      const auto size = std::filesystem::file_size(Path, ec);
      if (!ec) FSize = size;
      in = &FFile;
    }
    FStream = in;
    FReader = std::make_unique<CsvReader>(*in);
    Fields header;
    if (!FReader->Next(header)) throw DeskError(FPath + " is empty: the first line must name the columns");
    for (const auto& field : header) {
      const std::string text = field.value_or("");
      const std::size_t colon = text.find(':');
      std::optional<ColumnType> type = colon == std::string::npos ? std::nullopt : ParseColumnType(text.substr(colon + 1));
      FNames.push_back(type ? text.substr(0, colon) : text);
      FTypes.push_back(type);
      if (FNames.back().empty()) throw DeskError(FPath + ": a column of the header has no name");
    }
  }

  // Reads every remaining row into memory (to size the columns of a table made for them).
  void ReadAll() {
    Fields row;
    while (ReadRow(row)) FBuffered.push_back({std::move(row), FReader->Line()});
    FBuffering = true;
  }
  const std::vector<std::optional<ColumnType>>& Types() const { return FTypes; }
  // The longest value of each column, in bytes (after ReadAll).
  std::vector<std::size_t> Widths() const {
    std::vector<std::size_t> widths(FNames.size(), 0);
    for (const auto& row : FBuffered) {
      for (std::size_t i = 0; i < row.Values.size(); ++i) {
        widths[i] = std::max(widths[i], row.Values[i].value_or("").size());
      }
    }
    return widths;
  }

  const std::vector<std::string>& Names() const override { return FNames; }
  bool Next() override {
    if (FBuffering) {
      if (FNext >= FBuffered.size()) return false;
      FRow = std::move(FBuffered[FNext].Values);
      FLine = FBuffered[FNext++].Line;
      return true;
    }
    if (!ReadRow(FRow)) return false;
    FLine = FReader->Line();
    return true;
  }
  bool IsNull(std::size_t Column) const override { return !FRow[Column].has_value(); }
  std::string Text(std::size_t Column) const override { return FRow[Column].value_or(""); }
  void AssignTo(std::size_t Column, host::TField* Dest) const override {
    if (IsNull(Column)) {
      Dest->Clear();
      return;
    }
    const std::string& text = *FRow[Column];
    if (IsTextType(Dest->GetDataType())) {
      SetTextWhole(Dest, text);
      return;
    }
    switch (Dest->GetDataType()) {
      case host::ftSmallint:
      case host::ftInteger:
      case host::ftWord:
      case host::ftLargeint:
      case host::ftFloat:
      case host::ftCurrency:
      case host::ftBCD:
      case host::ftBoolean:
      case host::ftDate:
      case host::ftTime:
      case host::ftDateTime:
        // The forms kxdesk writes and reads everywhere (ISO dates, '.' decimals, true/false),
        // whatever the locale says; other text is the field's to read, and to refuse.
        try {
          Dest->SetAsVariant(ParseValue(Dest->GetDataType(), text, Dest->GetFieldName()));
          return;
        } catch (const CLI::ValidationError&) {
        }
        break;
      case host::ftBytes:
      case host::ftVarBytes:
      case host::ftBlob:
      case host::ftGraphic:
      case host::ftTypedBinary:
        // Binary values are written in base64.
        if (std::optional<host::TBytes> bytes = FromBase64(text)) {
          Dest->SetAsBytes(*bytes);
          return;
        }
        host::DatabaseError("\"" + text.substr(0, 40) + "\" is not base64 for field '" + Dest->GetFieldName() + "'");
      default:
        break;
    }
    Dest->SetAsString(text);
  }
  std::string Where() const override { return FPath + " line " + std::to_string(FLine); }
  std::optional<double> Done() const override {
    if (FBuffering) return FBuffered.empty() ? 1.0 : static_cast<double>(FNext) / static_cast<double>(FBuffered.size());
    if (!FSize || *FSize == 0) return std::nullopt;
    const auto at = FStream->tellg();
    if (at < 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(at) / static_cast<double>(*FSize));
  }
  const Fields& Row() const { return FRow; }

 private:
  bool ReadRow(Fields& Row) {
    if (!FReader->Next(Row)) return false;
    if (Row.size() != FNames.size()) {
      throw DeskError(FPath + " line " + std::to_string(FReader->Line()) + ": " + std::to_string(Row.size()) +
                      " fields, the header has " + std::to_string(FNames.size()));
    }
    return true;
  }

  struct BufferedRow {
    Fields Values;
    std::size_t Line;
  };
  std::string FPath;
  std::ifstream FFile;
  std::istream* FStream = nullptr;
  std::optional<std::uintmax_t> FSize;
  std::unique_ptr<CsvReader> FReader;
  std::vector<std::string> FNames;
  std::vector<std::optional<ColumnType>> FTypes;
  Fields FRow;
  std::size_t FLine = 0;
  std::vector<BufferedRow> FBuffered;
  std::size_t FNext = 0;
  bool FBuffering = false;
};

// A dataset read from its first record; it is opened here and closed when the source goes.
class DataSetSource : public RowSource {
 public:
  explicit DataSetSource(host::TDataSet* DataSet) : FDataSet(DataSet) {
    FDataSet->Open();
    for (int i = 0; i < FDataSet->GetFieldCount(); ++i) {
      FFields.push_back(FDataSet->GetFields()->Fields(i));
      FNames.push_back(FFields.back()->GetFieldName());
    }
    if (auto* table = dynamic_cast<kx::TKxTable*>(FDataSet)) FTotal = table->GetRecordCount();
  }
  ~DataSetSource() override {
    try {
      FDataSet->Close();
    } catch (const std::exception&) {  // closing after a failure must not hide it
    }
  }
  DataSetSource(const DataSetSource&) = delete;
  DataSetSource& operator=(const DataSetSource&) = delete;

  const std::vector<std::string>& Names() const override { return FNames; }
  bool Next() override {
    if (FRecord++ == 0) {
      FDataSet->First();
    } else {
      FDataSet->Next();
    }
    return !FDataSet->GetEof();
  }
  bool IsNull(std::size_t Column) const override { return FFields[Column]->GetIsNull(); }
  // As every output of kxdesk writes it (ISO dates, '.' decimals), which the CSV source reads.
  std::string Text(std::size_t Column) const override { return FieldCell(FFields[Column]).text; }
  void AssignTo(std::size_t Column, host::TField* Dest) const override {
    if (IsNull(Column)) {
      Dest->Clear();
    } else if (IsTextType(Dest->GetDataType())) {
      SetTextWhole(Dest, FFields[Column]->GetAsString());
    } else {
      Dest->SetAsVariant(FFields[Column]->GetAsVariant());
    }
  }
  std::string Where() const override { return "record " + std::to_string(FRecord); }
  std::optional<double> Done() const override {
    if (FTotal <= 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(FRecord) / FTotal);
  }

 private:
  host::TDataSet* FDataSet;
  std::vector<host::TField*> FFields;
  std::vector<std::string> FNames;
  std::int64_t FRecord = 0;
  std::int32_t FTotal = 0;
};

// Source column -> destination, by mapping lines or, without them, every source column to the
// destination column of its name (Find answers nullptr for a missing one).
struct Pair {
  std::size_t Source;
  std::string Dest;
};

std::vector<Pair> PairColumns(const RowSource& Source, const std::vector<MappingLine>& Lines);

}  // namespace kxdesk::moves
