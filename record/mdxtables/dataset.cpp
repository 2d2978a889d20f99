// TKxRcxDataSet: opening and closing, moves and reads, editing, bookmarks, RecNo and
// RecordCount, field access and the cached-update operations on a librcx table cursor.
//
// Invariants: FHandle is the only cursor the dataset owns, closed by DestroyHandle on every way
// out of a failed open; a record buffer's record area never exceeds 16 bits (a wider layout is
// refused at open); every engine status is either checked or, where it is an answer
// (end of data, missing bookmark), turned into a result.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/kxconst.h"
#include "common/kxtables/cacheupdates.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/filterstate.h"
#include "common/kxtables/session.h"
#include "common/kxtables/trace.h"
#include "platform/db/dbconsts.h"
#include "platform/db/dberrors.h"
#include "platform/db/fields.h"
#include "record/mdxtables/dataset.h"

namespace kx {
namespace {

// Engine status codes as this file uses them. kNoRecord and kNoCurrent end a move or read, and
// kNoBookmark is let through by bookmark moves not asked to check everything. kTruncated is
// accepted from a column write, and kNull marks a long value that is null.
constexpr std::int32_t kNoRecord = -1603;
constexpr std::int32_t kNoCurrent = -4991;
constexpr std::int32_t kNoBookmark = -4956;
constexpr std::int32_t kTruncated = 5203;
constexpr std::int32_t kNull = 1004;

// Either code means the cursor ran off the data; callers turn it into grEOF or grBOF by direction
// instead of raising an error.
bool IsEndOfData(std::int32_t Status) { return Status == kNoRecord || Status == kNoCurrent; }

// Reads the first four bytes of a bookmark as one unsigned number; memcpy allows any alignment of
// the source. Callers must make sure at least four bytes are there.
std::uint32_t BookmarkValue(const void* Bookmark) {
  std::uint32_t v;
  std::memcpy(&v, Bookmark, sizeof v);
  return v;
}

}  // namespace

// Empties the key but keeps Data at its size, so AllocKeyBuffers can size the buffer first and
// then clear it.
void TKeyBuffer::Clear() {
  Modified = false;
  Exclusive = false;
  FieldCount = 0;
  std::fill(Data.begin(), Data.end(), std::uint8_t{0});
}

// Both info collections exist from construction on and are filled lazily by GetColumns and
// GetIndexes, so FColumns and FIndexes are never null while the dataset lives.
TKxRcxDataSet::TKxRcxDataSet(host::TComponent* AOwner)
    : TKxDataSet(AOwner),
      FColumns(std::make_unique<TRCXColumnInfoCollection>(this)),
      FIndexes(std::make_unique<TRCXIndexInfoCollection>(this)) {}

TKxRcxDataSet::~TKxRcxDataSet() {
  // The cursor must be closed while this class's operations still exist.
  try {
    // A destructor must not throw, so a failing close is swallowed; a cursor it leaves behind is
    // destroyed just below.
    if (GetActive()) Close();
  } catch (...) {
  }
  if (FHandle != 0) {
    try {
      DestroyHandle();
    } catch (...) {
    }
  }
  FColumns->Clear();
  FIndexes->Clear();
}

// ---- checks and handles ---------------------------------------------------------------------------

TKxSession* TKxRcxDataSet::GetRcxSession() { return dynamic_cast<TKxSession*>(GetDBSession()); }

// While a cursor exists, the session that opened it is used for every call on it; with no cursor,
// the session's current handle is used.
std::uint32_t TKxRcxDataSet::SesId() {
  if (FCursorSesId != 0 && FHandle != 0) return FCursorSesId;
  return GetRcxSession()->GetHandle();
}

// Zero is success and is filtered here; any other status goes to the shared error handler together
// with this dataset and its session.
void TKxRcxDataSet::Check(std::int32_t Status) {
  if (Status != 0) RcxDataSetCheck(this, GetRcxSession(), Status);
}

bool TKxRcxDataSet::CheckOpen(std::int32_t Status) { return RcxCheckOpen(this, GetRcxSession(), Status); }

// const_cast only lets the shared check helper take a non-const dataset; FHandle itself is only
// read here.
void TKxRcxDataSet::CheckHandle() const { RcxCheckHandle(const_cast<TKxRcxDataSet*>(this), FHandle); }

TKxDatabase* TKxRcxDataSet::GetRcxDatabase() { return dynamic_cast<TKxDatabase*>(GetDatabase()); }

// Yields 0 when the database is missing or is not a TKxDatabase, since dynamic_cast then gives
// null.
std::uint32_t TKxRcxDataSet::GetDBHandle() {
  TKxDatabase* database = GetRcxDatabase();
  return database != nullptr ? database->GetHandle() : 0;
}

TKxAbsSession* TKxRcxDataSet::GetDefaultSession() { return MdxSession; }
TKxAbsSessionList* TKxRcxDataSet::GetSessions() { return MdxSessions; }

// Runs Fill with a usable FHandle. An open dataset's own cursor is used directly. Otherwise a
// cursor is made for this call only and destroyed afterwards, so a closed dataset stays closed.
void TKxRcxDataSet::WithTemporaryHandle(const std::function<void()>& Fill) {
  if (FHandle != 0) {
    Fill();
    return;
  }
  // A closed dataset reads its metadata through a cursor of its own, with the database held
  // open meanwhile; both are given back on every way out.
  const bool flagWasSet = SetDBFlag(3, true);
  try {
    CreateHandle();
    // CreateHandle can leave FHandle at 0 without throwing; that case is raised here so Fill never
    // runs without a cursor.
    if (FHandle == 0) KxDatabaseError(this, SKxCantCreateHandle);
    Fill();
  } catch (...) {
    if (FHandle != 0) DestroyHandle();
    // Flag 3 is cleared only if this call was the one that set it, so a caller that already held
    // it keeps it.
    if (!flagWasSet) SetDBFlag(3, false);
    throw;
  }
  // The temporary cursor is destroyed before the flag is given back, the same order as on the
  // error path.
  DestroyHandle();
  if (!flagWasSet) SetDBFlag(3, false);
}

TRCXColumnInfoCollection* TKxRcxDataSet::GetColumns() {
  // Column info is read at most once per open: CloseCursor clears the collection, and the next
  // call fills it again.
  if (!FColumns->GetFilled()) WithTemporaryHandle([this] { FColumns->SetColumnInfo(SesId(), FHandle); });
  return FColumns.get();
}

TRCXIndexInfoCollection* TKxRcxDataSet::GetIndexes() {
  // Filled the same way as the columns, through the open cursor or a temporary one.
  if (!FIndexes->GetFilled()) WithTemporaryHandle([this] { FIndexes->SetIndexInfo(SesId(), FHandle); });
  return FIndexes.get();
}

// ---- opening and closing -------------------------------------------------------------------------------

void TKxRcxDataSet::OpenCursor(bool InfoQuery) {
  // A host exception gets the dataset's name and owner appended once, unless its text already
  // contains them, and is then rethrown unchanged otherwise.
  try {
    SetDBFlag(0, true);
    CreateHandle();
    // A zero handle after CreateHandle becomes ENoResultSet with the same name and owner clause
    // appended.
    if (FHandle == 0) {
      const std::string text = SHandleError.Text();
      throw ENoResultSet(text + maybePeriod(text) + moreErrInfo(0, this));
    }
    // Recorded here so that SesId keeps using this session until DestroyHandle clears it.
    FCursorSesId = GetRcxSession()->GetHandle();
    TDataSet::OpenCursor(InfoQuery);
  } catch (host::Exception& E) {
    const std::string clause = nameAndOwnerName(this);
    if (!clause.empty() && E.Message().find(clause) == std::string::npos) {
      E.SetMessage(E.Message() + maybePeriod(E.Message()) + moreErrInfo(0, this));
    }
    throw;
  }
}

void TKxRcxDataSet::CloseCursor() {
  // During destruction the collections are left alone here; the destructor clears them itself.
  if (!ComponentState().Contains(host::csDestroying)) {
    FColumns->Clear();
    FIndexes->Clear();
  }
  // The handle is destroyed and flag 0 cleared whether the base close succeeds or throws, so a
  // failed close never leaves the engine cursor open.
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    if (FHandle != 0) DestroyHandle();
    SetDBFlag(0, false);
    throw;
  }
  if (FHandle != 0) DestroyHandle();
  SetDBFlag(0, false);
  // A range applied on this cursor does not carry over to the next open.
  FApplyRangeCalled = false;
}

