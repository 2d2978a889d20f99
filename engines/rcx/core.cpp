/*
 * Maps 32-bit handles to pooled sessions, database handles, cursors and list tables, finds and
 * locks them for the C calls, and turns SQLite results into statuses with text. Objects come from
 * per-kind pools and get a fresh handle in a paged directory that lookups read without a lock. On
 * release they are unregistered before being closed and given back, so a racing lookup finds
 * either the object or an empty slot, and the lockers check the handle again under the session's
 * lock. Failures are kept per session and per thread for the extended error text. Beside these are
 * the byte-lock helpers on a side file, the connection's statement and metadata caches, and moves
 * through a catalogue list by position.
 */
#include "engines/rcx/core.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <algorithm>

namespace rcx {

// ---- Handle registry ---------------------------------------------------------------------------

namespace {

// A handle splits into a page number (its high 20 bits) and a slot in that page (its low 12 bits):
// 4096 slots a page and 2^20 pages cover every 32-bit handle. For example, handle 0x12345 lands on
// page 0x12, slot 0x345.
constexpr unsigned kPageBits = 12;
constexpr std::size_t kPageSize = std::size_t(1) << kPageBits;
constexpr std::size_t kPages = std::size_t(1) << (32 - kPageBits);

// A directory of pages of slots, indexed by handle: lookups take no lock.
std::atomic<std::atomic<Object*>*> g_dir[kPages];
// Serializes only the creation of pages; reading slots takes no lock.
std::mutex g_dirMu;
// Starts at 1 because 0 means "no handle" to every function below.
std::atomic<std::uint32_t> g_next{1};

// Without create, a handle whose page was never made gives nullptr. The page pointer is read again
// under the mutex, so two threads racing to create one page make it once. The release store
// publishes the zeroed slots before any acquiring reader can see the page.
std::atomic<Object*>* slot(std::uint32_t h, bool create) {
  auto& page = g_dir[h >> kPageBits];
  std::atomic<Object*>* p = page.load(std::memory_order_acquire);
  if (!p && create) {
    std::lock_guard<std::mutex> g(g_dirMu);
    p = page.load(std::memory_order_acquire);
    if (!p) {
      p = new std::atomic<Object*>[kPageSize];  // never freed: handles may be looked up at any time
      for (std::size_t i = 0; i < kPageSize; ++i) p[i].store(nullptr, std::memory_order_relaxed);
      page.store(p, std::memory_order_release);
    }
  }
  // The mask keeps the low 12 bits, the slot within the page.
  return p ? &p[h & (kPageSize - 1)] : nullptr;
}

// Recycled objects of each kind. The pools live as long as the process and are never
// destroyed: a program may exit with sessions open, and exit handlers run in no order we
// control, so destroying a session then could touch registries already gone.
struct Pools {
  std::mutex mu;
  std::deque<std::unique_ptr<Session>> sessions;
  std::deque<std::unique_ptr<DbHandle>> dbs;
  std::deque<std::unique_ptr<Cursor>> cursors;
  std::deque<std::unique_ptr<ListTable>> lists;
  std::vector<Session*> freeSessions;
  std::vector<DbHandle*> freeDbs;
  std::vector<Cursor*> freeCursors;
  std::vector<ListTable*> freeLists;
};

Pools& pools() {
  static Pools* p = new Pools;  // never destroyed (see above)
  return *p;
}

// A recycled (or new) object, reset to the state of a new one: the one place pooled objects
// are reset.
template <class T>
T* take(std::deque<std::unique_ptr<T>>& all, std::vector<T*>& freeList) {
  // Takes the most recently returned object or, when none is free, appends a new one that the
  // deque keeps owning. reset runs after the pool mutex is released.
  T* t = nullptr;
  {
    std::lock_guard<std::mutex> g(pools().mu);
    if (!freeList.empty()) {
      t = freeList.back();
      freeList.pop_back();
    } else {
      all.push_back(std::make_unique<T>());
      t = all.back().get();
    }
  }
  t->reset();
  return t;
}

// Only marks the object free; its deque still owns it, so stale lookups keep reaching valid
// memory.
template <class T>
void giveBack(std::vector<T*>& freeList, T* t) {
  std::lock_guard<std::mutex> g(pools().mu);
  freeList.push_back(t);
}

// The last failure on this thread, used when a call has no open session to record it in.
thread_local std::int32_t t_lastStatus = 0;
thread_local std::string t_lastText;

}  // namespace

// Skips 0 when the counter wraps, since 0 marks an unregistered object. The handle is stored in
// the object before its slot is published, so a thread that finds the object also sees its current
// handle.
std::uint32_t registerObject(Object* o) {
  std::uint32_t h;
  do {
    h = g_next.fetch_add(1, std::memory_order_relaxed);
  } while (h == 0);
  o->handle.store(h, std::memory_order_release);
  slot(h, true)->store(o, std::memory_order_release);
  return h;
}

// The exchange makes the clearing happen once: a second call finds 0 and returns. The slot is left
// empty, because a later registration takes the next counter value.
void unregisterObject(Object* o) {
  std::uint32_t h = o->handle.exchange(0);
  if (h == 0) return;
  if (auto s = slot(h, false)) s->store(nullptr, std::memory_order_release);
}

// The result may be an object that is being released or was recycled; lockSession and lockOwned
// confirm it by comparing its handle under the session's lock.
Object* findObject(std::uint32_t h) {
  if (h == 0) return nullptr;
  auto s = slot(h, false);
  return s ? s->load(std::memory_order_acquire) : nullptr;
}

// A session is its own owner.
Session* newSession() {
  Session* s = take(pools().sessions, pools().freeSessions);
  s->owner.store(s);
  registerObject(s);
  return s;
}

// owner is stored before the handle is published, so a lookup that finds the new object sees its
// session.
DbHandle* newDatabase(Session* s) {
  DbHandle* d = take(pools().dbs, pools().freeDbs);
  d->owner.store(s);
  registerObject(d);
  s->dbs.push_back(d);
  return d;
}

Cursor* newCursor(Session* s) {
  Cursor* c = take(pools().cursors, pools().freeCursors);
  c->owner.store(s);
  registerObject(c);
  s->tables.push_back(c);
  return c;
}

ListTable* newList(Session* s) {
  ListTable* l = take(pools().lists, pools().freeLists);
  l->owner.store(s);
  registerObject(l);
  s->tables.push_back(l);
  return l;
}

// Unregisters first so that new lookups fail, then closes the table and drops it from its
// session's list. The session is null for a table that has no owner. isList picks the pool that
// the object came from.
void releaseTable(TableObj* t) {
  Session* s = t->session();
  unregisterObject(t);
  t->close();
  if (s) {
    auto& v = s->tables;
    v.erase(std::remove(v.begin(), v.end(), t), v.end());
  }
  t->owner.store(nullptr);
  if (t->isList()) giveBack(pools().freeLists, static_cast<ListTable*>(t));
  else giveBack(pools().freeCursors, static_cast<Cursor*>(t));
}

// closeDatabase runs only after the handle can no longer be found.
void releaseDatabase(DbHandle* d) {
  Session* s = d->owner.load();
  unregisterObject(d);
  closeDatabase(d);
  if (s) {
    auto& v = s->dbs;
    v.erase(std::remove(v.begin(), v.end(), d), v.end());
  }
  d->owner.store(nullptr);
  giveBack(pools().freeDbs, d);
}

// Each release removes its object from the back of the vector it was taken from, so both loops end
// once their vectors are empty.
void endSession(Session* s) {
  // Tables first (they use the connections), then databases; an open transaction rolls back.
  while (!s->tables.empty()) releaseTable(s->tables.back());
  if (s->inTransaction()) setTransact(s, RCX_LOGGING_OFF, nullptr);
  while (!s->dbs.empty()) releaseDatabase(s->dbs.back());
  // Drops the session's shares of its connections; a Connection is destroyed only when its last
  // shared owner lets go.
  s->conns.clear();
  // The session's handle is cleared only after its tables and databases are gone.
  unregisterObject(s);
  s->owner.store(nullptr);
  giveBack(pools().freeSessions, s);
}

// Restores a new session's state, including the 1000 ms default wait for record locks.
void Session::reset() {
  user.clear();
  password.clear();
  lockWaitMs = 1000;
  stability = 0;
  savepoints.clear();
  savepointCounter = 0;
  conns.clear();
  dbs.clear();
  tables.clear();
  lastStatus = 0;
  lastText.clear();
}

// ---- Lookups -----------------------------------------------------------------------------------

Session* lockSession(std::uint32_t h, Locked& l) {
  // Between the find and the lock the session may be ended and recycled under another handle, so
  // the handle is compared again once the lock is held.
  Object* o = findObject(h);
  if (!o || o->kind != Object::Kind::Session) fail(kInvalidSession, "Session handle " + std::to_string(h) + " is not open");
  auto s = static_cast<Session*>(o);
  l.lock(s->mu);
  if (s->handle.load(std::memory_order_relaxed) != h) {
    l.unlock();
    fail(kInvalidSession, "Session handle " + std::to_string(h) + " is not open");
  }
  l.session = s;
  return s;
}

namespace {

// Finds the object, locks the mutex of the session that owns it, and then confirms under that lock
// that the object still has handle h, still has that owner, and that the session is still open
// (its handle is not 0).
template <class T>
T* lockOwned(std::uint32_t hSes, std::uint32_t h, Object::Kind kind, std::int32_t badStatus, const char* what, Locked& l) {
  Object* o = findObject(h);
  if (!o || o->kind != kind) fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " is not open");
  Session* s = o->owner.load(std::memory_order_acquire);
  if (!s) fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " is not open");
  l.lock(s->mu);
  // Under the session's mutex nothing of it changes: check the object is still what was found.
  std::uint32_t sh = s->handle.load(std::memory_order_relaxed);
  if (o->handle.load(std::memory_order_relaxed) != h || o->owner.load(std::memory_order_relaxed) != s || sh == 0) {
    l.unlock();
    fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " is not open");
  }
  l.session = s;
  // hSes 0 accepts any session. On a mismatch the caller learns whether hSes is an open session at
  // all. The session lock is still held by l when fail throws, and Locked's destructor releases
  // it.
  if (hSes != 0 && sh != hSes) {
    Object* other = findObject(hSes);
    if (!other || other->kind != Object::Kind::Session)
      fail(kInvalidSession, "Session handle " + std::to_string(hSes) + " is not open");
    fail(badStatus, std::string(what) + " handle " + std::to_string(h) + " belongs to another session");
  }
  return static_cast<T*>(o);
}

}  // namespace

