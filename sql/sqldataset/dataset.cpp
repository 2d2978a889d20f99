// TKxSQLDataSet: the engine-cursor contract over a cursor manager, field definitions from the
// result columns, field values in the cached record layout.
//
// Invariants: FHandle is the executed statement from OpenCursor to CloseCursor; the cursor
// manager lives from InternalOpen to InternalClose. FFirstRecord (FLastRecord) says that the
// manager sits on the first (last) visible record and the next gmNext (gmPrior) read takes it.
#include <cstring>
#include <optional>

#include "common/kxtables/cacheupdates.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/trace.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

TKxSQLDataSet::TKxSQLDataSet(TComponent* AOwner)
    : TKxDataSet(AOwner), FColumns(std::make_unique<TSQLColumnInfoCollection>(this)) {
  FFirstRecord = true;
}

TKxSQLDataSet::~TKxSQLDataSet() { SetUpdateObject(nullptr); }

TKxSqlDatabase* TKxSQLDataSet::GetSqlDatabase() { return dynamic_cast<TKxSqlDatabase*>(GetDatabase()); }

SQLHDBC TKxSQLDataSet::GetDBHandle() {
  TKxSqlDatabase* db = GetSqlDatabase();
  return db != nullptr ? db->GetHandle() : SQL_NULL_HANDLE;
}

void TKxSQLDataSet::SetCursorType(TKxCursorType Value) {
  if (Value == FCursorType) return;
  CheckInactive();
  // A statement prepared for the other kind of cursor has the wrong attributes, and columns
  // described for it the other record layout.
  if (FHandle) UnprepareHandle();
  FColumns->Clear();
  FCursorType = Value;
  FEngineCursor = ecDynamic;
}

void TKxSQLDataSet::SetCursorAttributes(SQLHSTMT Handle) {
  if (FCursorType != ctDynamic) {
    // A live result asks for a cursor that can be written; CheckExecuteCursor reads back what
    // the driver granted. A driver that refuses the attribute keeps its default, which is
    // what the client-side rows are read through either way.
    if (WantsLiveResult()) {
      SQLSetStmtAttr(Handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CONCUR_ROWVER}), 0);
    }
    return;
  }
  // A driver that offers less answers with information (01S02) and the cursor it gives.
  Check(Handle, SQLSetStmtAttr(Handle, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CURSOR_DYNAMIC}), 0));
  const SQLULEN concurrency = WantsLiveResult() ? SQL_CONCUR_ROWVER : SQL_CONCUR_READ_ONLY;
  Check(Handle, SQLSetStmtAttr(Handle, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0));
  if (FBookmarksEnabled) {
    Check(Handle, SQLSetStmtAttr(Handle, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_UB_VARIABLE}), 0));
  }
}

TKxSQLExternalCursorManager* TKxSQLDataSet::DriverCursor() const {
  return FCursorType == ctDynamic ? static_cast<TKxSQLExternalCursorManager*>(FCursorManager.get()) : nullptr;
}

void TKxSQLDataSet::SetBookmarksEnabled(bool Value) {
  CheckInactive();
  // A statement prepared for the driver cursor asked for bookmarks (or not) at its preparation.
  if (Value != FBookmarksEnabled && FCursorType == ctDynamic && FHandle) UnprepareHandle();
  FBookmarksEnabled = Value;
}

void TKxSQLDataSet::Check(SQLHANDLE Handle, SQLRETURN Code) {
  TKxTraceCall traced("TKxSQLDataSet.Check");
  if (SQL_SUCCEEDED(Code)) return;
  EKxSqlEngineError error(this, Handle, SQL_HANDLE_STMT, Code);
  // The diagnostics are read; now the database may let go of the dead connection.
  if (error.IsConnectionLoss()) {
    if (TKxSqlDatabase* db = GetSqlDatabase()) db->ConnectionLost();
  }
  throw error;
}

