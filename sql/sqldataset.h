// Sqldataset: the SQL dataset over one ODBC statement, its client-side cursor manager, the
// query component and the update objects.
//
// TKxSQLDataSet implements the engine-cursor contract by delegating to a cursor manager; it
// never creates a statement itself: TKxQuery prepares and executes one and hands it over.
// The client-side manager (TKxSQLInternalCursorManager) reads the whole result when the
// dataset opens. A fetch that fails while reading raises: a partial result never looks
// complete.
//
// An editable result (RequestLive) writes each change with a generated statement; with cached
// updates an update object (TKxUpdateSQL) may write them instead. Every write that could
// change more than one row runs inside a TKxSavePoint and is undone unless it changed exactly
// one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/kxtables/dataset.h"
#include "platform/db/datalink.h"
#include "platform/db/params.h"
#include "sql/kxsqltables.h"
#include "sql/sqlmisc.h"

namespace kx {

class TKxSQLDataSet;
class TKxDataSetUpdateObject;

// The record-buffer geometry handed to a cursor manager.
struct TRecordStruct {
  std::uint16_t RecBufSize = 0;
  std::uint16_t BookmarkOfs = 0;
  std::uint16_t BookmarkSize = 0;
};

enum TUpdateType { utModify, utInsert, utDelete, utInit };

// Moves over and reads the rows of an open dataset. RecNo is the position from 1; 0 lies
// before the first row and RecordCount + 1 after the last.
class TKxSQLCursorManager {
 public:
  TKxSQLCursorManager(TKxSQLDataSet* DataSet, const TRecordStruct& RecordStruct, SQLHSTMT Handle);
  virtual ~TKxSQLCursorManager() = default;
  TKxSQLCursorManager(const TKxSQLCursorManager&) = delete;
  TKxSQLCursorManager& operator=(const TKxSQLCursorManager&) = delete;

  virtual std::int32_t GetRecordCount() = 0;
  // Copies the record data of the row at RecNo into Buffer (FRecordSize bytes and the
  // bookmark); grBOF or grEOF off the rows.
  virtual host::TGetResult GetCurrent(host::TRecordBuffer Buffer) = 0;
  virtual host::TGetResult MoveFirst() = 0;
  virtual host::TGetResult MoveLast() = 0;
  virtual host::TGetResult MoveNext() = 0;
  virtual host::TGetResult MovePrev() = 0;
  // grOK and the row becomes current; grError and nothing moves when no row has it.
  virtual host::TGetResult GotoBookmark(std::int32_t Bookmark) = 0;

  host::TGetResult GetNext(host::TRecordBuffer Buffer);
  host::TGetResult GetPrev(host::TRecordBuffer Buffer);
  host::TGetResult GetState() const { return FState; }
  TKxSQLDataSet* GetDataSet() const { return FDataSet; }

  std::int32_t RecNo = 0;

 protected:
  TKxSQLDataSet* FDataSet;
  TRecordStruct FRecordStruct;
  SQLHSTMT FHandle;
  host::TGetResult FState = host::grOK;
};

// The client-side cursor: every row of the result, read when the manager is created.
class TKxSQLInternalCursorManager : public TKxSQLCursorManager {
 public:
  // Reads every row; a fetch or conversion that fails raises EKxSqlEngineError.
  TKxSQLInternalCursorManager(TKxSQLDataSet* DataSet, const TRecordStruct& RecordStruct, SQLHSTMT Handle);

  std::int32_t GetRecordCount() override { return static_cast<std::int32_t>(FRows.size()); }
  host::TGetResult GetCurrent(host::TRecordBuffer Buffer) override;
  host::TGetResult MoveFirst() override;
  host::TGetResult MoveLast() override;
  host::TGetResult MoveNext() override;
  host::TGetResult MovePrev() override;
  host::TGetResult GotoBookmark(std::int32_t Bookmark) override;

  // Written back: the row of that bookmark takes Record's data (false: no such row); the row
  // goes; a new row is appended and becomes current, its bookmark returned.
  bool ReplaceRow(std::int32_t Bookmark, const std::uint8_t* Record);
  bool RemoveRow(std::int32_t Bookmark);
  std::int32_t AppendRow(const std::uint8_t* Record);

