// The driver-cursor manager: the dataset's rows stay in the driver's scrollable cursor.
//
// Invariants: FBindBuffer is bound from the first MoveFirst until the manager goes; the
// indicators live in their own aligned array and are copied into the record's indicator
// cells after each fetch. FState is grOK exactly while the cursor stands on a row. With
// position bookmarks (a static cursor whose driver cannot fetch by bookmark) FPosition is the
// absolute number of the row the cursor stands on: 0 before the first, FRowCount + 1 after
// the last.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "common/kxtables/errors.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

TKxSQLExternalCursorManager::TKxSQLExternalCursorManager(TKxSQLDataSet* DataSet, const TRecordStruct& RecordStruct,
                                                         SQLHSTMT Handle)
    : TKxSQLCursorManager(DataSet, RecordStruct, Handle) {
  TSQLColumnInfoCollection* columns = DataSet->GetColumns();
  FBindBuffer.assign(std::max<std::uint32_t>(columns->GetBindRecordSize(), 1), 0);
  FIndicators.assign(static_cast<std::size_t>(columns->Count()) + 1, 0);
  FState = grBOF;
  // Long values go into the record's BLOB cache only when its slots are the long columns in
  // column order (the default fields); otherwise they are read and dropped, never written
  // into a slot of another field or past the cache.
  std::vector<int> longColumns;
  for (int i = 0; i < columns->Count(); ++i)
    if (IsBlobColumn(columns->Items(i))) longColumns.push_back(i + 1);
  std::vector<int> blobFields;
  for (TField* f : DataSet->GetFields()->List())
    if (f->IsBlob()) blobFields.push_back(f->GetFieldNo());
  FLongIntoCache = longColumns == blobFields && static_cast<int>(longColumns.size()) <= DataSet->BlobCacheSlotCount();
  if (!FLongIntoCache) FLongScratch.assign(longColumns.size() * TSqlRecordLayout::LongValueSlotSize + 1, 0);
}

TKxSQLExternalCursorManager::~TKxSQLExternalCursorManager() { UnBindColumns(); }

void TKxSQLExternalCursorManager::BindColumns() {
  if (FBound) return;
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  if (FDataSet->GetBookmarksEnabled()) {
    // Every write and every return to a record fetches by bookmark. A driver that cannot
    // (MariaDB's: HYC00 for the fetch-bookmark pointer, and the bookmark use it accepted reads
    // back as off) still serves a static cursor, whose rows keep their places: the row's
    // absolute number is then its bookmark. Any other such cursor is refused here with the
    // driver's own diagnostics, before the first fetch.
    const SQLRETURN rc = SQLSetStmtAttr(FHandle, SQL_ATTR_FETCH_BOOKMARK_PTR, &FBookmark, 0);
    if (SQL_SUCCEEDED(rc)) {
      SQLSetStmtAttr(FHandle, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0);
    } else {
      EKxSqlEngineError refusal(FDataSet, FHandle, SQL_HANDLE_STMT, rc);
      SQLULEN cursorType = 0;
      SQLLEN rows = -1;
      if (!SQL_SUCCEEDED(SQLGetStmtAttr(FHandle, SQL_ATTR_CURSOR_TYPE, &cursorType, 0, nullptr)) ||
          cursorType != SQL_CURSOR_STATIC || !SQL_SUCCEEDED(SQLRowCount(FHandle, &rows)) || rows < 0 ||
          rows > 0x7FFFFFFE) {
        throw refusal;
      }
      FPositionBookmarks = true;
      FRowCount = static_cast<std::int32_t>(rows);
    }
  }
  FBound = true;  // from here on, unbinding is due whatever fails
  if (FDataSet->GetBookmarksEnabled() && !FPositionBookmarks) {
    // The bookmark type of this build's headers (8 bytes here): psqlodbc takes no other.
    FDataSet->Check(FHandle, SQLBindCol(FHandle, 0, SQL_C_BOOKMARK, &FBookmark, sizeof FBookmark, &FIndicators[0]));
  }
  for (int i = 0; i < columns->Count(); ++i) {
    const TSQLColumnInfo* c = columns->Items(i);
    if (IsBlobColumn(c)) continue;
    // The slot's size in bytes: text slots are sized from the octet length.
    FDataSet->Check(FHandle, SQLBindCol(FHandle, static_cast<SQLUSMALLINT>(i + 1), SetCDataType(c->ColTyp, c->IsSigned),
                                        FBindBuffer.data() + c->DataOffset, static_cast<SQLLEN>(c->BufferMax),
                                        &FIndicators[static_cast<std::size_t>(i) + 1]));
  }
}

