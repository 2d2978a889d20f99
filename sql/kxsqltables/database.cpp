// The SQL database: connecting (connection strings, the one login retry, the engine-version
// check), shared handles, transactions, catalogues and single statements.
//
// The connection this database made is held by an owning handle from allocation on: every
// failed attempt disconnects (when it got that far) and frees it. Logins go into connection
// strings brace-quoted, so a user name or password can never add keywords.
#include <cstring>
#include <charconv>

#include "common/kxconst.h"
#include "common/kxtables/trace.h"
#include "platform/rtl/strings.h"
#include "sql/kxsqlconst.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"

namespace kx {

// ---- connection strings and versions -----------------------------------------------------------

namespace {

// True for a value holding a separator, a brace or "=", or one that starts or ends with a blank.
// "my;dsn" and " x" need braces; "mydsn" does not.
bool NeedsBraces(std::string_view value) {
  return value.find_first_of(";{}=") != std::string_view::npos || (!value.empty() && (value.front() == ' ' || value.back() == ' '));
}

// Wraps the value in braces and doubles every "}", so a}b becomes {a}}b}, which UnquoteValue turns
// back into a}b.
std::string QuoteValue(std::string_view value) {
  std::string quoted = "{";
  for (char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

// Drops leading blanks only; an empty or all-blank input gives "".
std::string LTrim(std::string_view s) {
  const auto p = s.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string() : std::string(s.substr(p));
}

// Splits at ";" outside braces (a "}}" inside braces is one "}").
std::vector<std::string> SplitConnectString(std::string_view s) {
  std::vector<std::string> parts;
  std::string current;
  bool braced = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (braced) {
      current += c;
      if (c == '}') {
        if (i + 1 < s.size() && s[i + 1] == '}') {
          current += '}';
          ++i;
        } else {
          braced = false;
        }
      }
    } else if (c == ';') {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      // A "{" opens a braced value only outside braces, so "A={x;y};B=1" splits into "A={x;y}" and
      // "B=1".
      if (c == '{') braced = true;
      current += c;
    }
  }
  // The last part is pushed even when it is empty, so a trailing ";" yields an empty final part,
  // which the callers skip.
  parts.push_back(std::move(current));
  return parts;
}

std::string UnquoteValue(std::string_view value) {
  const std::string v = LTrim(value);
  // A value that is not braced comes back left-trimmed but otherwise as given, trailing blanks
  // included.
  if (v.size() < 2 || v.front() != '{' || v.back() != '}') return v;
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    out += v[i];
    // A "}}" before the closing brace counts as one "}", so {a}}b} gives a}b.
    if (v[i] == '}' && i + 2 < v.size() && v[i + 1] == '}') ++i;
  }
  return out;
}

}  // namespace

// For example, key UID with value a;b appends ";UID={a;b}", while bob appends ";UID=bob".
void AppendConnectAttribute(std::string& ConnectString, std::string_view Key, std::string_view Value) {
  ConnectString += ';';
  ConnectString += Key;
  ConnectString += '=';
  // Plain when nothing in the value could end it: not every driver takes braces off a value.
  ConnectString += NeedsBraces(Value) ? QuoteValue(Value) : std::string(Value);
}

std::string StripLoginFromConnectString(std::string_view ConnectString, std::string& User, std::string& Password,
                                        bool& HasUser, bool& HasPassword) {
  // Both flags start false, and User and Password are written only when their part is found, so
  // callers must read them through the flags.
  HasUser = HasPassword = false;
  std::string kept;
  for (const std::string& part : SplitConnectString(ConnectString)) {
    const std::string trimmed = LTrim(part);
    // The key is the first three characters after leading blanks, and an "=" must follow after any
    // blanks. So "uid = bob" is stripped, while "UIDX=bob" stays in the string.
    const bool uid = host::SameText(trimmed.substr(0, 3), "UID");
    const bool pwd = host::SameText(trimmed.substr(0, 3), "PWD");
    if (uid || pwd) {
      const std::string rest = LTrim(std::string_view(trimmed).substr(3));
      if (!rest.empty() && rest.front() == '=') {
        // The value is unbraced, so "PWD={a}}b}" gives the password a}b. A later UID or PWD part
        // overwrites an earlier one.
        const std::string value = UnquoteValue(std::string_view(rest).substr(1));
        if (uid) {
          User = value;
          HasUser = true;
        } else {
          Password = value;
          HasPassword = true;
        }
        continue;
      }
    }
    // Empty parts, as from ";;" or a trailing ";", are dropped. Kept parts go back unchanged,
    // joined by single semicolons.
    if (part.empty()) continue;
    if (!kept.empty()) kept += ';';
    kept += part;
  }
  return kept;
}

namespace {

// The key of a "KEY=value" part, without blanks around it; "" for a part without "=".
std::string PartKey(std::string_view Part) {
  const auto eq = Part.find('=');
  if (eq == std::string_view::npos) return {};
  std::string key = LTrim(Part.substr(0, eq));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

std::string PartValue(std::string_view Part) {
  const auto eq = Part.find('=');
  return eq == std::string_view::npos ? std::string() : UnquoteValue(Part.substr(eq + 1));
}

// Whether a driver (its library's path, or its name in odbcinst.ini) is one that counts
// changed rather than found rows unless told otherwise.
bool CountsChangedRows(const std::string& Driver) {
  std::string path = Driver;
  // A value with no "/" is a driver name and is looked up in odbcinst.ini. An empty or unknown
  // name gives an empty path and therefore false.
  if (path.find('/') == std::string::npos) {
    if (path.empty()) return false;
    path = KxOdbcIniValue(path, "Driver", "odbcinst.ini").value_or(std::string());
  }
  // With no "/", find_last_of gives npos and npos + 1 wraps to 0, so the whole string is taken as
  // the file name.
  const std::string file = path.substr(path.find_last_of('/') + 1);
  // Only the file name's prefix is compared, case-sensitively, so any suffix after it matches.
  return file.rfind("libmaodbc", 0) == 0 || file.rfind("libmyodbc", 0) == 0;
}

}  // namespace

std::string KxAskForFoundRows(std::string_view ConnectString) {
  constexpr unsigned long long kFoundRows = 2;
  std::vector<std::string> parts = SplitConnectString(ConnectString);
  std::string driver;
  std::string dsn;
  // parts.size() means "no OPTION part"; when several parts are OPTION, the last one wins.
  std::size_t optionAt = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string key = PartKey(parts[i]);
    if (host::SameText(key, "DRIVER")) driver = PartValue(parts[i]);
    if (host::SameText(key, "DSN")) dsn = PartValue(parts[i]);
    // The driver takes both spellings.
    if (host::SameText(key, "OPTION") || host::SameText(key, "OPTIONS")) optionAt = i;
  }
  // A DRIVER keyword wins over the DSN's driver, as in the driver manager.
  if (driver.empty() && !dsn.empty()) driver = KxOdbcIniValue(dsn, "Driver", "odbc.ini").value_or(std::string());
  if (!CountsChangedRows(driver)) return std::string(ConnectString);
  std::string given;
  if (optionAt < parts.size()) {
    given = PartValue(parts[optionAt]);
  } else if (!dsn.empty()) {
    // The DSN's OPTION, or else its OPTIONS, supplies the flags only when the string itself has no
    // OPTION part. With neither, the flags start at 0.
    given = KxOdbcIniValue(dsn, "OPTION", "odbc.ini").value_or(KxOdbcIniValue(dsn, "OPTIONS", "odbc.ini").value_or(""));
  }
  unsigned long long options = 0;
  given = LTrim(given);
  while (!given.empty() && given.back() == ' ') given.pop_back();
  if (!given.empty()) {
    const auto [end, ec] = std::from_chars(given.data(), given.data() + given.size(), options);
    // After trimming, any value that is not all decimal digits, or that is too large for unsigned
    // long long, leaves the string as given.
    if (ec != std::errc() || end != given.data() + given.size()) return std::string(ConnectString);
  }
  // The string is returned unchanged only when its own OPTION already has the bit. When a DSN
  // already has it, an explicit OPTION is still added.
  if ((options & kFoundRows) != 0 && optionAt < parts.size()) return std::string(ConnectString);
  options |= kFoundRows;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    if (!out.empty()) out += ';';
    // The OPTION part keeps its key's spelling and takes the new decimal value, so
    // "DRIVER=/lib/libmaodbc.so;OPTION=1" becomes "DRIVER=/lib/libmaodbc.so;OPTION=3".
    out += i == optionAt ? PartKey(parts[i]) + "=" + std::to_string(options) : parts[i];
  }
  // With no OPTION part, ";OPTION=n" is appended; a DSN giving 8, for example, leads to
  // ";OPTION=10".
  if (optionAt == parts.size()) AppendConnectAttribute(out, "OPTION", std::to_string(options));
  return out;
}