void TKxSQLDataSet::ConnectionLost() noexcept {
  if (FCursorManager) FCursorManager->ConnectionLost();
  // Freed, not closed first: closing the cursor would talk to the lost server.
  FHandle.Reset();
  FPrepared = false;
  // The generated statements and save-point statements kept prepared are children of the
  // lost connection too: freed the same way, the rest of the live target stays.
  FLive.Statements.clear();
  FLive.SavePoints.reset();
}

void TKxSQLDataSet::Check(SQLRETURN Code) { Check(FHandle.Get(), Code); }

SQLStateString TKxSQLDataSet::GetSQLState(SQLRETURN /*Code*/) { return GetSQLStateOf(SQL_HANDLE_STMT, FHandle.Get()); }

void TKxSQLDataSet::CheckExecuteCursor(SQLRETURN Code) {
  TKxTraceCall traced("TKxSQLDataSet.CheckExecuteCursor");
  // Information (a notice, a changed option, a warning) is success: the statement ran and
  // running it again would repeat its effect.
  Check(Code);
  if (Code == SQL_SUCCESS_WITH_INFO) {
    // A general warning means the driver fell back to a static cursor.
    const SQLStateString state = GetSQLState(Code);
    if (state == "01000" || state == "HY000") FEngineCursor = ecStatic;
  }
  SQLULEN cursorType = 0;
  if (SQL_SUCCEEDED(SQLGetStmtAttr(FHandle.Get(), SQL_ATTR_CURSOR_TYPE, &cursorType, 0, nullptr))) {
    if (cursorType == SQL_CURSOR_DYNAMIC) FEngineCursor = ecDynamic;
    if (cursorType == SQL_CURSOR_STATIC) FEngineCursor = ecStatic;
  }
  // What the driver granted; a failing call changes nothing. Only writes through the driver's
  // own cursor depend on it (see ReadOnlyCursor).
  SQLULEN concurrency = 0;
  FReadOnlyConcurrency = SQL_SUCCEEDED(SQLGetStmtAttr(FHandle.Get(), SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr)) &&
                         concurrency == SQL_CONCUR_READ_ONLY;
  if (ReadOnlyCursor()) FCanModify = false;
}

bool TKxSQLDataSet::ReadOnlyCursor() const {
  // The client-side cursor writes with statements of its own, whatever the concurrency of the
  // cursor it read the rows from (psqlodbc grants read-only to every forward-only cursor).
  return FReadOnlyConcurrency && FCursorType == ctDynamic;
}

TSQLColumnInfoCollection* TKxSQLDataSet::GetColumns() {
  TKxTraceCall traced("TKxSQLDataSet.GetColumns");
  if (!FColumns->GetFilled()) {
    TKxSQLHourGlass hourGlass(GetDBSession());
    if (FHandle) {
      FColumns->SetColumnInfo(FHandle.Get(), FCursorType);
    } else {
      // A closed dataset describes its prepared statement; it is never executed for this.
      PrepareHandle();
      if (!FHandle) KxDatabaseError(this, SKxCantCreateHandle);
      try {
        FColumns->SetColumnInfo(FHandle.Get(), FCursorType);
      } catch (...) {
        UnprepareHandle();
        throw;
      }
      UnprepareHandle();
    }
  }
  return FColumns.get();
}

void TKxSQLDataSet::DestroyHandle() {
  // psqlodbc keeps the result it described a prepared statement with until the cursor is
  // closed; freeing the handle alone leaks it.
  if (FHandle) SQLFreeStmt(FHandle.Get(), SQL_CLOSE);
  FHandle.Reset();
  FPrepared = false;
}

TKxAbsSession* TKxSQLDataSet::GetDefaultSession() { return KxSqlSession; }
TKxAbsSessionList* TKxSQLDataSet::GetSessions() { return KxSqlSessions; }

// ---- opening and closing -------------------------------------------------------------------

