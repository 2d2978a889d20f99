// TKxRcxDataSet: the record-level dataset, the engine-cursor contract on a librcx table cursor.
//
// The dataset does not open a table itself: a descendant (the table component) supplies the
// table handle in CreateHandle. The dataset reads the columns and index segments once per open,
// lays out the record buffer from them (rcxmisc.h) and moves, reads and writes records through
// the record manager's cursor. It also holds the key buffers of key searches, ranges and
// master-detail links, and answers Locate with a search pushed down to the record manager.
//
// Cursor position: FFirstRecord (FLastRecord) says that the last move left the engine on the
// first (last) record, so the next gmNext (gmPrior) read takes the current record instead of
// moving. Post state (post in progress, end of file at the last post) belongs to each dataset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/kxtables/blobstream.h"
#include "common/kxtables/dataset.h"
#include "record/mdxtables.h"
#include "record/rcxfiltertransform.h"

namespace kx {

enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiFilterStart, kiFilterEnd };
inline constexpr int KxKeyIndexCount = 8;

// A key buffer: its header, then a record area laid out like a record buffer.
struct TKeyBuffer {
  bool Modified = false;
  bool Exclusive = false;
  std::int32_t FieldCount = 0;
  std::vector<std::uint8_t> Data;

  // Zeroes the header and the record area (the size stays).
  void Clear();
  bool operator==(const TKeyBuffer& Other) const = default;
};
using PKeyBuffer = TKeyBuffer*;

// What VoskGetMardexInfo reports of a cursor.
using TMardexInfo = ::TMardexInfo;

// Called before a field value is stored; the value is stored only when Continue is set.
using TRcxDataSetOnSetFieldEvent = std::function<void(host::TField* Field, const void* Buffer, bool& Continue)>;

class TKxRcxDataSet;

// A memo or binary field's value, moved in pieces at the stream position: from and to the
// record manager (the record being edited or inserted is the record manager's prepared record,
// so written bytes go there at once and are posted with it), from and to the BLOB lists of the
// record's cached-update entry, and read from the record buffer's BLOB cache, which a read of
// the whole value from its start fills.
class TKxRcxBlobStream : public TKxBlobStream {
 public:
  // bmWrite starts from an empty value.
  TKxRcxBlobStream(TKxRcxDataSet* DataSet, host::TBlobField* Field, host::TBlobStreamMode Mode);
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int32_t GetBlobSize() override;
  void Truncate() override;

  // The column's kind: long text ($150C) and note ($0C0C).
  bool isLongVarChar();
  bool isNote();
  bool NeedSetToRecord(TKxRcxDataSet* /*DataSet*/) { return true; }

 private:
  enum class TSource { None, Engine, Entry };
  // Where the bytes are: nowhere (not opened, key or filter state), the record manager, or
  // the cached-update entry of the stream's record.
  TSource Source();
  const TRCXColumnInfo* Column();
  // Adds a piece read at FPosition to the value being collected for the BLOB cache; stores
  // the value there once it is whole.
  void CollectForCache(const void* Piece, std::int64_t Count, bool Ended);
  TKxRcxDataSet* FRcx;
  TRecCacheUpdateInfo* FEntry = nullptr;
  std::vector<std::uint8_t> FCollected;
  bool FCollecting = true;
};

class TKxRcxDataSet : public TKxDataSet, public IKxRcxDataSet {
 public:
  explicit TKxRcxDataSet(host::TComponent* AOwner);
  ~TKxRcxDataSet() override;

  std::uint32_t GetTableHandle() const override { return FHandle; }

  // ---- checks and handles
  void Check(std::int32_t Status);
  bool CheckOpen(std::int32_t Status);
  void CheckHandle() const;
  TRCXColumnInfoCollection* GetColumns();
  TRCXIndexInfoCollection* GetIndexes();
  std::uint32_t GetDBHandle();
  TKxDatabase* GetRcxDatabase();
  TKxSession* GetRcxSession();
  // The record manager's session handle of the dataset's session (kept while the cursor is
  // open: every record read needs it, and the session outlives its open cursors).
  std::uint32_t SesId();
  bool IsHandleNull() override { return FHandle == 0; }