bool KxSqlEngineVersionSupported(int Major, int Minor, int Build) {
  // Compares major, then minor, then build: 8.0.0 and 7.95.0 pass, 7.94.252 fails and 7.94.253
  // passes.
  if (Major != 7) return Major > 7;
  if (Minor != 94) return Minor > 94;
  return Build >= 253;
}

void ParseEngineVersion(std::string_view Text, std::int16_t& Major, std::int16_t& Minor, std::int16_t& Build,
                        std::int16_t& SubID) {
  Major = Minor = Build = SubID = 0;
  std::int16_t* fields[] = {&Major, &Minor, &Build, &SubID};
  std::size_t start = 0;
  for (std::int16_t* field : fields) {
    // start passes the size only after a final part with no separator, so "7.94" stops after the
    // minor field and leaves Build and SubID at 0.
    if (start > Text.size()) return;
    std::size_t end = Text.find_first_of(".,", start);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view part = Text.substr(start, end - start);
    std::int16_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // An empty part, a non-numeric one or one outside int16 range stops the parse. "7.94.x" gives
    // 7, 94, 0, 0, while "07,94,0253" gives 7, 94, 253, 0.
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size()) return;
    *field = value;
    start = end + 1;
  }
}

// ---- the database ----------------------------------------------------------------------------

