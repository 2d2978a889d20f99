// TKxBatchMove and its field-pair list; also TKxTable::BatchMove, the table's shortcut to a
// temporary batch move.
//
// Values travel field to field in their own kind: exact numerics as TBcd (never through the
// four decimals of Currency), 64-bit integers as 64-bit values, the rest as variants. Loss is
// decided before a value is written, from the two fields' types and, where the type allows
// both, from the value itself.
#include "record/mdxtables/batchmove.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/kxconst.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/scope.h"

namespace kx {

// ---- TFieldMapList ------------------------------------------------------------------------------------

TFieldMapList::~TFieldMapList() { TFieldMapList::Clear(); }

void TFieldMapList::Clear() {
  // From the front, each entry taken out of the list before it is freed.
  while (Count() > 0) {
    PFieldMap entry = Items(0);
    Delete(0);
    delete entry;
  }
}

void TFieldMapList::Put(int Index, PFieldMap Item) {
  PFieldMap old = Items(Index);
  host::TList::Put(Index, Item);
  if (old != Item) delete old;
}

PFieldMap TFieldMapList::AddNew() {
  auto entry = std::make_unique<TFieldMap>();
  Add(entry.get());
  return entry.release();
}

namespace {

using host::TFieldType;

bool IsOneOf(TFieldType Type, std::initializer_list<TFieldType> Types) {
  return std::find(Types.begin(), Types.end(), Type) != Types.end();
}

bool IsTextOrBytes(TFieldType Type) {
  return IsOneOf(Type, {host::ftString, host::ftBytes, host::ftVarBytes, host::ftBlob, host::ftMemo, host::ftGraphic,
                        host::ftFmtMemo, host::ftTypedBinary, host::ftFixedChar});
}

bool IsBlob(TFieldType Type) {
  return IsOneOf(Type, {host::ftBlob, host::ftMemo, host::ftGraphic, host::ftFmtMemo, host::ftTypedBinary});
}

bool IsInteger(TFieldType Type) {
  return IsOneOf(Type, {host::ftSmallint, host::ftInteger, host::ftWord, host::ftAutoInc, host::ftLargeint});
}

bool Outside(std::int64_t Value, std::int64_t Low, std::int64_t High) { return Value < Low || Value > High; }

// The digits of the destination's exact numeric column (the field's own precision without a
// column).
int ExactPrecision(const TRCXColumnInfo* Column, host::TField* Dest) {
  if (Column != nullptr) return Column->Precision;
  auto* bcd = dynamic_cast<host::TBCDField*>(Dest);
  return bcd != nullptr ? bcd->GetPrecision() : 0;
}

// Whether an exact value fits the destination BCD field whole: within its limits, and with no
// digit lost to its precision and scale (the normalisation its SetAsBCD applies).
bool BcdLost(const host::TBcd& Value, host::TBCDField* Dest) {
  host::TBcd limit;
  if (Dest->GetMaxValue() != host::Currency() && host::CurrToBCD(Dest->GetMaxValue(), limit) &&
      host::BcdCompare(Value, limit) > 0) {
    return true;
  }
  if (Dest->GetMinValue() != host::Currency() && host::CurrToBCD(Dest->GetMinValue(), limit) &&
      host::BcdCompare(Value, limit) < 0) {
    return true;
  }
  const int precision = Dest->GetPrecision() > 0 ? Dest->GetPrecision() : 32;
  host::TBcd normalized;
  return !host::NormalizeBcd(Value, normalized, precision, std::clamp(Dest->GetSize(), 0, precision)) ||
         host::BcdCompare(normalized, Value) != 0;
}

// Whether Source's value cannot be written to Dest (whose column is Column, or nullptr) without
// loss. Raises "Bad data type" for a source type no check is defined for.
bool ValueLost(host::TComponent* Owner, host::TField* Source, host::TField* Dest, const TRCXColumnInfo* Column) {
  const TFieldType from = Source->GetDataType();
  const TFieldType to = Dest->GetDataType();
  switch (from) {
    case host::ftString: case host::ftBytes: case host::ftVarBytes: case host::ftBlob: case host::ftMemo:
    case host::ftGraphic: case host::ftFmtMemo: case host::ftTypedBinary: case host::ftFixedChar: {
      if (!IsTextOrBytes(to)) return true;
      // A long value without a declared size has no limit.
      if (IsBlob(to) && Dest->GetSize() <= 0) return false;
      // A bounded source no longer than the destination cannot exceed it: no need to read it.
      if (!IsBlob(from) && Source->GetSize() > 0 && Source->GetSize() <= Dest->GetSize()) return false;
      return Source->GetAsString().size() > static_cast<std::size_t>(std::max(0, Dest->GetSize()));
    }
    case host::ftSmallint:
      switch (to) {
        case host::ftSmallint: case host::ftInteger: case host::ftFloat: case host::ftAutoInc: case host::ftLargeint:
          return false;
        case host::ftWord: return Source->GetAsInteger() < 0;
        case host::ftBCD: return ExactPrecision(Column, Dest) < 5;
        default: return true;
      }
    case host::ftInteger: case host::ftAutoInc:
      switch (to) {
        case host::ftInteger: case host::ftFloat: case host::ftAutoInc: case host::ftLargeint: return false;
        case host::ftSmallint: return Outside(Source->GetAsInteger(), -32768, 32767);
        case host::ftWord: return Outside(Source->GetAsInteger(), 0, 65535);
        case host::ftBCD: return ExactPrecision(Column, Dest) < 10;
        default: return true;
      }
    case host::ftWord:
      switch (to) {
        case host::ftInteger: case host::ftWord: case host::ftFloat: case host::ftAutoInc: case host::ftLargeint:
          return false;
        case host::ftSmallint: return Source->GetAsInteger() > 32767;
        case host::ftBCD: return ExactPrecision(Column, Dest) < 5;
        default: return true;
      }
    case host::ftBoolean: case host::ftCurrency: case host::ftDate: case host::ftTime: case host::ftDateTime:
      return to != from;
    case host::ftFloat: {
      if (to != host::ftFloat) return true;
      if (Column == nullptr || Column->ColumnClass() != RCX_CLASS_SINGLE) return false;
      const double value = Source->GetAsFloat();
      return value > 3.4e38 || value < -3.4e38 || (value > 0 && value < 1.5e-45) || (value < 0 && value > -1.5e-45);
    }
    case host::ftBCD:
      if (to != host::ftBCD) return true;
      return !Source->GetIsNull() && BcdLost(Source->GetAsBCD(), static_cast<host::TBCDField*>(Dest));
    case host::ftLargeint: {
      const std::int64_t value = Source->GetAsLargeInt();
      switch (to) {
        case host::ftLargeint: return false;
        // A double holds 53 bits: a larger value must come back unchanged.
        case host::ftFloat: {
          const double d = static_cast<double>(value);
          return d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != value;
        }
        case host::ftSmallint: return Outside(value, -32768, 32767);
        case host::ftInteger: case host::ftAutoInc: return Outside(value, INT32_MIN, INT32_MAX);
        case host::ftWord: return Outside(value, 0, 65535);
        case host::ftBCD: return ExactPrecision(Column, Dest) < 20;
        default: return true;
      }
    }
    default:
      KxDatabaseError(Owner, SKxParseBadDataType);
  }
}

bool IsText(TFieldType Type) {
  return IsOneOf(Type, {host::ftString, host::ftFixedChar, host::ftMemo, host::ftFmtMemo});
}

// Writes Source's value into Dest in the value's own kind. Texts, integers and doubles go
// straight from field to field (what a variant would do with them, without building one: this
// runs for every field of every record).
void AssignValue(host::TField* Dest, host::TField* Source) {
  if (Source->GetIsNull()) {
    Dest->Clear();
    return;
  }
  const TFieldType from = Source->GetDataType();
  switch (Dest->GetDataType()) {
    case host::ftString: case host::ftFixedChar: case host::ftMemo: case host::ftFmtMemo:
      if (IsText(from)) {
        Dest->SetAsString(Source->GetAsString());
        return;
      }
      break;
    case host::ftSmallint: case host::ftInteger: case host::ftWord: case host::ftAutoInc:
      if (IsInteger(from) && from != host::ftLargeint) {
        Dest->SetAsInteger(Source->GetAsInteger());
        return;
      }
      break;
    case host::ftLargeint:
      if (IsInteger(from)) {
        Dest->SetAsLargeInt(Source->GetAsLargeInt());
        return;
      }
      break;
    case host::ftFloat:
      if (from == host::ftFloat) {
        Dest->SetAsFloat(Source->GetAsFloat());
        return;
      }
      break;
    default: break;
  }
  if (Dest->GetDataType() == host::ftBCD) {
    if (Source->GetDataType() == host::ftBCD) {
      Dest->SetAsBCD(Source->GetAsBCD());
      return;
    }
    if (IsInteger(Source->GetDataType())) {
      Dest->SetAsBCD(host::IntegerToBcd(Source->GetAsLargeInt()));
      return;
    }
  }
  Dest->SetAsVariant(Source->GetAsVariant());
}

// The value as an exact number, for BCD and integer fields.
bool ExactValue(host::TField* Field, host::TBcd& Value) {
  if (Field->GetDataType() == host::ftBCD) {
    Value = Field->GetAsBCD();
    return true;
  }
  if (IsInteger(Field->GetDataType())) {
    Value = host::IntegerToBcd(Field->GetAsLargeInt());
    return true;
  }
  return false;
}

// Whether the destination already holds the source's value: texts and bytes compare byte for
// byte, exact numerics digit for digit, other values by value (never through their display
// texts, which may round).
bool SameValue(host::TField* Source, host::TField* Dest) {
  const bool sourceNull = Source->GetIsNull();
  const bool destNull = Dest->GetIsNull();
  if (sourceNull || destNull) return sourceNull == destNull;
  if (IsTextOrBytes(Source->GetDataType()) || IsTextOrBytes(Dest->GetDataType())) {
    return Source->GetAsString() == Dest->GetAsString();
  }
  if (Source->GetDataType() == host::ftBCD || Dest->GetDataType() == host::ftBCD) {
    host::TBcd a, b;
    if (ExactValue(Source, a) && ExactValue(Dest, b)) return host::BcdCompare(a, b) == 0;
  }
  return host::VarCompareValue(Source->GetAsVariant(), Dest->GetAsVariant()) == host::TVariantRelationship::vrEqual;
}

// Leaves an insert, edit or key edit that did not finish: the dataset returns to browsing.
// The failure that ended the work is the one to report, so a failing cancel is dropped.
class TCancelUnfinished {
 public:
  explicit TCancelUnfinished(host::TDataSet* DataSet) : FDataSet(DataSet) {}
  ~TCancelUnfinished() {
    if (FDataSet == nullptr || FDataSet->GetState() == host::dsBrowse) return;
    try {
      FDataSet->Cancel();
    } catch (const host::Exception&) {
    }
  }
  void Done() { FDataSet = nullptr; }
  TCancelUnfinished(const TCancelUnfinished&) = delete;
  TCancelUnfinished& operator=(const TCancelUnfinished&) = delete;

