// Long values (memo and binary columns) of the SQL dataset: where each value lives, reading
// one from its table on demand, and handing written values to the generated statements.
//
// A value of a client-side row lives in its column's BlobList at the row's bookmark - 1, or is
// read from the table when that entry is missing (values over 1024 bytes stay unread at
// fetch). Reading from the table needs a condition that finds exactly that row: the table's
// primary key. A result whose rows cannot be found that way (no key in the result, several
// tables, expressions) reads every long value at fetch instead, so a value is never looked up
// by a condition that could match another row.
//
// A value written through a stream is never sent to the table from the stream's destructor
// (a destructor cannot report a failure): it goes into the cached-update entry, or waits in
// FLongValues until the Post of the edit or insert writes it with the record's other changes
// in one statement. Cancel drops it.
#include <algorithm>
#include <cstring>

#include "common/kxtables/cacheupdates.h"
#include "common/kxtables/errors.h"
#include "platform/db/dbconsts.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

namespace {

// Clears the values waiting for a generated statement when a write made for one entry or
// call ends, whether it succeeded or not.
class TLongValuesScope {
 public:
  explicit TLongValuesScope(std::map<int, std::vector<std::uint8_t>>& Values) : FValues(Values) { FValues.clear(); }
  ~TLongValuesScope() { FValues.clear(); }
  TLongValuesScope(const TLongValuesScope&) = delete;
  TLongValuesScope& operator=(const TLongValuesScope&) = delete;

 private:
  std::map<int, std::vector<std::uint8_t>>& FValues;
};

bool SameBytes(const TKxBlobBlock& A, std::int32_t SizeA, const TKxBlobBlock& B, std::int32_t SizeB) {
  if (SizeA != SizeB) return false;
  if (SizeA <= 0) return true;
  return std::memcmp(A.get(), B.get(), static_cast<std::size_t>(SizeA)) == 0;
}

}  // namespace

// ---- the rows a long value can be read from ------------------------------------------------

void TKxSQLDataSet::DescribeLongValueSource() {
  FLongSource = TLiveTarget{};
  FLongValues.clear();
  bool hasLong = false;
  for (int i = 0; i < FColumns->Count(); ++i) hasLong = hasLong || IsBlobColumn(FColumns->Items(i));
  if (!hasLong) return;
  if (FLive.Valid) {
    FLongSource = FLive.Description();
    return;
  }
  // A read-only result still finds its rows' long values in their table.
  TLiveTarget live = std::move(FLive);
  DescribeLiveTarget();
  FLongSource = std::move(FLive);
  FLive = std::move(live);
}

bool TKxSQLDataSet::LongValuesAddressable() const {
  if (!FLongSource.Valid || !FLongSource.HasKey) return false;
  for (int i = 0; i < FColumns->Count(); ++i) {
    if (IsBlobColumn(FColumns->Items(i)) && FLongSource.LongColumns[static_cast<std::size_t>(i)].empty()) return false;
  }
  return true;
}

bool TKxSQLDataSet::FetchLongValues() const { return GetLoadBlobOnOpen() || !LongValuesAddressable(); }

bool TKxSQLDataSet::FetchAllLongValues() const { return !LongValuesAddressable(); }

// ---- one value from the table --------------------------------------------------------------

bool TKxSQLDataSet::RetrieveBlobColumn(int ColNo, const std::uint8_t* Record, std::vector<std::uint8_t>& Value) {
  Value.clear();
  if (ColNo < 1 || ColNo > FColumns->Count()) KxDatabaseError(this, SFieldIndexError);
  const std::size_t i = static_cast<std::size_t>(ColNo - 1);
  const TSQLColumnInfo* c = FColumns->Items(ColNo - 1);
  if (!FLongSource.Valid || i >= FLongSource.LongColumns.size() || FLongSource.LongColumns[i].empty()) {
    KxDatabaseError(this, SCannotDetermineTableName);
  }
  TKxSQLHourGlass hourGlass(GetDBSession());
  TParams params;
  const std::string where = RowCondition(FLongSource, Record, params);
  TOdbcStmt stmt;
  TKxParamBinder binder;
  ExecuteGenerated("SELECT " + FLongSource.LongColumns[i] + " FROM " + FLongSource.Table + " WHERE " + where, params,
                   stmt, binder);
  int rows = 0;
  bool isNull = false;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt.Get());
    if (rc == SQL_NO_DATA) break;
    Check(stmt.Get(), rc);
    // A second row is enough to refuse: its value is never read.
    if (++rows > 1) break;
    Check(stmt.Get(), SQLMiscReadLongValue(stmt.Get(), 1, SetCDataType(c->ColTyp, c->IsSigned), Value, isNull));
  }
  SQLFreeStmt(stmt.Get(), SQL_CLOSE);
  if (rows > 1) KxDatabaseError(this, SMultipleRecordsFound);
  if (rows < 1) KxDatabaseError(this, SNoRecordsFound);
  return !isNull;
}

