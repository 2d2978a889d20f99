// Databases: opening named databases, logins, transactions, table deletion and the catalogue
// lists.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engines/rcx/core.h"
#include "engines/store/dbnames.h"
#include "engines/store/home.h"

namespace rcx {

namespace {

// The database files this process has open (file -> connections). Never destroyed: a
// connection still open at exit unregisters here whenever its owner goes.
struct OpenFiles {
  // Guards count; every read and change of the map happens under this mutex, from any thread.
  std::mutex mu;
  // Maps a database file path to the number of connections open on it; a path with no connections
  // is removed rather than kept at zero.
  std::map<std::string, int> count;
};

OpenFiles& openFiles() {
  // The object is allocated once and never deleted, so connections closed during static
  // destruction at exit still find it.
  static OpenFiles* f = new OpenFiles;
  return *f;
}

bool sameNoCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// '*' and '?' wildcards, ignoring ASCII case.
bool wildcardMatch(std::string_view pat, std::string_view s) {
  // p and i walk the pattern and the subject; star is the position of the last '*' seen, and mark
  // is the subject position that '*' is currently taken to end at.
  size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  auto eq = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
  while (i < s.size()) {
    if (p < pat.size() && (pat[p] == '?' || eq(pat[p], s[i]))) {
      ++p;
      ++i;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::shared_ptr<Connection> openConnection(Session* s, const std::string& file) {
  auto c = std::make_shared<Connection>();
  c->file = file;
  c->session = s;
  // The first attempt asks for read-write access and creates the file if it is missing.
  int rc = sqlite3_open_v2(file.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // Only a file we may not write is opened read-only. Any other failure (a read error, a
    // damaged header) is the answer: a session must not turn read-only over a passing I/O error.
    const int primary = rc & 0xFF;
    // Only the low byte of an extended result code is the primary code, so the mask lets
    // SQLITE_CANTOPEN and its extended forms all fall back to read-only.
    if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY && primary != SQLITE_PERM)
      failSqlite(c->db, rc, "Opening " + file);  // the connection's destructor closes c->db
    // The handle of the failed attempt is closed before the read-only retry, because SQLite may
    // return a handle even when opening fails.
    sqlite3_close_v2(c->db);
    c->db = nullptr;
    rc = sqlite3_open_v2(file.c_str(), &c->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = c->db ? sqlite3_errmsg(c->db) : "cannot open";
      sqlite3_close_v2(c->db);
      c->db = nullptr;
      fail(kCannotOpenFile, "The database file " + file + " cannot be opened: " + msg);
    }
  }
  sqlite3_extended_result_codes(c->db, 1);
  // The session's lock wait becomes the busy timeout, so a locked file is retried for that long
  // before the call returns busy.
  sqlite3_busy_timeout(c->db, s->lockWaitMs);
  kxstore::installExtensions(c->db);
  // A damaged or foreign file shows on the first read.
  rc = sqlite3_exec(c->db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  int primary = rc & 0xFF;
  // This branch runs only when reading failed on a read-only handle and no "-wal" file is beside
  // the database.
  if ((primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN) && sqlite3_db_readonly(c->db, "main") == 1 &&
      access((file + "-wal").c_str(), F_OK) != 0) {
    // A WAL database in a folder we cannot write has no shared-memory file to read through.
    // With no write-ahead log present the file itself is complete: read it as it is.
    sqlite3_close_v2(c->db);
    c->db = nullptr;
    // A plain path is turned into a file URI so that "immutable=1" can be given. '%', '?' and '#'
    // would otherwise be read as URI syntax, so they are percent-escaped; for example "a?b"
    // becomes "file:a%3Fb?immutable=1".
    std::string uri = "file:";
    for (char ch : file) {
      if (ch == '%' || ch == '?' || ch == '#') {
        char esc[4];
        std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned char>(ch));
        uri += esc;
      } else {
        uri += ch;
      }
    }
    uri += "?immutable=1";
    rc = sqlite3_open_v2(uri.c_str(), &c->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(c->db, 1);
      kxstore::installExtensions(c->db);
      rc = sqlite3_exec(c->db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
  }
  // Any failure left over from either read attempt ends the open here.
  if (rc != SQLITE_OK) failSqlite(c->db, rc, "Reading " + file);
  // SQLite reports the actual mode, which also covers the read-only fallback opens above.
  c->readOnly = sqlite3_db_readonly(c->db, "main") == 1;
  if (!c->readOnly) {
    // WAL lets readers and one writer of other sessions and processes work at once; NORMAL
    // synchronisation keeps every commit across a process crash.
    rc = sqlite3_exec(c->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Busy: another session is switching the file to WAL at this moment, which is as good.
    if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY) failSqlite(c->db, rc, "Preparing " + file);
    rc = sqlite3_exec(c->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failSqlite(c->db, rc, "Preparing " + file);
    rc = kxstore::ensureCatalogue(c->db);
    // A catalogue that cannot be written leaves the connection usable for reading only, and is not
    // an error.
    if (rc == SQLITE_READONLY) c->readOnly = true;
    else if (rc != SQLITE_OK) failSqlite(c->db, rc, "Preparing the catalogue of " + file);
  }
  // The lock file carries the byte-range locks for the database and its tables; it is opened after
  // every check above has passed.
  c->lockFd = locks::openLockFile(file);
  noteFileOpen(file, 1);
  // counted marks that this connection has been added to openFiles and must be subtracted again.
  c->counted = true;
  // A transaction of the session covers databases opened while it runs.
  for (const auto& sp : s->savepoints) c->exec(("SAVEPOINT " + sp.sqlName).c_str(), "Joining the transaction");
  return c;
}

struct Login {
  std::string user, password, adminUser, adminPassword;
};

// Each of the user name and the password may carry a second, administrator part after the first
// "___". For example, user "bob___root" and password "pw___rootpw" give user "bob"/"pw" and
// administrator "root"/"rootpw". Without a separator, the administrator part stays empty.
Login splitLogin(std::string user, std::string password) {
  Login l;
  auto u = user.find("___");
  auto p = password.find("___");
  if (u != std::string::npos) {
    l.adminUser = user.substr(u + 3);
    user.resize(u);
  }
  if (p != std::string::npos) {
    l.adminPassword = password.substr(p + 3);
    password.resize(p);
  }
  l.user = user;
  l.password = password;
  return l;
}

}  // namespace

// delta is +1 when a connection opens a file and -1 when it closes it; reaching zero or less
// removes the entry.
void noteFileOpen(const std::string& f, int delta) {
  OpenFiles& files = openFiles();
  std::lock_guard<std::mutex> g(files.mu);
  int& n = files.count[f];
  n += delta;
  if (n <= 0) files.count.erase(f);
}

// True while at least one connection of this process has the file open.
bool fileOpenInProcess(const std::string& file) {
  OpenFiles& files = openFiles();
  std::lock_guard<std::mutex> g(files.mu);
  return files.count.count(file) != 0;
}

std::int32_t openDatabase(Session* s, const char* dbString, int flags, const char* user, const char* password,
                          std::uint32_t* hDb) {
  if (!dbString || !hDb) fail(kInvalidParameter, "No database string or handle address");
  // Any flag bit other than exclusive and OEM is rejected.
  if (flags & ~(RCX_OPEN_EXCLUSIVE | RCX_OPEN_OEM)) fail(kInvalidParameter, "Unknown open flags " + std::to_string(flags));
  *hDb = 0;
  std::string str = dbString;
  std::string host, name = str;
  // A database string of the form "host<TAB>name" names a server; without a tab, the whole string
  // is the name and the host is empty.
  if (auto tab = str.find('\t'); tab != std::string::npos) {
    host = str.substr(0, tab);
    name = str.substr(tab + 1);
  }
  // Only spaces are trimmed, at both ends; tabs and other whitespace stay.
  auto trim = [](std::string& t) {
    while (!t.empty() && (t.back() == ' ')) t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  };
  trim(host);
  trim(name);
  if (kxstore::checkDbName(name) != kxstore::DbStatus::ok)
    fail(kInvalidDatabaseName, "\"" + name + "\" is not a valid database name");
  kxstore::ServerLocation server = kxstore::locateServer(host);
  if (server.kind == kxstore::ServerKind::unknown) fail(kNoSuchDatabase, "The server " + host + " is not known");
  kxstore::ResolvedDb resolved;
  // Names that fail the syntax check are rejected before any server or folder is consulted.
  kxstore::DbStatus st = kxstore::resolveDatabase(server.home, name, resolved, true);
  switch (st) {
    case kxstore::DbStatus::ok: break;
    case kxstore::DbStatus::notFound: fail(kNoSuchDatabase, "There is no named database " + name);
    case kxstore::DbStatus::invalidPath:
    case kxstore::DbStatus::pathTooLong: fail(kInvalidPath, "The folder of database " + name + " cannot be used");
    default: fail(kCannotOpenFile, std::string("The named databases cannot be read: ") + kxstore::describe(st));
  }

  std::shared_ptr<Connection> conn;
  auto it = s->conns.find(resolved.file);
  bool fresh = it == s->conns.end();
  // A session keeps one connection per file, so several handles to the same database share it.
  conn = fresh ? openConnection(s, resolved.file) : it->second;

  // Exclusive opens exclude every other session, in this process or another.
  bool exclusive = (flags & RCX_OPEN_EXCLUSIVE) != 0;
  int want = exclusive ? F_WRLCK : F_RDLCK;
  // A write lock already held covers both kinds of open and is kept. Otherwise the wanted lock is
  // taken; this upgrades a shared read lock when an exclusive open is requested.
  if (conn->dbLock != F_WRLCK && (conn->dbLock != want)) {
    if (!locks::lock(conn->lockFd.get(), short(want), locks::kDatabaseByte, 0)) {
      fail(kDatabaseLocked, exclusive ? "Another session has database " + name + " open"
                                      : "Another session has database " + name + " open exclusively");
    }
    conn->dbLock = want;
  }

  // Logins are checked per database.
  bool secured = kxstore::hasUsers(conn->db);
  std::string loginUser;
  std::uint32_t rights = 0;
  if (secured) {
    // An explicit non-empty user name brings its own password (a null password counts as empty).
    // Otherwise the session's user name and password are used.
    Login l = splitLogin(user && *user ? user : s->user, user && *user ? (password ? password : "") : s->password);
    auto result = kxstore::LoginResult::unknownUser;
    if (!l.user.empty()) result = kxstore::checkLogin(conn->db, l.user, l.password, &rights);
    if (result == kxstore::LoginResult::ok) {
      loginUser = l.user;
    } else if (!l.adminUser.empty()) {
      std::uint32_t r = 0;
      if (kxstore::checkLogin(conn->db, l.adminUser, l.adminPassword, &r) == kxstore::LoginResult::ok &&
          (r & kxstore::kUserAdmin)) {
        result = kxstore::LoginResult::ok;
        loginUser = l.adminUser;
        rights = r;
      }
    }
    if (result != kxstore::LoginResult::ok) {
      // When no handle uses the connection yet, the lock byte taken above is released, so a failed
      // login leaves no lock behind.
      if (conn->refs == 0) {
        locks::lock(conn->lockFd.get(), F_UNLCK, locks::kDatabaseByte, 0);
        conn->dbLock = -1;
      }
      if (l.user.empty()) fail(kLoginRequired, "Database " + name + " is secured: give a user name and password");
      if (result == kxstore::LoginResult::unknownUser) fail(kInvalidAccount, "Database " + name + " has no user " + l.user);
      if (result == kxstore::LoginResult::badPassword) fail(kInvalidPassword, "Wrong password for user " + l.user);
      fail(kCannotOpenFile, "The users of database " + name + " cannot be read");
    }
  }

  // A fresh connection is stored in the session only after the lock and the login have succeeded.
  if (fresh) s->conns[resolved.file] = conn;
  // refs counts the handles on the connection, and exclusiveRefs counts those opened exclusively;
  // closeDatabase uses both to decide how to change the lock.
  ++conn->refs;
  if (exclusive) ++conn->exclusiveRefs;
  DbHandle* d = newDatabase(s);
  d->conn = conn;
  d->name = name;
  d->user = loginUser;
  d->rights = rights;
  d->secured = secured;
  d->exclusive = exclusive;
  d->oem = (flags & RCX_OPEN_OEM) != 0;
  *hDb = d->handle.load();
  return kOk;
}

void closeDatabase(DbHandle* d) {
  Session* s = d->owner.load();
  // A handle without an owner or a connection has nothing left to release.
  if (!s || !d->conn) return;
  // Cursors opened through this handle go with it.
  std::vector<TableObj*> mine;
  // The handle's cursors are collected first and released afterwards, so the loop over s->tables
  // never runs while tables are being released. List tables are skipped.
  for (TableObj* t : s->tables)
    if (!t->isList() && static_cast<Cursor*>(t)->dbh == d) mine.push_back(t);
  for (TableObj* t : mine) releaseTable(t);
  auto conn = d->conn;
  d->conn.reset();
  // When the last exclusive handle closes and other handles still share the connection, the lock
  // drops back to a shared read lock. For example, with refs 2 and exclusiveRefs 1, the remaining
  // handle keeps a read lock.
  if (d->exclusive && --conn->exclusiveRefs == 0 && conn->refs > 1) {
    locks::lock(conn->lockFd.get(), F_RDLCK, locks::kDatabaseByte, 0);
    conn->dbLock = F_RDLCK;
  }
  // The last handle removes the connection from the session's map.
  if (--conn->refs == 0) s->conns.erase(conn->file);
}

// ---- Transactions ---------------------------------------------------------------------------------

namespace {

void endTransactionLocks(Session* s) {
  for (auto& [file, c] : s->conns) {
    // The record locks are moved out before being released, and the moved-from set is cleared so
    // that it is empty in every case.
    auto held = std::move(c->txnLocks);
    c->txnLocks.clear();
    for (auto& [table, rowid] : held) c->unlockRecord(table, rowid);
  }
}

}  // namespace

std::int32_t setTransact(Session* s, int code, const char* name) {
  // Savepoint names are compared case-insensitively; a null name never matches.
  auto find = [&](const char* n) -> long {
    if (!n) return -1;
    for (size_t i = 0; i < s->savepoints.size(); ++i)
      if (sameNoCase(s->savepoints[i].name, n)) return long(i);
    return -1;
  };
  auto commitFrom = [&](size_t k) {
    // Releasing savepoint k in SQL also releases every savepoint opened after it, so the list is
    // cut back to k to match.
    for (auto& [file, c] : s->conns) c->exec(("RELEASE " + s->savepoints[k].sqlName).c_str(), "Committing");
    s->savepoints.resize(k);
    // Record locks taken during the transaction are held until the outermost savepoint ends.
    if (s->savepoints.empty()) endTransactionLocks(s);
  };
  auto rollbackFrom = [&](size_t k) {
    std::string sp = s->savepoints[k].sqlName;
    std::int32_t status = kOk;
    std::string text;
    // Every connection is rolled back even after one fails. The first error is kept and raised
    // only after the savepoint list and the record locks have been updated.
    for (auto& [file, c] : s->conns) {
      c->releaseSnapshot();
      // The snapshot is released first, and ROLLBACK TO is followed by RELEASE, so the savepoint
      // is removed and not left open.
      int rc = sqlite3_exec(c->db, ("ROLLBACK TO " + sp).c_str(), nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_exec(c->db, ("RELEASE " + sp).c_str(), nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK && status == kOk) {
        status = statusForSqlite(rc);
        text = std::string("Rolling back: ") + sqlite3_errmsg(c->db);
      }
      c->changed();
      c->forgetMeta();  // the work undone may include table definitions
    }
    s->savepoints.resize(k);
    if (s->savepoints.empty()) endTransactionLocks(s);
    if (status != kOk) fail(status, text);
  };
  switch (code) {
    case RCX_LOGGING_ON:
    // RCX_LOGGING_ON may start a transaction. RCX_SAVEPOINT only nests inside one that is already
    // open.
    case RCX_SAVEPOINT: {
      if (!name || !*name) fail(kInvalidName, "A save point needs a name");
      if (code == RCX_SAVEPOINT && !s->inTransaction()) fail(kNoTransaction, "No transaction is open");
      if (find(name) >= 0) fail(kSavepointInUse, std::string("The save point ") + name + " is open");
      // The SQL name comes from a per-session counter, so it never depends on the caller's text;
      // the third savepoint opened, for example, is "kx_sp_3".
      Savepoint sp{name, "kx_sp_" + std::to_string(++s->savepointCounter)};
      std::vector<Connection*> done;
      for (auto& [file, c] : s->conns) {
        // A new transaction reads what other sessions committed so far.
        if (!s->inTransaction()) c->releaseSnapshot();
        int rc = sqlite3_exec(c->db, ("SAVEPOINT " + sp.sqlName).c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
          // When one connection fails, the connections that already took the savepoint undo and
          // drop it, so no connection is left with a half-begun savepoint.
          for (Connection* d : done) {
            sqlite3_exec(d->db, ("ROLLBACK TO " + sp.sqlName).c_str(), nullptr, nullptr, nullptr);
            sqlite3_exec(d->db, ("RELEASE " + sp.sqlName).c_str(), nullptr, nullptr, nullptr);
          }
          failSqlite(c->db, rc, "Starting a transaction");
        }
        done.push_back(c.get());
      }
      s->savepoints.push_back(sp);
      return kOk;
    }
    case RCX_COMMIT:
    case RCX_ROLLBACK: {
      // Commit and rollback act on the named savepoint and on every savepoint nested inside it.
      long k = find(name);
      if (k < 0) fail(kSavepointNotOpen, std::string("No save point ") + (name ? name : "") + " is open");
      if (code == RCX_COMMIT) commitFrom(size_t(k));
      else rollbackFrom(size_t(k));
      return kOk;
    }
    case RCX_AUTO_COMMIT:
      // Auto-commit commits the whole transaction, starting from the outermost savepoint.
      if (s->inTransaction()) commitFrom(0);
      return kOk;
    case RCX_LOGGING_OFF:
      // Logging off rolls the whole transaction back.
      if (s->inTransaction()) rollbackFrom(0);
      return kOk;
    default: fail(kInvalidParameter, "Unknown transaction code " + std::to_string(code));
  }
}

void beginWrite(Connection& c, bool multi) {
  // Each write goes through this check, and a read-only connection fails before any SQL runs.
  if (c.readOnly) fail(kFileAccessDenied, "The database file " + c.file + " cannot be written");
  if (c.session->inTransaction()) {
    // Inside a session transaction, a write of several statements gets its own savepoint, so it
    // can be undone alone. A single-statement write needs nothing extra.
    if (multi) c.exec("SAVEPOINT kx_write", "Starting a write");
    return;
  }
  // Writes need the newest snapshot: the cursors' open reads would pin an old one.
  c.releaseSnapshot();
  // IMMEDIATE takes the write lock at the start. A busy database is reported as a locked record,
  // not as a general error.
  int rc = sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    if ((rc & 0xFF) == SQLITE_BUSY) fail(kRecordLocked, "Another session is writing to the database");
    failSqlite(c.db, rc, "Starting a write");
  }
}

void commitWrite(Connection& c, bool multi) {
  if (c.session->inTransaction()) {
    // multi must match the value given to beginWrite, or "kx_write" is released without having
    // been opened.
    if (multi) c.exec("RELEASE kx_write", "Finishing a write");
    return;
  }
  int rc = sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(c.db);
    // A failed COMMIT is rolled back, so the connection returns to autocommit before the error is
    // raised.
    sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    fail(statusForSqlite(rc), "Committing a write: " + msg);
  }
}

void rollbackWrite(Connection& c, bool multi) {
  if (c.session->inTransaction()) {
    if (multi) {
      sqlite3_exec(c.db, "ROLLBACK TO kx_write", nullptr, nullptr, nullptr);
      sqlite3_exec(c.db, "RELEASE kx_write", nullptr, nullptr, nullptr);
    }
    return;
  }
  // The rollback is done only while a transaction is actually open on the connection.
  if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---- Tables --------------------------------------------------------------------------------------

std::int32_t deleteTable(DbHandle* d, const char* name) {
  checkName(name, "table");
  Connection& c = *d->conn;
  std::string table;
  {
    std::string n;
    int rc;
    // The lookup is case-insensitive and returns the name as stored, which is what the rest of the
    // function uses.
    sqlite3_stmt* q = c.prepare("SELECT name FROM sqlite_schema WHERE type='table' AND name=?1 COLLATE NOCASE");
    sqlite3_bind_text(q, 1, name, -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    sqlite3_reset(q);
    if (rc == SQLITE_DONE) fail(kNoSuchTable, std::string("There is no table ") + name);
    if (rc != SQLITE_ROW) failSqlite(c.db, rc, "Looking up a table");
  }
  // The catalogue's own tables are refused even though they are found by the lookup.
  if (kxstore::isCatalogueTable(table)) fail(kAccessDenied, "The catalogue's own tables cannot be deleted");
  // No cursor of any session or process may have it open: they hold the table's lock byte.
  locks::LockFile probe = locks::openLockFile(c.file);
  // The table's lock byte is tried for writing and is not waited for. If any cursor holds that
  // byte, the delete fails at once.
  if (!locks::lock(probe.get(), F_WRLCK, locks::tableByte(table), 0))
    fail(kTableOpenElsewhere, "Table " + table + " is open in a cursor; close it first");
  // SQLite refuses DROP TABLE while a statement of the connection is stepping, as the cursors'
  // walks do inside a transaction: they are detached first and resume from their current key.
  c.releaseSnapshot();
  // The drop runs as a write that may take several statements.
  writeTransaction(c, true, [&] {
    int rc = kxstore::dropTable(c.db, table);
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Deleting table " + table);
  });
  // Cached table definitions are dropped and the change is noted, so cursors and lists do not use
  // the deleted table.
  c.forgetMeta();
  c.changed();
  return kOk;
}

// ---- Lists ----------------------------------------------------------------------------------------

namespace {

kxstore::ColumnDef listColumn(const char* name, int cls, std::uint32_t size, int native = kxstore::kNativeUnsigned) {
  kxstore::ColumnDef c;
  c.name = name;
  c.colClass = cls;
  // Text columns always get the string native type, whatever native is passed.
  c.native = cls == kxstore::kClassVarText ? kxstore::kNativeString : native;
  c.size = size;
  c.columnNo = 0;
  return c;
}

// The list columns use three fixed shapes: text up to 1023 bytes, four-byte unsigned integers, and
// two-byte signed small integers.
kxstore::ColumnDef textCol(const char* n) { return listColumn(n, kxstore::kClassVarText, 1023); }
kxstore::ColumnDef numCol(const char* n) { return listColumn(n, kxstore::kClassInteger, 4); }
kxstore::ColumnDef smallCol(const char* n) { return listColumn(n, kxstore::kClassSmallInt, 2, kxstore::kNativeSigned); }

// Only the low 32 bits are kept; for example, 0x100000005 becomes 5.
Value u32(std::uint64_t v) { return Value::integer(std::int64_t(v & 0xFFFFFFFFu)); }

}  // namespace

std::int32_t tableList(DbHandle* d, RCX_TABLELIST* list, bool procedures) {
  // Struct must equal the size of the structure, so a caller built with a different layout is
  // rejected.
  if (!list || list->Struct != sizeof(RCX_TABLELIST))
    fail(kInvalidParameter, "RCX_TABLELIST.Struct must be " + std::to_string(sizeof(RCX_TABLELIST)));
  Connection& c = *d->conn;
  // A null or empty filter lists every object.
  std::string pattern = list->pTabNameFilterIn ? list->pTabNameFilterIn : "";
  std::vector<std::vector<Value>> rows;
  if (procedures) {
    std::vector<kxstore::ProcedureDef> procs;
    int rc = kxstore::listProcedures(c.db, procs);
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Listing procedures");
    for (const auto& p : procs)
      if (pattern.empty() || wildcardMatch(pattern, p.name))
        rows.push_back({Value::text(p.name), u32(std::uint32_t(p.procType)), u32(0), u32(0), u32(0)});
  } else {
    std::vector<kxstore::TableEntry> tables;
    int rc = kxstore::listTables(c.db, tables);
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Listing tables");
    for (const auto& t : tables)
      if (pattern.empty() || wildcardMatch(pattern, t.name))
        rows.push_back({Value::text(t.name), u32(1), u32(0), u32(0), u32(t.flags)});
  }
  ListTable* l = newList(d->owner.load());
  l->cols = {textCol("ObjectName"), numCol("ObjTyp"), numCol("cRecord"), numCol("cPage"), numCol("Flags")};
  l->rows = std::move(rows);
  list->TableId = l->handle.load();
  // The column ids are 1-based and follow the order of l->cols.
  list->ColumnIdObjectName = 1;
  list->ColumnIdObjTyp = 2;
  list->ColumnIdcRecord = 3;
  list->ColumnIdcPage = 4;
  list->ColumnIdFlags = 5;
  return kOk;
}

std::int32_t columnList(Cursor* c, RCX_COLUMNLIST* list) {
  if (!list || list->Struct != sizeof(RCX_COLUMNLIST))
    fail(kInvalidParameter, "RCX_COLUMNLIST.Struct must be " + std::to_string(sizeof(RCX_COLUMNLIST)));
  // A table still pending definition is created first, so its columns can be listed.
  c->materialise();
  const TableMeta& m = *c->meta;
  // The updatable flag depends on whether the cursor and the connection are writable, and on
  // whether the owner name was given or the table has no owner.
  bool canWrite = !c->readOnly && !c->conn->readOnly && (c->ownerOk || m.def.owner.empty());
  ListTable* l = newList(c->session());
  l->cols = {textCol("ColumnName"), numCol("ColumnId"),   numCol("ColTyp"),      numCol("cbMax"),
             numCol("grBit"),       smallCol("Scale"),    smallCol("Precision"), numCol("BaseTableId"),
             numCol("ProcColType"), numCol("ColSequenceID")};
  for (const auto& col : m.def.columns) {
    // Only the required bit of the stored flags is reported. Auto-increment columns are also
    // marked read-only.
    std::uint32_t grbit = col.flags & kxstore::kColumnRequired;
    if (col.native == kxstore::kNativeAutoInc) grbit |= kxstore::kColumnReadOnly;
    if (canWrite) grbit |= kxstore::kColumnUpdatable;
    l->rows.push_back({Value::text(col.name), u32(std::uint32_t(col.columnNo)), u32(col.colTyp()), u32(col.size),
                       u32(grbit), Value::integer(col.scale), Value::integer(col.precision),
                       u32(std::uint64_t(m.def.tableId)), u32(0), u32(std::uint32_t(col.columnNo))});
  }
  list->TableId = l->handle.load();
  list->cRecord = std::uint32_t(l->rows.size());
  // Writes 1 to 10 into the ten consecutive column-id fields starting at ColumnIdColumnName, in
  // the order of l->cols.
  for (std::uint32_t i = 0; i < 10; ++i) (&list->ColumnIdColumnName)[i] = i + 1;
  return kOk;
}

std::int32_t indexList(Cursor* c, const char* indexName, RCX_INDEXLIST* list) {
  if (!list || list->Struct != sizeof(RCX_INDEXLIST))
    fail(kInvalidParameter, "RCX_INDEXLIST.Struct must be " + std::to_string(sizeof(RCX_INDEXLIST)));
  // A null or empty name lists every index of the table.
  if (indexName && *indexName) checkName(indexName, "index");
  c->materialise();
  const TableMeta& m = *c->meta;
  bool found = false;
  std::vector<std::vector<Value>> rows;
  for (const auto& idx : m.def.indexes) {
    if (indexName && *indexName && !sameNoCase(idx.name, indexName)) continue;
    found = true;
    // One row is written per key segment. iColumn is the segment's 0-based position within its
    // index.
    for (size_t i = 0; i < idx.segments.size(); ++i) {
      const auto& seg = idx.segments[i];
      rows.push_back({Value::text(idx.name), u32(idx.flags), u32(i), u32(std::uint32_t(seg.columnNo)), u32(seg.flags),
                      Value::text(seg.columnName)});
    }
  }
  // Only a named index that is missing fails. A table with no indexes gives an empty list.
  if (indexName && *indexName && !found) fail(kNoSuchIndex, std::string("Table ") + m.def.name + " has no index " + indexName);
  ListTable* l = newList(c->session());
  l->cols = {textCol("IndexName"), numCol("grBitIndex"), numCol("iColumn"), numCol("ColumnId"), numCol("grBitColumn"),
             textCol("ColumnName")};
  l->rows = std::move(rows);
  list->TableId = l->handle.load();
  list->cRecord = std::uint32_t(l->rows.size());
  for (std::uint32_t i = 0; i < 6; ++i) (&list->ColumnIdIndexName)[i] = i + 1;
  return kOk;
}

}  // namespace rcx
