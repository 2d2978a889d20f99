// The metadata collections: reading the record manager's list tables (tables, stored
// procedures, columns, index segments), the record layout derived from the columns, and the
// field type each column class maps to.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/exceptions.h"
#include "record/mdxtables.h"
#include "record/rcxmisc.h"

namespace kx {
namespace {

// Fills the metadata collections from the record manager's list tables and derives the record
// layout and field types from them. Each Set... method first clears its collection and asks the
// engine for a list table. It then passes a row callback to WalkList, which reads each row's
// columns through ReadText, ReadU32 and ReadU16, where a NULL reads as empty or 0. SetColumnInfo
// also places each column: ComputeLayout sizes the slot, and a running offset positions it.
// RcxFieldType and RcxFieldSize map a column's class and native type to its field definition.
constexpr std::uint32_t kNameBufferSize = 1024;
// Larger values than this are not column widths but damage: the record buffer's offsets are
// 16-bit, and no text or binary column of the record manager comes near it.
constexpr std::uint32_t kMaxInlineColumnSize = 1u << 20;

// BufferMax and RealDataSize of a column. The fixed-size engine records (time stamp, exact
// numeric) always fit their value area, whatever the record manager reports as cbMax.
void ComputeLayout(TRCXColumnInfo& c) {
  const std::uint32_t cb = c.cbMax;
  switch (c.ColumnClass()) {
    case RCX_CLASS_BIT:
    case RCX_CLASS_TINYINT:
      // The framework value is 2 bytes even when the engine reports less: a TINYINT with cbMax 1
      // gets BufferMax max(1,2)+1 = 3 and RealDataSize 2.
      c.BufferMax = std::max<std::uint32_t>(cb, 2) + 1;
      c.RealDataSize = 2;
      return;
    case RCX_CLASS_SMALLINT:
      // An auto-increment column becomes ftAutoInc, a 4-byte integer, so its value area is widened
      // to at least 4 bytes; other SMALLINTs take cbMax as reported.
      if (c.NativeType() == RCX_NATIVE_AUTOINC) {
        c.BufferMax = std::max<std::uint32_t>(cb, 4) + 1;
        c.RealDataSize = 4;
      } else {
        c.BufferMax = cb + 1;
        c.RealDataSize = c.BufferMax - 1;
      }
      return;
    case RCX_CLASS_SINGLE:
    case RCX_CLASS_DOUBLE:
    case RCX_CLASS_DATE:
    case RCX_CLASS_TIME:
      // The value area is at least 8 bytes; a SINGLE with cbMax 4 still gets BufferMax 9.
      c.BufferMax = std::max<std::uint32_t>(cb, 8) + 1;
      c.RealDataSize = 8;
      return;
    case RCX_CLASS_TIMESTAMP:
      // The slot holds the engine's RCX_TIMESTAMP in full, while only the leading 8 bytes count as
      // the framework value.
      c.BufferMax = std::max<std::uint32_t>(cb, sizeof(RCX_TIMESTAMP)) + 1;
      c.RealDataSize = 8;
      return;
    case RCX_CLASS_EXACT:
      // Large enough for the engine's RCX_EXACTNUMERIC, and the framework value is a TBcd.
      c.BufferMax = std::max<std::uint32_t>(cb, sizeof(RCX_EXACTNUMERIC)) + 1;
      c.RealDataSize = sizeof(host::TBcd);
      return;
    case RCX_CLASS_FIXEDTEXT:
      // One byte beyond cbMax besides the flag: cbMax 10 gives BufferMax 12 and RealDataSize 11.
      c.BufferMax = cb + 2;
      break;
    case RCX_CLASS_VARTEXT:
      // Two bytes beyond cbMax besides the flag, so cbMax 10 gives BufferMax 13 and RealDataSize
      // 12.
      c.BufferMax = cb + 3;
      break;
    case RCX_CLASS_LONGBINARY:
    case RCX_CLASS_LONGTEXT:
      // Only the flag byte and one spare byte; the value itself is never stored in the record
      // buffer.
      c.BufferMax = 2;
      break;
    default:
      c.BufferMax = cb + 1;
      break;
  }
  // Reached only by the cases that break; they leave the value area as everything after the flag
  // byte.
  c.RealDataSize = c.BufferMax - 1;
}

}  // namespace

// ---- The abstract collection -----------------------------------------------------------------

TRcxAbstractCollection::TRcxAbstractCollection(host::TComponent* Owner, host::TCollectionItemClass ItemClass)
    : host::TCollection(ItemClass, Owner), FOwnerComponent(Owner) {}

void TRcxAbstractCollection::Clear() {
  // Reset before the items go, so readers raise "Collection not filled" until a later fill
  // completes.
  FFilled = false;
  host::TCollection::Clear();
}

void TRcxAbstractCollection::Check(std::uint32_t SesID, std::int32_t ErrorCode) {
  // The owner component is named in the error, and the session lets the engine error carry its
  // details.
  if (ErrorCode != 0) throw EKxRcxEngineError(FOwnerComponent, ErrorCode, SesID, 0);
}

void TRcxAbstractCollection::CheckFilled() const {
  if (!FFilled) KxDatabaseError(FOwnerComponent, SKxCollectionNotFilled);
}

// The guard's destructor runs both on normal exit and when Row throws, for example from a failing
// ReadU32. The list table is therefore always closed. The items are dropped unless the walk ended
// on "no current record". FFilled is set only after that status check passes.
template <class RowFn>
void TRcxAbstractCollection::WalkList(std::uint32_t SesID, std::uint32_t ListTable, RowFn&& Row) {
  // The list table is closed on every way out; a walk that fails leaves the collection empty.
  struct ListGuard {
    TRcxAbstractCollection* Self;
    std::uint32_t Ses, Table;
    bool Done = false;
    ~ListGuard() {
      VoskCloseTable(Ses, Table);
      if (!Done) Self->host::TCollection::Clear();
    }
  };
  std::int32_t status = 0;
  {
    ListGuard guard{this, SesID, ListTable};
    std::uint32_t move = RCX_MoveFirst;
    // The first move is MoveFirst and every later one MoveNext; Row reads the row the successful
    // move reached. An empty list ends at once with "no current record" and yields a filled, empty
    // collection.
    while ((status = VoskMove(SesID, ListTable, move)) == 0) {
      move = RCX_MoveNext;
      Row();
    }
    guard.Done = status == RCX_STATUS_NO_CURRENT;
  }
  // The loop ends only on a non-zero status, so anything but "no current record" is a real failure
  // and raises here.
  if (status != RCX_STATUS_NO_CURRENT) Check(SesID, status);
  FFilled = true;
}

host::AnsiString TRcxAbstractCollection::ReadText(std::uint32_t SesID, std::uint32_t ListTable,
                                                  std::uint32_t ColumnId) {
  // The buffer is zeroed and the engine is given one byte less than its size, so a zero byte
  // always ends the text. strnlen then takes at most 1023 characters.
  char buffer[kNameBufferSize] = {};
  std::uint32_t actual = 0;
  const std::int32_t status =
      VoskRetrieveColumn(SesID, ListTable, ColumnId, buffer, sizeof buffer - 1, &actual, nullptr);
  // A NULL name reads as an empty string rather than raising.
  if (status == RCX_STATUS_NULL_COLUMN) return {};
  Check(SesID, status);
  return host::AnsiString(buffer, strnlen(buffer, sizeof buffer - 1));
}

std::uint32_t TRcxAbstractCollection::ReadU32(std::uint32_t SesID, std::uint32_t ListTable, std::uint32_t ColumnId) {
  // Zero-initialised, and 0 is also what a NULL column returns.
  std::uint32_t value = 0, actual = 0;
  const std::int32_t status = VoskRetrieveColumn(SesID, ListTable, ColumnId, &value, sizeof value, &actual, nullptr);
  if (status == RCX_STATUS_NULL_COLUMN) return 0;
  Check(SesID, status);
  return value;
}

std::uint16_t TRcxAbstractCollection::ReadU16(std::uint32_t SesID, std::uint32_t ListTable, std::uint32_t ColumnId) {
  std::uint16_t value = 0;
  std::uint32_t actual = 0;
  const std::int32_t status = VoskRetrieveColumn(SesID, ListTable, ColumnId, &value, sizeof value, &actual, nullptr);
  if (status == RCX_STATUS_NULL_COLUMN) return 0;
  Check(SesID, status);
  return value;
}

// ---- Tables and stored procedures ---------------------------------------------------------------

TRCXTableCollection::TRCXTableCollection(host::TComponent* Owner)
    : TRcxAbstractCollection(Owner, host::TCollectionItemClass::Of<TRCXTableItem>()) {}

void TRCXTableCollection::ReadObjectList(std::uint32_t SesID, RCX_TABLELIST& List) {
  // One item is added per row, and all three values come from the same current row.
  WalkList(SesID, List.TableId, [&] {
    TRCXTableItem* item = Add();
    item->TableName = ReadText(SesID, List.TableId, List.ColumnIdObjectName);
    item->TableType = ReadU32(SesID, List.TableId, List.ColumnIdObjTyp);
    item->Flags = ReadU32(SesID, List.TableId, List.ColumnIdFlags);
  });
}

void TRCXTableCollection::SetTableNames(std::uint32_t SesID, std::uint32_t DbsId) {
  Clear();
  RCX_TABLELIST list{};
  // The structure's own size is passed in its Struct field before the engine fills it.
  list.Struct = sizeof list;
  Check(SesID, VoskGetDatabaseTableInfo(SesID, DbsId, &list));
  ReadObjectList(SesID, list);
}

void TRCXTableCollection::SetStoredProcs(std::uint32_t SesID, std::uint32_t DbsId) {
  Clear();
  RCX_TABLELIST list{};
  list.Struct = sizeof list;
  Check(SesID, VoskGetDatabaseProcedureInfo(SesID, DbsId, &list));
  ReadObjectList(SesID, list);
}

// ---- Columns -----------------------------------------------------------------------------------

TRCXColumnInfoCollection::TRCXColumnInfoCollection(host::TComponent* Owner)
    : TRcxAbstractCollection(Owner, host::TCollectionItemClass::Of<TRCXColumnInfo>()) {}

void TRCXColumnInfoCollection::SetColumnInfo(std::uint32_t SesID, std::uint32_t TableId) {
  Clear();
  // Reset with the items, so the maximum covers only the columns of this fill.
  FMaxColumnSize = 0;
  RCX_COLUMNLIST list{};
  list.Struct = sizeof list;
  Check(SesID, VoskGetTableColumnInfo(SesID, TableId, &list));
  std::uint32_t offset = 0;
  WalkList(SesID, list.TableId, [&] {
    const std::uint32_t t = list.TableId;
    TRCXColumnInfo* c = Add();
    c->ColumnName = ReadText(SesID, t, list.ColumnIdColumnName);
    c->ColumnId = ReadU32(SesID, t, list.ColumnIdColumnId);
    c->ColTyp = ReadU32(SesID, t, list.ColumnIdColTyp);
    c->cbMax = ReadU32(SesID, t, list.ColumnIdcbMax);
    // The replacement happens before the size check, so a native BLOB never trips
    // kMaxInlineColumnSize.
    if (c->NativeType() == RCX_NATIVE_BLOB) c->cbMax = RCX_BLOB_CBMAX;
    c->grBit = ReadU32(SesID, t, list.ColumnIdgrBit);
    c->Scale = ReadU16(SesID, t, list.ColumnIdScale);
    c->Precision = ReadU16(SesID, t, list.ColumnIdPrecision);
    c->BaseTableId = ReadU32(SesID, t, list.ColumnIdBaseTableId);
    c->ProcColType = ReadU32(SesID, t, list.ColumnIdProcColType);
    c->ColSequenceID = ReadU32(SesID, t, list.ColumnIdColSequenceID);
    // Checked before ComputeLayout adds to the running offset, so an oversized width raises
    // instead of shifting every later column.
    if (!IsBlobColumn(c) && c->cbMax > kMaxInlineColumnSize) {
      KxDatabaseError(GetOwnerComponent(), host::SInvalidFieldSize);
    }
    ComputeLayout(*c);
    // Offsets accumulate in list order: slots of BufferMax 3 and 12 sit at offsets 0 and 3, and a
    // third would start at 15.
    c->Offset = offset;
    offset += c->BufferMax;
    FMaxColumnSize = std::max(FMaxColumnSize, c->BufferMax);
  });
}

TRCXColumnInfo* TRCXColumnInfoCollection::FindItemName(std::string_view Name) const {
  // The loop does not stop at a match, so a later column with the same name replaces an earlier
  // one.
  TRCXColumnInfo* found = nullptr;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->ColumnName == Name) found = Items(i);
  }
  return found;
}

