// Sqldataset: the SQL dataset over one ODBC statement, its cursor managers (client-side and
// over the driver's scrollable cursor), the query component, the stored-procedure component
// and the update objects.
//
// TKxSQLDataSet implements the engine-cursor contract by delegating to a cursor manager; it
// never creates a statement itself: TKxQuery and TKxStoredProc prepare and execute one and
// hand it over.
// The client-side manager (TKxSQLInternalCursorManager) reads the whole result when the
// dataset opens. A fetch that fails while reading raises: a partial result never looks
// complete.
//
// TKxSQLBlobStream reads and writes the long values (memo and binary columns) of a record.
//
// An editable result (RequestLive) writes each change with a generated statement; with cached
// updates an update object (TKxUpdateSQL) may write them instead. Every write that could
// change more than one row runs inside a TKxSavePoint and is undone unless it changed exactly
// one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/kxtables/blobstream.h"
#include "common/kxtables/dataset.h"
#include "platform/db/datalink.h"
#include "platform/db/params.h"
#include "sql/kxsqltables.h"
#include "sql/sqlmisc.h"

namespace kx {

class TKxSQLDataSet;
class TKxDataSetUpdateObject;

// Called before a field value is stored; the value is stored only when Continue is set.
using TSQLDataSetOnSetFieldEvent = std::function<void(host::TField* Field, const void* Buffer, bool& Continue)>;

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

  // Stands before the first row (after the last), so that the next forward (backward) read
  // takes it.
  virtual void MoveBeforeFirst() { RecNo = 0; }
  virtual void MoveAfterLast() { RecNo = GetRecordCount() + 1; }

  // Long values the manager keeps with the record itself (a driver cursor holds them in the
  // record buffer's long-value slots). LongIndex counts the long columns from 0. False: the
  // manager keeps none and the dataset reads and writes them by itself (client-side rows).
  virtual bool GetLongValue(host::TRecordBuffer /*Buffer*/, int /*LongIndex*/, host::TByteArray& /*Value*/) {
    return false;
  }
  // Stores a value written through a BLOB stream; false when the manager keeps none.
  virtual bool SetLongValue(host::TRecordBuffer /*Buffer*/, int /*LongIndex*/, const host::TByteArray& /*Value*/) {
    return false;
  }

  host::TGetResult GetNext(host::TRecordBuffer Buffer);
  host::TGetResult GetPrev(host::TRecordBuffer Buffer);
  host::TGetResult GetState() const { return FState; }
  TKxSQLDataSet* GetDataSet() const { return FDataSet; }
  // The statement was freed with a lost connection: the manager never touches it again.
  virtual void ConnectionLost() noexcept { FHandle = SQL_NULL_HANDLE; }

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

  std::int32_t GetRecordCount() override { return static_cast<std::int32_t>(FRowData.size()); }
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
  // The rows' record data, each packed (see cursormanager.cpp) into a chunk of FChunks.
  std::size_t IndexOf(std::int32_t Bookmark) const;
  void ReadRowsBound(SQLHSTMT Handle);
  void ReadRowsByColumn(SQLHSTMT Handle);
  const std::uint8_t* Pack(const std::uint8_t* Record);
  void Unpack(const std::uint8_t* Packed, std::uint8_t* Record) const;
  struct Slot {
    std::uint32_t NotNull, Data, Size;
    bool Text;  // NUL-terminated text
  };
  std::vector<Slot> FSlots;                        // per column, in the record data
  std::vector<const std::uint8_t*> FRowData;       // packed rows, in bookmark order
  std::vector<std::int32_t> FBookmarks;            // their bookmarks (grow with the fetch)
  std::vector<std::unique_ptr<std::uint8_t[]>> FChunks;
  std::size_t FChunkUsed = 0, FChunkSize = 0;
  std::size_t FMaxPacked = 1;                      // the largest packed row
  std::uint32_t FRecordSize = 0;
  std::int32_t FCounter = 0;
};

// ---- the driver-cursor manager (CursorType ctDynamic) ------------------------------------------

