// Rcxmisc: what the record manager reports about a database and an open table (table and
// stored-procedure names, columns, index segments), the layout of one record in a dataset's
// record buffer, and the moves of whole records and single values between the record
// manager's column formats and the framework's field formats.
//
// Record layout: the columns follow each other in column order from offset 0, each at its
// Offset: one flag byte (1 = the column has a value, 0 = NULL) and BufferMax - 1 bytes for the
// value in framework format:
//   ftBoolean, ftSmallint, ftWord 2 bytes; ftInteger, ftAutoInc 4; ftFloat, ftCurrency 8;
//   ftDateTime an 8-byte double of time-stamp milliseconds; ftDate a 4-byte day number;
//   ftTime 4-byte milliseconds since midnight; ftBCD a 34-byte TBcd holding the engine's exact
//   value; texts and bytes as the record manager delivers them (fixed text right-trimmed).
// BLOB columns (classes 11 and 12) keep only their flag in the buffer.
//
// Exact numerics move between the engine's mantissa and scale and TBcd without rounding: a
// value is carried digit for digit or refused with a clear error, never passed through a
// binary or four-decimal form.
//
// Texts in this unit are 8-bit texts as the record manager returns them; character-set
// conversion is the database's business (its OEM open flag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/db/dbtypes.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/component.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/strings.h"
#include "record/rcx.h"

namespace kx {

// ---- Column classes and native types ------------------------------------------------------------
enum : std::uint8_t {
  RCX_CLASS_BIT = 1,
  RCX_CLASS_TINYINT = 2,
  RCX_CLASS_SMALLINT = 3,
  RCX_CLASS_INTEGER = 4,
  RCX_CLASS_CURRENCY = 5,
  RCX_CLASS_SINGLE = 6,
  RCX_CLASS_DOUBLE = 7,
  RCX_CLASS_TIMESTAMP = 8,
  RCX_CLASS_BINARY = 9,
  RCX_CLASS_FIXEDTEXT = 10,
  RCX_CLASS_LONGBINARY = 11,
  RCX_CLASS_LONGTEXT = 12,
  RCX_CLASS_DATE = 101,
  RCX_CLASS_TIME = 102,
  RCX_CLASS_EXACT = 103,
  RCX_CLASS_VARTEXT = 104,
  RCX_CLASS_VARBINARY = 106,
};
inline constexpr std::uint8_t RCX_NATIVE_NOTE = 12;
inline constexpr std::uint8_t RCX_NATIVE_UNSIGNED = 14;
inline constexpr std::uint8_t RCX_NATIVE_AUTOINC = 15;
inline constexpr std::uint8_t RCX_NATIVE_BLOB = 21;
// cbMax reported for a column of native type 21 (a BLOB without practical limit).
inline constexpr std::uint32_t RCX_BLOB_CBMAX = 2000000000;

// ---- Collections ---------------------------------------------------------------------------------

// Base of the metadata collections. A collection is filled by one fill operation, which first
// clears it and marks it filled only when the whole list was read; readers that need the
// content raise "Collection not filled" before that. The owner component (the database or
// dataset that made the collection) is named by every error the collection raises.
class TRcxAbstractCollection : public host::TCollection {
 public:
  TRcxAbstractCollection(host::TComponent* Owner, host::TCollectionItemClass ItemClass);

  // Removes all items and marks the collection unfilled.
  void Clear();
  bool GetFilled() const { return FFilled; }
  host::TComponent* GetOwnerComponent() const { return FOwnerComponent; }
  // Raises EKxRcxEngineError for the owner component when ErrorCode is non-zero.
  void Check(std::uint32_t SesID, std::int32_t ErrorCode);

 protected:
  // Raises "Collection not filled" (EKxDatabaseError for the owner) when not filled.
  void CheckFilled() const;
  // Reads a list table of the record manager: moves through its rows calling Row for each,
  // closes the list table on every way out, and marks the collection filled. A final move
  // status other than "no current record" is checked.
  template <class RowFn>
  void WalkList(std::uint32_t SesID, std::uint32_t ListTable, RowFn&& Row);
  // One value of the current row of a list table (NULL reads as empty or 0).
  host::AnsiString ReadText(std::uint32_t SesID, std::uint32_t ListTable, std::uint32_t ColumnId);
  std::uint32_t ReadU32(std::uint32_t SesID, std::uint32_t ListTable, std::uint32_t ColumnId);
  std::uint16_t ReadU16(std::uint32_t SesID, std::uint32_t ListTable, std::uint32_t ColumnId);

  bool FFilled = false;

