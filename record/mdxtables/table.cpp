// TKxTable: opening a table by name, index selection, key searches, ranges, master-detail
// links and the table-definition operations (create, add and delete indexes, empty, rename,
// delete).
//
// Every cursor the table opens for itself is closed on every way out (THandleCloser, or the
// dataset's DestroyHandle for the main cursor). Structure operations hold database flag 3 for
// their duration, so the database stays open while they work.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/trace.h"
#include "platform/db/dbconsts.h"
#include "platform/db/defs.h"
#include "platform/db/params.h"
#include "platform/db/fields.h"
#include "platform/rtl/application.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables/table.h"

namespace kx {
namespace {

constexpr int kStructureFlag = 3;
// Statuses that this code compares by value: an existing table on create, the end of the records
// while emptying, a table still open in other cursors on delete, a missing table on the retried
// delete, and a refused access on the first move.
constexpr std::int32_t kTableExists = -1303;
constexpr std::int32_t kNoRecord = -1603;
constexpr std::int32_t kTableOpenElsewhere = -4914;
constexpr std::int32_t kNoSuchTable = -1305;
constexpr std::int32_t kAccessDenied = -1907;
// A refused password is asked for again at most this often: librcx never refuses a table open
// for a password, so an unbounded loop could spin on a status that no password changes.
constexpr int kOpenAttempts = 3;

// Holds a database flag of a dataset for a scope.
class TDBFlagScope {
 public:
  // The value returned by FSet(true) is kept. Only when it is false does the destructor call
  // FSet(false), so a scope opened while that return said the flag was already set leaves the flag
  // set on exit. Nested scopes therefore leave the flag to the outermost one.
  TDBFlagScope(std::function<bool(bool)> Set) : FSet(std::move(Set)) { FWasSet = FSet(true); }
  // Errors from clearing the flag are swallowed because the destructor also runs while another
  // exception unwinds, and throwing there would terminate.
  ~TDBFlagScope() {
    if (!FWasSet) {
      try {
        FSet(false);
      } catch (...) {
      }
    }
  }
  // Copying is deleted so that exactly one object can clear the flag it set.
  TDBFlagScope(const TDBFlagScope&) = delete;
  TDBFlagScope& operator=(const TDBFlagScope&) = delete;

 private:
  std::function<bool(bool)> FSet;
  bool FWasSet = false;
};

// Splits on ';', trims each piece and drops empty pieces. For example, "A; B;;C" gives
// {"A","B","C"}. An empty or all-blank text gives an empty vector. When no ';' is left, find
// returns npos and min turns it into Text.size(), so the last piece is taken and start becomes
// size+1, which ends the loop.
std::vector<std::string> SplitNames(const std::string& Text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= Text.size()) {
    const std::size_t end = std::min(Text.find(';', start), Text.size());
    std::string name = host::Trim(Text.substr(start, end - start));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

// ---- TKxFieldDefs ------------------------------------------------------------------------------------

TKxFieldDefs::TKxFieldDefs() : host::TCollection(host::TCollectionItemClass::Of<TKxFieldDef>()) {}

// Linear search that returns the first item with that FieldNum, or nullptr when none matches.
TKxFieldDef* TKxFieldDefs::GetItemByFieldNum(int FieldNum) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->FieldNum == FieldNum) return Items(i);
  }
  return nullptr;
}

// ---- construction ------------------------------------------------------------------------------------

TKxTable::TKxTable(host::TComponent* AOwner)
    : TKxRcxDataSet(AOwner),
      FIndexDefs(std::make_unique<TKxIndexDefs>(this)),
      FMasterLink(std::make_unique<host::TMasterDataLink>(this)) {
  // Changes and disabling of the master source reach the table only through these two callbacks,
  // as a re-applied range or a cancelled range.
  FMasterLink->SetOnMasterChange([this](host::TObject*) { MasterChanged(); });
  FMasterLink->SetOnMasterDisable([this](host::TObject*) { MasterDisabled(); });
}

// Closing may throw and a destructor must not, so a failed close is swallowed. The master source
// is detached afterwards in either case.
TKxTable::~TKxTable() {
  try {
    if (GetActive()) Close();
  } catch (...) {
  }
  FMasterLink->SetDataSource(nullptr);
}

// Closes the cursor only when Handle is non-zero. The code sets Handle to 0 after a failed open,
// to hand the cursor to a caller, or before closing it explicitly, so the cursor is never closed
// twice.
TKxTable::THandleCloser::~THandleCloser() {
  if (Handle != 0) VoskCloseTable(Table->SesId(), Handle);
}

// Only allowed while closed. The dePropertyChange event also marks the cached index definitions as
// stale (see DataEvent).
void TKxTable::SetTableName(const std::string& Value) {
  CheckInactive();
  FTableName = Value;
  DataEvent(host::dePropertyChange, 0);
}

void TKxTable::SetExclusive(bool Value) {
  CheckInactive();
  FExclusive = Value;
}

void TKxTable::SetReadOnly(bool Value) {
  CheckInactive();
  FReadOnly = Value;
}

// Only the first 8 characters are kept. The same cut is applied to passwords tried as owner names
// in UnlockOwnedTable.
void TKxTable::SetOwnerName(const std::string& Value) { FOwnerName = Value.substr(0, 8); }

// Editing needs both the base permission and a table not marked read-only.
bool TKxTable::GetCanModify() { return TKxRcxDataSet::GetCanModify() && !FReadOnly; }

// ---- opening -----------------------------------------------------------------------------------------

std::int32_t TKxTable::OpenMode() {
  // The table's own setting and the database's setting are each enough to turn a mode on. For
  // example, a writable table in an exclusive database gives RCX_TABLE_EXCLUSIVE alone.
  TKxDatabase* database = GetRcxDatabase();
  const bool readOnly = FReadOnly || (database != nullptr && database->GetReadOnly());
  const bool exclusive = FExclusive || (database != nullptr && database->GetExclusive());
  return (readOnly ? RCX_TABLE_READONLY : 0) + (exclusive ? RCX_TABLE_EXCLUSIVE : 0);
}

