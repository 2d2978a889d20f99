// Fetching rows into bound buffers, scrolling, bookmarks and SQLGetData.
#include "engines/odbc/fetch.h"

#include "engines/odbc/convert.h"
#include "engines/odbc/program.h"
#include "engines/odbc/sqlstate.h"
#include "engines/odbc/types.h"

namespace kxodbc {

namespace {

// Returns the address of element `row` of a bound ARD data buffer, or null when nothing is bound.
// The bind offset, when one is set, is added for every row. The row stride is elemSize under
// column-wise binding, and under row-wise binding it is the bindType value itself, which is the
// size of one row structure. For example, column-wise with elemSize 4, an offset of 8 and row 3
// gives dataPtr + 8 + 12.
char* boundAddress(const Desc& ard, const DescRec& rec, SQLULEN row, SQLLEN elemSize) {
  if (!rec.dataPtr) return nullptr;
  char* p = static_cast<char*>(rec.dataPtr);
  if (ard.bindOffsetPtr) p += *ard.bindOffsetPtr;
  if (row) p += static_cast<SQLLEN>(row) * (ard.bindType == SQL_BIND_BY_COLUMN ? elemSize : static_cast<SQLLEN>(ard.bindType));
  return p;
}

// Same addressing for an indicator or length array. Column-wise, the stride is sizeof(SQLLEN);
// row-wise, it is the row structure size. So row 2 with a 40-byte row structure lands 80 bytes
// past base, plus the offset.
SQLLEN* boundLen(const Desc& ard, SQLLEN* base, SQLULEN row) {
  if (!base) return nullptr;
  char* p = reinterpret_cast<char*>(base);
  if (ard.bindOffsetPtr) p += *ard.bindOffsetPtr;
  if (row)
    p += static_cast<SQLLEN>(row) *
         (ard.bindType == SQL_BIND_BY_COLUMN ? static_cast<SQLLEN>(sizeof(SQLLEN)) : static_cast<SQLLEN>(ard.bindType));
  return reinterpret_cast<SQLLEN*>(p);
}

// Stores the 32-bit bookmark in the C type the application asked for: the 64-bit types get it
// widened to eight bytes and every other type gets four. With no buffer, only the length 4 is
// reported through ind.
void writeBookmark(SQLSMALLINT ctype, void* dst, SQLLEN bufLen, SQLLEN* ind, uint32_t bm) {
  if (!dst) {
    if (ind) *ind = 4;
    return;
  }
  switch (ctype) {
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
      uint64_t v = bm;
      std::memcpy(dst, &v, 8);
      if (ind) *ind = 8;
      break;
    }
    case SQL_C_VARBOOKMARK:
      // A variable bookmark buffer under four bytes is rejected through fail before the four-byte
      // copy.
      if (bufLen < 4) fail(Diag::OutOfRange, "bookmark buffer too small");
      std::memcpy(dst, &bm, 4);
      if (ind) *ind = 4;
      break;
    default:  // SQL_C_ULONG, SQL_C_SLONG: four bytes, as the bookmarks are kept within 31 bits
      std::memcpy(dst, &bm, 4);
      if (ind) *ind = 4;
      break;
  }
}

// Caches, for each bound column, everything fillRow needs, so the ARD records are not re-read for
// every row. Only columns up to the smaller of the ARD count and the result's column count enter
// the plan. A column is also skipped when it has no data, indicator or length pointer bound.
// Setting planVersion to bindVersion lets fillRow rebuild only after the bindings change.
void buildPlan(Stmt& s, const Result& res) {
  Desc& ard = *s.curArd;
  s.plan.clear();
  int n = ard.count();
  if (n > res.ncols) n = res.ncols;
  for (int c = 1; c <= n; ++c) {
    const DescRec& rec = ard.recs[static_cast<size_t>(c)];
    if (!rec.dataPtr && !rec.indicatorPtr && !rec.octetLengthPtr) continue;
    const ColInfo& ci = s.cols[static_cast<size_t>(c - 1)];
    Stmt::BoundColumn b{};
    b.col = c - 1;
    b.ctype = resolveCType(rec.conciseType, ci.sqlType);
    SQLLEN fixed = cTypeSize(b.ctype);
    // Fixed-size C types use their own size as the column-wise stride, while variable ones use the
    // bound octet length; a SQL_C_CHAR column bound with a 21-byte buffer strides by 21.
    b.elemSize = fixed > 0 ? fixed : rec.octetLength;
    b.ptr = static_cast<char*>(rec.dataPtr);
    b.bufLen = rec.octetLength;
    b.ind = rec.indicatorPtr;
    b.len = rec.octetLengthPtr;
    b.precision = rec.precision;
    b.scale = rec.scale;
    b.sqlType = ci.sqlType;
    b.size = ci.size;
    b.digits = ci.digits;
    // plainText gates the SQL_C_CHAR fast copy in fastColumn. CHAR and WCHAR columns, and NUMERIC
    // or DECIMAL columns with digits above zero, are left to convertOut.
    b.plainText = !(ci.sqlType == SQL_CHAR || ci.sqlType == SQL_WCHAR) &&
                  !((ci.sqlType == SQL_NUMERIC || ci.sqlType == SQL_DECIMAL) && ci.digits > 0);
    s.plan.push_back(b);
  }
  s.planVersion = s.bindVersion;
}

// Fast conversions of the common pairs straight from a stepping statement; false when the
// general conversion must run.
inline bool fastColumn(sqlite3_stmt* st, const Stmt::BoundColumn& b, char* dst, SQLLEN* ind, SQLLEN* len, int& worst) {
  // The SQLite storage class of the value in the current row decides whether a fast case applies;
  // for example, a TEXT value bound as SQL_C_LONG returns false and goes through convertOut.
  int t = sqlite3_column_type(st, b.col);
  switch (b.ctype) {
    case SQL_C_SLONG:
    case SQL_C_LONG: {
      if (t != SQLITE_INTEGER || !dst) return false;
      sqlite3_int64 v = sqlite3_column_int64(st, b.col);
      // Integers outside the 32-bit range are not narrowed here; returning false hands them to the
      // general conversion.
      if (v < INT32_MIN || v > INT32_MAX) return false;
      int32_t x = static_cast<int32_t>(v);
      std::memcpy(dst, &x, 4);
      if (ind) *ind = 4;
      // When ind and len point at the same SQLLEN, it is written only once.
      if (len && len != ind) *len = 4;
      return true;
    }
    case SQL_C_SBIGINT: {
      if (t != SQLITE_INTEGER || !dst) return false;
      sqlite3_int64 v = sqlite3_column_int64(st, b.col);
      std::memcpy(dst, &v, 8);
      if (ind) *ind = 8;
      if (len && len != ind) *len = 8;
      return true;
    }
    case SQL_C_DOUBLE: {
      if ((t != SQLITE_FLOAT && t != SQLITE_INTEGER) || !dst) return false;
      double v = sqlite3_column_double(st, b.col);
      std::memcpy(dst, &v, 8);
      if (ind) *ind = 8;
      if (len && len != ind) *len = 8;
      return true;
    }
    case SQL_C_CHAR: {
      if (t != SQLITE_TEXT || !b.plainText || !dst || b.bufLen <= 0) return false;
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, b.col));
      size_t n = static_cast<size_t>(sqlite3_column_bytes(st, b.col));
      if (!p) return false;
      // One byte of the buffer is kept for the terminating zero, so take is at most bufLen - 1.
      size_t room = static_cast<size_t>(b.bufLen) - 1;
      size_t take = n;
      // On overflow, the cut moves back over UTF-8 continuation bytes (10xxxxxx) so no multi-byte
      // character is split. With room 5 and p[5] a continuation byte of a character starting at
      // p[4], take becomes 4. If every byte back to the start is a continuation byte, the cut
      // stays at room.
      if (n > room) {
        take = room;
        while (take > 0 && (static_cast<unsigned char>(p[take]) & 0xC0) == 0x80) --take;
        if (take == 0) take = room;
        // worst keeps the highest status seen across the row's columns; the truncated prefix is
        // still delivered.
        worst = worst > kOutTruncated ? worst : kOutTruncated;
      }
      std::memcpy(dst, p, take);
      dst[take] = 0;
      // The indicator gets the full source length n, not the bytes copied, so the application can
      // see how large a buffer it needs.
      if (ind) *ind = static_cast<SQLLEN>(n);
      if (len && len != ind) *len = static_cast<SQLLEN>(n);
      return true;
    }
    default:
      // For any other C type, only a NULL with an indicator bound is settled here; NULL without an
      // indicator, and every non-NULL value, falls through to convertOut.
      if (t == SQLITE_NULL && ind) {
        *ind = SQL_NULL_DATA;
        return true;
      }
      return false;
  }
}