 private:
  std::vector<std::int32_t>::size_type IndexOf(std::int32_t Bookmark) const;
  struct Row {
    std::int32_t Bookmark;
    std::unique_ptr<std::uint8_t[]> Data;  // the record data, RecordSize bytes
  };
  std::vector<Row> FRows;  // in bookmark order (bookmarks grow with the fetch)
  std::uint32_t FRecordSize = 0;
  std::int32_t FCounter = 0;
};

// Binds a parameter list as input parameters of a statement, one buffer per value.
class TKxParamBinder {
 public:
  TKxParamBinder() = default;
  TKxParamBinder(const TKxParamBinder&) = delete;
  TKxParamBinder& operator=(const TKxParamBinder&) = delete;
  // Failures raise EKxSqlEngineError for Owner with the statement's diagnostics.
  void Bind(TKxSQLDataSet* Owner, SQLHSTMT Handle, const host::TParams* Params);
  // Unbinds (when Handle is given) and frees the buffers.
  void Reset(SQLHSTMT Handle) noexcept;

 private:
  std::vector<std::vector<std::uint8_t>> FBuffers;
  std::unique_ptr<SQLLEN[]> FIndicators;
};

// ---- writing exactly one row ----------------------------------------------------------------

// Makes the statements run while it lives undoable as one unit, on one connection. When the
// connection is in a transaction (auto-commit off: the application's, or a database's
// ApplyUpdates), a save point is set inside it; otherwise a transaction of its own is started
// and auto-commit is put back afterwards. Leaving the scope without Release() undoes the
// statements (errors of that undo are dropped: the first error is the one to report).
// The save-point statements of one connection kept prepared, for scopes that come one after
// another (a row at a time). Its owner frees it before the connection goes. Nested scopes on
// one set reuse its name: the servers we know (PostgreSQL, SQLite) stack save points of one
// name, and ROLLBACK TO / RELEASE take the most recent.
struct TKxSavePointStatements {
  explicit TKxSavePointStatements(SQLHDBC AConnection);
  SQLHDBC Connection;
  std::string Name;
  // psqlodbc keeps save points itself and refuses them as prepared statements: there the
  // kept handles run the text directly.
  bool Prepared = true;
  TOdbcStmt Set;
  TOdbcStmt Release;
  TOdbcStmt Rollback;
};

class TKxSavePoint {
 public:
  // Owner names the component in error messages. Statements, when given for this
  // connection, are used instead of preparing each statement afresh.
  TKxSavePoint(host::TComponent* Owner, SQLHDBC Connection, TKxSavePointStatements* Statements = nullptr);
  ~TKxSavePoint();
  TKxSavePoint(const TKxSavePoint&) = delete;
  TKxSavePoint& operator=(const TKxSavePoint&) = delete;
  // Keeps what ran: the save point is released, or the own transaction committed.
  void Release();
  // Undoes what ran now; failures raise.
  void Rollback();

 private:
  // Runs one statement of the save-point protocol on the connection (on Kept, prepared on
  // first use, when statements are kept); failures raise.
  void Run(const std::string& Text, TOdbcStmt* Kept);
  void Finish(bool Commit);
  host::TComponent* FOwner;
  SQLHDBC FConnection;
  TKxSavePointStatements* FStatements;
  std::string FName;  // empty: a transaction of our own
  bool FOpen = false;
};

class TKxSQLDataSet : public TKxDataSet, public IKxSqlDataSet {
 public:
  explicit TKxSQLDataSet(host::TComponent* AOwner);
  ~TKxSQLDataSet() override;

  // The result columns; described from the (prepared, not executed) statement on first use.
  TSQLColumnInfoCollection* GetColumns();
  SQLHSTMT GetHandle() const { return FHandle.Get(); }
  TKxSqlDatabase* GetSqlDatabase();
  SQLHDBC GetDBHandle();

  TKxCursorType GetCursorType() const { return FCursorType; }
  // Only ctCached is built: the driver-cursor manager comes later.
  void SetCursorType(TKxCursorType Value);
  TKxEngineCursor GetEngineCursor() const { return FEngineCursor; }
  bool GetBookmarksEnabled() const { return FBookmarksEnabled; }
  void SetBookmarksEnabled(bool Value);
  bool GetLoadBlobOnOpen() const { return FLoadBlobOnOpen; }
  void SetLoadBlobOnOpen(bool Value) { FLoadBlobOnOpen = Value; }
  std::int32_t GetBlobCount() const { return FBlobCount; }
  std::uint16_t GetBlobCacheOfs() const { return FBlobCacheOfs; }

  // Return normally for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO, else raise EKxSqlEngineError
  // with the handle's (the dataset's statement's) diagnostics.
  void Check(SQLHANDLE Handle, SQLRETURN Code);
  void Check(SQLRETURN Code);
  SQLStateString GetSQLState(SQLRETURN Code);
  // Classifies the result of executing the statement; information results are success.
  void CheckExecuteCursor(SQLRETURN Code);