// Opens a new cursor on FTableName and hands its ownership to the caller. Any failure along the
// way closes it through the THandleCloser.
std::uint32_t TKxTable::GetHandle(const std::string& IndexName) {
  const std::uint32_t ses = SesId();
  const std::uint32_t db = GetDBHandle();
  THandleCloser handle{this, 0};
  try {
    // Each pass opens afresh. CheckOpen decides whether the status lets the loop end. On the
    // kOpenAttempts-th pass without that, Check reports the status.
    for (int attempt = 1;; ++attempt) {
      handle.Handle = 0;
      const std::int32_t status = VoskOpenTable(ses, db, FTableName.c_str(), 0, OpenMode(), &handle.Handle);
      // A failed open leaves no handle for the closer to close.
      if (status != 0) handle.Handle = 0;
      if (CheckOpen(status)) break;
      // After the last permitted password the refusal itself is reported.
      if (attempt >= kOpenAttempts) Check(status);
    }
  } catch (host::Exception& E) {
    // The table and owner clause is added to the error text once, and only if the message does not
    // already carry it.
    const std::string clause = nameAndOwnerName(this);
    if (!clause.empty() && E.Message().find(clause) == std::string::npos) {
      E.SetMessage(E.Message() + maybePeriod(E.Message()) + clause);
    }
    throw;
  }
  // Option 1 receives the database's secured state as one byte, and option 0 the owner name. The
  // owner name is then proved by UnlockOwnedTable.
  std::uint8_t secured = 0;
  if (TKxDatabase* database = GetRcxDatabase(); database != nullptr && database->GetIsSecured()) secured = 1;
  Check(VoskSetTableOption(handle.Handle, 1, &secured));
  Check(VoskSetTableOption(handle.Handle, 0, FOwnerName.c_str()));
  UnlockOwnedTable(handle.Handle);
  if (!IndexName.empty()) Check(VoskSetTableIndex(ses, handle.Handle, IndexName.c_str()));
  // Clearing the closer's handle hands the open cursor to the caller instead of closing it.
  const std::uint32_t result = handle.Handle;
  handle.Handle = 0;
  return result;
}

void TKxTable::UnlockOwnedTable(std::uint32_t Handle) {
  // librcx reports a missing or wrong owner name when the cursor first reads, so a first move
  // probes the access (the cursor is positioned again by the open anyway). Refused, the
  // session asks for a password, and the passwords it holds are tried as owner names; at
  // most kOpenAttempts times, then the refusal is reported.
  const std::uint32_t ses = SesId();
  std::int32_t status = VoskMove(ses, Handle, RCX_MoveFirst);
  // Runs only while the move is refused. Each round first hands the refusal to Check when
  // CheckOpen accepts the status or the round exceeds kOpenAttempts. Otherwise every held password
  // is tried as owner name until a move is no longer refused.
  for (int attempt = 1; status == kAccessDenied; ++attempt) {
    if (attempt > kOpenAttempts || CheckOpen(status)) Check(status);
    host::TStringList* passwords = GetRcxSession()->GetPasswords();
    for (int i = 0; i < passwords->Count() && status == kAccessDenied; ++i) {
      const std::string owner = passwords->Strings(i).substr(0, 8);
      // A password the engine will not take as owner name is skipped without a move.
      if (VoskSetTableOption(Handle, 0, owner.c_str()) != 0) continue;
      status = VoskMove(ses, Handle, RCX_MoveFirst);
    }
  }
}

void TKxTable::CreateHandle() {
  // A missing table name is reported before any cursor is opened.
  if (FTableName.empty()) KxDatabaseError(this, SNoTableName);
  FIndexDefs->SetUpdated(false);  // the table may have changed since they were read
  // The cursor is opened with no index, and the current index is set separately below so that a
  // failure there can close FHandle through DestroyHandle.
  FHandle = GetHandle({});
  try {
    const std::string index = GetCurrentIndex();
    if (!index.empty()) Check(VoskSetTableIndex(SesId(), FHandle, index.c_str()));
  } catch (...) {
    DestroyHandle();
    throw;
  }
}

// Before the cursor is used, the master's range is applied so that a detail shows only its linked
// records.
void TKxTable::PrepareCursor() { CheckMasterRange(); }

// The tracing block runs only when diagnosis is active and does not change the event handling
// below.
void TKxTable::DataEvent(host::TDataEvent Event, std::intptr_t Info) {
  TKxDiagScope diag(diagnoseDataEvent, "dataEvent", "TKxTable.DataEvent");
  if (diag.Active()) [[unlikely]] {
    trace(dumpOpenLine(1));
    trace(stateValLine("event", host::DataEventName(Event)));
    trace(stateValLine("event", host::DataSetStateName(GetState())));
    trace(stateLine("FFirstRecord", FFirstRecord));
    trace(stateLine("FLastRecord", FLastRecord));
    trace(datumLine("currentRecord", CurrentRecord()));
    trace(kDumpClose);
  }
  if (Event == host::dePropertyChange) FIndexDefs->SetUpdated(false);
  // Record changes go only to a designer, and never while a block is being read. The base class
  // does not see them.
  if (Event == host::deRecordChange) {
    if (GetDesigner() != nullptr && GetState() != host::dsBlockRead) GetDesigner()->DataEvent(Event, Info);
    return;
  }
  TKxRcxDataSet::DataEvent(Event, Info);
}

// ---- posting and resynchronising ------------------------------------------------------------------

void TKxTable::KxInternalPost() {
  // EOF is read before the base post moves the cursor. The three flags tell Resync what kind of
  // post just happened.
  FWasAtEOF = GetEof();
  TKxRcxDataSet::KxInternalPost();
  FJustDidADetailPost = GetMasterSource() != nullptr;
  FJustDidAMasterPost = IsAMaster();
}