DbHandle* lockDatabase(std::uint32_t hSes, std::uint32_t hDb, Locked& l) {
  return lockOwned<DbHandle>(hSes, hDb, Object::Kind::Database, kInvalidDatabase, "Database", l);
}

TableObj* lockTable(std::uint32_t hSes, std::uint32_t hTab, Locked& l) {
  return lockOwned<TableObj>(hSes, hTab, Object::Kind::Table, kInvalidTable, "Table", l);
}

// List tables share only TableObj's interface; every other cursor call goes through this check.
Cursor* asCursor(TableObj* t) {
  if (t->isList()) fail(kNotSupported, "A catalogue list only supports moves, reads and bookmarks");
  return static_cast<Cursor*>(t);
}

// ---- Names ---------------------------------------------------------------------------------------

void checkName(const char* name, const char* what) {
  if (!name) fail(kInvalidName, std::string("No ") + what + " name");
  // The scan is bounded at kMaxNameBytes + 1, so any longer name measures 129 and is refused
  // without being read further.
  size_t n = strnlen(name, kMaxNameBytes + 1);
  if (n == 0 || n > kMaxNameBytes)
    fail(kInvalidName, std::string("A ") + what + " name has 1 to " + std::to_string(kMaxNameBytes) + " bytes");
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(name[i]) < 0x20) fail(kInvalidName, std::string("A ") + what + " name has no control characters");
}

