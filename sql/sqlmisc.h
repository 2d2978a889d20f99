// Sqlmisc: column metadata of ODBC result sets and the conversion of values between the
// driver's C representations and the SQL dataset's record buffers.
//
// Record buffers hold values in the framework's native forms: NUL-terminated text, binary
// integers, doubles, TBcd, a 32-bit day number for dates, 32-bit milliseconds for times and a
// double millisecond count for time stamps. Two layouts exist (TSqlRecordLayout below):
//   cached  (ctCached):  per column a not-null byte and BufferMax bytes of value;
//   bound   (ctDynamic): a header (4-byte bookmark, its SQLLEN indicator, one byte), then per
//                        column a not-null byte, BufferMax bytes and an SQLLEN indicator.
// The not-null byte is 1 for a value and 0 for null. Indicator cells sit unaligned and are
// read and written with memcpy only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/kxtables/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/rtl/component.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/variant.h"
#include "sql/kxodbc.h"

namespace kx {

inline constexpr std::uint32_t SQL_BOOKMARK_SIZE = 4;

using SQL_DATE_STRUCT = DATE_STRUCT;
using SQL_TIME_STRUCT = TIME_STRUCT;
using SQL_TIMESTAMP_STRUCT = TIMESTAMP_STRUCT;

class TSQLColumnInfo;

// The one place that knows this build's slot sizes: an indicator is an SQLLEN (8 bytes with
// 64-bit unixODBC) and a long value in a bound record is a counted byte-array reference.
struct TSqlRecordLayout {
  static constexpr std::uint32_t IndicatorSize = sizeof(SQLLEN);
  static constexpr std::uint32_t LongValueSlotSize = static_cast<std::uint32_t>(KxBlobSlotSize);
  // Bookmark, its indicator and one byte.
  static constexpr std::uint32_t BoundHeaderSize = SQL_BOOKMARK_SIZE + IndicatorSize + 1;

  static constexpr std::uint32_t FirstOffset(TKxCursorType type) { return type == ctCached ? 0 : BoundHeaderSize; }
  // Bytes a column takes in a record: not-null byte, value slot and, when bound, indicator.
  static constexpr std::uint32_t ColumnSpan(std::uint32_t bufferMax, TKxCursorType type) {
    return bufferMax + 1 + (type == ctCached ? 0 : IndicatorSize);
  }
  // Where a bound column's indicator sits.
  static std::uint32_t IndicatorOffset(const TSQLColumnInfo& column);
  static SQLLEN ReadIndicator(const std::uint8_t* at) noexcept;
  static void WriteIndicator(std::uint8_t* at, SQLLEN value) noexcept;
};

// A collection filled from the driver; its checks raise EKxSqlEngineError for the owner.
class TSQLAbstractCollection : public host::TCollection {
 public:
  TSQLAbstractCollection(host::TComponent* AOwner, host::TCollectionItemClass ItemClass);

  bool GetFilled() const { return FFilled; }
  void SetFilled(bool Value) { FFilled = Value; }
  // Also clears Filled.
  void Clear();
  host::TComponent* GetOwnerComponent() const { return FOwnerComponent; }

  // Return normally when the code succeeded, else raise with the handle's diagnostics.
  void Check(SQLRETURN Code, SQLHSTMT Handle);
  void CheckDBHandle(SQLRETURN Code, SQLHDBC Handle);

 private:
  host::TComponent* FOwnerComponent;
  bool FFilled = false;
};

// One result column.
class TSQLColumnInfo : public host::TCollectionItem {
 public:
  explicit TSQLColumnInfo(host::TCollection* Collection);