// Works on the driver's scrollable cursor: the bookmark (column 0) and every non-long column
// are bound to one buffer in the bound record layout, every move is one SQLFetchScroll and
// long values are read with SQLGetData on the current row and held in the record's long-value
// slots (written ones too, until the Post). Changes are written with
// positioned statements (WHERE CURRENT OF the statement's cursor name) whose values are bound
// parameters; the cursor is first moved to the changed record by its bookmark.
class TKxSQLExternalCursorManager : public TKxSQLCursorManager {
 public:
  TKxSQLExternalCursorManager(TKxSQLDataSet* DataSet, const TRecordStruct& RecordStruct, SQLHSTMT Handle);
  ~TKxSQLExternalCursorManager() override;

  // The driver's cursor does not say how many rows it has.
  std::int32_t GetRecordCount() override { return -1; }
  // Only in state grOK: the bound row in native form, its long values, bookmark and row
  // number (RecNo, -1 when the driver does not give one).
  host::TGetResult GetCurrent(host::TRecordBuffer Buffer) override;
  host::TGetResult MoveFirst() override;
  host::TGetResult MoveLast() override;
  host::TGetResult MoveNext() override;
  host::TGetResult MovePrev() override;
  // grError when the driver has no row for the bookmark (or reports it invalid).
  host::TGetResult GotoBookmark(std::int32_t Bookmark) override;
  void MoveBeforeFirst() override;
  void MoveAfterLast() override;

  // Writes Record: utModify and utDelete at its row (found by its bookmark) through the
  // cursor, utInsert with an INSERT of its non-null columns. A modify sets the columns whose
  // value differs from OldRecord. The long values waiting in the dataset (FLongValues) go into
  // the same UPDATE or INSERT. A statement that fails raises with the driver's diagnostics;
  // one that changes no row raises "No records found".
  void Write(TUpdateType UpdateType, const std::uint8_t* Record, const std::uint8_t* OldRecord);

  // A record's long values live in its long-value slots (filled by GetCurrent); one not held
  // there is read from the driver's cursor at the record's bookmark and then held. A written
  // value replaces the slot's and is marked for the Post. SetLongValue is false when the record
  // has no slot for the column (fields other than the default ones): the dataset keeps written
  // values then. GetLongValue is false when a value not held cannot be read from the cursor
  // (bookmarks off): the dataset reads it from the table.
  bool GetLongValue(host::TRecordBuffer Buffer, int LongIndex, host::TByteArray& Value) override;
  bool SetLongValue(host::TRecordBuffer Buffer, int LongIndex, const host::TByteArray& Value) override;
  // Copies the values written into Buffer since it was read into Values (column index from 0).
  void TakeWrittenLongValues(host::TRecordBuffer Buffer, std::map<int, std::vector<std::uint8_t>>& Values) const;
  // Clears the written marks of Buffer (an edit begins).
  void ForgetWrittenLongValues(host::TRecordBuffer Buffer) const;

 private:
  std::uint8_t* LongSlot(host::TRecordBuffer Buffer, int LongIndex) const;
  int LongColumn(int LongIndex) const;  // the column index (from 0) of a long column
  void BindColumns();
  void UnBindColumns() noexcept;
  // Turns the result of a scroll into a move result; errors raise with the diagnostics.
  host::TGetResult CheckScroll(SQLRETURN Code, host::TGetMode Mode);
  host::TGetResult Scroll(SQLSMALLINT Orientation, SQLLEN Offset, host::TGetMode Mode);
  const std::string& CursorName();

  std::vector<std::uint8_t> FBindBuffer;  // the bound record (bound layout)
  std::vector<SQLLEN> FIndicators;        // aligned: [0] the bookmark's, [i + 1] column i's
  BOOKMARK FBookmark = 0;                 // bound column 0 (SQL_C_BOOKMARK)
  bool FBound = false;
  bool FLongIntoCache = false;            // the blob cache slots are the long columns, in order
  std::vector<std::uint8_t> FLongScratch; // long values read when they are not (dropped)
  std::string FCursorName;
  // A static cursor whose driver cannot fetch by bookmark: bookmarks are row numbers.
  bool FPositionBookmarks = false;
  std::int32_t FRowCount = 0;
  std::int32_t FPosition = 0;
};

// What the driver's procedure-column catalogue says of one parameter. SqlType 0: nothing
// is known (a parameter the application added), and the value's own type is used.
struct TKxParamDesc {
  std::int16_t SqlType = 0;          // DATA_TYPE
  std::uint32_t ColumnSize = 0;      // COLUMN_SIZE; a SQL_DECIMAL given as 0 counts 32
  std::int16_t DecimalDigits = 0;    // DECIMAL_DIGITS; 0 where the catalogue has none
  std::uint32_t BufferLength = 0;    // BUFFER_LENGTH: bytes of the default C form
};