// The dataset's fields are reset before the engine close, so even if VoskCloseTable throws, the
// dataset already counts as having no cursor.
void TKxRcxDataSet::DestroyHandle() {
  const std::uint32_t handle = FHandle;
  // SesId is read before FCursorSesId is zeroed; afterwards it would fall back to the session's
  // current handle.
  const std::uint32_t ses = handle != 0 ? SesId() : 0;
  FHandle = 0;
  FCursorSesId = 0;
  FInRange = false;
  // An engine filter lives with its cursor.
  FFilterTag = 0;
  if (handle != 0) VoskCloseTable(ses, handle);
}

// Order matters: the record size must be known before buffers and key buffers are laid out. Field
// defs come before fields, and index info after the fields, because it marks their key flags.
void TKxRcxDataSet::InternalOpen() {
  TKxTraceCall traced("TKxRcxDataSet.InternalOpen");
  CheckHandle();
  const std::uint32_t recordSize = GetColumns()->GetRecordSize();
  // The record area of a buffer is addressed with 16 bits; a wider layout would overflow the
  // buffer offsets, so it is refused before anything is laid out.
  if (recordSize > 0xFFFF) KxDatabaseError(this, host::SInvalidFieldSize);
  FRecordSize = static_cast<std::uint16_t>(recordSize);
  // The bookmark size is fixed by the engine, not by the table.
  SetBookmarkSize(RCX_BOOKMARK_SIZE);
  FCanModify = FColumns->GetCanModify();
  InternalInitFieldDefs();
  if (GetDefaultFields()) CreateFields();
  GetIndexes();
  GetIndexInfo();
  // Fields bound only now, after the field defs, fields and index info are all in place.
  BindFields(true);
  InitBufferPointers(false);
  AllocKeyBuffers();
  // Fields numbered outside the column list (numbers of 0 or less) are skipped; column flags make
  // the others required or read-only.
  for (int i = 0; i < GetFieldCount(); ++i) {
    host::TField* field = GetFields()->Fields(i);
    if (field->GetFieldNo() <= 0 || field->GetFieldNo() > FColumns->Count()) continue;
    const TRCXColumnInfo* column = FColumns->Items(field->GetFieldNo() - 1);
    if ((column->grBit & RCX_COL_REQUIRED) != 0) field->SetRequired(true);
    if ((column->grBit & RCX_COL_READONLY) != 0) field->SetReadOnly(true);
  }
  // FFirstRecord makes the first gmNext read take the record the cursor already stands on instead
  // of stepping past it.
  FFirstRecord = true;
  FLastRecord = false;
  FIsDatasetEmpty = false;
  TKxDataSet::InternalOpen();
}

void TKxRcxDataSet::InternalClose() {
  TKxTraceCall traced("TKxRcxDataSet.InternalClose");
  TKxDataSet::InternalClose();
  FreeKeyBuffers();
  // Index state is reset here because GetIndexInfo recomputes it on the next open.
  FIndexFieldCount = 0;
  FCaseInsIndex = false;
  FInRange = false;
}

// Field definitions are rebuilt from scratch, one per column in column order, with a column's
// required flag carried over.
void TKxRcxDataSet::InternalInitFieldDefs() {
  GetFieldDefs()->Clear();
  TRCXColumnInfoCollection* columns = GetColumns();
  for (int i = 0; i < columns->Count(); ++i) {
    const TRCXColumnInfo* column = columns->Items(i);
    AddFieldDesc(column, (column->grBit & RCX_COL_REQUIRED) != 0);
  }
}

void TKxRcxDataSet::AddFieldDesc(const TRCXColumnInfo* Column, bool Required) {
  std::string name = Column->ColumnName;
  // Duplicate names get a numeric suffix: a second column NAME becomes NAME_1, and if NAME_1 is
  // also taken it becomes NAME_2, and so on.
  for (int n = 1; GetFieldDefs()->IndexOf(name) >= 0; ++n) {
    name = host::Format("%s_%d", {std::string(Column->ColumnName), n});
  }
  const host::TFieldType type = RcxFieldType(*Column);
  host::TFieldDef* def = GetFieldDefs()->AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(RcxFieldSize(*Column));
  def->SetPrecision(Column->Precision);
  // A BCD column with no precision is refused; the definition has already been added by then.
  if (type == host::ftBCD && Column->Precision == 0) KxDatabaseErrorFmt(this, SKxInvalidPrecision, {name});
  def->SetRequired(Required);
}

// Recomputes the current index description: its segment count, its key size as the sum of the
// segment columns' sizes, and whether it is case-insensitive. pfInKey is first cleared on every
// field and then set only on fields of a unique index.
void TKxRcxDataSet::GetIndexInfo() {
  FExpIndex = false;
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  FKeySize = 0;
  for (int i = 0; i < GetFieldCount(); ++i) {
    host::TField* field = GetFields()->Fields(i);
    field->SetProviderFlags(field->GetProviderFlags() - host::TProviderFlags{host::pfInKey});
  }
  for (const TRCXIndexInfo* segment : CurrentSegments()) {
    ++FIndexFieldCount;
    if (host::TField* field = FindField(segment->IndexedColumnName);
        field != nullptr && (segment->grBitIndex & RCX_IDX_UNIQUE) != 0) {
      field->SetProviderFlags(field->GetProviderFlags() + host::TProviderFlags{host::pfInKey});
    }
    if (const TRCXColumnInfo* column = FColumns->FindItemName(segment->IndexedColumnName)) {
      FKeySize = static_cast<std::uint16_t>(FKeySize + column->RealDataSize);
    }
    // Assigned for each segment, so the last segment's flag decides the final value.
    FCaseInsIndex = (segment->grBitIndex & RCX_IDX_CASE_SENSITIVE) == 0;
  }
}