void TKxSQLExternalCursorManager::UnBindColumns() noexcept {
  if (!FBound) return;
  SQLFreeStmt(FHandle, SQL_UNBIND);
  FBound = false;
}

TGetResult TKxSQLExternalCursorManager::CheckScroll(SQLRETURN Code, TGetMode Mode) {
  if (Code == SQL_SUCCESS) return grOK;
  if (Code == SQL_NO_DATA) return Mode == gmPrior ? grBOF : grEOF;
  if (Code == SQL_SUCCESS_WITH_INFO) {
    // Fetching before the first row with a prior move; any other information (truncation,
    // a notice) leaves a row to read.
    if (Mode == gmPrior && std::strcmp(FDataSet->GetSQLState(Code).c_str(), "01S06") == 0) return grBOF;
    return grOK;
  }
  FDataSet->Check(FHandle, Code);  // raises with the driver's diagnostics
  return grError;
}

TGetResult TKxSQLExternalCursorManager::Scroll(SQLSMALLINT Orientation, SQLLEN Offset, TGetMode Mode) {
  BindColumns();
  FState = CheckScroll(SQLFetchScroll(FHandle, Orientation, Offset), Mode);
  if (FPositionBookmarks) {
    const bool ok = FState == grOK;
    switch (Orientation) {
      case SQL_FETCH_FIRST: FPosition = ok ? 1 : 0; break;
      case SQL_FETCH_LAST: FPosition = ok ? FRowCount : 0; break;
      case SQL_FETCH_NEXT: FPosition = ok ? std::min(FPosition, FRowCount) + 1 : FRowCount + 1; break;
      case SQL_FETCH_PRIOR: FPosition = ok ? std::min(FPosition, FRowCount + 1) - 1 : 0; break;
      case SQL_FETCH_ABSOLUTE: FPosition = ok ? static_cast<std::int32_t>(Offset) : 0; break;
      default: break;
    }
  }
  return FState;
}

TGetResult TKxSQLExternalCursorManager::MoveFirst() { return Scroll(SQL_FETCH_FIRST, 0, gmCurrent); }
TGetResult TKxSQLExternalCursorManager::MoveLast() { return Scroll(SQL_FETCH_LAST, 0, gmCurrent); }
TGetResult TKxSQLExternalCursorManager::MoveNext() { return Scroll(SQL_FETCH_NEXT, 0, gmNext); }
TGetResult TKxSQLExternalCursorManager::MovePrev() { return Scroll(SQL_FETCH_PRIOR, 0, gmPrior); }

void TKxSQLExternalCursorManager::MoveBeforeFirst() {
  // An absolute fetch of row 0 leaves the cursor before the first row.
  Scroll(SQL_FETCH_ABSOLUTE, 0, gmPrior);
  FState = grBOF;
}

void TKxSQLExternalCursorManager::MoveAfterLast() {
  if (Scroll(SQL_FETCH_LAST, 0, gmCurrent) == grOK) Scroll(SQL_FETCH_NEXT, 0, gmNext);
  FState = grEOF;
}

