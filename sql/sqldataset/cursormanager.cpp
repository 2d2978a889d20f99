// The cursor managers' shared moves and the client-side manager. The client-side manager keeps
// every row of the result as its record data, packed (trailing zero bytes of each value and
// null values left out) into large chunks, and a bookmark; bookmarks are given out in fetch
// order, so the rows stay sorted by bookmark and a bookmark is found by binary search.
#include <algorithm>
#include <cstring>

#include "sql/sqldataset.h"

namespace kx {

using namespace host;

TKxSQLCursorManager::TKxSQLCursorManager(TKxSQLDataSet* DataSet, const TRecordStruct& RecordStruct, SQLHSTMT Handle)
    : FDataSet(DataSet), FRecordStruct(RecordStruct), FHandle(Handle) {}

TGetResult TKxSQLCursorManager::GetNext(TRecordBuffer Buffer) {
  FState = MoveNext();
  if (FState == grOK) FState = GetCurrent(Buffer);
  return FState;
}

TGetResult TKxSQLCursorManager::GetPrev(TRecordBuffer Buffer) {
  FState = MovePrev();
  if (FState == grOK) FState = GetCurrent(Buffer);
  return FState;
}

namespace {

// A row is fetched into a record laid out for the cached layout; results without long
// columns are fetched kRowset rows at a time into bound buffers.
constexpr SQLULEN kRowset = 64;
constexpr std::size_t kChunkSize = 256 * 1024;

// Puts the statement back to one row per fetch without bindings, on every way out.
struct RowsetReset {
  SQLHSTMT Handle;
  ~RowsetReset() {
    SQLFreeStmt(Handle, SQL_UNBIND);
    SQLSetStmtAttr(Handle, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(Handle, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(Handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    SQLSetStmtAttr(Handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_BIND_BY_COLUMN}), 0);
  }
};

// The columns' long values belong to the result being read until its last row is in. When the
// reading fails (a re-run for a new master keeps the old rows), they are forgotten, so that
// the old rows read theirs from the table again instead of taking a value of the new result.
class TLongValuesOfNewResult {
 public:
  explicit TLongValuesOfNewResult(TSQLColumnInfoCollection* Columns) : FColumns(Columns) {}
  ~TLongValuesOfNewResult() {
    if (FComplete) return;
    for (int i = 0; i < FColumns->Count(); ++i) {
      FColumns->Items(i)->BlobList.clear();
      FColumns->Items(i)->BlobSize.clear();
    }
  }
  TLongValuesOfNewResult(const TLongValuesOfNewResult&) = delete;
  TLongValuesOfNewResult& operator=(const TLongValuesOfNewResult&) = delete;
  void Complete() { FComplete = true; }