TKxSqlDatabase::TKxSqlDatabase(host::TComponent* AOwner)
    : TKxAbsDatabase(AOwner),
      FTables(std::make_unique<TSqlTablesInfoCollection>(this)),
      FStoredProcs(std::make_unique<TSqlStoredProcInfoCollection>(this)) {
  InitSession();
}

// An owned connection is disconnected (when marked connected) and freed by FOwnHandle's
// destructor.
TKxSqlDatabase::~TKxSqlDatabase() = default;

void TKxSqlDatabase::Check(SQLRETURN Code) {
  if (SQL_SUCCEEDED(Code)) return;
  // The error reads the diagnostics of FHandle, so the handle must still be set here;
  // ConnectionLost clears it only afterwards.
  EKxSqlEngineError error(this, FHandle, SQL_HANDLE_DBC, Code);
  // Only a connection that was made can be lost; a failing connect cleans up after itself.
  if (error.IsConnectionLoss() && (FOwnHandle.Connected() || GetAcquiredHandle())) ConnectionLost();
  throw error;
}

void TKxSqlDatabase::ConnectionLost() noexcept {
  const SQLHDBC dead = FHandle;
  // A second call, or a call on a closed database, finds FHandle null and does nothing.
  if (dead == SQL_NULL_HANDLE) return;
  // Collects this database and every other SQL database of the session whose FHandle is the same
  // connection, since SetHandle lets several of them share one.
  std::vector<TKxSqlDatabase*> users{this};
  if (TKxAbsSession* session = GetSession()) {
    for (int i = 0; i < session->GetDatabaseCount(); ++i) {
      auto* other = dynamic_cast<TKxSqlDatabase*>(session->GetDatabases(i));
      if (other != nullptr && other != this && other->FHandle == dead) users.push_back(other);
    }
  }
  // Statements go before the connection: freeing a connection frees its statements in the
  // driver manager, and the datasets' handles would dangle.
  for (TKxSqlDatabase* db : users) {
    for (int i = db->DataSetCount() - 1; i >= 0; --i) {
      if (auto* dataSet = dynamic_cast<TKxSQLDataSet*>(db->DataSets(i))) dataSet->ConnectionLost();
    }
  }
  // Takes the owning handle from whichever database made the connection; a database that acquired
  // it has an empty FOwnHandle.
  TOdbcDbc owner;
  for (TKxSqlDatabase* db : users) {
    if (db->FOwnHandle) owner = std::move(db->FOwnHandle);
    db->FHandle = SQL_NULL_HANDLE;
    // Dropping the acquired mark and both catalogue caches makes the next open connect anew and
    // read the catalogues again.
    db->SetAcquiredHandle(false);
    db->FTables->Clear();
    db->FStoredProcs->Clear();
    // The server drops an unfinished transaction with the connection: its changes are
    // pending again in the datasets that applied them.
    if (db->GetInTransaction()) {
      db->SetInTransaction(false);
      // false: the dropped transaction counts as rolled back.
      db->NotifyTransactionEnded(false);
    }
  }
  // `owner` disconnects (the driver only tidies up) and frees the connection here.
}