TGetResult TKxSQLExternalCursorManager::GotoBookmark(std::int32_t Bookmark) {
  if (!FDataSet->GetBookmarksEnabled()) return FState = grOK;
  BindColumns();
  if (FPositionBookmarks) {
    if (Bookmark < 1 || Bookmark > FRowCount) return FState = grError;
    return Scroll(SQL_FETCH_ABSOLUTE, Bookmark, gmCurrent) == grOK ? grOK : (FState = grError);
  }
  // Drivers read the target as the bound bookmark's type (or its low 4 bytes).
  BOOKMARK target = static_cast<std::uint32_t>(Bookmark);
  FDataSet->Check(FHandle, SQLSetStmtAttr(FHandle, SQL_ATTR_FETCH_BOOKMARK_PTR, &target, 0));
  const SQLRETURN rc = SQLFetchScroll(FHandle, SQL_FETCH_BOOKMARK, 0);
  const SQLStateString state = SQL_SUCCEEDED(rc) ? SQLStateString() : FDataSet->GetSQLState(rc);
  // The attribute must not keep pointing at a local.
  SQLSetStmtAttr(FHandle, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0);
  if (rc == SQL_NO_DATA || std::strcmp(state.c_str(), "HY111") == 0) return FState = grError;
  FDataSet->Check(FHandle, rc);
  return FState = grOK;
}

TGetResult TKxSQLExternalCursorManager::GetCurrent(TRecordBuffer Buffer) {
  if (FState != grOK) return FState;
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  std::memcpy(Buffer, FBindBuffer.data(), columns->GetBindRecordSize());
  for (int i = 0; i < columns->Count(); ++i) {
    const TSQLColumnInfo* c = columns->Items(i);
    if (IsBlobColumn(c)) continue;
    TSqlRecordLayout::WriteIndicator(Buffer + TSqlRecordLayout::IndicatorOffset(*c),
                                     FIndicators[static_cast<std::size_t>(i) + 1]);
  }
  // A driver cursor has one current row: the long-value sizes describe that row only.
  for (int i = 0; i < columns->Count(); ++i) columns->Items(i)->BlobSize.clear();
  const bool intoCache = FLongIntoCache;
  std::uint8_t* longArea = intoCache ? Buffer + FDataSet->GetBlobCacheOfs() : FLongScratch.data();
  const SQLRETURN rc = SQLMiscGetRecord(FHandle, columns, Buffer, FDataSet->GetLoadBlobOnOpen(),
                                        static_cast<std::uint32_t>(longArea - Buffer), false, ctDynamic);
  if (!intoCache) {
    for (std::size_t at = 0; at + TSqlRecordLayout::LongValueSlotSize <= FLongScratch.size();
         at += TSqlRecordLayout::LongValueSlotSize)
      TByteArray::Release(FLongScratch.data() + at);
  }
  FDataSet->Check(FHandle, rc);
  std::int32_t bookmark = !FDataSet->GetBookmarksEnabled() ? 0
                          : FPositionBookmarks            ? FPosition
                                                          : static_cast<std::int32_t>(FBookmark);
  std::memcpy(Buffer + FRecordStruct.BookmarkOfs, &bookmark, sizeof bookmark);
  SQLULEN row = 0;
  RecNo = SQL_SUCCEEDED(SQLGetStmtAttr(FHandle, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr)) && row > 0
              ? static_cast<std::int32_t>(row)
              : FPositionBookmarks ? FPosition : -1;
  return FState;
}

const std::string& TKxSQLExternalCursorManager::CursorName() {
  if (FCursorName.empty()) {
    SQLCHAR name[65] = {0};
    SQLSMALLINT length = 0;
    FDataSet->Check(FHandle, SQLGetCursorName(FHandle, name, 64, &length));
    FCursorName = reinterpret_cast<const char*>(name);
  }
  return FCursorName;
}

// ---- long values -----------------------------------------------------------------------------
//
// A record's long values are held in its long-value slots (the record buffer's BLOB cache, when
// its slots are the long columns in column order): GetCurrent fills them with every row read.
// A value written through a stream replaces the slot's value and sets the column's one-byte
// data cell in the record (never bound for a long column) as the mark that the Post must
// write it; a record read again (Resync after Post or Cancel) comes with the marks cleared.
// A slot that holds nothing while the column is not null (emptied when a write stream opened,
// or a result whose fields have no slots) is read from the driver's cursor on demand.

