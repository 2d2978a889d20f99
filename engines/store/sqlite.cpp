/*
 * Wraps the SQLite C API. Statement holds one prepared statement and a sticky result code, so
 * callers can chain binds and check once. SavepointScope opens a savepoint that is rolled back
 * unless release() is called. quoteIdent doubles quotes so that a name stays one identifier.
 */
#include "engines/store/sqlite.h"

namespace kxstore {

std::string quoteIdent(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    // Doubling each quote keeps the name a single identifier: a"b becomes "a""b".
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

int execSql(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// ---- Statement --------------------------------------------------------------------------------

Statement::Statement(sqlite3* db, std::string_view sql, unsigned prepareFlags) {
  rc_ = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), prepareFlags, &s_, nullptr);
  // Prepare reports success with no statement for an empty text or a lone comment; MISUSE turns
  // that into an error.
  if (rc_ == SQLITE_OK && !s_) rc_ = SQLITE_MISUSE;  // an empty text or only a comment
  if (rc_ != SQLITE_OK) {
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(s_);
    s_ = o.s_;
    rc_ = o.rc_;
    o.s_ = nullptr;
    o.rc_ = SQLITE_OK;
  }
  return *this;
}

Statement& Statement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int i, std::int64_t v) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(s_, i, v);
  return *this;
}

Statement& Statement::bindNull(int i) {
  if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_null(s_, i);
  return *this;
}

int Statement::step() {
  // A stored error is returned without stepping, while ROW and DONE still allow the next step.
  if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE) return rc_;
  rc_ = sqlite3_step(s_);
  return rc_;
}

int Statement::exec() {
  int r = step();
  while (r == SQLITE_ROW) r = step();
  return r == SQLITE_DONE ? SQLITE_OK : r;
}

void Statement::rewind() {
  if (!s_) return;
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  rc_ = SQLITE_OK;
}

std::string Statement::text(int col) const {
  // The text is fetched before its byte count, the order SQLite needs for the count to match the
  // converted text; a NULL column gives an empty string.
  const unsigned char* t = sqlite3_column_text(s_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s_, col))) : std::string();
}

std::optional<std::string> Statement::optText(int col) const {
  if (isNull(col)) return std::nullopt;
  return text(col);
}

// ---- SavepointScope ---------------------------------------------------------------------------

SavepointScope::SavepointScope(sqlite3* db, const char* name) : db_(db), name_(quoteIdent(name)) {
  rc_ = execSql(db, ("SAVEPOINT " + name_).c_str());
}

SavepointScope::~SavepointScope() {
  if (rc_ == SQLITE_OK && !done_) {
    // Nothing to report from a destructor: a failed rollback leaves the outer transaction to
    // its owner, who sees the error on its next statement.
    execSql(db_, ("ROLLBACK TO " + name_).c_str());
    execSql(db_, ("RELEASE " + name_).c_str());
  }
}

int SavepointScope::release() {
  // Set before the RELEASE, so that even a failed release is not followed by a rollback in the
  // destructor.
  done_ = true;
  return execSql(db_, ("RELEASE " + name_).c_str());
}

}  // namespace kxstore
