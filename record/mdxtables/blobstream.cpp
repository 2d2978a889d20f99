// TKxRcxBlobStream: a memo or binary field's value, read from the record manager once and kept
// in the record buffer's BLOB cache; writes change the cached value, which the dataset writes
// to the record manager, exactly as long as it is, when the record is posted.
#include <algorithm>
#include <cstring>

#include "record/mdxtables/dataset.h"

namespace kx {

TKxRcxBlobStream::TKxRcxBlobStream(TKxRcxDataSet* DataSet, host::TBlobField* Field, host::TBlobStreamMode Mode)
    : TKxBlobStream(Field, Mode), FRcx(DataSet) {
  if (!FOpened || FCached || Mode == host::bmWrite) {
    FLoaded = true;
    return;
  }
  FLoaded = false;
}

void TKxRcxBlobStream::Load() {
  if (FLoaded) return;
  FLoaded = true;
  if (FBuffer == nullptr || FRcx->GetBookmarkFlagOf(FBuffer) != host::bfCurrent) return;
  FBlobData = FRcx->ReadBlobColumn(FField->GetFieldNo(), FBuffer);
  if (FRcx->GetCacheBlobs() && FBuffer == FRcx->ActiveBuffer()) FRcx->SetBlobData(FField, FBuffer, FBlobData);
}

std::int32_t TKxRcxBlobStream::GetBlobSize() {
  Load();
  return static_cast<std::int32_t>(FBlobData.Length());
}

std::int64_t TKxRcxBlobStream::Read(void* Buffer, std::int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  Load();
  const auto size = static_cast<std::int64_t>(FBlobData.Length());
  const std::int64_t n = std::clamp<std::int64_t>(size - FPosition, 0, Count);
  if (n > 0) std::memcpy(Buffer, FBlobData.Data() + FPosition, static_cast<std::size_t>(n));
  FPosition += static_cast<std::int32_t>(n);
  return n;
}

std::int64_t TKxRcxBlobStream::Write(const void* Buffer, std::int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  Load();
  const std::size_t end = static_cast<std::size_t>(FPosition) + static_cast<std::size_t>(Count);
  // A new array: the old one may be shared with other buffers.
  host::TByteArray value(std::max(end, FBlobData.Length()));
  if (!FBlobData.Empty()) std::memcpy(value.Data(), FBlobData.Data(), FBlobData.Length());
  std::memcpy(value.Data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  Store(std::move(value));
  FPosition = static_cast<std::int32_t>(end);
  return Count;
}

void TKxRcxBlobStream::Truncate() {
  if (!FOpened) return;
  Load();
  const std::size_t size = std::min<std::size_t>(FPosition, FBlobData.Length());
  Store(host::TByteArray(FBlobData.Data(), size));
}

void TKxRcxBlobStream::Store(host::TByteArray Value) {
  FBlobData = std::move(Value);
  FRcx->SetBlobData(FField, FBuffer, FBlobData);
  FRcx->MarkBlobColumn(FField->GetFieldNo(), FBuffer, !FBlobData.Empty());
  FModified = true;
}

}  // namespace kx
