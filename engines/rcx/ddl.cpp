// Table definitions through a cursor handle: new tables, columns, indexes, renames, owners.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engines/rcx/core.h"

namespace rcx {

namespace {

bool tableExists(Connection& c, const std::string& name) {
  // Table names are matched case-insensitively, as in deleteTable.
  sqlite3_stmt* q = c.prepare("SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?1 COLLATE NOCASE");
  sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(q);
  sqlite3_reset(q);
  // Any step result other than a row or done is an error, not a "no".
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) failSqlite(c.db, rc, "Looking up a table");
  return rc == SQLITE_ROW;
}

}  // namespace

void Cursor::beginDefinition(DbHandle* db, const std::string& table) {
  checkName(table.c_str(), "table");
  // Catalogue names are refused before the cursor takes any state.
  if (kxstore::isCatalogueTable(table)) fail(kInvalidName, "Names beginning with kx_ belong to the catalogue");
  dbh = db;
  conn = db->conn;
  codec.oem = db->oem;
  if (conn->readOnly) {
    // The connection reference is dropped before failing, so a rejected definition does not keep
    // the connection.
    conn.reset();
    fail(kFileAccessDenied, "The database file cannot be written");
  }
  if (tableExists(*conn, table)) {
    conn.reset();
    fail(kTableExists, "Table " + table + " exists");
  }
  tableName = table;
  // While pending, the cursor only gathers columns in pendingDef. The table is created by
  // materialise, and the cursor stays listed in conn->cursors until then.
  pending = true;
  pendingDef = kxstore::TableDef{};
  pendingDef.name = table;
  conn->cursors.push_back(this);
}

void Cursor::materialise() {
  if (!pending) return;
  // A definition with no columns is refused, and the cursor stays pending.
  if (pendingDef.columns.empty()) fail(kNoSuchColumn, "Table " + tableName + " has no column");
  Connection& c = *conn;
  writeTransaction(c, true, [&] {
    int rc = kxstore::createTable(c.db, pendingDef);
    // A constraint failure means a table of that name now exists.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) fail(kTableExists, "Table " + tableName + " exists");
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Creating table " + tableName);
  });
  c.forgetMeta();
  c.changed();
  pending = false;
  auto& v = c.cursors;
  // Once created, the cursor leaves the pending list and is opened on the new table like any other
  // cursor.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  DbHandle* d = dbh;
  std::string name = tableName;
  open(d, name, 0);
}

std::int32_t Cursor::createColumn(const char* name, const RCX_COLUMNDEF* def, std::uint32_t* columnId) {
  checkName(name, "column");
  if (!def || def->Struct != sizeof(RCX_COLUMNDEF))
    fail(kInvalidParameter, "RCX_COLUMNDEF.Struct must be " + std::to_string(sizeof(RCX_COLUMNDEF)));
  kxstore::ColumnDef c;
  c.name = name;
  // coltyp packs the column class in its low byte and the native type in the next byte. For
  // example, 0x0205 gives class 5 with native type 2.
  c.colClass = int(def->coltyp & 0xFF);
  c.native = int((def->coltyp >> 8) & 0xFF);
  c.size = def->Max;
  c.precision = def->Precision;
  c.scale = def->Scale;
  c.flags = def->grbit & kxstore::kColumnRequired;
  // The default and collation texts are read up to their terminating zero, but never more than
  // 4096 bytes.
  if (def->pDefault) c.defaultValue = std::string(def->pDefault, strnlen(def->pDefault, 4096));
  if (def->pCollate) c.collation = std::string(def->pCollate, strnlen(def->pCollate, 4096));
  static const int known[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 101, 102, 103, 104, 106};
  if (std::find(std::begin(known), std::end(known), c.colClass) == std::end(known))
    fail(kInvalidColumnType, "Unknown column class " + std::to_string(c.colClass));
  // normaliseColumn settles the size, precision and scale for the class, or rejects them.
  if (!kxstore::normaliseColumn(c))
    fail(kInvalidParameter, "Column " + c.name + ": size " + std::to_string(def->Max) + ", precision " +
                                std::to_string(def->Precision) + ", scale " + std::to_string(def->Scale) +
                                " do not fit its class");
  c.declaredType = kxstore::declaredTypeFor(c);
  if (pending) {
    for (const auto& other : pendingDef.columns)
      if (lower(other.name) == lower(c.name)) fail(kColumnExists, "Column " + c.name + " is defined already");
    if (pendingDef.columns.size() >= 1000) fail(kTooManyColumns, "A table has at most 1000 columns");
    // In a pending definition, column numbers are 1-based in the order the columns were added; the
    // first column is 1.
    c.columnNo = int(pendingDef.columns.size()) + 1;
    pendingDef.columns.push_back(c);
    if (columnId) *columnId = std::uint32_t(c.columnNo);
    return kOk;
  }
  checkWritable();
  if (meta->def.findColumn(c.name)) fail(kColumnExists, "Column " + c.name + " is defined already");
  if (meta->def.columns.size() >= 1000) fail(kTooManyColumns, "A table has at most 1000 columns");
  // Prepared statements are cancelled before the table changes, and the definition is reloaded
  // afterwards.
  cancelPrepared();
  Connection& cn = *conn;
  writeTransaction(cn, true, [&] {
    int rc = kxstore::addColumn(cn.db, tableName, c);
    if (rc != SQLITE_OK) failSqlite(cn.db, rc, "Adding column " + c.name);
  });
  cn.changed();
  reloadMeta();
  // The returned id is the column count after the reload, which makes the new column the last one.
  if (columnId) *columnId = std::uint32_t(meta->def.columns.size());
  return kOk;
}