  host::AnsiString ColumnName;
  std::int16_t ColTyp = 0;
  std::uint32_t cbMax = 0;
  std::int16_t Scale = 0;
  std::uint32_t BufferMax = 0;
  std::uint32_t RealDataSize = 0;
  std::uint32_t IsNotNullOffset = 0;
  std::uint32_t DataOffset = 0;
  std::uint32_t Precision = 0;
  std::int16_t AutoInc = 0;
  std::int16_t Updatable = 0;
  std::int16_t Nullable = 0;
  // Long values fetched, one entry per fetched record; nullptr for one left to be fetched on
  // demand.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> BlobList;
  std::vector<std::int32_t> BlobSize;
  host::Variant OldValue;
  bool IsSigned = true;
};

class TSQLColumnInfoCollection : public TSQLAbstractCollection {
 public:
  explicit TSQLColumnInfoCollection(host::TComponent* AOwner);

  // Every item is a TSQLColumnInfo (the collection's item class): no checked cast on the
  // per-row paths.
  TSQLColumnInfo* Items(int Index) const { return static_cast<TSQLColumnInfo*>(TSQLAbstractCollection::Items(Index)); }
  TSQLColumnInfo* Add() { return static_cast<TSQLColumnInfo*>(TSQLAbstractCollection::Add()); }
  std::uint32_t GetMaxColumnSize() const { return FMaxColumnSize; }
  std::int32_t MaxBlobSize = 0;

  // Raise "Collection not filled" before SetColumnInfo.
  bool GetCanModify();
  std::uint32_t GetRecordSize();
  std::uint32_t GetBindRecordSize();

  // Describes the statement's result columns and assigns their offsets for the layout.
  void SetColumnInfo(SQLHSTMT Handle, TKxCursorType CursorType);

