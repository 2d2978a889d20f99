// Result-column descriptions and the record layouts they imply, and the table and procedure
// catalogues of a connection.
//
// Sizes: a text slot holds the column's octet length plus the NUL, so multi-byte text is never
// cut; BIGINT is read as text into a slot that holds its smallest value with sign; NUMERIC keeps
// the driver's precision; an ODBC structure always fits the slot it is read into.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/kxconst.h"
#include "common/kxtables/trace.h"
#include "sql/kxsqltables.h"
#include "sql/sqlmisc.h"

namespace kx {

// The indicator follows the value slot, so it only means something in the bound layout. Example
// with an 8-byte SQLLEN: the first bound column has its not-null byte at 13 (header 4+8+1) and
// DataOffset 14. With BufferMax 11 its indicator sits at 25, and the next column starts at 33.
std::uint32_t TSqlRecordLayout::IndicatorOffset(const TSQLColumnInfo& column) {
  return column.DataOffset + column.BufferMax;
}

SQLLEN TSqlRecordLayout::ReadIndicator(const std::uint8_t* at) noexcept {
  SQLLEN value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void TSqlRecordLayout::WriteIndicator(std::uint8_t* at, SQLLEN value) noexcept { std::memcpy(at, &value, sizeof value); }

// ---- collections ----------------------------------------------------------------------------

TSQLAbstractCollection::TSQLAbstractCollection(host::TComponent* AOwner, host::TCollectionItemClass ItemClass)
    : host::TCollection(ItemClass, AOwner), FOwnerComponent(AOwner) {}

// After Clear, RequireFilled raises in GetCanModify and in the record-size getters until a Set...
// method fills the collection again.
void TSQLAbstractCollection::Clear() {
  host::TCollection::Clear();
  FFilled = false;
}

// SQL_SUCCESS and SQL_SUCCESS_WITH_INFO pass, and every other code raises, SQL_NO_DATA and
// SQL_STILL_EXECUTING included. That is why the catalogue loops test for SQL_NO_DATA before
// calling Check, and why SetColumnInfo retries SQL_STILL_EXECUTING itself.
void TSQLAbstractCollection::Check(SQLRETURN Code, SQLHSTMT Handle) {
  TKxDiagScope scope(diagnose1590_Open, "1590_open", "TSQLAbstractCollection.Check");
  if (!SQL_SUCCEEDED(Code)) throw EKxSqlEngineError(FOwnerComponent, Handle, SQL_HANDLE_STMT, Code);
}

void TSQLAbstractCollection::CheckDBHandle(SQLRETURN Code, SQLHDBC Handle) {
  TKxDiagScope scope(diagnose1590_Open, "1590_open", "TSQLAbstractCollection.CheckDBHandle");
  if (!SQL_SUCCEEDED(Code)) throw EKxSqlEngineError(FOwnerComponent, Handle, SQL_HANDLE_DBC, Code);
}

TSQLColumnInfo::TSQLColumnInfo(host::TCollection* Collection) : host::TCollectionItem(Collection) {}

TSQLColumnInfoCollection::TSQLColumnInfoCollection(host::TComponent* AOwner)
    : TSQLAbstractCollection(AOwner, host::TCollectionItemClass::Of<TSQLColumnInfo>()) {}

void TSQLColumnInfoCollection::RequireFilled() {
  if (!GetFilled()) KxDatabaseError(GetOwnerComponent(), SKxCollectionNotFilled);
}

// ODBC reports SQL_ATTR_READONLY as 0, so only a column known to be read-only blocks modification;
// write and unknown (1, 2) both count as modifiable. An empty collection returns true.
bool TSQLColumnInfoCollection::GetCanModify() {
  RequireFilled();
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Updatable == 0) return false;
  return true;
}

// The cached layout has no header or indicators, so this equals the end offset SetColumnInfo
// reaches with ctCached. Example: two VARCHAR columns with BufferMax 11 and 21 take 12 + 22 = 34
// bytes.
std::uint32_t TSQLColumnInfoCollection::GetRecordSize() {
  RequireFilled();
  std::uint32_t size = 0;
  for (int i = 0; i < Count(); ++i) size += TSqlRecordLayout::ColumnSpan(Items(i)->BufferMax, ctCached);
  return size;
}

// With an 8-byte SQLLEN the same two columns take 13 + (11+1+8) + (21+1+8) = 63 bytes. Both
// getters use the current BufferMax values, whatever cursor type SetColumnInfo was given.
std::uint32_t TSQLColumnInfoCollection::GetBindRecordSize() {
  RequireFilled();
  std::uint32_t size = TSqlRecordLayout::FirstOffset(ctDynamic);
  for (int i = 0; i < Count(); ++i) size += TSqlRecordLayout::ColumnSpan(Items(i)->BufferMax, ctDynamic);
  return size;
}

namespace {

// Slot size and native value size of a column by its (adjusted) type.
void SizeSlot(TSQLColumnInfo& c) {
  // BufferMax is the number of bytes the driver may write (a text form or an ODBC structure), and
  // RealDataSize is the size of the native value kept there after conversion. Text gains one byte
  // for the NUL. NUMERIC/DECIMAL get at least 38 bytes: NUMERIC(10,2) reaches 12 after the +2 in
  // SetColumnInfo and is widened to 38. Date and time slots are never smaller than the ODBC
  // structure read into them.
  switch (c.ColTyp) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      c.BufferMax = c.cbMax + 1;
      c.RealDataSize = c.BufferMax;
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // The slot is wide enough for the value's text form; the native value is a TBcd.
      c.BufferMax = std::max<std::uint32_t>(c.cbMax + 1, 38);
      c.RealDataSize = sizeof(host::TBcd);
      break;
    case SQL_INTEGER:
      c.BufferMax = std::max<std::uint32_t>(c.cbMax, 4);
      c.RealDataSize = 4;
      break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      c.BufferMax = std::max<std::uint32_t>(c.cbMax, 2);
      c.RealDataSize = 2;
      break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      c.BufferMax = std::max<std::uint32_t>(c.cbMax, 8);
      c.RealDataSize = 8;
      break;
    case SQL_TYPE_DATE:
      c.BufferMax = std::max<std::uint32_t>({c.cbMax, 8, sizeof(SQL_DATE_STRUCT)});
      c.RealDataSize = 8;
      break;
    case SQL_TYPE_TIME:
      c.BufferMax = std::max<std::uint32_t>({c.cbMax, 8, sizeof(SQL_TIME_STRUCT)});
      c.RealDataSize = 8;
      break;
    case SQL_TYPE_TIMESTAMP:
      c.BufferMax = std::max<std::uint32_t>({c.cbMax, 8, sizeof(SQL_TIMESTAMP_STRUCT)});
      c.RealDataSize = 8;
      break;
    // Long and variable binary values are kept outside the record (BlobList or the long-value
    // slots), so their slot is a single byte whatever cbMax says, including the 2000000000 that
    // SetColumnInfo gives binary columns.
    case SQL_LONGVARCHAR:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      c.BufferMax = 1;
      c.RealDataSize = 1;
      break;
    default:
      c.BufferMax = c.cbMax;
      c.RealDataSize = c.cbMax;
      break;
  }
}

// Room for "-9223372036854775808".
constexpr std::uint32_t kBigintTextLength = 20;
// A long value's slot may never be sized from a column size that says "unknown".
constexpr std::uint32_t kLongBufferDefault = 65535;

}  // namespace