std::int32_t Cursor::createIndex(const char* name, std::uint32_t flags, const char* spec, std::int32_t specLen) {
  // An index on a pending table first creates that table.
  materialise();
  checkName(name, "index");
  checkWritable();
  if (!spec || specLen <= 0) fail(kInvalidParameter, "No key specification");
  if (flags & ~std::uint32_t(RCX_IDX_UNIQUE | RCX_IDX_PRIMARY | RCX_IDX_CASE_SENSITIVE))
    fail(kInvalidParameter, "Unknown index flags");
  kxstore::IndexDef def;
  def.name = name;
  def.flags = flags;
  // A primary index is always unique as well.
  if (flags & RCX_IDX_PRIMARY) def.flags |= RCX_IDX_UNIQUE;
  for (const auto& idx : meta->def.indexes) {
    if (lower(idx.name) == lower(def.name)) fail(kIndexExists, "Table " + tableName + " has an index " + def.name);
    if ((flags & RCX_IDX_PRIMARY) && (idx.flags & RCX_IDX_PRIMARY))
      fail(kPrimaryExists, "Table " + tableName + " has a primary index, " + idx.name);
  }
  // {sign, name, 0}... 0 -- read up to the final zero and never past specLen.
  size_t i = 0, n = size_t(specLen);
  for (;;) {
    if (i >= n) break;  // the final zero may be cut off by a short length
    char sign = spec[i];
    if (sign == '\0') break;
    if (sign != '+' && sign != '-') fail(kInvalidParameter, "A key segment starts with + or -");
    size_t start = ++i;
    while (i < n && spec[i] != '\0') ++i;
    if (i >= n) fail(kInvalidParameter, "A key segment name is not terminated within the given length");
    std::string col(spec + start, i - start);
    ++i;
    const kxstore::ColumnDef* c = meta->def.findColumn(col);
    if (!c) fail(kNoSuchColumn, "Table " + tableName + " has no column " + col);
    if (c->isBlob() || c->colClass == kxstore::kClassBit)
      fail(kCannotIndex, "Column " + col + " is a bit or long-value column and cannot be indexed");
    kxstore::IndexSegment seg;
    seg.columnName = c->name;
    seg.columnNo = c->columnNo;
    seg.flags = sign == '-' ? kxstore::kSegmentDescending : 0;
    def.segments.push_back(seg);
    // The count is checked after each segment is added, so the 65th segment fails.
    if (def.segments.size() > 64) fail(kInvalidParameter, "An index has at most 64 segments");
  }
  if (def.segments.empty()) fail(kInvalidParameter, "The key specification names no column");
  cancelPrepared();
  Connection& c = *conn;
  writeTransaction(c, true, [&] {
    int rc = kxstore::createIndex(c.db, tableName, def);
    // A unique index over existing duplicate values fails as a constraint, which is reported as a
    // duplicate key.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT)
      fail(kDuplicateKey, "The records of " + tableName + " have duplicate values for unique index " + def.name);
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Creating index " + def.name);
  });
  c.changed();
  reloadMeta();
  return kOk;
}