// Moves the current row of the result into row r of the application's rowset buffers.
int fillRow(Stmt& s, Result& res, SQLULEN r) {
  Desc& ard = *s.curArd;
  int worst = kOutOk;
  // Record 0 of the ARD is the bookmark column. It is written first, and only when bookmarks are
  // on and a data or indicator pointer is bound to it.
  if (!ard.recs.empty() && s.useBookmarks != SQL_UB_OFF) {
    const DescRec& b = ard.recs[0];
    if (b.dataPtr || b.indicatorPtr) {
      // Element size for the bookmark stride: a variable bookmark uses its octet length, a fixed C
      // type its own size, and anything else 4.
      SQLLEN elem = b.conciseType == SQL_C_VARBOOKMARK ? b.octetLength : (cTypeSize(b.conciseType) > 0 ? cTypeSize(b.conciseType) : 4);
      writeBookmark(b.conciseType, boundAddress(ard, b, r, elem), b.octetLength, boundLen(ard, b.indicatorPtr, r),
                    res.bookmark());
    }
  }
  // The plan is rebuilt lazily, on the first row filled after any bind change.
  if (s.planVersion != s.bindVersion) buildPlan(s, res);
  // Only a streaming result exposes its sqlite3_stmt, so only streams use fastColumn; other
  // results always go through res.get and convertOut.
  sqlite3_stmt* st = res.kind == Result::Kind::Stream ? static_cast<StreamResult&>(res).stmt() : nullptr;
  SQLLEN offset = ard.bindOffsetPtr ? *ard.bindOffsetPtr : 0;
  bool byColumn = ard.bindType == SQL_BIND_BY_COLUMN;
  SQLLEN rowStride = byColumn ? 0 : static_cast<SQLLEN>(ard.bindType);
  for (const Stmt::BoundColumn& b : s.plan) {
    // Same formulas as boundAddress and boundLen, using the cached elemSize. Row-wise with a
    // 48-byte row structure and r = 2, both shifts are 96 plus the bind offset.
    SQLLEN shift = offset + static_cast<SQLLEN>(r) * (byColumn ? b.elemSize : rowStride);
    SQLLEN lenShift = offset + static_cast<SQLLEN>(r) * (byColumn ? static_cast<SQLLEN>(sizeof(SQLLEN)) : rowStride);
    char* dst = b.ptr ? b.ptr + shift : nullptr;
    SQLLEN* ind = b.ind ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b.ind) + lenShift) : nullptr;
    SQLLEN* len = b.len ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(b.len) + lenShift) : nullptr;
    if (st && fastColumn(st, b, dst, ind, len, worst)) continue;
    ValView v = res.get(b.col);
    // A non-NULL value with no data buffer reports only its length: ind is set to 0 when it is a
    // separate field, and len gets v.n.
    if (v.kind != VK::Null && !dst) {
      // Only the length is wanted.
      if (ind && ind != len) *ind = 0;
      if (len) *len = static_cast<SQLLEN>(v.n);
      continue;
    }
    OutTarget t;
    t.ctype = b.ctype;
    t.ptr = dst;
    t.bufLen = b.bufLen;
    t.ind = ind;
    t.len = len;
    t.precision = b.precision;
    t.scale = b.scale;
    ColType ct{b.sqlType, b.size, b.digits};
    int stt = convertOut(v, ct, t, nullptr);
    // Higher status values count as worse. kOutNoData is left out so it never becomes the row's
    // status.
    if (stt > worst && stt != kOutNoData) worst = stt;
  }
  return worst;
}

