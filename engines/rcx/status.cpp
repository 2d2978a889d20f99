// Statuses: the name rule, the detail of the last failure per session and per thread, the
// general texts of the codes, and SQLite result codes mapped to statuses.
#include "engines/rcx/core.h"

#include <cctype>
#include <cstring>

namespace rcx {

// ---- Names ---------------------------------------------------------------------------------------

void checkName(const char* name, const char* what) {
  // A null name fails before strnlen could read through it; the checks that follow are written on
  // the assumption that fail does not return.
  if (!name) fail(kInvalidName, std::string("No ") + what + " name");
  // strnlen stops at kMaxNameBytes + 1 bytes, so an overlong or unterminated name is never scanned
  // further, and any result above kMaxNameBytes marks the name as too long.
  size_t n = strnlen(name, kMaxNameBytes + 1);
  if (n == 0 || n > kMaxNameBytes)
    fail(kInvalidName, std::string("A ") + what + " name has 1 to " + std::to_string(kMaxNameBytes) + " bytes");
  // Only bytes below 0x20 are refused; bytes of 0x80 and above, as in UTF-8 names, pass.
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(name[i]) < 0x20) fail(kInvalidName, std::string("A ") + what + " name has no control characters");
}

std::string lower(std::string_view s) {
  std::string r(s);
  // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
  // values, which is undefined behaviour; such bytes are folded only as far as the current C
  // locale does.
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// ---- Errors ------------------------------------------------------------------------------------

namespace {

// The calling thread's last failure, for VoskGetExtErrStr without a session.
thread_local std::int32_t t_lastStatus = 0;
// Read only when the code asked about equals t_lastStatus, so the text never answers for a
// different failure.
thread_local std::string t_lastText;

}  // namespace

// A null session still updates the thread copy, so the thread's record always holds its latest
// failure, with or without a session.
void recordError(Session* s, std::int32_t status, const std::string& text) {
  if (s) {
    s->lastStatus = status;
    s->lastText = text;
  }
  t_lastStatus = status;
  t_lastText = text;
}

std::string errorText(std::uint32_t hSes, std::int32_t code) {
  std::string detail;
  // Only a session object takes its detail from its own fields; any other or unknown handle falls
  // back to the calling thread's record, while a session whose handle no longer matches gives no
  // detail at all.
  if (Object* o = findObject(hSes); o && o->kind == Object::Kind::Session) {
    auto s = static_cast<Session*>(o);
    std::lock_guard<SessionLock> g(s->mu);
    // The handle is re-read under the session lock, and the detail is used only when it belongs to
    // the same code the caller asks about, not to an earlier or later failure.
    if (s->handle.load() == hSes && s->lastStatus == code) detail = s->lastText;
  } else if (t_lastStatus == code) {
    detail = t_lastText;
  }
  std::string general = describeStatus(code);
  // When detail exists it replaces the general text: it comes back alone, with a full stop added
  // only when a general text exists; without detail the general text is returned, empty for kOk
  // and unknown codes.
  if (detail.empty()) return general;
  if (general.empty()) return detail;
  return detail + ".";
}

// Returns static strings, so callers may keep the pointer; the empty string for kOk and for codes
// not listed is what errorText reads as no general text.
const char* describeStatus(std::int32_t s) {
  switch (s) {
    case kOk: return "";
    case kNotSupported: return "The operation is not supported";
    case kInvalidName: return "The name is empty, too long or contains control characters";
    case kInvalidParameter: return "An argument of the call is not valid";
    case kInvalidDatabase: return "The database handle is not open";
    case kOutOfMemory: return "Out of memory";
    case kDiskIo: return "The database file could not be read or written";
    case kInvalidPath: return "The database folder does not exist and cannot be made";
    case kNotADatabase: return "The file is not a database";
    case kFileAccessDenied: return "The database file cannot be written";
    case kBufferTooSmall: return "The buffer is too small for the value";
    case kInvalidBookmark: return "A bookmark is 4 bytes";
    case kBufferSizeMismatch: return "The stored value does not fit the column's type";
    case kInvalidSession: return "The session handle is not open";
    case kInvalidSessionOption: return "Unknown session option";
    case kNoSuchDatabase: return "There is no named database of that name";
    case kCorrupt: return "The database file is damaged";
    case kDatabaseLocked: return "Another session has the database open exclusively, or holds it open";
    case kTableLocked: return "Another cursor has the table open exclusively";
    case kTableExists: return "A table of that name exists";
    case kTableInUse: return "The table is open in another cursor";
    case kNoSuchTable: return "There is no table of that name";
    case kInvalidTable: return "The table handle is not open";
    case kPrimaryExists: return "The table has a primary index";
    case kIndexExists: return "The table has an index of that name";
    case kNoSuchIndex: return "The table has no index of that name";
    case kNullNotValid: return "A required column has no value";
    case kFieldTooLong: return "The value is longer than the column allows";
    case kNoSuchColumn: return "No such column";
    case kColumnExists: return "The table has a column of that name";
    case kInvalidColumnType: return "Unknown column class";
    case kCannotIndex: return "Bit and long-value columns cannot be indexed";
    case kBadColumnId: return "The column id is out of range";
    case kNoCurrentRecord: return "There is no record in that direction";
    case kDuplicateKey: return "Duplicate key value";
    case kNoInitUpdate: return "No record is prepared for insert or update";
    case kCannotOpenFile: return "The database file cannot be opened";
    case kDiskFull: return "The disk is full";
    case kPermissionDenied: return "The table was opened read-only";
    case kInvalidAccount: return "Unknown user";
    case kInvalidPassword: return "Wrong password";
    case kAccessDenied: return "Access denied";
    case kNoTransaction: return "No transaction is open";
    case kSavepointNotOpen: return "No save point of that name is open";
    case kSavepointInUse: return "A save point of that name is open";
    case kLoginRequired: return "The database is secured: a user name is required";
    case kTableOpenElsewhere: return "The table is open; close its cursors first";
    case kRecordChanged: return "The record was changed by another user since it was read";
    case kNoSuchRecord: return "The record does not exist";
    case kRecordLocked: return "The record or table is locked by another session";
    case kInvalidDate: return "Invalid date or time";
    case kNull: return "The column is NULL";
    case kTruncated: return "The buffer was too small; the value was cut";
    case kDataTruncated: return "The long value was cut at the column's maximum";
    default: return "";
  }
}

std::int32_t statusForSqlite(int rc) {
  // The low byte of an extended SQLite code is its primary code, so the switch sees, for example,
  // SQLITE_IOERR for every SQLITE_IOERR_* variant.
  switch (rc & 0xFF) {
    case SQLITE_OK: return kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kRecordLocked;
    case SQLITE_FULL: return kDiskFull;
    case SQLITE_IOERR: return kDiskIo;
    case SQLITE_CORRUPT: return kCorrupt;
    case SQLITE_NOTADB: return kNotADatabase;
    case SQLITE_READONLY: return kFileAccessDenied;
    case SQLITE_CANTOPEN: return kCannotOpenFile;
    case SQLITE_PERM:
    case SQLITE_AUTH: return kPermissionDenied;
    case SQLITE_NOMEM: return kOutOfMemory;
    case SQLITE_TOOBIG: return kFieldTooLong;
    case SQLITE_NOTFOUND: return kNoSuchTable;
    case SQLITE_CONSTRAINT:
      // Here rc itself is compared, so the kind of constraint is known only when the caller passes
      // an extended code, as failSqlite does; a plain SQLITE_CONSTRAINT is taken as a duplicate
      // key, and other kinds such as CHECK or foreign-key failures become kInvalidParameter.
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT) return kDuplicateKey;
      if (rc == SQLITE_CONSTRAINT_NOTNULL) return kNullNotValid;
      return kInvalidParameter;
    // Any primary code not listed, such as SQLITE_ERROR or SQLITE_MISUSE, maps to
    // kInvalidParameter.
    default: return kInvalidParameter;
  }
}

void bindChecked(sqlite3* db, sqlite3_stmt* st, int idx, const Value& v) {
  int rc = bindValue(st, idx, v);
  if (rc != SQLITE_OK) failSqlite(db, rc, "Passing a value to SQLite");
}

void failSqlite(sqlite3* db, int rc, const std::string& what) {
  // The text is the caller's description, followed after a colon by SQLite's message for the
  // connection when there is a non-empty one.
  std::string text = what;
  if (db) {
    const char* m = sqlite3_errmsg(db);
    if (m && *m) text += ": " + std::string(m);
    int ext = sqlite3_extended_errcode(db);
    // The connection's extended code replaces rc only when it has the same primary code, so it
    // belongs to this failure: rc 19 (SQLITE_CONSTRAINT) with extended 1299
    // (SQLITE_CONSTRAINT_NOTNULL, 1299 & 0xFF = 19) becomes kNullNotValid instead of
    // kDuplicateKey.
    if ((ext & 0xFF) == (rc & 0xFF)) rc = ext;
  }
  fail(statusForSqlite(rc), text);
}

}  // namespace rcx