  // ---- framework
  bool GetFieldData(host::TField* Field, void* Buffer) override;
  using host::TDataSet::GetFieldData;
  void SetFieldData(host::TField* Field, const void* Buffer) override;
  using host::TDataSet::SetFieldData;
  std::int32_t GetRecordCount() override;
  void SetRecNo(std::int32_t Value) override;
  bool IsSequenced() override;
  int CompareBookmarks(const host::TBookmark& Bookmark1, const host::TBookmark& Bookmark2) override;
  bool AreBookMarksEnabled() override { return FBookmarksEnabled; }
  TKxAbsSession* GetDefaultSession() override;
  TKxAbsSessionList* GetSessions() override;
  bool IsHandleNull() override { return !FHandle; }

  // ---- update object and provider support (updatesql.cpp, provider.cpp)
  TKxDataSetUpdateObject* GetUpdateObject() const { return FUpdateObject; }
  // Links both ways: an object taken from another dataset is detached from it first.
  void SetUpdateObject(TKxDataSetUpdateObject* Value);
  // Also true with cached updates on and an update object set.
  bool GetCanModify() override;
  bool PSIsSQLSupported() override { return true; }
  // Runs SQL (named parameters or "?" markers) through a temporary query of the dataset's
  // database; returns the affected-row count. A wanted result set of a SELECT is handed over.
  int PSExecuteStatement(const std::string& SQL, host::TParams* Params,
                         std::unique_ptr<host::TDataSet>* ResultSet) override;
  // The inherited handling, else the update object's statement for the kind with the
  // delta's values; that statement must change exactly one row or nothing is changed.
  bool PSUpdateRecord(host::TUpdateKind UpdateKind, host::TDataSet* Delta) override;
  // Save-point statements kept on Connection while the dataset is open (null when closed).
  TKxSavePointStatements* SavePointStatements(SQLHDBC Connection);

 protected:
  // Prepares and executes the statement into FHandle; returns it, or nullptr when the
  // statement produced no result set.
  virtual SQLHSTMT CreateHandle() { return nullptr; }
  // Leaves FHandle prepared for describing its result, without executing it.
  virtual void PrepareHandle() {}
  // Ends what PrepareHandle began.
  virtual void UnprepareHandle() { DestroyHandle(); }
  virtual void DestroyHandle();
  // Releases the handle's result set when the cursor closes.
  virtual void ReleaseHandle() { DestroyHandle(); }

  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  bool IsCursorOpen() const override { return static_cast<bool>(FHandle); }
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  void AddFieldDesc(TSQLColumnInfo* Column, bool Required);
  void SetFieldConstrains();

  // ---- the contract
  void KxGetBlobColumns(TRecCacheUpdateInfo* Info) override;
  void KxPutBlobColumns(TRecCacheUpdateInfo* Info) override;
  void CacheUpdatesApplyModified(TRecCacheUpdateInfo* Info) override;
  void CacheUpdatesApplyInserted(TRecCacheUpdateInfo* Info) override;
  void CacheUpdatesApplyDeleted(TRecCacheUpdateInfo* Info) override;
  host::TGetResult KxInternalMoveFirst(bool DoCheck) override;
  host::TGetResult KxInternalMoveLast(bool DoCheck) override;
  host::TGetResult KxInternalMoveNext(bool DoCheck) override;
  host::TGetResult KxInternalMovePrev(bool DoCheck) override;
  host::TGetResult KxGetRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode, bool DoCheck) override;
  void KxInternalPost() override;
  void KxInternalCancel() override {}
  void KxInternalAddRecord(host::TRecordBuffer Buffer, bool Append) override;
  void KxInternalInsert() override;
  void KxInternalEdit() override;
  void KxInternalDelete() override;
  bool KxInternalGotoBookmark(const void* Bookmark) override;
  bool KxInternalBookmarkValid(const void* Bookmark) override;
  bool LocateRecord(const std::string& KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options,
                    bool SyncCursor) override;

  // Whether the open result is to be editable (the query's RequestLive).
  virtual bool WantsLiveResult() const { return false; }

