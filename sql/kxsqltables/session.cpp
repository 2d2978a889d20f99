// The SQL session list and session: the ODBC environment, the package lock, the package
// globals, and the DSNs that serve as aliases.
//
// Local DSNs are read and written through unixODBC's installer library, whose configuration
// mode (user or system file) is process-wide: it is set and put back under the package lock.
// Remote DSNs go through the administration library. DSN names and values with a line break
// never reach an ini file.
#include <cstring>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <odbcinst.h>

#include "common/kxconst.h"
#include "common/mgi.h"
#include "common/pattern.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/variant.h"
#include "sql/kxsqlconst.h"
#include "sql/kxsqltables.h"

namespace kx {

// Set when TPackage is built, and cleared when it is destroyed or the default session is freed.
TKxSqlSessionList* KxSqlSessions = nullptr;
TKxSqlSession* KxSqlSession = nullptr;

namespace {

// A function-local static, so the lock can be reached from any static initialisation order. It is
// null before the session list creates it and after the list destroys it.
std::unique_ptr<host::TCriticalSection>& PackageLock() {
  static std::unique_ptr<host::TCriticalSection> lock;
  return lock;
}

// The full mode set. GetAliasNames and GetAliasParams compare the session's mode against it.
const TConfigMode kAllModes{cfmVirtual, cfmPersistent, cfmSession};

// Holds the session lock for a scope.
class TSessionLock {
 public:
  // Uses the session's counted lock, so nested scopes on one session enter the package lock only
  // once.
  explicit TSessionLock(TKxAbsSession* s) : FSession(s) { s->LockSession(); }
  ~TSessionLock() { FSession->UnlockSession(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  TKxAbsSession* FSession;
};

// Suspends a list's change notifications for a scope.
class TUpdateScope {
 public:
  explicit TUpdateScope(host::TStrings* l) : FList(l) { l->BeginUpdate(); }
  ~TUpdateScope() { FList->EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  host::TStrings* FList;
};

// Sets the installer's configuration mode and puts the previous one back.
class TInstallerMode {
 public:
  // If the current mode cannot be read, ODBC_BOTH_DSN is what the destructor puts back. The
  // destructor also runs when an exception leaves the scope.
  explicit TInstallerMode(UWORD mode) {
    if (!SQLGetConfigMode(&FSaved)) FSaved = ODBC_BOTH_DSN;
    SQLSetConfigMode(mode);
  }
  ~TInstallerMode() { SQLSetConfigMode(FSaved); }
  TInstallerMode(const TInstallerMode&) = delete;
  TInstallerMode& operator=(const TInstallerMode&) = delete;

 private:
  UWORD FSaved = ODBC_BOTH_DSN;
};

constexpr const char* kOdbcIni = "odbc.ini";

// A default answer no stored value equals and no earlier lookup used: it tells an absent key
// from an empty one, and the installer's lookup cache is keyed by it, so a DSN another process
// changed is read fresh.
std::string AbsentMarker() {
  // An atomic counter, so each call, on any thread, gets a marker no earlier call produced.
  static std::atomic<unsigned long long> n{0};
  return "\x01kxsql-absent-" + std::to_string(n++) + "\x01";
}

}  // namespace

// Grows the buffer fourfold (4096, 16384, 65536, 262144, 1048576 bytes) until the value fits. At 1
// MiB the value is taken even if it is cut. A negative count means the read failed, and a value
// equal to the marker means the key is absent.
std::optional<std::string> KxOdbcIniValue(const std::string& Section, const char* Key, const char* File) {
  std::vector<char> buffer(4096);
  for (;;) {
    const std::string absent = AbsentMarker();
    const int n = SQLGetPrivateProfileString(Section.c_str(), Key, absent.c_str(), buffer.data(),
                                             static_cast<int>(buffer.size()), File);
    if (n < 0) return std::nullopt;
    // A result of buffer size minus one characters may have been cut, so only a shorter one is
    // known to be complete.
    if (static_cast<std::size_t>(n) + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
      // Forces a terminator so a cut value still forms a bounded string.
      buffer.back() = '\0';
      std::string value(buffer.data());
      if (value == absent) return std::nullopt;
      return value;
    }
    buffer.resize(buffer.size() * 4);
  }
}

namespace {

std::optional<std::string> IniValue(const std::string& section, const char* key) {
  return KxOdbcIniValue(section, key, kOdbcIni);
}

// Whether odbc.ini of the current mode has a section of that name.
bool IniHasSection(const std::string& name) {
  // A null section and key make the installer list section names as NUL-separated strings ending
  // with an empty one. Names past 64 KiB are not seen. SameText makes the match case-insensitive.
  std::vector<char> buffer(65536);
  const std::string absent = AbsentMarker();
  const int n = SQLGetPrivateProfileString(nullptr, nullptr, absent.c_str(), buffer.data(), static_cast<int>(buffer.size()),
                                           kOdbcIni);
  if (n <= 0) return false;
  const std::size_t end = std::min(static_cast<std::size_t>(n), buffer.size() - 1);
  for (std::size_t i = 0; i < end;) {
    const std::string section(buffer.data() + i);
    if (section.empty()) break;
    if (host::SameText(section, name)) return true;
    i += section.size() + 1;
  }
  return false;
}

// An embedded NUL is rejected too: the installer's attribute strings are NUL-separated, so one
// would split a value into extra entries.
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n", 0) != std::string_view::npos || s.find('\0') != std::string_view::npos; }

// The Boolean value of an alias parameter (see the session's alias rules).
bool BoolParam(const host::TStrings* params, std::string_view name, bool fallback, bool lenient) {
  // With `lenient`, an empty or unparseable value gives the fallback. Without it, an unparseable
  // value goes to the Variant conversion.
  const std::string text = params->Values(name);
  if (text.empty() && lenient) return fallback;
  bool value = fallback;
  if (host::TryStrToBool(text, value)) return value;
  if (lenient) return fallback;
  return host::Variant(text).AsBoolean();  // raises the framework's conversion error
}

// The local open-mode code of a mode name; nullopt for an unknown name.
std::optional<int> LocalOpenMode(const std::string& mode) {
  // The numeric codes written to the OpenMode key. GetLocalDsnParams maps the same four codes back
  // to these names, so the two must change together.
  if (host::SameText(mode, "Normal")) return 0;
  if (host::SameText(mode, "Accelerated")) return -1;
  if (host::SameText(mode, "ReadOnly")) return 1;
  if (host::SameText(mode, "Exclusive")) return -4;
  return std::nullopt;
}

std::optional<int> RemoteOpenMode(const std::string& mode) {
  // Remote codes are the index into the names table in GetRemoteDsnParams, and an empty name
  // counts as Normal here. Locally an empty OPEN_MODE is never looked up.
  if (mode.empty() || host::SameText(mode, "Normal")) return 0;
  if (host::SameText(mode, "Accelerated")) return 1;
  if (host::SameText(mode, "ReadOnly")) return 2;
  if (host::SameText(mode, "Exclusive")) return 3;
  return std::nullopt;
}

// The translator registered for the engine, when there is one.
std::optional<std::string> RegisteredTranslator() {
  // Reads odbcinst.ini. An absent key gives nullopt and a key present but empty gives an empty
  // string, and the two callers treat the empty string differently.
  std::vector<char> buffer(4096);
  const std::string absent = AbsentMarker();
  const int n = SQLGetPrivateProfileString("Kestrin Software OEM to ANSI", "Translator", absent.c_str(), buffer.data(),
                                           static_cast<int>(buffer.size()), "odbcinst.ini");
  if (n < 0) return std::nullopt;
  buffer.back() = '\0';
  std::string value(buffer.data());
  if (value == absent) return std::nullopt;
  return value;
}

// "host.1583" -> "host": trailing digits and at most one decimal separator.
std::string StripServerPort(std::string name) {
  // The separator comes from the locale settings, not a fixed dot. With ',' as the separator,
  // "host.1583" becomes "host.", and "srv12" becomes "srv" either way.
  const char separator = host::FormatSettings().DecimalSeparator;
  while (!name.empty()) {
    const char c = name.back();
    if (c >= '0' && c <= '9') {
      name.pop_back();
    } else if (c == separator) {
      name.pop_back();
      break;
    } else {
      break;
    }
  }
  return name;
}

std::string TrimRight(const std::string& s) { return host::TrimRight(s); }

// A database opened through the session for a scope, handed back on every way out.
class TOpenedDatabase {
 public:
  // The static_cast relies on the session's databases being TKxSqlDatabase, which CreateDatabase
  // makes. The destructor closes the database on every exit, exceptions included.
  TOpenedDatabase(TKxAbsSession* session, const std::string& name)
      : FSession(session), FDatabase(static_cast<TKxSqlDatabase*>(session->OpenDatabase(name))) {}
  ~TOpenedDatabase() { FSession->CloseDatabase(FDatabase); }
  TOpenedDatabase(const TOpenedDatabase&) = delete;
  TOpenedDatabase& operator=(const TOpenedDatabase&) = delete;
  TKxSqlDatabase* operator->() const { return FDatabase; }

 private:
  TKxAbsSession* FSession;
  TKxSqlDatabase* FDatabase;
};

}  // namespace

// ---- session list ---------------------------------------------------------------------------

TKxSqlSessionList::TKxSqlSessionList() { InitCriticalSection(); }

TKxSqlSessionList::~TKxSqlSessionList() {
  // Sessions are closed while the package lock still exists; the lock is destroyed only
  // afterwards.
  CloseAll();
  DestroyCriticalSection();
}

void TKxSqlSessionList::InitCriticalSection() { PackageLock() = std::make_unique<host::TCriticalSection>(); }
void TKxSqlSessionList::DestroyCriticalSection() { PackageLock().reset(); }
TKxAbsSession* TKxSqlSessionList::GetDefaultSession() { return KxSqlSession; }
TKxAbsSession* TKxSqlSessionList::CreateSession() { return new TKxSqlSession(nullptr); }

// ---- session ---------------------------------------------------------------------------------

TKxSqlSession::TKxSqlSession(host::TComponent* AOwner) : TKxAbsSession(AOwner, KxSqlSessions) {}

// Clears the global so GetDefaultSession never returns a freed session.
TKxSqlSession::~TKxSqlSession() {
  if (KxSqlSession == this) KxSqlSession = nullptr;
}

void TKxSqlSession::Check(SQLRETURN Code) {
  // Diagnostics are read from the environment handle, which may be null before activation.
  if (!SQL_SUCCEEDED(Code)) throw EKxSqlEngineError(this, FHandle.Get(), SQL_HANDLE_ENV, Code);
}

void TKxSqlSession::CheckInstaller(bool Ok) {
  if (!Ok) throw EKxSqlInstallerEngineError(this);
}

SQLHENV TKxSqlSession::GetHandle() {
  // With no environment handle yet, the session is activated first, so callers always get a live
  // handle or an exception.
  if (!FHandle) SetActive(true);
  return FHandle.Get();
}

void TKxSqlSession::LockSession() {
  // Only the outermost lock on a session enters the package lock. Without a package lock the count
  // still moves, but nothing is entered.
  if (FLockCount == 0 && PackageLock()) PackageLock()->Enter();
  ++FLockCount;
}

void TKxSqlSession::UnlockSession() {
  // An unlock without a matching lock is ignored, so the count never goes negative.
  if (FLockCount <= 0) return;
  if (--FLockCount == 0 && PackageLock()) PackageLock()->Leave();
}

bool TKxSqlSession::IsValidDataSet(host::TComponent* Component) {
  return dynamic_cast<IKxSqlDataSet*>(Component) != nullptr;
}

bool TKxSqlSession::IsValidDatabase(host::TComponent* Component) {
  return dynamic_cast<TKxSqlDatabase*>(Component) != nullptr;
}

TKxAbsDatabase* TKxSqlSession::CreateDatabase(TKxAbsSession* Session) {
  return host::TComponent::Create<TKxSqlDatabase>(Session);
}

TKxAbsSessionList* TKxSqlSession::GetSessions() { return KxSqlSessions; }
TKxAbsSession* TKxSqlSession::GetDefaultSession() { return KxSqlSession; }

void TKxSqlSession::StartSession(bool Value) {
  TKxAbsSession::StartSession(Value);
  TSessionLock lock(this);
  if (Value) {
    // The startup handler runs before the name check, so it can still supply a session name.
    if (GetOnStartup()) GetOnStartup()(this);
    if (GetSessionName().empty()) KxDatabaseError(this, SSessionNameMissing);
    SetConfigMode(kAllModes);
    Check(FHandle.Allocate(SQL_NULL_HANDLE));
    // ODBC requires the version attribute on the environment before any connection is allocated
    // from it.
    Check(SQLSetEnvAttr(FHandle.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER));
    return;
  }
  // Walks backwards because deleting a temporary database removes it from the list. The bound
  // check skips indexes that a close emptied when it removed more than one entry.
  for (int i = GetDatabaseCount() - 1; i >= 0; --i) {
    if (i >= GetDatabaseCount()) continue;
    TKxAbsDatabase* database = GetDatabases(i);
    if (database->GetTemporary())
      delete database;
    else
      database->Close();
  }
  if (FHandle) {
    const SQLRETURN rc = SQLFreeHandle(SQL_HANDLE_ENV, FHandle.Get());
    // The wrapper gives up the handle only when freeing succeeded. A failed free keeps it, and
    // Check raises with its diagnostics.
    if (SQL_SUCCEEDED(rc)) FHandle.Release();
    Check(rc);
  }
}

void TKxSqlSession::CloseDatabaseHandle(TKxAbsDatabase* Database) {
  auto* db = dynamic_cast<TKxSqlDatabase*>(Database);
  // Databases that are not SQL databases, or have no connection, need nothing released.
  if (db == nullptr || db->FHandle == SQL_NULL_HANDLE) return;
  bool sameNameConnected = false;
  for (int i = 0; i < GetDatabaseCount(); ++i) {
    auto* other = dynamic_cast<TKxSqlDatabase*>(GetDatabases(i));
    if (other == nullptr || other == db || other->FHandle == SQL_NULL_HANDLE) continue;
    // A database that took this very connection (SetHandle) takes it over, so the connection
    // is released when its last user lets it go, never while one still works on it.
    if (other->FHandle == db->FHandle) {
      if (db->FOwnHandle) {
        other->FOwnHandle = std::move(db->FOwnHandle);
        other->SetAcquiredHandle(false);
      }
      return;
    }
    if (host::SameText(other->GetDatabaseName(), db->GetDatabaseName())) sameNameConnected = true;
  }
  // Another connected database of that name: this connection stays owned by this database
  // (released at its next connect or when it is freed).
  if (sameNameConnected) return;
  TKxSQLHourGlass hourGlass(this);
  // Reached only when no other connected database shares this handle or has the same name.
  db->FreeOwnHandle(true);
}

SQLHDBC TKxSqlSession::FindDatabaseHandle(const std::string& DatabaseName) {
  for (int i = 0; i < GetDatabaseCount(); ++i) {
    auto* db = dynamic_cast<TKxSqlDatabase*>(GetDatabases(i));
    // Only databases whose handle is marked shared are offered for reuse. The first
    // case-insensitive name match wins.
    if (db != nullptr && db->FHandle != SQL_NULL_HANDLE && db->GetHandleShared() &&
        host::SameText(db->GetDatabaseName(), DatabaseName))
      return db->FHandle;
  }
  return SQL_NULL_HANDLE;
}

void TKxSqlSession::GetSessionParams(host::TStrings* List) { List->Add("ArrayFetchOn=True"); }

void TKxSqlSession::AddStandardAlias(const std::string& Name, const std::string& Path) {
  host::TStringList params;
  params.Add("DB=" + Path);
  AddAlias(Name, &params);
}

void TKxSqlSession::GetAliasNames(host::TStrings* List) {
  const TConfigMode mode = GetConfigMode();
  if (IsEngineConfigMode(mode)) {
    TSessionLock lock(this);
    TUpdateScope update(List);
    List->Clear();
    // The first call uses a 2-byte buffer to learn the needed length. Status 7003 is answered by
    // one retry with a buffer of that length, at least 1 byte.
    std::uint32_t length = 2;
    std::vector<char> buffer(length);
    std::uint16_t status = KxListDSNs(GetMgiHandle(), &length, buffer.data(), DSN_Filter_True);
    if (status == 7003) {
      buffer.assign(std::max<std::uint32_t>(length, 1), '\0');
      status = KxListDSNs(GetMgiHandle(), &length, buffer.data(), DSN_Filter_True);
    }
    CheckMGI("", status);
    // The length counts the terminating NUL.
    std::string text(buffer.data(), ::strnlen(buffer.data(), std::min<std::size_t>(length, buffer.size())));
    std::size_t start = 0;
    // Splits on ';', skipping empty pieces and names already in the list. "A;B;;A", for example,
    // adds A and B.
    while (start <= text.size()) {
      const std::size_t end = text.find(';', start);
      const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!piece.empty() && List->IndexOf(piece) < 0) List->Add(piece);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Session aliases are added only in full or session-only mode, after the DSNs and without
  // duplicates.
  if (mode == kAllModes || mode == TConfigMode{cfmSession}) {
    for (int i = 0; i < GetSessionAliases()->Count(); ++i) {
      const std::string& name = GetSessionAliases()->Items(i)->GetName();
      if (List->IndexOf(name) < 0) List->Add(name);
    }
  }
}

void TKxSqlSession::GetAliasParams(const std::string& AliasName, host::TStrings* List) {
  List->Clear();
  const TConfigMode mode = GetConfigMode();
  // Lookup order: session aliases, then aliases modified in this session, then the stored DSN.
  // Only an engine config mode may reach the last two.
  if (mode == kAllModes || mode == TConfigMode{cfmSession}) {
    if (host::TStringList* params = GetSessionAliases()->GetParams(AliasName)) {
      List->Assign(params);
      return;
    }
  }
  if (!IsEngineConfigMode(mode)) KxDatabaseError(this, SKxDBNamesErrorCannotLocateDB);
  if (host::TStringList* params = GetModifiedAliases()->GetParams(AliasName)) {
    List->Assign(params);
    return;
  }
  GetDsnParams(AliasName, List, true);
}

void TKxSqlSession::GetDsnParams(const std::string& DsnName, host::TStrings* List, bool ReportMissing) {
  TSessionLock lock(this);
  TUpdateScope update(List);
  List->Clear();
  if (GetLocalSystem())
    GetLocalDsnParams(DsnName, List, ReportMissing);
  else
    GetRemoteDsnParams(DsnName, List);
}

void TKxSqlSession::GetLocalDsnParams(const std::string& DsnName, host::TStrings* List, bool ReportMissing) {
  // The DSN file of FUpdateDsnType is searched first, then the other one. With dsnUser, for
  // example, the user file is tried before the system file. Each try restores the installer mode
  // when its scope ends.
  const UWORD first = FUpdateDsnType == dsnUser ? ODBC_USER_DSN : ODBC_SYSTEM_DSN;
  const UWORD second = first == ODBC_USER_DSN ? ODBC_SYSTEM_DSN : ODBC_USER_DSN;
  std::optional<UWORD> found;
  for (UWORD mode : {first, second}) {
    TInstallerMode installer(mode);
    if (!HasLineBreak(DsnName) && IniHasSection(DsnName)) {
      found = mode;
      break;
    }
  }
  if (!found) {
    if (ReportMissing) KxDatabaseError(this, SKxDBNamesErrorCannotLocateDB);
    return;
  }
  // The mode is set again to the file where the DSN was found, so every value below is read from
  // that file.
  TInstallerMode installer(*found);
  const auto value = [&](const char* key) { return IniValue(DsnName, key).value_or(std::string()); };
  List->Add(*found == ODBC_USER_DSN ? "IS_SYSTEM_DSN=False" : "IS_SYSTEM_DSN=True");
  for (auto [key, name] : {std::pair{"TranslationDLL", "TRANSLATION_DLL"}, std::pair{"TranslationOption", "TRANSLATION_OPTION"}}) {
    // A key present with an empty value is listed as its bare name without '='. SaveLocalAlias
    // reads such a bare line as asking to clear the translation.
    if (auto v = IniValue(DsnName, key)) List->Add(v->empty() ? std::string(name) : std::string(name) + "=" + *v);
  }
  const std::string server = value("ServerName");
  // A ServerName marks a client DSN, which has server keys in place of DBQ and OpenMode.
  if (!server.empty()) {
    List->Add("IS_ENGINE_DSN=False");
    List->Add("TCP_PORT=" + value("TCPPort"));
    List->Add("SERVER_NAME=" + StripServerPort(server));
    List->Add("SERVER_DSN=" + value("ServerDSN"));
    List->Add("TRANSPORT_HINT=" + value("TransportHint"));
    // Only the text "0" gives False; an absent or empty value gives True.
    List->Add(value("ArrayFetchOn") == "0" ? "ARRAY_FETCH_ON=False" : "ARRAY_FETCH_ON=True");
    List->Add("ARRAY_BUFFER_SIZE=" + value("ArrayBufferSize"));
    List->Add("DESCRIPTION=" + value("Description"));
    return;
  }
  List->Add("IS_ENGINE_DSN=True");
  List->Add("DB=" + value("DBQ"));
  List->Add("DESCRIPTION=" + value("Description"));
  // A non-numeric or unknown code adds no OPEN_MODE.
  const std::string openMode = value("OpenMode");
  if (!openMode.empty()) {
    int mode = 0;
    if (host::TryStrToInt(openMode, mode)) {
      switch (mode) {
        case -4: List->Add("OPEN_MODE=Exclusive"); break;
        case -1: List->Add("OPEN_MODE=Accelerated"); break;
        case 0: List->Add("OPEN_MODE=Normal"); break;
        case 1: List->Add("OPEN_MODE=ReadOnly"); break;
        default: break;
      }
    }
  }
}

void TKxSqlSession::GetRemoteDsnParams(const std::string& DsnName, host::TStrings* List) {
  std::vector<char> description(1024), database(1024);
  std::uint32_t descriptionLength = 1024, databaseLength = 1024;
  std::int32_t openMode = 0;
  bool haveMode = true;
  std::uint16_t status = KxGetDSNEx(GetMgiHandle(), DsnName.c_str(), &descriptionLength, description.data(),
                                    &databaseLength, database.data(), &openMode);
  // The older call has no open mode. The lengths are reset because the first call may have changed
  // them.
  if (status == MGI_CALL_NOT_SUPPORTED) {
    descriptionLength = databaseLength = 1024;
    status = KxGetDSN(GetMgiHandle(), DsnName.c_str(), &descriptionLength, description.data(), &databaseLength,
                      database.data());
    CheckMGI(DsnName, status);
    haveMode = false;
  } else if (status == 7021) {
    haveMode = false;
  } else {
    CheckMGI(DsnName, status);
  }
  description.back() = database.back() = '\0';
  List->Add("IS_SYSTEM_DSN=True");
  List->Add("IS_ENGINE_DSN=True");
  List->Add("DB=" + TrimRight(database.data()));
  List->Add("DESCRIPTION=" + TrimRight(description.data()));
  // The range check keeps the index inside the four names.
  if (haveMode && openMode >= 0 && openMode <= 3) {
    static const char* const names[] = {"Normal", "Accelerated", "ReadOnly", "Exclusive"};
    List->Add(std::string("OPEN_MODE=") + names[openMode]);
  }
}

// Result starts from the current parameters unless adding. If they cannot be read, the result
// counts as changed. Non-empty given values overwrite the current ones, and empty ones leave them
// as they are.
bool TKxSqlSession::DecodeAliasParams(const std::string& Name, const host::TStrings* Given, bool IsAdd,
                                      host::TStrings* Result) {
  bool changed = false;
  if (IsAdd) {
    changed = true;
  } else {
    try {
      GetAliasParams(Name, Result);
    } catch (const host::Exception&) {
      changed = true;
    }
  }
  const auto replace = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const std::string value = Given->Values(name);
      if (value.empty()) continue;
      Result->SetValues(name, value);
      changed = true;
    }
  };
  replace({"USER NAME", "PASSWORD", "DB", "DESCRIPTION", "DDF_PATH", "DATA_PATH", "LOGIN_SCRIPT", "NULL_ENABLED",
           "ACCESS_FRIENDLY", "FEATURES_USED", "DATE_FORMAT", "CREATE_DDF", "IS_ENGINE_DSN", "IS_SYSTEM_DSN"});
  // A non-empty given TRANSLATION_DLL is replaced by the registered translator's name, not the
  // given text. When none is given, an existing one is emptied.
  if (!Given->Values("TRANSLATION_DLL").empty()) {
    if (auto translator = RegisteredTranslator()) {
      changed = true;
      Result->SetValues("TRANSLATION_DLL", *translator);
    }
  } else if (!Result->Values("TRANSLATION_DLL").empty()) {
    const int i = Result->IndexOfName("TRANSLATION_DLL");
    if (i >= 0) Result->Put(i, "TRANSLATION_DLL=");
  }
  replace({"TCP_PORT", "SERVER_NAME", "SERVER_DSN", "TRANSPORT_HINT", "ARRAY_FETCH_ON", "ARRAY_BUFFER_SIZE", "OPEN_MODE"});
  return changed;
}

void TKxSqlSession::SaveAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  TKxSQLHourGlass hourGlass(this);
  TSessionLock lock(this);
  if (GetLocalSystem())
    SaveLocalAlias(Name, Params, IsAdd);
  else
    SaveRemoteAlias(Name, Params, IsAdd);
}

void TKxSqlSession::SaveLocalAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  std::vector<std::pair<std::string, std::string>> keys;
  const auto given = [&](const char* name) { return Params->Values(name); };
  // Matches both a "NAME=value" line and a bare "NAME" line, so a bare TRANSLATION_DLL line clears
  // the translation keys.
  const auto present = [&](const char* name) {
    for (int i = 0; i < Params->Count(); ++i)
      if (host::SameText(Params->Names(i), name) || host::SameText(host::Trim(Params->Get(i)), name)) return true;
    return false;
  };
  if (!given("TRANSLATION_DLL").empty()) {
    // An absent or empty registered translator writes no translation keys, even when one was asked
    // for.
    if (auto translator = RegisteredTranslator(); translator && !translator->empty()) {
      keys.emplace_back("TranslationDLL", *translator);
      keys.emplace_back("TranslationOption", given("TRANSLATION_OPTION"));
    }
  } else if (present("TRANSLATION_DLL")) {
    keys.emplace_back("TranslationDLL", "");
    keys.emplace_back("TranslationOption", "");
  }
  // An absent or unparseable IS_ENGINE_DSN counts as an engine DSN. Engine DSNs write DBQ and
  // OpenMode, client DSNs the server keys.
  const bool engine = BoolParam(Params, "IS_ENGINE_DSN", true, true);
  if (engine) {
    if (!given("DB").empty()) keys.emplace_back("DBQ", given("DB"));
    const std::string openMode = given("OPEN_MODE");
    if (!openMode.empty()) {
      const auto code = LocalOpenMode(openMode);
      if (!code) throw EKxOwnSqlInstallerEngineError(this, SKxInvalidDsnOpenMode.Text(), KxDsnInvalidOpenModeCode);
      // The code is stored as text; "Exclusive", for example, is written as "-4".
      keys.emplace_back("OpenMode", std::to_string(*code));
    }
  } else {
    for (auto [key, name] : {std::pair{"TCPPort", "TCP_PORT"}, std::pair{"ServerName", "SERVER_NAME"},
                             std::pair{"ServerDSN", "SERVER_DSN"}, std::pair{"TransportHint", "TRANSPORT_HINT"},
                             std::pair{"ArrayFetchOn", "ARRAY_FETCH_ON"}, std::pair{"ArrayBufferSize", "ARRAY_BUFFER_SIZE"}}) {
      if (!given(name).empty()) keys.emplace_back(key, given(name));
    }
  }
  if (!given("DESCRIPTION").empty()) keys.emplace_back("Description", given("DESCRIPTION"));
  // A line break would end the entry in the ini file and let the rest forge other keys.
  bool unsafe = Name.empty() || HasLineBreak(Name);
  for (const auto& kv : keys) unsafe = unsafe || HasLineBreak(kv.second);
  if (unsafe) throw EKxOwnSqlInstallerEngineError(this, SKxDsnTextHasLineBreak.Text(), KxDsnLineBreakCode);