 private:
  host::TDataSet* FDataSet;
};

// Rolls back the open transaction unless it was ended; a failing rollback is dropped, as the
// failure that caused it is the one the caller needs.
class TRollbackUnlessEnded {
 public:
  explicit TRollbackUnlessEnded(TKxDatabase* Database) : FDatabase(Database) {}
  ~TRollbackUnlessEnded() {
    if (!FDatabase->GetInTransaction()) return;
    try {
      FDatabase->Rollback();
    } catch (const host::Exception&) {
    }
  }
  TRollbackUnlessEnded(const TRollbackUnlessEnded&) = delete;
  TRollbackUnlessEnded& operator=(const TRollbackUnlessEnded&) = delete;

 private:
  TKxDatabase* FDatabase;
};

// The first column named Name exactly, or nullptr.
const TRCXColumnInfo* ColumnNamed(const TRCXColumnInfoCollection* Columns, const std::string& Name) {
  for (int i = 0; i < Columns->Count(); ++i) {
    if (Columns->Items(i)->ColumnName == Name) return Columns->Items(i);
  }
  return nullptr;
}

// The column a data field of a record-level dataset reads and writes; -1 for none.
std::int32_t ColumnNoOf(TKxRcxDataSet* DataSet, host::TField* Field) {
  const int no = Field->GetFieldNo();
  return no >= 1 && no <= DataSet->GetColumns()->Count() ? no - 1 : -1;
}

const TRCXColumnInfo* ColumnOf(TKxTable* Table, const TFieldMap& Map) {
  return Map.DstRcxColumnNo >= 0 ? Table->GetColumns()->Items(Map.DstRcxColumnNo) : nullptr;
}

std::vector<std::string> SplitNames(const std::string& Names) { return host::SplitFieldNames(Names); }

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const std::string& name : Names) text += (text.empty() ? "" : ";") + name;
  return text;
}