void TKxSQLDataSet::OpenCursor(bool InfoQuery) {
  TKxTraceCall traced("TKxSQLDataSet.OpenCursor");
  SetDBFlag(0, true);
  try {
    if (CreateHandle() == nullptr) {
      throw ENoResultSet(std::string(SHandleError) + moreErrInfo(0, this));
    }
  } catch (...) {
    ReleaseHandle();
    SetDBFlag(0, false);
    throw;
  }
  TDataSet::OpenCursor(InfoQuery);
  SetUpdateMode(GetUpdateMode());
}

void TKxSQLDataSet::CloseCursor() {
  TKxDiagScope diag(diagnoseClose, "close", "TKxSQLDataSet.CloseCursor");
  TDataSet::CloseCursor();
  FColumns->Clear();
  if (FHandle) ReleaseHandle();
  SetDBFlag(0, false);
}

void TKxSQLDataSet::InternalInitFieldDefs() {
  TKxTraceCall traced("TKxSQLDataSet.InternalInitFieldDefs");
  TSQLColumnInfoCollection* columns = GetColumns();
  TFieldDefs* defs = GetFieldDefs();
  defs->BeginUpdate();
  try {
    defs->Clear();
    for (int i = 0; i < columns->Count(); ++i) AddFieldDesc(columns->Items(i), false);
  } catch (...) {
    defs->EndUpdate();
    throw;
  }
  defs->EndUpdate();
}

void TKxSQLDataSet::AddFieldDesc(TSQLColumnInfo* Column, bool Required) {
  TKxTraceCall traced("TKxSQLDataSet.AddFieldDesc");
  TFieldDefs* defs = GetFieldDefs();
  std::string name = Column->ColumnName;
  for (int n = 1; defs->IndexOf(name) >= 0; ++n) name = Format("%s_%d", {std::string(Column->ColumnName), n});
  TFieldType type;
  int size = 0;
  if (Column->AutoInc == 1) {
    type = ftAutoInc;
  } else {
    type = SetDataType(Column->ColTyp, Column->IsSigned);
    switch (Column->ColTyp) {
      case SQL_CHAR: case SQL_VARCHAR: case SQL_BINARY: case SQL_VARBINARY:
        size = static_cast<int>(Column->cbMax);
        break;
      case SQL_NUMERIC: case SQL_DECIMAL: size = Column->Scale; break;
      case SQL_LONGVARCHAR: case SQL_LONGVARBINARY: size = 1; break;
      default: break;
    }
  }
  TFieldDef* def = defs->AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(size);
  def->SetPrecision(static_cast<int>(Column->Precision));
  if (type == ftBCD && Column->Precision == 0) KxDatabaseError(this, SKxInvalidPrecision);
  def->SetRequired(Required);
  def->SetInternalCalcField(false);
}

void TKxSQLDataSet::SetFieldConstrains() {
  TKxTraceCall traced("TKxSQLDataSet.SetFieldConstrains");
  TSQLColumnInfoCollection* columns = GetColumns();
  for (TField* field : GetFields()->List()) {
    const int no = field->GetFieldNo();
    if (no < 1 || no > columns->Count()) continue;
    const TSQLColumnInfo* c = columns->Items(no - 1);
    if (c->Nullable == 0) field->SetRequired(true);
    if (c->Updatable == 0) field->SetReadOnly(true);
  }
}