// The return code is ignored; the state comes from the connection's first diagnostic record.
SQLStateString TKxSqlDatabase::GetSQLState(SQLRETURN /*Code*/) { return GetSQLStateOf(SQL_HANDLE_DBC, FHandle); }

TKxAbsSession* TKxSqlDatabase::GetOwnerSession(host::TComponent* AOwner) {
  // An owner that is an SQL session becomes the database's session; any other owner falls back to
  // the default session.
  if (auto* session = dynamic_cast<TKxSqlSession*>(AOwner)) return session;
  return KxSqlSession;
}

TKxAbsSessionList* TKxSqlDatabase::GetSessions() { return KxSqlSessions; }
TKxAbsSession* TKxSqlDatabase::GetDefaultSession() { return KxSqlSession; }
void TKxSqlDatabase::SetDatabaseFlags() { SetIsSQLBased(true); }

void TKxSqlDatabase::FlushSchemaCache(const std::string& /*TableName*/) {
  // Clears the whole table cache, whatever table is named.
  if (GetConnected()) FTables->Clear();
}

// This setting and the packet size both shape how the next connect is made, so CheckInactive
// refuses changes while the database is open.
void TKxSqlDatabase::SetAliasNameIsConnectionString(bool Value) {
  CheckInactive();
  FAliasNameIsConnectionString = Value;
}

void TKxSqlDatabase::SetODBCPacketSize(std::uint16_t Value) {
  CheckInactive();
  FODBCPacketSize = Value;
}

void TKxSqlDatabase::FreeOwnHandle(bool CheckResults) {
  // Does nothing for a database that did not make its connection.
  if (!FOwnHandle) return;
  if (!CheckResults) {
    // For error paths: Reset disconnects when the handle is marked connected and frees it,
    // ignoring both results.
    FOwnHandle.Reset();
    return;
  }
  if (FOwnHandle.Connected()) {
    // A failed disconnect throws through Check, with the handle still owned and still marked
    // connected.
    Check(SQLDisconnect(FOwnHandle.Get()));
    FOwnHandle.SetConnected(false);
  }
  const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_DBC, FOwnHandle.Get());
  // The handle is released only on success, so the destructor does not free it a second time. On
  // failure it stays owned and Check throws.
  if (SQL_SUCCEEDED(rc)) FOwnHandle.Release();
  Check(rc);
}

