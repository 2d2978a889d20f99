// TKxTable: a record-level table opened by database and table name.
//
// The table names and opens its cursor (open mode from Exclusive and ReadOnly, the owner name
// that unlocks a protected table), chooses its index by name or by field list, searches by key,
// restricts itself to a range, follows a master data source, and creates, empties, renames and
// deletes tables and their indexes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/kxtables/indexdefs.h"
#include "platform/db/datalink.h"
#include "record/mdxtables/dataset.h"

namespace kx {

enum TBatchMode : int;  // record/mdxtables/batchmove.h

// Column settings of a field definition for table creation (FieldNum counts from 0).
class TKxFieldDef : public host::TCollectionItem {
 public:
  using host::TCollectionItem::TCollectionItem;
  std::int32_t FieldNum = 0;
  std::int32_t MdxType = -1;      // native type to use; negative: derived from the field type
  std::uint16_t RcxType = 0;      // column class to use; 0: derived
  std::int32_t ColumnSize = 0;    // bytes, when above 0
  std::int32_t ColumnScale = 0;
  bool ForceDefault = false;
  std::string DefaultValue;
  bool IsColumnCaseInsensitive = false;
  std::string ACS_FileName;
  std::string ACS_Name;
  std::string ACS_ID;
};

class TKxFieldDefs : public host::TCollection {
 public:
  TKxFieldDefs();
  TKxFieldDef* Add() { return static_cast<TKxFieldDef*>(TCollection::Add()); }
  TKxFieldDef* Items(int Index) const { return static_cast<TKxFieldDef*>(TCollection::Items(Index)); }
  // The first item for that field definition, or nullptr.
  TKxFieldDef* GetItemByFieldNum(int FieldNum) const;
};

class TKxTable : public TKxRcxDataSet, public IKxRcxTable {
 public:
  explicit TKxTable(host::TComponent* AOwner);
  ~TKxTable() override;

  // ---- IKxRcxTable
  std::string GetTableName() const override { return FTableName; }
  const std::string& GetDatabaseName() const override { return TKxDataSet::GetDatabaseName(); }

  // ---- properties
  void SetTableName(const std::string& Value);
  bool GetExclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  const std::string& GetOwnerName() const { return FOwnerName; }
  // Keeps the first 8 characters.
  void SetOwnerName(const std::string& Value);
  bool GetDefaultIndex() const { return FDefaultIndex; }
  void SetDefaultIndex(bool Value);
  std::string GetIndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
  std::string GetIndexFieldNames() const { return FFieldsIndex ? FIndexFieldNames : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }
  host::TDataSource* GetMasterSource() const { return FMasterLink->GetDataSource(); }
  void SetMasterSource(host::TDataSource* Value);
  const std::string& GetMasterFields() const { return FMasterLink->GetFieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink->SetFieldNames(Value); }
  bool GetExists();
  // The index definitions: those to create with the table, or (after UpdateIndexDefs) those
  // the table has.
  TKxIndexDefs* GetIndexDefs() const { return FIndexDefs.get(); }
  // Reads the table's indexes into IndexDefs (a closed table through a cursor of its own).
  void UpdateIndexDefs() override;

  std::string GetCurrentIndex() override;
  // Traced with the data-event switch; a property change makes the index definitions stale. A
  // record change goes only to the designer (outside block reads); every other event to the
  // framework.
  void DataEvent(host::TDataEvent Event, std::intptr_t Info) override;
  // Traced with the refresh switch. After a detail's post at the end of its range the
  // window is kept as it is; after a master's post only the framework resynchronises (the
  // cursor stays where the post left it); otherwise the record is refreshed first, and a
  // prepared insert left open by the resync is ended.
  void Resync(host::TResyncMode Mode) override;
  // Whether a data source of a form or data module of the application shows this table and
  // is the master source of a table there.
  bool IsAMaster();
  bool GetCanModify() override;
  host::TDataSource* GetDataSource() const override { return GetMasterSource(); }
  void GetDetailLinkFields(std::vector<host::TField*>& MasterFields,
                           std::vector<host::TField*>& DetailFields) override;
  std::string PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const std::string& CommandText) override {
    if (!CommandText.empty()) SetTableName(CommandText);
  }
  // The order a provider sorts by: the chosen index, else the first primary, else the first
  // unique one; none when there is no such index.
  std::unique_ptr<host::TIndexDef> PSGetDefaultOrder() override;
  // The table's index definitions of the kinds asked for (expression indexes left out).
  std::unique_ptr<host::TIndexDefs> PSGetIndexDefs(host::TIndexTypes IndexTypes) override;
  // Parameters restrict the table to the range whose both bounds are their values (by field
  // name, or by index-field position for an unnamed one); none cancels the range.
  void PSSetParams(host::TParams* Params) override;

