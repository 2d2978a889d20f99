// Catalogue lists (tables, procedures, columns, index segments) read like tables.
#include "engines/rcx/core.h"

namespace rcx {

// ---- List tables ---------------------------------------------------------------------------------

std::int32_t ListTable::move(std::uint32_t code) {
  // pos is a zero-based row index, and any value outside 0 to n-1 means there is no current
  // record.
  long n = long(rows.size());
  switch (code) {
    case RCX_MoveFirst:
      if (n == 0) return kNoCurrentRecord;
      pos = 0;
      return kOk;
    case RCX_MoveLast:
      if (n == 0) return kNoCurrentRecord;
      pos = n - 1;
      return kOk;
    case RCX_MoveNext:
      // From pos = -1, MoveNext lands on row 0 when the list has rows.
      if (pos + 1 >= n) return kNoCurrentRecord;
      ++pos;
      return kOk;
    case RCX_MovePrev:
      // At row 0, MovePrev fails and pos stays where it was.
      if (pos <= 0) return kNoCurrentRecord;
      --pos;
      return kOk;
    default: fail(kInvalidParameter, "Unknown move code " + std::to_string(code));
  }
}

std::int32_t ListTable::retrieve(std::uint32_t columnId, void* buf, std::uint32_t size, std::uint32_t* actual,
                                 const RCX_RETINFO*) {
  if (pos < 0 || pos >= long(rows.size())) return kNoCurrentRecord;
  if (columnId < 1 || columnId > cols.size())
    fail(kBadColumnId, "The list has columns 1 to " + std::to_string(cols.size()));
  if (!buf && size > 0) fail(kInvalidParameter, "No buffer");
  const Value& v = rows[size_t(pos)][columnId - 1];
  std::uint32_t n = 0;
  // A null value is reported as kNull with a length of 0, and the buffer is not written.
  if (v.isNull()) {
    if (actual) *actual = 0;
    return kNull;
  }
  // Lists are decoded with default codec options, whatever the cursor settings.
  std::int32_t st = decodeValue(cols[columnId - 1], v, buf, size, n, CodecOptions{});
  if (actual) *actual = n;
  return st;
}

std::int32_t ListTable::bookmark(std::int64_t& out) {
  if (pos < 0 || pos >= long(rows.size())) return kNoCurrentRecord;
  // Bookmarks are one-based, so row 0 gives 1 and gotoBookmark rejects 0.
  out = pos + 1;
  return kOk;
}

std::int32_t ListTable::gotoBookmark(std::int64_t b) {
  if (b < 1 || b > std::int64_t(rows.size())) return kNoSuchRecord;
  pos = long(b - 1);
  return kOk;
}

}  // namespace rcx