void TKxTable::DoAfterPost() {
  // The flags only serve Resync calls made during the post. They are cleared first, so the Resync
  // below for an empty view (Eof and Bof together) takes the full refresh path.
  FJustDidADetailPost = FJustDidAMasterPost = FWasAtEOF = false;
  TKxRcxDataSet::DoAfterPost();
  if (GetEof() && GetBof()) Resync({});
}

void TKxTable::Resync(host::TResyncMode Mode) {
  TKxDiagScope diag(diagnoseRefresh, "refresh", "TKxTable.Resync");
  if (diag.Active()) [[unlikely]] {
    trace(dumpOpenLine(1));
    trace(stateLine("FJustDidADetailPost", FJustDidADetailPost));
    trace(stateLine("FJustDidAMasterPost", FJustDidAMasterPost));
    trace(stateLine("FWasAtEOF", FWasAtEOF));
    trace(stateLine("FFirstRecord", FFirstRecord));
    trace(stateLine("FLastRecord", FLastRecord));
    trace(datumLine("currentRecord", CurrentRecord()));
    trace(kDumpClose);
  }
  // After a detail post made at EOF no resync is done at all. After a master post the base resync
  // runs without a refresh.
  if (FJustDidADetailPost && FWasAtEOF) return;
  if (FJustDidAMasterPost) {
    TKxRcxDataSet::Resync(Mode);
    return;
  }
  // A refresh precedes the base resync, and a prepared insert is ended whether the resync succeeds
  // or throws.
  KxInternalRefresh();
  try {
    TKxRcxDataSet::Resync(Mode);
  } catch (...) {
    EndPreparedInsert();
    throw;
  }
  EndPreparedInsert();
}

void TKxTable::EndPreparedInsert() {
  // The flag is cleared before the engine call, so a failing end-insert is never repeated. Its
  // status is not checked.
  if (!FDidAnInitInsert) return;
  FDidAnInitInsert = false;
  VoskInitUpdate(SesId(), FHandle, RCX_INIT_END_INSERT);
}

bool TKxTable::IsAMaster() {
  // The application's forms and data modules are where sources and tables are linked.
  const auto isContainer = [](host::TComponent* c) {
    return dynamic_cast<host::TForm*>(c) != nullptr || dynamic_cast<host::TDataModule*>(c) != nullptr;
  };
  // Only direct components of the application's forms and data modules are searched. The result is
  // true when some TKxTable there has, as master source, a data source whose dataset is this
  // table. The cost grows with the number of those components.
  host::TApplication* application = host::Application();
  std::vector<host::TDataSource*> sources;
  std::vector<TKxTable*> tables;
  for (int i = 0; i < application->ComponentCount(); ++i) {
    host::TComponent* container = application->Components(i);
    if (!isContainer(container)) continue;
    for (int j = 0; j < container->ComponentCount(); ++j) {
      host::TComponent* c = container->Components(j);
      if (auto* source = dynamic_cast<host::TDataSource*>(c); source != nullptr && source->GetDataSet() == this) {
        sources.push_back(source);
      } else if (auto* table = dynamic_cast<TKxTable*>(c)) {
        tables.push_back(table);
      }
    }
  }
  for (const TKxTable* table : tables) {
    if (std::find(sources.begin(), sources.end(), table->GetMasterSource()) != sources.end()) return true;
  }
  return false;
}

bool TKxTable::GetExists() {
  // An open table exists by definition. Otherwise a read-only probe cursor is opened and closed at
  // once. A failed open, or any exception including one from setting the flag, gives false.
  if (GetActive()) return true;
  if (FTableName.empty()) return false;
  try {
    TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
    std::uint32_t h = 0;
    if (VoskOpenTable(SesId(), GetDBHandle(), FTableName.c_str(), 0, RCX_TABLE_READONLY, &h) != 0) return false;
    VoskCloseTable(SesId(), h);
    return true;
  } catch (const host::Exception&) {
    return false;
  }
}

// ---- indexes -----------------------------------------------------------------------------------------

std::string TKxTable::ResolveIndex(const std::string& IndexName, const std::string& FieldNames, bool FieldsIndex,
                                   bool Refresh) {
  // Index definitions are read again when asked or when marked stale. The other index operations
  // here mark them stale after every change.
  if (Refresh || !FIndexDefs->GetUpdated()) UpdateIndexDefs();
  if (FieldsIndex && !FieldNames.empty()) {
    // An index of exactly these fields wins over one that only begins with them.
    const host::TIndexDef* def = FIndexDefs->GetIndexForFields(FieldNames, false);
    if (def == nullptr) KxDatabaseErrorFmt(this, host::SNoIndexForFields, {FieldNames});
    // The name is returned as the definitions store it, not as the caller spelled it. The same
    // holds for the lookup by name below.
    return def->GetName();
  }
  if (!FieldsIndex && !IndexName.empty()) {
    const int n = FIndexDefs->IndexOf(IndexName);
    if (n < 0) KxDatabaseErrorFmt(this, host::SIndexNotFound, {IndexName});
    return FIndexDefs->Items(n)->GetName();
  }
  // With neither a field list nor a name, FDefaultIndex picks the first index. Otherwise the empty
  // result means the table runs with no index.
  if (FDefaultIndex && FIndexDefs->Count() > 0) return FIndexDefs->Items(0)->GetName();
  return {};
}

std::string TKxTable::GetCurrentIndex() {
  if (FTableName.empty()) KxDatabaseError(this, SNoTableName);
  // Uses the cached definitions without forcing a refresh.
  return ResolveIndex(FIndexName, FIndexFieldNames, FFieldsIndex, false);
}