 private:
  void RequireFilled();
  std::uint32_t FMaxColumnSize = 0;
};

class TSqlTablesInfo : public host::TCollectionItem {
 public:
  using host::TCollectionItem::TCollectionItem;
  host::AnsiString TableName;
  host::AnsiString TableType;
  host::AnsiString Description;
};

class TSqlTablesInfoCollection : public TSQLAbstractCollection {
 public:
  explicit TSqlTablesInfoCollection(host::TComponent* AOwner);
  TSqlTablesInfo* Items(int Index) const { return ItemAs<TSqlTablesInfo>(Index); }
  TSqlTablesInfo* Add() { return static_cast<TSqlTablesInfo*>(TSQLAbstractCollection::Add()); }
  TSqlTablesInfo* Insert(int Index) { return static_cast<TSqlTablesInfo*>(TSQLAbstractCollection::Insert(Index)); }
  TSqlTablesInfo* FindItemID(int ID) const { return static_cast<TSqlTablesInfo*>(TSQLAbstractCollection::FindItemID(ID)); }
  // Every table of the connection's catalogue.
  void SetTables(SQLHDBC Handle);
};

class TSqlStoredProcInfo : public host::TCollectionItem {
 public:
  using host::TCollectionItem::TCollectionItem;
  host::AnsiString ProcName;
  host::AnsiString Description;
  std::int16_t ProcType = 0;
};

class TSqlStoredProcInfoCollection : public TSQLAbstractCollection {
 public:
  explicit TSqlStoredProcInfoCollection(host::TComponent* AOwner);
  TSqlStoredProcInfo* Items(int Index) const { return ItemAs<TSqlStoredProcInfo>(Index); }
  TSqlStoredProcInfo* Add() { return static_cast<TSqlStoredProcInfo*>(TSQLAbstractCollection::Add()); }
  TSqlStoredProcInfo* Insert(int Index) { return static_cast<TSqlStoredProcInfo*>(TSQLAbstractCollection::Insert(Index)); }
  TSqlStoredProcInfo* FindItemID(int ID) const { return static_cast<TSqlStoredProcInfo*>(TSQLAbstractCollection::FindItemID(ID)); }
  void SetStoredProcs(SQLHDBC Handle);
};

// ---- type mappings ------------------------------------------------------------------------

host::TFieldType SetDataType(std::int16_t SqlType, bool IsSigned);
std::int16_t SetCDataType(std::int16_t SqlType, bool IsSigned);
std::int16_t SetSQLDataType(host::TFieldType FieldType);
bool IsBlobColumn(const TSQLColumnInfo* Column);

// The format of numbers in SQL text and in the drivers' C text forms: "." before the
// fraction, whatever the locale.
const host::TFormatSettings& PointSettings();

// ---- record conversion -----------------------------------------------------------------

// Reads the current row into Buffer in native form (see the layouts above). Long values go to
// the columns' BlobList (cached layout, when LoadBlobs; values over 1024 bytes only with
// LoadAllBlobs) or to the long-value slots at BlobArrayOffset (bound layout). Returns the
// last ODBC result; a failure ends the work at that column.
SQLRETURN SQLMiscGetRecord(SQLHSTMT Handle, TSQLColumnInfoCollection* Columns, std::uint8_t* Buffer, bool LoadBlobs,
                           std::uint32_t BlobArrayOffset, bool LoadAllBlobs, TKxCursorType CursorType);
// Completes a cached-layout record whose non-long columns the driver wrote through bound
// columns (each at its DataOffset, BufferMax bytes, indicator Indicators[i]): sets the
// not-null bytes and turns the values into their native form, as SQLMiscGetRecord does.
void SQLMiscBoundToNative(TSQLColumnInfoCollection* Columns, std::uint8_t* Buffer, const SQLLEN* Indicators);
// Reads the whole value of a long column of the current row with SQLGetData: its length first,
// then pieces of at most 1 MiB until the driver has no more (text loses the NUL of each piece).
// IsNull is set for SQL_NULL_DATA. Returns the last ODBC result.
SQLRETURN SQLMiscReadLongValue(SQLHSTMT Handle, SQLUSMALLINT Column, SQLSMALLINT CType, std::vector<std::uint8_t>& Value,
                               bool& IsNull);
// Turns a bound record's values back into their C forms in place; returns 0.
SQLRETURN SQLMiscRecordToODBC(TSQLColumnInfoCollection* Columns, std::uint8_t* Buffer);

// Copies the value of field FieldNo (from 1) into Value (when given); IsNull -1 for null,
// else 0. With Direct, Buffer is the value itself.
void SQLMiscGetField(host::TComponent* Owner, TSQLColumnInfoCollection* Columns, int FieldNo,
                     const std::uint8_t* Buffer, void* Value, std::int32_t& IsNull, bool Direct);
// Stores Value (nullptr: null) into field FieldNo of Buffer.
void SQLMiscPutField(host::TComponent* Owner, TSQLColumnInfoCollection* Columns, int FieldNo, const void* Value,
                     std::uint8_t* Buffer);

// The native value at Value as an SQL literal.
std::string ColumnAsString(const TSQLColumnInfo* Column, const void* Value);
// Converts a parameter value of FieldType in place to its C form (BCD to text zero-filled to
// Size bytes, dates to ODBC structures); nothing is written past Size bytes.
void ConvertToODBC(void* Value, std::uint32_t Size, host::TFieldType FieldType);

// The condition of a simple SELECT's WHERE clause, as the positions (from 1) of its first and
// last characters in SQL. False for a text that is not a SELECT or holds a UNION; StartPos
// and EndPos are -1 when there is no condition to find.
bool DetermineWhereClause(std::string_view SQL, int& StartPos, int& EndPos);

// The primary-key columns of a table (Schema may be empty); none when it has no key or the
// lookup failed.
using TKxKeyColumnsLookup =
    std::function<std::vector<std::string>(const std::string& Schema, const std::string& Table)>;
// Whether the text alone proves that the statement changes at most one row: a one-row
// INSERT ... VALUES, or an UPDATE/DELETE of one table whose WHERE condition is a chain of AND
// that sets every key column equal to a parameter. False whenever in doubt.
bool KxChangesAtMostOneRow(std::string_view SQL, const TKxKeyColumnsLookup& KeyColumns);

}  // namespace kx