void TSQLColumnInfoCollection::SetColumnInfo(SQLHSTMT Handle, TKxCursorType CursorType) {
  TKxDiagScope scope(diagnose1590_Open, "1590_open", "TSQLColumnInfoCollection.SetColumnInfo");
  // The offset is 0 for cached and BoundHeaderSize for bound, so in the bound layout the first
  // column's not-null byte follows the bookmark header.
  std::uint32_t offset = TSqlRecordLayout::FirstOffset(CursorType);
  // Clearing first also drops Filled, so a Check that raises part way leaves the collection marked
  // unfilled.
  Clear();
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(Handle, &count), Handle);
  std::uint32_t maxColumn = 0;
  for (SQLUSMALLINT n = 1; n <= count; ++n) {
    TSQLColumnInfo& c = *Add();
    std::array<SQLCHAR, 1024> name{};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    Check(SQLDescribeCol(Handle, n, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type, &size,
                         &digits, &nullable),
          Handle);
    // The zeroed buffer and the driver's NUL end the name; a longer name is cut to 1023 bytes.
    c.ColumnName = reinterpret_cast<const char*>(name.data());
    c.ColTyp = type;
    // SQLULEN can exceed 32 bits, and drivers may report very large sizes for long columns; the
    // cap keeps Precision within the positive 32-bit range.
    c.Precision = static_cast<std::uint32_t>(std::min<SQLULEN>(size, 0x7FFFFFFF));
    c.Scale = digits;
    c.Nullable = nullable;
    SQLLEN autoUnique = 0, updatable = 0, isUnsigned = 0, octets = 0;
    Check(SQLColAttribute(Handle, n, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique), Handle);
    Check(SQLColAttribute(Handle, n, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable), Handle);
    Check(SQLColAttribute(Handle, n, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned), Handle);
    c.cbMax = c.Precision;
    c.AutoInc = static_cast<std::int16_t>(autoUnique);
    c.Updatable = static_cast<std::int16_t>(updatable);
    // Only a zero SQL_DESC_UNSIGNED result keeps IsSigned true.
    c.IsSigned = isUnsigned == 0;
    if (c.ColTyp == SQL_CHAR || c.ColTyp == SQL_VARCHAR) {
      // Text is read in bytes: a slot sized in characters would cut multi-byte text.
      Check(SQLColAttribute(Handle, n, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), Handle);
      // Only a larger, plausible octet length replaces the character count. A VARCHAR(10) reported
      // as 40 octets gets cbMax 40 and a 41-byte slot; zero, negative or huge values leave cbMax
      // as it was.
      if (octets > static_cast<SQLLEN>(c.cbMax) && octets < 0x7FFFFFFF) c.cbMax = static_cast<std::uint32_t>(octets);
    }
    // BIGINT is read as text. A size of 19 becomes Precision 21 and cbMax 20, so SizeSlot gives
    // the CHAR slot 21 bytes: room for the smallest value with its sign, plus the NUL. With ColTyp
    // now SQL_CHAR, the later switch leaves it alone, and no octet length was read for it.
    if (c.ColTyp == SQL_BIGINT) {
      c.ColTyp = SQL_CHAR;
      c.Precision += 2;
      c.cbMax = std::max(c.cbMax, kBigintTextLength);
    }
    if (c.ColTyp == SQL_SMALLINT) c.AutoInc = 0;
    // A read-only column with no table name is given 1, so it does not make GetCanModify false.
    // SQL_STILL_EXECUTING is retried here because Check would raise on it.
    if (c.Updatable == SQL_ATTR_READONLY) {
      std::array<SQLCHAR, 1024> table{};
      SQLSMALLINT tableLength = 0;
      SQLRETURN rc;
      do {
        rc = SQLColAttribute(Handle, n, SQL_DESC_TABLE_NAME, table.data(), static_cast<SQLSMALLINT>(table.size()),
                             &tableLength, nullptr);
      } while (rc == SQL_STILL_EXECUTING);
      Check(rc, Handle);
      std::string_view t(reinterpret_cast<const char*>(table.data()));
      // Empty and all-space names both give npos.
      if (t.find_first_not_of(' ') == std::string_view::npos) c.Updatable = 1;
    }
    // These adjust cbMax before SizeSlot. NUMERIC/DECIMAL and floats grow by 2 (a DOUBLE of size
    // 15 gets a 17-byte slot), and Scale is held to at most 32. A LONGVARCHAR whose size is 0 or
    // near the 32-bit limit takes kLongBufferDefault.
    switch (c.ColTyp) {
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY:
        c.cbMax = 2000000000;
        break;
      case SQL_LONGVARCHAR:
        if (c.cbMax == 0 || c.cbMax > 0x7FFFFFF0) c.cbMax = kLongBufferDefault;
        break;
      case SQL_NUMERIC:
      case SQL_DECIMAL:
        c.cbMax += 2;
        c.Scale = std::min<std::int16_t>(c.Scale, 32);
        break;
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE:
        c.cbMax += 2;
        break;
      default:
        break;
    }
    SizeSlot(c);
    // Example, cached: a first column with BufferMax 11 has its not-null byte at 0 and its value
    // at 1..11, and the next column starts at 12.
    c.IsNotNullOffset = offset;
    c.DataOffset = offset + 1;
    offset += TSqlRecordLayout::ColumnSpan(c.BufferMax, CursorType);
    maxColumn = std::max(maxColumn, c.BufferMax);
  }
  // Reached only when every column was described. MaxBlobSize restarts at 0, and FMaxColumnSize
  // becomes the largest BufferMax.
  SetFilled(true);
  MaxBlobSize = 0;
  FMaxColumnSize = maxColumn;
}