std::vector<const TRCXIndexInfo*> TKxRcxDataSet::CurrentSegments() { return SegmentsOf(GetCurrentIndex()); }

// Collects the named index's segments in the collection's order. An empty name (no current index)
// gives no segments, which leaves FIndexFieldCount at 0.
std::vector<const TRCXIndexInfo*> TKxRcxDataSet::SegmentsOf(const std::string& name) {
  std::vector<const TRCXIndexInfo*> segments;
  if (name.empty()) return segments;
  TRCXIndexInfoCollection* indexes = GetIndexes();
  for (int i = 0; i < indexes->Count(); ++i) {
    if (indexes->Items(i)->IndexName == name) segments.push_back(indexes->Items(i));
  }
  return segments;
}

// With GetProps set, the bookmark and record sizes are read again, under the same 16-bit limit as
// in InternalOpen, before the base class lays out the buffers.
void TKxRcxDataSet::InitBufferPointers(bool GetProps) {
  if (GetProps) {
    SetBookmarkSize(RCX_BOOKMARK_SIZE);
    const std::uint32_t recordSize = GetColumns()->GetRecordSize();
    if (recordSize > 0xFFFF) KxDatabaseError(this, host::SInvalidFieldSize);
    FRecordSize = static_cast<std::uint16_t>(recordSize);
  }
  TKxDataSet::InitBufferPointers(GetProps);
}

void TKxRcxDataSet::AllocKeyBuffers() {
  for (TKeyBuffer& key : FKeyBuffers) {
    // Each key buffer holds one record area of zeroed bytes, so key fields use the same column
    // offsets as records.
    key.Data.assign(FRecordSize, 0);
    key.Clear();
  }
  // No key buffer is current until a key edit selects one; GetActiveRecBuf reports no buffer
  // meanwhile.
  FKeyBuffer = nullptr;
}

void TKxRcxDataSet::FreeKeyBuffers() {
  for (TKeyBuffer& key : FKeyBuffers) {
    key.Data.clear();
    // Releases the memory, not just the contents.
    key.Data.shrink_to_fit();
    key.Modified = key.Exclusive = false;
    key.FieldCount = 0;
  }
  FKeyBuffer = nullptr;
}

// FScrolling brackets a scroll; KxInternalInsert reads it to decide whether the empty mark
// survives.
void TKxRcxDataSet::DoBeforeScroll() {
  if (FDidAnInitInsert) FIsDatasetEmpty = false;
  FScrolling = true;
  TKxDataSet::DoBeforeScroll();
}

void TKxRcxDataSet::DoAfterScroll() {
  FScrolling = false;
  // A scroll that ends at both Bof and Eof, with no prepared insert, marks the dataset empty, so
  // later reads answer at once without asking the engine.
  if (GetEof() && GetBof() && !FDidAnInitInsert) FIsDatasetEmpty = true;
  if (!FIsDatasetEmpty) FInserting = false;
  TKxDataSet::DoAfterScroll();
}

// ---- moves and reads -------------------------------------------------------------------------------

bool TKxRcxDataSet::IsClientFiltered() {
  // Client filtering means an engine move can land on a record that must be skipped: a pending
  // Locate check, a filter with a verifier or OnFilterRecord handler, or a range with an exclusive
  // bound.
  if (FLocateCheck.has_value()) return true;
  // A filter the record manager evaluates whole needs no client check in the moves.
  if (GetFiltered() && (FFilterParseVerifier != nullptr || GetOnFilterRecord())) return true;
  return FInRange && (FKeyBuffers[kiCurRangeStart].Exclusive || FKeyBuffers[kiCurRangeEnd].Exclusive);
}

bool TKxRcxDataSet::IsMayBeSlow() { return TKxDataSet::IsMayBeSlow() || FLocateCheck.has_value(); }

// On a client-filtered cursor, the engine first moves to its first record, and then one gmNext
// read walks forward to the first record that passes. The loop runs at most two rounds.
host::TGetResult TKxRcxDataSet::KxInternalMoveFirst(bool DoCheck) {
  FResultWasAnOk = false;
  // Positioning for a post of an appended record: librcx drops a prepared insert on any move,
  // and an insert needs no position.
  if (FDidAnInitInsert && GetState() == host::dsInsert) return host::grOK;
  std::int32_t status = VoskMove(SesId(), FHandle, RCX_MoveFirst);
  // Any record at all clears the empty mark, even if the client filter then rejects every record.
  if (status == 0) FIsDatasetEmpty = false;
  for (int round = 0;; ++round) {
    FLastRecord = false;
    if (status == kNoRecord || status == kNoCurrent) {
      FFirstRecord = false;
      return host::grEOF;
    }
    if (status != 0) {
      if (DoCheck) Check(status);
      return host::grError;
    }
    FFirstRecord = true;
    // Round 0 returns at once without a client filter; round 1 returns once the filtered read
    // succeeded, and any failed read ends as grEOF.
    if (round > 0 || !IsClientFiltered()) return host::grOK;
    // The read takes the first record and steps on until one passes the client-side filter;
    // the cursor is then on it, and the next gmNext read takes it again.
    status = GetRecordInTempBuf(host::gmNext, DoCheck) == host::grOK ? 0 : kNoRecord;
  }
}

// Mirror of KxInternalMoveFirst: it moves to the engine's last record and walks backwards with
// gmPrior when a client filter applies; no data gives grBOF.
host::TGetResult TKxRcxDataSet::KxInternalMoveLast(bool DoCheck) {
  FResultWasAnOk = false;
  // Positioning for a post of an appended record: librcx drops a prepared insert on any move,
  // and an insert needs no position.
  if (FDidAnInitInsert && GetState() == host::dsInsert) return host::grOK;
  std::int32_t status = VoskMove(SesId(), FHandle, RCX_MoveLast);
  if (status == 0) FIsDatasetEmpty = false;
  for (int round = 0;; ++round) {
    FFirstRecord = false;
    if (status == kNoRecord || status == kNoCurrent) {
      FLastRecord = false;
      return host::grBOF;
    }
    if (status != 0) {
      if (DoCheck) Check(status);
      return host::grError;
    }
    FLastRecord = true;
    if (round > 0 || !IsClientFiltered()) return host::grOK;
    status = GetRecordInTempBuf(host::gmPrior, DoCheck) == host::grOK ? 0 : kNoRecord;
  }
}