// Turns the worst row status of a fetch into one warning on the statement; only truncation and
// fractional truncation produce one.
void noteStatus(Stmt& s, int worst) {
  if (worst == kOutTruncated) warn(s, Diag::StringTruncated);
  else if (worst == kOutFraction) warn(s, Diag::FractionalTruncation);
}

// Index of the row `steps` live rows away from `from` (exclusive) in direction dir, for
// dynamic cursors that skip deleted rows; -1 / count when there is none.
SQLLEN liveFrom(Result& res, SQLLEN from, int dir) {
  // The scan starts at `from` itself and returns the first index res.load reports as live. Running
  // off the low end returns -1 and off the high end returns n.
  SQLLEN n = res.count();
  SQLLEN i = from;
  while (i >= 0 && i < n) {
    if (res.load(i)) return i;
    i += dir;
  }
  return i < 0 ? -1 : n;
}

// 1-based ordinal of idx among the rows not deleted, counted linearly over the rows before it. For
// example, with row 1 deleted, idx 3 gives 3.
SQLLEN liveOrdinal(Result& res, SQLLEN idx) {
  SQLLEN k = 0;
  for (SQLLEN i = 0; i < idx; ++i)
    if (!res.isDeleted(i)) ++k;
  return k + 1;
}

}  // namespace