void TKxSQLDataSet::SetBlobColumn(int ColNo, const void* Data, bool UseOld, std::int32_t Size) {
  if (ColNo < 1 || ColNo > FColumns->Count() || !IsBlobColumn(FColumns->Items(ColNo - 1))) {
    KxDatabaseError(this, SFieldIndexError);
  }
  if (Size < 0 || (Size > 0 && Data == nullptr)) throw EInvalidPointer("SetBlobColumn without data");
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) KxDatabaseError(this, SDataSetClosed);
  const std::uint8_t* found = UseOld && !FOldRecord.empty() ? FOldRecord.data() : active;
  // The row as it is, with only this column changed.
  std::vector<std::uint8_t> changed(FRecBufSize);
  std::memcpy(changed.data(), found, FRecordSize);
  std::memcpy(changed.data() + FBookmarkOfs, active + FBookmarkOfs, SQL_BOOKMARK_SIZE);
  MarkLongValue(changed.data(), ColNo - 1, Size > 0);
  TLongValuesScope scope(FLongValues);
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  FLongValues[ColNo - 1].assign(bytes, bytes + (Size > 0 ? Size : 0));
  WriteBack(utModify, changed.data(), found, false);
  MarkLongValue(active, ColNo - 1, Size > 0);
}

// ---- where a value lives -------------------------------------------------------------------

TRecCacheUpdateInfo* TKxSQLDataSet::LongValueEntry(TRecordBuffer Buffer) {
  if (FApplyingEntry != nullptr) return FApplyingEntry;
  if (!GetCachedUpdates() || FCacheUpdateList == nullptr) return nullptr;
  const int index = GetCachedUpdItemNo(Buffer);
  if (index < 0) return nullptr;
  TRecCacheUpdateInfo* entry = FCacheUpdateList->Get(index);
  // A deleted row's entry carries no long values: the table still has them.
  if (entry->CacheUpdOpType.Contains(rtDeleted) && !entry->CacheOnly) return nullptr;
  return entry;
}

void TKxSQLDataSet::MarkLongValue(std::uint8_t* Record, int Column, bool HasValue) {
  if (Record != nullptr) Record[FColumns->Items(Column)->IsNotNullOffset] = HasValue ? 1 : 0;
}

int TKxSQLDataSet::LongIndexOf(int Column) const {
  int k = 0;
  for (int i = 0; i < Column; ++i) k += IsBlobColumn(FColumns->Items(i)) ? 1 : 0;
  return k;
}

const std::vector<std::uint8_t>* TKxSQLDataSet::LoadedRowValue(int Column, std::int32_t Bookmark,
                                                              std::int32_t& Size) const {
  const TSQLColumnInfo* c = FColumns->Items(Column);
  const auto at = static_cast<std::size_t>(Bookmark) - 1;
  Size = -1;
  if (Bookmark < 1 || at >= c->BlobSize.size()) return nullptr;
  Size = c->BlobSize[at];
  return at < c->BlobList.size() ? c->BlobList[at].get() : nullptr;
}

void TKxSQLDataSet::StoreRowValue(int Column, std::int32_t Bookmark, const std::vector<std::uint8_t>* Value) {
  if (Value != nullptr) {
    StoreRowValue(Column, Bookmark, std::vector<std::uint8_t>(*Value));
    return;
  }
  TSQLColumnInfo* c = FColumns->Items(Column);
  const auto at = static_cast<std::size_t>(Bookmark) - 1;
  if (Bookmark < 1 || at >= c->BlobSize.size()) return;  // nothing kept for the row
  if (at < c->BlobList.size()) c->BlobList[at].reset();
  c->BlobSize[at] = -1;
}

