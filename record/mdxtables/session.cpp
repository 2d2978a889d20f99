// The record-level session list and session: the record manager's session handle and its
// login, the unit's critical section, the named databases (aliases) of the record manager,
// read and written through librcx on the local machine and through the administration
// library for a remote server, and the table and procedure listings.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "common/mgi.h"
#include "common/pattern.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/sync.h"
#include "platform/rtl/variant.h"
#include "record/mdxconst.h"
#include "record/mdxtables.h"

namespace kx {

TKxSessionList* MdxSessions = nullptr;
TKxSession* MdxSession = nullptr;

namespace {

// How many times the session login dialog is offered before the refusal is reported.
constexpr int kMaxSessionLogins = 3;

const TConfigMode kAllModes{cfmVirtual, cfmPersistent, cfmSession};

// The unit's critical section, shared by all record-level sessions.
std::unique_ptr<host::TCriticalSection>& UnitLock() {
  static std::unique_ptr<host::TCriticalSection> lock;
  return lock;
}

host::TCriticalSection& EnsureUnitLock() {
  std::unique_ptr<host::TCriticalSection>& lock = UnitLock();
  if (!lock) lock = std::make_unique<host::TCriticalSection>();
  return *lock;
}

// Holds the session's lock (LockSession) for a scope.
class TSessionLock {
 public:
  explicit TSessionLock(TKxAbsSession* Session) : FSession(Session) { FSession->LockSession(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;
  ~TSessionLock() { FSession->UnlockSession(); }

 private:
  TKxAbsSession* FSession;
};

class TListUpdate {
 public:
  explicit TListUpdate(host::TStrings* List) : FList(List) { FList->BeginUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;
  ~TListUpdate() { FList->EndUpdate(); }

 private:
  host::TStrings* FList;
};

std::string Sys(const std::string& Text) { return host::ToSystemCodePage(Text); }

// A Boolean alias parameter: the default when absent, empty or not a Boolean.
bool ParamBool(const host::TStrings* Params, std::string_view Name, bool Default) {
  const std::string text = Params->Values(Name);
  if (text.empty()) return Default;
  try {
    return host::Variant(text).AsBoolean();
  } catch (const host::Exception&) {
    return Default;
  }
}

std::string BoolText(bool Value) { return host::VarToStr(host::Variant(Value)); }

const char* TrueFalse(bool Value) { return Value ? "TRUE" : "FALSE"; }

}  // namespace

// ---- Session list --------------------------------------------------------------------------------

TKxSessionList::TKxSessionList() { InitCriticalSection(); }

TKxSessionList::~TKxSessionList() {
  CloseAll();
  DestroyCriticalSection();
}

void TKxSessionList::InitCriticalSection() { EnsureUnitLock(); }

void TKxSessionList::DestroyCriticalSection() { UnitLock().reset(); }

TKxAbsSession* TKxSessionList::GetDefaultSession() { return MdxSession; }

TKxAbsSession* TKxSessionList::CreateSession() { return host::TComponent::Create<TKxSession>(nullptr); }

// ---- Session ---------------------------------------------------------------------------------------

TKxSession::TKxSession(host::TComponent* AOwner) : TKxAbsSession(AOwner, MdxSessions) {}

TKxSession::~TKxSession() {
  if (FHandle != 0) VoskEndSession(FHandle);
  if (MdxSession == this) MdxSession = nullptr;
}

TKxAbsSessionList* TKxSession::GetSessions() { return MdxSessions; }

TKxAbsSession* TKxSession::GetDefaultSession() { return MdxSession; }

bool TKxSession::IsValidDataSet(host::TComponent* Component) {
  return dynamic_cast<IKxRcxDataSet*>(Component) != nullptr;
}

bool TKxSession::IsValidDatabase(host::TComponent* Component) {
  return dynamic_cast<TKxDatabase*>(Component) != nullptr;
}

TKxAbsDatabase* TKxSession::CreateDatabase(TKxAbsSession* Session) {
  return host::TComponent::Create<TKxDatabase>(Session);
}

void TKxSession::LockSession() {
  if (FLockCount == 0) EnsureUnitLock().Enter();
  ++FLockCount;
}

void TKxSession::UnlockSession() {
  if (FLockCount <= 0) return;
  if (--FLockCount == 0) EnsureUnitLock().Leave();
}

void TKxSession::GetSessionParams(host::TStrings* List) {
  List->Clear();
  List->Add("INTEGRITY=TRUE");
}

std::uint32_t TKxSession::GetHandle() {
  if (FHandle == 0) SetActive(true);
  return FHandle;
}

void TKxSession::StartSession(bool Value) {
  TKxAbsSession::StartSession(Value);
  std::lock_guard<host::TCriticalSection> lock(EnsureUnitLock());
  if (Value) {
    if (GetOnStartup()) GetOnStartup()(this);
    if (GetSessionName().empty()) KxDatabaseError(this, SSessionNameMissing);
    SetConfigMode(kAllModes);
    BeginEngineSession();
    return;
  }
  for (int i = GetDatabaseCount() - 1; i >= 0; --i) {
    if (i >= GetDatabaseCount()) continue;
    TKxAbsDatabase* database = GetDatabases(i);
    database->Close();
    if (database->GetTemporary()) delete database;
  }
  if (FHandle != 0) {
    TKxSQLHourGlass wait(this);
    VoskEndSession(FHandle);
    FHandle = 0;
  }
}

void TKxSession::BeginEngineSession() {
  std::int32_t status;
  {
    TKxSQLHourGlass wait(this);
    status = VoskBeginSession(&FHandle, "", "", "");
  }
  // A refused login is offered to the user a bounded number of times; a cancelled dialog is
  // reported as such rather than through the option call that would follow without a handle.
  for (int attempt = 0; status != 0; ++attempt) {
    FHandle = 0;
    if (attempt >= kMaxSessionLogins) Check(status);
    std::string user = GetUserName();
    std::string password = FPassword;
    if (!ShowDatabaseLoginDialog(GetSessionName(), user, password)) {
      KxDatabaseErrorFmt(this, SRcxSessionLoginCancelled, {host::FormatArg(GetSessionName())});
    }
    SetUserName(user);
    FPassword = password;
    TKxSQLHourGlass wait(this);
    status = VoskBeginSession(&FHandle, Sys(user).c_str(), Sys(password).c_str(), "");
  }
  // A session whose set-up fails is ended again, so that it is not left half active.
  struct EndOnFailure {
    std::uint32_t& Handle;
    bool Done = false;
    ~EndOnFailure() {
      if (!Done && Handle != 0) {
        VoskEndSession(Handle);
        Handle = 0;
      }
    }
  } guard{FHandle};
  Check(VoskSetSessionOption(FHandle, RCX_OPT_CURSOR_STABILITY, 0));
  guard.Done = true;
}

std::uint32_t TKxSession::FindDatabaseHandle(const std::string& DatabaseName) {
  for (int i = 0; i < GetDatabaseCount(); ++i) {
    auto* database = dynamic_cast<TKxDatabase*>(GetDatabases(i));
    if (database == nullptr || database->GetHandle() == 0) continue;
    if (host::AnsiSameText(database->GetDatabaseName(), DatabaseName) && database->GetHandleShared()) {
      return database->GetHandle();
    }
  }
  return 0;
}

void TKxSession::CloseDatabaseHandle(TKxAbsDatabase* Database) {
  auto* closing = dynamic_cast<TKxDatabase*>(Database);
  if (closing == nullptr || closing->GetHandle() == 0) return;
  // A handle another database of this session still uses stays open.
  for (int i = 0; i < GetDatabaseCount(); ++i) {
    auto* other = dynamic_cast<TKxDatabase*>(GetDatabases(i));
    if (other != nullptr && other != closing && other->GetHandle() == closing->GetHandle() &&
        host::AnsiSameText(other->GetDatabaseName(), closing->GetDatabaseName())) {
      return;
    }
  }
  TKxSQLHourGlass wait(this);
  VoskCloseDatabase(FHandle, closing->GetHandle());
}

// ---- Aliases -----------------------------------------------------------------------------------

void TKxSession::AddStandardAlias(const std::string& Name, const std::string& Path) {
  host::TStringList lines;
  lines.Add(host::Format("%s=%s", {host::FormatArg("DDF_PATH"), host::FormatArg(Path)}));
  lines.Add(host::Format("%s=%s", {host::FormatArg("PATH"), host::FormatArg(Path)}));
  lines.Add(host::Format("%s=%s", {host::FormatArg("INTEGRITY"), host::FormatArg(BoolText(true))}));
  lines.Add(host::Format("%s=%s", {host::FormatArg("BOUND"), host::FormatArg(BoolText(false))}));
  AddAlias(Name, &lines);
}

bool TKxSession::DecodeAliasParams(const std::string& Name, const host::TStrings* Given, bool IsAdd,
                                   host::TStrings* Result) {
  bool changed = IsAdd;
  if (IsAdd) {
    Result->Clear();
    Result->Add("DDF_PATH=");
    Result->Add("PATH=");
    Result->Add("INTEGRITY=TRUE");
    Result->Add("BOUND=FALSE");
  } else {
    GetAliasParams(Name, Result);
  }
  static constexpr std::array<const char*, 7> kNames = {"USER NAME", "PASSWORD", "DDF_PATH", "PATH",
                                                        "INTEGRITY", "BOUND",    "CREATE_DDF"};
  for (const char* name : kNames) {
    const std::string value = Given->Values(name);
    if (value.empty()) continue;
    Result->SetValues(name, value);
    changed = true;
  }
  return changed;
}

void TKxSession::AddEngineAliasNames(host::TStrings* List) {
  TMgiConnectionHolder* holder = GetMgiConnectionHolder();
  std::uint32_t count = 0;
  // Every failing status drops the login data and the connection before it is reported.
  auto checked = [&](std::uint16_t status) {
    if (status == 0) return;
    InvalidateLoginData();
    holder->Disconnect();
    CheckMGI(std::string(), status);
  };
  const bool designing = ComponentState().Contains(host::csDesigning);
  if (designing && !GetServerAdminLoginPrompt()) {
    struct BackToDesign {
      TMgiConnectionHolder* Holder;
      ~BackToDesign() { Holder->SetMgiConnectionHolderMode(dchmDesignMode); }
    } back{holder};
    for (int round = 0; round < 2; ++round) {
      const std::uint16_t status = KxGetDbNamesData(GetMgiHandle(), &count);
      if (status == 7004 && round == 0) {
        InvalidateLoginData();
        holder->Disconnect();
        MgiLogin();
        holder->SetMgiConnectionHolderMode(dchmNormalMode);
        continue;
      }
      checked(status);
      break;
    }
  } else {
    checked(KxGetDbNamesData(GetMgiHandle(), &count));
  }
  struct FreeNames {
    TKxSession* Self;
    ~FreeNames() { KxFreeDbNamesData(Self->GetMgiHandle()); }
  } freeNames{this};
  for (std::uint32_t number = 1; number <= count; ++number) {
    std::array<char, 100> buffer{};
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    CheckMGI(std::string(), KxGetDbName(GetMgiHandle(), number, &length, buffer.data()));
    buffer.back() = '\0';
    const std::string name = host::FromSystemCodePage(buffer.data());
    if (List->IndexOf(name) < 0) List->Add(name);
  }
}

void TKxSession::GetAliasNames(host::TStrings* List) {
  const TConfigMode mode = GetConfigMode();
  if (mode == kAllModes || mode == TConfigMode{cfmVirtual} || mode == TConfigMode{cfmPersistent}) {
    TKxSQLHourGlass wait(this);
    TSessionLock lock(this);
    TListUpdate update(List);
    List->Clear();
    AddEngineAliasNames(List);
  }
  if (mode == kAllModes || mode == TConfigMode{cfmSession}) {
    for (int i = 0; i < GetSessionAliases()->Count(); ++i) {
      const std::string& name = GetSessionAliases()->Items(i)->GetName();
      if (List->IndexOf(name) < 0) List->Add(name);
    }
  }
}

void TKxSession::GetAliasParams(const std::string& AliasName, host::TStrings* List) {
  if (List == nullptr) return;
  const TConfigMode mode = GetConfigMode();
  if (mode == kAllModes || mode == TConfigMode{cfmSession}) {
    if (host::TStringList* params = GetSessionAliases()->GetParams(AliasName)) {
      List->Assign(params);
      return;
    }
  }
  if (mode != kAllModes && mode != TConfigMode{cfmVirtual} && mode != TConfigMode{cfmPersistent}) {
    KxDatabaseError(this, SKxDBNamesErrorCannotLocateDB);
  }
  if (host::TStringList* params = GetModifiedAliases()->GetParams(AliasName)) {
    List->Assign(params);
    return;
  }
  TKxSQLHourGlass wait(this);
  TSessionLock lock(this);
  TListUpdate update(List);
  List->Clear();
  if (GetLocalSystem()) {
    ReadLocalAliasParams(AliasName, List);
  } else {
    ReadRemoteAliasParams(AliasName, List);
  }
}

void TKxSession::ReadLocalAliasParams(const std::string& AliasName, host::TStrings* List) {
  TSqlDbFlags flags = {};
  std::array<char, 513> dictionary{};
  std::array<char, 513> data{};
  std::int32_t dictionaryLength = static_cast<std::int32_t>(dictionary.size());
  std::int32_t dataLength = static_cast<std::int32_t>(data.size());
  const std::int32_t status =
      SQLGetDatabaseInfo2(Sys(AliasName).c_str(), flags, &dictionaryLength, dictionary.data(), &dataLength,
                          data.data(), Sys(GetServerAdminUser()).c_str(), Sys(GetServerAdminPassword()).c_str());
  CheckDbNamesStat(AliasName, status, true);
  dictionary.back() = '\0';
  data.back() = '\0';
  List->Add("DDF_PATH=" + host::FromSystemCodePage(dictionary.data()));
  List->Add("PATH=" + host::FromSystemCodePage(data.data()));
  List->Add(std::string("INTEGRITY=") + TrueFalse(flags[1] != 0));
  List->Add(std::string("BOUND=") + TrueFalse(flags[0] != 0));
}

void TKxSession::ReadRemoteAliasParams(const std::string& AliasName, host::TStrings* List) {
  const std::string name = Sys(AliasName);
  std::array<char, 4096> dictionary{};
  std::uint32_t length = static_cast<std::uint32_t>(dictionary.size());
  CheckMGI(AliasName, KxGetDbDictionaryPath(GetMgiHandle(), name.c_str(), &length, dictionary.data()));
  dictionary.back() = '\0';
  List->Add("DDF_PATH=" + host::FromSystemCodePage(dictionary.data()));
  std::array<char, 512> data{};
  length = static_cast<std::uint32_t>(data.size());
  CheckMGI(AliasName, KxGetDbDataPath(GetMgiHandle(), name.c_str(), &length, data.data()));
  data.back() = '\0';
  List->Add("PATH=" + host::FromSystemCodePage(data.data()));
  std::uint32_t flags = 0;
  CheckMGI(AliasName, KxGetDbFlags(GetMgiHandle(), name.c_str(), &flags));
  List->Add(std::string("INTEGRITY=") + TrueFalse((flags & 2) != 0));
  List->Add(std::string("BOUND=") + TrueFalse((flags & 1) != 0));
}

void TKxSession::SaveAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  TKxSQLHourGlass wait(this);
  TSessionLock lock(this);
  if (GetLocalSystem()) {
    SaveLocalAlias(Name, Params, IsAdd);
  } else {
    SaveRemoteAlias(Name, Params, IsAdd);
  }
}

void TKxSession::SaveLocalAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  const std::string name = Sys(Name);
  const std::string dictionary = Sys(Params->Values("DDF_PATH"));
  const std::string data = Sys(Params->Values("PATH"));
  const std::string user = Sys(GetServerAdminUser());
  const std::string password = Sys(GetServerAdminPassword());
  TSqlDbFlags flags = {};
  flags[0] = ParamBool(Params, "BOUND", false) ? 1 : 0;
  flags[1] = ParamBool(Params, "INTEGRITY", true) ? 1 : 0;
  flags[2] = ParamBool(Params, "CREATE_DDF", false) ? 1 : 0;
  // Both paths pass their length in bytes (with the terminating zero), whatever the characters.
  const auto dictionaryLength = static_cast<std::int32_t>(dictionary.size() + 1);
  const auto dataLength = static_cast<std::int32_t>(data.size() + 1);
  auto add = [&] {
    return SQLAddDatabaseName2(name.c_str(), flags, dictionaryLength, dictionary.c_str(), dataLength, data.c_str(), 0,
                               user.c_str(), password.c_str());
  };
  std::int32_t status;
  if (IsAdd) {
    status = add();
  } else {
    status = SQLModifyDatabaseInfo2(name.c_str(), name.c_str(), dictionaryLength, dictionary.c_str(), dataLength,
                                    data.c_str(), flags, user.c_str(), password.c_str());
    if (status == 2301 || status == 348) status = add();
  }
  CheckDbNamesStat(Name, status, true);
}

std::string RcxServerDataPath(const std::string& Path, const std::string& ServerName) {
  if (Path.empty()) return Path;
  std::string path = Path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.size() > 1 && path[1] == ':') {
    path[1] = '$';
  } else if (!path.empty() && path[0] == ':') {
    path[0] = '$';
  }
  const std::string prefix = "\\\\" + ServerName;
  const bool hasPrefix = path.size() >= prefix.size() && host::AnsiSameText(path.substr(0, prefix.size()), prefix) &&
                         (path.size() == prefix.size() || path[prefix.size()] == '\\');
  if (!hasPrefix) path = prefix + "\\" + path;
  return path;
}

void TKxSession::SaveRemoteAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) {
  const std::string name = Sys(Name);
  const std::string dictionary = Sys(Params->Values("DDF_PATH"));
  const std::string data = Sys(RcxServerDataPath(Params->Values("PATH"), GetServerName()));
  std::uint32_t flags = 0;
  if (ParamBool(Params, "BOUND", false)) flags |= 1;
  if (ParamBool(Params, "INTEGRITY", true)) flags |= 2;
  if (ParamBool(Params, "CREATE_DDF", false)) flags |= 4;
  const std::int32_t connection = GetMgiHandle();
  std::uint16_t status;
  if (IsAdd) {
    status = KxCreateDatabase(connection, name.c_str(), dictionary.c_str(), data.c_str(), flags);
  } else {
    status = KxModifyDatabase(connection, name.c_str(), name.c_str(), dictionary.c_str(), data.c_str(), flags);
    if (status == 7013) status = KxCreateDatabase(connection, name.c_str(), dictionary.c_str(), data.c_str(), flags);
  }
  CheckMGI(Name, status);
}