// Copies index definitions for a table whose fields were renamed from Renames' first members
// to their second; an index on a field the new table does not have is left out. Without
// KeepUnique the indexes admit duplicates: a side table collects records that did not go
// through, and one source record may land there more than once.
void CopyIndexDefs(const host::TIndexDefs* From, host::TIndexDefs* To,
                   const std::vector<std::pair<std::string, std::string>>* Renames, bool KeepUnique) {
  To->Assign(From);
  if (!KeepUnique) {
    for (int i = 0; i < To->Count(); ++i) {
      host::TIndexOptions options = To->Items(i)->GetOptions();
      options.Exclude(host::ixPrimary);
      options.Exclude(host::ixUnique);
      To->Items(i)->SetOptions(options);
    }
  }
  if (Renames == nullptr) return;
  auto rename = [Renames](const std::string& Names, bool& Missing) {
    std::vector<std::string> renamed;
    for (const std::string& name : SplitNames(Names)) {
      auto it = std::find_if(Renames->begin(), Renames->end(),
                             [&name](const auto& r) { return host::AnsiSameText(r.first, name); });
      if (it == Renames->end()) {
        Missing = true;
        return std::string();
      }
      renamed.push_back(it->second);
    }
    return JoinNames(renamed);
  };
  for (int i = To->Count() - 1; i >= 0; --i) {
    host::TIndexDef* def = To->Items(i);
    bool missing = def->GetFields().empty();
    const std::string fields = rename(def->GetFields(), missing);
    const std::string desc = rename(def->GetDescFields(), missing);
    const std::string caseIns = rename(def->GetCaseInsFields(), missing);
    if (missing) {
      To->Delete(i);
      continue;
    }
    def->SetFields(fields);
    def->SetDescFields(desc);
    def->SetCaseInsFields(caseIns);
  }
}

}  // namespace

