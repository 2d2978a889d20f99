// Connecting: connection strings, DSNs, named databases, simulated servers and logins.
#include "engines/odbc/connect.h"

#include <odbcinst.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engines/odbc/program.h"
#include "engines/odbc/result.h"
#include "engines/odbc/sqlstate.h"
#include "engines/store/catalog.h"
#include "engines/store/dbnames.h"
#include "engines/store/dsnstore.h"
#include "engines/store/home.h"

namespace kxodbc {

namespace {

// The version reported as SQL_DBMS_VER unless a DSN or the connection string says otherwise.
constexpr const char* kDefaultEngineVersion = "08.10.0300";

// Trims whitespace from both ends, trailing first, so the leading scan runs over the shorter
// string; "  ab \t" becomes "ab".
std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t a = 0;
  while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  return s.substr(a);
}

// Reads one key from the DSN's installer section; a missing key and an empty value both come back
// as "".
std::string dsnValue(const std::string& dsn, const char* key) { return installerValue(dsn, key).value_or(""); }

bool dsnExists(const std::string& dsn) {
  // An existing section always has a Driver key: the driver manager needs it to find us.
  return !dsnValue(dsn, "Driver").empty();
}

// "host.1583" names host "host" on port 1583.
std::string stripPort(std::string server) {
  // Only a suffix after the last dot that is made wholly of digits is removed: "db.corp.1583"
  // becomes "db.corp", while "db.corp" and "host." stay as they are because their suffix is not
  // digits or is empty.
  size_t dot = server.rfind('.');
  if (dot != std::string::npos && dot + 1 < server.size() &&
      std::all_of(server.begin() + static_cast<long>(dot) + 1, server.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    server.erase(dot);
  return server;
}

}  // namespace

// Splits "KEY=value;..." pairs into an ordered list with trimmed, upper-cased keys. A braced value
// keeps its semicolons and reads "}}" as one "}", so PWD={a;}}b} gives "a;}b"; anything after the
// closing brace up to the next ';' is dropped. Unbraced values are trimmed. Empty input gives an
// empty list.
ConnAttrs parseConnectionString(std::string_view s) {
  ConnAttrs out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ';' || std::isspace(static_cast<unsigned char>(s[i])))) ++i;
    if (i >= s.size()) break;
    size_t eq = s.find('=', i);
    // Reached only when no '=' remains anywhere in the rest of the string.
    if (eq == std::string_view::npos) {
      // A keyword without a value.
      size_t semi = s.find(';', i);
      out.emplace_back(upper(trim(std::string(s.substr(i, semi - i)))), "");
      i = semi == std::string_view::npos ? s.size() : semi + 1;
      continue;
    }
    // Keys are upper-cased here, so later lookups must use upper-case names such as "DSN" or
    // "UID".
    std::string key = upper(trim(std::string(s.substr(i, eq - i))));
    i = eq + 1;
    while (i < s.size() && s[i] == ' ') ++i;
    std::string value;
    // Only spaces are skipped before this brace test, so a value that starts with a tab takes the
    // unbraced path.
    if (i < s.size() && s[i] == '{') {
      ++i;
      while (i < s.size()) {
        if (s[i] == '}') {
          if (i + 1 < s.size() && s[i + 1] == '}') {
            value += '}';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += s[i++];
      }
      while (i < s.size() && s[i] != ';') ++i;
    } else {
      size_t semi = s.find(';', i);
      if (semi == std::string_view::npos) semi = s.size();
      value = trim(std::string(s.substr(i, semi - i)));
      i = semi;
    }
    // The first occurrence of a keyword wins, as ODBC asks.
    bool seen = false;
    for (auto& kv : out)
      if (kv.first == key) seen = true;
    if (!seen) out.emplace_back(key, value);
  }
  return out;
}

// Returns the first match by exact comparison. An absent key and an empty value both give "", and
// hasAttr tells them apart.
std::string attr(const ConnAttrs& a, const char* key) {
  for (auto& kv : a)
    if (kv.first == key) return kv.second;
  return {};
}

bool hasAttr(const ConnAttrs& a, const char* key) {
  for (auto& kv : a)
    if (kv.first == key) return true;
  return false;
}

// Settings are resolved from the connection string first, then the DSN, then defaults. The SQLite
// file is then opened and configured and the login is checked. State is stored in dbc only at the
// end, so any fail() before that leaves dbc unconnected.
void connect(Dbc& dbc, const ConnAttrs& in, std::string* outString) {
  if (dbc.connected()) fail(Diag::ConnectionInUse);
  ConnAttrs a = in;
  std::string dsn = attr(a, "DSN");
  std::string driver = attr(a, "DRIVER");
  // A name that starts with a brace loses its first and last characters, so "{Name}" becomes
  // "Name".
  if (!driver.empty() && driver.front() == '{') driver = driver.substr(1, driver.size() - 2);
  // A key present in the string, even with an empty value, overrides the DSN; only an absent key
  // falls back to the DSN's entry under dsnKey.
  auto pick = [&](const char* key, const char* dsnKey) {
    std::string v = attr(a, key);
    if (v.empty() && !hasAttr(a, key) && !dsn.empty()) v = dsnValue(dsn, dsnKey);
    return v;
  };
  // An unknown DSN is an error only when no DRIVER is given; with a DRIVER, the DSN name is kept
  // and its lookups yield empty values.
  if (!dsn.empty() && !dsnExists(dsn) && driver.empty())
    fail(Diag::NoDataSource, dsn);
  std::string dsnDriver = dsn.empty() ? std::string() : dsnValue(dsn, "Driver");
  // UID and PWD take priority over USER and PASSWORD even when empty: "UID=;USER=bob" gives an
  // empty user.
  std::string user = hasAttr(a, "UID") ? attr(a, "UID") : pick("USER", "UID");
  std::string password = hasAttr(a, "PWD") ? attr(a, "PWD") : pick("PASSWORD", "PWD");
  std::string dbq = pick("DBQ", "DBQ");
  // DATABASE is consulted only when DBQ is empty in both the string and the DSN.
  if (dbq.empty()) dbq = attr(a, "DATABASE");
  std::string serverName = pick("SERVERNAME", "ServerName");
  std::string serverDsn = pick("SERVERDSN", "ServerDSN");
  std::string openMode = pick("OPENMODE", "OpenMode");
  std::string version = pick("ENGINEVERSION", "EngineVersion");
  // Version order: connection string, DSN, a non-empty environment variable, then the built-in
  // default.
  if (version.empty()) {
    const char* env = std::getenv("KX_ODBC_ENGINE_VERSION");
    version = env && *env ? env : kDefaultEngineVersion;
  }
  // Client mode applies when either driver name is the client driver, or when a ServerName is
  // given without any DBQ.
  bool client = iequals(driver, kxstore::kClientDriverName) || iequals(dsnDriver, kxstore::kClientDriverName) ||
                (!serverName.empty() && dbq.empty());

  // Where the named database lives: this machine, or a simulated server.
  std::string home = kxstore::engineHome();
  if (client) {
    if (serverName.empty()) fail(Diag::CannotConnect, "no ServerName given");
    std::string server = stripPort(serverName);
    kxstore::ServerLocation loc = kxstore::locateServer(server);
    if (loc.kind == kxstore::ServerKind::unknown)
      fail(Diag::CannotConnect, "server not found: " + server);
    // A client needs either its own DBQ or a ServerDSN from which to take one.
    if (serverDsn.empty() && dbq.empty()) fail(Diag::CannotConnect, "no ServerDSN given");
    if (!serverDsn.empty()) {
      std::string sdbq, smode;
      // A local server reads the server DSN from this machine's installer settings; any other
      // known server reads it from the store under its own home.
      if (loc.kind == kxstore::ServerKind::local) {
        if (!dsnExists(serverDsn)) fail(Diag::CannotConnect, "DSN not found on server: " + serverDsn);
        sdbq = dsnValue(serverDsn, "DBQ");
        smode = dsnValue(serverDsn, "OpenMode");
      } else {
        kxstore::ServerDsn sd;
        kxstore::DsnStatus st = kxstore::ServerDsnStore(loc.home).get(serverDsn, sd);
        if (st != kxstore::DsnStatus::ok)
          fail(Diag::CannotConnect, "DSN not found on server: " + serverDsn);
        sdbq = sd.value("DBQ").value_or("");
        smode = sd.value("OpenMode").value_or("");
      }
      // The server DSN fills DBQ and OpenMode only where the client left them empty.
      if (dbq.empty()) dbq = sdbq;
      if (openMode.empty()) openMode = smode;
    }
    // Named databases now resolve under the server's home instead of the local engine home.
    home = loc.home;
    dbc.serverName = server;
  }
  if (dbq.empty()) fail(Diag::CannotConnect, "no database (DBQ) given");

  // DBQ names a named database; an absolute path opens that SQLite file directly.
  std::string path;
  // Any '/' makes DBQ a file path, relative or absolute, instead of a database name.
  if (dbq.find('/') != std::string::npos) {
    path = dbq;
  } else {
    kxstore::ResolvedDb rdb;
    kxstore::DbStatus st = kxstore::resolveDatabase(home, dbq, rdb, true);
    if (st == kxstore::DbStatus::notFound)
      fail("08001", "Client unable to establish connection: named database not found: " + dbq, kNativeNoDatabase);
    if (st != kxstore::DbStatus::ok)
      fail("08001", std::string("Client unable to establish connection: ") + kxstore::describe(st) + ": " + dbq,
           kNativeNoDatabase);
    path = rdb.file;
  }

  // OpenMode 1 is read-only, -1 turns synchronous writes off, and -4 opens exclusively. Any other
  // number, and any non-numeric text (which atoi reads as 0), opens read-write.
  int mode = openMode.empty() ? 0 : std::atoi(openMode.c_str());
  bool readOnly = mode == 1;
  // Owned until the connection takes it: any failure below closes it.
  kxstore::DatabasePtr owned;
  // In read-write mode a missing file is created.
  int flags = (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_NOMUTEX;
  int rc;
  {
    sqlite3* opened = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &opened, flags, nullptr);
    // The handle is taken even on failure, because sqlite3_open_v2 can return a handle together
    // with an error code, and that handle must still be closed.
    owned.reset(opened);
  }
  sqlite3* db = owned.get();
  if (rc != SQLITE_OK) {
    // The handle's own message is used when one exists; otherwise the generic text for the code.
    // The native error is kNativeSqliteBase minus rc.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    fail("08001", "Client unable to establish connection: " + msg + ": " + path, kNativeSqliteBase - rc);
  }
  {  // Setting up: a failure leaves through `owned`, which closes the file.
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5000 ms on a locked file before returning busy.
    sqlite3_busy_timeout(db, 5000);
    if (kxstore::installExtensions(db) != SQLITE_OK) failSqlite(db, SQLITE_ERROR, "installing the engine's collations");
    if (!readOnly) {
      rc = kxstore::ensureCatalogue(db);
      // SQLITE_READONLY is tolerated, so a file that cannot be written still opens without its
      // catalogue being created.
      if (rc != SQLITE_OK && rc != SQLITE_READONLY) failSqlite(db, rc, "opening the engine catalogue");
    }
    // Accelerated: no waiting for the disk; exclusive: no other connection may share the file.
    if (mode == -1) {
      rc = sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) failSqlite(db, rc, "opening the database accelerated");
    }
    if (mode == -4) {
      // BEGIN EXCLUSIVE followed by COMMIT takes the exclusive lock at once, and
      // locking_mode=EXCLUSIVE keeps it held afterwards.
      rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) failSqlite(db, rc, "opening the database exclusively");
    }
    // query_only also applies when dbc.readOnly was already set before connecting; foreign keys
    // are enabled in every mode.
    rc = sqlite3_exec(db, readOnly || dbc.readOnly ? "PRAGMA foreign_keys=ON; PRAGMA query_only=ON" : "PRAGMA foreign_keys=ON",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failSqlite(db, rc, "setting up the connection");
    // Logins: a database with users checks them.
    if (kxstore::hasUsers(db)) {
      switch (kxstore::checkLogin(db, user, password)) {
        case kxstore::LoginResult::ok: break;
        case kxstore::LoginResult::unknownUser:
          fail("28000", "Invalid authorization specification: invalid account name", kNativeBadAccount);
        case kxstore::LoginResult::badPassword:
          fail("28000", "Invalid authorization specification: invalid password", kNativeBadPassword);
        case kxstore::LoginResult::error: failSqlite(db, SQLITE_ERROR, "checking the login");
      }
    }
  }
  // Ownership passes to dbc here; from now on disconnect closes the handle.
  dbc.db = owned.release();
  dbc.openReadOnly = readOnly;
  dbc.readOnly = readOnly || dbc.readOnly;
  dbc.dsn = dsn;
  dbc.driverName = client ? kxstore::kClientDriverName : kxstore::kEngineDriverName;
  dbc.clientInterface = client;
  dbc.databaseName = dbq;
  dbc.databasePath = path;
  dbc.user = user;
  dbc.engineVersion = version;
  // The completed string is rebuilt from resolved values; the password is never written into it.
  if (outString) {
    std::string out;
    if (!dsn.empty()) out += "DSN=" + dsn + ";";
    else out += "DRIVER={" + dbc.driverName + "};";
    if (client) {
      out += "ServerName=" + serverName + ";";
      if (!serverDsn.empty()) out += "ServerDSN=" + serverDsn + ";";
    } else {
      out += "DBQ=" + dbq + ";";
    }
    if (!user.empty()) out += "UID=" + user + ";";
    *outString = out;
  }
}