void TKxSession::RealDropAlias(const std::string& Name) {
  TKxSQLHourGlass wait(this);
  TSessionLock lock(this);
  if (GetLocalSystem()) {
    CheckDbNamesStat(Name,
                     SQLDropDatabaseName2(Sys(Name).c_str(), 0, Sys(GetServerAdminUser()).c_str(),
                                          Sys(GetServerAdminPassword()).c_str()),
                     true);
  } else {
    CheckMGI(Name, KxDropDatabase(GetMgiHandle(), Sys(Name).c_str(), 0), GetServerName(), std::string(), this);
  }
}

// ---- Tables and procedures ------------------------------------------------------------------------

namespace {

// A database opened through the session for one listing, given back on every way out.
class TListingDatabase {
 public:
  TListingDatabase(TKxSession* Session, const std::string& Name)
      : FSession(Session), FDatabase(dynamic_cast<TKxDatabase*>(Session->OpenDatabase(Name))) {}
  TListingDatabase(const TListingDatabase&) = delete;
  TListingDatabase& operator=(const TListingDatabase&) = delete;
  ~TListingDatabase() {
    if (FDatabase != nullptr) FSession->CloseDatabase(FDatabase);
  }
  TKxDatabase* operator->() const { return FDatabase; }

 private:
  TKxSession* FSession;
  TKxDatabase* FDatabase;
};

}  // namespace