void TKxSQLDataSet::InternalOpen() {
  TKxDiagScope diag(diagnoseOpen, "open", "TKxSQLDataSet.InternalOpen");
  TKxTraceCall traced("TKxSQLDataSet.InternalOpen");
  if (!FHandle) KxDatabaseError(this, SDataSetClosed);
  TSQLColumnInfoCollection* columns = GetColumns();
  FLive = TLiveTarget{};
  if (WantsLiveResult()) DescribeLiveTarget();
  // Through the driver's cursor a change is written at its row, found by the bookmark.
  FCanModify = FLive.Valid && !ReadOnlyCursor() && (FCursorType == ctCached || FBookmarksEnabled);
  DescribeLongValueSource();
  FRecordSize = static_cast<std::uint16_t>(FCursorType == ctCached ? columns->GetRecordSize()
                                                                    : columns->GetBindRecordSize());
  FForceResync = true;
  SetBookmarkSize(SQL_BOOKMARK_SIZE);
  InternalInitFieldDefs();
  if (GetDefaultFields()) CreateFields();
  BindFields(true);
  InitBufferPointers(false);
  SetFieldConstrains();
  FBlobCount = 0;
  for (int i = 0; i < columns->Count(); ++i) {
    if (IsBlobColumn(columns->Items(i))) ++FBlobCount;
  }
  FRecordStruct = TRecordStruct{FRecBufSize, FBookmarkOfs, SQL_BOOKMARK_SIZE};
  if (FCursorType == ctDynamic) {
    FCursorManager = std::make_unique<TKxSQLExternalCursorManager>(this, FRecordStruct, FHandle.Get());
  } else {
    FCursorManager = std::make_unique<TKxSQLInternalCursorManager>(this, FRecordStruct, FHandle.Get());
  }
  FFirstRecord = FLastRecord = false;
  TKxDataSet::InternalOpen();
}

void TKxSQLDataSet::InternalClose() {
  FCursorManager.reset();
  FLive = TLiveTarget{};  // its prepared statements go while the connection is still there
  TKxDataSet::InternalClose();
}

// ---- field values --------------------------------------------------------------------------

bool TKxSQLDataSet::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return false;
  if (Field->GetFieldNo() > 0) {
    std::int32_t isNull = 0;
    SQLMiscGetField(this, FColumns.get(), Field->GetFieldNo(), record, Buffer, isNull, false);
    return isNull == 0;
  }
  const TDataSetState state = GetState();
  if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsBlockRead) {
    return false;
  }
  const std::uint8_t* slot = record + FRecordSize + Field->GetOffset();
  if (slot[0] == 0) return false;
  if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<std::size_t>(Field->GetDataSize()));
  return true;
}

void TKxSQLDataSet::SetFieldData(TField* Field, const void* Buffer) {
  if (FOnSetField) {
    bool proceed = false;
    FOnSetField(Field, Buffer, proceed);
    if (!proceed) return;
  }
  const TDataSetState state = GetState();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc) {
    KxDatabaseError(this, SNotEditing);
  }
  TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) KxDatabaseError(this, SNotEditing);
  if (Field->GetFieldNo() < 1) {
    std::uint8_t* slot = record + FRecordSize + Field->GetOffset();
    slot[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(slot + 1, Buffer, static_cast<std::size_t>(Field->GetDataSize()));
  } else {
    if (state == dsCalcFields) KxDatabaseError(this, SNotEditing);
    if (Field->GetReadOnly() && state != dsFilter) KxDatabaseErrorFmt(this, SFieldReadOnly, {Field->GetDisplayName()});
    Field->Validate(Buffer);
    SQLMiscPutField(this, FColumns.get(), Field->GetFieldNo(), Buffer, record);
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
  }
}

// ---- positions -----------------------------------------------------------------------------

std::int32_t TKxSQLDataSet::GetRecordCount() {
  CheckActive();
  return FCursorManager ? FCursorManager->GetRecordCount() : 0;
}

void TKxSQLDataSet::SetRecNo(std::int32_t Value) {
  CheckBrowseMode();
  if (!FCursorManager || Value < 1 || Value > FCursorManager->GetRecordCount()) return;
  DoBeforeScroll();
  FCursorManager->RecNo = Value;
  FFirstRecord = FLastRecord = false;
  Resync(TResyncMode{rmCenter});
  DoAfterScroll();
}

bool TKxSQLDataSet::IsSequenced() { return FCursorType == ctCached && !GetFiltered() && !GetCachedUpdates(); }

int TKxSQLDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.size() < 4 || Bookmark2.size() < 4) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  std::int32_t a;
  std::int32_t b;
  std::memcpy(&a, Bookmark1.data(), 4);
  std::memcpy(&b, Bookmark2.data(), 4);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- moves and reads -----------------------------------------------------------------------

TGetResult TKxSQLDataSet::KxInternalMoveFirst(bool DoCheck) {
  TKxTraceCall traced("TKxSQLDataSet.KxInternalMoveFirst");
  FLastRecord = false;
  FFirstRecord = false;
  if (FCursorManager->MoveFirst() != grOK) return grEOF;
  if (GetFiltered()) {
    // Stand before the first row so that the filtered read takes it, then stay on the one
    // it accepts.
    FCursorManager->MoveBeforeFirst();
    if (GetRecordInTempBuf(gmNext, DoCheck) != grOK) return grEOF;
  }
  FFirstRecord = true;
  return grOK;
}

TGetResult TKxSQLDataSet::KxInternalMoveLast(bool DoCheck) {
  TKxDiagScope diag(diagnoseNavigate, "navigate", "TKxSQLDataSet.KxInternalMoveLast");
  FFirstRecord = false;
  FLastRecord = false;
  if (FCursorManager->MoveLast() != grOK) return grBOF;
  if (GetFiltered()) {
    FCursorManager->MoveAfterLast();
    if (GetRecordInTempBuf(gmPrior, DoCheck) != grOK) return grBOF;
  }
  FLastRecord = true;
  return grOK;
}

TGetResult TKxSQLDataSet::KxInternalMoveNext(bool DoCheck) {
  FFirstRecord = FLastRecord = false;
  if (GetFiltered()) return GetRecordInTempBuf(gmNext, DoCheck) == grOK ? grOK : grEOF;
  return FCursorManager->MoveNext();
}

TGetResult TKxSQLDataSet::KxInternalMovePrev(bool DoCheck) {
  FFirstRecord = FLastRecord = false;
  if (GetFiltered()) return GetRecordInTempBuf(gmPrior, DoCheck) == grOK ? grOK : grBOF;
  return FCursorManager->MovePrev();
}

TGetResult TKxSQLDataSet::KxGetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) {
  TKxDiagScope diag(diagnoseGetRecord, "getRecord", "TKxSQLDataSet.KxGetRecord");
  TKxTraceCall traced("TKxSQLDataSet.KxGetRecord");
  TGetMode mode = GetMode;
  if ((FFirstRecord && GetMode == gmNext) || (FLastRecord && GetMode == gmPrior)) mode = gmCurrent;
  if (GetMode != gmCurrent) FFirstRecord = FLastRecord = false;
  const bool slow = IsMayBeSlow();
  std::unique_ptr<TKxSQLHourGlass> hourGlass;
  if (slow) hourGlass = std::make_unique<TKxSQLHourGlass>(GetDBSession());
  ClearBlobCache(Buffer);
  for (;;) {
    TGetResult r;
    switch (mode) {
      case gmNext: r = FCursorManager->GetNext(Buffer); break;
      case gmPrior: r = FCursorManager->GetPrev(Buffer); break;
      default: r = FCursorManager->GetCurrent(Buffer); break;
    }
    if (r != grOK) return r;
    FGettingRecord = true;
    try {
      GetCalcFields(Buffer);
    } catch (...) {
      FGettingRecord = false;
      throw;
    }
    FGettingRecord = false;
    SetRecordNumber(Buffer, FCursorManager->RecNo);
    SetBookmarkFlag(Buffer, bfCurrent);
    if (GetMode == gmCurrent || DoFiltering(Buffer)) return grOK;
    mode = GetMode;
  }
}

bool TKxSQLDataSet::KxInternalGotoBookmark(const void* Bookmark) {
  if (Bookmark == nullptr || !FCursorManager) return false;
  std::int32_t b;
  std::memcpy(&b, Bookmark, sizeof b);
  if (FCursorManager->GotoBookmark(b) != grOK) return false;
  FFirstRecord = FLastRecord = false;
  return true;
}