  // Whether the field and index definitions are written with the component: only when
  // StoreDefs is set and there are definitions.
  bool GetStoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  bool FieldDefsStored() { return FStoreDefs && GetFieldDefs()->Count() > 0; }
  bool IndexDefsStored() const { return FStoreDefs && FIndexDefs->Count() > 0; }

  // ---- indexes
  void GetIndexNames(host::TStrings* List);
  void AddIndex(const std::string& Name, const std::string& Fields, host::TIndexOptions Options,
                const std::string& DescFields = {});
  void DeleteIndex(const std::string& Name);

  // ---- keys
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<host::Variant>& KeyValues);
  void FindNearest(const std::vector<host::Variant>& KeyValues);

  // ---- ranges
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<host::Variant>& StartValues, const std::vector<host::Variant>& EndValues);

  // Gives the table an owner name (empty: none) with its access mode, on the open cursor.
  void SetOwnerOnTable(const std::string& Owner, std::int32_t AccessMode);
  // Goes to the record Table is on; both must show the same table of the same database.
  void GotoCurrent(TKxTable* Table);

  // ---- table definition
  void CreateTable() { KxCreateTable(nullptr); }
  void KxCreateTable(const TKxFieldDefs* FieldDefs);
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& NewTableName);
  // Moves Source's records into this table with a temporary batch move in Mode; the number of
  // source records processed.
  std::int32_t BatchMove(TKxRcxDataSet* Source, TBatchMode Mode);

 protected:
  void CreateHandle() override;
  void PrepareCursor() override;
  void DoOnNewRecord() override;
  void KxInternalPost() override;
  void DoAfterPost() override;
  // Ends an insert the record manager still holds prepared (the flag is cleared in any case).
  void EndPreparedInsert();
  // Opens the table (retrying a refused password a bounded number of times) and selects
  // IndexName on the new cursor; the cursor is closed again when any step fails.
  std::uint32_t GetHandle(const std::string& IndexName);
  // Asks the session for passwords while the owner name refuses the cursor (bounded).
  void UnlockOwnedTable(std::uint32_t Handle);
  // The open mode from ReadOnly and Exclusive, the database's included.
  std::int32_t OpenMode();
  // Found: the cursor is on the record; not found: grEOF and the position kept. Any other
  // failure is raised after the position is restored.
  host::TGetResult LocateKey(bool Nearest);
  void SetIndex(const std::string& Value, bool FieldsIndex);
  // The index name that a name or field list selects among the index definitions ("" for
  // none); the definitions are read first when Refresh or when they are not up to date.
  std::string ResolveIndex(const std::string& IndexName, const std::string& FieldNames, bool FieldsIndex,
                           bool Refresh);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // Opens a cursor on the table for a structure operation; closed by the returned owner.
  struct THandleCloser {
    TKxTable* Table;
    std::uint32_t Handle;
    ~THandleCloser();
  };

 private:
  std::unique_ptr<TKxIndexDefs> FIndexDefs;
  std::unique_ptr<host::TMasterDataLink> FMasterLink;
  bool FDefaultIndex = true;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  bool FStoreDefs = false;
  std::string FTableName;
  std::string FIndexName;
  std::string FIndexFieldNames;
  std::string FOwnerName;
  // What the last post was: a detail's (this table has a master source), a master's, and
  // whether it began at the end of the table. Cleared after the post.
  bool FJustDidADetailPost = false;
  bool FJustDidAMasterPost = false;
  bool FWasAtEOF = false;
};

}  // namespace kx