// ---- catalogues ------------------------------------------------------------------------------

TSqlTablesInfoCollection::TSqlTablesInfoCollection(host::TComponent* AOwner)
    : TSQLAbstractCollection(AOwner, host::TCollectionItemClass::Of<TSqlTablesInfo>()) {}

namespace {

// A null column gives an empty string. strnlen stops at the buffer's end when the text holds no
// NUL.
std::string Column(const std::vector<char>& buffer, SQLLEN indicator) {
  if (indicator == SQL_NULL_DATA) return {};
  return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

}  // namespace

// Null pointers for all four patterns ask for every catalog, schema, table and type. Columns 3, 4
// and 5 of SQLTables' result are TABLE_NAME, TABLE_TYPE and REMARKS. Each SQLFetch overwrites the
// bound buffers, so each row is copied into its item at once.
void TSqlTablesInfoCollection::SetTables(SQLHDBC Handle) {
  Clear();
  TOdbcStmt stmt;
  CheckDBHandle(stmt.Allocate(Handle), Handle);
  SQLHSTMT h = stmt.Get();
  std::vector<char> name(1024), type(256), remarks(1024);
  SQLLEN nameInd = 0, typeInd = 0, remarksInd = 0;
  Check(SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), h);
  Check(SQLBindCol(h, 3, SQL_C_CHAR, name.data(), static_cast<SQLLEN>(name.size()), &nameInd), h);
  Check(SQLBindCol(h, 4, SQL_C_CHAR, type.data(), static_cast<SQLLEN>(type.size()), &typeInd), h);
  Check(SQLBindCol(h, 5, SQL_C_CHAR, remarks.data(), static_cast<SQLLEN>(remarks.size()), &remarksInd), h);
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(h))) {
    TSqlTablesInfo* item = Add();
    item->TableName = Column(name, nameInd);
    item->TableType = Column(type, typeInd);
    item->Description = Column(remarks, remarksInd);
  }
  // SQL_NO_DATA is the normal end. Any other failure raises, keeping the rows read so far and
  // leaving Filled false.
  if (rc != SQL_NO_DATA) Check(rc, h);
  SetFilled(true);
}