// ---- Errors ------------------------------------------------------------------------------------

void recordError(Session* s, std::int32_t status, const std::string& text) {
  // With no session the text is kept only for this thread.
  if (s) {
    s->lastStatus = status;
    s->lastText = text;
  }
  t_lastStatus = status;
  t_lastText = text;
}

// When hSes names a session, only that session's text is used, and only if its recorded status
// equals code. Otherwise the thread's last failure is used on the same condition.
std::string errorText(std::uint32_t hSes, std::int32_t code) {
  std::string detail;
  if (Object* o = findObject(hSes); o && o->kind == Object::Kind::Session) {
    auto s = static_cast<Session*>(o);
    std::lock_guard<std::mutex> g(s->mu);
    if (s->handle.load() == hSes && s->lastStatus == code) detail = s->lastText;
  } else if (t_lastStatus == code) {
    detail = t_lastText;
  }
  std::string general = describeStatus(code);
  // For example, kNoSuchTable with the detail "There is no table T" gives "There is no table T.";
  // a code that has no general text gives the detail with no full stop added.
  if (detail.empty()) return general;
  if (general.empty()) return detail;
  return detail + ".";
}

// kOk and unknown codes give an empty string, which errorText takes to mean there is no general
// text.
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

// rc & 0xFF reduces an extended SQLite code to its primary code, so each extended variant maps
// like its primary code.
std::int32_t statusForSqlite(int rc) {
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
      // A plain or unique/primary-key constraint counts as a duplicate key, NOT NULL as a missing
      // value, and any other constraint (check, foreign key) as a bad argument.
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT) return kDuplicateKey;
      if (rc == SQLITE_CONSTRAINT_NOTNULL) return kNullNotValid;
      return kInvalidParameter;
    default: return kInvalidParameter;
  }
}