void TKxSqlDatabase::ConnectOnce(const std::string& ConnectString) {
  auto* session = static_cast<TKxSqlSession*>(GetSession());
  TKxSQLHourGlass hourGlass(session);
  // The new connection is owned from the moment it exists, so every throw below leaves it for the
  // caller to free.
  const SQLRETURN allocated = FOwnHandle.Allocate(session->GetHandle());
  FHandle = FOwnHandle.Get();
  // An allocation failure is read from the environment handle, because no connection handle
  // exists.
  if (!SQL_SUCCEEDED(allocated)) throw EKxSqlEngineError(session, session->GetHandle(), SQL_HANDLE_ENV, allocated);
  Check(SQLSetConnectAttr(FHandle, SQL_ATTR_ODBC_CURSORS, reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_DRIVER), SQL_IS_INTEGER));
  if (FODBCPacketSize != 0)
    Check(SQLSetConnectAttr(FHandle, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FODBCPacketSize)),
                            SQL_IS_UINTEGER));
  std::vector<SQLCHAR> out(1024);
  SQLSMALLINT outLength = 0;
  std::vector<SQLCHAR> in(ConnectString.begin(), ConnectString.end());
  in.push_back(0);
  // Connects without prompting; the completed string written to out is not used.
  Check(SQLDriverConnect(FHandle, nullptr, in.data(), SQL_NTS, out.data(), static_cast<SQLSMALLINT>(out.size()), &outLength,
                         SQL_DRIVER_NOPROMPT));
  // Marking the handle connected only here means Check never treats a failure during allocation,
  // attribute setting or connecting as a lost connection.
  FOwnHandle.SetConnected(true);
  GetEngineInfo();
  // Version 0, from an engine that does not report its version, is refused like any version below
  // 7.94 build 253.
  if (!KxSqlEngineVersionSupported(FVerMajor, FVerMinor, FVerBuild))
    KxDatabaseErrorFmt(this, SKxSqlEngineTooOld.Text(),
                       {host::FormatArg(FVerMajor), host::FormatArg(FVerMinor), host::FormatArg(FVerBuild), 7, 94, 253});
}

void TKxSqlDatabase::DoConnect() {
  // Nothing to do when the database already holds a connection, whether made or acquired.
  if (FHandle != SQL_NULL_HANDLE) return;
  TKxDiagScope scope(diagnoseOpen, "open", "TKxSqlDatabase.DoConnect");
  CheckDatabaseName();
  CheckSessionName(true);
  // With a shared handle, a database of the same name in the session supplies its connection; if
  // none is found, a new one is made.
  if (GetHandleShared() && OpenFromExistingDB()) return;
  auto* session = static_cast<TKxSqlSession*>(GetSession());
  session->LockSession();
  const TConfigMode savedMode = session->GetConfigMode();
  // Restores the session's config mode and unlocks the session on every exit, including throws
  // from the connect loop.
  struct Restore {
    TKxSqlSession* s;
    TConfigMode mode;
    ~Restore() {
      s->SetConfigMode(mode);
      s->UnlockSession();
    }
  } restore{session, savedMode};

  host::TStringList* params = GetParams();
  if (params->Values("USER NAME").empty() && !session->GetUserName().empty())
    params->SetValues("USER NAME", session->GetUserName());

  std::string base;
  std::string password;
  const bool useAlias = !FAliasNameIsConnectionString;
  const std::string name = GetAliasName().empty() ? GetDatabaseName() : GetAliasName();
  if (FAliasNameIsConnectionString) {
    std::string user, pwd;
    bool hasUser = false, hasPassword = false;
    // An application's connection string loses its UID and PWD parts. Their values go to the
    // params, so the loop adds them back quoted.
    base = StripLoginFromConnectString(name, user, pwd, hasUser, hasPassword);
    if (hasUser) params->SetValues("USER NAME", user);
    if (hasPassword) params->SetValues("PASSWORD", pwd);
    CheckDatabaseAlias(password, false, false);
  } else {
    CheckDatabaseAlias(password, true, false);
    if (session->GetLocalSystem()) {
      // A local session uses the alias as a DSN name, braced when needed, e.g. DSN={a;b}.
      base = "DSN=" + (NeedsBraces(name) ? QuoteValue(name) : name);
    } else {
      base = std::string("Driver=") + KxSqlClientDriver;
      AppendConnectAttribute(base, "ServerName", session->GetServerName());
      AppendConnectAttribute(base, "ServerDSN", name);
    }
  }
  // Adjusted once, before any login is appended, so both attempts share the same base string.
  base = KxAskForFoundRows(base);
  const auto dropSessionAlias = [&] {
    if (GetSessionAlias()) session->InternalDeleteAlias(GetDatabaseName(), TConfigMode{cfmSession}, true);
  };
  // At most two attempts, because a retry requires attempt 0.
  for (int attempt = 0;; ++attempt) {
    std::string connectString = base;
    const std::string user = params->Values("USER NAME");
    if (!user.empty()) {
      AppendConnectAttribute(connectString, "UID", user);
      // PWD goes with UID whenever there is a user, even when the password is empty.
      AppendConnectAttribute(connectString, "PWD", password);
    }
    try {
      ConnectOnce(connectString);
      break;
    } catch (const EKxSqlEngineError& e) {
      // The failed connection is freed and FHandle cleared before any decision, so a retry starts
      // without a handle.
      FreeOwnHandle(false);
      FHandle = SQL_NULL_HANDLE;
      // Only the first diagnostic entry's native error counts. A retry needs the first attempt, a
      // code of -1903 or -1905, and both LoginPromptOnlyIfNecessary and LoginPrompt set.
      const std::int32_t native = e.GetErrorCount() > 0 ? e.GetErrors(0).GetNativeError() : 0;
      const bool retry = attempt == 0 && (native == -1903 || native == -1905) && GetLoginPromptOnlyIfNecessary() &&
                         GetLoginPrompt();
      dropSessionAlias();
      if (!retry) throw;
      // Restores the saved mode before CheckDatabaseAlias runs again, now with its last argument
      // true, ahead of the second attempt.
      session->SetConfigMode(savedMode);
      CheckDatabaseAlias(password, useAlias, true);
    } catch (...) {
      // Any other exception, such as the version refusal, also frees the connection, disconnecting
      // it first when it was connected.
      FreeOwnHandle(false);
      FHandle = SQL_NULL_HANDLE;
      dropSessionAlias();
      throw;
    }
  }
  SetDatabaseFlags();
  session->DBNotification(dbOpen, {this, {}});
}