  // ---- framework
  std::int32_t GetRecordCount() override;
  std::int32_t GetRecNo() override;
  void SetRecNo(std::int32_t Value) override;
  bool IsSequenced() override;
  int CompareBookmarks(const host::TBookmark& Bookmark1, const host::TBookmark& Bookmark2) override;
  bool GetFieldData(host::TField* Field, void* Buffer) override;
  using TKxDataSet::GetFieldData;
  void SetFieldData(host::TField* Field, const void* Buffer) override;
  using TKxDataSet::SetFieldData;
  void Post() override;
  void Cancel() override;
  void AppendRecord(const std::vector<host::Variant>& Values) override;
  void InsertRecord(const std::vector<host::Variant>& Values) override;
  bool GetIsIndexField(host::TField* Field) override;
  bool PSIsSQLSupported() override { return false; }
  std::unique_ptr<host::TStream> CreateBlobStream(host::TField* Field, host::TBlobStreamMode Mode) override;

  // ---- BLOB columns (for the BLOB stream; blobstream.cpp)
  // Sets the column's not-null flag in Buffer.
  void MarkBlobColumn(int FieldNo, host::TRecordBuffer Buffer, bool HasValue);
  // The cached-update entry of the record in Buffer; null when there is none (or cached
  // updates are off).
  TRecCacheUpdateInfo* BlobEntry(host::TRecordBuffer Buffer);
  // Puts the record manager's cursor on the record in Buffer for a BLOB read. The record being
  // inserted or edited is the prepared record: the cursor stays where it is.
  void SetToBlobRecord(host::TRecordBuffer Buffer);
  host::TBookmarkFlag GetBookmarkFlagOf(host::TRecordBuffer Buffer) const { return GetBookmarkFlag(Buffer); }
  using TKxDataSet::ActiveBuffer;

  // ---- contract
  bool GetActiveRecBuf(host::TRecordBuffer& Buffer) override;
  bool DoFiltering(host::TRecordBuffer Buffer) override;
  TKxAbsSession* GetDefaultSession() override;
  TKxAbsSessionList* GetSessions() override;

  // ---- exact numerics
  // The exact value of an ftBCD data field of the active record (the field's own value form
  // is Currency, which holds fewer digits). False for NULL.
  bool GetFieldBcd(host::TField* Field, host::TBcd& Value);
  // Stores an exact value into an ftBCD data field of the record being edited.
  void SetFieldBcd(host::TField* Field, const host::TBcd& Value);

  // ---- hooks and direct access
  const TRcxDataSetOnSetFieldEvent& GetOnSetField() const { return FOnSetField; }
  void SetOnSetField(TRcxDataSetOnSetFieldEvent Value) { FOnSetField = std::move(Value); }
  // VoskMdxCall on the open cursor; the status is returned unchecked.
  std::int32_t DirectMdxCall(std::int16_t Op, void* DataBuf, std::uint16_t& DataLen, void* KeyBuf,
                             std::uint8_t KeyLen, std::int8_t KeyNum);
  TMardexInfo GetMdxHandle();

  // ---- key buffers, index fields, ranges
  PKeyBuffer GetKeyBuffer(TKeyIndex KeyIndex) { return &FKeyBuffers[KeyIndex]; }
  void CheckSetKeyMode() const;
  void SetKeyBuffer(TKeyIndex KeyIndex, bool Clear);
  void PostKeyBuffer(bool Commit);
  // A dump of the current key buffer for the locate trace (Count numbers the dump).
  void TraceKeyBuffer(int Count);
  void SetKeyFields(TKeyIndex KeyIndex, const std::vector<host::Variant>& Values);
  void SaveKeysUnconverted();
  bool GetKeyExclusive() const;
  void SetKeyExclusive(bool Value);
  int GetKeyFieldCount() const;
  void SetKeyFieldCount(int Value);
  host::TField* GetIndexField(int Index);
  void SetIndexField(int Index, host::TField* Value);
  int GetIndexFieldCount() const { return FIndexFieldCount; }
  // Whether the fields name the current index's leading segments in order.
  bool MapsToIndex(const std::vector<host::TField*>& Fields, bool CaseInsensitive);
  bool GetInRange() const { return FInRange; }