void TKxSQLDataSet::StoreRowValue(int Column, std::int32_t Bookmark, std::vector<std::uint8_t>&& Value) {
  if (Bookmark < 1) return;
  TSQLColumnInfo* c = FColumns->Items(Column);
  const auto at = static_cast<std::size_t>(Bookmark) - 1;
  // Rows whose value was never read get an empty entry of unknown size (-1).
  if (c->BlobList.size() <= at) c->BlobList.resize(at + 1);
  if (c->BlobSize.size() <= at) c->BlobSize.resize(at + 1, -1);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(Value.size(), 0x7FFFFFFF));
  auto copy = std::make_unique<std::vector<std::uint8_t>>(std::move(Value));
  // Texts keep their terminating NUL, as at fetch.
  if (c->ColTyp == SQL_LONGVARCHAR) copy->push_back(0);
  c->BlobList[at] = std::move(copy);
  c->BlobSize[at] = length;
  if (length >= FColumns->MaxBlobSize) FColumns->MaxBlobSize = length + 1;
}

bool TKxSQLDataSet::EditingBuffer(TRecordBuffer Buffer) {
  const TDataSetState state = GetState();
  return !GetCachedUpdates() && Buffer == ActiveBuffer() && (state == dsEdit || state == dsInsert);
}

void TKxSQLDataSet::ReadLongValue(TRecordBuffer Buffer, int Column, std::vector<std::uint8_t>& Value) {
  Value.clear();
  if (EditingBuffer(Buffer)) {
    const auto it = FLongValues.find(Column);
    if (it != FLongValues.end()) {
      Value = it->second;
      return;
    }
  }
  if (TRecCacheUpdateInfo* entry = LongValueEntry(Buffer)) {
    const bool old = FApplyingEntry != nullptr && Buffer == entry->pOldRecBuf;
    const TKxBlobBlocks& blocks = old ? entry->pOldBlobBuf : entry->pNewBlobBuf;
    const TKxBlobSizes& sizes = old ? entry->pOldBlobSize : entry->pNewBlobSize;
    const auto at = static_cast<std::size_t>(Column);
    if (at < blocks.size() && blocks[at] && sizes[at] > 0) {
      Value.assign(blocks[at].get(), blocks[at].get() + sizes[at]);
    }
    return;
  }
  TByteArray held;
  if (FCursorManager && FCursorManager->GetLongValue(Buffer, LongIndexOf(Column), held)) {
    Value.assign(held.Data(), held.Data() + held.Length());
    return;
  }
  // A record being inserted has only what was written to it; a null value needs no lookup.
  if (GetBookmarkFlag(Buffer) != bfCurrent || Buffer[FColumns->Items(Column)->IsNotNullOffset] == 0) return;
  std::int32_t bookmark = 0;
  std::memcpy(&bookmark, Buffer + FBookmarkOfs, sizeof bookmark);
  std::int32_t size = -1;
  if (const std::vector<std::uint8_t>* loaded = LoadedRowValue(Column, bookmark, size)) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), loaded->size());
    Value.assign(loaded->begin(), loaded->begin() + static_cast<std::ptrdiff_t>(n));
    return;
  }
  // The row as the table has it: while it is edited, as the edit found it.
  const std::uint8_t* row = GetState() == dsEdit && Buffer == ActiveBuffer() && !FOldRecord.empty() ? FOldRecord.data()
                                                                                                     : Buffer;
  RetrieveBlobColumn(Column + 1, row, Value);
  if (GetCacheBlobs()) StoreRowValue(Column, bookmark, &Value);
}

std::int32_t TKxSQLDataSet::KnownLongValueSize(TRecordBuffer Buffer, int Column) {
  if (EditingBuffer(Buffer)) {
    const auto it = FLongValues.find(Column);
    if (it != FLongValues.end()) return static_cast<std::int32_t>(it->second.size());
  }
  if (LongValueEntry(Buffer) != nullptr || FCursorManager == nullptr) return -1;
  TByteArray held;
  if (FCursorManager->GetLongValue(Buffer, LongIndexOf(Column), held)) return static_cast<std::int32_t>(held.Length());
  if (GetBookmarkFlag(Buffer) != bfCurrent || Buffer[FColumns->Items(Column)->IsNotNullOffset] == 0) return 0;
  std::int32_t bookmark = 0;
  std::memcpy(&bookmark, Buffer + FBookmarkOfs, sizeof bookmark);
  std::int32_t size = -1;
  LoadedRowValue(Column, bookmark, size);
  return size;
}

