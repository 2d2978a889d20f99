// Kxsqltables: the SQL package's error classes, session list, session and database.
//
// A TKxSqlSession owns an ODBC environment, a TKxSqlDatabase a connection. DSNs are the
// package's aliases: local ones live in unixODBC's ini files (user DSNs in $ODBCINI, system
// DSNs in $ODBCSYSINI/odbc.ini) and are written through the installer library; DSNs of a
// remote server go through the administration library.
//
// The package's globals KxSqlSessions (the session list) and KxSqlSession (the default
// session, "KxSqlDefault") exist from the library's load to its unload.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/kxtables.h"
#include "sql/kxodbc.h"
#include "sql/kxsqlconst.h"
#include "sql/sqlmisc.h"

namespace host {
class TCriticalSection;
}

namespace kx {

class TKxSqlSession;
class TKxSqlDatabase;

// ---- errors -----------------------------------------------------------------------------

// One diagnostic record: native error, message and SQLSTATE.
class TKxSqlError : public TKxDBError {
 public:
  TKxSqlError(EKxDBEngineError* owner, std::string_view message, std::int32_t nativeError, std::string_view sqlState);
  const host::AnsiString& GetSqlState() const noexcept { return FSqlState; }
  std::unique_ptr<TKxDBError> CloneEntry() const override;

 protected:
  TKxSqlError(const TKxSqlError& other) = default;

 private:
  host::AnsiString FSqlState;
};

// A failed ODBC call, with the handle's diagnostic records in the driver's order.
class EKxSqlEngineError : public EKxDBEngineError {
 public:
  EKxSqlEngineError(host::TComponent* owner, SQLHANDLE handle, std::int16_t handleType, std::int16_t errorCode);
  std::int16_t GetErrorCode() const noexcept { return FErrorCode; }
  // The first entry's SQLSTATE, or "".
  std::string FirstSqlState() const;
  // Whether an entry is of SQLSTATE class 08: the connection can no longer be used.
  bool IsConnectionLoss() const;
  // The connection was lost while a commit was under way: the server may have committed the
  // transaction or not, and no client can tell from this connection.
  bool GetCommitOutcomeUnknown() const noexcept { return FCommitOutcomeUnknown; }
  void SetCommitOutcomeUnknown();
  std::unique_ptr<host::Exception> Clone() const override;
  [[noreturn]] void Raise() const override;

 private:
  std::int16_t FErrorCode;
  bool FCommitOutcomeUnknown = false;
};

// A failed ODBC installer call; entries carry the installer's error codes.
class EKxSqlInstallerEngineError : public EKxDbAdminEngineError {
 public:
  // Collects the installer's errors.
  explicit EKxSqlInstallerEngineError(host::TComponent* owner);
  // No entries (the code is not used).
  EKxSqlInstallerEngineError(host::TComponent* owner, std::int32_t unused);
  std::unique_ptr<host::Exception> Clone() const override;
  [[noreturn]] void Raise() const override;
};

// A DSN-management failure found by the package, with one entry of the package's code.
class EKxOwnSqlInstallerEngineError : public EKxSqlInstallerEngineError {
 public:
  EKxOwnSqlInstallerEngineError(host::TComponent* owner, const std::string& message, std::int32_t errorCode);
  std::unique_ptr<host::Exception> Clone() const override;
  [[noreturn]] void Raise() const override;
};

// ---- datasets ---------------------------------------------------------------------------------

// Marks the datasets of this package (the SQL dataset implements it), so that SQL sessions
// recognise their datasets before these have a database.
class IKxSqlDataSet {
 protected:
  virtual ~IKxSqlDataSet() = default;
};

// ---- session list and session ---------------------------------------------------------------

enum TDsnTypes { dsnSystem, dsnUser };

inline constexpr const char* KxSqlEngineDriver = "Kestrin ODBC Engine Interface";
inline constexpr const char* KxSqlClientDriver = "Kestrin ODBC Client Interface";

class TKxSqlSessionList : public TKxAbsSessionList {
 public:
  TKxSqlSessionList();
  ~TKxSqlSessionList() override;
  void InitCriticalSection() override;
  void DestroyCriticalSection() override;
  TKxAbsSession* GetDefaultSession() override;
  TKxAbsSession* CreateSession() override;
};

class TKxSqlSession : public TKxAbsSession {
 public:
  explicit TKxSqlSession(host::TComponent* AOwner);
  ~TKxSqlSession() override;