// ---- TKxBatchMove ------------------------------------------------------------------------------------

TKxBatchMove::TKxBatchMove(host::TComponent* AOwner)
    : host::TComponent(AOwner), FMappings(std::make_unique<host::TStringList>()) {}

TKxBatchMove::~TKxBatchMove() = default;

void TKxBatchMove::SetDestination(TKxTable* Value) {
  if (Value == FDestination) return;
  if (FDestination != nullptr && static_cast<host::TDataSet*>(FDestination) != FSource) {
    RemoveFreeNotification(FDestination);
  }
  FDestination = Value;
  if (Value != nullptr) FreeNotification(Value);
}

void TKxBatchMove::SetSource(host::TDataSet* Value) {
  if (Value == FSource) return;
  if (FSource != nullptr && FSource != static_cast<host::TDataSet*>(FDestination)) RemoveFreeNotification(FSource);
  FSource = Value;
  if (Value != nullptr) FreeNotification(Value);
}

void TKxBatchMove::SetMappings(const host::TStrings* Value) { FMappings->Assign(Value); }

void TKxBatchMove::Notification(host::TComponent* AComponent, host::TOperation Operation) {
  host::TComponent::Notification(AComponent, Operation);
  if (Operation != host::opRemove) return;
  if (AComponent == FDestination) FDestination = nullptr;
  if (AComponent == FSource) SetSource(nullptr);
  if (AComponent == FKeyViolTable) FKeyViolTable = nullptr;
  if (AComponent == FProblemTable) FProblemTable = nullptr;
  if (AComponent == FChangedTable) FChangedTable = nullptr;
}