void TKxSQLDataSet::WriteLongValue(TRecordBuffer Buffer, int Column, std::vector<std::uint8_t> Value) {
  const bool hasValue = !Value.empty();
  if (TRecCacheUpdateInfo* entry = LongValueEntry(Buffer)) {
    entry->SetNewBlob(Column, Value.data(), static_cast<std::int32_t>(Value.size()));
    MarkLongValue(entry->pNewRecBuf, Column, hasValue);
    MarkLongValue(Buffer, Column, hasValue);
    return;
  }
  if (FCursorManager && FCursorManager->SetLongValue(Buffer, LongIndexOf(Column), TByteArray(Value.data(), Value.size()))) {
    MarkLongValue(Buffer, Column, hasValue);
    return;
  }
  if (!EditingBuffer(Buffer)) KxDatabaseError(this, SNotEditing);
  FLongValues[Column] = std::move(Value);
  MarkLongValue(Buffer, Column, hasValue);
}

// ---- long values in generated statements ---------------------------------------------------

namespace {
// Names the parameters that stand for long values; no parameter of a generated statement has
// a name of its own.
constexpr char kLongParamPrefix[] = "\x01long:";
}  // namespace

void TKxSQLDataSet::AddLongParam(TParams& Params, int Column) {
  TParam* p = Params.AddParameter();
  p->SetName(kLongParamPrefix + std::to_string(Column));
  p->SetDataType(FColumns->Items(Column)->ColTyp == SQL_LONGVARCHAR ? ftMemo : ftBlob);
}

void TKxSQLDataSet::BindLongParams(SQLHSTMT Handle, const TParams& Values, std::vector<SQLLEN>& Indicators) {
  // Without long values there is nothing to bind (the common case, once per written row).
  if (FLongValues.empty()) {
    Indicators.clear();
    return;
  }
  const std::string prefix = kLongParamPrefix;
  Indicators.assign(static_cast<std::size_t>(Values.Count()), 0);
  for (int i = 0; i < Values.Count(); ++i) {
    const std::string& name = Values.Items(i)->GetName();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const auto it = FLongValues.find(std::stoi(name.substr(prefix.size())));
    if (it == FLongValues.end() || it->second.empty()) continue;
    const bool text = Values.Items(i)->GetDataType() == ftMemo;
    SQLLEN& ind = Indicators[static_cast<std::size_t>(i)];
    ind = static_cast<SQLLEN>(it->second.size());
    Check(Handle, SQLBindParameter(Handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                   text ? SQL_C_CHAR : SQL_C_BINARY, text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY,
                                   it->second.size(), 0, it->second.data(), ind, &ind));
  }
}

const std::string& TKxSQLDataSet::LongColumnName(int Column) {
  const auto at = static_cast<std::size_t>(Column);
  if (at >= FLive.LongColumns.size() || FLive.LongColumns[at].empty()) {
    TField* field = GetFields()->FieldByNumber(Column + 1);
    KxDatabaseErrorFmt(this, SFieldReadOnly, {field != nullptr ? field->GetDisplayName() : FColumns->Items(Column)->ColumnName});
  }
  return FLive.LongColumns[at];
}

void TKxSQLDataSet::AddLongSets(std::string& Set, TParams& Params) {
  for (const auto& [column, value] : FLongValues) {
    if (!Set.empty()) Set += ", ";
    Set += LongColumnName(column);
    if (value.empty()) {
      Set += " = NULL";
    } else {
      Set += " = ?";
      AddLongParam(Params, column);
    }
  }
}

void TKxSQLDataSet::AddLongInserts(std::string& Names, std::string& Markers, TParams& Params) {
  for (const auto& [column, value] : FLongValues) {
    if (value.empty()) continue;
    if (!Names.empty()) {
      Names += ", ";
      Markers += ", ";
    }
    Names += LongColumnName(column);
    Markers += "?";
    AddLongParam(Params, column);
  }
}