// Fills one rowset of up to arraySize rows (1 when the size is 0) and sets the fetched count and
// per-row status. An explicit rowsOut or statusOut takes the place of the IRD pointers. Positions
// the result on the rowset's first row, and keeps lastRowset for the next relative move.
SQLRETURN fetchRows(Stmt& s, SQLSMALLINT orient, SQLLEN offset, SQLULEN* rowsOut, SQLUSMALLINT* statusOut) {
  if (!s.result) {
    // Without a result, a statement that was executed or prepared gets a cursor-state error; any
    // other gets a function-sequence error.
    if (s.executed || s.prepared) fail(Diag::CursorState, "no result set");
    fail(Diag::FunctionSequence);
  }
  Result& res = *s.result;
  Desc& ard = *s.curArd;
  SQLULEN R = ard.arraySize ? ard.arraySize : 1;
  SQLULEN* fetched = rowsOut ? rowsOut : s.ird.rowsProcessedPtr;
  SQLUSMALLINT* status = statusOut ? statusOut : s.ird.arrayStatusPtr;
  // Resets getData's per-column progress, so each column of the new rowset is read from its start.
  s.gdColumn = -1;
  s.gdOffset = 0;
  s.gdDone = false;
  s.gdRow = 0;
  // The fetched count is zeroed up front, so it reads 0 on every failing path reached after this
  // point.
  if (fetched) *fetched = 0;
  auto fillStatus = [&](SQLULEN from, SQLUSMALLINT v) {
    if (status)
      for (SQLULEN k = from; k < R; ++k) status[k] = v;
  };
  const Hooks* hooks = s.prog ? &s.prog->hooks : nullptr;

  // Streaming results are treated as forward-only whatever cursor type was set, and only
  // SQL_FETCH_NEXT is accepted for them.
  if (res.kind == Result::Kind::Stream || s.effectiveCursor == SQL_CURSOR_FORWARD_ONLY) {
    if (orient != SQL_FETCH_NEXT) fail(Diag::BadFetchType, "the cursor is forward-only");
    SQLULEN got = 0;
    int worst = kOutOk;
    while (got < R && res.step()) {
      int st = fillRow(s, res, got);
      if (st > worst) worst = st;
      if (status) status[got] = st == kOutOk ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
      ++got;
    }
    if (fetched) *fetched = got;
    fillStatus(got, SQL_ROW_NOROW);
    if (got == 0) {
      s.rowNumber = 0;
      return SQL_NO_DATA;
    }
    // res.pos is the index of the last row stepped. After rows 10 to 14 (got 5, pos 14), this
    // gives 14 + 1 - 5 + 1 = 11, the 1-based number of the rowset's first row.
    s.rowNumber = static_cast<SQLULEN>(res.pos + 1 - static_cast<SQLLEN>(got) + 1);
    noteStatus(s, worst);
    if (hooks && !hooks->fetchInfo.empty()) s.warn(hooks->fetchInfo.c_str(), "Information requested by the statement");
    return SQL_SUCCESS;
  }

  bool dynamic = s.effectiveCursor == SQL_CURSOR_DYNAMIC;
  // For dynamic cursors, a FIRST or LAST fetch refreshes the result before counting, so n reflects
  // the current rows.
  if ((orient == SQL_FETCH_FIRST || orient == SQL_FETCH_LAST) && dynamic) res.refresh();
  SQLLEN n = res.count();
  SQLLEN cur = res.pos;
  bool before = cur < 0 && !res.afterEnd;
  bool after = res.afterEnd;
  SQLLEN rs = static_cast<SQLLEN>(R);
  // Offsets beyond either end all mean "outside"; clamping keeps the arithmetic from overflowing.
  SQLLEN limit = n + rs + 1;
  // With n 100 and a rowset of 10, limit is 111, so any offset of 111 or more, or -111 or less,
  // behaves the same as 111 or -111.
  if (offset > limit) offset = limit;
  if (offset < -limit) offset = -limit;
  SQLLEN start = 0;
  int dir = 1;
  bool warnPrior = false;
  switch (orient) {
    case SQL_FETCH_NEXT:
      // From before the start, NEXT begins at row 0, and from after the end at n, which yields no
      // data. Otherwise it advances by lastRowset, the keyset span the previous rowset covered,
      // including skipped deleted rows.
      start = before ? 0 : (after ? n : cur + s.lastRowset);
      break;
    // PRIOR from a rowset that starts fewer than rs rows in clamps to row 0 with a warning; for
    // example, cur 3 and rs 10 give start 0. From row 0, it yields no data.
    case SQL_FETCH_PRIOR:
      dir = -1;
      if (before) start = -1;
      else if (after) start = n - rs < 0 ? 0 : n - rs;
      else if (cur == 0) start = -1;
      else if (cur < rs) {
        start = 0;
        warnPrior = true;
      } else
        start = cur - rs;
      // When a priorInfo hook is set and rows exist, a PRIOR that would fall before row 0 returns
      // the first rowset with the warning instead of no data.
      if (start == -1 && !before && hooks && !hooks->priorInfo.empty() && n > 0) {
        start = 0;
        warnPrior = true;
      }
      break;
    case SQL_FETCH_FIRST:
      start = 0;
      break;
    case SQL_FETCH_LAST:
      dir = -1;
      // With n 25 and rs 10, LAST starts at 15; with fewer rows than rs, it starts at 0.
      start = n - rs < 0 ? 0 : n - rs;
      break;
    case SQL_FETCH_ABSOLUTE:
      // A negative offset counts from the end: with n 100, offset -3 gives 97. If it reaches past
      // the start by no more than a rowset (n 5, rs 10, offset -8), the first rowset is returned.
      // Offset 0 lands before the start, and a positive offset is 1-based.
      if (offset < 0) {
        start = n + offset;
        if (start < 0) start = (-offset <= rs && n > 0) ? 0 : -1;
      } else if (offset == 0) {
        start = -1;
      } else {
        start = offset - 1;
      }
      break;
    case SQL_FETCH_RELATIVE:
      // Relative from before the start, offset k means row k - 1. From after the end, a negative
      // offset counts back from n. Otherwise it moves from the current row.
      if (before) start = offset > 0 ? offset - 1 : -1;
      else if (after) start = offset < 0 ? n + offset : n;
      else start = cur + offset;
      if (offset < 0) dir = -1;
      // A backward move from a row past 0 that overshoots by no more than a rowset lands on row 0
      // instead of before the start.
      if (start < 0 && !before && cur + offset < 0 && cur > 0 && -offset <= rs) start = 0;
      break;
    // Reads four bytes from the fetch bookmark pointer, finds that row and applies the offset from
    // it. An unknown or deleted bookmark fails.
    case SQL_FETCH_BOOKMARK: {
      if (s.useBookmarks == SQL_UB_OFF) fail(Diag::BadFetchType, "bookmarks are off");
      if (!s.fetchBookmarkPtr) fail(Diag::BadBookmark);
      uint32_t bm;
      std::memcpy(&bm, s.fetchBookmarkPtr, 4);
      SQLLEN idx = res.indexOfBookmark(bm);
      if (idx < 0 || res.isDeleted(idx)) fail(Diag::BadBookmark);
      start = idx + offset;
      break;
    }
    default:
      fail(Diag::BadFetchType);
  }
  // Dynamic cursors skip rows deleted since the keyset was built.
  if (dynamic && start >= 0 && start < n) start = liveFrom(res, start, dir);
  // Before the start: the cursor is parked at -1 and every status slot reads SQL_ROW_NOROW.
  if (start < 0) {
    res.pos = -1;
    res.afterEnd = false;
    s.rowNumber = 0;
    s.lastRowset = 0;
    fillStatus(0, SQL_ROW_NOROW);
    return SQL_NO_DATA;
  }
  // After the end: the cursor is parked at n with afterEnd set.
  if (start >= n) {
    res.pos = n;
    res.afterEnd = true;
    s.rowNumber = 0;
    s.lastRowset = 0;
    fillStatus(0, SQL_ROW_NOROW);
    return SQL_NO_DATA;
  }
  SQLULEN got = 0;
  int worst = kOutOk;
  SQLLEN idx = start;
  SQLLEN first = -1;
  // A non-dynamic cursor gives a deleted row a slot marked SQL_ROW_DELETED. A dynamic cursor skips
  // deleted rows without using a slot.
  while (got < R && idx < n) {
    bool live = res.load(idx);
    if (!live && dynamic) {
      ++idx;
      continue;
    }
    if (first < 0) first = idx;
    if (live) {
      int st = fillRow(s, res, got);
      if (st > worst) worst = st;
      if (status) status[got] = st == kOutOk ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
    } else if (status) {
      status[got] = SQL_ROW_DELETED;
    }
    ++got;
    ++idx;
  }
  fillStatus(got, SQL_ROW_NOROW);
  if (fetched) *fetched = got;
  if (got == 0) {
    res.pos = n;
    res.afterEnd = true;
    s.rowNumber = 0;
    return SQL_NO_DATA;
  }
  // lastRowset is the keyset span covered, skipped rows included. For example, first 4 with row 5
  // deleted and a dynamic rowset of 3 ends at idx 8, so lastRowset is 4 and the next NEXT starts
  // at 8.
  s.lastRowset = idx - first;
  // The first row of the rowset is the current row.
  if (got > 1 || res.pos != first) res.load(first);
  res.pos = first;
  res.afterEnd = false;
  // The row number of a dynamic cursor counts only live rows.
  s.rowNumber = static_cast<SQLULEN>(dynamic ? liveOrdinal(res, first) : first + 1);
  noteStatus(s, worst);
  // The warning's SQLSTATE comes from the priorInfo hook when one is set, otherwise 01S06.
  if (warnPrior) s.warn(hooks && !hooks->priorInfo.empty() ? hooks->priorInfo.c_str() : "01S06",
                        "Attempt to fetch before the result set returned the first rowset");
  if (hooks && !hooks->fetchInfo.empty()) s.warn(hooks->fetchInfo.c_str(), "Information requested by the statement");
  return SQL_SUCCESS;
}