// With a client filter, the step is a filtered read into a temporary buffer. Any read that is not
// grOK counts as end of data, so a real error shows only through that read's own DoCheck.
host::TGetResult TKxRcxDataSet::KxInternalMoveNext(bool DoCheck) {
  FResultWasAnOk = false;
  std::int32_t status;
  if (IsClientFiltered()) {
    status = GetRecordInTempBuf(host::gmNext, DoCheck) == host::grOK ? 0 : kNoRecord;
  } else {
    status = VoskMove(SesId(), FHandle, RCX_MoveNext);
  }
  FFirstRecord = false;
  if (IsEndOfData(status)) {
    // At the end, FLastRecord makes the next gmPrior read in KxGetRecord take the current record
    // instead of stepping back.
    FLastRecord = true;
    return host::grEOF;
  }
  if (status != 0) {
    if (DoCheck) Check(status);
    return host::grError;
  }
  FLastRecord = false;
  return host::grOK;
}

host::TGetResult TKxRcxDataSet::KxInternalMovePrev(bool DoCheck) {
  FResultWasAnOk = false;
  std::int32_t status;
  if (IsClientFiltered()) {
    status = GetRecordInTempBuf(host::gmPrior, DoCheck) == host::grOK ? 0 : kNoRecord;
  } else {
    status = VoskMove(SesId(), FHandle, RCX_MovePrev);
  }
  FLastRecord = false;
  if (IsEndOfData(status)) {
    // At the start, FFirstRecord likewise makes the next gmNext read take the current record.
    FFirstRecord = true;
    return host::grBOF;
  }
  if (status != 0) {
    if (DoCheck) Check(status);
    return host::grError;
  }
  FFirstRecord = false;
  return host::grOK;
}

// True only when no read succeeded since the last move, no insert is prepared, and the dataset
// already reports both Eof and Bof.
bool TKxRcxDataSet::shouldMarkDatasetAsEmpty() {
  return !FResultWasAnOk && !FDidAnInitInsert && GetEof() && GetBof();
}

host::TGetResult TKxRcxDataSet::KxGetRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode, bool DoCheck) {
  TKxDiagScope diag(diagnoseGetRecord, "getRecord", "TKxRcxDataSet.KxGetRecord");
  // An empty-marked dataset answers by direction without asking the engine.
  if (FIsDatasetEmpty) return GetMode == host::gmNext ? host::grEOF : host::grBOF;
  host::TGetMode mode = GetMode;
  // After MoveFirst or MoveLast the cursor already stands on the wanted record, so the first read
  // in that direction reads gmCurrent, and the flags are used up.
  if ((FFirstRecord && GetMode == host::gmNext) || (FLastRecord && GetMode == host::gmPrior)) {
    mode = host::gmCurrent;
    FFirstRecord = FLastRecord = false;
  }
  const std::uint32_t ses = SesId();
  std::int32_t status;
  // Each round reads a record, stores its bookmark in the buffer, computes calculated fields and
  // applies the filter. A rejected record makes the loop step again in the requested direction.
  // gmCurrent reads and cached updates take the first record unfiltered.
  for (;;) {
    switch (mode) {
      case host::gmNext:
        status = RcxMiscGetNextRecord(ses, FHandle, FColumns.get(), Buffer);
        break;
      case host::gmPrior:
        status = RcxMiscGetPriorRecord(ses, FHandle, FColumns.get(), Buffer);
        break;
      default:
        status = RcxMiscGetRecord(ses, FHandle, FColumns.get(), Buffer);
        break;
    }
    if (status == 0) {
      std::int32_t length = 0;
      status = VoskGetBookmark(ses, FHandle, Buffer + FBookmarkOfs, RCX_BOOKMARK_SIZE, &length);
    }
    if (status != 0) break;
    ClearBlobCache(Buffer);
    // FGettingRecord is true only while calculated fields are computed, and it is reset when that
    // throws.
    FGettingRecord = true;
    try {
      GetCalcFields(Buffer);
    } catch (...) {
      FGettingRecord = false;
      throw;
    }
    FGettingRecord = false;
    if (GetMode == host::gmCurrent || GetCachedUpdates() || DoFiltering(Buffer)) break;
    mode = GetMode;
  }
  if (status == 0) {
    // -1 leaves the record number unknown; GetRecNo computes and stores it on demand.
    SetRecordNumber(Buffer, -1);
    SetBookmarkFlag(Buffer, host::bfCurrent);
    FResultWasAnOk = true;
    return host::grOK;
  }
  if (IsEndOfData(status)) {
    // The direction reported comes from the last mode used, so an end of data on a gmCurrent read
    // answers grBOF.
    if (mode == host::gmNext) {
      if (shouldMarkDatasetAsEmpty() && GetBof()) FIsDatasetEmpty = true;
      return host::grEOF;
    }
    if (shouldMarkDatasetAsEmpty() && GetEof()) FIsDatasetEmpty = true;
    return host::grBOF;
  }
  if (DoCheck) Check(status);
  return host::grError;
}

// A record must pass the pending Locate check, must not lie on an exclusive range bound, and then
// must pass the base filter. The Locate check sees Buffer through the TKxFilterState bound for its
// scope.
bool TKxRcxDataSet::DoFiltering(host::TRecordBuffer Buffer) {
  if (FLocateCheck) {
    TKxFilterState state(this, FFilterBuffer, Buffer);
    if (!LocateMatches(*FLocateCheck)) return false;
  }
  if (OnExclusiveBound(Buffer)) return false;
  return TKxDataSet::DoFiltering(Buffer);
}

// ---- editing ------------------------------------------------------------------------------------------

void TKxRcxDataSet::KxInternalInsert() {
  TKxTraceCall traced("TKxRcxDataSet.KxInternalInsert");
  TKxSQLHourGlass wait(GetDBSession());
  const std::uint32_t ses = SesId();
  // kNoCurrent from preparing the insert ends the method quietly: no insert is marked and the
  // buffer is not read.
  const std::int32_t status = VoskInitUpdate(ses, FHandle, RCX_INIT_INSERT);
  if (status == kNoCurrent) return;
  Check(status);
  FDidAnInitInsert = true;
  // The record the engine prepared is read into the active buffer, so the new record's fields
  // start from it.
  Check(RcxMiscGetRecord(ses, FHandle, FColumns.get(), ActiveBuffer()));
  // The empty mark survives only an insert made while scrolling a dataset already marked empty
  // that is not at both Bof and Eof; in every other case it is cleared.
  if (!(FIsDatasetEmpty && FScrolling && !(GetBof() && GetEof()))) FIsDatasetEmpty = false;
  FInserting = true;
}

// True when any calculated field has type ftString; KxInternalEdit then makes an extra call to
// VoskInitUpdate.
bool TKxRcxDataSet::doesCalcBlobFieldExist() {
  for (int i = 0; i < GetFieldCount(); ++i) {
    host::TField* field = GetFields()->Fields(i);
    if (field->GetFieldKind() == host::fkCalculated && field->GetDataType() == host::ftString) return true;
  }
  return false;
}