void TKxSQLDataSet::LongValuesWritten(TUpdateType UpdateType, std::int32_t Bookmark) {
  if (UpdateType == utDelete) {
    for (int i = 0; i < FColumns->Count(); ++i) {
      if (IsBlobColumn(FColumns->Items(i))) StoreRowValue(i, Bookmark, nullptr);
    }
  } else {
    // The statement is done with them: the row takes them over.
    for (auto& [column, value] : FLongValues) StoreRowValue(column, Bookmark, std::move(value));
  }
  FLongValues.clear();
}

void TKxSQLDataSet::TakeEntryLongValues(TRecCacheUpdateInfo* Info, bool Changed) {
  for (int i = 0; i < Info->BlobColumnCount() && i < FColumns->Count(); ++i) {
    if (!IsBlobColumn(FColumns->Items(i))) continue;
    const auto at = static_cast<std::size_t>(i);
    const TKxBlobBlock& block = Info->pNewBlobBuf[at];
    const std::int32_t size = Info->pNewBlobSize[at];
    if (Changed && SameBytes(block, size, Info->pOldBlobBuf[at], Info->pOldBlobSize[at])) continue;
    if (!Changed && size <= 0) continue;
    std::vector<std::uint8_t>& value = FLongValues[i];
    if (block && size > 0) value.assign(block.get(), block.get() + size);
  }
}

// ---- the contract's long-value operations for cached updates -------------------------------

void TKxSQLDataSet::KxGetBlobColumns(TRecCacheUpdateInfo* Info) {
  // The values the record has now: applying an edit compares against them and writes only
  // the ones that changed. An insert starts without any, and a delete needs none.
  const bool load = !Info->CacheUpdOpType.Contains(rtInserted) && !Info->CacheUpdOpType.Contains(rtDeleted);
  TRecordBuffer active = ActiveBuffer();
  std::vector<std::uint8_t> value;
  for (int i = 0; i < FColumns->Count(); ++i) {
    value.clear();
    if (load && active != nullptr && IsBlobColumn(FColumns->Items(i))) ReadLongValue(active, i, value);
    Info->AddBlobColumn(value.empty() ? nullptr : value.data(), static_cast<std::int32_t>(value.size()));
  }
}

void TKxSQLDataSet::KxPutBlobColumns(TRecCacheUpdateInfo* Info) {
  TLongValuesScope scope(FLongValues);
  TakeEntryLongValues(Info, false);
  // Every long column: those without data become null.
  for (int i = 0; i < FColumns->Count(); ++i) {
    if (IsBlobColumn(FColumns->Items(i))) FLongValues.try_emplace(i);
  }
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    cursor->Write(utModify, Info->pNewRecBuf, Info->pNewRecBuf);
    return;
  }
  WriteBack(utModify, Info->pNewRecBuf, Info->pNewRecBuf, false);
}

void TKxSQLDataSet::CacheUpdatesApplyModified(TRecCacheUpdateInfo* Info) {
  if (GetCachedUpdates() && FUpdateObject != nullptr) return ApplyThroughUpdateObject(Info, ukModify);
  TLongValuesScope scope(FLongValues);
  TakeEntryLongValues(Info, true);
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    cursor->Write(utModify, Info->pNewRecBuf, Info->pOldRecBuf);
    return;
  }
  WriteBack(utModify, Info->pNewRecBuf, Info->pOldRecBuf != nullptr ? Info->pOldRecBuf : Info->pNewRecBuf, false);
}

void TKxSQLDataSet::CacheUpdatesApplyInserted(TRecCacheUpdateInfo* Info) {
  if (GetCachedUpdates() && FUpdateObject != nullptr) return ApplyThroughUpdateObject(Info, ukInsert);
  TLongValuesScope scope(FLongValues);
  TakeEntryLongValues(Info, false);
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    cursor->Write(utInsert, Info->pNewRecBuf, nullptr);
    return;
  }
  WriteBack(utInsert, Info->pNewRecBuf, nullptr, false);
}

// ---- streams -------------------------------------------------------------------------------

std::unique_ptr<TStream> TKxSQLDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<TBlobField*>(Field);
  if (blob == nullptr) {
    KxDatabaseErrorFmt(this, SFieldTypeMismatch,
                       {Field != nullptr ? Field->GetDisplayName() : std::string(), std::string("ftBlob"),
                        Field != nullptr ? std::string(FieldTypeName(Field->GetDataType())) : std::string()});
  }
  return std::make_unique<TKxSQLBlobStream>(this, blob, Mode);
}

}  // namespace kx
