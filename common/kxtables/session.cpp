// The abstract session: life cycle, names, databases, aliases and their configuration modes,
// passwords, administration credentials and CheckMGI.
#include "common/kxtables/session.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "common/kxconst.h"
#include "common/kxtables/database.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/session_hooks.h"
#include "common/kxtables/trace.h"
#include "common/mgi.h"
#include "platform/db/dberrors.h"
#include "platform/rtl/application.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/os.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/sync.h"


namespace kx {

namespace {

// All three modes at once. CheckConfigMode narrows this to cfmPersistent, and IsEngineConfigMode
// counts it as an engine mode.
constexpr TConfigMode kAllConfigModes{cfmVirtual, cfmPersistent, cfmSession};

// Puts a configuration mode back when the scope ends, when asked to.
class TConfigModeScope {
 public:
  // The mode is captured at construction. It is written back only when Restore is true, including
  // when the scope ends by exception.
  TConfigModeScope(TKxAbsSession* Session, bool Restore)
      : FSession(Session), FSaved(Session->GetConfigMode()), FRestore(Restore) {}
  ~TConfigModeScope() {
    if (FRestore) FSession->SetConfigMode(FSaved);
  }
  TConfigModeScope(const TConfigModeScope&) = delete;
  TConfigModeScope& operator=(const TConfigModeScope&) = delete;