void TKxSession::GetTableNames(const std::string& DatabaseName, const std::string& Pattern, bool /*Extensions*/,
                               bool SystemTables, host::TStrings* List) {
  TListUpdate update(List);
  List->Clear();
  TListingDatabase database(this, DatabaseName);
  TRCXTableCollection* tables = database->GetTables();
  const std::string pattern = Pattern.empty() ? std::string("*") : Pattern;
  for (int i = 0; i < tables->Count(); ++i) {
    const TRCXTableItem* table = tables->Items(i);
    if (!SystemTables && table->Flags == RCX_TABLE_SYSTEM) continue;
    const std::string name = host::FromSystemCodePage(table->TableName);
    if (IsConfirm(pattern, name)) List->Add(name);
  }
}

void TKxSession::GetStoredProcNames(const std::string& DatabaseName, host::TStrings* List) {
  TListUpdate update(List);
  List->Clear();
  TListingDatabase database(this, DatabaseName);
  TRCXTableCollection* procedures = database->GetStoredProcs();
  for (int i = 0; i < procedures->Count(); ++i) List->Add(host::FromSystemCodePage(procedures->Items(i)->TableName));
}

// ---- Package start and end -----------------------------------------------------------------------

namespace {

struct TPackage {
  TPackage() {
    MdxSessions = new TKxSessionList();
    MdxSession = host::TComponent::Create<TKxSession>(nullptr);
    MdxSession->SetSessionName("KxDefault");
  }
  ~TPackage() {
    delete MdxSessions;
    MdxSessions = nullptr;
    MdxSession = nullptr;
  }
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;
};

const TPackage gPackage;

}  // namespace

}  // namespace kx
