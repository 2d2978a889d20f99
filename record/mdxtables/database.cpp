// The record-level database: connecting through the record manager (database string, open
// flags, joined administrator login, one password retry), shared handles, transactions with
// save-point names, the table and procedure catalogues, and the OEM flag read from the system
// data sources.
#include <odbcinst.h>

#include <array>
#include <atomic>
#include <string>

#include "platform/rtl/codepage.h"
#include "platform/rtl/os.h"
#include "record/mdxtables.h"

namespace kx {
namespace {

// Save-point names tried when the component's name is taken: Name, Name0, Name1, ...
constexpr int kMaxSavepointNames = 1000;

bool IsLoginRefusal(std::int32_t Status) {
  return Status == RCX_STATUS_INVALID_ACCOUNT || Status == RCX_STATUS_INVALID_PASSWORD ||
         Status == RCX_STATUS_LOGIN_REQUIRED || Status == RCX_STATUS_LOGIN_REQUIRED2;
}

std::string Sys(const std::string& Text) { return host::ToSystemCodePage(Text); }

// Reads the system data sources only (the local-machine store), whatever the installer's mode.
class TSystemDsnMode {
 public:
  TSystemDsnMode() {
    SQLGetConfigMode(&FSaved);
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
  }
  TSystemDsnMode(const TSystemDsnMode&) = delete;
  TSystemDsnMode& operator=(const TSystemDsnMode&) = delete;
  ~TSystemDsnMode() { SQLSetConfigMode(FSaved); }

 private:
  UWORD FSaved = ODBC_BOTH_DSN;
};

}  // namespace

TKxDatabase::TKxDatabase(host::TComponent* AOwner)
    : TKxAbsDatabase(AOwner),
      FTables(std::make_unique<TRCXTableCollection>(this)),
      FStoredProcs(std::make_unique<TRCXTableCollection>(this)) {
  InitSession();
}

TKxDatabase::~TKxDatabase() = default;

TKxAbsSession* TKxDatabase::GetOwnerSession(host::TComponent* AOwner) {
  if (auto* session = dynamic_cast<TKxSession*>(AOwner)) return session;
  return MdxSession;
}

TKxAbsSessionList* TKxDatabase::GetSessions() { return MdxSessions; }

TKxAbsSession* TKxDatabase::GetDefaultSession() { return MdxSession; }

TKxSession* TKxDatabase::GetRcxSession() const {
  auto* session = dynamic_cast<TKxSession*>(GetSession());
  return session != nullptr ? session : MdxSession;
}

bool TKxDatabase::IsOEMConverted(const std::string& Name) {
  // The installer answers repeated lookups with the same default from a cache for a while;
  // a default of its own for each lookup makes it read the file, so a data source changed by
  // another process counts at once. Getting the default back means "no such value".
  static std::atomic<unsigned> lookups{0};
  const std::string absent = "\x01kx-absent-" + std::to_string(++lookups);
  std::array<char, 1024> value{};
  {
    TSystemDsnMode systemOnly;
    SQLGetPrivateProfileString(Sys(Name).c_str(), "TranslationDLL", absent.c_str(), value.data(),
                               static_cast<int>(value.size()), "odbc.ini");
  }
  value.back() = '\0';
  const std::string found(value.data());
  return !found.empty() && found != absent;
}

void TKxDatabase::SetOEMConversion(bool Value) {
  if (Value == FOEMConversion) return;
  CheckInactive();
  FOEMConversion = Value;
}

void TKxDatabase::DoConnect() {
  if (FHandle != 0) return;
  CheckDatabaseName();
  CheckSessionName(true);
  if (GetHandleShared() && OpenFromExistingDB()) return;

  TKxSession* session = GetRcxSession();
  session->LockSession();
  // Restores what the connection changes on the session, and gives the lock back, on every
  // way out; a failed connection also drops the session alias it made.
  struct Restore {
    TKxDatabase* Self;
    TKxSession* Session;
    bool Prompt;
    TConfigMode Mode;
    bool Connected = false;
    ~Restore() {
      if (!Connected && Self->GetSessionAlias()) {
        try {
          Session->InternalDeleteAlias(Self->GetDatabaseName(), TConfigMode{cfmSession}, true);
        } catch (const host::Exception&) {
          // The connection's own error is the one to report.
        }
      }
      Session->SetConfigMode(Mode);
      Session->SetServerAdminLoginPrompt(Prompt);
      Session->UnlockSession();
    }
  } restore{this, session, session->GetServerAdminLoginPrompt(), session->GetConfigMode()};
  session->SetServerAdminLoginPrompt(false);

  std::string password;
  CheckDatabaseAlias(password, true, false);
  ConnectAttempts(session, password);
  restore.Connected = true;
  SetDatabaseFlags();
  session->DBNotification(dbOpen, {this, {}});
}

void TKxDatabase::ConnectAttempts(TKxSession* Session, std::string Password) {
  const std::string name = GetAliasName().empty() ? GetDatabaseName() : GetAliasName();
  // A failed attempt leaves no handle behind.
  struct ClearHandle {
    std::uint32_t& Handle;
    bool Done = false;
    ~ClearHandle() {
      if (!Done) Handle = 0;
    }
  } clear{FHandle};
  TKxSQLHourGlass wait(Session);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::int32_t flags = GetExclusive() ? RCX_OPEN_EXCLUSIVE : 0;
    if (IsOEMConverted(name)) FOEMConversion = true;
    if (FOEMConversion) flags |= RCX_OPEN_OEM;
    const std::string& server = Session->GetServerName();
    const std::string host = server.empty() || server == "localhost" ? host::Trim(host::GetComputerName()) : server;
    const std::string dbString = host + '\t' + name;
    std::string user = GetParams()->Values("USER NAME");
    std::string password = Password;
    if (!Session->GetServerAdminUser().empty() && !Session->GetServerAdminPassword().empty()) {
      user += "___" + Session->GetServerAdminUser();
      password += "___" + Session->GetServerAdminPassword();
    }
    const std::int32_t status = VoskOpenDatabase(Session->GetHandle(), Sys(dbString).c_str(), &FHandle, flags,
                                                 Sys(user).c_str(), Sys(password).c_str());
    if (IsLoginRefusal(status) && attempt == 0 && GetLoginPromptOnlyIfNecessary() && GetLoginPrompt()) {
      FHandle = 0;
      if (GetSessionAlias()) {
        const TConfigMode mode = Session->GetConfigMode();
        Session->InternalDeleteAlias(GetDatabaseName(), TConfigMode{cfmSession}, true);
        Session->SetConfigMode(mode);
      }
      CheckDatabaseAlias(Password, true, true);
      continue;
    }
    Check(status);
    break;
  }
  clear.Done = true;
}