// ---------------------------------------------------------------------------------------------

Dbc::~Dbc() { disconnect(); }

// Statement programs are reset before the handle is closed.
void Dbc::disconnect() {
  for (auto& s : stmts) s->resetProgram();
  if (db) {
    // Manual-commit work not committed is rolled back, as ODBC asks.
    // A failed rollback cannot be reported from here; closing the file discards the work anyway.
    if (!sqlite3_get_autocommit(db)) (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // close_v2 always succeeds: statements still open are finalised with their owners.
    (void)sqlite3_close_v2(db);
    db = nullptr;
  }
}

void Dbc::beginIfManual() {
  // Does nothing in autocommit mode, without a handle, or when a transaction is already open;
  // sqlite3_get_autocommit is non-zero only when no transaction is open.
  if (autocommit || !db || !sqlite3_get_autocommit(db)) return;
  int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) failSqlite(db, rc, "starting a transaction");
}

void Dbc::endTransaction(bool commit) {
  // With no open transaction, commit and rollback are both no-ops.
  if (!db || sqlite3_get_autocommit(db)) return;
  if (!commit) {
    // Rolled-back rows must not stay visible through open forward-only cursors.
    for (auto& s : stmts)
      if (s->result && s->result->kind == Result::Kind::Stream) s->closeCursor();
  }
  int rc = sqlite3_exec(db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) failSqlite(db, rc, commit ? "committing" : "rolling back");
}

// Matches case-insensitively, only among statements that hold a result, and returns the first such
// statement.
Stmt* Dbc::findCursor(const std::string& name) {
  for (auto& s : stmts)
    if (s->result && iequals(s->getCursorName(), name)) return s.get();
  return nullptr;
}

}  // namespace kxodbc