 private:
  TKxAbsSession* FSession;
  TConfigMode FSaved;
  bool FRestore;
};

}  // namespace

// ---- TKxAbsSession: life cycle --------------------------------------------------------------

TKxAbsSession::TKxAbsSession(host::TComponent* AOwner, TKxAbsSessionList* Sessions)
    : host::TComponent(AOwner),
      FSessionList(Sessions),
      FPasswords(std::make_unique<host::TStringList>()),
      FSessionAliases(std::make_unique<TAliasList>()),
      FModifiedAliases(std::make_unique<TAliasList>()) {
  // Sorted, case-sensitive and ignoring duplicates: adding "abc" twice keeps one entry, while
  // "abc" and "ABC" are two.
  FPasswords->SetCaseSensitive(true);
  FPasswords->SetDuplicates(host::dupIgnore);
  FPasswords->SetSorted(true);
  // The holder reads IsDesigning here to choose its design or normal mode.
  FMgiConnectionHolder = std::make_unique<TMgiConnectionHolder>(this);
  if (FSessionList != nullptr) FSessionList->AddSession(this);
}

void TKxAbsSession::BeforeDestruction() {
  try {
    // An active engine session is ended before the session leaves. A failure is swallowed so
    // destruction continues.
    if (!IsHandleNull()) StartSession(false);
  } catch (...) {
    // Destruction cannot fail; the engine session is given up.
  }
  // The number is released before Detach removes the session from its list, because releasing
  // needs FSessionList's bit set.
  ReleaseSessionNumber();
  Detach();
  host::TComponent::BeforeDestruction();
}

TKxAbsSession::~TKxAbsSession() {
  // Only what needs no engine operation: a session destroyed without the early step (a
  // member or a local variable) still leaves its list and its databases.
  while (!FDatabases.empty()) FDatabases.back()->AttachSession(nullptr);
  if (FSessionList != nullptr) FSessionList->RemoveSession(this);
  FMgiConnectionHolder.reset();
}

void TKxAbsSession::Detach() noexcept {
  // Databases the session created (owned by it) go with it; the others move to the default
  // session, closed.
  while (!FDatabases.empty()) {
    TKxAbsDatabase* database = FDatabases.back();
    // Only databases this session owns are deleted. The others are told the session is going.
    if (database->Owner() == this) {
      delete database;
    } else {
      database->SessionRemoved(this);
    }
    // Never loop on a database that stayed.
    if (!FDatabases.empty() && FDatabases.back() == database) database->AttachSession(nullptr);
  }
  if (FSessionList != nullptr) FSessionList->RemoveSession(this);
}

void TKxAbsSession::ReleaseSessionNumber() noexcept {
  // A negative number means none was taken.
  if (FSessionNumber < 0 || FSessionList == nullptr) return;
  try {
    LockSession();
    // Clearing the bit lets OpenBit hand this number to the next automatic session.
    FSessionList->FSessionNumbers.SetBits(FSessionNumber, false);
    UnlockSession();
  } catch (...) {
    // Only the engine lock can fail here; the number is simply not reused.
  }
  // Set even when the unlock step failed, so the number is never released twice.
  FSessionNumber = -1;
}

// ---- Activation -------------------------------------------------------------------------------

void TKxAbsSession::SetActive(bool Value) {
  TKxTraceCall traced("TKxAbsSession.SetActive");
  // While streaming, the value is only stored. Loaded applies it after the other properties have
  // been read.
  if (ComponentState().Contains(host::csReading)) {
    FStreamedActive = Value;
    return;
  }
  // Only a real change calls StartSession.
  if (Value != GetActive()) StartSession(Value);
}

void TKxAbsSession::StartSession(bool Value) {
  TKxTraceCall traced("TKxAbsSession.StartSession");
  // Deactivating drops the administration connection. Activating does nothing at this level.
  if (!Value) FMgiConnectionHolder->Disconnect();
}

void TKxAbsSession::CheckInactive() {
  if (GetActive()) KxDatabaseError(this, SSessionActive);
}

void TKxAbsSession::Loaded() {
  host::TComponent::Loaded();
  try {
    // Names are pushed after loading, when the owner's other components exist. At design time a
    // failure is shown and loading continues; at run time it propagates.
    if (FAutoSessionName) SetSessionNames();
    if (FStreamedActive) SetActive(true);
  } catch (...) {
    if (!IsDesigning()) throw;
    host::Application()->HandleException(this);
  }
}

// ---- Names -------------------------------------------------------------------------------------

void TKxAbsSession::SetSessionName(const std::string& Value) {
  TKxTraceCall traced("TKxAbsSession.SetSessionName");
  // With automatic names on, only UpdateAutoSessionName may set the name, because it raises
  // FUpdatingAutoSessionName around the call.
  if (FAutoSessionName && !FUpdatingAutoSessionName) KxDatabaseError(this, SAutoSessionActive);
  CheckInactive();
  // An empty name skips the duplicate check. The comparison ignores case, so "Session1" clashes
  // with "SESSION1".
  if (!Value.empty() && FSessionList != nullptr) {
    for (TKxAbsSession* other : FSessionList->FSessions) {
      if (other != this && host::AnsiSameText(other->FSessionName, Value)) {
        KxDatabaseErrorFmt(this, SDuplicateSessionName, {host::FormatArg(Value)});
      }
    }
  }
  FSessionName = Value;
}

void TKxAbsSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    ValidateAutoSession(Owner(), true);
    if (FSessionList != nullptr) {
      LockSession();
      try {
        host::TBits& numbers = FSessionList->FSessionNumbers;
        // The lowest free number is taken and marked under the engine lock.
        const int number = numbers.OpenBit();
        numbers.SetBits(number, true);
        FSessionNumber = number;
      } catch (...) {
        UnlockSession();
        throw;
      }
      UnlockSession();
    }
    try {
      // The name becomes "<Name>_<number+1>": component "Sess" with number 0 becomes "Sess_1".
      UpdateAutoSessionName();
    } catch (...) {
      // The name could not be taken: give the number back.
      ReleaseSessionNumber();
      throw;
    }
  } else {
    ReleaseSessionNumber();
  }
  // The flag changes only after every step succeeded. On an exception it stays as it was.
  FAutoSessionName = Value;
}

void TKxAbsSession::UpdateAutoSessionName() {
  {
    // The flag is true for this block and restored afterwards, even on an exception.
    host::TValueRestorer<bool> updating(FUpdatingAutoSessionName, true);
    SetSessionName(host::Format("%s_%d", {host::FormatArg(Name()), host::FormatArg(FSessionNumber + 1)}));
  }
  SetSessionNames();
}