// Binding failures go through failSqlite, so they carry SQLite's message and the matching status.
void bindChecked(sqlite3* db, sqlite3_stmt* st, int idx, const Value& v) {
  int rc = bindValue(st, idx, v);
  if (rc != SQLITE_OK) failSqlite(db, rc, "Passing a value to SQLite");
}

void failSqlite(sqlite3* db, int rc, const std::string& what) {
  std::string text = what;
  if (db) {
    const char* m = sqlite3_errmsg(db);
    if (m && *m) text += ": " + std::string(m);
    int ext = sqlite3_extended_errcode(db);
    // The connection's extended code replaces rc only when both share a primary code, so the error
    // the connection last recorded is used only when it belongs to the failure being reported.
    if ((ext & 0xFF) == (rc & 0xFF)) rc = ext;
  }
  fail(statusForSqlite(rc), text);
}

// ---- Locks ---------------------------------------------------------------------------------------

namespace locks {

namespace {
// Hashes the bytes with xor-then-multiply, folding ASCII upper case to lower so that names
// differing only in case share a lock byte. Only the low 30 bits are kept.
off_t hash30(std::string_view t) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return off_t(h & ((1u << 30) - 1));
}
}  // namespace

// Table bytes lie in [2^61, 2^61 + 2^30), clear of byte 0 for the database and of the record
// range.
off_t tableByte(std::string_view table) { return (off_t(1) << 61) + hash30(table); }

// Record bytes lie in [2^62, 2^62 + 2^61): the name's hash times 2^31 plus the rowid's low 31
// bits. For example, rowid 5 of a table whose hash is 3 locks byte 2^62 + 3*2^31 + 5.
off_t recordByte(std::string_view table, std::int64_t rowid) {
  return (off_t(1) << 62) + (hash30(table) << 31) + off_t(rowid & 0x7FFFFFFF);
}