bool TRCXColumnInfoCollection::GetCanModify() const {
  CheckFilled();
  for (int i = 0; i < Count(); ++i) {
    // A single column without RCX_COL_UPDATABLE makes the whole table unmodifiable; an empty
    // filled collection yields true.
    if ((Items(i)->grBit & RCX_COL_UPDATABLE) == 0) return false;
  }
  return true;
}

std::uint32_t TRCXColumnInfoCollection::GetRecordSize() const {
  CheckFilled();
  std::uint32_t size = 0;
  // The sum equals the offset just past the last column, as laid out by SetColumnInfo.
  for (int i = 0; i < Count(); ++i) size += Items(i)->BufferMax;
  return size;
}

// ---- Index segments ----------------------------------------------------------------------------

TRCXIndexInfoCollection::TRCXIndexInfoCollection(host::TComponent* Owner)
    : TRcxAbstractCollection(Owner, host::TCollectionItemClass::Of<TRCXIndexInfo>()) {}

void TRCXIndexInfoCollection::SetIndexInfo(std::uint32_t SesID, std::uint32_t TableId) {
  Clear();
  RCX_INDEXLIST list{};
  list.Struct = sizeof list;
  Check(SesID, VoskGetTableIndexInfo(SesID, TableId, nullptr, &list));
  WalkList(SesID, list.TableId, [&] {
    const std::uint32_t t = list.TableId;
    TRCXIndexInfo* s = Add();
    s->IndexName = ReadText(SesID, t, list.ColumnIdIndexName);
    s->grBitIndex = ReadU32(SesID, t, list.ColumnIdgrBitIndex);
    s->IndexedColumnNo = ReadU32(SesID, t, list.ColumnIdiColumn);
    s->IndexedColumnId = ReadU32(SesID, t, list.ColumnIdColumnId);
    s->grBitColumn = ReadU32(SesID, t, list.ColumnIdgrBitColumn);
    s->IndexedColumnName = ReadText(SesID, t, list.ColumnIdColumnName);
  });
}

