// A session's connection to one database file: its statement cache, table metadata and the
// record locks it holds.
#include "engines/rcx/core.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

namespace rcx {

// ---- Connections -------------------------------------------------------------------------------

Connection::~Connection() {
  stmts.clear();  // finalized before the connection closes
  if (db) sqlite3_close_v2(db);
  // Only a connection entered in the process's table of open files takes itself out of it.
  if (counted) noteFileOpen(file, -1);
}

// A cached statement is rewound before it is returned. A failed prepare throws and caches nothing.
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

std::int64_t Connection::schemaVersion() {
  sqlite3_stmt* st = prepare("PRAGMA schema_version");
  int rc = sqlite3_step(st);
  // The -1 is never returned; a failed step throws once the statement is reset.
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

void Connection::releaseSnapshot() {
  for (Cursor* c : cursors) c->detach();
}

// Runs the SQL with no row callback; any failure throws with SQLite's message added.
void Connection::exec(const char* sql, const char* what) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) failSqlite(db, rc, what);
}

// A record already locked by this connection only gains a count. The first lock takes a write lock
// on the record's byte, waiting up to waitMs.
bool Connection::lockRecord(const std::string& table, std::int64_t rowid, int waitMs) {
  auto key = std::make_pair(lower(table), rowid);
  auto it = recordLocks.find(key);
  if (it != recordLocks.end()) {
    ++it->second;
    return true;
  }
  if (!locks::lock(lockFd.get(), F_WRLCK, locks::recordByte(key.first, rowid), waitMs)) return false;
  recordLocks[key] = 1;
  return true;
}

// An unknown record is ignored. The byte is unlocked only when the count reaches 0, so two locks
// need two unlocks.
void Connection::unlockRecord(const std::string& table, std::int64_t rowid) {
  auto key = std::make_pair(lower(table), rowid);
  auto it = recordLocks.find(key);
  if (it == recordLocks.end()) return;
  if (--it->second > 0) return;
  recordLocks.erase(it);
  locks::lock(lockFd.get(), F_UNLCK, locks::recordByte(key.first, rowid), 0);
}

}  // namespace rcx
