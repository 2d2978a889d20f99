// The engines' SQLite layer: a prepared statement and a save point that own what they hold, and
// the one function that quotes identifiers. Every engine (record manager, ODBC driver, the
// catalogue code) prepares through Statement, so no error path or exception leaves a statement
// unfinalized, and builds identifiers into SQL only through quoteIdent.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kxstore {

// Quotes an identifier for SQL: "a""b" for a"b.
std::string quoteIdent(std::string_view name);

// An SQLite connection closed by its owner's destructor (sqlite3_close_v2: statements still
// open are finalized by their own owners).
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;

// sqlite3_exec without callbacks: SQLITE_OK or the error.
int execSql(sqlite3* db, const char* sql);

// A prepared statement, finalized by its destructor. Move-only. The first failing call
// (prepare, bind or step) sticks in rc(): later binds are skipped and step() returns it, so a
// caller may chain binds and check once.
class Statement {
 public:
  Statement() noexcept = default;
  // Prepares `sql` (one statement); prepareFlags as for sqlite3_prepare_v3 (for example
  // SQLITE_PREPARE_PERSISTENT for statements kept and reused).
  Statement(sqlite3* db, std::string_view sql, unsigned prepareFlags = 0);
  ~Statement() { sqlite3_finalize(s_); }
  Statement(Statement&& o) noexcept : s_(o.s_), rc_(o.rc_) {
    o.s_ = nullptr;
    o.rc_ = SQLITE_OK;
  }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_OK after a successful prepare; the last step's SQLITE_ROW / SQLITE_DONE; or the
  // first error.
  int rc() const { return rc_; }
  bool prepared() const { return s_ != nullptr; }
  sqlite3_stmt* get() const { return s_; }

  Statement& bind(int i, std::string_view v);
  Statement& bind(int i, std::int64_t v);
  Statement& bindNull(int i);
  Statement& bindOpt(int i, const std::optional<std::string>& v) { return v ? bind(i, std::string_view(*v)) : bindNull(i); }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step();
  // Runs to completion: SQLITE_OK or the error.
  int exec();
  // Rewinds for another run with new bindings (sqlite3_reset and sqlite3_clear_bindings);
  // clears a sticky error.
  void rewind();

  std::string text(int col) const;
  std::optional<std::string> optText(int col) const;
  std::int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_OK;
};

// A named save point that rolls back (and ends) unless released. Names are SQL identifiers
// chosen by the caller, never user input.
class SavepointScope {
 public:
  SavepointScope(sqlite3* db, const char* name);
  ~SavepointScope();
  SavepointScope(const SavepointScope&) = delete;
  SavepointScope& operator=(const SavepointScope&) = delete;

  int rc() const { return rc_; }  // of the SAVEPOINT statement
  int release();                  // SQLITE_OK or the error; the destructor then does nothing

 private:
  sqlite3* db_;
  std::string name_;
  int rc_;
  bool done_ = false;
};

}  // namespace kxstore