std::vector<TKxBatchMove::TMappingLine> TKxBatchMove::MappingLines() const {
  std::vector<TMappingLine> lines;
  for (int i = 0; i < FMappings->Count(); ++i) {
    const std::string line = FMappings->Strings(i);
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      lines.push_back({line, line});
    } else {
      lines.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
  }
  return lines;
}

bool TKxBatchMove::ReplacesTableInUse() const {
  // A side table, and the destination of a copy, replace any table of their name: neither may
  // be a table the run reads, nor a side table another (table names ignore case).
  std::vector<std::string> taken{FDestination->GetTableName()};
  if (auto* source = dynamic_cast<TKxTable*>(FSource);
      source != nullptr && host::AnsiSameText(source->GetDatabaseName(), FDestination->GetDatabaseName())) {
    if (FMode == batCopy && host::AnsiSameText(source->GetTableName(), FDestination->GetTableName())) return true;
    taken.push_back(source->GetTableName());
  }
  for (const std::string* name : {&FKeyViolTableName, &FProblemTableName, &FChangedTableName}) {
    if (name->empty()) continue;
    for (const std::string& other : taken) {
      if (host::AnsiSameText(*name, other)) return true;
    }
    taken.push_back(*name);
  }
  return false;
}

void TKxBatchMove::Execute() {
  if (FDestination == nullptr || FSource == nullptr || static_cast<host::TDataSet*>(FDestination) == FSource ||
      ReplacesTableInUse()) {
    KxDatabaseError(this, SInvalidBatchMove);
  }
  TKxTable* const destination = FDestination;
  host::TDataSet* const source = FSource;
  TKxSQLHourGlass wait(destination->GetDBSession());
  const bool sourceActive = source->GetActive();
  const bool destinationActive = destination->GetActive();

  // The end of every run, in this order: the pair lists go, the datasets that were closed are
  // closed again, and their controls are enabled.
  destination->DisableControls();
  source->DisableControls();
  host::TScopeExit enableControls([&] {
    destination->EnableControls();
    source->EnableControls();
  });
  host::TScopeExit closeSource([&] {
    if (!sourceActive) source->Close();
  });
  host::TScopeExit closeDestination([&] {
    if (!destinationActive) destination->Close();
  });
  FSrcDstFieldMapList = std::make_unique<TFieldMapList>();
  FKeyFieldMapList = std::make_unique<TFieldMapList>();
  host::TScopeExit freeLists([this] {
    FKeyFieldMapList.reset();
    FSrcDstFieldMapList.reset();
  });

  source->Open();
  source->CheckBrowseMode();
  source->UpdateCursorPos();
  const std::vector<TMappingLine> lines = MappingLines();
  TBatchMode mode = FMode;
  if (mode == batCopy) {
    PrepareCopy(lines);
    mode = batAppend;
  }
  destination->Open();
  destination->CheckBrowseMode();
  BuildFieldMaps(lines, mode);

  host::TBookmark bookmark;
  if (FRecordCount < 1) {
    bookmark = source->GetBookmark();
    source->First();
  } else {
    source->UpdateCursorPos();
    bookmark = source->GetBookmark();
  }
  source->CursorPosChanged();
  host::TScopeExit restorePositions([&] {
    // A record the run removed (the source showing the destination's table) cannot be
    // returned to.
    if (!bookmark.empty() && source->BookmarkValid(bookmark)) source->GotoBookmark(bookmark);
    if (destinationActive) destination->First();
  });
  DoBatch(mode);
}