void TKxAbsSession::SetSessionNames() {
  host::TComponent* owner = Owner();
  if (owner == nullptr) return;
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    host::TComponent* component = owner->Components(i);
    // Each sibling dataset or database whose session name differs, ignoring case, is moved to this
    // session's name.
    if (IsValidDataSet(component)) {
      if (auto* link = dynamic_cast<IKxDataSetLink*>(component);
          link != nullptr && !host::AnsiSameText(link->GetSessionName(), FSessionName)) {
        link->SetSessionName(FSessionName);
      }
    }
    if (IsValidDatabase(component)) {
      if (auto* database = dynamic_cast<TKxAbsDatabase*>(component);
          database != nullptr && !host::AnsiSameText(database->GetSessionName(), FSessionName)) {
        database->SetSessionName(FSessionName);
      }
    }
  }
}

void TKxAbsSession::ValidateAutoSession(host::TComponent* AOwner, bool Enabling) {
  if (AOwner == nullptr) return;
  for (int i = 0; i < AOwner->ComponentCount(); ++i) {
    host::TComponent* component = AOwner->Components(i);
    // Only components of exactly this dynamic class count. A derived or base session class is
    // skipped.
    if (component == this || typeid(*component) != typeid(*this)) continue;
    const auto* other = dynamic_cast<const TKxAbsSession*>(component);
    if (other == nullptr) continue;
    // Enabling fails on any same-class sibling. Joining an owner fails only on a sibling with
    // automatic names.
    if (Enabling) KxDatabaseError(this, SAutoSessionExclusive);
    if (other->FAutoSessionName) KxDatabaseErrorFmt(this, SAutoSessionExists, {host::FormatArg(other->Name())});
  }
}