 private:
  TSQLColumnInfoCollection* FColumns;
  bool FComplete = false;
};

}  // namespace

TKxSQLInternalCursorManager::TKxSQLInternalCursorManager(TKxSQLDataSet* DataSet, const TRecordStruct& RecordStruct,
                                                         SQLHSTMT Handle)
    : TKxSQLCursorManager(DataSet, RecordStruct, Handle) {
  TSQLColumnInfoCollection* columns = DataSet->GetColumns();
  FRecordSize = columns->GetRecordSize();
  bool anyLong = false;
  // Long values are kept per fetched row: a new result starts their lists afresh.
  for (int i = 0; i < columns->Count(); ++i) {
    TSQLColumnInfo* c = columns->Items(i);
    c->BlobList.clear();
    c->BlobSize.clear();
    anyLong = anyLong || IsBlobColumn(c);
    // Bytes past the native value's size are never read back: they are not kept.
    const std::uint32_t size = std::min(c->RealDataSize, c->BufferMax);
    FSlots.push_back({c->IsNotNullOffset, c->DataOffset, size, c->ColTyp == SQL_CHAR || c->ColTyp == SQL_VARCHAR});
    FMaxPacked += 1 + sizeof(std::uint32_t) + size;
  }
  // Long values are read with SQLGetData row by row; the rest can come in rowsets.
  TLongValuesOfNewResult longValues(columns);
  if (anyLong) ReadRowsByColumn(Handle);
  else ReadRowsBound(Handle);
  longValues.Complete();
  FRowData.shrink_to_fit();
  FBookmarks.shrink_to_fit();
}

void TKxSQLInternalCursorManager::ReadRowsByColumn(SQLHSTMT Handle) {
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  std::vector<std::uint8_t> record(std::max<std::uint32_t>(FRecordSize, 1));
  for (;;) {
    const SQLRETURN rc = SQLFetch(Handle);
    if (rc == SQL_NO_DATA) break;
    // Anything else that is not success ends the result early: never show it as complete.
    FDataSet->Check(Handle, rc);
    std::fill(record.begin(), record.end(), 0);
    FDataSet->Check(Handle, SQLMiscGetRecord(Handle, columns, record.data(), FDataSet->FetchLongValues(),
                                             FDataSet->GetBlobCacheOfs(), FDataSet->FetchAllLongValues(), ctCached));
    FRowData.push_back(Pack(record.data()));
    FBookmarks.push_back(++FCounter);
  }
}

void TKxSQLInternalCursorManager::ReadRowsBound(SQLHSTMT Handle) {
  TSQLColumnInfoCollection* columns = FDataSet->GetColumns();
  const auto n = static_cast<std::size_t>(columns->Count());
  // A bound row: the columns' indicators, then the record data; rows 8-byte aligned.
  const std::size_t stride = (n * sizeof(SQLLEN) + FRecordSize + 7) / 8 * 8;
  std::vector<SQLLEN> rows(stride / sizeof(SQLLEN) * kRowset);
  std::vector<SQLUSMALLINT> status(kRowset);
  SQLULEN fetched = 0;
  auto* base = reinterpret_cast<std::uint8_t*>(rows.data());
  {
    RowsetReset reset{Handle};
    const bool rowsets =
        SQL_SUCCEEDED(SQLSetStmtAttr(Handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(stride), 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(Handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(Handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)) &&
        SQL_SUCCEEDED(SQLSetStmtAttr(Handle, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0));
    if (rowsets) {
      for (std::size_t i = 0; i < n; ++i) {
        const TSQLColumnInfo* c = columns->Items(static_cast<int>(i));
        FDataSet->Check(Handle, SQLBindCol(Handle, static_cast<SQLUSMALLINT>(i + 1), SetCDataType(c->ColTyp, c->IsSigned),
                                           base + n * sizeof(SQLLEN) + c->DataOffset, static_cast<SQLLEN>(c->BufferMax),
                                           reinterpret_cast<SQLLEN*>(base) + i));
      }
      for (;;) {
        std::fill(rows.begin(), rows.end(), 0);
        fetched = 0;
        const SQLRETURN rc = SQLFetch(Handle);
        if (rc == SQL_NO_DATA) break;
        FDataSet->Check(Handle, rc);
        for (SQLULEN r = 0; r < fetched; ++r) {
          if (status[r] == SQL_ROW_ERROR) FDataSet->Check(Handle, SQL_ERROR);  // a row that failed: raise
          if (status[r] == SQL_ROW_NOROW) continue;
          std::uint8_t* row = base + r * stride;
          std::uint8_t* record = row + n * sizeof(SQLLEN);
          SQLMiscBoundToNative(columns, record, reinterpret_cast<const SQLLEN*>(row));
          FRowData.push_back(Pack(record));
          FBookmarks.push_back(++FCounter);
        }
      }
      return;
    }
  }
  ReadRowsByColumn(Handle);
}

// A packed row holds, per column, a tag byte: 0 for null; else 1 + the number of bytes kept
// (the value without its trailing zero bytes), 255 when a 4-byte count follows; then the
// bytes. Unpacking zero-fills the record first, so the dropped bytes come back.
const std::uint8_t* TKxSQLInternalCursorManager::Pack(const std::uint8_t* Record) {
  // Written straight into the chunk, which is made to hold the largest possible row first.
  if (FChunks.empty() || FChunkSize - FChunkUsed < FMaxPacked) {
    FChunkSize = std::max(kChunkSize, FMaxPacked);
    FChunks.push_back(std::make_unique<std::uint8_t[]>(FChunkSize));
    FChunkUsed = 0;
  }
  std::uint8_t* const start = FChunks.back().get() + FChunkUsed;
  std::uint8_t* at = start;
  for (const Slot& s : FSlots) {
    if (Record[s.NotNull] == 0) {
      *at++ = 0;
      continue;
    }
    const std::uint8_t* value = Record + s.Data;
    std::uint32_t n;
    if (s.Text) {
      // Text is NUL-terminated and zero-filled behind.
      n = static_cast<std::uint32_t>(::strnlen(reinterpret_cast<const char*>(value), s.Size));
    } else {
      n = s.Size;
      while (n > 0 && value[n - 1] == 0) --n;
    }
    if (n < 254) {
      *at++ = static_cast<std::uint8_t>(n + 1);
    } else {
      *at++ = 255;
      std::memcpy(at, &n, sizeof n);
      at += sizeof n;
    }
    std::memcpy(at, value, n);
    at += n;
  }
  FChunkUsed += std::max<std::size_t>(static_cast<std::size_t>(at - start), 1);
  return start;
}

void TKxSQLInternalCursorManager::Unpack(const std::uint8_t* Packed, std::uint8_t* Record) const {
  std::memset(Record, 0, FRecordSize);
  for (const Slot& s : FSlots) {
    const std::uint8_t tag = *Packed++;
    if (tag == 0) continue;
    Record[s.NotNull] = 1;
    std::uint32_t n = tag - 1u;
    if (tag == 255) {
      std::memcpy(&n, Packed, sizeof n);
      Packed += sizeof n;
    }
    std::memcpy(Record + s.Data, Packed, n);
    Packed += n;
  }
}

TGetResult TKxSQLInternalCursorManager::GetCurrent(TRecordBuffer Buffer) {
  const auto count = GetRecordCount();
  if (RecNo < 1) {
    FState = grBOF;
  } else if (RecNo > count) {
    FState = grEOF;
  } else {
    const auto at = static_cast<std::size_t>(RecNo - 1);
    Unpack(FRowData[at], Buffer);
    std::memcpy(Buffer + FRecordStruct.BookmarkOfs, &FBookmarks[at], sizeof(std::int32_t));
    FState = grOK;
  }
  return FState;
}

TGetResult TKxSQLInternalCursorManager::MoveFirst() {
  if (FRowData.empty()) {
    RecNo = 0;
    return FState = grEOF;
  }
  RecNo = 1;
  return FState = grOK;
}

TGetResult TKxSQLInternalCursorManager::MoveLast() {
  if (FRowData.empty()) {
    RecNo = 0;
    return FState = grBOF;
  }
  RecNo = GetRecordCount();
  return FState = grOK;
}

TGetResult TKxSQLInternalCursorManager::MoveNext() {
  RecNo = std::min(RecNo + 1, GetRecordCount() + 1);
  return FState = RecNo <= GetRecordCount() ? grOK : grEOF;
}

TGetResult TKxSQLInternalCursorManager::MovePrev() {
  RecNo = std::max(RecNo - 1, 0);
  return FState = RecNo >= 1 ? grOK : grBOF;
}

TGetResult TKxSQLInternalCursorManager::GotoBookmark(std::int32_t Bookmark) {
  const auto at = IndexOf(Bookmark);
  if (at == FBookmarks.size()) return FState = grError;
  RecNo = static_cast<std::int32_t>(at) + 1;
  return FState = grOK;
}

std::size_t TKxSQLInternalCursorManager::IndexOf(std::int32_t Bookmark) const {
  auto it = std::lower_bound(FBookmarks.begin(), FBookmarks.end(), Bookmark);
  if (it == FBookmarks.end() || *it != Bookmark) return FBookmarks.size();
  return static_cast<std::size_t>(it - FBookmarks.begin());
}

// A replaced row is packed anew; its old bytes stay in their chunk until the result closes.
bool TKxSQLInternalCursorManager::ReplaceRow(std::int32_t Bookmark, const std::uint8_t* Record) {
  const auto at = IndexOf(Bookmark);
  if (at == FBookmarks.size()) return false;
  FRowData[at] = Pack(Record);
  return true;
}

bool TKxSQLInternalCursorManager::RemoveRow(std::int32_t Bookmark) {
  const auto at = IndexOf(Bookmark);
  if (at == FBookmarks.size()) return false;
  FRowData.erase(FRowData.begin() + static_cast<std::ptrdiff_t>(at));
  FBookmarks.erase(FBookmarks.begin() + static_cast<std::ptrdiff_t>(at));
  RecNo = std::min(static_cast<std::int32_t>(at) + 1, GetRecordCount());
  return true;
}

std::int32_t TKxSQLInternalCursorManager::AppendRow(const std::uint8_t* Record) {
  // Appended rows get the highest bookmark, so the rows stay in bookmark order.
  FRowData.push_back(Pack(Record));
  FBookmarks.push_back(++FCounter);
  RecNo = GetRecordCount();
  return FCounter;
}

}  // namespace kx