// Falls back to a read-only descriptor when the file cannot be opened for writing, and returns -1
// when neither open works.
int openLockFile(const std::string& dbFile) {
  std::string f = dbFile + "-kxlock";
  int fd = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

bool lock(int fd, short type, off_t byte, int waitMs) {
  if (fd < 0) return true;  // no lock file (read-only folder): nothing to coordinate
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    // F_OFD_SETLK never waits, so waiting is done by polling every 5 ms until the deadline. With
    // waitMs 0 there is a single try.
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EBADF && type == F_WRLCK) return true;  // a read-only lock file: the data is read-only too
    // Errors other than a conflict or an interrupted call count as taken, as does a missing file.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace locks

// ---- Connections -------------------------------------------------------------------------------

Connection::~Connection() {
  stmts.clear();  // finalized before the connection closes
  if (db) sqlite3_close_v2(db);
  if (lockFd >= 0) ::close(lockFd);
  if (counted) noteFileOpen(file, -1);
}

// Statements are cached by their exact SQL text. A failed prepare throws and caches nothing.
sqlite3_stmt* Connection::prepare(const std::string& sql) {
  auto it = stmts.find(sql);
  if (it != stmts.end()) {
    it->second.rewind();
    return it->second.get();
  }
  kxstore::Statement st(db, sql, SQLITE_PREPARE_PERSISTENT);
  if (st.rc() != SQLITE_OK) failSqlite(db, st.rc(), "Preparing a statement");
  return stmts.emplace(sql, std::move(st)).first->second.get();
}

// The statement is reset before any failure, so the cached statement is never left mid-step.
std::int64_t Connection::schemaVersion() {
  sqlite3_stmt* st = prepare("PRAGMA schema_version");
  int rc = sqlite3_step(st);
  std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_reset(st);
  if (rc != SQLITE_ROW) failSqlite(db, rc, "Reading the schema version");
  return v;
}

std::shared_ptr<const TableMeta> Connection::meta(const std::string& table) {
  std::string key;
  for (char ch : table) key += char(std::tolower(static_cast<unsigned char>(ch)));
  std::int64_t version = schemaVersion();
  auto it = metaCache.find(key);
  if (it != metaCache.end() && it->second->schemaVersion == version) return it->second;
  auto m = std::make_shared<TableMeta>();
  int rc = kxstore::readTable(db, table, m->def);
  if (rc == SQLITE_NOTFOUND) fail(kNoSuchTable, "There is no table " + table);
  if (rc != SQLITE_OK) failSqlite(db, rc, "Reading the definition of table " + table);
  m->schemaVersion = version;
  m->from = kxstore::quoteIdent(m->def.name);
  m->selectList = "rowid";
  int pos = 1;
  for (const auto& c : m->def.columns) {
    if (c.isBlob()) {
      m->selectPos.push_back(-1);
    } else {
      m->selectList += ", " + kxstore::quoteIdent(c.name);
      m->selectPos.push_back(pos++);
    }
    if (c.native == kxstore::kNativeAutoInc) m->hasAutoInc = true;
    m->defaults.push_back(defaultValue(c));
  }
  m->insertSql = "INSERT INTO " + m->from + " (";
  std::string vals;
  for (size_t i = 0; i < m->def.columns.size(); ++i) {
    m->insertSql += (i ? ", " : "") + kxstore::quoteIdent(m->def.columns[i].name);
    vals += i ? ", ?" : "?";
  }
  m->insertSql += ") VALUES (" + vals + ")";
  metaCache[key] = m;
  return m;
}

// Detaching every cursor of the connection lets their statements stop holding the read snapshot.
void Connection::releaseSnapshot() {
  for (Cursor* c : cursors) c->detach();
}

// ---- List tables ---------------------------------------------------------------------------------

std::int32_t ListTable::move(std::uint32_t code) {
  // The row count is made signed so that pos, which may be -1, compares correctly.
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
      // From pos -1 with at least one row, MoveNext lands on row 0.
      if (pos + 1 >= n) return kNoCurrentRecord;
      ++pos;
      return kOk;
    case RCX_MovePrev:
      if (pos <= 0) return kNoCurrentRecord;
      --pos;
      return kOk;
    // fail throws, so this case needs no return.
    default: fail(kInvalidParameter, "Unknown move code " + std::to_string(code));
  }
}

// Column ids are 1-based. A NULL value reports 0 bytes and kNull without touching buf, and other
// values are decoded with default codec options.
std::int32_t ListTable::retrieve(std::uint32_t columnId, void* buf, std::uint32_t size, std::uint32_t* actual,
                                 const RCX_RETINFO*) {
  if (pos < 0 || pos >= long(rows.size())) return kNoCurrentRecord;
  if (columnId < 1 || columnId > cols.size())
    fail(kBadColumnId, "The list has columns 1 to " + std::to_string(cols.size()));
  if (!buf && size > 0) fail(kInvalidParameter, "No buffer");
  const Value& v = rows[size_t(pos)][columnId - 1];
  std::uint32_t n = 0;
  if (v.isNull()) {
    if (actual) *actual = 0;
    return kNull;
  }
  std::int32_t st = decodeValue(cols[columnId - 1], v, buf, size, n, CodecOptions{});
  if (actual) *actual = n;
  return st;
}

// Bookmarks are pos + 1, so 0 is never a bookmark: row 0 gives 1.
std::int32_t ListTable::bookmark(std::int64_t& out) {
  if (pos < 0 || pos >= long(rows.size())) return kNoCurrentRecord;
  out = pos + 1;
  return kOk;
}

// Any bookmark outside 1 to the row count, including 0, is refused without moving.
std::int32_t ListTable::gotoBookmark(std::int64_t b) {
  if (b < 1 || b > std::int64_t(rows.size())) return kNoSuchRecord;
  pos = long(b - 1);
  return kOk;
}

}  // namespace rcx
