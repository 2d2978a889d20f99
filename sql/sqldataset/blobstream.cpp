// TKxSQLBlobStream: a memo or binary field's whole value in memory while the stream lives.
//
// The value is loaded on the first read (or size, write, truncate) from the dataset
// (ReadLongValue); a read stream the base serves from the record buffer's BLOB cache never
// loads it. A stream opened for bmWrite starts from an empty value, and so counts as a change.
// Only a stream that changed the value hands it back to the dataset when it is freed
// (WriteLongValue), which keeps it for the Post or the cached-update entry; nothing is sent
// to the table from here.
#include <algorithm>
#include <cstring>
#include <limits>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "platform/rtl/application.h"
#include "sql/sqldataset.h"

namespace kx {

using namespace host;

TKxSQLBlobStream::TKxSQLBlobStream(TKxSQLDataSet* DataSet, TBlobField* Field, TBlobStreamMode Mode)
    : TKxBlobStream(Field, Mode), FSql(DataSet) {
  if (!FOpened || FCached) {
    FLoaded = true;
    return;
  }
  if (Mode == bmWrite) {
    // Writing replaces the whole value: what was there is never read.
    FLoaded = true;
    FModified = true;
  }
}

TKxSQLBlobStream::~TKxSQLBlobStream() {
  if (!FOpened || !FModified) return;
  try {
    FSql->WriteLongValue(FBuffer, FFieldNo - 1, std::move(FBlobBuffer));
  } catch (...) {
    // A destructor cannot raise; the application's handler reports it.
    try {
      Application()->HandleException(this);
    } catch (...) {
      // Nothing more can be done from a destructor.
    }
  }
}

void TKxSQLBlobStream::Load() {
  if (FLoaded) return;
  FSql->ReadLongValue(FBuffer, FFieldNo - 1, FBlobBuffer);
  FLoaded = true;
  // Later read streams of the record take it from the record buffer.
  if (FMode == bmRead && FSql->GetCacheBlobs() && !FField->GetModified() && !FBlobBuffer.empty()) {
    TRecordBuffer active = nullptr;
    if (FSql->GetActiveRecBuf(active) && active == FBuffer) {
      FSql->SetBlobData(FField, FBuffer, TByteArray(FBlobBuffer.data(), FBlobBuffer.size()));
    }
  }
}

std::int64_t TKxSQLBlobStream::Read(void* Buffer, std::int64_t Count) {
  if (FMode == bmWrite) KxDatabaseError(FDataSet, SKxBlobWriteOnly);
  if (!FOpened || Count <= 0) return 0;
  const std::uint8_t* data;
  std::int64_t size;
  if (FCached) {
    data = FBlobData.Data();
    size = static_cast<std::int64_t>(FBlobData.Length());
  } else {
    Load();
    data = FBlobBuffer.data();
    size = static_cast<std::int64_t>(FBlobBuffer.size());
  }
  const std::int64_t n = std::clamp<std::int64_t>(size - FPosition, 0, Count);
  if (n > 0) std::memcpy(Buffer, data + FPosition, static_cast<std::size_t>(n));
  FPosition += static_cast<std::int32_t>(n);
  return n;
}

std::int64_t TKxSQLBlobStream::Write(const void* Buffer, std::int64_t Count) {
  if (FMode == bmRead) KxDatabaseError(FDataSet, SKxBlobReadOnly);
  if (!FOpened || Count <= 0) return 0;
  if (Count > std::numeric_limits<std::int32_t>::max() - static_cast<std::int64_t>(FPosition)) {
    throw EWriteError("BLOB value larger than 2 GB");
  }
  Load();
  const auto end = static_cast<std::size_t>(FPosition) + static_cast<std::size_t>(Count);
  // A gap left by seeking past the end reads as zeros.
  if (end > FBlobBuffer.size()) FBlobBuffer.resize(end);
  std::memcpy(FBlobBuffer.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = static_cast<std::int32_t>(end);
  if (FIsBlobSizeFilled) FBlobSize = std::max(FBlobSize, FPosition);
  FModified = true;
  return Count;
}

std::int32_t TKxSQLBlobStream::GetBlobSize() {
  if (!FOpened) return 0;
  if (FCached) return static_cast<std::int32_t>(FBlobData.Length());
  if (!FLoaded) {
    const std::int32_t known = FSql->KnownLongValueSize(FBuffer, FFieldNo - 1);
    if (known >= 0) return known;
    Load();
  }
  return static_cast<std::int32_t>(FBlobBuffer.size());
}

void TKxSQLBlobStream::Truncate() {
  if (FMode == bmRead) KxDatabaseError(FDataSet, SKxBlobReadOnly);
  if (!FOpened) return;
  Load();
  if (static_cast<std::size_t>(FPosition) < FBlobBuffer.size()) FBlobBuffer.resize(static_cast<std::size_t>(FPosition));
  if (FIsBlobSizeFilled) FBlobSize = FPosition;
  FModified = true;
}

}  // namespace kx