// Binds a parameter list to the markers of a statement, one buffer per value.
class TKxParamBinder {
 public:
  TKxParamBinder() = default;
  TKxParamBinder(const TKxParamBinder&) = delete;
  TKxParamBinder& operator=(const TKxParamBinder&) = delete;
  // Without Descs (a query) every parameter is input and typed from its value. With Descs
  // (one per parameter, by position; a stored procedure) each is bound in the direction of
  // its parameter type and as the SQL type described, and a parameter the driver writes into
  // gets a buffer large enough for any value of that type. Order lists the parameter (index
  // into Params) of each marker; nullptr: marker n is parameter n.
  // Failures raise EKxSqlEngineError for Owner with the statement's diagnostics.
  void Bind(TKxSQLDataSet* Owner, SQLHSTMT Handle, const host::TParams* Params,
            const std::vector<TKxParamDesc>* Descs = nullptr, const std::vector<int>* Order = nullptr);
  // Bind for one more execution of the statement this binder last bound (input parameters, no
  // descriptions): a parameter whose C and SQL types, sizes and buffer are unchanged keeps its
  // binding and only gets its new bytes. The caller owns Handle and this binder together, or
  // calls Reset whenever it frees or replaces the statement.
  void BindAgain(TKxSQLDataSet* Owner, SQLHSTMT Handle, const host::TParams* Params);
  // The marker (from 0) was bound by someone else since: BindAgain binds it afresh.
  void Forget(int Marker) noexcept {
    if (Marker >= 0 && static_cast<std::size_t>(Marker) < FBound.size()) FBound[static_cast<std::size_t>(Marker)].Bound = false;
  }
  // After execution: output, input/output and result parameters take the values the driver
  // left in their buffers, in the parameter's type (SQL_NULL_DATA: null). A value cut by the
  // driver, or one that is no value of the type, raises EKxDatabaseError for Owner.
  void GetResults(TKxSQLDataSet* Owner, host::TParams* Params) const;
  // Some drivers (MariaDB's) hand the output values over as a one-row result set whose columns
  // are the output parameters by name, and only there mark a null value as null. When the
  // statement's current result is that row, it is read into the parameters' buffers (in their
  // bound C forms, for GetResults) and true is returned; any other result is left unread.
  bool ReadOutputRow(TKxSQLDataSet* Owner, SQLHSTMT Handle, const host::TParams* Params);
  // Unbinds (when Handle is given) and frees the buffers.
  void Reset(SQLHSTMT Handle) noexcept;

 private:
  struct TBoundParam {
    int Index = 0;  // into the parameter list
    SQLSMALLINT Direction = SQL_PARAM_INPUT;
    SQLSMALLINT CType = SQL_C_CHAR;
    host::TFieldType Type = host::ftUnknown;
    std::vector<std::uint8_t> Buffer;
    // As given to SQLBindParameter; Bound: the driver holds this binding now.
    SQLSMALLINT SqlType = 0;
    SQLULEN ColumnSize = 0;
    SQLSMALLINT Digits = 0;
    bool Bound = false;
  };
  void BindValues(TKxSQLDataSet* Owner, SQLHSTMT Handle, const host::TParams* Params,
                  const std::vector<TKxParamDesc>* Descs, const std::vector<int>* Order, bool Keep);
  std::vector<TBoundParam> FBound;  // in marker order
  std::unique_ptr<SQLLEN[]> FIndicators;
  SQLHSTMT FHandle = SQL_NULL_HANDLE;  // the statement FBound is bound to
};

// ---- writing exactly one row ----------------------------------------------------------------