void TKxSqlDatabase::DoDisconnect() {
  if (FHandle == SQL_NULL_HANDLE) return;
  // The base class runs first while FHandle is still set; the handle and the catalogue caches are
  // dropped after it.
  TKxAbsDatabase::DoDisconnect();
  FHandle = SQL_NULL_HANDLE;
  FTables->Clear();
  FStoredProcs->Clear();
}

bool TKxSqlDatabase::OpenFromExistingDB() {
  // A lookup that finds nothing gives SQL_NULL_HANDLE, for which SetHandle only closes the
  // database.
  SQLHDBC handle = static_cast<TKxSqlSession*>(GetSession())->FindDatabaseHandle(GetDatabaseName());
  SetHandle(handle);
  SetAcquiredHandle(false);
  return handle != SQL_NULL_HANDLE;
}

void TKxSqlDatabase::SetHandle(SQLHDBC Value) {
  // Closing comes first, so a null Value leaves the database closed.
  if (GetConnected()) Close();
  if (Value == SQL_NULL_HANDLE) return;
  CheckDatabaseName();
  CheckSessionName(true);
  TKxAbsSession* session = GetSession();
  bool known = false;
  // The handle must already be the FHandle of another SQL database of this session; otherwise
  // SDatabaseHandleSet is reported before FHandle is set.
  for (int i = 0; i < session->GetDatabaseCount() && !known; ++i) {
    auto* db = dynamic_cast<TKxSqlDatabase*>(session->GetDatabases(i));
    known = db != nullptr && db != this && db->FHandle == Value;
  }
  if (!known) KxDatabaseError(this, SDatabaseHandleSet);
  FHandle = Value;
  SetDatabaseFlags();
  session->DBNotification(dbOpen, {this, {}});
  SetAcquiredHandle(true);
}