  // The current index's name; "" for bookmark order.
  virtual std::string GetCurrentIndex() = 0;

  // ---- filter push-down (filters.cpp)
  // With ForceSimpleFilters the filter is pushed down even when its text has the forms that
  // otherwise keep it on the client (parentheses around more than a last group, LIKE, IN,
  // BETWEEN, nesting deeper than 4).
  bool GetForceSimpleFilters() const { return FForceSimpleFilters; }
  void SetForceSimpleFilters(bool Value) { FForceSimpleFilters = Value; }
  // The tag of the installed engine filter (0: none) and the transformer that made it.
  std::int32_t GetFilterTag() const { return FFilterTag; }
  const TParseTransformer* GetParseTransformer() const { return FParseTransformer.get(); }
  // Converts Value through Field (a data field) into the record manager's form of its column:
  // Engine receives the bytes, Length the count a term passes. False when the field refuses
  // the value or would not hold it exactly (a text cut, a number rounded).
  bool ConvertFilterConstant(host::TField* Field, const host::Variant& Value, std::vector<std::uint8_t>& Engine,
                             std::uint32_t& Length);
  // The terms the record manager can evaluate are installed as an engine filter (and filter
  // keys), the rest is evaluated on the client.
  void ActivateFilters() override;
  void DeactivateFilters() override;