// The primary-key columns of a table as the driver's SQLPrimaryKeys gives them (Schema empty:
// any); none when it has no key or the driver cannot tell.
std::vector<std::string> KxPrimaryKeyColumns(SQLHDBC Connection, const std::string& Schema, const std::string& Table);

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
  // Writes through the dataset's live target.
  friend class TKxSQLExternalCursorManager;

 public:
  explicit TKxSQLDataSet(host::TComponent* AOwner);
  ~TKxSQLDataSet() override;

  // Shows the wait cursor once for the whole apply, which each row's write-back then only
  // nests in.
  void ApplyUpdates() override;

  // The result columns; described from the (prepared, not executed) statement on first use.
  TSQLColumnInfoCollection* GetColumns();
  SQLHSTMT GetHandle() const { return FHandle.Get(); }
  TKxSqlDatabase* GetSqlDatabase();
  SQLHDBC GetDBHandle();
  // The database's connection is gone: frees the statement without a word to the server and
  // stays open on the rows read so far, pending cached updates included.
  virtual void ConnectionLost() noexcept;

  TKxCursorType GetCursorType() const { return FCursorType; }
  // ctCached: the client-side manager; ctDynamic: the driver's scrollable cursor. A prepared
  // statement is unprepared (its cursor attributes change).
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

  const TSQLDataSetOnSetFieldEvent& GetOnSetField() const { return FOnSetField; }
  void SetOnSetField(TSQLDataSetOnSetFieldEvent Value) { FOnSetField = std::move(Value); }

  // ---- long values (memo and binary columns) ---------------------------------------------
  // Client-side rows keep their long values per column in TSQLColumnInfo::BlobList at the
  // row's bookmark - 1 (bookmarks follow the fetch order, appended rows take the next one); a
  // null entry, or none, is read from the table on demand. A value written through a BLOB
  // stream goes into the cached-update entry, or waits in FLongValues until the Post of the
  // edit or insert writes it with the other changed columns, in the same statement.
  std::unique_ptr<host::TStream> CreateBlobStream(host::TField* Field, host::TBlobStreamMode Mode) override;
  // Reads the whole value of column ColNo (from 1) of the row Record (record data) identifies,
  // from its table. False for null. No such row raises "No records found", several raise
  // "Multiple records found, but only one was expected".
  bool RetrieveBlobColumn(int ColNo, const std::uint8_t* Record, std::vector<std::uint8_t>& Value);
  // Writes Size bytes of Data (none: null) into column ColNo of the current row now, found
  // by the record as the edit began (UseOld) or as the active buffer holds it. The row must
  // be found exactly once, or nothing is written and the error is raised.
  void SetBlobColumn(int ColNo, const void* Data, bool UseOld, std::int32_t Size);
  // For TKxSQLBlobStream: the value of column Column (from 0) of the record in Buffer, from
  // wherever it is kept (read from the table when needed), and storing a value written.
  void ReadLongValue(host::TRecordBuffer Buffer, int Column, std::vector<std::uint8_t>& Value);
  void WriteLongValue(host::TRecordBuffer Buffer, int Column, std::vector<std::uint8_t> Value);
  // The value's size when known without reading it; -1 otherwise.
  std::int32_t KnownLongValueSize(host::TRecordBuffer Buffer, int Column);
  // For the cursor managers: whether rows read at open bring their long values along, and all
  // of them (not only those up to 1024 bytes).
  bool FetchLongValues() const;
  bool FetchAllLongValues() const;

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
  void KxInternalCancel() override;
  void KxInternalAddRecord(host::TRecordBuffer Buffer, bool Append) override;
  void KxInternalInsert() override;
  void KxInternalEdit() override;
  void KxInternalDelete() override;
  bool KxInternalGotoBookmark(const void* Bookmark) override;
  bool KxInternalBookmarkValid(const void* Bookmark) override;
  bool LocateRecord(const std::string& KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options,
                    bool SyncCursor) override;

  // Sets the cursor type, concurrency and bookmarks the CursorType asks for on a statement
  // before it is prepared.
  void SetCursorAttributes(SQLHSTMT Handle);
  TKxSQLExternalCursorManager* DriverCursor() const;

  // Whether the open result is to be editable (the query's RequestLive).
  virtual bool WantsLiveResult() const { return false; }

  // Where the rows of an editable result are written: the one base table of its columns.
  struct TLiveTarget {
    bool Valid = false;
    std::string Table;                 // quoted
    std::vector<std::string> Columns;  // quoted base column names; empty: not written
    std::vector<std::string> LongColumns;  // the same for long columns (written apart)
    std::vector<bool> Key;             // the column belongs to the table's primary key
    bool HasKey = false;
    // A table without key: the driver's row identity (a pseudo column such as PostgreSQL's
    // ctid or SQLite's row id), empty when it has none, and the number of the table's columns.
    std::string RowId;
    int TableColumns = 0;
    // Without a row identity: the server takes LIMIT 1 on an UPDATE or DELETE (MariaDB).
    bool LimitOne = false;
    // Generated statements stay prepared while the dataset is open (most recently used
    // first): applying many changes runs the same few texts again and again.
    struct TStatement {
      std::string Text;
      TOdbcStmt Stmt;
      TKxParamBinder Binder;
    };
    std::vector<std::unique_ptr<TStatement>> Statements;
    std::unique_ptr<TKxSavePointStatements> SavePoints;
    // The description above without the kept statements (they belong to one dataset's
    // connection and are never shared).
    TLiveTarget Description() const {
      TLiveTarget d;
      d.Valid = Valid;
      d.Table = Table;
      d.Columns = Columns;
      d.LongColumns = LongColumns;
      d.Key = Key;
      d.HasKey = HasKey;
      d.RowId = RowId;
      d.TableColumns = TableColumns;
      d.LimitOne = LimitOne;
      return d;
    }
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
  // A parameter list filled again for every row written back: its items are overwritten in
  // place from From on instead of being freed and created anew (From = Count(): only appends).
  // Finish drops the items this row did not use; Adopt counts items others appended.
  class TParamSink {
   public:
    TParamSink(host::TParams& List, int From) : FList(List), FUsed(From) {}
    host::TParam* Add();
    void Finish();
    void Adopt() { FUsed = FList.Count(); }
    host::TParams& List() { return FList; }

   private:
    host::TParams& FList;
    int FUsed;
  };
  // A column's value of Record as a parameter (a cleared one for null).
  void AddColumnParam(host::TParams& Params, int Column, const std::uint8_t* Record);
  void AddColumnParam(TParamSink& Params, int Column, const std::uint8_t* Record);
  // The condition that finds Record's row: its primary key, or the old values of its written
  // columns; the values go into Params.
  // Compared, when given, receives the number of columns the condition compares.
  std::string RowCondition(const TLiveTarget& Target, const std::uint8_t* Record, host::TParams& Params,
                           int* Compared = nullptr);
  std::string RowCondition(const TLiveTarget& Target, const std::uint8_t* Record, TParamSink& Params,
                           int* Compared = nullptr);
  // Prepares Sql on a new statement of the connection; failures raise.
  void PrepareGenerated(const std::string& Sql, TOdbcStmt& Stmt);
  // Binds Values (long values where they are) and executes the prepared Stmt; failures raise
  // (SQL_NO_DATA is returned).
  SQLRETURN ExecutePrepared(SQLHSTMT Stmt, const host::TParams& Values, TKxParamBinder& Binder);
  // PrepareGenerated, then ExecutePrepared.
  SQLRETURN ExecuteGenerated(const std::string& Sql, const host::TParams& Values, TOdbcStmt& Stmt,
                             TKxParamBinder& Binder);

  // ---- long values in generated statements
  // "col = ?" (or "col = NULL" for an empty value) for each value in FLongValues.
  void AddLongSets(std::string& Set, host::TParams& Params);
  // The non-empty values of FLongValues as columns and markers of an INSERT.
  void AddLongInserts(std::string& Names, std::string& Markers, host::TParams& Params);
  // The statement wrote FLongValues: the client-side row of Bookmark takes them.
  void LongValuesWritten(TUpdateType UpdateType, std::int32_t Bookmark);
  // The cached-update entry whose values the fields show for Buffer, or nullptr.
  TRecCacheUpdateInfo* LongValueEntry(host::TRecordBuffer Buffer);
  // Puts the long values of entry Info into FLongValues: all that have data (Changed false),
  // or those that differ from the values the entry started with.
  void TakeEntryLongValues(TRecCacheUpdateInfo* Info, bool Changed);
  // Sets the not-null byte of Column in Record.
  void MarkLongValue(std::uint8_t* Record, int Column, bool HasValue);
  // Finds the table a read-only result's long values are read from (FLongSource).
  void DescribeLongValueSource();
  // The rows' long values can be read by their table's primary key; otherwise they are all
  // read at fetch.
  bool LongValuesAddressable() const;
  int LongIndexOf(int Column) const;
  // A client-side row's value when loaded (Size: its length, -1 when unknown).
  const std::vector<std::uint8_t>* LoadedRowValue(int Column, std::int32_t Bookmark, std::int32_t& Size) const;
  // Keeps Value for the row (nullptr: forgets it).
  void StoreRowValue(int Column, std::int32_t Bookmark, const std::vector<std::uint8_t>* Value);
  void StoreRowValue(int Column, std::int32_t Bookmark, std::vector<std::uint8_t>&& Value);
  // Buffer is the record of the edit or insert in progress (without cached updates).
  bool EditingBuffer(host::TRecordBuffer Buffer);
  // The quoted base name of a long column; a column without one raises the read-only message.
  const std::string& LongColumnName(int Column);
  // Values of long columns waiting for the next generated statement: column index (from 0)
  // to value; an empty value is written as null.
  std::map<int, std::vector<std::uint8_t>> FLongValues;
  // A parameter that holds the place of FLongValues[Column]; ExecuteGenerated binds the value
  // where it is, without a copy.
  void AddLongParam(host::TParams& Params, int Column);
  // Binds the values those parameters stand for where they are, in place of what the binder
  // bound for them; Indicators receives their lengths and must stay until the statement ran.
  void BindLongParams(SQLHSTMT Handle, const host::TParams& Values, std::vector<SQLLEN>& Indicators);
  // Where the long values of the rows are read from (the live target, or the same description
  // of a read-only result).
  TLiveTarget FLongSource;

  // The client-side rows follow a change written to the database.
  void WrittenBack(TUpdateType UpdateType, host::TRecordBuffer NewRecord, bool SetBookmark);
  // A cached change applied through the update object, the entry shown by the fields.
  void ApplyThroughUpdateObject(TRecCacheUpdateInfo* Info, host::TUpdateKind Kind);

  TLiveTarget FLive;
  // The write-back's parameter list, kept from row to row (see TParamSink); Busy while a
  // write-back uses it. FColumnValue: one column's native value on its way to a parameter.
  struct TWriteLists {
    host::TParams Values;
    bool Busy = false;
  };
  std::unique_ptr<TWriteLists> FWriteLists;
  std::vector<std::uint8_t> FColumnValue;
  TSQLDataSetOnSetFieldEvent FOnSetField;
  // The driver opened the cursor with read-only concurrency (CheckExecuteCursor).
  bool FReadOnlyConcurrency = false;
  // Writes through the driver's cursor are refused by it: the result is not editable.
  bool ReadOnlyCursor() const;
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

// The value of one memo or binary field of one record, held whole while the stream lives:
// loaded on first need, changed in memory, and handed back to the dataset when a stream that
// changed it is freed (a stream only read stores nothing). Positions past the end read
// nothing; writing past the end fills the gap with zeros.
class TKxSQLBlobStream : public TKxBlobStream {
 public:
  TKxSQLBlobStream(TKxSQLDataSet* DataSet, host::TBlobField* Field, host::TBlobStreamMode Mode);
  ~TKxSQLBlobStream() override;
  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int32_t GetBlobSize() override;
  void Truncate() override;

 private:
  void Load();
  TKxSQLDataSet* FSql;
  std::vector<std::uint8_t> FBlobBuffer;
  bool FLoaded = false;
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
  // Kept with the component; they change nothing the query does.
  bool GetUniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool Value) { FUniDirectional = Value; }
  bool GetConstrained() const { return FConstrained; }
  void SetConstrained(bool Value) { FConstrained = Value; }
  // An opaque block kept with the component as its binary property "Data"; a new SQL text
  // drops it.
  const std::vector<std::uint8_t>& GetSQLBinary() const { return FSQLBinary; }
  void SetSQLBinary(std::vector<std::uint8_t> Value) { FSQLBinary = std::move(Value); }
  // The master's fields named like the query's parameters, and the query's fields of the
  // same names.
  void GetDetailLinkFields(std::vector<host::TField*>& MasterFields, std::vector<host::TField*>& DetailFields) override;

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
  void DefineProperties(host::TFiler* Filer) override;

 public:
  void ConnectionLost() noexcept override;

 protected:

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
  bool FUniDirectional = false;
  bool FConstrained = false;
  std::vector<std::uint8_t> FSQLBinary;
  bool FExecuted = false;
  bool FDestroying = false;
  // Rebuilt at every execution, so a parameter's new type or size never meets an old buffer.
  TKxParamBinder FBinder;
  std::unique_ptr<TKxQueryDataLink> FDataLink;
};