TSqlStoredProcInfoCollection::TSqlStoredProcInfoCollection(host::TComponent* AOwner)
    : TSQLAbstractCollection(AOwner, host::TCollectionItemClass::Of<TSqlStoredProcInfo>()) {}

// Columns 3, 7 and 8 of SQLProcedures' result are PROCEDURE_NAME, REMARKS and PROCEDURE_TYPE. As
// in SetTables, each fetched row is copied before the next fetch overwrites the buffers, and only
// SQL_NO_DATA ends the loop without raising.
void TSqlStoredProcInfoCollection::SetStoredProcs(SQLHDBC Handle) {
  Clear();
  TOdbcStmt stmt;
  CheckDBHandle(stmt.Allocate(Handle), Handle);
  SQLHSTMT h = stmt.Get();
  std::vector<char> name(1023), remarks(1023);
  SQLSMALLINT procType = 0;
  SQLLEN nameInd = 0, remarksInd = 0, typeInd = 0;
  Check(SQLProcedures(h, nullptr, 0, nullptr, 0, nullptr, 0), h);
  Check(SQLBindCol(h, 3, SQL_C_CHAR, name.data(), static_cast<SQLLEN>(name.size()), &nameInd), h);
  Check(SQLBindCol(h, 7, SQL_C_CHAR, remarks.data(), static_cast<SQLLEN>(remarks.size()), &remarksInd), h);
  Check(SQLBindCol(h, 8, SQL_C_SHORT, &procType, 0, &typeInd), h);
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(h))) {
    TSqlStoredProcInfo* item = Add();
    item->ProcName = Column(name, nameInd);
    item->Description = Column(remarks, remarksInd);
    // A null type becomes 0, the value ODBC uses for SQL_PT_UNKNOWN.
    item->ProcType = typeInd == SQL_NULL_DATA ? 0 : procType;
  }
  if (rc != SQL_NO_DATA) Check(rc, h);
  SetFilled(true);
}

}  // namespace kx
