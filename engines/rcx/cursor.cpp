// Cursors: opening, positioning and walking along an index.
//
// A walk is a chain of "stages", each one prepared statement that SQLite answers with an index
// seek: for a walk forward from the record (k1..kn, rowid r) the stages are
//   k1..kn equal and rowid > r,  then  k1..kn-1 equal and segment n after kn,  ...,
//   then segment 1 after k1,
// each ordered by the index. Their results follow each other in index order, so the cursor
// steps the current stage until it runs dry and then opens the next. Statements stay open while
// the cursor keeps walking in one direction; anything else (a move the other way, a write, a
// new snapshot) rebuilds the walk from the current record's key.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/rcx/core.h"

namespace rcx {

namespace {

// Copies a value into `dst`, reusing its storage.
void assign(Value& dst, const ValueRef& src) {
  // All three payload fields are copied whatever `kind` says, so `dst` keeps no stale number or
  // text from the value it held before.
  dst.kind = src.kind;
  dst.i = src.i;
  dst.r = src.r;
  dst.s.assign(src.s.data(), src.s.size());
}

}  // namespace

// ---- Opening and closing -------------------------------------------------------------------------

void Cursor::open(DbHandle* db, const std::string& table, int mode) {
  // Only bits 0 to 2 may be set, and the low two bits must be both clear or both set: modes 1 and
  // 2 are refused, 0 is a shared open and 3 is an exclusive one.
  if (mode < 0 || (mode & ~7) || ((mode & 3) != 0 && (mode & 3) != 3))
    fail(kInvalidParameter, "Unknown table open mode " + std::to_string(mode));
  dbh = db;
  conn = db->conn;
  codec.oem = db->oem;
  meta = conn->meta(table);
  // Walks and bookmarks both rest on rowid, so a WITHOUT ROWID table is refused before any lock is
  // taken; `meta` and `conn` are dropped first so the cursor is left closed.
  if (meta->def.withoutRowid) {
    meta.reset();
    conn.reset();
    fail(kNotSupported, "Table " + table + " has no row ids (WITHOUT ROWID) and cannot be walked by bookmark");
  }
  tableName = meta->def.name;
  openMode = mode;
  readOnly = (mode & RCX_TABLE_READONLY) != 0;
  exclusive = (mode & 3) == 3;
  // The lock is taken on one byte of a lock file, chosen by the table's name: a read lock for a
  // shared open and a write lock for an exclusive one, so an exclusive open conflicts with every
  // other open of the table.
  tableLockFd = locks::openLockFile(conn->file);
  tableLockByte = locks::tableByte(tableName);
  if (!locks::lock(tableLockFd.get(), exclusive ? F_WRLCK : F_RDLCK, tableLockByte, 0)) {
    // Everything taken so far is released before failing, so a failed open needs no close.
    tableLockFd.reset();
    meta.reset();
    conn.reset();
    // An exclusive request fails when anyone else has the table open; a shared one fails only when
    // another cursor holds it exclusively.
    if (exclusive) fail(kTableInUse, "Table " + table + " is open in another cursor");
    fail(kTableLocked, "Table " + table + " is open exclusively in another cursor");
  }
  // A table with an owner starts unusable here; `checkUsable` then admits it only when bit 1 of
  // its access mode is set.
  ownerOk = meta->def.owner.empty();
  conn->cursors.push_back(this);
  // With no index, `segs` stays empty and every walk is ordered by rowid alone.
  index = -1;
  buildSegments();
  pos = Pos::Before;
}

void Cursor::close() {
  // The walker and statements belong to the connection's database, so they are released while
  // `conn` is still held.
  if (conn) {
    cancelPrepared();
    resetWalker();
    dropStatements();
    auto& v = conn->cursors;
    // Removes every entry for this cursor from the connection's list, which `open` filled.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  // The remaining fields are put back to the state of a cursor that was never opened, so the
  // object can be opened again.
  tableLockFd.reset();
  conn.reset();
  meta.reset();
  dbh = nullptr;
  tableName.clear();
  pending = false;
  pendingDef = kxstore::TableDef{};
  readOnly = exclusive = false;
  ownerOk = true;
  securedOption = false;
  index = -1;
  segs.clear();
  pos = Pos::Before;
  rowid = 0;
  key.clear();
  keyValid = false;
  live = nullptr;
  mat.clear();
  matValid = false;
  walker = Walker{};
  upd = Upd::None;
  prep.clear();
  orig.clear();
  blobLoaded.clear();
  blobDirty.clear();
  recordLockHeld = false;
  chains.clear();
  nextTag = 1;
  for (auto& k : keys) k.clear();
  lo = hi = Bound{};
  mardexKey.clear();
  mardexFilter.clear();
}

void Cursor::reloadMeta() {
  conn->forgetMeta();
  // The index name is read before `meta` is replaced, because only the old definition knows it.
  std::string currentIndex = index >= 0 ? meta->def.indexes[size_t(index)].name : std::string();
  // `resetWalker` runs before `dropStatements` so that the current record's key can still be read
  // from its statement.
  resetWalker();
  dropStatements();
  meta = conn->meta(tableName);
  index = -1;
  // The index is found again by name, ignoring case, since its position in the new list may
  // differ; if it is gone, `index` stays -1 and the order falls back to rowid.
  if (!currentIndex.empty())
    for (size_t i = 0; i < meta->def.indexes.size(); ++i)
      if (lower(meta->def.indexes[i].name) == lower(currentIndex)) index = int(i);
  buildSegments();
  // The old key was built for the old segments, so it must be read again.
  keyValid = false;
  matValid = false;
}

void Cursor::checkUsable() const {
  if (!conn) fail(kInvalidTable, "The table is not open");
  // An owned table is still readable when bit 1 of its access mode allows it.
  if (!ownerOk && meta && !(meta->def.accessMode & 1))
    fail(kAccessDenied, "Table " + tableName + " has an owner; give the owner name to use it");
}

void Cursor::checkWritable() const {
  checkUsable();
  if (readOnly) fail(kPermissionDenied, "Table " + tableName + " was opened read-only");
  if (conn->readOnly) fail(kFileAccessDenied, "The database file cannot be written");
  if (!ownerOk) fail(kAccessDenied, "Table " + tableName + " has an owner; give the owner name to change it");
}

const kxstore::ColumnDef& Cursor::column(std::uint32_t columnId) const {
  // Column ids are 1-based: 0 and any id above the column count fail.
  if (columnId < 1 || columnId > meta->def.columns.size())
    fail(kBadColumnId, "Column id " + std::to_string(columnId) + " is out of range: table " + tableName + " has " +
                           std::to_string(meta->def.columns.size()) + " columns");
  return meta->def.columns[columnId - 1];
}

// ---- Statements ---------------------------------------------------------------------------------

sqlite3_stmt* Cursor::stmt(const std::string& sql) {
  // Statements are cached by their SQL text. A cached statement is reset before reuse; its
  // bindings stay set, so every caller binds every parameter again.
  auto it = cache.find(sql);
  if (it != cache.end()) {
    sqlite3_reset(it->second.get());
    return it->second.get();
  }
  // When the cache reaches 64 shapes it is emptied, except for the statements that `walker.st` and
  // `live` point to, which must stay valid.
  if (cache.size() >= 64) {
    // A cursor rarely needs many shapes; drop the idle ones.
    for (auto i = cache.begin(); i != cache.end();) {
      if (i->second.get() != walker.st && i->second.get() != live) i = cache.erase(i);
      else ++i;
    }
  }
  kxstore::Statement st(conn->db, sql, SQLITE_PREPARE_PERSISTENT);
  if (st.rc() != SQLITE_OK) failSqlite(conn->db, st.rc(), "Preparing a read of table " + tableName);
  return cache.emplace(sql, std::move(st)).first->second.get();
}

void Cursor::dropStatements() {
  // The pointers are cleared first so that none of them refers to a statement the cache is about
  // to drop.
  live = nullptr;
  walker.st = nullptr;
  insertStmt = kxstore::Statement();
  cache.clear();
}

void Cursor::resetWalker() {
  if (walker.st) {
    // When the walk's statement also holds the current record, its key is copied before the reset
    // discards the row, but only while the connection's generation still matches the one the row
    // was stepped in.
    if (live == walker.st) {
      // Keep the current record's key for re-anchoring a walk from it later.
      if (!keyValid && liveGen == conn->gen) captureKey(live);
      live = nullptr;
    }
    sqlite3_reset(walker.st);
  }
  walker.st = nullptr;
  walker.stages.clear();
  walker.stage = 0;
  walker.dir = 0;
  // Marking the walker exhausted forces the next move to build a new walk instead of stepping on.
  walker.exhausted = true;
  walker.searching = false;
}

void Cursor::detach() {
  // The key of the current record is already captured; the record itself is read again by
  // its row id when needed.
  resetWalker();
  live = nullptr;
}

void Cursor::refreshPoint() {
  Session* s = session();
  // Outside a transaction and with stability 0, the connection's snapshot is released before a
  // fresh positioning.
  if (s && !s->inTransaction() && s->stability == 0) conn->releaseSnapshot();
}

void Cursor::buildSegments() {
  segs.clear();
  if (index < 0) return;
  for (const auto& seg : meta->def.indexes[size_t(index)].segments) {
    Segment s;
    // `columnNo` is 1-based; `col` is 0-based.
    s.col = seg.columnNo - 1;
    s.desc = seg.descending();
    std::string coll = seg.collation;
    // `noCase` tells the per-record comparisons (`compareValues`) to order values as the index's
    // collation does.
    s.noCase = coll == "NOCASE" || coll == kxstore::kNoCaseCollation;
    s.expr = kxstore::quoteIdent(meta->def.columns[size_t(s.col)].name);
    // A non-binary collation goes into the expression itself, so ORDER BY and every comparison in
    // a stage use the index's collation and SQLite can seek with the index.
    if (!coll.empty() && coll != "BINARY") s.expr += " COLLATE " + coll;
    segs.push_back(std::move(s));
  }
}

// ---- Walking ------------------------------------------------------------------------------------

void Cursor::buildWalker(int dir, int kind, const std::vector<Value>& anchor, std::int64_t anchorRowid, bool searching) {
  resetWalker();
  walker.dir = dir;
  walker.gen = conn->gen;
  walker.exhausted = false;
  walker.searching = searching;
  std::string base = "SELECT " + meta->selectList + " FROM " + meta->from;
  std::string order = " ORDER BY ";
  // A segment is sorted DESC when its own direction differs from the walk's: walking back over an
  // ascending segment, or forward over a descending one. Rowid comes last, in the walk's
  // direction, to order records with equal keys.
  for (const auto& s : segs) order += s.expr + ((s.desc != (dir < 0)) ? " DESC, " : ", ");
  order += dir < 0 ? "rowid DESC" : "rowid";

  // A range's bounds on the first segment go into every stage, so SQLite's index scan stops
  // there itself; bounds over more segments are checked further per record (acceptRow).
  // Filter terms join them (filterSql).
  std::string bounds;
  std::vector<Value> boundBinds;
  if (!segs.empty()) {
    auto addBound = [&](const Bound& b, bool low) {
      if (!b.set || b.vals.empty() || b.vals[0].isNull()) return;
      // `lo` is the start in index order, so on a descending segment it becomes `<=`; a NULL first
      // value adds no bound at all.
      bool atLeast = low != segs[0].desc;
      bounds += (bounds.empty() ? "" : " AND ") + segs[0].expr + (atLeast ? " >= ?" : " <= ?");
      boundBinds.push_back(b.vals[0]);
    };
    addBound(lo, true);
    addBound(hi, false);
  }
  // Filter terms SQLite decides with their own meaning narrow every stage, so that an index
  // on a filtered column can serve and rows that fail never reach acceptRow.
  filterSql(bounds, boundBinds);
  // Each stage puts its own terms first and the bounds after, so that the bind order (anchor
  // values, then bound values) matches the order of the `?` placeholders.
  auto add = [&](std::string where, std::vector<Value> binds) {
    if (!bounds.empty()) {
      where += (where.empty() ? "" : " AND ") + bounds;
      binds.insert(binds.end(), boundBinds.begin(), boundBinds.end());
    }
    walker.stages.push_back(Stage{base + (where.empty() ? "" : " WHERE " + where) + order, std::move(binds)});
  };
  // `IS` rather than `=` so that a NULL key value matches records whose segment is NULL.
  auto equalPrefix = [&](size_t j, std::string& where, std::vector<Value>& binds) {
    for (size_t i = 0; i < j; ++i) {
      if (!where.empty()) where += " AND ";
      where += segs[i].expr + " IS ?";
      binds.push_back(anchor[i]);
    }
  };
  // Rows beyond the anchor's value of segment j, the segments before it equal.
  auto beyond = [&](size_t j) {
    const Segment& s = segs[j];
    const Value& k = anchor[j];
    auto stage = [&](const std::string& cond, bool bindK) {
      std::string where;
      std::vector<Value> binds;
      equalPrefix(j, where, binds);
      if (!where.empty()) where += " AND ";
      where += s.expr + cond;
      if (bindK) binds.push_back(k);
      add(where, std::move(binds));
    };
    // SQLite sorts NULL first: after every value in ascending order, before them descending.
    bool up = (dir > 0) != s.desc;  // walking toward larger values
    // A NULL anchor has only non-NULL records beyond it, and only when the order the walk reads in
    // is ascending; otherwise nothing lies beyond it.
    if (k.isNull()) {
      if ((dir > 0) == !s.desc) stage(" IS NOT NULL", false);
      return;
    }
    stage(up ? " > ?" : " < ?", true);
    if (!up) stage(" IS NULL", false);
  };

  // Kind 0: the whole range in index order, in one stage.
  if (kind == 0) {
    add("", {});
    return;
  }
  // Kind 1: the records after one given record. For segments (a, b), anchor (5, 'x') and rowid 12,
  // walking forward and ascending, the stages are `a IS 5 AND b IS 'x' AND rowid > 12`, then `a IS
  // 5 AND b > 'x'`, then `a > 5`.
  if (kind == 1) {
    std::string where;
    std::vector<Value> binds;
    equalPrefix(segs.size(), where, binds);
    if (!where.empty()) where += " AND ";
    where += dir > 0 ? "rowid > ?" : "rowid < ?";
    binds.push_back(Value::integer(anchorRowid));
    add(where, std::move(binds));
    // `j` counts down from the last segment, so the innermost stage comes first and the stages
    // follow each other in index order.
    for (size_t j = segs.size(); j-- > 0;) beyond(j);
    return;
  }
  // kind 2: the rows at or beyond a key prefix.
  size_t m = std::min(anchor.size(), segs.size());
  std::string where;
  std::vector<Value> binds;
  equalPrefix(m, where, binds);
  add(where, std::move(binds));
  for (size_t j = m; j-- > 0;) beyond(j);
}

ValueRef Cursor::rowValue(sqlite3_stmt* st, int col, Value& scratch) {
  // A position of -1 means the column is not in the walk's select list. It is then read by the row
  // id in result column 0, and a missing row reads as NULL.
  int p = meta->selectPos[size_t(col)];
  if (p >= 0) return columnRef(st, p);
  // Long values are not part of the walk's select; read them by row id.
  std::int64_t rid = sqlite3_column_int64(st, 0);
  std::string sql = "SELECT " + kxstore::quoteIdent(meta->def.columns[size_t(col)].name) + " FROM " + meta->from + " WHERE rowid=?1";
  sqlite3_stmt* q = conn->prepare(sql);
  sqlite3_bind_int64(q, 1, rid);
  int rc = sqlite3_step(q);
  scratch = rc == SQLITE_ROW ? columnValue(q, 0) : Value{};
  sqlite3_reset(q);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) failSqlite(conn->db, rc, "Reading a long value");
  // The result refers to `scratch`, so the caller's scratch value must outlive its use.
  return scratch;
}

void Cursor::captureKey(sqlite3_stmt* st) {
  key.resize(segs.size());
  // The key values are copied out of the statement so they survive its reset.
  for (size_t i = 0; i < segs.size(); ++i) assign(key[i], columnRef(st, meta->selectPos[size_t(segs[i].col)]));
  keyValid = true;
}

int Cursor::compareToBound(sqlite3_stmt* st, const Bound& b) {
  Value scratch;
  // Only as many segments are compared as the bound has. The sign is flipped on descending
  // segments so the result is in index order: with a bound of 5 on a descending segment, a value
  // of 7 compares positive, is flipped to negative, and the record lies before the bound.
  for (size_t i = 0; i < b.vals.size() && i < segs.size(); ++i) {
    int c = compareValues(rowValue(st, segs[i].col, scratch), b.vals[i], segs[i].noCase);
    if (segs[i].desc) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

bool Cursor::matchesSearch(sqlite3_stmt* st, bool& stop) {
  // Parts are matched to segments by column; the leading exact parts must be equal (the walk
  // started at them, so the first difference ends the search), other exact parts are checked.
  const auto& parts = keys[RCX_KEY_SEARCH];
  Value scratch;
  bool leading = true;
  for (size_t i = 0; i < segs.size(); ++i) {
    const KeyPart* part = nullptr;
    for (const auto& p : parts)
      if (p.col == segs[i].col) {
        part = &p;
        break;
      }
    // A missing or nearest part ends the leading run; after that, a mismatch on an exact part only
    // skips the record.
    if (!part) {
      leading = false;
      continue;
    }
    if (part->nearest) {
      leading = false;
      continue;
    }
    if (compareValues(rowValue(st, segs[i].col, scratch), part->v, segs[i].noCase) != 0) {
      // Records that are equal on the leading parts sit together in index order, so the first one
      // that differs there ends the search.
      if (leading) stop = true;
      return false;
    }
  }
  return true;
}

bool Cursor::acceptRow(sqlite3_stmt* st, bool& stop) {
  stop = false;
  // One-segment bounds are part of the stages' SQL already.
  if ((lo.set && lo.vals.size() > 1) || (hi.set && hi.vals.size() > 1)) {
    if (walker.dir > 0) {
      if (hi.set && compareToBound(st, hi) > 0) {
        stop = true;
        return false;
      }
      if (lo.set && compareToBound(st, lo) < 0) return false;
    } else {
      if (lo.set && compareToBound(st, lo) < 0) {
        stop = true;
        return false;
      }
      if (hi.set && compareToBound(st, hi) > 0) return false;
    }
  }
  // `searching` is cleared once a record is accepted, so the search key only decides the first
  // record of a walk.
  if (walker.searching && !matchesSearch(st, stop)) return false;
  return chains.empty() || passesFilters(st);
}

std::int32_t Cursor::step() {
  for (;;) {
    // Each stage's statement is opened only when the one before it has run dry, and its parameters
    // are bound from position 1 upward.
    if (!walker.st) {
      if (walker.stage >= walker.stages.size()) {
        walker.exhausted = true;
        return kNoCurrentRecord;
      }
      const Stage& sg = walker.stages[walker.stage];
      walker.st = stmt(sg.sql);
      for (size_t i = 0; i < sg.binds.size(); ++i) bindChecked(conn->db, walker.st, int(i) + 1, sg.binds[i]);
    }
    int rc = sqlite3_step(walker.st);
    if (rc == SQLITE_ROW) {
      bool stop = false;
      if (acceptRow(walker.st, stop)) {
        pos = Pos::On;
        rowid = sqlite3_column_int64(walker.st, 0);
        // The key is read from the statement only when the walk is left (see resetWalker).
        keyValid = false;
        live = walker.st;
        liveGen = conn->gen;
        matValid = false;
        walker.searching = false;
        return kOk;
      }
      // A rejected record without `stop` just moves on to the next row.
      if (!stop) continue;
      rc = SQLITE_DONE;
      // A stop counts as the end of every stage: after the increment below, the next loop returns
      // `kNoCurrentRecord`.
      walker.stage = walker.stages.size();
    }
    // Resetting the statement discards its row, so `live` must no longer point at it.
    if (live == walker.st) live = nullptr;
    sqlite3_reset(walker.st);
    walker.st = nullptr;
    if (rc != SQLITE_DONE) {
      // The walk is marked exhausted before throwing so a later move builds a new walk instead of
      // stepping a failed one.
      walker.exhausted = true;
      failSqlite(conn->db, rc, "Reading table " + tableName);
    }
    ++walker.stage;
  }
}

bool Cursor::fetchCurrent() {
  // The SQL text is the same every time, so `stmt` serves the cached statement after the first
  // fetch.
  std::string sql = "SELECT " + meta->selectList + " FROM " + meta->from + " WHERE rowid=?1";
  sqlite3_stmt* q = stmt(sql);
  sqlite3_bind_int64(q, 1, rowid);
  int rc = sqlite3_step(q);
  if (rc == SQLITE_ROW) {
    mat.resize(meta->def.columns.size());
    for (int c = 0; c < meta->columnCount(); ++c) {
      int p = meta->selectPos[size_t(c)];
      // Columns outside the select list are stored as NULL here; `currentValue` reads those
      // through `blobValue` instead.
      if (p >= 0) assign(mat[size_t(c)], columnRef(q, p));
      else mat[size_t(c)] = Value{};
    }
    // The fetch also refreshes `key`, and `matGen` records which generation the copy belongs to.
    captureKey(q);
    matValid = true;
    matGen = conn->gen;
  }
  sqlite3_reset(q);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failSqlite(conn->db, rc, "Reading a record of " + tableName);
  matValid = false;
  return false;
}

bool Cursor::ensureKey() {
  // A key counts only if it has one value per current segment; otherwise it is fetched again by
  // row id, which fails when the record has been deleted.
  if (keyValid && key.size() == segs.size()) return true;
  if (pos == Pos::On && fetchCurrent()) return true;
  return false;
}

ValueRef Cursor::currentValue(int col, Value& scratch) {
  // While an insert or update is prepared, reads return the prepared values.
  if (upd != Upd::None) return prep[size_t(col)];
  if (meta->selectPos[size_t(col)] < 0) {
    scratch = blobValue(col);
    return scratch;
  }
  // The live statement row is used while its generation is current; otherwise the materialised
  // copy is used, fetched again if it is stale.
  if (live && liveGen == conn->gen) return columnRef(live, meta->selectPos[size_t(col)]);
  if (!matValid || matGen != conn->gen) {
    if (!fetchCurrent()) {
      // A record that has vanished leaves the cursor in the gap where it stood.
      pos = Pos::Gap;
      fail(kNoCurrentRecord, "The current record was deleted");
    }
  }
  return mat[size_t(col)];
}

Value Cursor::blobValue(int col) {
  std::string sql = "SELECT " + kxstore::quoteIdent(meta->def.columns[size_t(col)].name) + " FROM " + meta->from + " WHERE rowid=?1";
  sqlite3_stmt* q = conn->prepare(sql);
  sqlite3_bind_int64(q, 1, rowid);
  int rc = sqlite3_step(q);
  Value v = rc == SQLITE_ROW ? columnValue(q, 0) : Value{};
  sqlite3_reset(q);
  // SQLITE_DONE means the row is gone, so the cursor moves to the gap before the error.
  if (rc == SQLITE_DONE) {
    pos = Pos::Gap;
    fail(kNoCurrentRecord, "The current record was deleted");
  }
  if (rc != SQLITE_ROW) failSqlite(conn->db, rc, "Reading a long value of " + tableName);
  return v;
}

// ---- Moves ---------------------------------------------------------------------------------------

std::int32_t Cursor::firstOrLast(int dir, bool useSearch) {
  refreshPoint();
  if (dir > 0) {
    const auto& parts = keys[RCX_KEY_SEARCH];
    if (useSearch && !parts.empty() && !segs.empty()) {
      // Start at the leading parts of the key.
      std::vector<Value> anchor;
      // The anchor takes the search parts of the leading segments up to the first segment with no
      // part. For segments (a, b, c) with parts for a and c, the anchor is a's value alone, and
      // `matchesSearch` checks c.
      for (const auto& s : segs) {
        const KeyPart* part = nullptr;
        for (const auto& p : parts)
          if (p.col == s.col) {
            part = &p;
            break;
          }
        if (!part) break;
        anchor.push_back(part->v);
      }
      // With no leading part, a range start still gives the walk somewhere to begin.
      if (anchor.empty() && lo.set) anchor = lo.vals;
      // `searching` is true even for a kind 0 walk, so the search key still filters the first
      // record.
      buildWalker(+1, anchor.empty() ? 0 : 2, anchor, 0, true);
    } else if (lo.set) {
      buildWalker(+1, 2, lo.vals, 0, false);
    } else {
      buildWalker(+1, 0, {}, 0, false);
    }
  } else {
    // Walking backward from `hi` as a kind 2 anchor includes the records equal to its prefix.
    if (hi.set) buildWalker(-1, 2, hi.vals, 0, false);
    else buildWalker(-1, 0, {}, 0, false);
  }
  return step();
}

std::int32_t Cursor::moveRelative(int dir) {
  // The open walk is continued only in the same direction, in the same generation, and while it
  // has a statement or stages left.
  if (walker.dir == dir && !walker.exhausted && walker.gen == conn->gen && (walker.st || walker.stage < walker.stages.size()))
    return step();
  switch (pos) {
    case Pos::Before:
      // Before the first record, moving back finds nothing and moving forward starts at the first;
      // After mirrors this.
      if (dir < 0) return kNoCurrentRecord;
      return firstOrLast(+1);
    case Pos::After:
      if (dir > 0) return kNoCurrentRecord;
      return firstOrLast(-1);
    default:
      break;
  }
  // From a record or a gap, a new walk is anchored at the stored key and row id; kind 1 leaves out
  // the anchor record itself.
  if (!ensureKey()) {
    // The record is gone and its key unknown: start again from the matching end.
    return firstOrLast(dir);
  }
  // `anchor` is a copy, so nothing that rewrites `key` while the walk is built can change the
  // stages' bindings.
  std::vector<Value> anchor = key;
  buildWalker(dir, 1, anchor, rowid, false);
  return step();
}

std::int32_t Cursor::move(std::uint32_t code) {
  checkUsable();
  materialise();
  cancelPrepared();
  switch (code) {
    case RCX_MoveFirst: return firstOrLast(+1);
    case RCX_MoveLast: return firstOrLast(-1);
    case RCX_MoveNext: return moveRelative(+1);
    case RCX_MovePrev: return moveRelative(-1);
    default: fail(kInvalidParameter, "Unknown move code " + std::to_string(code));
  }
}

// ---- Bookmarks, counts, percentages ---------------------------------------------------------------

std::int32_t Cursor::bookmark(std::int64_t& out) {
  checkUsable();
  materialise();
  if (upd == Upd::Insert || pos != Pos::On) return kNoCurrentRecord;
  // Bookmarks are positive 32-bit values, so larger row ids cannot be given out.
  if (rowid < 1 || rowid > INT32_MAX) fail(kInvalidBookmark, "The record's row id does not fit a bookmark");
  out = rowid;
  return kOk;
}

std::int32_t Cursor::gotoBookmark(std::int64_t b) {
  checkUsable();
  materialise();
  // A prepared record stays when the bookmark is its own (or, for an insert, none).
  if (upd == Upd::Update && b == updRowid) return kOk;
  if (b < 1) {
    if (upd == Upd::Insert) return kNoSuchRecord;
    return kNoSuchRecord;
  }
  refreshPoint();
  // The row is probed with `fetchCurrent`; when it is missing, the old position is restored and
  // the cursor stays where it was.
  std::int64_t saved = rowid;
  Pos savedPos = pos;
  rowid = b;
  if (!fetchCurrent()) {
    rowid = saved;
    pos = savedPos;
    keyValid = false;
    return kNoSuchRecord;
  }
  // On success any prepared record and open walk are dropped; `fetchCurrent` has already filled
  // `mat` and `key`, so the next move anchors at the new row.
  cancelPrepared();
  resetWalker();
  pos = Pos::On;
  live = nullptr;
  return kOk;
}

namespace {
// Walks a cursor's visible records without moving it.
struct SavedPosition {
  Cursor& c;
  Cursor::Pos pos;
  std::int64_t rowid;
  std::vector<Value> key;
  bool keyValid;
  explicit SavedPosition(Cursor& cur) : c(cur), pos(cur.pos), rowid(cur.rowid), key(cur.key), keyValid(cur.keyValid) {}
  // The walk statement is reset, so `live` is cleared and the next read fetches the restored row
  // by its row id.
  ~SavedPosition() {
    c.resetWalker();
    c.pos = pos;
    c.rowid = rowid;
    c.key = key;
    c.keyValid = keyValid;
    c.live = nullptr;
  }
};
}  // namespace

std::int32_t Cursor::recordCount(std::int64_t& out) {
  checkUsable();
  materialise();
  // With no range and no filters, SQLite counts the rows directly; otherwise the records are
  // walked and counted under the range and filters.
  if (!lo.set && !hi.set && chains.empty()) {
    sqlite3_stmt* q = conn->prepare("SELECT count(*) FROM " + meta->from);
    int rc = sqlite3_step(q);
    out = rc == SQLITE_ROW ? sqlite3_column_int64(q, 0) : 0;
    sqlite3_reset(q);
    if (rc != SQLITE_ROW) failSqlite(conn->db, rc, "Counting the records of " + tableName);
    return kOk;
  }
  SavedPosition keep(*this);
  std::int64_t n = 0;
  // The search key is left out so that it does not restrict the count.
  for (std::int32_t r = firstOrLast(+1, false); r == kOk; r = step()) ++n;
  out = n;
  return kOk;
}

std::int32_t Cursor::findPercentage(std::int32_t& out) {
  checkUsable();
  materialise();
  if (pos != Pos::On || upd == Upd::Insert) return kNoCurrentRecord;
  if (!ensureKey()) return kNoCurrentRecord;
  std::int64_t total = 0;
  // `recordCount` saves and restores the position itself.
  recordCount(total);
  std::int64_t before = 0;
  {
    SavedPosition keep(*this);
    std::vector<Value> anchor = key;
    // A backward kind 1 walk from the current record counts the records before it.
    buildWalker(-1, 1, anchor, rowid, false);
    while (step() == kOk) ++before;
  }
  if (total <= 0) return kNoCurrentRecord;
  // The result is in hundredths of a percent: with 200 records and 49 before, (49 + 1) × 10000 /
  // 200 = 2500, that is 25.00%.
  out = std::int32_t(std::min<std::int64_t>(10000, std::llround(double(before + 1) * 10000.0 / double(total))));
  return kOk;
}

std::int32_t Cursor::getByPercentage(std::int32_t p) {
  checkUsable();
  materialise();
  if (p < 0 || p > 10000) fail(kInvalidParameter, "A percentage is 0 to 10000 hundredths");
  std::int64_t total = 0;
  recordCount(total);
  if (total == 0) return kNoCurrentRecord;
  // Example: p = 2500 with 200 records gives target 50, reached by taking the first record and
  // stepping 49 times; p = 0 gives 0, which is clamped to the first record.
  std::int64_t target = std::llround(double(total) * p / 10000.0);
  target = std::clamp<std::int64_t>(target, 1, total);
  cancelPrepared();
  std::int32_t r = firstOrLast(+1, false);
  for (std::int64_t i = 1; i < target && r == kOk; ++i) r = step();
  return r;
}

std::int32_t Cursor::refresh() {
  checkUsable();
  materialise();
  refreshPoint();
  resetWalker();
  live = nullptr;
  matValid = false;
  // A deleted current record becomes a gap; a prepared record is kept as it is.
  if (pos == Pos::On && upd == Upd::None && !fetchCurrent()) pos = Pos::Gap;
  return kOk;
}

std::int32_t Cursor::setIndex(const char* name) {
  checkUsable();
  materialise();
  int found = -1;
  // A null or empty name selects no index, so the order is by rowid.
  if (name && *name) {
    checkName(name, "index");
    for (size_t i = 0; i < meta->def.indexes.size(); ++i)
      if (lower(meta->def.indexes[i].name) == lower(name)) found = int(i);
    if (found < 0) fail(kNoSuchIndex, "Table " + tableName + " has no index " + name);
  }
  // Choosing the current index again resets nothing and keeps its range and keys.
  if (found == index) return kOk;
  resetWalker();
  index = found;
  buildSegments();
  // Ranges and search keys are made for one index.
  lo = hi = Bound{};
  keys[RCX_KEY_SEARCH].clear();
  keys[RCX_KEY_RANGE_START].clear();
  keys[RCX_KEY_RANGE_END].clear();
  keyValid = false;
  // A gap has no usable key in the new order, so it becomes the start; a current record keeps its
  // row id and has its key fetched again.
  if (pos == Pos::Gap) pos = Pos::Before;
  return kOk;
}

// ---- Column reads --------------------------------------------------------------------------------

// The common case of a record read: a short column of the record the walk stands on, stored
// in its column's own form. Anything else takes the general path below.
bool Cursor::fastRetrieve(std::uint32_t columnId, void* buf, std::uint32_t size, std::uint32_t* actual, std::int32_t& st) {
  // Any of these sends the read to the general path: no live row, a prepared record, no buffer,
  // OEM text conversion, or a stale generation.
  if (!live || upd != Upd::None || !buf || codec.oem || liveGen != conn->gen) return false;
  const TableMeta& m = *meta;
  // A column id of 0 wraps around to a huge unsigned value, fails this test and reaches
  // `retrieve`, which reports the error.
  if (columnId - 1 >= m.def.columns.size() || (!ownerOk && !(m.def.accessMode & 1))) return false;
  int p = m.selectPos[columnId - 1];
  if (p < 0) return false;
  const kxstore::ColumnDef& col = m.def.columns[columnId - 1];
  // One statement call, then the light value accessors.
  sqlite3_value* val = sqlite3_column_value(live, p);
  int type = sqlite3_value_type(val);
  if (type == SQLITE_NULL) {
    if (actual) *actual = 0;
    st = kNull;
    return true;
  }
  auto* out = static_cast<unsigned char*>(buf);
  switch (col.colClass) {
    case kxstore::kClassInteger: {
      // A value outside the column's 32-bit signed or unsigned range, or not stored as an integer,
      // takes the general path. A negative signed value keeps its two's-complement bits in the
      // conversion.
      if (type != SQLITE_INTEGER || size < 4) return false;
      std::int64_t v = sqlite3_value_int64(val);
      bool u = col.native == kxstore::kNativeUnsigned;
      if (u ? (v < 0 || v > 4294967295LL) : (v < INT32_MIN || v > INT32_MAX)) return false;
      std::uint32_t x = std::uint32_t(v);
      std::memcpy(out, &x, 4);
      if (actual) *actual = 4;
      st = kOk;
      return true;
    }
    case kxstore::kClassDouble:
    case kxstore::kClassCurrency: {
      // Only values stored as reals are copied here; any other storage is left to `decodeValue`.
      if (type != SQLITE_FLOAT || size < 8) return false;
      double d = sqlite3_value_double(val);
      std::memcpy(out, &d, 8);
      if (actual) *actual = 8;
      st = kOk;
      return true;
    }
    case kxstore::kClassVarText: {
      if (type != SQLITE_TEXT) return false;
      const unsigned char* t = sqlite3_value_text(val);
      std::uint32_t n = std::uint32_t(sqlite3_value_bytes(val));
      // The buffer must also hold the terminator: 10 bytes of text in a 10-byte buffer take the
      // general path.
      if (!t || n >= size) return false;
      std::memcpy(out, t, n);
      out[n] = '\0';
      if (actual) *actual = n;
      st = kOk;
      return true;
    }
    default: return false;
  }
}

std::int32_t Cursor::retrieve(std::uint32_t columnId, void* buf, std::uint32_t size, std::uint32_t* actual,
                              const RCX_RETINFO* info) {
  std::int32_t fast;
  // A piecewise read (one with `info`) always takes the general path; `fast` is used only when the
  // fast path reports it handled the read.
  if (!info && fastRetrieve(columnId, buf, size, actual, fast)) return fast;
  checkUsable();
  materialise();
  const kxstore::ColumnDef& col = column(columnId);
  int ci = int(columnId - 1);
  // `actual` is cleared first, so NULL and no-record returns report 0.
  if (actual) *actual = 0;
  if (!buf && size > 0) fail(kInvalidParameter, "No buffer");
  if (info && info->Struct != sizeof(RCX_RETINFO)) fail(kInvalidParameter, "RCX_RETINFO.Struct must be 8");
  // While a record is prepared, columns can be read without a current record.
  if (upd == Upd::None && pos != Pos::On) return kNoCurrentRecord;
  std::uint32_t n = 0;
  if (col.isBlob()) {
    Value scratch;
    ValueRef v;
    if (upd != Upd::None) {
      // A long value is loaded once per prepared record; `orig` keeps a copy of the stored value
      // beside the editable one.
      if (!blobLoaded[size_t(ci)]) {
        prep[size_t(ci)] = blobValue(ci);
        orig[size_t(ci)] = prep[size_t(ci)];
        blobLoaded[size_t(ci)] = 1;
      }
      v = prep[size_t(ci)];
    } else if (info && meta->selectPos[size_t(ci)] < 0) {
      // A read from the start fetches the value afresh (another connection may have changed
      // it); the pieces after it come from the fetched value.
      if (info->LongValue == 0 || pieceSource.col != ci || pieceSource.rowid != rowid || pieceSource.gen != conn->gen) {
        pieceSource.value = blobValue(ci);
        pieceSource.col = ci;
        pieceSource.rowid = rowid;
        pieceSource.gen = conn->gen;
      }
      v = pieceSource.value;
    } else {
      v = currentValue(ci, scratch);
    }
    if (v.isNull()) return kNull;
    std::string conv;
    std::string_view bytes = v.s;
    // Long values stored as numbers are handed out as decimal text.
    if (v.kind != Value::Text && v.kind != Value::Blob) {
      conv = v.kind == Value::Int ? std::to_string(v.i) : std::to_string(v.r);
      bytes = conv;
    } else if (codec.oem && col.colClass == kxstore::kClassLongText) {
      conv = fromOem(bytes);
      bytes = conv;
    }
    // A size of 0 asks for the length only.
    if (size == 0) {
      if (actual) *actual = std::uint32_t(bytes.size());
      return kOk;
    }
    std::uint64_t offset = info ? info->LongValue : 0;
    // An offset at or past the end returns `kOk` with nothing copied.
    if (offset >= bytes.size()) return kOk;
    n = std::uint32_t(std::min<std::uint64_t>(size, bytes.size() - offset));
    std::memcpy(buf, bytes.data() + offset, n);
    if (actual) *actual = n;
    // Example: a 100-byte value read into 40 bytes without `info` copies 40 bytes and returns
    // `kTruncated`; with `info` and an offset of 80 it copies 20 bytes and returns `kOk`.
    return (!info && n < bytes.size()) ? kTruncated : kOk;
  }
  Value scratch;
  ValueRef v = currentValue(ci, scratch);
  if (v.isNull()) return kNull;
  // Short columns are converted by `decodeValue` according to the column's definition and the
  // codec.
  std::int32_t st = decodeValue(col, v, buf, size, n, codec);
  if (actual) *actual = n;
  return st;
}

}  // namespace rcx