void TKxTable::SetIndex(const std::string& Value, bool FieldsIndex) {
  // Changing the index is refused while cached updates are on.
  if (GetCachedUpdates()) {
    const std::string text = "Capability not supported";
    KxDatabaseError(this, text + maybePeriod(text) + moreErrInfo(0, this));
  }
  const std::string oldName = FIndexName;
  const std::string oldFields = FIndexFieldNames;
  const bool oldFieldsIndex = FFieldsIndex;
  // While closed, only one of the two settings is kept and the other is emptied. It is resolved
  // against the table when the cursor opens.
  if (!GetActive()) {
    FIndexName = FieldsIndex ? std::string() : Value;
    FIndexFieldNames = FieldsIndex ? Value : std::string();
    FFieldsIndex = FieldsIndex;
    return;
  }
  CheckBrowseMode();
  // A bookmark is taken only when there is a record to return to.
  host::TBookmark bookmark = IsEmpty() ? host::TBookmark{} : GetBookmark();
  try {
    const std::string resolved = ResolveIndex(FieldsIndex ? std::string() : Value, FieldsIndex ? Value : std::string(),
                                              FieldsIndex, true);
    SwitchToIndex(resolved);
    // A field selection stores the index it resolved to. For example, fields "CustNo" resolving to
    // an index "ByCust" set FIndexName to "ByCust". A name selection keeps the value as given. The
    // field list is always rebuilt from the index's segments, joined with ';'.
    FIndexName = FieldsIndex ? resolved : Value;
    FIndexFieldNames.clear();
    for (const TRCXIndexInfo* segment : SegmentsOf(resolved)) {
      if (!FIndexFieldNames.empty()) FIndexFieldNames += ';';
      FIndexFieldNames += segment->IndexedColumnName;
    }
    FFieldsIndex = FieldsIndex;
    // The index information is read first, then the data is refreshed, then the master range is
    // re-applied to the new order, and then the view is resynced.
    GetIndexInfo();
    KxInternalRefresh();
    CheckMasterRange();
    Resync({});
  } catch (...) {
    FIndexName = oldName;
    FIndexFieldNames = oldFields;
    FFieldsIndex = oldFieldsIndex;
    throw;
  }
  // The record that was current stays current in the new order.
  if (!bookmark.empty() && BookmarkValid(bookmark)) GotoBookmark(bookmark);
}

void TKxTable::SetDefaultIndex(bool Value) {
  // Nothing changes when the value is the same. An open table selected by name re-selects, so an
  // empty name now resolves by the new rule.
  if (Value == FDefaultIndex) return;
  FDefaultIndex = Value;
  if (GetActive() && !FFieldsIndex) SetIndex(FIndexName, false);
}

void TKxTable::GetIndexNames(host::TStrings* List) {
  List->Clear();
  // One name is listed per index, in the order GetIndexes reports them.
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  TRCXIndexInfoCollection* indexes = GetIndexes();
  for (int n = 0; n < indexes->GetIndexCount(); ++n) List->Add(indexes->GetIndexName(n));
}

void TKxTable::UpdateIndexDefs() {
  // Flag 5 is held while the definitions are rebuilt.
  TDBFlagScope flag([this](bool v) { return SetDBFlag(5, v); });
  if (!GetActive()) FIndexes->Clear();  // a closed table reads them afresh
  TRCXIndexInfoCollection* indexes = GetIndexes();
  FIndexDefs->Clear();
  for (int n = 0; n < indexes->GetIndexCount(); ++n) {
    const std::string name = indexes->GetIndexName(n);
    std::string fields;
    host::TIndexOptions options;
    // Every segment of the collection is checked against each index name, so the field order
    // follows the collection. An option holds for the index if any of its segments sets it.
    // ixCaseInsensitive holds if any segment lacks RCX_IDX_CASE_SENSITIVE.
    for (int i = 0; i < indexes->Count(); ++i) {
      const TRCXIndexInfo* segment = indexes->Items(i);
      if (segment->IndexName != name) continue;
      if (!fields.empty()) fields += ';';
      fields += segment->IndexedColumnName;
      if ((segment->grBitIndex & RCX_IDX_UNIQUE) != 0) options.Include(host::ixUnique);
      if ((segment->grBitIndex & RCX_IDX_PRIMARY) != 0) options.Include(host::ixPrimary);
      if ((segment->grBitIndex & RCX_IDX_CASE_SENSITIVE) == 0) options.Include(host::ixCaseInsensitive);
      if ((segment->grBitColumn & RCX_SEG_DESCENDING) != 0) options.Include(host::ixDescending);
    }
    FIndexDefs->Add(name, fields, options);
  }
  // Marking the definitions updated lets ResolveIndex skip rereading them until they are marked
  // stale again.
  FIndexDefs->SetUpdated(true);
}

std::unique_ptr<host::TIndexDef> TKxTable::PSGetDefaultOrder() {
  // The definitions are always reread so that the order reflects the table as it is now.
  UpdateIndexDefs();
  const host::TIndexDef* chosen = nullptr;
  try {
    if (FFieldsIndex && !FIndexFieldNames.empty()) {
      chosen = FIndexDefs->GetIndexForFields(FIndexFieldNames, false);
    } else if (!FIndexName.empty() && FIndexDefs->IndexOf(FIndexName) >= 0) {
      chosen = FIndexDefs->Items(FIndexDefs->IndexOf(FIndexName));
    }
  } catch (const host::Exception&) {
    chosen = nullptr;  // a choice that no longer fits the table counts as none
  }
  // All definitions are searched for a primary index before any unique one is considered. The
  // first match of each kind wins.
  for (host::TIndexOption wanted : {host::ixPrimary, host::ixUnique}) {
    for (int i = 0; chosen == nullptr && i < FIndexDefs->Count(); ++i) {
      if (FIndexDefs->Items(i)->GetOptions().Contains(wanted)) chosen = FIndexDefs->Items(i);
    }
  }
  // The caller receives its own copy, or nullptr when no index qualifies.
  if (chosen == nullptr) return nullptr;
  auto copy = std::make_unique<host::TIndexDef>();
  copy->Assign(chosen);
  return copy;
}

std::unique_ptr<host::TIndexDefs> TKxTable::PSGetIndexDefs(host::TIndexTypes IndexTypes) {
  UpdateIndexDefs();
  auto result = std::make_unique<host::TIndexDefs>(this);
  // The fresh definitions are filtered by IndexTypes into a new collection that the caller owns.
  host::GetIndexDefs(*FIndexDefs, IndexTypes, *result);
  return result;
}