void TKxSqlDatabase::GetEngineInfo() {
  // Reset first, so a failed query leaves all four fields at 0.
  FVerMajor = FVerMinor = FVerBuild = FVerSubID = 0;
  try {
    std::vector<char> text(1024);
    SQLSMALLINT length = 0;
    Check(SQLGetInfo(FHandle, SQL_DBMS_VER, text.data(), static_cast<SQLSMALLINT>(text.size()), &length));
    // Forces a terminator in case the driver filled the whole buffer.
    text.back() = '\0';
    ParseEngineVersion(text.data(), FVerMajor, FVerMinor, FVerBuild, FVerSubID);
  } catch (const host::Exception&) {
    // An engine that does not tell its version counts as version 0, which is refused.
  }
}

std::string TKxSqlDatabase::GetEngineVersion() {
  CheckActive();
  if (FVerMajor <= 0) return {};
  return host::Format("%.2d.%.2d.%.3d.%.3d", {host::FormatArg(FVerMajor), host::FormatArg(FVerMinor),
                                                host::FormatArg(FVerBuild), host::FormatArg(FVerSubID)});
}

void TKxSqlDatabase::StartTransaction() {
  CheckActive();
  if (GetInTransaction()) KxDatabaseError(this, SKxNestedTransactionsNotSupported);
  TKxSQLHourGlass hourGlass(GetSession());
  // A transaction runs with autocommit off; EndTransaction turns it on again.
  Check(SQLSetConnectAttr(FHandle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER));
  SetInTransaction(true);
}

void TKxSqlDatabase::EndTransaction(TTransEnd TransEnd) {
  if (!GetInTransaction()) KxDatabaseError(this, SKxNotInTransaction);
  TKxSQLHourGlass hourGlass(GetSession());
  const SQLRETURN ended = SQLEndTran(SQL_HANDLE_DBC, FHandle, TransEnd == teCommit ? SQL_COMMIT : SQL_ROLLBACK);
  if (!SQL_SUCCEEDED(ended)) {
    try {
      // Check may already have called ConnectionLost, which clears InTransaction and reports a
      // rollback.
      Check(ended);
    } catch (EKxSqlEngineError& e) {
      // The one case nobody can settle from here: the commit may have reached the server.
      if (TransEnd == teCommit && e.IsConnectionLoss()) e.SetCommitOutcomeUnknown();
      throw;
    }
  }
  // Reached only when SQLEndTran succeeded; the result of turning autocommit back on is ignored.
  SQLSetConnectAttr(FHandle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
  SetInTransaction(false);
  // true only for a commit, which tells the datasets whether their applied changes were committed.
  NotifyTransactionEnded(TransEnd == teCommit);
}

TSqlTablesInfoCollection* TKxSqlDatabase::GetTables() {
  CheckActive();
  // Filled on first use and cached until disconnect, connection loss or FlushSchemaCache clears
  // it.
  if (!FTables->GetFilled()) {
    TKxSQLHourGlass hourGlass(GetSession());
    FTables->SetTables(FHandle);
  }
  return FTables.get();
}

TSqlStoredProcInfoCollection* TKxSqlDatabase::GetStoredProcs() {
  CheckActive();
  // Filled lazily like the tables, and cleared on disconnect or connection loss.
  if (!FStoredProcs->GetFilled()) {
    TKxSQLHourGlass hourGlass(GetSession());
    FStoredProcs->SetStoredProcs(FHandle);
  }
  return FStoredProcs.get();
}

std::int64_t TKxSqlDatabase::Execute(const std::string& SQL) {
  if (!GetConnected()) Open();
  // Through a temporary query of this database, so a statement runs the way the query runs
  // it; the text is sent as written (no parameters are recognised in it).
  std::unique_ptr<TKxQuery> query(host::TComponent::Create<TKxQuery>(nullptr));
  // Named after the database, so that its errors name the component the caller used.
  if (!Name().empty()) query->SetName(Name());
  query->SetSessionName(GetSessionName());
  query->SetDatabaseName(GetDatabaseName());
  // Parameter checking is off, so a ":" in the text is not taken as a parameter marker.
  query->SetLoadBlobOnOpen(false);
  query->SetParamCheck(false);
  query->SetSQLText(SQL);
  query->ExecSQL();
  // The query is freed on return, after its row count has been read.
  return query->RowsAffected();
}

}  // namespace kx