void TKxBatchMove::PrepareCopy(const std::vector<TMappingLine>& Lines) {
  FDestination->Close();
  host::TFieldDefs* defs = FDestination->GetFieldDefs();
  const host::TFieldDefs* sourceDefs = FSource->GetFieldDefs();
  // Each new field takes its type, size and column from the source field it is made from,
  // whatever its own name. Every line is resolved before the definitions change.
  std::vector<std::pair<const host::TFieldDef*, std::string>> made;
  if (!Lines.empty()) {
    for (const TMappingLine& line : Lines) made.emplace_back(sourceDefs->Find(line.Source), line.Dest);
  } else {
    for (int i = 0; i < sourceDefs->Count(); ++i) made.emplace_back(sourceDefs->Items(i), sourceDefs->Items(i)->GetName());
  }
  defs->Clear();
  std::vector<std::string> sourceNames;
  for (const auto& [from, name] : made) {
    host::TFieldDef* def = defs->Add(name, from->GetDataType(), from->GetSize(), from->GetRequired());
    def->SetPrecision(from->GetPrecision());
    sourceNames.push_back(from->GetName());
  }
  FDestination->GetIndexDefs()->Clear();
  CreateTableWithSameStructure(FDestination->GetTableName(), FDestination, false, nullptr, false, FSource, &sourceNames);
}

void TKxBatchMove::BuildFieldMaps(const std::vector<TMappingLine>& Lines, TBatchMode Mode) {
  auto add = [this](TFieldMapList& List, host::TField* Source, host::TField* Dest) {
    PFieldMap entry = List.AddNew();
    entry->SrcNo = Source->GetIndex();
    entry->DstNo = Dest->GetIndex();
    entry->DstRcxColumnNo = ColumnNoOf(FDestination, Dest);
  };
  if (!Lines.empty()) {
    for (const TMappingLine& line : Lines) {
      host::TField* dest = FDestination->FieldByName(line.Dest);
      add(*FSrcDstFieldMapList, FSource->FieldByName(line.Source), dest);
    }
  } else {
    for (int i = 0; i < FDestination->GetFieldCount(); ++i) {
      host::TField* dest = FDestination->GetFields()->Fields(i);
      add(*FSrcDstFieldMapList, FSource->FieldByName(dest->GetFieldName()), dest);
    }
  }
  if (Mode != batUpdate && Mode != batAppendUpdate && Mode != batDelete) return;
  if (FDestination->GetIndexFieldCount() < 1) KxDatabaseError(this, host::SNoFieldIndexes);
  for (int i = 0; i < FDestination->GetIndexFieldCount(); ++i) {
    host::TField* dest = FDestination->GetIndexField(i);
    std::string sourceName = dest->GetFieldName();
    auto line = std::find_if(Lines.begin(), Lines.end(),
                             [&](const TMappingLine& l) { return host::AnsiSameText(l.Dest, dest->GetFieldName()); });
    if (line != Lines.end()) sourceName = line->Source;
    add(*FKeyFieldMapList, FSource->FieldByName(sourceName), dest);
  }
}

void TKxBatchMove::DoBatch(TBatchMode Mode) {
  FMovedCount = FKeyViolCount = FProblemCount = FChangedCount = 0;
  TKxDatabase* database = FDestination->GetRcxDatabase();
  database->StartTransaction();
  // On a failure the open transaction is rolled back first, then the side tables go; the
  // groups committed before stay.
  host::TScopeExit freeSideTables([this] { FreeSideTables(); });
  TRollbackUnlessEnded rollback(database);
  std::int32_t pending = 0;
  while (!FSource->GetEof()) {
    if (FRecordCount > 0 && FMovedCount >= FRecordCount) break;
    try {
      bool updated = false;
      if (Mode == batUpdate || Mode == batAppendUpdate) updated = UpdateRecord(FDestination);
      if (!updated && (Mode == batAppend || Mode == batAppendUpdate)) {
        AddRecord(FDestination, FSource, true, *FSrcDstFieldMapList);
      }
      if (Mode == batDelete) DeleteRecord(FDestination);
    } catch (const EKxRcxEngineError&) {
      // What the record manager refuses (a duplicate key, a missing value it requires) is a
      // key violation.
      if (FAbortOnKeyViol) throw;
      KeyViolation();
    }
    ++FMovedCount;
    if (++pending >= FCommitCount) {
      database->Commit();
      database->StartTransaction();
      pending = 0;
    }
    FSource->Next();
  }
  FreeSideTables();
  database->Commit();
}