// The record is read first to confirm it still exists. The update is then prepared and the record
// read again, so the active buffer shows the record as prepared for update.
void TKxRcxDataSet::KxInternalEdit() {
  TKxDiagScope diag(diagnoseEdit, "edit", "TKxRcxDataSet.KxInternalEdit");
  TKxSQLHourGlass wait(GetDBSession());
  const std::uint32_t ses = SesId();
  if (RcxMiscGetRecord(ses, FHandle, FColumns.get(), ActiveBuffer()) != 0) {
    KxDatabaseError(this, host::SRecordNotFound);
  }
  Check(VoskInitUpdate(ses, FHandle, RCX_INIT_UPDATE));
  // A calculated text field may read long values while the record is edited: the record
  // manager is told so (its answer does not matter).
  if (doesCalcBlobFieldExist()) VoskInitUpdate(ses, FHandle, 8);
  Check(RcxMiscGetRecord(ses, FHandle, FColumns.get(), ActiveBuffer()));
  FEditing = true;
}

void TKxRcxDataSet::KxInternalPost() {
  TKxTraceCall traced("TKxRcxDataSet.KxInternalPost");
  // Constraints are checked before anything is written, so a refused record leaves the table
  // untouched.
  if (FConstraintLayer && !ConstraintsDisabled()) VerifyConstrains();
  // Records whether the post started at Eof, before the writes below can move the cursor.
  FLastPostAtEof = GetEof();
  TKxSQLHourGlass wait(GetDBSession());
  const std::uint32_t ses = SesId();
  if (GetState() == host::dsEdit && !FEditing) {
    // An edit prepared by another path (a key search moved the cursor meanwhile): prepare again.
    Check(VoskInitUpdate(ses, FHandle, RCX_INIT_UPDATE));
  }
  // Long values are already in the prepared record: the BLOB stream writes them there.
  Check(RcxMiscPutRecord(ses, FHandle, FColumns.get(), ActiveBuffer()));
  // Writes the prepared record; the buffer was copied into the prepared update just before.
  Check(VoskUpdateRecord(ses, FHandle));
  FDidAnInitInsert = false;
  // The table holds at least the record just written. A table opened empty keeps its empty
  // mark through the insert (reads then answer "no record" without asking the engine), and
  // the window refilled after the post would otherwise stay empty.
  FIsDatasetEmpty = false;
  // The current record is reread after the write; FEditing is cleared only once the post has fully
  // succeeded, so a throwing write leaves it set.
  KxInternalRefresh();
  FEditing = false;
}

// Both parameters are ignored: the record in the active buffer is posted exactly as KxInternalPost
// does.
void TKxRcxDataSet::KxInternalAddRecord(host::TRecordBuffer /*Buffer*/, bool /*Append*/) { KxInternalPost(); }

void TKxRcxDataSet::KxInternalCancel() {
  TKxTraceCall traced("TKxRcxDataSet.KxInternalCancel");
  TKxSQLHourGlass wait(GetDBSession());
  const std::uint32_t ses = SesId();
  // The engine's answers are not checked here, so a cancel never raises from the engine.
  VoskCancelUpdate(ses, FHandle);
  if (FDidAnInitInsert) {
    FDidAnInitInsert = false;
    // A prepared insert is ended explicitly after the update is dropped.
    VoskInitUpdate(ses, FHandle, RCX_INIT_END_INSERT);
  }
  // An insert cancelled at Eof takes back the row the dataset seemed to have, so it is marked
  // empty again.
  if (FInserting && GetEof()) {
    FInserting = false;
    FIsDatasetEmpty = true;
  }
  FEditing = false;
  if (GetEof() && GetBof()) FIsDatasetEmpty = true;
}

void TKxRcxDataSet::KxInternalDelete() {
  TKxTraceCall traced("TKxRcxDataSet.KxInternalDelete");
  TKxSQLHourGlass wait(GetDBSession());
  // Afterwards the first and last flags are cleared, so the next read steps from where the engine
  // leaves the cursor.
  Check(VoskDeleteRecord(SesId(), FHandle));
  FEditing = false;
  FFirstRecord = FLastRecord = false;
}

void TKxRcxDataSet::KxInternalRefresh() {
  // Does nothing without a cursor, so it can be called after a close.
  if (FHandle != 0) VoskRefreshCurRecord(FHandle);
}

void TKxRcxDataSet::Post() {
  // A nested Post is a no-op. FPostInProgress is reset on both a normal return and an exception.
  if (FPostInProgress) return;
  FPostInProgress = true;
  try {
    // In key state Post commits the key buffer instead of a record.
    if (GetState() == host::dsSetKey) {
      PostKeyBuffer(true);
    } else {
      TKxDataSet::Post();
    }
  } catch (...) {
    FPostInProgress = false;
    throw;
  }
  FPostInProgress = false;
}

void TKxRcxDataSet::Cancel() {
  if (GetState() == host::dsSetKey) {
    // In key state the key edit is dropped through PostKeyBuffer(false) and the record state is
    // left alone.
    PostKeyBuffer(false);
    return;
  }
  TKxDataSet::Cancel();
}

void TKxRcxDataSet::AppendRecord(const std::vector<host::Variant>& Values) {
  // Raises on a closed dataset before the base class starts the append.
  CheckActive();
  TKxDataSet::AppendRecord(Values);
}

void TKxRcxDataSet::InsertRecord(const std::vector<host::Variant>& Values) {
  // Same check as AppendRecord, before the base insert.
  CheckActive();
  TKxDataSet::InsertRecord(Values);
}

// ---- bookmarks -----------------------------------------------------------------------------------------