void TKxAbsSession::SetName(const std::string& NewName) {
  host::TComponent::SetName(NewName);
  // The automatic name follows a rename: renaming to "Main" gives "Main_<number+1>".
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TKxAbsSession::Notification(host::TComponent* AComponent, host::TOperation Operation) {
  host::TComponent::Notification(AComponent, Operation);
  if (Operation != host::opInsert || AComponent == nullptr) return;
  if (AComponent == this) {
    // This session joins an owner: it may not join beside a same-class automatic session.
    ValidateAutoSession(Owner(), false);
    return;
  }
  // Only components inserted into this session's own owner take its automatic name, and only while
  // automatic names are on.
  if (!FAutoSessionName || Owner() == nullptr || AComponent->Owner() != Owner()) return;
  if (IsValidDataSet(AComponent)) {
    if (auto* link = dynamic_cast<IKxDataSetLink*>(AComponent)) link->AssignSessionName(FSessionName);
  }
  if (IsValidDatabase(AComponent)) {
    if (auto* database = dynamic_cast<TKxAbsDatabase*>(AComponent)) {
      // The database's name field is written directly, and the database is then attached to this
      // session.
      database->FSessionName = FSessionName;
      database->AttachSession(this);
    }
  }
}

// ---- Databases ----------------------------------------------------------------------------------

void TKxAbsSession::AddDatabase(TKxAbsDatabase* Database) {
  TKxTraceCall traced("TKxAbsSession.AddDatabase");
  // Null and already listed databases are ignored, so dbAdd fires once per database.
  if (Database == nullptr || std::find(FDatabases.begin(), FDatabases.end(), Database) != FDatabases.end()) return;
  FDatabases.push_back(Database);
  DBNotification(dbAdd, {Database, {}});
}

void TKxAbsSession::RemoveDatabase(TKxAbsDatabase* Database) {
  TKxTraceCall traced("TKxAbsSession.RemoveDatabase");
  auto it = std::find(FDatabases.begin(), FDatabases.end(), Database);
  // An unlisted database sends no notification.
  if (it == FDatabases.end()) return;
  FDatabases.erase(it);
  DBNotification(dbRemove, {Database, {}});
}

TKxAbsDatabase* TKxAbsSession::GetDatabases(int Index) const {
  // Out-of-range indexes raise EListError.
  if (Index < 0 || Index >= GetDatabaseCount()) {
    throw host::EListError(host::Format("List index out of bounds (%d)", {host::FormatArg(Index)}));
  }
  return FDatabases[static_cast<std::size_t>(Index)];
}

TKxAbsDatabase* TKxAbsSession::FindDatabase(std::string_view Name) {
  TKxTraceCall traced("TKxAbsSession.FindDatabase");
  for (TKxAbsDatabase* database : FDatabases) {
    // A nameless database matches only when it is temporary, so a nameless permanent database is
    // never found, not even by "".
    if ((!database->GetDatabaseName().empty() || database->GetTemporary()) &&
        host::AnsiSameText(database->GetDatabaseName(), Name)) {
      return database;
    }
  }
  return nullptr;
}

TKxAbsDatabase* TKxAbsSession::DoFindDatabase(std::string_view Name, host::TComponent* AOwner) {
  if (AOwner != nullptr) {
    for (TKxAbsDatabase* database : FDatabases) {
      // The owner-scoped search runs first, so a shared-handle database of the same owner wins
      // over a session-wide match of the same name.
      if (database->Owner() == AOwner && database->GetHandleShared() &&
          host::AnsiSameText(database->GetDatabaseName(), Name)) {
        return database;
      }
    }
  }
  return FindDatabase(Name);
}

TKxAbsDatabase* TKxAbsSession::DoOpenDatabase(const std::string& Name, host::TComponent* AOwner) {
  TKxTraceCall traced("TKxAbsSession.DoOpenDatabase");
  TKxAbsDatabase* database = DoFindDatabase(Name, AOwner);
  bool created = false;
  if (database == nullptr) {
    // A created database is temporary and takes the session's FKeepConnections. If setup fails, it
    // is deleted.
    database = CreateDatabase(this);
    created = true;
    try {
      database->SetDatabaseName(Name);
      database->SetKeepConnection(FKeepConnections);
      database->SetTemporary(true);
    } catch (...) {
      delete database;
      throw;
    }
  }
  try {
    database->Open();
  } catch (...) {
    // Only a database created by this call is deleted when Open fails. A found one stays.
    if (created) delete database;
    throw;
  }
  // The count rises only after a successful Open. Each DoOpenDatabase needs a matching
  // CloseDatabase.
  ++database->FRefCount;
  return database;
}

void TKxAbsSession::CloseDatabase(TKxAbsDatabase* Database) {
  TKxTraceCall traced("TKxAbsSession.CloseDatabase");
  if (Database == nullptr) return;
  // The count never drops below zero, even on surplus closes.
  if (Database->FRefCount > 0) --Database->FRefCount;
  // A database that is disconnecting is closing already; freeing it now would pull it away
  // from under its own DoDisconnect.
  if (Database->FRefCount != 0 || Database->GetKeepConnection() || Database->FDisconnecting) return;
  // Temporary databases are freed unless already being destroyed; permanent ones are only closed.
  if (Database->GetTemporary()) {
    if (!Database->ComponentState().Contains(host::csDestroying)) delete Database;
  } else {
    Database->Close();
  }
}

void TKxAbsSession::DropConnections() {
  TKxTraceCall traced("TKxAbsSession.DropConnections");
  // The walk runs backwards, so deleting an entry does not shift the indexes still to be visited.
  for (int i = GetDatabaseCount() - 1; i >= 0; --i) {
    if (i >= GetDatabaseCount()) continue;  // freeing one may have freed others
    TKxAbsDatabase* database = FDatabases[static_cast<std::size_t>(i)];
    // Only temporary databases that no one holds open are freed.
    if (database->GetTemporary() && database->GetRefCount() == 0) delete database;
  }
}

void TKxAbsSession::GetDatabaseNames(host::TStrings* List) {
  TKxTraceCall traced("TKxAbsSession.GetDatabaseNames");
  host::TStringList aliases;
  GetAliasNames(&aliases);
  host::TStringList names;
  names.SetDuplicates(host::dupIgnore);
  // Sorted with duplicates ignored, so an alias and a database of the same name are listed once.
  names.SetSorted(true);
  for (int i = 0; i < aliases.Count(); ++i) names.Add(aliases.Get(i));
  for (TKxAbsDatabase* database : FDatabases) {
    if (!database->GetDatabaseName().empty()) names.Add(database->GetDatabaseName());
  }
  // List's previous content is replaced.
  List->Assign(&names);
}

void TKxAbsSession::DBNotification(TDatabaseEvent DBEvent, const TDatabaseNotifyParam& Param) {
  if (FOnDBNotify) FOnDBNotify(DBEvent, Param);
}

// ---- Aliases -------------------------------------------------------------------------------------

void TKxAbsSession::CheckConfigMode(TConfigMode Mode) {
  // Example: all three modes become cfmPersistent alone; any other set is kept as given.
  FConfigMode = Mode == kAllConfigModes ? TConfigMode{cfmPersistent} : Mode;
}

bool TKxAbsSession::IsEngineConfigMode(TConfigMode Mode) {
  // True only for all three modes, cfmVirtual alone or cfmPersistent alone. Any other set, such as
  // cfmSession alone, works on the session's own aliases.
  return Mode == kAllConfigModes || Mode == TConfigMode{cfmVirtual} || Mode == TConfigMode{cfmPersistent};
}

void TKxAbsSession::AddAlias(const std::string& Name, const host::TStrings* List) {
  TKxTraceCall traced("TKxAbsSession.AddAlias");
  InternalAddAlias(Name, List, FConfigMode, true);
}

void TKxAbsSession::ModifyAlias(const std::string& Name, const host::TStrings* List) {
  TKxTraceCall traced("TKxAbsSession.ModifyAlias");
  InternalModifyAlias(Name, List, false);
}

void TKxAbsSession::DeleteAlias(const std::string& Name) { InternalDeleteAlias(Name, FConfigMode, true); }

void TKxAbsSession::InternalAddAlias(const std::string& Name, const host::TStrings* List, TConfigMode Mode,
                                     bool RestoreMode) {
  TKxTraceCall traced("TKxAbsSession.DeleteAlias");
  {
    TConfigModeScope mode(this, RestoreMode);
    CheckConfigMode(Mode);
    // The mode is restored when the block ends. The notification follows it and is skipped when
    // adding raised.
    InternalModifyAlias(Name, List, true);
  }
  DBNotification(dbAddAlias, {nullptr, Name});
}

void TKxAbsSession::InternalModifyAlias(const std::string& Name, const host::TStrings* List, bool IsAdd) {
  // A null or empty parameter list raises before anything changes.
  if (List == nullptr || List->Count() == 0) KxDatabaseError(this, SKxDBNamesInvalidParameter);
  host::TStringList params;
  // When decoding declines, nothing is stored or saved.
  if (!DecodeAliasParams(Name, List, IsAdd, &params)) return;
  const bool engine = IsEngineConfigMode(FConfigMode);
  // In engine modes the change is queued in FModifiedAliases and written at once by
  // SaveConfigFile; otherwise it stays in the session's alias list.
  TAliasList* target = engine ? FModifiedAliases.get() : FSessionAliases.get();
  // An existing alias gets its parameters replaced and keeps the IsAdd flag it was queued with.
  if (const int index = target->IndexOfAlias(Name); index >= 0) {
    target->Items(index)->GetParams()->Assign(&params);
  } else {
    target->AddAlias(Name, &params, IsAdd);
  }
  if (engine) SaveConfigFile();
}

void TKxAbsSession::InternalDeleteAlias(const std::string& Name, TConfigMode Mode, bool RestoreMode) {
  // The notification fires before the deletion and is sent even if the deletion then fails.
  DBNotification(dbDeleteAlias, {nullptr, Name});
  TConfigModeScope mode(this, RestoreMode);
  CheckConfigMode(Mode);
  if (IsEngineConfigMode(FConfigMode)) {
    // In engine modes the engine drops the alias. Otherwise an unknown name is ignored.
    RealDropAlias(Name);
  } else if (const int index = FSessionAliases->IndexOfAlias(Name); index >= 0) {
    FSessionAliases->Delete(index);
  }
}

void TKxAbsSession::SaveConfigFile() {
  TKxTraceCall traced("TKxAbsSession.SaveConfigFile");
  // The queue is written front to back until it is empty or a save raises.
  while (FModifiedAliases->Count() > 0) {
    TAliasItem* item = FModifiedAliases->Items(0);
    auto forget = [&] {
      // By identity: the engine may have changed the queue meanwhile.
      if (const int index = FModifiedAliases->IndexOfObject(item); index >= 0) FModifiedAliases->Delete(index);
    };
    try {
      SaveAlias(item->GetName(), item->GetParams(), item->GetIsAdd());
    } catch (...) {
      // The failed change is dropped; the ones behind it stay queued.
      forget();
      throw;
    }
    forget();
  }
}

// Both are no-ops at this level.
void TKxAbsSession::GetConfigParams(const std::string& /*Path*/, const std::string& /*Section*/,
                                    host::TStrings* /*List*/) {}

void TKxAbsSession::ModifyConfigParams(const std::string& /*Path*/, const std::string& /*Section*/,
                                       host::TStrings* /*List*/) {}

bool TKxAbsSession::IsAlias(const std::string& Name) {
  TKxTraceCall traced("TKxAbsSession.GetConfigParams");
  host::TStringList names;
  {
    // The question is always asked in persistent mode, and the caller's mode is restored
    // afterwards.
    TConfigModeScope mode(this, true);
    FConfigMode = TConfigMode{cfmPersistent};
    GetAliasNames(&names);
  }
  return names.IndexOf(Name) >= 0;
}

// ---- Passwords ----------------------------------------------------------------------------------

void TKxAbsSession::AddPassword(const std::string& Password) { FPasswords->Add(Password); }

void TKxAbsSession::RemovePassword(const std::string& Password) {
  TKxTraceCall traced("TKxAbsSession.AddPassword");
  for (int i = 0; i < FPasswords->Count(); ++i) {
    // The comparison is exact, and only the first match is removed.
    if (FPasswords->Get(i) == Password) {
      FPasswords->Delete(i);
      return;
    }
  }
}

void TKxAbsSession::RemoveAllPasswords() { FPasswords->Clear(); }

bool TKxAbsSession::GetPassword() {
  TKxTraceCall traced("TKxAbsSession.RemoveAllPasswords");
  // A handler decides alone. Without one, the registered dialog decides, and with neither the
  // answer is false.
  if (FOnPassword) {
    bool continueOperation = false;
    FOnPassword(this, continueOperation);
    return continueOperation;
  }
  const TPasswordDialogProc dialog = detail::CurrentPasswordDialog();
  return dialog ? dialog(this) : false;
}

// ---- Administration credentials --------------------------------------------------------------

void TKxAbsSession::SetServerName(const std::string& Value) {
  // While streaming, the value is only stored, with no reset or disconnect.
  if (Value != FServerName && !ComponentState().Contains(host::csReading)) {
    FGotLoginData = false;
    if (IsDesigning()) {
      // At design time, the current run credentials become the design ones for the new server.
      FMgiUserNameDesign = FMgiUserName;
      FMgiPasswordDesign = FMgiPassword;
    }
    SetActive(false);
    // A connection to the old server must not serve the new one.
    FMgiConnectionHolder->Disconnect();
  }
  FServerName = Value;
}

void TKxAbsSession::SetServerAdminUser(const std::string& Value) {
  // An unchanged value keeps the connection and the gathered login data.
  if (Value == FMgiUserName) return;
  FMgiUserName = Value;
  FGotLoginData = false;
  if (IsDesigning()) FMgiUserNameDesign = Value;
  FMgiConnectionHolder->Disconnect();
}

void TKxAbsSession::SetServerAdminPassword(const std::string& Value) {
  if (Value == FMgiPassword) return;
  FMgiPassword = Value;
  FGotLoginData = false;
  if (IsDesigning()) FMgiPasswordDesign = Value;
  FMgiConnectionHolder->Disconnect();
}

void TKxAbsSession::SetServerAdminLoginPrompt(bool Value) {
  if (Value == FMgiLoginPrompt) return;
  FMgiLoginPrompt = Value;
  // Changing the prompt clears the gathered data but keeps an open connection.
  FGotLoginData = false;
  if (IsDesigning()) {
    FMgiUserNameDesign = FMgiUserName;
    FMgiPasswordDesign = FMgiPassword;
  }
}

void TKxAbsSession::MgiLogin() {
  TKxTraceCall traced("TKxAbsSession.MgiLogin");
  // Cleared first, so a cancelled dialog leaves no login data counted as gathered. GetConnection
  // sets it only after connecting.
  FGotLoginData = false;
  const bool designing = IsDesigning();
  // The dialog edits copies; the credentials change only when it is confirmed.
  std::string user = designing ? FMgiUserNameDesign : FMgiUserName;
  std::string password = designing ? FMgiPasswordDesign : FMgiPassword;
  const TMgiLoginDialogProc dialog = detail::CurrentMgiLoginDialog();
  // A missing dialog counts as cancelled and raises the login error naming the server.
  if (!dialog || !dialog(FServerName, user, password)) {
    KxDatabaseErrorFmt(this, SKxMgiLoginError, {host::FormatArg(FServerName)});
  }
  if (designing) {
    FMgiUserNameDesign = std::move(user);
    FMgiPasswordDesign = std::move(password);
  } else {
    FMgiUserName = std::move(user);
    FMgiPassword = std::move(password);
  }
}

bool TKxAbsSession::GetLocalSystem() const {
  // Ignoring case, an empty name or this computer's name is local.
  return FServerName.empty() || host::AnsiSameText(FServerName, host::GetComputerName());
}

// ---- CheckMGI ------------------------------------------------------------------------------------

void TKxAbsSession::CheckMGI(const std::string& AliasName, std::uint16_t Status) {
  // Status 0 is success and raises nothing.
  if (Status == 0) return;
  std::string message = MgiStatusMessage(Status);
  if (!AliasName.empty()) message += SKxAliasSuffix.Text() + AliasName;
  // The status becomes the native code of the error's single entry.
  throw EKxDbAdminEngineError(this, dbmeMGI, Status, message);
}

namespace {

std::string ContextClauses(const std::string& Message, const std::string& ServerName, const std::string& DbName) {
  // Example: "Access denied" with server "S1" and database "D1" gives "Access denied. ", then the
  // server clause + ". ", then the database clause + ". ".
  std::string text = Message + maybePeriod(Message);
  if (!ServerName.empty()) text += host::Format(SServerNameIs.Text(), {host::FormatArg(ServerName)}) + ". ";
  if (!DbName.empty()) text += host::Format(SDbNameIs.Text(), {host::FormatArg(DbName)}) + ". ";
  return text;
}

}  // namespace

void TKxAbsSession::CheckMGI(const std::string& AliasName, std::uint16_t Status, const std::string& ServerName,
                             const std::string& DbName, TKxAbsDatabase* Database) {
  try {
    CheckMGI(AliasName, Status);
  } catch (host::Exception& e) {
    const std::string clause = nameAndOwnerName(Database);
    // An unnamed database leaves the message unchanged. A null database gives "" and still gets
    // the clauses.
    if (clause == SDynamicallyCreatedNoOwner.Text()) throw;
    e.SetMessage(ContextClauses(e.Message(), ServerName, DbName) + clause);
    throw;
  }
}

void TKxAbsSession::CheckMGI(const std::string& AliasName, std::uint16_t Status, const std::string& ServerName,
                             const std::string& DbName, TKxAbsSession* Session) {
  try {
    CheckMGI(AliasName, Status);
  } catch (host::Exception& e) {
    // The unnamed test checks this session, while the appended clauses describe Session.
    if (nameAndOwnerName(this) == SDynamicallyCreatedNoOwner.Text()) throw;
    std::string text = ContextClauses(e.Message(), ServerName, DbName);
    if (Session != nullptr && !Session->GetSessionName().empty()) {
      text += host::Format(SErrSessionName.Text(), {host::FormatArg(Session->GetSessionName())}) + ". ";
    }
    e.SetMessage(text + nameAndOwnerName(Session));
    throw;
  }
}

// ---- Wait cursor and other properties ------------------------------------------------------

void TKxAbsSession::SetSQLHourGlassOnScreen() const {
  // Both calls do nothing when FSQLHourGlass is off.
  if (FSQLHourGlass) GlobalSetSQLHourGlassOnScreen();
}

void TKxAbsSession::RestoreFromSQLHourGlassOnScreen() const {
  if (FSQLHourGlass) GlobalRestoreFromSQLHourGlassOnScreen();
}

// Directory names read back in upper case, as the engine's file-name rules compare them.
std::string TKxAbsSession::GetNetFileDir() const { return host::AnsiUpperCase(FNetFileDir); }

// Read back in upper case like GetNetFileDir; the stored value keeps its case.
std::string TKxAbsSession::GetPrivateDir() const { return host::AnsiUpperCase(FPrivateDir); }

}  // namespace kx