std::uint8_t* TKxSQLExternalCursorManager::LongSlot(TRecordBuffer Buffer, int LongIndex) const {
  if (!FLongIntoCache || Buffer == nullptr || LongIndex < 0 || LongIndex >= FDataSet->BlobCacheSlotCount()) {
    return nullptr;
  }
  return Buffer + FDataSet->GetBlobCacheOfs() + static_cast<std::size_t>(LongIndex) * TSqlRecordLayout::LongValueSlotSize;
}

int TKxSQLExternalCursorManager::LongColumn(int LongIndex) const {
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  for (int i = 0, k = 0; i < columns->Count(); ++i) {
    if (!IsBlobColumn(columns->Items(i))) continue;
    if (k++ == LongIndex) return i;
  }
  return -1;
}

bool TKxSQLExternalCursorManager::GetLongValue(TRecordBuffer Buffer, int LongIndex, TByteArray& Value) {
  Value = TByteArray();
  const int column = LongColumn(LongIndex);
  if (column < 0 || Buffer == nullptr) return false;
  const TSQLColumnInfo* c = FDataSet->GetColumns()->Items(column);
  if (const std::uint8_t* slot = LongSlot(Buffer, LongIndex)) {
    Value = TByteArray::Load(slot);
    if (!Value.Empty()) return true;
  }
  // Null, or a record being inserted that was given none: nothing to read.
  if (Buffer[c->IsNotNullOffset] == 0 || FDataSet->GetBookmarkFlag(Buffer) != bfCurrent) return true;
  std::int32_t bookmark = 0;
  std::memcpy(&bookmark, Buffer + FRecordStruct.BookmarkOfs, sizeof bookmark);
  // Without bookmarks the cursor cannot be brought back to the record: the dataset reads the
  // value from the table by its key, as for client-side rows.
  if (!FDataSet->GetBookmarksEnabled() || FHandle == SQL_NULL_HANDLE) return false;
  if (GotoBookmark(bookmark) != grOK) KxDatabaseError(FDataSet, SNoRecordsFound);
  // The dataset's cursor position is no longer where its buffers think.
  FDataSet->CursorPosChanged();
  std::vector<std::uint8_t> bytes;
  bool isNull = false;
  FDataSet->Check(FHandle, SQLMiscReadLongValue(FHandle, static_cast<SQLUSMALLINT>(column + 1),
                                                SetCDataType(c->ColTyp, c->IsSigned), bytes, isNull));
  Value = TByteArray(bytes.data(), bytes.size());
  if (std::uint8_t* slot = LongSlot(Buffer, LongIndex)) {
    TByteArray::Release(slot);
    TByteArray::Store(slot, Value);
  }
  return true;
}

bool TKxSQLExternalCursorManager::SetLongValue(TRecordBuffer Buffer, int LongIndex, const TByteArray& Value) {
  std::uint8_t* slot = LongSlot(Buffer, LongIndex);
  const int column = LongColumn(LongIndex);
  if (slot == nullptr || column < 0) return false;  // the dataset keeps it for the Post
  const TByteArray keep = Value;  // may be the slot's own array
  TByteArray::Release(slot);
  TByteArray::Store(slot, keep);
  Buffer[FDataSet->GetColumns()->Items(column)->DataOffset] = 1;
  return true;
}

void TKxSQLExternalCursorManager::TakeWrittenLongValues(TRecordBuffer Buffer,
                                                        std::map<int, std::vector<std::uint8_t>>& Values) const {
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  for (int i = 0, k = 0; i < columns->Count(); ++i) {
    const TSQLColumnInfo* c = columns->Items(i);
    if (!IsBlobColumn(c)) continue;
    const std::uint8_t* slot = LongSlot(Buffer, k++);
    if (slot == nullptr || Buffer[c->DataOffset] == 0) continue;
    const TByteArray value = TByteArray::Load(slot);
    Values[i].assign(value.Data(), value.Data() + value.Length());
  }
}

void TKxSQLExternalCursorManager::ForgetWrittenLongValues(TRecordBuffer Buffer) const {
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  for (int i = 0; i < columns->Count(); ++i) {
    if (IsBlobColumn(columns->Items(i))) Buffer[columns->Items(i)->DataOffset] = 0;
  }
}

// ---- positioned writes --------------------------------------------------------------------------