int TKxRcxDataSet::CompareBookmarks(const host::TBookmark& Bookmark1, const host::TBookmark& Bookmark2) {
  // A missing bookmark sorts before any present one; two missing ones are equal.
  const bool has1 = Bookmark1.size() >= RCX_BOOKMARK_SIZE;
  // Example: a 2-byte bookmark against a full one gives -1; two short bookmarks give 0.
  const bool has2 = Bookmark2.size() >= RCX_BOOKMARK_SIZE;
  if (!has1 || !has2) return has1 == has2 ? 0 : (has1 ? 1 : -1);
  // Full bookmarks compare as unsigned 32-bit numbers from their first four bytes: values 5 and 9
  // give -1, and 9 and 5 give 1.
  const std::uint32_t a = BookmarkValue(Bookmark1.data());
  const std::uint32_t b = BookmarkValue(Bookmark2.data());
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool TKxRcxDataSet::FollowEngineInCache() {
  // Without cached updates, the engine's position is taken as is. With them, the engine's current
  // bookmark is handed to the cache to follow.
  if (!GetCachedUpdates()) return true;
  std::uint8_t found[RCX_BOOKMARK_SIZE] = {};
  std::int32_t length = 0;
  Check(VoskGetBookmark(SesId(), FHandle, found, RCX_BOOKMARK_SIZE, &length));
  return CachedUpdatesFollowEngine(found);
}

std::int32_t TKxRcxDataSet::InternalGotoBookmarkPrivate(const void* Bookmark, bool DoCheck, bool CheckAll) {
  // The status is always returned. With DoCheck, every nonzero status raises except kNoBookmark,
  // which raises only with CheckAll. The first and last flags are reset after a checked move that
  // did not raise, or after any success.
  const std::int32_t status = VoskGotoBookmark(SesId(), FHandle, Bookmark, RCX_BOOKMARK_SIZE);
  if (DoCheck && (CheckAll || status != kNoBookmark)) {
    Check(status);
    FFirstRecord = FLastRecord = false;
  } else if (status == 0) {
    FFirstRecord = FLastRecord = false;
  }
  return status;
}

bool TKxRcxDataSet::KxInternalGotoBookmark(const void* Bookmark) {
  // During destruction no move is made and the answer is "not found".
  if (ComponentState().Contains(host::csDestroying)) return false;
  // A prepared insert is the record being posted or cancelled: the framework positions on the
  // record it was inserted before, and going there would drop the prepared record.
  if (FDidAnInitInsert && GetState() == host::dsInsert) return true;
  // Outside a range, in a master-detail link, or while editing, it is a plain checked move: a
  // missing bookmark gives false and other errors raise.
  if (!FInRange || FInMasterDetailRelationShip || GetState() == host::dsEdit) {
    return InternalGotoBookmarkPrivate(Bookmark, true, false) == 0;
  }
  // Inside a range a bookmark may name a record the range hides: that is no record of this
  // view, so the cursor goes back to where it was and the answer is "not found".
  const std::uint32_t ses = SesId();
  std::uint8_t saved[RCX_BOOKMARK_SIZE] = {};
  std::int32_t length = 0;
  // The current position is saved so that a record hidden by the range can be undone.
  const bool haveSaved = VoskGetBookmark(ses, FHandle, saved, RCX_BOOKMARK_SIZE, &length) == 0;
  if (InternalGotoBookmarkPrivate(Bookmark, true, false) != 0) return false;
  std::vector<std::uint8_t> record(FRecordSize);
  // A record that cannot be read counts as found; otherwise RecordInRange decides.
  if (RcxMiscGetRecord(ses, FHandle, FColumns.get(), record.data()) != 0 || RecordInRange(record.data())) return true;
  if (haveSaved) InternalGotoBookmarkPrivate(saved, false, false);
  return false;
}

bool TKxRcxDataSet::KxInternalBookmarkValid(const void* Bookmark) {
  // With no cursor every bookmark is invalid. CursorPosChanged tells the base class the engine
  // cursor is about to move, so it repositions before it is next used.
  if (FHandle == 0) return false;
  CursorPosChanged();
  return InternalGotoBookmarkPrivate(Bookmark, false, false) == 0;
}

// ---- record number and count ------------------------------------------------------------------------

bool TKxRcxDataSet::IsSequenced() { return !(GetFiltered() || FInRange || GetCachedUpdates()); }

std::int32_t TKxRcxDataSet::GetRecordCount() {
  CheckHandle();
  // -1 when the dataset is not sequenced (filtered, in a range or with cached updates); otherwise
  // the engine's count.
  if (!IsSequenced()) return -1;
  std::int32_t count = 0;
  Check(VoskGetRecordCount(FHandle, &count));
  return count;
}

std::int32_t TKxRcxDataSet::GetRecNo() {
  CheckActive();
  std::int32_t result = TKxDataSet::GetRecNo();
  // A number the base class already knows, or any number of an unsequenced dataset, is returned
  // unchanged.
  if (result != -1 || !IsSequenced()) return result;
  host::TRecordBuffer buffer = GetState() == host::dsCalcFields ? GetCalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty()) return result;
  // The engine cursor is first moved to the active record so the percentage refers to it.
  UpdateCursorPos();
  std::int32_t percent = 0;
  if (VoskFindPercentage(FHandle, &percent) != 0) return result;
  const std::int32_t count = GetRecordCount();
  // The percentage is in hundredths of a percent: with 200 records and 1250, the estimate is
  // round(200 × 1250 / 10000) = 25.
  result = static_cast<std::int32_t>(std::lround(static_cast<double>(count) * percent / 10000.0));
  if (GetState() == host::dsBrowse) {
    // The percentage is an estimate: the first and last records get their exact numbers.
    const std::uint32_t ses = SesId();
    std::uint8_t saved[RCX_BOOKMARK_SIZE] = {};
    std::int32_t length = 0;
    const bool haveSaved = VoskGetBookmark(ses, FHandle, saved, RCX_BOOKMARK_SIZE, &length) == 0;
    const void* own = buffer + FBookmarkOfs;
    if (VoskGotoBookmark(ses, FHandle, own, RCX_BOOKMARK_SIZE) == 0) {
      // No record before this one makes it record 1. If there is one before but none after, it is
      // the last, numbered count. Moves made for these checks are undone by going back to the
      // saved bookmark.
      const std::int32_t prev = VoskMove(ses, FHandle, RCX_MovePrev);
      if (IsEndOfData(prev)) {
        result = 1;
      } else if (prev == 0 && VoskGotoBookmark(ses, FHandle, own, RCX_BOOKMARK_SIZE) == 0 &&
                 IsEndOfData(VoskMove(ses, FHandle, RCX_MoveNext))) {
        result = count;
      }
    }
    if (haveSaved) VoskGotoBookmark(ses, FHandle, saved, RCX_BOOKMARK_SIZE);
  }
  // Stored in the buffer, so the base class returns it directly next time.
  SetRecordNumber(buffer, result);
  return result;
}

// The inverse of GetRecNo's estimate: record 25 of 200 gives round(25 / 200 × 10000) = 1250. The
// engine jumps to that percentage and the window is refilled around it.
void TKxRcxDataSet::SetRecNo(std::int32_t Value) {
  CheckBrowseMode();
  if (!IsSequenced() || IsEmpty() || Value == GetRecNo()) return;
  const std::int32_t count = GetRecordCount();
  // Also guards the division below against a zero count.
  if (count <= 0) return;
  DoBeforeScroll();
  const auto percent = static_cast<std::int32_t>(std::lround(static_cast<double>(Value) / count * 10000.0));
  // A failed jump leaves the position as it was, without the AfterScroll that would end the
  // scroll.
  if (VoskGetByPercentage(FHandle, percent) == 0) {
    FFirstRecord = FLastRecord = false;
    Resync({host::rmCenter});
    DoAfterScroll();
  }
}

// ---- field values ---------------------------------------------------------------------------------------

bool TKxRcxDataSet::GetActiveRecBuf(host::TRecordBuffer& Buffer) {
  if (GetState() == host::dsSetKey) {
    // In key state, reads and writes go to the current key buffer; with none selected, or none
    // allocated, there is no buffer.
    Buffer = FKeyBuffer != nullptr && !FKeyBuffer->Data.empty() ? FKeyBuffer->Data.data() : nullptr;
    return Buffer != nullptr;
  }
  return TKxDataSet::GetActiveRecBuf(Buffer);
}