  void CloseDatabaseHandle(TKxAbsDatabase* Database) override;
  void GetSessionParams(host::TStrings* List) override;
  bool IsHandleNull() override { return !FHandle; }
  void LockSession() override;
  void UnlockSession() override;
  bool IsValidDataSet(host::TComponent* Component) override;
  bool IsValidDatabase(host::TComponent* Component) override;
  TKxAbsDatabase* CreateDatabase(TKxAbsSession* Session) override;
  TKxAbsSessionList* GetSessions() override;
  TKxAbsSession* GetDefaultSession() override;
  void RealDropAlias(const std::string& Name) override;
  bool DecodeAliasParams(const std::string& Name, const host::TStrings* Given, bool IsAdd,
                         host::TStrings* Result) override;
  void SaveAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd) override;
  void StartSession(bool Value) override;
  void AddStandardAlias(const std::string& Name, const std::string& Path) override;
  void GetAliasNames(host::TStrings* List) override;
  void GetAliasParams(const std::string& AliasName, host::TStrings* List) override;
  void GetTableNames(const std::string& DatabaseName, const std::string& Pattern, bool Extensions,
                     bool SystemTables, host::TStrings* List) override;
  void GetStoredProcNames(const std::string& DatabaseName, host::TStrings* List) override;

  void Check(SQLRETURN Code);
  void CheckInstaller(bool Ok);
  // The environment handle; starts the session when there is none.
  SQLHENV GetHandle();
  void GetDsnParams(const std::string& DsnName, host::TStrings* List, bool ReportMissing);
  SQLHDBC FindDatabaseHandle(const std::string& DatabaseName);

  TDsnTypes GetUpdateDsnType() const { return FUpdateDsnType; }
  void SetUpdateDsnType(TDsnTypes Value) { FUpdateDsnType = Value; }
  std::int32_t GetLockCount() const { return FLockCount; }

 private:
  void GetLocalDsnParams(const std::string& DsnName, host::TStrings* List, bool ReportMissing);
  void GetRemoteDsnParams(const std::string& DsnName, host::TStrings* List);
  void SaveLocalAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd);
  void SaveRemoteAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd);

  TOdbcEnv FHandle;
  std::int32_t FLockCount = 0;
  TDsnTypes FUpdateDsnType = dsnSystem;
};

// ---- database ---------------------------------------------------------------------------------

class TKxSqlDatabase : public TKxAbsDatabase {
 public:
  explicit TKxSqlDatabase(host::TComponent* AOwner);
  ~TKxSqlDatabase() override;

  void EndTransaction(TTransEnd TransEnd) override;
  bool IsHandleNull() override { return FHandle == SQL_NULL_HANDLE; }
  TKxAbsSession* GetOwnerSession(host::TComponent* AOwner) override;
  TKxAbsSessionList* GetSessions() override;
  TKxAbsSession* GetDefaultSession() override;
  void SetDatabaseFlags() override;
  void FlushSchemaCache(const std::string& TableName) override;
  void StartTransaction() override;