  // The target file comes from IS_SYSTEM_DSN, defaulting to the session's update type.
  const bool wantSystem = BoolParam(Params, "IS_SYSTEM_DSN", FUpdateDsnType == dsnSystem, true);
  bool isNew = IsAdd;
  host::TStringList existing;
  // When adding, only a DSN of the same name in the target file blocks the add. Errors while
  // looking are ignored, but the already-exists error is rethrown first so the general handler
  // cannot swallow it.
  if (IsAdd) {
    try {
      GetDsnParams(Name, &existing, false);
      if (existing.Count() > 0 && BoolParam(&existing, "IS_SYSTEM_DSN", true, true) == wantSystem)
        throw EKxOwnSqlInstallerEngineError(this, SDsnAlreadyExist.Text(), KxDsnAlreadyExistCode);
    } catch (const EKxOwnSqlInstallerEngineError&) {
      throw;
    } catch (const host::Exception&) {
    }
  } else {
    // When modifying, a DSN that is missing or sits in the other file is added to the target file
    // instead.
    try {
      GetDsnParams(Name, &existing, true);
      if (BoolParam(&existing, "IS_SYSTEM_DSN", true, true) != wantSystem) isNew = true;
    } catch (const host::Exception&) {
      isNew = true;
    }
  }
  // SQLConfigDataSource takes NUL-separated "key=value" pairs ending with an extra NUL, which is
  // why values with a NUL are refused above.
  std::string attributes = "DSN=" + Name;
  attributes += '\0';
  for (const auto& kv : keys) {
    attributes += kv.first + "=" + kv.second;
    attributes += '\0';
  }
  attributes += '\0';
  const WORD request = isNew ? (wantSystem ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN) : (wantSystem ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN);
  // The installer mode matches the target file for the call and is restored afterwards.
  TInstallerMode installer(wantSystem ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
  CheckInstaller(SQLConfigDataSource(nullptr, request, engine ? KxSqlEngineDriver : KxSqlClientDriver, attributes.c_str()));
}

void TKxSqlSession::SaveRemoteAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  if (!BoolParam(Params, "IS_ENGINE_DSN", true, true))
    throw EKxOwnSqlInstallerEngineError(this, SKxClientDSNsAreNotSupported.Text(), KxDsnClientNotSupportedCode);
  // An empty OPEN_MODE is Normal (0); an unknown name is an error before anything is sent.
  const auto mode = RemoteOpenMode(Params->Values("OPEN_MODE"));
  if (!mode) throw EKxOwnSqlInstallerEngineError(this, SKxInvalidDsnOpenMode.Text(), KxDsnInvalidOpenModeCode);
  const std::string description = Params->Values("DESCRIPTION");
  const std::string db = Params->Values("DB");
  if (HasLineBreak(Name) || HasLineBreak(description) || HasLineBreak(db))
    throw EKxOwnSqlInstallerEngineError(this, SKxDsnTextHasLineBreak.Text(), KxDsnLineBreakCode);
  if (IsAdd) {
    CheckMGI(Name, KxCreateDSN(GetMgiHandle(), Name.c_str(), description.c_str(), db.c_str(), *mode));
    return;
  }
  std::uint16_t status = KxModifyDSN(GetMgiHandle(), Name.c_str(), description.c_str(), db.c_str(), *mode);
  // Status 7020 from the modify call leads to creating the DSN instead.
  if (status == 7020) status = KxCreateDSN(GetMgiHandle(), Name.c_str(), description.c_str(), db.c_str(), *mode);
  CheckMGI(Name, status);
}

void TKxSqlSession::RealDropAlias(const std::string& Name) {
  TKxSQLHourGlass hourGlass(this);
  TSessionLock lock(this);
  if (!GetLocalSystem()) {
    CheckMGI(Name, KxDeleteDSN(GetMgiHandle(), Name.c_str()), GetServerName(), "", this);
    return;
  }
  host::TStringList existing;
  bool found = true;
  try {
    GetDsnParams(Name, &existing, true);
  } catch (const host::Exception&) {
    found = false;
  }
  // Local removal works only in the file of the session's update type. A DSN found only in the
  // other file is reported as not found.
  if (!found || BoolParam(&existing, "IS_SYSTEM_DSN", true, true) != (FUpdateDsnType == dsnSystem))
    throw EKxOwnSqlInstallerEngineError(this, SDsnNotFound.Text(), KxDsnNotFoundCode);
  std::string attributes = "DSN=" + Name;
  attributes += '\0';
  attributes += '\0';
  const WORD request = FUpdateDsnType == dsnUser ? ODBC_REMOVE_DSN : ODBC_REMOVE_SYS_DSN;
  TInstallerMode installer(FUpdateDsnType == dsnUser ? ODBC_USER_DSN : ODBC_SYSTEM_DSN);
  try {
    CheckInstaller(SQLConfigDataSource(nullptr, request, KxSqlEngineDriver, attributes.c_str()));
  } catch (const EKxSqlInstallerEngineError& e) {
    // The installer's invalid-name error: the DSN belongs to the client driver.
    if (e.GetErrorCount() == 0 || e.GetErrors(0).GetNativeError() != ODBC_ERROR_INVALID_NAME) throw;
    CheckInstaller(SQLConfigDataSource(nullptr, request, KxSqlClientDriver, attributes.c_str()));
  }
}

void TKxSqlSession::GetTableNames(const std::string& DatabaseName, const std::string& Pattern, bool /*Extensions*/,
                                  bool SystemTables, host::TStrings* List) {
  TUpdateScope update(List);
  List->Clear();
  TOpenedDatabase database(this, DatabaseName);
  TSqlTablesInfoCollection* tables = database->GetTables();
  for (int i = 0; i < tables->Count(); ++i) {
    const std::string& name = tables->Items(i)->TableName;
    // Names containing '$' count as system tables and are skipped unless SystemTables is set.
    if (!SystemTables && name.find('$') != std::string::npos) continue;
    if (IsConfirm(Pattern, name)) List->Add(name);
  }
}

void TKxSqlSession::GetStoredProcNames(const std::string& DatabaseName, host::TStrings* List) {
  TUpdateScope update(List);
  List->Clear();
  TOpenedDatabase database(this, DatabaseName);
  TSqlStoredProcInfoCollection* procs = database->GetStoredProcs();
  for (int i = 0; i < procs->Count(); ++i) List->Add(procs->Items(i)->ProcName);
}

// ---- package start and end ----------------------------------------------------------------------

namespace {

struct TPackage {
  // The list is created first, so the package lock exists before the default session is built. The
  // session is then given the name "KxSqlDefault".
  TPackage() {
    KxSqlSessions = new TKxSqlSessionList();
    KxSqlSession = new TKxSqlSession(nullptr);
    KxSqlSession->SetSessionName("KxSqlDefault");
  }
  ~TPackage() {
    delete KxSqlSessions;  // frees its sessions
    KxSqlSessions = nullptr;
    KxSqlSession = nullptr;
  }
};

// A static object, so the globals are set up when the package loads and torn down when it unloads.
const TPackage package;

}  // namespace

}  // namespace kx