// ---- stored procedures ---------------------------------------------------------------------

// Stored with the stored-procedure component; parameters are always bound by position.
enum TParamBindMode { pbByName, pbByNumber };

// Calls a stored procedure by name. The parameters come from the driver's procedure-column
// catalogue when StoredProcName is set (or are made by the application); the call is
// "{call name(?, ...)}", or "{? = call name(?, ...)}" when one parameter is the return value,
// which then takes the first marker. Output values are in the parameters after ExecProc or
// Open; a procedure that returns rows opens as a dataset over them.
class TKxStoredProc : public TKxSQLDataSet {
 public:
  explicit TKxStoredProc(host::TComponent* AOwner);
  ~TKxStoredProc() override;

  const std::string& GetStoredProcName() const { return FProcName; }
  // Another name rebuilds the parameters from the catalogue (when a database is named); the
  // same name keeps them and their values.
  void SetStoredProcName(const std::string& Value);
  host::TParams* GetParams() { return FParams.get(); }
  // Copies the list (the framework's assignment); a prepared call is prepared again.
  void SetParams(const host::TParams* Value);
  host::TParam* ParamByName(const std::string& Name) { return FParams->ParamByName(Name); }
  int ParamCount() const { return FParams->Count(); }
  TParamBindMode GetParamBindMode() const { return FBindMode; }
  void SetParamBindMode(TParamBindMode Value) { FBindMode = Value; }
  bool GetPrepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  void Prepare();
  void UnPrepare();
  // Runs the procedure; output values are in the parameters afterwards, rows are not read.
  void ExecProc();
  // Copies the parameters into Value, learning them from the catalogue when there are none.
  void CopyParams(host::TParams* Value);
  // Whether the driver's catalogue answers for this procedure.
  bool DescriptionsAvailable();
  // The call text as prepared ("" while unprepared).
  const std::string& GetCallText() const { return FCallText; }
  // The catalogue's description of each parameter, by position.
  const std::vector<TKxParamDesc>& GetParamDescs() const { return FParamsDesc; }