// Reads one column of the current row, possibly in several pieces. gdColumn, gdOffset and gdDone
// record progress on the column read last; fetchRows resets them, and setPos clears gdColumn.
SQLRETURN getData(Stmt& s, SQLUSMALLINT col, SQLSMALLINT ctype, SQLPOINTER ptr, SQLLEN bufLen, SQLLEN* ind) {
  if (!s.result) fail(Diag::CursorState, "no result set");
  Result& res = *s.result;
  // A stream asks its statement whether a row is current. Other results need pos inside [0, count)
  // and not after the end.
  bool onRow = res.kind == Result::Kind::Stream ? static_cast<StreamResult&>(res).onRow()
                                                 : (res.pos >= 0 && res.pos < res.count() && !res.afterEnd);
  if (!onRow) fail(Diag::CursorState, "no current row");
  if (res.kind != Result::Kind::Stream && res.isDeleted(res.pos)) fail(Diag::BadCursorPosition, "row deleted");
  if (bufLen < 0) fail(Diag::BadLength);
  // Column 0 is the bookmark. It is returned once per row; a second call for it gives SQL_NO_DATA
  // until the column or row changes.
  if (col == 0) {
    if (s.useBookmarks == SQL_UB_OFF) fail(Diag::BadDescriptorIndex, "bookmarks are off");
    if (s.gdColumn == 0 && s.gdDone) return SQL_NO_DATA;
    writeBookmark(ctype == SQL_C_DEFAULT ? SQL_C_ULONG : ctype, ptr, bufLen, ind, res.bookmark());
    s.gdColumn = 0;
    s.gdDone = true;
    return SQL_SUCCESS;
  }
  if (col > res.ncols) fail(Diag::BadDescriptorIndex);
  const ColInfo& ci = s.cols[col - 1];
  // SQL_ARD_TYPE takes the type bound in the ARD record, or SQL_C_DEFAULT when the column is
  // beyond the ARD's records.
  if (ctype == SQL_ARD_TYPE) {
    const Desc& ard = *s.curArd;
    ctype = col <= ard.count() ? ard.recs[col].conciseType : SQL_C_DEFAULT;
  }
  if (!isValidCType(ctype)) fail(Diag::BadBufferType);
  // Switching columns restarts at the value's beginning; repeating the same column continues from
  // gdOffset.
  if (s.gdColumn != static_cast<int>(col)) {
    s.gdColumn = col;
    s.gdOffset = 0;
    s.gdDone = false;
  } else if (s.gdDone && bufLen == 0) {
    // A length probe after the value was read starts it again, so the same row can be read twice.
    s.gdOffset = 0;
    s.gdDone = false;
  }
  OutTarget t;
  t.ctype = resolveCType(ctype, ci.sqlType);
  t.ptr = ptr;
  t.bufLen = bufLen;
  t.ind = ind;
  // ind serves as both the indicator and the length field.
  t.len = ind;
  // Precision and scale for SQL_C_NUMERIC come from the ARD record only when the column has one.
  if (t.ctype == SQL_C_NUMERIC && col <= s.curArd->count()) {
    t.precision = s.curArd->recs[col].precision;
    t.scale = s.curArd->recs[col].scale;
  }
  // Fixed-size C types need a buffer; variable ones accept a null pointer for a length probe.
  if (!ptr && cTypeSize(t.ctype) > 0) fail(Diag::NullPointer);
  ColType ct{ci.sqlType, ci.size, ci.digits};
  ValView v = res.get(col - 1);
  int st;
  size_t before = s.gdOffset;
  try {
    st = convertOut(v, ct, t, &s.gdOffset);
  } catch (...) {
    // A failed conversion consumes nothing: the column can be asked for again.
    s.gdOffset = before;
    throw;
  }
  // No data means earlier calls already consumed the whole value.
  if (st == kOutNoData) {
    s.gdDone = true;
    return SQL_NO_DATA;
  }
  // Truncation leaves gdDone false and gdOffset advanced, so the next call returns the next piece.
  if (st == kOutTruncated) {
    warn(s, Diag::StringTruncated);
    return SQL_SUCCESS_WITH_INFO;
  }
  s.gdDone = true;
  if (st == kOutFraction) warn(s, Diag::FractionalTruncation);
  return SQL_SUCCESS;
}