 private:
  host::TComponent* FOwnerComponent;
};

class TRCXTableItem : public host::TCollectionItem {
 public:
  using host::TCollectionItem::TCollectionItem;
  host::AnsiString TableName;
  std::uint32_t TableType = 0;
  std::uint32_t Flags = 0;  // RCX_TABLE_SYSTEM for a system table
};

// Table names (SetTableNames) or stored-procedure names (SetStoredProcs) of a database.
class TRCXTableCollection : public TRcxAbstractCollection {
 public:
  explicit TRCXTableCollection(host::TComponent* Owner);
  TRCXTableItem* Add() { return static_cast<TRCXTableItem*>(TCollection::Add()); }
  TRCXTableItem* Insert(int Index) { return static_cast<TRCXTableItem*>(TCollection::Insert(Index)); }
  TRCXTableItem* Items(int Index) const { return static_cast<TRCXTableItem*>(TCollection::Items(Index)); }
  TRCXTableItem* FindItemID(int ID) const { return static_cast<TRCXTableItem*>(TCollection::FindItemID(ID)); }

  void SetTableNames(std::uint32_t SesID, std::uint32_t DbsId);
  void SetStoredProcs(std::uint32_t SesID, std::uint32_t DbsId);

 private:
  void ReadObjectList(std::uint32_t SesID, RCX_TABLELIST& List);
};

class TRCXColumnInfo : public host::TCollectionItem {
 public:
  using host::TCollectionItem::TCollectionItem;

  // Low byte of ColTyp, and the second byte.
  std::uint8_t ColumnClass() const { return static_cast<std::uint8_t>(ColTyp & 0xFF); }
  std::uint8_t NativeType() const { return static_cast<std::uint8_t>((ColTyp >> 8) & 0xFF); }

  host::AnsiString ColumnName;
  std::uint32_t ColumnId = 0;
  std::uint32_t ColTyp = 0;
  std::uint32_t cbMax = 0;
  std::uint32_t grBit = 0;  // RCX_COL_REQUIRED, RCX_COL_READONLY, RCX_COL_UPDATABLE
  std::uint16_t Scale = 0;
  std::uint16_t Precision = 0;
  std::uint32_t BaseTableId = 0;
  std::uint32_t ProcColType = 0;
  std::uint32_t ColSequenceID = 0;
  // Layout, valid after SetColumnInfo: bytes in a record buffer (flag byte included), bytes of
  // the value in framework format, offset of the flag byte.
  std::uint32_t BufferMax = 0;
  std::uint32_t RealDataSize = 0;
  std::uint32_t Offset = 0;
};

class TRCXColumnInfoCollection : public TRcxAbstractCollection {
 public:
  explicit TRCXColumnInfoCollection(host::TComponent* Owner);
  TRCXColumnInfo* Add() { return static_cast<TRCXColumnInfo*>(TCollection::Add()); }
  TRCXColumnInfo* Insert(int Index) { return static_cast<TRCXColumnInfo*>(TCollection::Insert(Index)); }
  // Field number N is item N - 1.
  TRCXColumnInfo* Items(int Index) const { return static_cast<TRCXColumnInfo*>(TCollection::Items(Index)); }
  TRCXColumnInfo* FindItemID(int ID) const { return static_cast<TRCXColumnInfo*>(TCollection::FindItemID(ID)); }

  // Reads the columns of an open table and computes the record layout.
  void SetColumnInfo(std::uint32_t SesID, std::uint32_t TableId);
  // The item whose ColumnName equals Name exactly; the last one when several do; nullptr.
  TRCXColumnInfo* FindItemName(std::string_view Name) const;
  std::uint32_t GetMaxColumnSize() const { return FMaxColumnSize; }
  // Every column updatable. Raises "Collection not filled" when not filled.
  bool GetCanModify() const;
  // Sum of BufferMax. Raises "Collection not filled" when not filled.
  std::uint32_t GetRecordSize() const;

 private:
  std::uint32_t FMaxColumnSize = 0;
};

class TRCXIndexInfo : public host::TCollectionItem {
 public:
  using host::TCollectionItem::TCollectionItem;
  host::AnsiString IndexName;
  std::uint32_t grBitIndex = 0;  // RCX_IDX_UNIQUE, RCX_IDX_PRIMARY, RCX_IDX_CASE_SENSITIVE
  std::uint32_t IndexedColumnNo = 0;
  std::uint32_t IndexedColumnId = 0;
  std::uint32_t grBitColumn = 0;  // RCX_SEG_DESCENDING, RCX_SEG_CASE_SENSITIVE
  host::AnsiString IndexedColumnName;
};

// One item per index segment, in the order reported (segments of one index follow each other).
class TRCXIndexInfoCollection : public TRcxAbstractCollection {
 public:
  explicit TRCXIndexInfoCollection(host::TComponent* Owner);
  TRCXIndexInfo* Add() { return static_cast<TRCXIndexInfo*>(TCollection::Add()); }
  TRCXIndexInfo* Insert(int Index) { return static_cast<TRCXIndexInfo*>(TCollection::Insert(Index)); }
  TRCXIndexInfo* Items(int Index) const { return static_cast<TRCXIndexInfo*>(TCollection::Items(Index)); }
  TRCXIndexInfo* FindItemID(int ID) const { return static_cast<TRCXIndexInfo*>(TCollection::FindItemID(ID)); }