  // ---- provider support
  void PSExecute() override { ExecProc(); }
  host::TParams* PSGetParams() override { return FParams.get(); }
  void PSSetParams(host::TParams* Value) override;
  void PSSetCommandText(const std::string& CommandText) override;

 protected:
  SQLHSTMT CreateHandle() override;
  void PrepareHandle() override { Prepare(); }
  void UnprepareHandle() override { UnPrepare(); }
  void ReleaseHandle() override;
  void DestroyHandle() override;
  bool SetDBFlag(int Flag, bool Value) override;

 private:
  struct TServerDesc {
    std::string Name;
    host::TFieldType DataType;
    host::TParamType ParamType;
  };
  void Disconnect();
  // Reads the catalogue: a descriptor per parameter and, with CreateParams, the parameters.
  void CreateParamDesc(bool CreateParams);
  void FreeParamDescs() noexcept { FParamsDesc.clear(); }
  void FreeStatement() noexcept;
  void SetServerParams();
  // False when the parameters differ from those the call was prepared for.
  bool CheckServerParams();
  // Checks the parameters and prepares the call on Handle.
  void PrepareProc(SQLHSTMT Handle);
  void BindParams();
  SQLHSTMT GetCursor(bool GenHandle);
  SQLHSTMT CreateCursor(bool GenHandle);

  std::string FProcName;
  std::unique_ptr<host::TParams> FParams;
  std::vector<TKxParamDesc> FParamsDesc;
  bool FQueryMode = false;
  bool FHasServerDescs = false;
  std::vector<TServerDesc> FServerDescs;
  TParamBindMode FBindMode = pbByName;
  std::string FCallText;
  std::vector<int> FMarkerOrder;  // the parameter of each marker
  TKxParamBinder FBinder;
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
  void SetDataSet(TKxSQLDataSet* DataSet) override {
    FDataSet = DataSet;
    for (auto& known : FAtMostOneRow) known.reset();
  }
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
  // Whether the kind's statement can change at most one row (KxChangesAtMostOneRow), judged
  // once per text and dataset.
  std::optional<bool> FAtMostOneRow[3];
};

// Fills Params by name from DataSet's fields: a name beginning with "OLD_" (any case) takes
// the old value of the field named by the rest, any other the new value, or the old one when
// the new value is unassigned. Parameters without a field of their name stay as they are.
void KxSetParamsFromFields(host::TParams* Params, host::TDataSet* DataSet);

}  // namespace kx