int TRCXIndexInfoCollection::GetIndexCount() const {
  CheckFilled();
  // Several segments of one index share its name, so the set counts indexes rather than segments.
  std::set<std::string> names;
  for (int i = 0; i < Count(); ++i) names.insert(Items(i)->IndexName);
  return static_cast<int>(names.size());
}

host::AnsiString TRCXIndexInfoCollection::GetIndexName(int Num) const {
  CheckFilled();
  std::set<std::string> seen;
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = Items(i)->IndexName;
    // Only the first segment of each name counts. With names A, A, B, C and Num 1, A makes the set
    // size 1, the second A is skipped, and B makes it 2 and is returned.
    if (!seen.insert(name).second) continue;
    if (static_cast<int>(seen.size()) == Num + 1) return name;
  }
  std::string message = host::Format(SKxIndexWithNumNotFound.Text(), {host::FormatArg(Num)});
  const std::string clause = moreErrInfo(0, GetOwnerComponent());
  // maybePeriod supplies the separator before the owner's clause is appended.
  if (!clause.empty()) message += maybePeriod(message) + clause;
  throw host::EListError(message);
}

// ---- Field types -------------------------------------------------------------------------------

host::TFieldType RcxFieldType(const TRCXColumnInfo& Column) {
  // Checked before the class, so an auto-increment column is ftAutoInc whatever its class.
  if (Column.NativeType() == RCX_NATIVE_AUTOINC) return host::ftAutoInc;
  const bool isUnsigned = Column.NativeType() == RCX_NATIVE_UNSIGNED;
  switch (Column.ColumnClass()) {
    case RCX_CLASS_BIT: return host::ftBoolean;
    case RCX_CLASS_TINYINT:
    // Both classes map to the 2-byte types; native type 14 picks the unsigned ftWord.
    case RCX_CLASS_SMALLINT: return isUnsigned ? host::ftWord : host::ftSmallint;
    case RCX_CLASS_INTEGER: return host::ftInteger;
    case RCX_CLASS_CURRENCY: return host::ftCurrency;
    case RCX_CLASS_SINGLE:
    case RCX_CLASS_DOUBLE: return host::ftFloat;
    case RCX_CLASS_TIMESTAMP: return host::ftDateTime;
    case RCX_CLASS_BINARY: return host::ftBytes;
    case RCX_CLASS_FIXEDTEXT:
    case RCX_CLASS_VARTEXT: return host::ftString;
    case RCX_CLASS_LONGBINARY: return host::ftBlob;
    case RCX_CLASS_LONGTEXT: return host::ftMemo;
    case RCX_CLASS_DATE: return host::ftDate;
    case RCX_CLASS_TIME: return host::ftTime;
    case RCX_CLASS_EXACT: return host::ftBCD;
    case RCX_CLASS_VARBINARY: return host::ftVarBytes;
    default: return host::ftUnknown;
  }
}

int RcxFieldSize(const TRCXColumnInfo& Column) {
  // Auto-increment fields get size 0, whatever their class.
  if (Column.NativeType() == RCX_NATIVE_AUTOINC) return 0;
  switch (Column.ColumnClass()) {
    case RCX_CLASS_BINARY:
    case RCX_CLASS_FIXEDTEXT:
    case RCX_CLASS_LONGBINARY:
    case RCX_CLASS_LONGTEXT:
    case RCX_CLASS_VARTEXT:
    case RCX_CLASS_VARBINARY: return static_cast<int>(Column.cbMax);
    // For exact numerics the field size is the column's scale, not its byte width.
    case RCX_CLASS_EXACT: return Column.Scale;
    default: return 0;
  }
}

}  // namespace kx