bool TKxDatabase::OpenFromExistingDB() {
  SetHandle(GetRcxSession()->FindDatabaseHandle(GetDatabaseName()));
  SetAcquiredHandle(false);
  return FHandle != 0;
}

void TKxDatabase::SetHandle(std::uint32_t Handle) {
  if (GetConnected()) Close();
  if (Handle == 0) return;
  CheckDatabaseName();
  CheckSessionName(true);
  TKxSession* session = GetRcxSession();
  bool owned = false;
  for (int i = 0; i < session->GetDatabaseCount() && !owned; ++i) {
    auto* database = dynamic_cast<TKxDatabase*>(session->GetDatabases(i));
    owned = database != nullptr && database != this && database->GetHandle() == Handle;
  }
  if (!owned) KxDatabaseError(this, SDatabaseHandleSet);
  FHandle = Handle;
  SetDatabaseFlags();
  session->DBNotification(dbOpen, {this, {}});
  SetAcquiredHandle(true);
}

void TKxDatabase::DoDisconnect() {
  if (FHandle == 0) return;
  TKxAbsDatabase::DoDisconnect();
  FHandle = 0;
  FTables->Clear();
  FStoredProcs->Clear();
}

void TKxDatabase::StartTransaction() {
  CheckActive();
  if (GetInTransaction()) KxDatabaseError(this, SKxNestedTransactionsNotSupported);
  TKxSession* session = GetRcxSession();
  TKxSQLHourGlass wait(session);
  const std::uint32_t handle = session->GetHandle();
  Check(VoskSetSessionOption(handle, RCX_OPT_LOCK_WAIT, 2));
  // A database created in code may have no component name; its save point still needs one.
  const std::string base = !Name().empty() ? Name() : (!GetDatabaseName().empty() ? GetDatabaseName() : "KxDatabase");
  std::string savepoint = base;
  std::int32_t status = VoskSetTransact(handle, RCX_LOGGING_ON, Sys(savepoint).c_str());
  for (int counter = 0; status == RCX_STATUS_SAVEPOINT_USED && counter < kMaxSavepointNames; ++counter) {
    savepoint = base + std::to_string(counter);
    status = VoskSetTransact(handle, RCX_LOGGING_ON, Sys(savepoint).c_str());
  }
  Check(status);
  FTransactSavepointName = savepoint;
  SetInTransaction(true);
}

void TKxDatabase::EndTransaction(TTransEnd TransEnd) {
  if (!GetInTransaction()) KxDatabaseError(this, SKxNotInTransaction);
  TKxSession* session = GetRcxSession();
  TKxSQLHourGlass wait(session);
  Check(VoskSetTransact(session->GetHandle(), TransEnd == teCommit ? RCX_COMMIT : RCX_ROLLBACK,
                        Sys(FTransactSavepointName).c_str()));
  SetInTransaction(false);
}

TRCXTableCollection* TKxDatabase::FillCatalogue(TRCXTableCollection& Catalogue,
                                                void (TRCXTableCollection::*Fill)(std::uint32_t, std::uint32_t)) {
  CheckActive();
  if (!Catalogue.GetFilled()) {
    TKxSession* session = GetRcxSession();
    TKxSQLHourGlass wait(session);
    (Catalogue.*Fill)(session->GetHandle(), FHandle);
  }
  return &Catalogue;
}

TRCXTableCollection* TKxDatabase::GetTables() { return FillCatalogue(*FTables, &TRCXTableCollection::SetTableNames); }

TRCXTableCollection* TKxDatabase::GetStoredProcs() {
  return FillCatalogue(*FStoredProcs, &TRCXTableCollection::SetStoredProcs);
}

void TKxDatabase::FlushSchemaCache(const std::string& /*TableName*/) {
  if (GetConnected()) FTables->Clear();
}

bool TKxDatabase::GetIsSecured() {
  CheckActive();
  std::int32_t result = 0;
  Check(VoskIsDatabaseSecured(FHandle, &result));
  return (result & 0xFFFF) != 0;
}

std::string TKxDatabase::GetDirectory() {
  TKxSession* session = GetRcxSession();
  if (!session->GetLocalSystem()) return {};
  host::TStringList params;
  session->GetAliasParams(GetAliasName().empty() ? GetDatabaseName() : GetAliasName(), &params);
  return params.Values("DDF_PATH");
}

}  // namespace kx