  void SetIndexInfo(std::uint32_t SesID, std::uint32_t TableId);
  // Number of distinct index names; the Num-th (from 0) in order of first appearance, or
  // EListError "Index with number %d not found" with the owner's clause.
  int GetIndexCount() const;
  host::AnsiString GetIndexName(int Num) const;
};

// ---- Column description for field definitions ---------------------------------------------------

// The field type and size a field definition of the column gets (ftAutoInc for native type 15
// whatever the class; ftUnknown for a class the package does not know).
host::TFieldType RcxFieldType(const TRCXColumnInfo& Column);
int RcxFieldSize(const TRCXColumnInfo& Column);
// Classes 11 and 12: values never travel in the record buffer.
bool IsBlobColumn(const TRCXColumnInfo* Column);

// ---- Records --------------------------------------------------------------------------------------
//
// The record functions return the record manager's status (0 success) and leave checking it to
// the caller; column status 1004 while reading means NULL, not failure. Conversion failures
// that are not engine statuses (a value the column cannot hold) raise EDatabaseError.

// Reads every column of the current record into RecBuf (the layout above).
std::int32_t RcxMiscGetRecord(std::uint32_t SesID, std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                              std::uint8_t* RecBuf);
// Moves to the next (prior) record, then reads it; a failing move's status is returned as it is.
std::int32_t RcxMiscGetNextRecord(std::uint32_t SesID, std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                                  std::uint8_t* RecBuf);
std::int32_t RcxMiscGetPriorRecord(std::uint32_t SesID, std::uint32_t TableId,
                                   const TRCXColumnInfoCollection* Columns, std::uint8_t* RecBuf);
// Writes every non-BLOB column of RecBuf into the record being inserted or edited; stops at
// the first failing status.
std::int32_t RcxMiscPutRecord(std::uint32_t SesID, std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                              const std::uint8_t* RecBuf);
// Converts one column slot (Src points at its flag byte) to the record manager's format in Dst
// (at least BufferMax - 1 bytes, and 38 for an exact numeric). A NULL non-BLOB column gets
// zero bytes. Raises EDatabaseError for a value the column cannot hold.
void ConvertToRcx(const std::uint8_t* Src, std::uint8_t* Dst, const TRCXColumnInfo* Column, bool& IsNull);

// Exact numerics: the engine's mantissa and scale to TBcd and back, digit for digit. False when
// the value cannot be represented on the other side (more than 64 digits or 63 decimal places
// for TBcd; a mantissa beyond 16 words, or an invalid TBcd, for the engine).
bool RcxExactToBcd(const RCX_EXACTNUMERIC& Source, host::TBcd& Value);
bool RcxBcdToExact(const host::TBcd& Value, RCX_EXACTNUMERIC& Dest);
// The same through Currency (four decimals), scaled by the record manager's VoskIntPower10.
// False when the value does not fit (BCDToCurr) or the scaling fails.
bool RcxMiscBCDToCurr(const RCX_EXACTNUMERIC& Source, host::Currency& Value);
bool RcxMiscCurrToBCD(host::Currency Value, RCX_EXACTNUMERIC& Dest);

// Single field access, FieldNo counted from 1; a number outside the columns raises "Field
// index out of range" for Owner. GetField copies RealDataSize bytes (at most Buffer's size)
// from the value area, or from RecBuf itself when Direct (RecBuf then points at the bare value),
// and reports IsBlank -1 for a NULL column (always 0 when Direct). An empty Buffer copies
// nothing. PutField copies the value and marks the column non-NULL; an empty Buffer marks it
// NULL.
void RcxMiscGetField(host::TComponent* Owner, const TRCXColumnInfoCollection* Columns, std::uint16_t FieldNo,
                     const std::uint8_t* RecBuf, std::span<std::uint8_t> Buffer, int& IsBlank, bool Direct);
void RcxMiscPutField(host::TComponent* Owner, const TRCXColumnInfoCollection* Columns, std::uint16_t FieldNo,
                     std::span<const std::uint8_t> Buffer, std::uint8_t* RecBuf);

// Installs a range on the table's current index from the record areas of two key buffers (nil
// for a bound that is not set: that side stays open). Empty is set when no range results (no
// bound, or no key field in either). The counts give the
// number of leading key fields (0: the fields set in the key buffer). StartInclusive,
// EndInclusive and SameKeys are accepted and have no effect: the record manager's bounds are
// inclusive.
std::int32_t RcxMiscSetRange(std::uint32_t TableId, const TRCXColumnInfoCollection* Columns,
                             const TRCXIndexInfoCollection* Indexes, std::string_view IndexName,
                             const std::uint8_t* StartKey, std::uint16_t StartFieldCount, std::int16_t StartInclusive,
                             const std::uint8_t* EndKey, std::uint16_t EndFieldCount, std::int16_t EndInclusive,
                             bool& Empty, bool SameKeys);

}  // namespace kx
