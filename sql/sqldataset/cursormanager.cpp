// The cursor managers of the SQL dataset. The client-side manager keeps every row of the
// result as its record data and a bookmark; bookmarks are given out in fetch order, so the
// rows stay sorted by bookmark and a bookmark is found by binary search.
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
  // Long values are kept per fetched row: a new result starts their lists afresh.
  for (int i = 0; i < columns->Count(); ++i) {
    columns->Items(i)->BlobList.clear();
    columns->Items(i)->BlobSize.clear();
  }
  TLongValuesOfNewResult longValues(columns);
  for (;;) {
    const SQLRETURN rc = SQLFetch(Handle);
    if (rc == SQL_NO_DATA) break;
    // Anything else that is not success ends the result early: never show it as complete.
    DataSet->Check(Handle, rc);
    Row row{FCounter + 1, std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(FRecordSize, 1))};
    std::memset(row.Data.get(), 0, FRecordSize);
    DataSet->Check(Handle, SQLMiscGetRecord(Handle, columns, row.Data.get(), DataSet->FetchLongValues(),
                                            DataSet->GetBlobCacheOfs(), DataSet->FetchAllLongValues(), ctCached));
    ++FCounter;
    FRows.push_back(std::move(row));
  }
  longValues.Complete();
}

TGetResult TKxSQLInternalCursorManager::GetCurrent(TRecordBuffer Buffer) {
  const auto count = GetRecordCount();
  if (RecNo < 1) {
    FState = grBOF;
  } else if (RecNo > count) {
    FState = grEOF;
  } else {
    const Row& row = FRows[static_cast<std::size_t>(RecNo - 1)];
    std::memcpy(Buffer, row.Data.get(), FRecordSize);
    std::memcpy(Buffer + FRecordStruct.BookmarkOfs, &row.Bookmark, sizeof row.Bookmark);
    FState = grOK;
  }
  return FState;
}

TGetResult TKxSQLInternalCursorManager::MoveFirst() {
  if (FRows.empty()) {
    RecNo = 0;
    return FState = grEOF;
  }
  RecNo = 1;
  return FState = grOK;
}

TGetResult TKxSQLInternalCursorManager::MoveLast() {
  if (FRows.empty()) {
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
  if (at == FRows.size()) return FState = grError;
  RecNo = static_cast<std::int32_t>(at) + 1;
  return FState = grOK;
}

std::vector<std::int32_t>::size_type TKxSQLInternalCursorManager::IndexOf(std::int32_t Bookmark) const {
  auto it = std::lower_bound(FRows.begin(), FRows.end(), Bookmark,
                             [](const Row& r, std::int32_t b) { return r.Bookmark < b; });
  if (it == FRows.end() || it->Bookmark != Bookmark) return FRows.size();
  return static_cast<std::size_t>(it - FRows.begin());
}

bool TKxSQLInternalCursorManager::ReplaceRow(std::int32_t Bookmark, const std::uint8_t* Record) {
  const auto at = IndexOf(Bookmark);
  if (at == FRows.size()) return false;
  std::memcpy(FRows[at].Data.get(), Record, FRecordSize);
  return true;
}

bool TKxSQLInternalCursorManager::RemoveRow(std::int32_t Bookmark) {
  const auto at = IndexOf(Bookmark);
  if (at == FRows.size()) return false;
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(at));
  RecNo = std::min(static_cast<std::int32_t>(at) + 1, GetRecordCount());
  return true;
}

std::int32_t TKxSQLInternalCursorManager::AppendRow(const std::uint8_t* Record) {
  // Appended rows get the highest bookmark, so the rows stay in bookmark order.
  Row row{++FCounter, std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(FRecordSize, 1))};
  std::memcpy(row.Data.get(), Record, FRecordSize);
  FRows.push_back(std::move(row));
  RecNo = GetRecordCount();
  return FCounter;
}

}  // namespace kx