// Only SQL_POSITION and SQL_REFRESH are accepted, and the lock argument is ignored. For a stream,
// only rows 0 and 1 are accepted, and nothing moves.
SQLRETURN setPos(Stmt& s, SQLSETPOSIROW row, SQLUSMALLINT op, SQLUSMALLINT lock) {
  if (!s.result) fail(Diag::CursorState);
  (void)lock;
  Result& res = *s.result;
  if (op != SQL_POSITION && op != SQL_REFRESH) fail(Diag::NotImplemented);
  if (res.kind == Result::Kind::Stream) {
    if (row > 1) fail(Diag::BadRow);
    return SQL_SUCCESS;
  }
  if (res.pos < 0 || res.afterEnd) fail(Diag::CursorState);
  // Row 0 means the rowset's first row, and row k means pos + k - 1; with pos 20, row 3 targets
  // 22.
  SQLLEN target = res.pos + (row == 0 ? 0 : static_cast<SQLLEN>(row) - 1);
  // A row number past the span of the last rowset is rejected.
  if (static_cast<SQLLEN>(row) > s.lastRowset) fail(Diag::BadRow);
  SQLLEN first = res.pos;
  // res.load both moves to the row and reports whether it is live; a deleted target fails.
  if (!res.load(target)) fail(Diag::BadCursorPosition);
  if (op == SQL_REFRESH) {
    // Refresh rewrites the matching slot of the bound buffers (slot 0 for row 0) from the reloaded
    // row.
    fillRow(s, res, row == 0 ? 0 : row - 1);
  }
  // The rowset start stays the reference for later fetches; SQLGetData reads the chosen row.
  s.gdColumn = -1;
  // Positioning makes the target current, while refresh reloads the rowset's first row.
  if (op == SQL_POSITION) res.pos = target;
  else res.load(first);
  // Shrinking lastRowset by the step keeps the next NEXT starting after the original rowset. With
  // first 20, lastRowset 5 and row 3, pos becomes 22 and lastRowset 3, so NEXT starts at 25.
  if (op == SQL_POSITION && target != first) s.lastRowset -= target - first;
  return SQL_SUCCESS;
}

}  // namespace kxodbc
