/*
 * Implements row movement for the three result kinds. StreamResult steps a SQLite statement one
 * row at a time, honouring a row limit and a first row that the caller already stepped.
 * TableResult moves an index over stored rows. KeysetResult collects row ids once in build(), then
 * re-reads each row by id in load(), marking ids whose row has vanished as deleted. When the
 * scrollable kinds run out of rows, pos ends at count().
 */
#include "engines/odbc/result.h"

namespace kxodbc {

StreamResult::~StreamResult() {
  // Resetting ends SQLite's read of the table, which lets implicit transactions commit.
  if (st_) sqlite3_reset(st_);
}

bool StreamResult::step() {
  onRow_ = false;
  if (done_) return false;
  // pos is rows delivered minus one. With maxRows 3, pos is 2 after three rows, so 2 + 1 >= 3
  // stops before a fourth step.
  if (maxRows_ > 0 && static_cast<SQLULEN>(pos + 1) >= maxRows_) {
    done_ = true;
    sqlite3_reset(st_);
    return false;
  }
  // pending_ means the statement already sits on its first row, so that row is taken without
  // stepping again.
  if (pending_) {
    pending_ = false;
  } else {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_DONE) {
      done_ = true;
      sqlite3_reset(st_);
      return false;
    }
    // The statement is reset before failSqlite throws, so no read stays open.
    if (rc != SQLITE_ROW) {
      done_ = true;
      sqlite3_reset(st_);
      failSqlite(db_, rc);
    }
  }
  ++pos;
  onRow_ = true;
  return true;
}

bool TableResult::step() {
  // With 2 rows and pos 1, pos becomes 2 (after the end) and step reports false.
  if (pos + 1 >= count()) {
    pos = count();
    return false;
  }
  ++pos;
  return true;
}

bool TableResult::load(SQLLEN idx) {
  if (idx < 0 || idx >= count()) return false;
  pos = idx;
  return true;
}

KeysetResult::KeysetResult(sqlite3* db, sqlite3_stmt* query, int rowidCol, kxstore::Statement reread, int ncols)
    : Result(Kind::Keyset, ncols), db_(db), query_(query), rowidCol_(rowidCol), reread_(std::move(reread)) {}

KeysetResult::~KeysetResult() {
  if (query_) sqlite3_reset(query_);
}

void KeysetResult::build() {
  keys_.clear();
  deleted_.clear();
  index_.clear();
  // build() also serves refresh(), so the query is rewound before it runs again.
  sqlite3_reset(query_);
  int rc;
  while ((rc = sqlite3_step(query_)) == SQLITE_ROW) keys_.push_back(sqlite3_column_int64(query_, rowidCol_));
  sqlite3_reset(query_);
  if (rc != SQLITE_DONE) failSqlite(db_, rc);
  deleted_.assign(keys_.size(), 0);
  rowidBookmarks_ = true;
  // A bookmark is a uint32_t, so row ids serve as bookmarks only when every one lies in
  // 1..INT32_MAX.
  for (int64_t k : keys_)
    if (k < 1 || k > INT32_MAX) rowidBookmarks_ = false;
  pos = -1;
  afterEnd = false;
}

bool KeysetResult::step() {
  // load() fails for deleted or vanished rows, so those are skipped.
  while (pos + 1 < count()) {
    ++pos;
    if (load(pos)) return true;
  }
  pos = count();
  return false;
}

bool KeysetResult::load(SQLLEN idx) {
  if (idx < 0 || idx >= count()) return false;
  if (deleted_[static_cast<size_t>(idx)]) return false;
  sqlite3_reset(reread_.get());
  int rc = sqlite3_bind_int64(reread_.get(), 1, keys_[static_cast<size_t>(idx)]);
  if (rc != SQLITE_OK) failSqlite(db_, rc);
  rc = sqlite3_step(reread_.get());
  // No row for the id means it was deleted; marking it spares later loads the query.
  if (rc == SQLITE_DONE) {
    sqlite3_reset(reread_.get());
    deleted_[static_cast<size_t>(idx)] = 1;
    return false;
  }
  if (rc != SQLITE_ROW) {
    sqlite3_reset(reread_.get());
    failSqlite(db_, rc);
  }
  // Values are copied out because the reset below invalidates the statement's columns.
  cur_.resize(static_cast<size_t>(ncols));
  for (int c = 0; c < ncols; ++c) cur_[static_cast<size_t>(c)] = valueOf(reread_.get(), c);
  sqlite3_reset(reread_.get());
  pos = idx;
  return true;
}

SQLLEN KeysetResult::indexOfBookmark(uint32_t b) {
  // Without row-id bookmarks, bookmark b is position b - 1.
  if (!rowidBookmarks_) return b >= 1 && b <= keys_.size() ? static_cast<SQLLEN>(b) - 1 : -1;
  // The id-to-position map is built lazily, on the first lookup after build() cleared it.
  if (index_.empty() && !keys_.empty()) {
    index_.reserve(keys_.size());
    for (size_t k = 0; k < keys_.size(); ++k) index_.emplace(keys_[k], static_cast<SQLLEN>(k));
  }
  auto it = index_.find(static_cast<int64_t>(b));
  return it == index_.end() ? -1 : it->second;
}

}  // namespace kxodbc