std::int32_t Cursor::deleteIndex(const char* name) {
  materialise();
  checkName(name, "index");
  checkWritable();
  const kxstore::IndexDef* found = nullptr;
  int foundAt = -1;
  // The loop does not stop at the first match, so among names that match ignoring case, the last
  // one is used.
  for (size_t i = 0; i < meta->def.indexes.size(); ++i)
    if (lower(meta->def.indexes[i].name) == lower(name)) {
      found = &meta->def.indexes[i];
      foundAt = int(i);
    }
  if (!found) fail(kNoSuchIndex, "Table " + tableName + " has no index " + name);
  // Indexes without their own SQL name, or created automatically by SQLite, come from the table's
  // definition and cannot be deleted.
  if (found->sqlName.empty() || found->sqlName.rfind("sqlite_autoindex_", 0) == 0)
    fail(kNotSupported, "Index " + found->name + " belongs to the table's definition and cannot be deleted");
  std::string indexName = found->name;
  cancelPrepared();
  // When the cursor's current index is deleted, the cursor falls back to no index and rebuilds its
  // key segments.
  if (foundAt == index) {
    index = -1;
    buildSegments();
  }
  Connection& c = *conn;
  writeTransaction(c, true, [&] {
    int rc = kxstore::dropIndex(c.db, tableName, indexName);
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Deleting index " + indexName);
  });
  c.changed();
  reloadMeta();
  return kOk;
}

std::int32_t Cursor::rename(const char* newName) {
  materialise();
  checkName(newName, "table");
  checkWritable();
  std::string to = newName;
  if (kxstore::isCatalogueTable(to)) fail(kInvalidName, "Names beginning with kx_ belong to the catalogue");
  // A rename that only changes the case of the name skips the existence check.
  if (lower(to) != lower(tableName) && tableExists(*conn, to)) fail(kTableExists, "Table " + to + " exists");
  // Nobody else may have the table open: take its lock byte for ourselves.
  if (!exclusive && !locks::lock(tableLockFd.get(), F_WRLCK, tableLockByte, 0))
    fail(kTableInUse, "Table " + tableName + " is open in another cursor");
  cancelPrepared();
  Connection& c = *conn;
  try {
    writeTransaction(c, true, [&] {
      int rc = kxstore::renameTable(c.db, tableName, to);
      if (rc != SQLITE_OK) failSqlite(c.db, rc, "Renaming table " + tableName);
    });
  } catch (...) {
    // On failure the read lock is restored, so the cursor keeps the table open as before.
    if (!exclusive) locks::lock(tableLockFd.get(), F_RDLCK, tableLockByte, 0);
    throw;
  }
  off_t newByte = locks::tableByte(to);
  // The lock moves from the old name's byte to the new name's byte in the same mode, because lock
  // bytes are derived from table names.
  locks::lock(tableLockFd.get(), F_UNLCK, tableLockByte, 0);
  locks::lock(tableLockFd.get(), exclusive ? F_WRLCK : F_RDLCK, newByte, 0);
  tableLockByte = newByte;
  tableName = to;
  c.changed();
  reloadMeta();
  // The name is taken from the reloaded definition, so the cursor uses the name as stored.
  tableName = meta->def.name;
  return kOk;
}

std::int32_t Cursor::setOption(int option, const void* value) {
  materialise();
  switch (option) {
    case 1:
      if (!value) fail(kInvalidParameter, "Option 1 takes the address of a one-byte flag");
      // Option 1 reads a single byte at value, and any non-zero byte sets the flag.
      securedOption = *static_cast<const unsigned char*>(value) != 0;
      return kOk;
    case 0: {
      std::string owner = value ? std::string(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), 256)) : "";
      // An empty owner name, or a table with no owner, succeeds without setting ownerOk.
      if (owner.empty() || meta->def.owner.empty()) return kOk;
      // The owner name is compared exactly, including case, after reading at most 256 bytes.
      if (owner != meta->def.owner) fail(kAccessDenied, "Wrong owner name for table " + tableName);
      ownerOk = true;
      return kOk;
    }
    default: fail(kInvalidParameter, "Unknown table option " + std::to_string(option));
  }
}

std::int32_t Cursor::setOwner(const char* owner, int accessMode) {
  materialise();
  std::string o = owner ? std::string(owner, strnlen(owner, 256)) : "";
  if (o.size() > 8) fail(kInvalidName, "An owner name has at most 8 bytes");
  // Modes 0 to 3 are accepted, but only bit 0 is stored.
  if (accessMode < 0 || accessMode > 3) fail(kInvalidParameter, "Access modes are 0 to 3");
  // Changing the owner requires that the current owner name was given through option 0.
  if (!ownerOk) fail(kAccessDenied, "Give the table's current owner name first");
  if (readOnly) fail(kPermissionDenied, "Table " + tableName + " was opened read-only");
  Connection& c = *conn;
  writeTransaction(c, true, [&] {
    int rc = kxstore::setTableOwner(c.db, tableName, o, std::uint32_t(accessMode) & 1);
    if (rc != SQLITE_OK) failSqlite(c.db, rc, "Setting the owner of " + tableName);
  });
  c.changed();
  reloadMeta();
  // Once set, the new owner counts as already given, so this cursor may keep changing the table.
  ownerOk = true;
  return kOk;
}

}  // namespace rcx