  // Where the rows of an editable result are written: the one base table of its columns.
  struct TLiveTarget {
    bool Valid = false;
    std::string Table;                 // quoted
    std::vector<std::string> Columns;  // quoted base column names; empty: not written
    std::vector<bool> Key;             // the column belongs to the table's primary key
    bool HasKey = false;
    // A table without key: the driver's row identity (a pseudo column such as PostgreSQL's
    // ctid or SQLite's row id), empty when it has none, and the number of the table's columns.
    std::string RowId;
    int TableColumns = 0;
    // Generated statements stay prepared while the dataset is open (most recently used
    // first): applying many changes runs the same few texts again and again.
    struct TStatement {
      std::string Text;
      TOdbcStmt Stmt;
      TKxParamBinder Binder;
    };
    std::vector<std::unique_ptr<TStatement>> Statements;
    std::unique_ptr<TKxSavePointStatements> SavePoints;
  };
  void DescribeLiveTarget();
  void DescribeRowIdentity(const std::string& Table);
  // The prepared statement of Sql, prepared now when it is not kept yet.
  TLiveTarget::TStatement* PreparedStatement(const std::string& Sql);
  std::string QuoteName(const std::string& Name, const std::string& Quote) const;
  // Writes one change with a generated statement whose values are bound parameters. UPDATE
  // and DELETE must match exactly one row, or nothing is changed and an error is raised.
  // SetBookmark: an inserted row's new bookmark goes into NewRecord.
  void WriteBack(TUpdateType UpdateType, host::TRecordBuffer NewRecord, const std::uint8_t* OldRecord,
                 bool SetBookmark);
  TKxSQLInternalCursorManager* ClientRows() const;
  // The client-side rows follow a change written to the database.
  void WrittenBack(TUpdateType UpdateType, host::TRecordBuffer NewRecord, bool SetBookmark);
  // A cached change applied through the update object, the entry shown by the fields.
  void ApplyThroughUpdateObject(TRecCacheUpdateInfo* Info, host::TUpdateKind Kind);

  TLiveTarget FLive;
  TRecordStruct FRecordStruct;
  std::vector<std::uint8_t> FOldRecord;  // the record data when the edit began

  bool FFirstRecord = false;
  bool FLastRecord = false;
  std::unique_ptr<TSQLColumnInfoCollection> FColumns;
  std::unique_ptr<TKxSQLCursorManager> FCursorManager;
  TKxCursorType FCursorType = ctCached;
  TKxEngineCursor FEngineCursor = ecDynamic;
  std::int32_t FBlobCount = 0;
  bool FBookmarksEnabled = true;
  bool FPrepared = false;
  TOdbcStmt FHandle;
  bool FLoadBlobOnOpen = true;
  TKxDataSetUpdateObject* FUpdateObject = nullptr;  // not owned
};

class TKxQuery;

// Links a detail query to its master: a new master record re-runs the query with the
// master's field values as the values of its unassigned parameters.
class TKxQueryDataLink : public host::TDetailDataLink {
 public:
  explicit TKxQueryDataLink(TKxQuery* Query) : FQuery(Query) {}
  host::TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(host::TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TKxQuery* FQuery;
};

// Runs one SQL statement with named parameters (":name", or ":"a b"" for other names).
class TKxQuery : public TKxSQLDataSet {
 public:
  explicit TKxQuery(host::TComponent* AOwner);
  ~TKxQuery() override;

  host::TStrings* GetSQL() { return FSQL.get(); }
  // Closes and unprepares when the text changes; values of parameters whose names survive
  // are kept.
  void SetSQL(const host::TStrings* Value);
  void SetSQLText(const std::string& Value);
  host::TParams* GetParams() { return FParams.get(); }
  host::TParam* ParamByName(const std::string& Name) { return FParams->ParamByName(Name); }
  int ParamCount() const { return FParams->Count(); }
  // The statement as sent to the driver.
  const std::string& GetText() const { return FText; }
  bool GetPrepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  void Prepare();
  void UnPrepare();
  // Runs the statement; a statement that returns rows is run as well, its rows unread.
  void ExecSQL();
  // Rows affected by the last executed statement; -1 when the driver does not say.
  std::int32_t RowsAffected();
  bool GetRequestLive() const { return FRequestLive; }
  void SetRequestLive(bool Value);
  bool WantsLiveResult() const override { return FRequestLive; }
  bool GetPassThrough() const { return FPassThrough; }
  void SetPassThrough(bool Value);
  // The master: parameters given no value take the value of its field of the same name.
  host::TDataSource* GetDataSource() const override { return FDataLink->GetDataSource(); }
  void SetDataSource(host::TDataSource* Value);
  // Re-runs an open query with the master's current values and goes to its first row.
  void RefreshParams();
  bool GetParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }

  // Replaces the parameters of Text by "?" markers and, with DoCreate, adds one parameter per
  // marker to Params. Quotes and comments are left alone and "::" (a cast) stays "::". With
  // PassThrough on, or a GRANT statement, the text is returned unchanged.
  std::string KxParseSQL(host::TParams* Params, const std::string& Text, bool DoCreate);