 protected:
  // ---- opening and closing
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  bool IsCursorOpen() const override { return FHandle != 0; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void DoBeforeScroll() override;
  void DoAfterScroll() override;
  // Opens the table cursor into FHandle (the table component does); DestroyHandle closes it.
  virtual void CreateHandle() {}
  virtual void DestroyHandle();
  void AddFieldDesc(const TRCXColumnInfo* Column, bool Required);
  void GetIndexInfo();
  void InitBufferPointers(bool GetProps) override;
  void AllocKeyBuffers();
  void FreeKeyBuffers();

  // ---- contract
  bool IsMayBeSlow() override;
  void KxGetBlobColumns(TRecCacheUpdateInfo* Info) override;
  void KxPutBlobColumns(TRecCacheUpdateInfo* Info) override;
  void CacheUpdatesApplyModified(TRecCacheUpdateInfo* Info) override;
  void CacheUpdatesApplyInserted(TRecCacheUpdateInfo* Info) override;
  void CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* Info) override;
  host::TGetResult KxInternalMoveFirst(bool DoCheck) override;
  host::TGetResult KxInternalMoveLast(bool DoCheck) override;
  host::TGetResult KxInternalMoveNext(bool DoCheck) override;
  host::TGetResult KxInternalMovePrev(bool DoCheck) override;
  host::TGetResult KxGetRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode, bool DoCheck) override;
  void KxInternalPost() override;
  void KxInternalCancel() override;
  void KxInternalAddRecord(host::TRecordBuffer Buffer, bool Append) override;
  void KxInternalInsert() override;
  void KxInternalEdit() override;
  void KxInternalDelete() override;
  void KxInternalRefresh() override;
  bool KxInternalGotoBookmark(const void* Bookmark) override;
  bool KxInternalBookmarkValid(const void* Bookmark) override;
  bool LocateRecord(const std::string& KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options,
                    bool SyncCursor) override;

  std::int32_t InternalGotoBookmarkPrivate(const void* Bookmark, bool DoCheck, bool CheckAll);
  // After a key search put the engine's cursor on a record: with cached updates, the cache's
  // cursor follows it (false when the cache deleted that record). True without cached updates.
  bool FollowEngineInCache();
  bool shouldMarkDatasetAsEmpty();
  bool doesCalcBlobFieldExist();
  // The moves step through the client-side filter (Filter, a Locate expression, or an
  // exclusive range bound).
  bool IsClientFiltered();

  // ---- ranges and indexes
  bool SetCursorRange();
  bool ResetCursorRange();
  void SetLinkRanges(const std::vector<host::TField*>& Fields);
  void SwitchToIndex(const std::string& IndexName);
  // The current index's segments in order.
  std::vector<const TRCXIndexInfo*> CurrentSegments();
  std::vector<const TRCXIndexInfo*> SegmentsOf(const std::string& IndexName);
  // Runs Fill with a cursor: the open one, or a temporary one made (and closed) for it.
  void WithTemporaryHandle(const std::function<void()>& Fill);
  // Whether the record area lies inside the range in force (both bounds, exclusivity included).
  bool RecordInRange(const std::uint8_t* Record);
  // The order of the record area against Key as the current index sorts them (descending
  // segments reversed, texts without case on a caseless index), over the index fields the key
  // holds: its FieldCount, or the whole index without one. A key field that is not set ends
  // the key when NullEndsKey, else it is passed over.
  int CompareWithKey(const std::uint8_t* Record, const TKeyBuffer& Key, bool NullEndsKey);
  // Whether the record in Buffer equals an exclusive bound of the range in force.
  bool OnExclusiveBound(host::TRecordBuffer Buffer);

  // ---- fields, in declared order
  bool FFirstRecord = true;
  bool FLastRecord = false;
  std::uint32_t FHandle = 0;
  std::uint32_t FCursorSesId = 0;  // SesId() while the cursor opened by OpenCursor lives
  bool FCaseInsIndex = false;
  std::uint16_t FKeySize = 0;
  std::array<TKeyBuffer, KxKeyIndexCount> FKeyBuffers;
  PKeyBuffer FKeyBuffer = nullptr;
  std::int32_t FIndexFieldCount = 0;
  std::unique_ptr<TRCXColumnInfoCollection> FColumns;
  std::unique_ptr<TRCXIndexInfoCollection> FIndexes;
  TRcxDataSetOnSetFieldEvent FOnSetField;
  std::vector<host::Variant> FKeyValues;
  std::vector<host::TFieldType> FKeyDataTypes;
  bool FResultWasAnOk = false;
  bool FInRange = false;
  bool FInserting = false;
  bool FEditing = false;
  bool FScrolling = false;
  bool FApplyRangeCalled = false;
  bool FDidAnInitInsert = false;
  // Post state of this dataset: a post is in progress; Eof held when the last post began.
  bool FPostInProgress = false;
  bool FLastPostAtEof = false;
  // The client-side check of a Locate, present only during the search: the searched values
  // themselves, compared with the record's fields (never pasted into an expression's text).
  struct TLocateCheck {
    std::vector<host::TField*> Fields;
    std::vector<host::Variant> Values;  // one per field
    host::TLocateOptions Options;
  };
  // The fields and values resolved once, not for every record tested.
  TLocateCheck MakeLocateCheck(const std::string& KeyFields, const host::Variant& KeyValues,
                               host::TLocateOptions Options);
  std::optional<TLocateCheck> FLocateCheck;
  // Whether the record that field access shows matches the searched values (texts with the
  // Locate options: case, leading part).
  bool LocateMatches(const TLocateCheck& Check);
  // Locate and the key searches while cached updates are pending: a walk of the merged view
  // the dataset shows (the engine's records with their cached changes, cached inserts,
  // without cached deletions) to the first record Matches accepts (it reads the candidate
  // through field access, state dsFilter). Not found leaves both cursors where they were.
  bool LocateInCachedView(const std::function<bool()>& Matches);
  // A key search on the merged view: the first record shown whose key equals Key (exact) or
  // sorts at or after it in the current index (Nearest); NULL key fields as the engine's key
  // search treats them.
  bool KeyInCachedView(const TKeyBuffer& Key, bool Nearest);

  // ---- filter push-down (filters.cpp)
  // Whether the filter text has a form that keeps it on the client (unless forced).
  bool KeepFilterOnClient(const std::string& Text);
  // Filter keys for the leading equality terms on the current index's segments.
  void MakeFilterKeys();
  bool FForceSimpleFilters = false;
  std::int32_t FFilterTag = 0;
  std::unique_ptr<TParseTransformer> FParseTransformer;
};

}  // namespace kx
