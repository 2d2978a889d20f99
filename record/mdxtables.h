// Mdxtables: the record-level package's errors, session list, session and database.
//
// Errors. Every record-manager status a component cannot tolerate goes to the Check of the
// component that made the call (session, database or dataset); all of them end in
// TKxSession::CheckWithOwner, which raises EKxRcxEngineError carrying the record manager's
// extended text, its description of the status and the clause of the component involved
// (moreErrInfo). Statuses of the named-database functions raise the administration error of
// CheckDbNamesStat instead.
//
// Package globals: MdxSessions (the session list) and MdxSession (the default session, named
// "KxDefault") exist from the package's start to its end.
//
// The record-level dataset and table build on this unit: a table component implements
// IKxRcxTable so that error messages name its table, and a dataset checks its statuses with
// RcxDataSetCheck, RcxCheckOpen and RcxCheckHandle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/kxtables.h"
#include "record/rcx.h"
#include "record/rcxmisc.h"

namespace kx {

class TKxSession;
class TKxDatabase;

// ---- Errors ----------------------------------------------------------------------------------------

// What error messages need to know of a record-level table component.
class IKxRcxTable {
 public:
  virtual std::string GetTableName() const = 0;
  virtual const std::string& GetDatabaseName() const = 0;

 protected:
  ~IKxRcxTable() = default;
};

// Implemented by the record-level dataset: marks the datasets the record-level sessions serve.
class IKxRcxDataSet {
 public:
  // The record manager's handle of the dataset's open table; 0 when closed.
  virtual std::uint32_t GetTableHandle() const = 0;

 protected:
  ~IKxRcxDataSet() = default;
};

// One diagnostic of a record-manager failure: the record manager's own status (ErrorCode), the
// engine status derived from it (NativeError) and the extended text (Message).
class TKxRcxError : public TKxDBError {
 public:
  TKxRcxError(EKxDBEngineError* Owner, std::int32_t ErrorCode, std::int32_t NativeError, const char* Message);
  std::int32_t GetErrorCode() const noexcept { return FErrorCode; }
  std::unique_ptr<TKxDBError> CloneEntry() const override;

 protected:
  TKxRcxError(const TKxRcxError& Other) = default;

 private:
  std::int32_t FErrorCode;
};

class EKxRcxEngineError : public EKxDBEngineError {
 public:
  // Reads the extended text of ErrorCode from the record manager (for session SessionHandle)
  // and composes the message; Reserved is always 0.
  EKxRcxEngineError(host::TComponent* Owner, std::int32_t ErrorCode, std::uint32_t SessionHandle,
                    std::int32_t Reserved = 0);
  std::int32_t GetErrorCode() const noexcept { return FErrorCode; }

  // The engine status a record-manager status stands for.
  static std::int32_t ExtractMadrexErrorCode(std::int32_t Code);

  std::unique_ptr<host::Exception> Clone() const override;
  [[noreturn]] void Raise() const override;

 private:
  std::int32_t FErrorCode;
};

// errDescript (Code) completed with the clause of the component involved: for a database, the
// database itself, or, for a temporary database, the dataset or table that works through it.
std::string moreErrInfo(std::int32_t Code, host::TComponent* Component);

namespace detail {
// The message of an EKxRcxEngineError given the record manager's extended text.
std::string RcxErrorMessage(std::string_view ExtendedText, std::int32_t ErrorCode, host::TComponent* Owner);
}  // namespace detail

// The checks of a record-level dataset, for the dataset to call with its session:
// - RcxDataSetCheck raises EKxRcxEngineError for a non-zero status, naming the dataset;
// - RcxCheckOpen answers true to go on and false to retry a table open after the session
//   obtained a password for a refused login;
// - RcxCheckHandle raises "Cannot perform this operation on a closed dataset" without a table
//   handle.
void RcxDataSetCheck(host::TComponent* DataSet, TKxSession* Session, std::int32_t Status);
bool RcxCheckOpen(host::TComponent* DataSet, TKxSession* Session, std::int32_t Status);
void RcxCheckHandle(host::TComponent* DataSet, std::uint32_t TableHandle);

// ---- Session list and session ----------------------------------------------------------------

class TKxSessionList : public TKxAbsSessionList {
 public:
  TKxSessionList();
  ~TKxSessionList() override;

  void InitCriticalSection() override;
  void DestroyCriticalSection() override;
  TKxAbsSession* GetDefaultSession() override;
  TKxAbsSession* CreateSession() override;
};

class TKxSession : public TKxAbsSession {
 public:
  // Joins MdxSessions.
  explicit TKxSession(host::TComponent* AOwner);
  ~TKxSession() override;