  // ---- provider support (the query's own part, in query.cpp)
  void PSExecute() override { ExecSQL(); }
  std::unique_ptr<host::TIndexDef> PSGetDefaultOrder() override;
  host::TParams* PSGetParams() override { return FParams.get(); }
  std::string PSGetTableName() override;
  // Takes the values when there are any, then closes the query.
  void PSSetParams(host::TParams* Params) override;
  void PSSetCommandText(const std::string& CommandText) override;

 protected:
  SQLHSTMT CreateHandle() override;
  void PrepareHandle() override;
  void UnprepareHandle() override;
  void ReleaseHandle() override;
  void DestroyHandle() override;
  bool SetDBFlag(int Flag, bool Value) override;

 private:
  void QueryChanged();
  void Disconnect();
  // Executes the prepared statement with the current parameter values.
  SQLRETURN ExecuteStatement();
  void BindParams();
  void SetParamsFromCursor();
  void FreeParamBuffers() noexcept;

  std::unique_ptr<host::TStringList> FSQL;
  std::unique_ptr<host::TParams> FParams;
  std::string FText;
  std::int32_t FRowsAffected = -1;
  bool FRequestLive = false;
  bool FParamCheck = true;
  bool FCheckRowsAffected = false;
  bool FPassThrough = false;
  bool FExecuted = false;
  bool FDestroying = false;
  // Rebuilt at every execution, so a parameter's new type or size never meets an old buffer.
  TKxParamBinder FBinder;
  std::unique_ptr<TKxQueryDataLink> FDataLink;
};

// ---- update objects -------------------------------------------------------------------------

// Writes a dataset's cached changes with statements the application supplies.
class TKxDataSetUpdateObject : public host::TComponent {
 public:
  explicit TKxDataSetUpdateObject(host::TComponent* AOwner) : host::TComponent(AOwner) {}
  virtual TKxSQLDataSet* GetDataSet() = 0;
  virtual host::TStrings* GetSQL(host::TUpdateKind UpdateKind) = 0;
  virtual void SetDataSet(TKxSQLDataSet* DataSet) = 0;
  // Writes the dataset's current change of that kind.
  virtual void Apply(host::TUpdateKind UpdateKind) = 0;
};

// One statement text per kind of change, with named parameters: ":name" takes the field's
// new value (its old one when it did not change), ":OLD_name" (prefix in any case) its old
// value. Each statement must change exactly one row, or it is undone and "Update failed" is
// raised.
class TKxUpdateSQL : public TKxDataSetUpdateObject {
 public:
  explicit TKxUpdateSQL(host::TComponent* AOwner);
  ~TKxUpdateSQL() override;

  TKxSQLDataSet* GetDataSet() override { return FDataSet; }
  // Only stores it: the dataset's SetUpdateObject keeps the two-way link.
  void SetDataSet(TKxSQLDataSet* DataSet) override { FDataSet = DataSet; }
  host::TStrings* GetSQL(host::TUpdateKind UpdateKind) override;
  void SetSQL(host::TUpdateKind UpdateKind, const host::TStrings* Value);
  host::TStrings* GetModifySQL() { return GetSQL(host::ukModify); }
  host::TStrings* GetInsertSQL() { return GetSQL(host::ukInsert); }
  host::TStrings* GetDeleteSQL() { return GetSQL(host::ukDelete); }
  // The query that runs the kind's statement, created on first use (owned by this object).
  TKxQuery* GetQuery(host::TUpdateKind UpdateKind);
  // Fills the kind's parameters from the dataset's fields.
  void SetParams(host::TUpdateKind UpdateKind);
  // Runs the kind's statement; it must change exactly one row.
  void ExecSQL(host::TUpdateKind UpdateKind);
  void Apply(host::TUpdateKind UpdateKind) override;

 private:
  void SQLChanged(host::TStrings* Sender);
  TKxSQLDataSet* FDataSet = nullptr;
  TKxQuery* FQueries[3] = {nullptr, nullptr, nullptr};  // owned as components
  std::unique_ptr<host::TStringList> FSQLText[3];
};

// Fills Params by name from DataSet's fields: a name beginning with "OLD_" (any case) takes
// the old value of the field named by the rest, any other the new value, or the old one when
// the new value is unassigned. Parameters without a field of their name stay as they are.
void KxSetParamsFromFields(host::TParams* Params, host::TDataSet* DataSet);

}  // namespace kx