void TKxBatchMove::KeyViolation() {
  ++FKeyViolCount;
  if (FKeyViolTableName.empty()) return;
  if (FKeyViolTable == nullptr) {
    FKeyViolTable = CreateTableWithSameStructure(FKeyViolTableName, nullptr, true, &FKeyViolFieldMapList, true, FSource);
  }
  AddRecord(FKeyViolTable, FSource, false, *FKeyViolFieldMapList);
}

void TKxBatchMove::FreeSideTables() {
  for (TKxTable** table : {&FKeyViolTable, &FProblemTable, &FChangedTable}) {
    // Cleared before the table goes: its removal is announced to this component.
    std::unique_ptr<TKxTable> owned(std::exchange(*table, nullptr));
  }
  FKeyViolFieldMapList.reset();
  FProblemFieldMapList.reset();
  FChangedFieldMapList.reset();
}

void TKxBatchMove::AddRecord(TKxTable* Table, host::TDataSet* DataSet, bool Check, const TFieldMapList& List) {
  Table->Insert();
  TCancelUnfinished cancel(Table);
  AssignFields(Table, DataSet, Check, List);
  Table->Post();
  cancel.Done();
}

void TKxBatchMove::AssignFields(TKxTable* Table, host::TDataSet* DataSet, bool Check, const TFieldMapList& List) {
  host::TFields* sourceFields = DataSet->GetFields();
  host::TFields* destFields = Table->GetFields();
  for (int i = 0; i < List.Count(); ++i) {
    const TFieldMap& map = *List[i];
    host::TField* source = sourceFields->Fields(map.SrcNo);
    host::TField* dest = destFields->Fields(map.DstNo);
    if (Check) CheckOnProblem(source, dest, ColumnOf(Table, map));
    AssignValue(dest, source);
  }
}

bool TKxBatchMove::UpdateRecord(TKxTable* Table) {
  {
    Table->SetKey();
    TCancelUnfinished cancelKey(Table);
    AssignFields(Table, FSource, true, *FKeyFieldMapList);
    cancelKey.Done();
  }
  if (!Table->GotoKey()) return false;
  host::TFields* sourceFields = FSource->GetFields();
  host::TFields* destFields = Table->GetFields();
  bool differs = false;
  for (int i = 0; i < FSrcDstFieldMapList->Count() && !differs; ++i) {
    const TFieldMap& map = *(*FSrcDstFieldMapList)[i];
    differs = !SameValue(sourceFields->Fields(map.SrcNo), destFields->Fields(map.DstNo));
  }
  if (!differs) return true;
  SaveRecord();
  Table->Edit();
  TCancelUnfinished cancel(Table);
  AssignFields(Table, FSource, true, *FSrcDstFieldMapList);
  Table->Post();
  cancel.Done();
  return true;
}

void TKxBatchMove::DeleteRecord(TKxTable* Table) {
  {
    Table->SetKey();
    TCancelUnfinished cancelKey(Table);
    AssignFields(Table, FSource, true, *FKeyFieldMapList);
    cancelKey.Done();
  }
  if (!Table->GotoKey()) return;
  SaveRecord();
  Table->Delete();
}

void TKxBatchMove::SaveRecord() {
  if (FChangedTableName.empty()) return;
  if (FChangedTable == nullptr) {
    FChangedTable =
        CreateTableWithSameStructure(FChangedTableName, nullptr, true, &FChangedFieldMapList, true, FDestination);
  }
  AddRecord(FChangedTable, FDestination, false, *FChangedFieldMapList);
  ++FChangedCount;
}

void TKxBatchMove::CheckOnProblem(host::TField* SourceField, host::TField* DestField, const TRCXColumnInfo* Column) {
  if (ValueLost(this, SourceField, DestField, Column)) Problem();
}

void TKxBatchMove::Problem() {
  if (FAbortOnProblem) KxDatabaseError(this, SProblemDuringBatchMove);
  // Counted also without a problem table: a value written with a loss must not go unreported.
  ++FProblemCount;
  if (FProblemTableName.empty()) return;
  if (FProblemTable == nullptr) {
    FProblemTable = CreateTableWithSameStructure(FProblemTableName, nullptr, true, &FProblemFieldMapList, true, FSource);
  }
  AddRecord(FProblemTable, FSource, false, *FProblemFieldMapList);
}