  void CloseDatabaseHandle(TKxAbsDatabase* Database) override;
  // "INTEGRITY=TRUE".
  void GetSessionParams(host::TStrings* List) override;
  bool IsHandleNull() override { return FHandle == 0; }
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
  // Table names of a database matching Pattern (wildcards * and ?); the engine's system tables
  // only when SystemTables. Extensions has no effect.
  void GetTableNames(const std::string& DatabaseName, const std::string& Pattern, bool Extensions,
                     bool SystemTables, host::TStrings* List) override;
  void GetStoredProcNames(const std::string& DatabaseName, host::TStrings* List) override;

  // Raises for a non-zero status: the administration error of CheckDbNamesStat for a
  // named-database status, else EKxRcxEngineError naming Component.
  void CheckWithOwner(std::int32_t Status, host::TComponent* Component);
  void Check(std::int32_t Status) { CheckWithOwner(Status, this); }
  // Raises EKxDbAdminEngineError for a named-database status; other non-zero statuses raise
  // "DB names API error %d" only when RaiseUnknown.
  void CheckDbNamesStat(const std::string& AliasName, std::int32_t Status, bool RaiseUnknown);
  // The session handle, beginning the session when it is not active.
  std::uint32_t GetHandle();
  // The handle of a connected database of this session with that name and HandleShared; 0.
  std::uint32_t FindDatabaseHandle(const std::string& DatabaseName);
  std::int32_t GetLockCount() const { return FLockCount; }

 private:
  void BeginEngineSession();
  // The administration connection's named databases (the engine's aliases) added to List.
  void AddEngineAliasNames(host::TStrings* List);
  void ReadLocalAliasParams(const std::string& AliasName, host::TStrings* List);
  void ReadRemoteAliasParams(const std::string& AliasName, host::TStrings* List);
  void SaveLocalAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd);
  void SaveRemoteAlias(const std::string& Name, const host::TStrings* Params, bool IsAdd);

  std::uint32_t FHandle = 0;
  std::int32_t FLockCount = 0;
  host::AnsiString FPassword;
};

// The data path of a named database as a server resolves it: backslashes, the drive colon
// turned into "$", and "\\SERVER\" in front unless the path already starts with it.
std::string RcxServerDataPath(const std::string& Path, const std::string& ServerName);

// ---- Database ----------------------------------------------------------------------------------

class TKxDatabase : public TKxAbsDatabase {
 public:
  explicit TKxDatabase(host::TComponent* AOwner);
  ~TKxDatabase() override;

  void EndTransaction(TTransEnd TransEnd) override;
  bool IsHandleNull() override { return FHandle == 0; }
  TKxAbsSession* GetOwnerSession(host::TComponent* AOwner) override;
  TKxAbsSessionList* GetSessions() override;
  TKxAbsSession* GetDefaultSession() override;
  // The dictionary path of the alias on the local machine; "" for a remote server.
  std::string GetDirectory() override;
  void FlushSchemaCache(const std::string& TableName) override;
  void StartTransaction() override;

  // Raises EKxRcxEngineError naming this database for a non-zero status.
  void Check(std::int32_t Status);
  // The catalogues, filled on first use while connected.
  TRCXTableCollection* GetTables();
  TRCXTableCollection* GetStoredProcs();
  bool GetIsSecured();
  // A system data source of that name has a translation library: the database's text is
  // converted between the engine's OEM code page and the application's.
  static bool IsOEMConverted(const std::string& Name);
  bool OpenFromExistingDB();
  // Takes over a handle of another database of the same session (0: closes only).
  void SetHandle(std::uint32_t Handle);
  std::uint32_t GetHandle() const { return FHandle; }
  bool GetOEMConversion() const { return FOEMConversion; }
  void SetOEMConversion(bool Value);
  TKxSession* GetRcxSession() const;
  // The save-point name of the open transaction.
  const std::string& GetTransactSavepointName() const { return FTransactSavepointName; }

 protected:
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  void ConnectAttempts(TKxSession* Session, std::string Password);
  TRCXTableCollection* FillCatalogue(TRCXTableCollection& Catalogue,
                                     void (TRCXTableCollection::*Fill)(std::uint32_t, std::uint32_t));

  std::uint32_t FHandle = 0;
  std::unique_ptr<TRCXTableCollection> FTables;
  std::unique_ptr<TRCXTableCollection> FStoredProcs;
  std::string FTransactSavepointName;
  bool FOEMConversion = false;
};

// ---- Package globals ----------------------------------------------------------------------------

extern TKxSessionList* MdxSessions;
extern TKxSession* MdxSession;

}  // namespace kx