void TKxSQLExternalCursorManager::Write(TUpdateType UpdateType, const std::uint8_t* Record,
                                        const std::uint8_t* OldRecord) {
  TKxSQLDataSet* ds = FDataSet;
  if (!ds->FLive.Valid) KxDatabaseError(ds, SDataSetReadOnly);
  TKxSQLHourGlass hourGlass(ds->GetDBSession());
  TSQLColumnInfoCollection* columns = ds->GetColumns();
  const auto written = [&](int i) { return !ds->FLive.Columns[static_cast<std::size_t>(i)].empty(); };
  const auto isNull = [&](const std::uint8_t* r, int i) { return r[columns->Items(i)->IsNotNullOffset] == 0; };

  // The long values written with the record wait in the dataset's FLongValues (bound where
  // they are, at their exact length).
  TParams params;
  std::string text;
  if (UpdateType == utInsert) {
    std::string names, markers;
    for (int i = 0; i < columns->Count(); ++i) {
      if (!written(i) || isNull(Record, i)) continue;
      names += (names.empty() ? "" : ", ") + ds->FLive.Columns[static_cast<std::size_t>(i)];
      markers += markers.empty() ? "?" : ", ?";
      ds->AddColumnParam(params, i, Record);
    }
    ds->AddLongInserts(names, markers, params);
    text = names.empty() ? "INSERT INTO " + ds->FLive.Table + " DEFAULT VALUES"
                         : "INSERT INTO " + ds->FLive.Table + " (" + names + ") VALUES (" + markers + ")";
  } else {
    // The cursor must stand on the record's row: the dataset's buffers run ahead of it.
    std::int32_t bookmark = 0;
    std::memcpy(&bookmark, Record + FRecordStruct.BookmarkOfs, sizeof bookmark);
    if (!ds->GetBookmarksEnabled() || GotoBookmark(bookmark) != grOK) KxDatabaseError(ds, SNoRecordsFound);
    ds->CursorPosChanged();
    if (UpdateType == utModify) {
      std::string set;
      for (int i = 0; i < columns->Count(); ++i) {
        if (!written(i)) continue;
        const TSQLColumnInfo* c = columns->Items(i);
        if (OldRecord != nullptr && isNull(Record, i) == isNull(OldRecord, i) &&
            (isNull(Record, i) || std::memcmp(Record + c->DataOffset, OldRecord + c->DataOffset, c->RealDataSize) == 0)) {
          continue;
        }
        set += (set.empty() ? "" : ", ") + ds->FLive.Columns[static_cast<std::size_t>(i)];
        if (isNull(Record, i)) {
          set += " = NULL";
        } else {
          set += " = ?";
          ds->AddColumnParam(params, i, Record);
        }
      }
      ds->AddLongSets(set, params);
      if (set.empty()) return;  // nothing changed: nothing to write
      text = "UPDATE " + ds->FLive.Table + " SET " + set + " WHERE CURRENT OF " + CursorName();
    } else if (UpdateType == utDelete) {
      text = "DELETE FROM " + ds->FLive.Table + " WHERE CURRENT OF " + CursorName();
    } else {
      return;
    }
  }

  TOdbcStmt stmt;
  TKxParamBinder binder;
  SQLLEN rows = 0;
  if (ds->ExecuteGenerated(text, params, stmt, binder) != SQL_NO_DATA &&
      !SQL_SUCCEEDED(SQLRowCount(stmt.Get(), &rows))) {
    rows = -1;
  }
  if (rows == 0) KxDatabaseError(ds, SNoRecordsFound);
  SQLFreeStmt(stmt.Get(), SQL_CLOSE);

  if (UpdateType == utDelete) {
    // Off the deleted row: to the next one, else the one before.
    if (MoveNext() != grOK) MovePrev();
  } else if (UpdateType == utModify) {
    // Read the row again, so that the cursor's buffer holds what is stored now.
    std::int32_t bookmark = 0;
    std::memcpy(&bookmark, Record + FRecordStruct.BookmarkOfs, sizeof bookmark);
    GotoBookmark(bookmark);
  }
}

}  // namespace kx