bool TKxRcxDataSet::GetFieldData(host::TField* Field, void* Buffer) {
  host::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return false;
  // Fields numbered below 1 live after the record area: a flag byte at FRecordSize plus the
  // field's offset, then GetDataSize bytes of value. A flag of 0 means null.
  if (Field->GetFieldNo() < 1) {
    const host::TDataSetState state = GetState();
    // dsFilter: a filter reads the calculated fields of the record it checks.
    if (state != host::dsBrowse && state != host::dsEdit && state != host::dsInsert && state != host::dsCalcFields &&
        state != host::dsBlockRead && state != host::dsFilter) {
      return false;
    }
    const std::uint8_t* slot = record + FRecordSize + Field->GetOffset();
    if (slot[0] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, slot + 1, static_cast<std::size_t>(Field->GetDataSize()));
    return true;
  }
  if (Field->GetFieldNo() > FColumns->Count()) return false;
  const TRCXColumnInfo* column = FColumns->Items(Field->GetFieldNo() - 1);
  // For a BLOB column only the first byte is read, as a null test; the value itself goes through a
  // blob stream.
  if (IsBlobColumn(column)) return record[column->Offset] != 0;
  // Straight into the caller's buffer: field reads are the hot path of every scan, so no
  // scratch copy. The column's not-null flag (its first byte in the record, as for the BLOB
  // columns above) is looked at first, so a null field leaves the buffer untouched.
  if (record[column->Offset] != 1) return false;
  // A null Buffer makes the call a pure null test.
  if (Buffer != nullptr) {
    int blank = 0;
    // Copies RealDataSize bytes, so the caller's buffer must hold at least that many.
    RcxMiscGetField(this, FColumns.get(), static_cast<std::uint16_t>(Field->GetFieldNo()), record,
                    std::span<std::uint8_t>(static_cast<std::uint8_t*>(Buffer), column->RealDataSize), blank, false);
  }
  return true;
}

void TKxRcxDataSet::SetFieldData(host::TField* Field, const void* Buffer) {
  // FOnSetField can stop the write by leaving proceed false; in that case nothing is validated or
  // written.
  if (FOnSetField) {
    bool proceed = false;
    FOnSetField(Field, Buffer, proceed);
    if (!proceed) return;
  }
  const host::TDataSetState state = GetState();
  if (!(state == host::dsEdit || state == host::dsInsert || state == host::dsSetKey || state == host::dsCalcFields ||
        state == host::dsFilter || state == host::dsNewValue || state == host::dsInternalCalc)) {
    KxDatabaseError(this, host::SNotEditing);
  }
  // Key edits take only index fields when the index has fields, and never fields numbered below 0.
  if (state == host::dsSetKey && (Field->GetFieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(Field)))) {
    KxDatabaseErrorFmt(this, host::SNotIndexField, {Field->GetDisplayName()});
  }
  host::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) KxDatabaseError(this, host::SNotEditing);
  if (Field->GetFieldNo() < 1) {
    std::uint8_t* slot = record + FRecordSize + Field->GetOffset();
    // A null value sets the flag to 0 and zeroes the value bytes, so no stale data stays behind.
    slot[0] = Buffer != nullptr ? 1 : 0;
    const auto size = static_cast<std::size_t>(Field->GetDataSize());
    if (Buffer != nullptr) {
      std::memcpy(slot + 1, Buffer, size);
    } else {
      std::memset(slot + 1, 0, size);
    }
  } else {
    // Data columns cannot be set while calculated fields are being computed.
    if (state == host::dsCalcFields) KxDatabaseError(this, host::SNotEditing);
    // Key and filter states may set read-only fields, since those edits never reach the table.
    if (Field->GetReadOnly() && state != host::dsSetKey && state != host::dsFilter) {
      KxDatabaseErrorFmt(this, host::SFieldReadOnly, {Field->GetDisplayName()});
    }
    Field->Validate(Buffer);
    if (Field->GetFieldNo() > FColumns->Count()) KxDatabaseError(this, host::SFieldIndexError);
    const TRCXColumnInfo* column = FColumns->Items(Field->GetFieldNo() - 1);
    std::span<const std::uint8_t> value;
    // A null value stays an empty span, which is what RcxMiscPutField receives for null.
    if (Buffer != nullptr) value = {static_cast<const std::uint8_t*>(Buffer), column->RealDataSize};
    if (Field->GetFieldKind() != host::fkInternalCalc && FConstraintLayer && Field->HasConstraints() &&
        (state == host::dsEdit || state == host::dsInsert)) {
      // The check reads the new value from a copy of the record, so a rejected value never
      // reaches the record being edited.
      std::vector<std::uint8_t> pending(record, record + FRecBufSize);
      // Copies FRecBufSize bytes, the whole buffer, so the check sees calculated data too.
      RcxMiscPutField(this, FColumns.get(), static_cast<std::uint16_t>(Field->GetFieldNo()), value, pending.data());
      CheckFieldConstrains(Field->GetFieldNo(), pending.data());
    }
    RcxMiscPutField(this, FColumns.get(), static_cast<std::uint16_t>(Field->GetFieldNo()), value, record);
  }
  // Calc, filter and new-value states change field data without sending a field-change event.
  if (state != host::dsCalcFields && state != host::dsFilter && state != host::dsNewValue) {
    DataEvent(host::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
  }
}

bool TKxRcxDataSet::GetFieldBcd(host::TField* Field, host::TBcd& Value) {
  // Only BCD data fields are allowed; anything else raises before any buffer is touched.
  if (Field->GetDataType() != host::ftBCD || Field->GetFieldNo() < 1) {
    KxDatabaseErrorFmt(this, host::SFieldAccessError, {Field->GetDisplayName(), "BCD"});
  }
  host::TRecordBuffer record = nullptr;
  if (!GetActiveRecBuf(record)) return false;
  int blank = 0;
  RcxMiscGetField(this, FColumns.get(), static_cast<std::uint16_t>(Field->GetFieldNo()), record,
                  {reinterpret_cast<std::uint8_t*>(&Value), sizeof Value}, blank, false);
  // False when the value is blank or no record buffer is active.
  return blank == 0;
}