bool TKxSQLDataSet::KxInternalBookmarkValid(const void* Bookmark) {
  if (Bookmark == nullptr || !FHandle || !FCursorManager) return false;
  CursorPosChanged();
  return KxInternalGotoBookmark(Bookmark);
}

bool TKxSQLDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                                 bool SyncCursor) {
  if (!FCurrentChecked && TKxDataSet::LocateRecord(KeyFields, KeyValues, Options, SyncCursor)) return true;
  if (IsEmpty() || !FCursorManager || FCursorManager->GetRecordCount() == 0) return false;
  // Step through the visible ones from the first; without a
  // match the dataset goes back to the record it was on.
  const TBookmark saved = GetBookmark();
  bool found = false;
  DisableControls();
  try {
    for (First(); !GetEof(); Next()) {
      if (IsMatchCurrentRecord(KeyFields, KeyValues, Options)) {
        found = true;
        break;
      }
    }
    if (!found && !saved.empty()) GotoBookmark(saved);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return found;
}

// ---- changes (written back in writeback.cpp) -----------------------------------------------

void TKxSQLDataSet::ApplyUpdates() {
  // Set and restored for every row, the screen's cursor took more than a row's own work.
  std::optional<TKxSQLHourGlass> hourGlass;
  if (GetActive() && GetCachedUpdates()) hourGlass.emplace(GetDBSession());
  TKxDataSet::ApplyUpdates();
}

void TKxSQLDataSet::CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* Info) {
  if (GetCachedUpdates() && FUpdateObject != nullptr) return ApplyThroughUpdateObject(Info, ukDelete);
  TRecordBuffer record = Info->pOldRecBuf != nullptr ? Info->pOldRecBuf : Info->pNewRecBuf;
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    cursor->Write(utDelete, record, nullptr);
    return;
  }
  WriteBack(utDelete, record, record, false);
}

void TKxSQLDataSet::KxInternalEdit() {
  if (!FLive.Valid) KxDatabaseError(this, SDataSetReadOnly);
  FOldRecord.assign(ActiveBuffer(), ActiveBuffer() + FRecordSize);
  FLongValues.clear();
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) cursor->ForgetWrittenLongValues(ActiveBuffer());
}

void TKxSQLDataSet::KxInternalInsert() {
  if (!FLive.Valid) KxDatabaseError(this, SDataSetReadOnly);
  FLongValues.clear();
}

// Long values written during the edit or insert go with it.
void TKxSQLDataSet::KxInternalCancel() { FLongValues.clear(); }

void TKxSQLDataSet::KxInternalPost() {
  if (!ConstraintsDisabled()) VerifyConstrains();
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    // The long values written into the record go with the statement; a failing Post keeps
    // them (the edit stays pending).
    cursor->TakeWrittenLongValues(ActiveBuffer(), FLongValues);
    if (GetState() == dsInsert) cursor->Write(utInsert, ActiveBuffer(), nullptr);
    else cursor->Write(utModify, ActiveBuffer(), FOldRecord.data());
    FLongValues.clear();
    return;
  }
  if (GetState() == dsInsert) {
    WriteBack(utInsert, ActiveBuffer(), nullptr, true);
  } else {
    WriteBack(utModify, ActiveBuffer(), FOldRecord.data(), false);
  }
}

void TKxSQLDataSet::KxInternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) {
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    cursor->Write(utInsert, Buffer, nullptr);
    return;
  }
  WriteBack(utInsert, Buffer, nullptr, true);
}

void TKxSQLDataSet::KxInternalDelete() {
  if (TKxSQLExternalCursorManager* cursor = DriverCursor()) {
    cursor->Write(utDelete, ActiveBuffer(), nullptr);
    return;
  }
  WriteBack(utDelete, ActiveBuffer(), ActiveBuffer(), false);
}

}  // namespace kx