void TKxTable::PSSetParams(host::TParams* Params) {
  // Each parameter is written both as range start and as range end, so the range is an exact match
  // on those values. A parameter without a name fills the index field at its own position. No
  // parameters cancel any active range.
  if (Params != nullptr && Params->Count() > 0) {
    Open();
    const auto assign = [this, Params] {
      for (int i = 0; i < Params->Count(); ++i) {
        const host::TParam* param = Params->Items(i);
        host::TField* field = param->GetName().empty() ? GetIndexField(i) : FieldByName(param->GetName());
        field->SetValue(param->GetValue());
      }
    };
    // The assignment order matters: the field values written after SetRangeStart and after
    // SetRangeEnd form the two bounds that ApplyRange uses.
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (GetInRange()) {
    CancelRange();
  }
  PSReset();
}

void TKxTable::AddIndex(const std::string& Name, const std::string& Fields, host::TIndexOptions Options,
                        const std::string& DescFields) {
  if (GetCachedUpdates()) KxDatabaseError(this, "Capability not supported");
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  THandleCloser temporary{this, 0};
  std::uint32_t table = FHandle;
  // An open table uses its own cursor after leaving edit mode. A closed table gets a temporary
  // cursor that the closer shuts on every way out.
  if (GetActive()) {
    CheckBrowseMode();
    CursorPosChanged();
  } else {
    temporary.Handle = GetHandle({});
    table = temporary.Handle;
  }
  TRCXColumnInfoCollection columns(this);
  columns.SetColumnInfo(SesId(), table);
  // Each field must be a column of the table. Each field is written as a sign, its name and a NUL,
  // and a final NUL ends the list. For example, Fields "A;B" with DescFields "B" give
  // "+A\0-B\0\0", of length 8.
  const std::vector<std::string> names = SplitNames(Fields);
  const std::vector<std::string> descending = SplitNames(DescFields);
  std::string spec;
  for (const std::string& name : names) {
    if (columns.FindItemName(name) == nullptr) KxDatabaseErrorFmt(this, SKxFieldNotFound, {name});
    // ixDescending alone makes every field descending. When DescFields is given, only the fields
    // it lists are descending, whatever Options says.
    const bool desc = (Options.Contains(host::ixDescending) && descending.empty()) ||
                      std::find(descending.begin(), descending.end(), name) != descending.end();
    spec += desc ? '-' : '+';
    spec += name;
    spec += '\0';
  }
  spec += '\0';
  std::uint32_t flags = 0;
  if (Options.Contains(host::ixPrimary)) flags |= RCX_IDX_PRIMARY;
  if (Options.Contains(host::ixUnique)) flags |= RCX_IDX_UNIQUE;
  // The index is case sensitive unless ixCaseInsensitive is asked for.
  if (!Options.Contains(host::ixCaseInsensitive)) flags |= RCX_IDX_CASE_SENSITIVE;
  // The length passed is that of the bytes built.
  Check(VoskCreateIndex(SesId(), table, Name.c_str(), flags, spec.data(), static_cast<std::int32_t>(spec.size()), 0));
  // Both index caches are dropped, so the next resolve reads the new index.
  FIndexes->Clear();
  FIndexDefs->SetUpdated(false);
}

void TKxTable::DeleteIndex(const std::string& Name) {
  if (GetCachedUpdates()) KxDatabaseError(this, "Capability not supported");
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  // The name is resolved against freshly read definitions, so an unknown name is reported before
  // anything is deleted.
  const std::string resolved = ResolveIndex(Name, {}, false, true);
  if (GetActive()) {
    CheckBrowseMode();
    // When the index being deleted is the current one (compared without case), the table first
    // switches to no index.
    if (::strcasecmp(GetCurrentIndex().c_str(), resolved.c_str()) == 0) SetIndexName({});
    Check(VoskDeleteIndex(SesId(), FHandle, resolved.c_str()));
  } else {
    THandleCloser temporary{this, GetHandle({})};
    Check(VoskDeleteIndex(SesId(), temporary.Handle, resolved.c_str()));
  }
  FIndexes->Clear();
  FIndexDefs->SetUpdated(false);
  // An open table then rereads its index information, which may now describe no index.
  if (GetActive()) GetIndexInfo();
}

// ---- keys --------------------------------------------------------------------------------------------

host::TGetResult TKxTable::LocateKey(bool Nearest) {
  CheckBrowseMode();
  CursorPosChanged();
  const TKeyBuffer& key = *GetKeyBuffer(kiLookup);
  // The engine's key search compares stored keys: with changes in the cache it would find an
  // edited record by its old key, never a cached insert. The view the table shows is searched
  // instead, and only then: nothing pending keeps the engine's search.
  if (GetCachedUpdates() && GetUpdatesPending()) {
    if (!IsEmpty()) UpdateCursorPos();
    return KeyInCachedView(key, Nearest) ? host::grOK : host::grEOF;
  }
  // The buffer is large enough for any column and for an exact numeric value.
  std::vector<std::uint8_t> converted(std::max<std::size_t>(FColumns->GetMaxColumnSize(), sizeof(RCX_EXACTNUMERIC)));
  bool first = true;
  int parts = 0;
  // A key with no field count uses every field of the current index.
  const int limit = key.FieldCount > 0 ? key.FieldCount : FIndexFieldCount;
  auto cancel = [this] { VoskCancelFilterKey(FHandle, RCX_KEY_SEARCH); };
  try {
    // Segments are taken in index order, up to the limit. A segment whose column is missing ends
    // the key. A null part stops a nearest search. An exact search skips a null part, but the part
    // still counts toward the limit.
    for (const TRCXIndexInfo* segment : CurrentSegments()) {
      if (parts >= limit) break;
      const TRCXColumnInfo* column = FColumns->FindItemName(segment->IndexedColumnName);
      if (column == nullptr) break;
      bool isNull = false;
      ConvertToRcx(key.Data.data() + column->Offset, converted.data(), column, isNull);
      ++parts;
      if (isNull) {
        if (Nearest) break;
        continue;
      }
      Check(VoskMakeFilterKey(FHandle, column->ColumnId, RCX_KEY_SEARCH, converted.data(), column->cbMax,
                              (first ? RCX_KEYFLAG_FIRST : 0u) | (Nearest ? RCX_KEYFLAG_NEAREST : 0u)));
      first = false;
    }
  } catch (...) {
    cancel();
    throw;
  }
  std::uint8_t saved[RCX_BOOKMARK_SIZE] = {};
  std::int32_t length = 0;
  // The position is saved so that a failed or unsuccessful search can put the cursor back where it
  // was.
  const bool haveSaved = VoskGetBookmark(SesId(), FHandle, saved, RCX_BOOKMARK_SIZE, &length) == 0;
  host::TGetResult result = host::grError;
  try {
    result = InternalMoveFirst(true);
  } catch (...) {
    // An engine failure is not "not found": it is reported once the position is back.
    cancel();
    if (haveSaved) InternalGotoBookmarkPrivate(saved, false, false);
    throw;
  }
  cancel();
  // A record the engine finds but the cached view does not follow counts as not found.
  if (result == host::grOK && !FollowEngineInCache()) result = host::grEOF;
  if (result != host::grOK) {
    if (haveSaved) InternalGotoBookmarkPrivate(saved, false, false);
    return result;
  }
  // A found record leaves the cursor inside the data, at neither end.
  FFirstRecord = FLastRecord = false;
  return result;
}

bool TKxTable::GotoKey() {
  CheckBrowseMode();
  // When not found, LocateKey has already restored the old position. The dataset is only told that
  // the cursor may have moved.
  if (LocateKey(false) != host::grOK) {
    CursorPosChanged();
    return false;
  }
  Resync({host::rmExact, host::rmCenter});
  return true;
}

void TKxTable::GotoNearest() {
  CheckBrowseMode();
  // When nothing is at or after the key, the table moves to its last record.
  if (LocateKey(true) != host::grOK) {
    Last();
    return;
  }
  Resync({host::rmCenter});
}

bool TKxTable::FindKey(const std::vector<host::Variant>& KeyValues) {
  CheckBrowseMode();
  // The values are written into the lookup key buffer that LocateKey reads.
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TKxTable::FindNearest(const std::vector<host::Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

void TKxTable::GotoCurrent(TKxTable* Table) {
  CheckBrowseMode();
  Table->CheckBrowseMode();
  // The database names are compared without case, and the table names exactly. The other table's
  // bookmark is then used as a position in this one.
  if (!host::AnsiSameText(GetDatabaseName(), Table->GetDatabaseName()) || FTableName != Table->FTableName) {
    KxDatabaseError(this, STableMismatch);
  }
  const host::TBookmark bookmark = Table->GetBookmark();
  InternalGotoBookmark(bookmark.data());
  Resync({host::rmExact, host::rmCenter});
}

void TKxTable::SetOwnerOnTable(const std::string& Owner, std::int32_t AccessMode) {
  CheckActive();
  Check(VoskSetOwnerOnTable(FHandle, Owner.c_str(), AccessMode));
}

// ---- ranges ------------------------------------------------------------------------------------------

void TKxTable::ApplyRange() {
  CheckBrowseMode();
  // First runs only when SetCursorRange reports that it set a range. The flag is set either way.
  if (SetCursorRange()) First();
  FApplyRangeCalled = true;
}

void TKxTable::CancelRange() {
  CheckBrowseMode();
  // The position is read back from the cursor first, so the resync after the range is lifted keeps
  // the current record.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
  FApplyRangeCalled = false;
}

void TKxTable::SetRange(const std::vector<host::Variant>& StartValues, const std::vector<host::Variant>& EndValues) {
  CheckBrowseMode();
  // Both key buffers are filled before ApplyRange reads them.
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

// ---- master-detail -----------------------------------------------------------------------------------

void TKxTable::SetMasterSource(host::TDataSource* Value) {
  // A source that is already linked back to this table is refused before the link changes.
  if (Value != nullptr && IsLinkedTo(Value)) KxDatabaseError(this, host::SCircularDataLink);
  FMasterLink->SetDataSource(Value);
}

void TKxTable::CheckMasterRange() {
  // Does nothing without an active link that has fields. Otherwise the link fields become both
  // bounds of the range, and the cursor moves to its first record with InternalFirst.
  if (!FMasterLink->GetActive() || FMasterLink->GetFields().empty()) return;
  SetLinkRanges(FMasterLink->GetFields());
  if (SetCursorRange()) InternalFirst();
}

void TKxTable::MasterChanged() {
  CheckBrowseMode();
  // A new master record re-applies the range from the link fields and moves to the first record of
  // that range.
  SetLinkRanges(FMasterLink->GetFields());
  ApplyRange();
}

void TKxTable::MasterDisabled() { CancelRange(); }

void TKxTable::DoOnNewRecord() {
  if (FMasterLink->GetActive() && !FMasterLink->GetFields().empty()) {
    const std::vector<host::TField*>& master = FMasterLink->GetFields();
    // The master values are copied pairwise into the index fields, up to the shorter of the two.
    // For example, 3 master fields and 2 index fields copy 2 values.
    for (std::size_t i = 0; i < master.size() && static_cast<int>(i) < FIndexFieldCount; ++i) {
      GetIndexField(static_cast<int>(i))->Assign(master[i]);
    }
  }
  TKxRcxDataSet::DoOnNewRecord();
}

void TKxTable::GetDetailLinkFields(std::vector<host::TField*>& MasterFields,
                                   std::vector<host::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  host::TDataSource* source = GetMasterSource();
  // Without a source, a dataset or master fields, both lists stay empty.
  if (source == nullptr || source->GetDataSet() == nullptr || GetMasterFields().empty()) return;
  source->GetDataSet()->GetFieldList(MasterFields, GetMasterFields());
  UpdateIndexDefs();
  const host::TIndexDef* def = nullptr;
  // The index is chosen by name, or else by the field list, or else as the first primary index.
  // Without one, no detail fields are given.
  if (!GetIndexName().empty() && FIndexDefs->IndexOf(GetIndexName()) >= 0) {
    def = FIndexDefs->Items(FIndexDefs->IndexOf(GetIndexName()));
  } else if (!GetIndexFieldNames().empty()) {
    def = FIndexDefs->GetIndexForFields(GetIndexFieldNames(), false);
  } else {
    for (int i = 0; def == nullptr && i < FIndexDefs->Count(); ++i) {
      if (FIndexDefs->Items(i)->GetOptions().Contains(host::ixPrimary)) def = FIndexDefs->Items(i);
    }
  }
  if (def == nullptr) return;
  // Only fields with a master partner pair up; a field the dataset lacks ends the list.
  for (const std::string& name : SplitNames(def->GetFields())) {
    // DetailFields never grows longer than MasterFields. For example, 2 master fields and index
    // "A;B;C" give A and B.
    if (DetailFields.size() == MasterFields.size()) break;
    host::TField* field = FindField(name);
    if (field == nullptr) break;
    DetailFields.push_back(field);
  }
}

// ---- table definition --------------------------------------------------------------------------------

namespace {

// Column type, maximum size, precision and scale for one column, copied into RCX_COLUMNDEF for
// VoskCreateColumn.
struct TColumnSpec {
  std::uint32_t coltyp;
  std::uint32_t max;
  std::int16_t precision = 0;
  std::int16_t scale = 0;
};

}  // namespace

void TKxTable::KxCreateTable(const TKxFieldDefs* FieldDefs) {
  CheckInactive();
  if (FTableName.empty()) KxDatabaseError(this, SNoTableName);
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  const std::uint32_t ses = SesId();
  const std::uint32_t db = GetDBHandle();
  THandleCloser created{this, 0};
  // If the first create meets kTableExists, the table is deleted and the create is tried once
  // more. Any other status, or a second failure, goes to Check.
  std::int32_t status = VoskCreateTable(ses, db, FTableName.c_str(), &created.Handle);
  // An existing table is replaced, once: a second refusal is reported.
  if (status == kTableExists) {
    DeleteTable();
    status = VoskCreateTable(ses, db, FTableName.c_str(), &created.Handle);
  }
  if (status != 0) created.Handle = 0;
  Check(status);
  try {
    host::TFieldDefs* defs = GetFieldDefs();
    for (int i = 0; i < defs->Count(); ++i) {
      const host::TFieldDef* def = defs->Items(i);
      // Extra column settings are matched by field number equal to the field's position in
      // GetFieldDefs.
      const TKxFieldDef* extra = FieldDefs != nullptr ? FieldDefs->GetItemByFieldNum(i) : nullptr;
      TColumnSpec spec{};
      const auto size = static_cast<std::uint32_t>(def->GetSize());
      std::string defaultValue;
      bool hasDefault = false;
      switch (def->GetDataType()) {
        case host::ftString: spec = {0x0B68, size}; break;
        case host::ftSmallint: spec = {0x0103, 2}; break;
        case host::ftInteger: spec = {0x0104, 4}; break;
        case host::ftWord: spec = {0x0E03, 2}; break;
        case host::ftBoolean: spec = {0x0701, 1}; break;
        case host::ftFloat:
          spec = extra != nullptr && extra->ColumnSize == 4 ? TColumnSpec{0x0206, 4} : TColumnSpec{0x0207, 8};
          spec.precision = static_cast<std::int16_t>(def->GetPrecision());
          if (extra != nullptr) spec.scale = static_cast<std::int16_t>(extra->ColumnScale);
          break;
        case host::ftCurrency: spec = {0x1367, 8, 19, 0}; break;
        case host::ftBCD:
          spec = {0x0867, static_cast<std::uint32_t>(def->GetPrecision()), static_cast<std::int16_t>(def->GetPrecision()),
                  static_cast<std::int16_t>(def->GetSize())};
          break;
        case host::ftDate: spec = {0x0365, 4}; break;
        case host::ftTime: spec = {0x0466, 4}; break;
        case host::ftDateTime: spec = {0x1408, 8}; break;
        case host::ftBytes: case host::ftTypedBinary: spec = {0x0009, size}; break;
        case host::ftVarBytes: spec = {0x0A6A, size}; break;
        case host::ftAutoInc:
          spec = {0x0F04, 4};
          defaultValue = "0";
          hasDefault = true;
          break;
        case host::ftBlob: case host::ftGraphic: spec = {0x150B, size}; break;
        case host::ftMemo: case host::ftFmtMemo: spec = {0x150C, size}; break;
        case host::ftFixedChar: spec = {0x000A, size}; break;
        case host::ftLargeint: spec = {0x0167, 8, 19, 0}; break;
        default:
          KxDatabaseErrorFmt(this, SKxParseBadDataType, {def->GetName()});
      }
      std::string collate;
      bool hasCollate = false;
      if (extra != nullptr) {
        // A non-negative MdxType replaces the bits above the low byte, and a non-zero RcxType
        // replaces the low byte. For example, 0x0104 with MdxType 2 becomes 0x0204. When both are
        // 0 the type is set to 0x000A, the same as ftFixedChar.
        if (extra->MdxType >= 0) spec.coltyp = (spec.coltyp & 0xFF) | (static_cast<std::uint32_t>(extra->MdxType) << 8);
        if (extra->RcxType != 0) spec.coltyp = (spec.coltyp & ~0xFFu) | extra->RcxType;
        if (extra->MdxType == 0 && extra->RcxType == 0) spec.coltyp = 0x000A;
        if (extra->ColumnSize > 0) spec.max = static_cast<std::uint32_t>(extra->ColumnSize);
        // An explicit default wins, replacing the "0" of an auto-increment column. ForceDefault
        // gives an empty-string default, but only to text and memo fields.
        if (!extra->DefaultValue.empty()) {
          defaultValue = extra->DefaultValue;
          hasDefault = true;
        } else if (extra->ForceDefault && (def->GetDataType() == host::ftString || def->GetDataType() == host::ftMemo ||
                                           def->GetDataType() == host::ftFmtMemo ||
                                           def->GetDataType() == host::ftFixedChar)) {
          defaultValue.clear();
          hasDefault = true;
        }
        // Only one collation is used, in this order of precedence: case-insensitive, ACS file, ACS
        // name, ACS id.
        hasCollate = true;
        if (extra->IsColumnCaseInsensitive) {
          collate = "_CASE";
        } else if (!extra->ACS_FileName.empty()) {
          collate = "_ACS_FILE_" + extra->ACS_FileName;
        } else if (!extra->ACS_Name.empty()) {
          collate = "_ACS_NAME_" + extra->ACS_Name;
        } else if (!extra->ACS_ID.empty()) {
          collate = "_ACS_ID_" + extra->ACS_ID;
        } else {
          hasCollate = false;
        }
      }
      RCX_COLUMNDEF column{};
      column.Struct = sizeof column;
      column.coltyp = spec.coltyp;
      column.Max = spec.max;
      column.Precision = spec.precision;
      column.Scale = spec.scale;
      column.grbit = def->GetRequired() ? RCX_COL_REQUIRED : 0;
      // The default and collate strings live until the end of this iteration, so their pointers
      // stay valid through VoskCreateColumn.
      column.pDefault = hasDefault ? defaultValue.c_str() : nullptr;
      column.pCollate = hasCollate ? collate.c_str() : nullptr;
      std::uint32_t result = 0;
      Check(VoskCreateColumn(ses, created.Handle, def->GetName().c_str(), &column, &result));
    }
  } catch (...) {
    // A failed column leaves no half-built table. The cursor is closed and the table is deleted.
    // Errors from that cleanup are swallowed so the original error is rethrown.
    VoskCloseTable(ses, created.Handle);
    created.Handle = 0;
    try {
      DeleteTable();
    } catch (...) {
    }
    throw;
  }
  // The handle is released before the explicit close, so a failing close is not repeated by the
  // closer.
  const std::uint32_t handle = created.Handle;
  created.Handle = 0;
  Check(VoskCloseTable(ses, handle));
  FIndexes->Clear();
  // The indexes asked for, each on the new table.
  struct Wanted {
    std::string Name, Fields, DescFields;
    host::TIndexOptions Options;
  };
  std::vector<Wanted> wanted;
  // The definitions are copied before any AddIndex runs. AddIndex on the now-closed table opens
  // its own cursor for each index.
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    const host::TIndexDef* def = FIndexDefs->Items(i);
    wanted.push_back({def->GetName(), def->GetFields(), def->GetDescFields(), def->GetOptions()});
  }
  for (const Wanted& w : wanted) AddIndex(w.Name, w.Fields, w.Options, w.DescFields);
  FIndexDefs->SetUpdated(false);
}

void TKxTable::DeleteTable() {
  CheckInactive();
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  std::int32_t status = VoskDeleteTable(SesId(), GetDBHandle(), FTableName.c_str());
  // Any status except kTableOpenElsewhere, or a table with no owner, is reported as it is.
  if (status != kTableOpenElsewhere || Owner() == nullptr) {
    Check(status);
    return;
  }
  // The table is open in other cursors: close the tables of the same owner that show this
  // table of this database (only those: a table of the same name in another database is
  // another table), then try once more.
  for (int i = Owner()->ComponentCount() - 1; i >= 0; --i) {
    auto* other = dynamic_cast<TKxTable*>(Owner()->Components(i));
    if (other == nullptr || other == this || other->FTableName != FTableName) continue;
    if (!host::AnsiSameText(other->GetDatabaseName(), GetDatabaseName()) ||
        !host::AnsiSameText(other->GetSessionName(), GetSessionName())) {
      continue;
    }
    other->Close();
  }
  status = VoskDeleteTable(SesId(), GetDBHandle(), FTableName.c_str());
  // On the retry, a table that is already gone is not an error.
  if (status != kNoSuchTable) Check(status);
}

void TKxTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  {
    // The rename goes through a cursor of its own. The name is changed only after that cursor has
    // closed without error.
    THandleCloser handle{this, GetHandle({})};
    Check(VoskRenameTable(handle.Handle, NewTableName.c_str()));
    const std::uint32_t h = handle.Handle;
    handle.Handle = 0;
    Check(VoskCloseTable(SesId(), h));
  }
  FTableName = NewTableName;
}

void TKxTable::EmptyTable() {
  TDBFlagScope flag([this](bool v) { return SetDBFlag(kStructureFlag, v); });
  // Records are deleted one at a time inside one transaction, each time moving to the first and
  // deleting it. kNoRecord from the move is the normal end. Any other status or exception rolls
  // back, swallowing a failing rollback, and rethrows.
  auto deleteAll = [this](std::uint32_t table) {
    TKxDatabase* database = GetRcxDatabase();
    const std::uint32_t ses = SesId();
    database->StartTransaction();
    try {
      std::int32_t status;
      while ((status = VoskMove(ses, table, RCX_MoveFirst)) == 0 && (status = VoskDeleteRecord(ses, table)) == 0) {
      }
      if (status != kNoRecord) Check(status);
    } catch (...) {
      try {
        database->Rollback();
      } catch (...) {
      }
      throw;
    }
    database->Commit();
  };
  if (GetActive()) {
    CheckBrowseMode();
    deleteAll(FHandle);
    // The record buffers are dropped and the view reopens at its start, so controls show the empty
    // table.
    ClearBuffers();
    FIsDatasetEmpty = false;
    First();
    DataEvent(host::deDataSetChange, 0);
  } else {
    THandleCloser handle{this, GetHandle({})};
    deleteAll(handle.Handle);
  }
}

}  // namespace kx