void TKxRcxDataSet::SetFieldBcd(host::TField* Field, const host::TBcd& Value) {
  if (Field->GetDataType() != host::ftBCD || Field->GetFieldNo() < 1) {
    KxDatabaseErrorFmt(this, host::SFieldAccessError, {Field->GetDisplayName(), "BCD"});
  }
  const host::TDataSetState state = GetState();
  // Unlike SetFieldData, only edit and insert states are allowed here, and the value goes to
  // ActiveBuffer without validation or constraint checks.
  if (state != host::dsEdit && state != host::dsInsert) KxDatabaseError(this, host::SNotEditing);
  if (Field->GetReadOnly()) KxDatabaseErrorFmt(this, host::SFieldReadOnly, {Field->GetDisplayName()});
  RcxMiscPutField(this, FColumns.get(), static_cast<std::uint16_t>(Field->GetFieldNo()),
                  {reinterpret_cast<const std::uint8_t*>(&Value), sizeof Value}, ActiveBuffer());
  DataEvent(host::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

// ---- BLOB columns -------------------------------------------------------------------------------------

std::unique_ptr<host::TStream> TKxRcxDataSet::CreateBlobStream(host::TField* Field, host::TBlobStreamMode Mode) {
  auto* blob = dynamic_cast<host::TBlobField*>(Field);
  // Fields that are not BLOB fields are refused; the stream is built around the dataset and the
  // BLOB field.
  if (blob == nullptr) KxDatabaseErrorFmt(this, host::SFieldAccessError, {Field->GetDisplayName(), "Blob"});
  return std::make_unique<TKxRcxBlobStream>(this, blob, Mode);
}

// ---- cached updates --------------------------------------------------------------------------------------

void TKxRcxDataSet::KxGetBlobColumns(TRecCacheUpdateInfo* Info) {
  const std::uint32_t ses = SesId();
  for (int i = 0; i < FColumns->Count(); ++i) {
    const TRCXColumnInfo* column = FColumns->Items(i);
    if (!IsBlobColumn(column) || Info->CacheUpdOpType.Contains(host::rtInserted)) {
      Info->AddBlobColumn(nullptr, 0);
      continue;
    }
    // Sized by the record manager, not by the column's maximum, which may be far larger than
    // any value in it; read until the record manager has delivered that many bytes.
    std::uint32_t size = 0;
    const std::int32_t sized = VoskGetBlobSize(FHandle, column->ColumnId, &size);
    // A null long value counts as size 0, so no read follows.
    if (sized == kNull) {
      size = 0;
    } else {
      Check(sized);
    }
    std::vector<std::uint8_t> block(size);
    std::uint32_t done = 0;
    // Reads in parts at offset done until size is reached, a null answer or a read of zero bytes.
    // Example: size 100 read as 60 and then 40 ends with done = 100. std::min keeps done from
    // passing size.
    while (done < size) {
      const RCX_RETINFO info{sizeof(RCX_RETINFO), done};
      std::uint32_t actual = 0;
      const std::int32_t status = VoskRetrieveColumn(ses, FHandle, column->ColumnId, block.data() + done,
                                                     size - done, &actual, &info);
      if (status == kNull) break;
      Check(status);
      if (actual == 0) break;
      done += std::min(actual, size - done);
    }
    // A value of which nothing was read is recorded as a null entry of length 0.
    Info->AddBlobColumn(done > 0 ? block.data() : nullptr, static_cast<std::int32_t>(done));
  }
}

// Writes every BLOB column of the cached record, each in its own prepared update and commit, after
// the fixed columns have been written.
void TKxRcxDataSet::KxPutBlobColumns(TRecCacheUpdateInfo* Info) {
  const std::uint32_t ses = SesId();
  for (int i = 0; i < FColumns->Count(); ++i) {
    const TRCXColumnInfo* column = FColumns->Items(i);
    if (!IsBlobColumn(column)) continue;
    // The value the entry's record shows: the BLOB cache of its buffer when the field holds
    // one there (a value written or read while editing), else the entry's own list.
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    host::TByteArray cached;
    host::TField* field = GetFields()->FieldByNumber(i + 1);
    // The column's first byte in the new record being 0 means null, so neither the cache nor the
    // entry's list is used.
    const bool isNull = Info->pNewRecBuf[column->Offset] == 0;
    if (field != nullptr && !isNull) cached = GetBlobData(field, Info->pNewRecBuf);
    if (!cached.Empty()) {
      data = cached.Data();
      size = static_cast<std::uint32_t>(cached.Length());
    } else if (!isNull && i < Info->BlobColumnCount()) {
      data = Info->pNewBlobBuf[static_cast<std::size_t>(i)].get();
      size = static_cast<std::uint32_t>(std::max(0, Info->pNewBlobSize[static_cast<std::size_t>(i)]));
    }
    Check(VoskInitUpdate(ses, FHandle, RCX_INIT_UPDATE));
    // The value goes with exactly its length: binary bytes are never extended, and a long
    // text needs no terminator when its length is given.
    const std::int32_t status = VoskSetColumn(ses, FHandle, column->ColumnId, size > 0 ? data : nullptr, size, 0,
                                              size == 0 ? 1 : 0, nullptr);
    // kTruncated from setting the column is accepted; every other nonzero status raises.
    if (status != kTruncated) Check(status);
    Check(VoskUpdateRecord(ses, FHandle));
  }
}

// Order: check constraints, position on the cached record by its bookmark, write and commit the
// fixed columns, then the BLOB columns, then reread the current record.
void TKxRcxDataSet::CacheUpdatesApplyModified(TRecCacheUpdateInfo* Info) {
  if (FConstraintLayer && !ConstraintsDisabled()) VerifyConstrains();
  // Brings the engine cursor in line with the dataset before it is moved to the cached record.
  UpdateCursorPos();
  const std::uint32_t ses = SesId();
  Check(VoskGotoBookmark(ses, FHandle, Info->pNewRecBuf + FBookmarkOfs, RCX_BOOKMARK_SIZE));
  Check(VoskInitUpdate(ses, FHandle, RCX_INIT_UPDATE));
  Check(RcxMiscPutRecord(ses, FHandle, FColumns.get(), Info->pNewRecBuf));
  Check(VoskUpdateRecord(ses, FHandle));
  KxPutBlobColumns(Info);
  KxInternalRefresh();
}

// An insert needs no positioning; the BLOB columns follow in updates of their own, as for a
// modified record.
void TKxRcxDataSet::CacheUpdatesApplyInserted(TRecCacheUpdateInfo* Info) {
  const std::uint32_t ses = SesId();
  Check(VoskInitUpdate(ses, FHandle, RCX_INIT_INSERT));
  Check(RcxMiscPutRecord(ses, FHandle, FColumns.get(), Info->pNewRecBuf));
  Check(VoskUpdateRecord(ses, FHandle));
  KxPutBlobColumns(Info);
}

void TKxRcxDataSet::CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* Info) {
  const std::uint32_t ses = SesId();
  // The deleted record is found through the bookmark stored in the cache entry's record buffer.
  Check(VoskGotoBookmark(ses, FHandle, Info->pNewRecBuf + FBookmarkOfs, RCX_BOOKMARK_SIZE));
  Check(VoskDeleteRecord(ses, FHandle));
}

// ---- direct access ------------------------------------------------------------------------------------

std::int32_t TKxRcxDataSet::DirectMdxCall(std::int16_t Op, void* DataBuf, std::uint16_t& DataLen, void* KeyBuf,
                                          std::uint8_t KeyLen, std::int8_t KeyNum) {
  // Raises on a closed dataset. The engine status is returned to the caller unchecked, and DataLen
  // is passed through for the engine to write.
  CheckActive();
  return VoskMdxCall(FHandle, Op, DataBuf, &DataLen, KeyBuf, KeyLen, KeyNum);
}

TMardexInfo TKxRcxDataSet::GetMdxHandle() {
  CheckActive();
  TMardexInfo info{};
  // Raises on failure; otherwise returns the engine's info into a zero-initialised structure.
  Check(VoskGetMardexInfo(FHandle, &info));
  return info;
}

}  // namespace kx
