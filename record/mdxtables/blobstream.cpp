// TKxRcxBlobStream: a memo or binary field's value, moved in pieces at the stream position;
// and the record-level dataset's helpers for it (the cursor on the stream's record, the
// record's cached-update entry).
//
// Where the bytes are:
//   - cached updates off, or the record has no cached-update entry: the record manager. The
//     record being edited or inserted is its prepared record, so written bytes go there at once
//     (VoskSetColumn at an offset) and are posted with the record; reads of it see them.
//   - the record has a cached-update entry: the entry's new BLOB lists. The record manager is
//     not touched until the updates are applied.
//   - in dsSetKey and dsFilter nowhere: nothing is read or written.
// A read of the whole value from its start fills the record buffer's BLOB cache (when the
// dataset caches BLOBs and the stream reads the active record), so a second stream is served
// from there. A value's size comes from the record manager or the entry, never from the
// column's maximum.
#include <algorithm>
#include <cstring>
#include <limits>

#include "common/kxconst.h"
#include "common/kxtables/cacheupdates.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/session.h"
#include "common/kxtables/trace.h"
#include "record/mdxtables/dataset.h"

namespace kx {

namespace {

constexpr std::int32_t kNull = 1004;
constexpr std::int32_t kTruncated = 5203;

// One call moves at most this much: the record manager's counts are 32-bit.
std::uint32_t PieceOf(std::int64_t Count) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(Count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---- the dataset's side ---------------------------------------------------------------------

TRecCacheUpdateInfo* TKxRcxDataSet::BlobEntry(host::TRecordBuffer Buffer) {
  if (!GetCachedUpdates() || FCacheUpdateList == nullptr) return nullptr;
  const int index = GetCachedUpdItemNo(Buffer);
  return index >= 0 ? FCacheUpdateList->Get(index) : nullptr;
}

void TKxRcxDataSet::SetToBlobRecord(host::TRecordBuffer Buffer) {
  const host::TDataSetState state = GetState();
  if ((state == host::dsEdit || state == host::dsInsert) && Buffer == ActiveBuffer()) return;
  Check(VoskGotoBookmark(SesId(), FHandle, Buffer + FBookmarkOfs, RCX_BOOKMARK_SIZE));
  FFirstRecord = FLastRecord = false;
  CursorPosChanged();
}

void TKxRcxDataSet::MarkBlobColumn(int FieldNo, host::TRecordBuffer Buffer, bool HasValue) {
  if (Buffer == nullptr || FieldNo < 1 || FieldNo > FColumns->Count()) return;
  Buffer[FColumns->Items(FieldNo - 1)->Offset] = HasValue ? 1 : 0;
}

// ---- the stream -----------------------------------------------------------------------------

TKxRcxBlobStream::TKxRcxBlobStream(TKxRcxDataSet* DataSet, host::TBlobField* Field, host::TBlobStreamMode Mode)
    : TKxBlobStream(Field, Mode), FRcx(DataSet) {
  TKxDiagScope diag(diagnoseBlobs, "blob", "TKxRcxBlobStream.Create");
  if (FOpened && FFieldNo >= 1) FEntry = FRcx->BlobEntry(FBuffer);
  // A value written through a new write stream replaces the old one whole.
  if (FOpened && Mode == host::bmWrite) Truncate();
}

const TRCXColumnInfo* TKxRcxBlobStream::Column() {
  TRCXColumnInfoCollection* columns = FRcx->GetColumns();
  if (FFieldNo < 1 || FFieldNo > columns->Count()) KxDatabaseError(FRcx, host::SFieldIndexError);
  return columns->Items(FFieldNo - 1);
}

bool TKxRcxBlobStream::isLongVarChar() { return Column()->ColTyp == 0x150C; }
bool TKxRcxBlobStream::isNote() { return Column()->ColTyp == 0x0C0C; }

TKxRcxBlobStream::TSource TKxRcxBlobStream::Source() {
  if (!FOpened || FBuffer == nullptr) return TSource::None;
  const host::TDataSetState state = FRcx->GetState();
  if (state == host::dsSetKey || state == host::dsFilter) return TSource::None;
  return FEntry != nullptr ? TSource::Entry : TSource::Engine;
}

void TKxRcxBlobStream::CollectForCache(const void* Piece, std::int64_t Count, bool Ended) {
  if (!FCollecting) return;
  // Only a read of the active record's unchanged value from its start, without gaps, may fill
  // the cache.
  if (!FRcx->GetCacheBlobs() || FBuffer != FRcx->ActiveBuffer() || FMode != host::bmRead || FField->GetModified() ||
      FPosition != FCacheSize) {
    FCollecting = false;
    FCollected.clear();
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(Piece);
  FCollected.insert(FCollected.end(), bytes, bytes + Count);
  FCacheSize = static_cast<std::int32_t>(FCollected.size());
  const bool whole = Ended || (FIsBlobSizeFilled && FCacheSize >= FBlobSize);
  if (!whole) return;
  FRcx->SetBlobData(FField, FBuffer, host::TByteArray(FCollected.data(), FCollected.size()));
  FCollected.clear();
  FCollected.shrink_to_fit();
  FCollecting = false;
}

std::int64_t TKxRcxBlobStream::Read(void* Buffer, std::int64_t Count) {
  TKxDiagScope diag(diagnoseBlobs, "blob", "TKxRcxBlobStream.Read");
  if (FMode == host::bmWrite) KxDatabaseError(FRcx, SKxBlobWriteOnly);
  if (!FOpened || Count <= 0) return 0;
  if (FCached) {
    const auto size = static_cast<std::int64_t>(FBlobData.Length());
    const std::int64_t n = std::clamp<std::int64_t>(size - FPosition, 0, Count);
    if (n > 0) std::memcpy(Buffer, FBlobData.Data() + FPosition, static_cast<std::size_t>(n));
    FPosition += static_cast<std::int32_t>(n);
    return n;
  }
  std::int64_t n = 0;
  switch (Source()) {
    case TSource::None:
      return 0;
    case TSource::Engine: {
      const TRCXColumnInfo* column = Column();
      if (static_cast<std::uint32_t>(FPosition) >= column->cbMax) return 0;
      TKxSQLHourGlass wait(FRcx->GetDBSession());
      FRcx->SetToBlobRecord(FBuffer);
      const std::uint32_t ses = FRcx->SesId();
      const std::uint32_t table = FRcx->GetTableHandle();
      const bool inserting = FRcx->GetState() == host::dsInsert;
      if (inserting) FRcx->Check(VoskInitUpdate(ses, table, 16));
      const RCX_RETINFO info{sizeof(RCX_RETINFO), static_cast<std::uint32_t>(FPosition)};
      std::uint32_t actual = 0;
      const std::uint32_t wanted = PieceOf(Count);
      const std::int32_t status = VoskRetrieveColumn(ses, table, column->ColumnId, Buffer, wanted, &actual, &info);
      if (inserting) FRcx->Check(VoskInitUpdate(ses, table, 32));
      if (status == kNull) return 0;
      FRcx->Check(status);
      n = std::min(actual, wanted);
      CollectForCache(Buffer, n, n < static_cast<std::int64_t>(wanted));
      break;
    }
    case TSource::Entry: {
      const auto index = static_cast<std::size_t>(FFieldNo - 1);
      if (index >= FEntry->pNewBlobSize.size()) return 0;
      const std::int64_t size = FEntry->pNewBlobSize[index];
      n = std::clamp<std::int64_t>(size - FPosition, 0, Count);
      if (n > 0) std::memcpy(Buffer, FEntry->pNewBlobBuf[index].get() + FPosition, static_cast<std::size_t>(n));
      CollectForCache(Buffer, n, FPosition + n >= size);
      break;
    }
  }
  FPosition += static_cast<std::int32_t>(n);
  return n;
}

std::int64_t TKxRcxBlobStream::Write(const void* Buffer, std::int64_t Count) {
  TKxDiagScope diag(diagnoseBlobs, "blob", "TKxRcxBlobStream.Write");
  if (FMode == host::bmRead) KxDatabaseError(FRcx, SKxBlobReadOnly);
  if (Count <= 0) return 0;
  const std::int64_t end = static_cast<std::int64_t>(FPosition) + Count;
  if (end > std::numeric_limits<std::int32_t>::max()) KxDatabaseError(FRcx, host::SInvalidFieldSize);
  switch (Source()) {
    case TSource::None:
      return 0;
    case TSource::Engine: {
      TKxSQLHourGlass wait(FRcx->GetDBSession());
      const RCX_RETINFO info{sizeof(RCX_RETINFO), static_cast<std::uint32_t>(FPosition)};
      const std::int32_t status = VoskSetColumn(FRcx->SesId(), FRcx->GetTableHandle(), Column()->ColumnId, Buffer,
                                                static_cast<std::uint32_t>(Count), 1, 0, &info);
      // A value longer than the column allows keeps what fits.
      if (status != kTruncated) FRcx->Check(status);
      FRcx->MarkBlobColumn(FFieldNo, FBuffer, true);
      break;
    }
    case TSource::Entry: {
      // The bytes beyond the piece are kept, as the record manager keeps them; a gap before it
      // reads as zero bytes.
      const auto index = static_cast<std::size_t>(FFieldNo - 1);
      if (index >= FEntry->pNewBlobSize.size()) KxDatabaseError(FRcx, host::SFieldIndexError);
      const std::int64_t old = std::max<std::int32_t>(0, FEntry->pNewBlobSize[index]);
      const std::int64_t size = std::max(old, end);
      std::vector<std::uint8_t> value(static_cast<std::size_t>(size), 0);
      if (old > 0) std::memcpy(value.data(), FEntry->pNewBlobBuf[index].get(), static_cast<std::size_t>(old));
      std::memcpy(value.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
      FEntry->SetNewBlob(static_cast<int>(index), value.data(), static_cast<std::int32_t>(size));
      FRcx->MarkBlobColumn(FFieldNo, FBuffer, true);
      FRcx->MarkBlobColumn(FFieldNo, FEntry->pNewRecBuf, true);
      break;
    }
  }
  // The record's cached value is no longer the value.
  FRcx->SetBlobData(FField, FBuffer, host::TByteArray());
  if (FIsBlobSizeFilled) FBlobSize = std::max(static_cast<std::int32_t>(end), FBlobSize);
  FPosition = static_cast<std::int32_t>(end);
  FModified = true;
  return Count;
}

void TKxRcxBlobStream::Truncate() {
  TKxDiagScope diag(diagnoseBlobs, "blob", "TKxRcxBlobStream.Truncate");
  if (FMode == host::bmRead) KxDatabaseError(FRcx, SKxBlobReadOnly);
  switch (Source()) {
    case TSource::None:
      return;
    case TSource::Engine: {
      // Cutting beyond the end changes nothing (the record manager refuses it).
      if (FPosition >= GetBlobSize()) break;
      TKxSQLHourGlass wait(FRcx->GetDBSession());
      FRcx->Check(VoskTruncateBlob(FRcx->GetTableHandle(), Column()->ColumnId, static_cast<std::uint32_t>(FPosition)));
      FRcx->MarkBlobColumn(FFieldNo, FBuffer, FPosition > 0);
      break;
    }
    case TSource::Entry: {
      const auto index = static_cast<std::size_t>(FFieldNo - 1);
      if (index >= FEntry->pNewBlobSize.size()) KxDatabaseError(FRcx, host::SFieldIndexError);
      const std::int32_t size = FEntry->pNewBlobSize[index];
      if (FPosition < size) {
        // A copy first: the new block replaces the one it is cut from.
        std::vector<std::uint8_t> value(FEntry->pNewBlobBuf[index].get(), FEntry->pNewBlobBuf[index].get() + FPosition);
        FEntry->SetNewBlob(static_cast<int>(index), value.data(), FPosition);
      }
      const bool hasValue = std::min(FPosition, size) > 0;
      FRcx->MarkBlobColumn(FFieldNo, FBuffer, hasValue);
      FRcx->MarkBlobColumn(FFieldNo, FEntry->pNewRecBuf, hasValue);
      break;
    }
  }
  FModified = true;
  FRcx->SetBlobData(FField, FBuffer, host::TByteArray());
  if (FIsBlobSizeFilled) FBlobSize = std::min(FBlobSize, FPosition);
}

std::int32_t TKxRcxBlobStream::GetBlobSize() {
  TKxDiagScope diag(diagnoseBlobs, "blob", "TKxRcxBlobStream.GetBlobSize");
  if (!FOpened) return 0;
  if (FCached) return static_cast<std::int32_t>(FBlobData.Length());
  if (FIsBlobSizeFilled) return FBlobSize;
  switch (Source()) {
    case TSource::None:
      return 0;
    case TSource::Engine: {
      TKxSQLHourGlass wait(FRcx->GetDBSession());
      FRcx->SetToBlobRecord(FBuffer);
      std::uint32_t size = 0;
      const std::int32_t status = VoskGetBlobSize(FRcx->GetTableHandle(), Column()->ColumnId, &size);
      if (status == kNull) {
        size = 0;
      } else {
        FRcx->Check(status);
      }
      FBlobSize = static_cast<std::int32_t>(std::min<std::uint32_t>(size, std::numeric_limits<std::int32_t>::max()));
      break;
    }
    case TSource::Entry: {
      const auto index = static_cast<std::size_t>(FFieldNo - 1);
      FBlobSize = index < FEntry->pNewBlobSize.size() ? std::max(0, FEntry->pNewBlobSize[index]) : 0;
      break;
    }
  }
  FIsBlobSizeFilled = true;
  return FBlobSize;
}

}  // namespace kx