  void Check(SQLRETURN Code);
  // The first diagnostic record's SQLSTATE of the connection, "" when there is none.
  SQLStateString GetSQLState(SQLRETURN Code);
  SQLHDBC GetHandle() const { return FHandle; }
  // The connection answered that it is gone (SQLSTATE class 08). Every database on it lets go
  // of it without closing its datasets: their statements are freed, the rows they read and
  // their pending cached updates stay, a transaction counts as rolled back, and Connected is
  // false. Opening the database again (to the same or another server) goes on from there.
  void ConnectionLost() noexcept;
  // Takes the connection of another database of the session (nullptr: only closes).
  void SetHandle(SQLHDBC Value);
  bool OpenFromExistingDB();
  void GetEngineInfo();
  std::string GetEngineVersion();
  std::int16_t GetVerMajor() const { return FVerMajor; }
  std::int16_t GetVerMinor() const { return FVerMinor; }
  std::int16_t GetVerBuild() const { return FVerBuild; }
  std::int16_t GetVerSubID() const { return FVerSubID; }
  TSqlTablesInfoCollection* GetTables();
  TSqlStoredProcInfoCollection* GetStoredProcs();
  // Runs one statement through a temporary query; returns the rows it changed (0 for an
  // UPDATE or DELETE that matched nothing, -1 when the driver does not say).
  std::int64_t Execute(const std::string& SQL);

  bool GetAliasNameIsConnectionString() const { return FAliasNameIsConnectionString; }
  void SetAliasNameIsConnectionString(bool Value);
  std::uint16_t GetODBCPacketSize() const { return FODBCPacketSize; }
  void SetODBCPacketSize(std::uint16_t Value);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  friend class TKxSqlSession;
  // One connection attempt with the finished string; leaves FHandle set on success.
  void ConnectOnce(const std::string& ConnectString);
  // Frees the connection handle this database owns (disconnecting it first).
  void FreeOwnHandle(bool Check);

  SQLHDBC FHandle = SQL_NULL_HANDLE;
  TOdbcDbc FOwnHandle;  // the connection this database made (empty for an acquired one)
  std::int16_t FVerMajor = 0;
  std::int16_t FVerMinor = 0;
  std::int16_t FVerBuild = 0;
  std::int16_t FVerSubID = 0;
  bool FAliasNameIsConnectionString = false;
  std::unique_ptr<TSqlTablesInfoCollection> FTables;
  std::unique_ptr<TSqlStoredProcInfoCollection> FStoredProcs;
  std::uint16_t FODBCPacketSize = 0;
};

// ---- package globals ------------------------------------------------------------------------

extern TKxSqlSessionList* KxSqlSessions;
extern TKxSqlSession* KxSqlSession;

// ---- helpers shared with tests and later units ---------------------------------------------

// Appends ";KEY=value" with the value brace-quoted ("}" doubled), so that no value can add
// keywords to a connection string.
void AppendConnectAttribute(std::string& ConnectString, std::string_view Key, std::string_view Value);
// Removes every UID=/PWD= part of an application's connection string (parts split at ";"
// outside braces); their values, unquoted, go to User and Password when present.
std::string StripLoginFromConnectString(std::string_view ConnectString, std::string& User, std::string& Password,
                                        bool& HasUser, bool& HasPassword);
// A key of a section of the driver manager's File ("odbc.ini": the DSNs of the current
// configuration mode; "odbcinst.ini": the drivers); nullopt when absent.
std::optional<std::string> KxOdbcIniValue(const std::string& Section, const char* Key, const char* File);
// The connection string a database connects with. MariaDB's and MySQL's drivers count the
// rows a statement changed unless the connection asks for the rows it found (bit 2 of their
// OPTION flags): for those drivers, found by the string's DRIVER or its DSN's, the flag is
// ORed into the OPTION the string or the DSN gives (or added), keeping every other flag.
// Other strings come back unchanged, as do OPTION values that are no decimal number.
std::string KxAskForFoundRows(std::string_view ConnectString);
// Whether a parsed SQL_DBMS_VER is at least 7.94 build 253.
bool KxSqlEngineVersionSupported(int Major, int Minor, int Build);
// Parses SQL_DBMS_VER text the way connecting does ("." and "," separate; parts 1 to 4); the
// fields reached before an unparsable part keep their values, the others stay 0.
void ParseEngineVersion(std::string_view Text, std::int16_t& Major, std::int16_t& Minor, std::int16_t& Build,
                        std::int16_t& SubID);

}  // namespace kx