TKxTable* TKxBatchMove::CreateTableWithSameStructure(const std::string& TableName, TKxTable* Table, bool MakeMap,
                                                       std::unique_ptr<TFieldMapList>* List, bool CopyFieldDefs,
                                                       host::TDataSet* DataSet,
                                                       const std::vector<std::string>* SourceNames) {
  // A table made here is freed again when any step fails.
  std::unique_ptr<TKxTable> made;
  if (Table == nullptr) {
    made.reset(host::TComponent::Create<TKxTable>(Owner()));
    made->SetSessionName(FDestination->GetSessionName());
    made->SetDatabaseName(FDestination->GetDatabaseName());
    Table = made.get();
  }
  Table->SetTableName(TableName);
  host::TFieldDefs* defs = Table->GetFieldDefs();
  if (CopyFieldDefs) defs->Assign(DataSet->GetFieldDefs());
  if (auto* from = dynamic_cast<TKxTable*>(DataSet)) {
    auto sourceName = [&](int i) -> const std::string& {
      return SourceNames != nullptr && i < static_cast<int>(SourceNames->size()) ? (*SourceNames)[static_cast<std::size_t>(i)]
                                                                            : defs->Items(i)->GetName();
    };
    from->GetIndexDefs()->Update();
    std::vector<std::pair<std::string, std::string>> renames;
    for (int i = 0; SourceNames != nullptr && i < defs->Count(); ++i) renames.emplace_back(sourceName(i), defs->Items(i)->GetName());
    CopyIndexDefs(from->GetIndexDefs(), Table->GetIndexDefs(), SourceNames != nullptr ? &renames : nullptr,
                  /*KeepUnique=*/made == nullptr);
    const TRCXColumnInfoCollection* columns = from->GetColumns();
    const TRCXIndexInfoCollection* indexes = from->GetIndexes();
    TKxFieldDefs columnDefs;
    for (int i = 0; i < defs->Count(); ++i) {
      const std::string& name = sourceName(i);
      TKxFieldDef* item = columnDefs.Add();
      item->FieldNum = i;
      const TRCXColumnInfo* column = ColumnNamed(columns, name);
      // A definition without a column of the source takes the column its field type gives.
      if (column == nullptr) continue;
      if (column->NativeType() != 13) {
        item->MdxType = column->NativeType();
        item->RcxType = column->ColumnClass();
        item->ColumnScale = column->Scale;
      }
      item->ColumnSize = static_cast<std::int32_t>(column->cbMax);
      for (int s = 0; s < indexes->Count(); ++s) {
        const TRCXIndexInfo* segment = indexes->Items(s);
        if (segment->IndexedColumnName != name) continue;
        item->IsColumnCaseInsensitive = (segment->grBitIndex & RCX_IDX_CASE_SENSITIVE) == 0;
        break;
      }
    }
    Table->KxCreateTable(&columnDefs);
  } else {
    Table->CreateTable();
  }
  Table->Open();
  if (MakeMap) {
    auto list = std::make_unique<TFieldMapList>();
    for (int i = 0; i < Table->GetFieldCount(); ++i) {
      host::TField* field = Table->GetFields()->Fields(i);
      host::TField* source = DataSet->FieldByName(field->GetFieldName());
      PFieldMap entry = list->AddNew();
      entry->DstNo = i;
      entry->SrcNo = source->GetIndex();
    }
    *List = std::move(list);
  }
  made.release();
  return Table;
}

// ---- TKxTable::BatchMove -------------------------------------------------------------------------

std::int32_t TKxTable::BatchMove(TKxRcxDataSet* Source, TBatchMode Mode) {
  std::unique_ptr<TKxBatchMove> move(host::TComponent::Create<TKxBatchMove>(nullptr));
  move->SetDestination(this);
  move->SetSource(Source);
  move->SetMode(Mode);
  move->Execute();
  return move->GetMovedCount();
}

}  // namespace kx
