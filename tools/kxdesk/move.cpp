// The move engine: endpoints, the row sources (a dataset, a CSV file) and the four ways rows
// are written (the batch move, a CSV file into a record-level table, a SQL table, a CSV file).
//
// Every path pairs source columns with destination columns the same way (mapping lines, else
// names), reports progress after each row, and keeps the destination whole on failure: one
// transaction per move (or per commit group), a table the move created is dropped again, and a
// CSV file appears under its name only once it is complete.
#include "tools/kxdesk/move.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "platform/db/dberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"
#include "sql/sqlmisc.h"
#include "tools/kxdesk/csv.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/output.h"
#include "tools/kxdesk/progress.h"
#include "tools/kxdesk/values.h"

namespace kxdesk {

namespace {

using Fields = std::vector<std::optional<std::string>>;

// Text columns longer than this become long text.
constexpr int kLongestStringColumn = 1024;

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

// ---- mapping lines -------------------------------------------------------------------------

struct MappingLine {
  std::string Dest;
  std::string Source;
};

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

// Gives a text field Text. The field keeps only what fits its size and cuts the rest without a
// word: a value it did not keep whole is refused instead.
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

// A column type a CSV header may give: "NAME:TYPE[:SIZE]".
struct ColumnType {
  host::TFieldType Type = host::ftString;
  int Size = 0;  // 0: from the data
};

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

std::vector<Pair> PairColumns(const RowSource& Source, const std::vector<MappingLine>& Lines) {
  std::vector<Pair> pairs;
  if (Lines.empty()) {
    for (std::size_t i = 0; i < Source.Names().size(); ++i) pairs.push_back({i, Source.Names()[i]});
  } else {
    for (const MappingLine& line : Lines) pairs.push_back({Source.ColumnIndex(line.Source), line.Dest});
  }
  return pairs;
}

// ---- transactions --------------------------------------------------------------------------

// Commits every Count rows (none: only at the end) and rolls back what is open when a move
// fails. Begin/Commit/Rollback are the database's own.
class Transaction {
 public:
  Transaction(std::function<void()> Begin, std::function<void()> Commit, std::function<void()> Rollback,
              std::optional<std::int32_t> Count)
      : FBegin(std::move(Begin)), FCommit(std::move(Commit)), FRollback(std::move(Rollback)),
        FCount(Count ? std::max<std::int32_t>(1, *Count) : std::numeric_limits<std::int32_t>::max()) {
    FBegin();
    FOpen = true;
  }
  ~Transaction() {
    if (!FOpen) return;
    try {
      FRollback();
    } catch (const std::exception&) {  // the failure that got here is the one to report
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void RowDone() {
    if (++FPending < FCount) return;
    FCommit();  // a failing commit is rolled back
    FOpen = false;
    FPending = 0;
    FBegin();
    FOpen = true;
  }
  void End() {
    FCommit();
    FOpen = false;
  }

 private:
  std::function<void()> FBegin, FCommit, FRollback;
  std::int32_t FCount;
  std::int32_t FPending = 0;
  bool FOpen = false;
};

void RefuseSideTables(const MoveOptions& Options, const char* Destination) {
  if (!Options.ProblemTable.empty() || !Options.KeyViolationTable.empty() || !Options.ChangedTable.empty()) {
    throw DeskError(std::string("--problems, --key-violations and --changed need a table destination, not ") +
                    Destination);
  }
}

// ---- copies ----------------------------------------------------------------------------------

// A copy fills a fresh table under a free temporary name and puts it in place of the old one only
// once it is complete: a failed copy leaves the old table as it was (recreating the destination
// first, as the batch move does, would lose its records to any failure).
std::string FreshTableName(Desk& Desk, const std::string& Database, const std::string& Name) {
  for (int n = 1;; ++n) {
    const std::string candidate = Name + "_kxdesk" + std::to_string(n);
    if (!Desk.NewTable(Database + ":" + candidate)->GetExists()) return candidate;
  }
}

// Drops Database:Name (when it exists) and renames the closed table Fresh to Name.
void PutInPlace(Desk& Desk, const std::string& Database, const std::string& Name, kx::TKxTable* Fresh) {
  Fresh->Close();
  kx::TKxTable* old = Desk.NewTable(Database + ":" + Name);
  if (old->GetExists()) old->DeleteTable();
  Fresh->RenameTable(Name);
}

// ---- dataset -> record-level table: the batch move -----------------------------------------

MoveResult BatchMove(Desk& Desk, host::TDataSet* Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress) {
  kx::TKxTable* dest = Desk.NewTable(To.Database + ":" + To.Name);
  MoveResult result;
  kx::TBatchMode mode = Options.Mode;
  const bool exists = dest->GetExists();
  if (mode != kx::batCopy && Options.CreateMissingTable && !exists) {
    if (mode != kx::batAppend) throw DeskError("table " + To.Database + ":" + To.Name + " does not exist");
    mode = kx::batCopy;  // a missing destination takes the source's structure
  }
  if (mode == kx::batCopy) {
    result.CreatedTable = !exists;
    dest->SetTableName(FreshTableName(Desk, To.Database, To.Name));
  }
  auto* move = host::TComponent::Create<kx::TKxBatchMove>(Desk.Owner());
  move->SetSource(Source);
  move->SetDestination(dest);
  move->SetMode(mode);
  host::TStringList lines;
  for (const std::string& line : Options.Mappings) lines.Add(line);
  move->SetMappings(&lines);
  move->SetProblemTableName(Options.ProblemTable);
  move->SetAbortOnProblem(Options.ProblemTable.empty());
  move->SetKeyViolTableName(Options.KeyViolationTable);
  move->SetAbortOnKeyViol(Options.KeyViolationTable.empty());
  move->SetChangedTableName(Options.ChangedTable);
  move->SetCommitCount(Options.CommitCount ? *Options.CommitCount : std::numeric_limits<std::int32_t>::max());

  // The batch move steps the source with Next: its scroll event is the progress hook.
  Source->Open();
  const std::int32_t total = dynamic_cast<kx::TKxTable*>(Source) ? Source->GetRecordCount() : 0;
  host::TScopeExit unhook([Source] { Source->SetAfterScroll(nullptr); });
  Source->SetAfterScroll([&Progress, move, total](host::TDataSet*) {
    const std::int64_t moved = move->GetMovedCount();
    Progress.Update(moved, total > 0 ? std::optional<double>(std::min(1.0, double(moved) / total)) : std::nullopt);
  });
  // The fresh table of a copy goes again when the move fails.
  host::TScopeFail dropFresh([mode, dest] {
    if (mode != kx::batCopy) return;
    dest->Close();
    if (dest->GetExists()) dest->DeleteTable();
  });
  move->Execute();
  if (mode == kx::batCopy) PutInPlace(Desk, To.Database, To.Name, dest);
  result.Moved = move->GetMovedCount();
  result.KeyViolations = move->GetKeyViolCount();
  result.Problems = move->GetProblemCount();
  result.Changed = move->GetChangedCount();
  return result;
}

// ---- CSV -> record-level table --------------------------------------------------------------

// A table in Database made for the CSV's columns: the types the header gives, else text sized to
// the longest value (long text beyond kLongestStringColumn).
kx::TKxTable* CreateTableForCsv(Desk& Desk, const std::string& Name, const CsvSource& Source, bool LongText) {
  kx::TKxTable* table = Desk.NewTable(Name);
  host::TFieldDefs* defs = table->GetFieldDefs();
  defs->Clear();
  const std::vector<std::size_t> widths = Source.Widths();
  for (std::size_t i = 0; i < Source.Names().size(); ++i) {
    ColumnType type = Source.Types()[i].value_or(ColumnType{});
    if (LongText) type = {host::ftMemo, 0};
    if (type.Type == host::ftString && type.Size == 0) {
      const int width = static_cast<int>(std::max<std::size_t>(1, widths[i]));
      type = width > kLongestStringColumn ? ColumnType{host::ftMemo, 0} : ColumnType{host::ftString, width};
    }
    defs->Add(Source.Names()[i], type.Type, type.Size);
  }
  table->CreateTable();
  return table;
}

// The CSV rows that could not be written, as text, with the source's column names.
class SideTable {
 public:
  SideTable(Desk& Desk, const std::string& Name) : FDesk(Desk), FName(Name) {}
  // Adds Row (creating the table on first use, replacing one of that name).
  void Add(const std::vector<std::string>& Names, const Fields& Row) {
    if (FTable == nullptr) {
      FTable = FDesk.NewTable(FName);
      host::TFieldDefs* defs = FTable->GetFieldDefs();
      defs->Clear();
      for (const std::string& name : Names) defs->Add(name, host::ftMemo, 0);
      FTable->CreateTable();
      FTable->Open();
    }
    FTable->Append();
    host::TScopeFail cancel([this] { FTable->Cancel(); });
    for (std::size_t i = 0; i < Row.size(); ++i) {
      if (Row[i]) FTable->GetFields()->Fields(static_cast<int>(i))->SetAsString(*Row[i]);
    }
    FTable->Post();
  }

 private:
  Desk& FDesk;
  std::string FName;
  kx::TKxTable* FTable = nullptr;
};

class CsvIntoTable {
 public:
  CsvIntoTable(Desk& Desk, CsvSource& Source, kx::TKxTable* Table, const MoveOptions& Options)
      : FDesk(Desk), FSource(Source), FTable(Table), FOptions(Options) {
    const std::string db = Table->GetDatabaseName() + ":";
    if (!Options.ProblemTable.empty()) FProblems = std::make_unique<SideTable>(Desk, db + Options.ProblemTable);
    if (!Options.KeyViolationTable.empty()) FKeyViols = std::make_unique<SideTable>(Desk, db + Options.KeyViolationTable);
    FChangedName = Options.ChangedTable.empty() ? std::string() : db + Options.ChangedTable;
  }

  MoveResult Run(Progress& Progress) {
    FTable->Open();
    for (const Pair& pair : PairColumns(FSource, ParseMappings(FOptions.Mappings))) {
      FPairs.push_back({pair.Source, FTable->FieldByName(pair.Dest)});
    }
    const kx::TBatchMode mode = FOptions.Mode == kx::batCopy ? kx::batAppend : FOptions.Mode;
    if (mode != kx::batAppend) {
      if (FTable->GetIndexFieldCount() < 1) throw DeskError("mode needs an index on " + FTable->GetTableName());
      for (int i = 0; i < FTable->GetIndexFieldCount(); ++i) {
        host::TField* key = FTable->GetIndexField(i);
        auto pair = std::find_if(FPairs.begin(), FPairs.end(), [key](const FieldPair& p) { return p.Dest == key; });
        if (pair == FPairs.end()) throw DeskError("key field \"" + key->GetFieldName() + "\" is not in the source");
        FKeys.push_back(*pair);
      }
    }
    kx::TKxDatabase* database = FTable->GetRcxDatabase();
    Transaction transaction([database] { database->StartTransaction(); }, [database] { database->Commit(); },
                            [database] { database->Rollback(); }, FOptions.CommitCount);
    while (FSource.Next()) {
      Row(mode);
      ++FResult.Moved;
      transaction.RowDone();
      Progress.Update(FResult.Moved, FSource.Done());
    }
    transaction.End();
    return FResult;
  }

 private:
  struct FieldPair {
    std::size_t Source;
    host::TField* Dest;
  };

  void Row(kx::TBatchMode Mode) {
    // An insert, edit or key search left open by a failure that ends the move.
    host::TScopeFail cancel([this] { FTable->Cancel(); });
    try {
      bool done = false;
      if (Mode != kx::batAppend) {
        if (!Seek()) {
          done = Mode != kx::batAppendUpdate;
        } else if (Mode == kx::batDelete) {
          SaveCurrent();
          FTable->Delete();
          done = true;
        } else {
          if (Differs()) {
            SaveCurrent();
            FTable->Edit();
            Write();
          }
          done = true;
        }
      }
      if (!done) {
        FTable->Append();
        Write();
      }
    } catch (const ValueProblem& problem) {
      CancelEdit();
      if (!FProblems) throw DeskError(FSource.Where() + ": " + problem.Message);
      FProblems->Add(FSource.Names(), FSource.Row());
      ++FResult.Problems;
    } catch (const kx::EKxRcxEngineError& e) {
      CancelEdit();
      if (!FKeyViols) throw DeskError(FSource.Where() + ": " + e.what());
      FKeyViols->Add(FSource.Names(), FSource.Row());
      ++FResult.KeyViolations;
    }
  }

  // A value that would not go into its field whole.
  struct ValueProblem {
    std::string Message;
  };

  // Gives Dest the value of source column Column, converted by the field; a value that does not
  // convert, or text longer than the field holds, is a problem (never cut).
  void Assign(std::size_t Column, host::TField* Dest) {
    try {
      FSource.AssignTo(Column, Dest);
    } catch (const kx::EKxRcxEngineError&) {
      throw;
    } catch (const host::EDatabaseError& e) {
      throw ValueProblem{e.what()};
    }
  }

  void Write() {
    for (const FieldPair& pair : FPairs) Assign(pair.Source, pair.Dest);
    FTable->Post();
  }

  bool Seek() {
    FTable->SetKey();
    for (const FieldPair& key : FKeys) Assign(key.Source, key.Dest);
    return FTable->GotoKey();
  }

  // Whether the source row would change the found record. Equal values in other words ("40.0"
  // for 40) are no change: the record is neither written nor saved to the changed table.
  bool Differs() const {
    for (const FieldPair& pair : FPairs) {
      if (FSource.IsNull(pair.Source) != pair.Dest->GetIsNull()) return true;
      if (FSource.IsNull(pair.Source)) continue;
      const std::string text = FSource.Text(pair.Source);
      if (text == FieldCell(pair.Dest).text) continue;
      if (IsTextType(pair.Dest->GetDataType())) return true;
      try {
        const host::Variant value = ParseValue(pair.Dest->GetDataType(), text, pair.Dest->GetFieldName());
        if (host::VarCompareValue(value, pair.Dest->GetAsVariant()) != host::TVariantRelationship::vrEqual) return true;
      } catch (const std::exception&) {
        return true;  // not comparable here: the write converts it (or reports it)
      }
    }
    return false;
  }

  // Saves the destination's current record to the changed table.
  void SaveCurrent() {
    if (FChangedName.empty()) return;
    if (FChanged == nullptr) {
      FChanged = FDesk.NewTable(FChangedName);
      FChanged->GetFieldDefs()->Assign(FTable->GetFieldDefs());
      FChanged->CreateTable();
      FChanged->Open();
    }
    FChanged->Append();
    host::TScopeFail cancel([this] { FChanged->Cancel(); });
    for (int i = 0; i < FTable->GetFieldCount(); ++i) {
      host::TField* from = FTable->GetFields()->Fields(i);
      host::TField* to = FChanged->FindField(from->GetFieldName());
      if (to == nullptr) continue;
      if (from->GetIsNull()) {
        to->Clear();
      } else {
        to->SetAsVariant(from->GetAsVariant());
      }
    }
    FChanged->Post();
    ++FResult.Changed;
  }

  void CancelEdit() noexcept {
    try {
      FTable->Cancel();
    } catch (const std::exception&) {
    }
  }

  Desk& FDesk;
  CsvSource& FSource;
  kx::TKxTable* FTable;
  const MoveOptions& FOptions;
  std::vector<FieldPair> FPairs;
  std::vector<FieldPair> FKeys;
  std::unique_ptr<SideTable> FProblems;
  std::unique_ptr<SideTable> FKeyViols;
  std::string FChangedName;
  kx::TKxTable* FChanged = nullptr;
  MoveResult FResult;
};

MoveResult CsvToTable(Desk& Desk, CsvSource& Source, const Endpoint& To, const MoveOptions& Options,
                      Progress& Progress) {
  const std::string name = To.Database + ":" + To.Name;
  kx::TKxTable* table = Desk.NewTable(name);
  const bool create = Options.Mode == kx::batCopy || (Options.CreateMissingTable && !table->GetExists());
  if (create && Options.Mode != kx::batCopy && Options.Mode != kx::batAppend) {
    throw DeskError("table " + name + " does not exist");
  }
  const bool existed = table->GetExists();
  if (create) {
    // The columns are sized from the data: read it all first.
    Source.ReadAll();
    table = CreateTableForCsv(Desk, To.Database + ":" + FreshTableName(Desk, To.Database, To.Name), Source, false);
  }
  // A table made here does not outlive a failed move.
  host::TScopeFail dropCreated([create, table] {
    if (!create) return;
    table->Close();
    table->DeleteTable();
  });
  MoveResult result = CsvIntoTable(Desk, Source, table, Options).Run(Progress);
  if (create) PutInPlace(Desk, To.Database, To.Name, table);
  result.CreatedTable = create && !existed;
  table->Close();
  return result;
}

// ---- any source -> SQL table ----------------------------------------------------------------

std::string QuoteIdentifier(const std::string& Name) {
  const bool plain = !Name.empty() && (std::isalpha(static_cast<unsigned char>(Name[0])) || Name[0] == '_') &&
                     std::all_of(Name.begin(), Name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
  if (plain) return Name;
  std::string out = "\"";
  for (char c : Name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Unicode characters of UTF-8 text (bytes that do not continue a character).
std::size_t CharacterCount(const std::string& Text) {
  return static_cast<std::size_t>(
      std::count_if(Text.begin(), Text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rows go in through one prepared INSERT with a parameter per column, in the database's
// transactions. Each value is first converted by a field of the table's own type: the fields of
// an empty result of the table, in which a row is staged and cancelled (never posted).
MoveResult RowsToSql(Desk& Desk, RowSource& Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress) {
  RefuseSideTables(Options, "a SQL table");
  if (Options.Mode != kx::batAppend) {
    throw DeskError("a SQL table destination takes rows in append mode only");
  }
  // Every statement on one connection, so that one transaction holds them.
  kx::TKxSqlDatabase* database = Desk.SqlDatabase(To.Database);
  auto newQuery = [&Desk, database](const std::string& Sql) {
    auto* query = host::TComponent::Create<kx::TKxQuery>(Desk.Owner());
    query->SetDatabaseName(database->GetDatabaseName());
    query->SetSQLText(Sql);
    return query;
  };
  const std::string table = QuoteIdentifier(To.Name);
  kx::TKxQuery* staging = newQuery("SELECT * FROM " + table + " WHERE 1 = 0");
  staging->SetRequestLive(true);
  staging->Open();
  std::vector<std::pair<std::size_t, host::TField*>> pairs;
  // The characters each text column takes as the table declares it (0: no limit). The staging
  // field holds bytes, as many as the characters may need, and the driver may store longer text
  // than declared without a word.
  std::vector<std::uint32_t> characters;
  std::string columns, markers;
  kx::TSQLColumnInfoCollection* described = staging->GetColumns();
  for (const Pair& pair : PairColumns(Source, ParseMappings(Options.Mappings))) {
    host::TField* field = staging->FieldByName(pair.Dest);
    pairs.push_back({pair.Source, field});
    const int column = field->GetFieldNo() - 1;
    const kx::TSQLColumnInfo* info = column >= 0 && column < described->Count() ? described->Items(column) : nullptr;
    const bool text = info != nullptr && (info->ColTyp == SQL_CHAR || info->ColTyp == SQL_VARCHAR) &&
                      IsTextType(field->GetDataType());
    characters.push_back(text ? info->Precision : 0);
    columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(field->GetFieldName());
    markers += (markers.empty() ? ":p" : ", :p") + std::to_string(pairs.size());
  }
  kx::TKxQuery* insert = newQuery("INSERT INTO " + table + " (" + columns + ") VALUES (" + markers + ")");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    host::TParam* param = insert->GetParams()->Items(static_cast<int>(i));
    param->SetDataType(pairs[i].second->GetDataType());
  }
  insert->Prepare();
  MoveResult result;
  Transaction transaction([database] { database->StartTransaction(); }, [database] { database->Commit(); },
                          [database] { database->Rollback(); }, Options.CommitCount);
  while (Source.Next()) {
    staging->Append();
    try {
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        Source.AssignTo(pairs[i].first, pairs[i].second);
        if (characters[i] > 0 && !pairs[i].second->GetIsNull()) {
          const std::size_t count = CharacterCount(pairs[i].second->GetAsString());
          if (count > characters[i]) {
            host::DatabaseError("value of " + std::to_string(count) + " characters does not fit column \"" +
                                pairs[i].second->GetFieldName() + "\" (" + std::to_string(characters[i]) +
                                " characters)");
          }
        }
        host::TParam* param = insert->GetParams()->Items(static_cast<int>(i));
        param->AssignFieldValue(pairs[i].second, pairs[i].second->GetAsVariant());
        if (pairs[i].second->GetIsNull()) param->Clear();
      }
    } catch (const host::EDatabaseError& e) {
      staging->Cancel();
      throw DeskError(Source.Where() + ": " + e.what());
    }
    staging->Cancel();
    insert->ExecSQL();
    ++result.Moved;
    transaction.RowDone();
    Progress.Update(result.Moved, Source.Done());
  }
  transaction.End();
  return result;
}

// ---- any source -> CSV file -----------------------------------------------------------------

// Writes the file under a temporary name beside it and renames it at the end, so that a failed
// move leaves no partial file (and an older file of that name stays as it was).
MoveResult RowsToCsv(Desk& Desk, RowSource& Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress) {
  RefuseSideTables(Options, "a CSV file");
  if (Options.Mode != kx::batAppend && Options.Mode != kx::batCopy) {
    throw DeskError("a CSV file destination takes rows in append or copy mode only");
  }
  const std::vector<Pair> pairs = PairColumns(Source, ParseMappings(Options.Mappings));
  std::ofstream file;
  std::filesystem::path temporary;
  std::ostream* out = &Desk.Out;
  if (To.Path != "-") {
    const std::filesystem::path target(To.Path);
    temporary = target;
    temporary += ".kxdesk-" + std::to_string(::getpid()) + ".tmp";
    file.open(temporary, std::ios::binary | std::ios::trunc);
    if (!file) throw DeskError("cannot write \"" + To.Path + "\"");
    out = &file;
  }
  host::TScopeExit removeTemporary([&temporary] {
    std::error_code ec;
    if (!temporary.empty()) std::filesystem::remove(temporary, ec);
  });
  CsvWriter writer(*out);
  Fields row;
  for (const Pair& pair : pairs) row.emplace_back(pair.Dest);
  writer.Write(row);
  MoveResult result;
  while (Source.Next()) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      row[i] = Source.IsNull(pairs[i].Source) ? std::nullopt : std::optional<std::string>(Source.Text(pairs[i].Source));
    }
    writer.Write(row);
    ++result.Moved;
    Progress.Update(result.Moved, Source.Done());
  }
  out->flush();
  if (!*out) throw DeskError("cannot write \"" + To.Path + "\"");
  if (!temporary.empty()) {
    file.close();
    if (!file) throw DeskError("cannot write \"" + To.Path + "\"");
    std::filesystem::rename(temporary, To.Path);
    temporary.clear();
  }
  return result;
}

// The dataset a table or query source reads.
host::TDataSet* SourceDataSet(Desk& Desk, const Endpoint& From, const MoveOptions& Options) {
  if (From.Type == Endpoint::Kind::Table) {
    kx::TKxTable* table = Desk.NewTable(From.Database + ":" + From.Name);
    if (!Options.SourceIndex.empty()) table->SetIndexName(Options.SourceIndex);
    return table;
  }
  return Desk.NewQuery(From.Database, From.Name);
}

}  // namespace

Endpoint ParseEndpoint(const std::string& Text) {
  Endpoint e;
  e.Text = Text;
  if (StartsWith(Text, "csv:")) {
    e.Type = Endpoint::Kind::Csv;
    e.Path = Text.substr(4);
    if (e.Path.empty()) throw DeskError("\"" + Text + "\": csv: needs a file name (or - )");
    return e;
  }
  const bool table = StartsWith(Text, "table:");
  if (!table && !StartsWith(Text, "query:")) {
    throw DeskError("\"" + Text + "\" is not an endpoint: use table:DB:TABLE, query:DB:SQL or csv:PATH");
  }
  e.Type = table ? Endpoint::Kind::Table : Endpoint::Kind::Query;
  const std::string rest = Text.substr(6);  // "table:" and "query:" alike
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
    throw DeskError("\"" + Text + "\": expected " + (table ? "table:DB:TABLE" : "query:DB:SQL"));
  }
  e.Database = rest.substr(0, colon);
  e.Name = rest.substr(colon + 1);
  return e;
}

kx::TBatchMode ParseMode(const std::string& Text) {
  static const std::pair<const char*, kx::TBatchMode> kModes[] = {
      {"append", kx::batAppend}, {"update", kx::batUpdate}, {"appendupdate", kx::batAppendUpdate},
      {"delete", kx::batDelete}, {"copy", kx::batCopy},
  };
  for (const auto& [name, mode] : kModes) {
    if (Text == name) return mode;
  }
  throw DeskError("unknown mode \"" + Text + "\": use append, update, appendupdate, delete or copy");
}

MoveResult Move(Desk& Desk, const Endpoint& From, const Endpoint& To, const MoveOptions& Options,
                Progress& Progress) {
  MoveResult result;
  // A line drawn in place is ended before the error is printed.
  host::TScopeFail abandon([&Progress] { Progress.Abandon(); });
  {
    if (From.Type == Endpoint::Kind::Csv) {
      CsvSource source(Desk, From.Path);
      switch (To.Type) {
        case Endpoint::Kind::Table:
          result = CsvToTable(Desk, source, To, Options, Progress);
          break;
        case Endpoint::Kind::Query:
          result = RowsToSql(Desk, source, To, Options, Progress);
          break;
        case Endpoint::Kind::Csv:
          result = RowsToCsv(Desk, source, To, Options, Progress);
          break;
      }
    } else {
      host::TDataSet* dataSet = SourceDataSet(Desk, From, Options);
      if (To.Type == Endpoint::Kind::Table) {
        result = BatchMove(Desk, dataSet, To, Options, Progress);
      } else {
        DataSetSource source(dataSet);
        result = To.Type == Endpoint::Kind::Query ? RowsToSql(Desk, source, To, Options, Progress)
                                                  : RowsToCsv(Desk, source, To, Options, Progress);
      }
    }
  }
  Progress.Finish(result.Moved);
  return result;
}

}  // namespace kxdesk
