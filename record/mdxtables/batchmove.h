// TKxBatchMove: moves the records of any dataset (the source) into a record-level table (the
// destination): appending, updating the records that match on the destination's current index,
// both, deleting the matching ones, or recreating the destination with the source's structure
// first. Fields pair by name or through mapping lines "DEST=SOURCE" (a line without "=" names a
// field that has the same name on both sides).
//
// Every value is tested for loss before it is written. A loss (a "problem") ends the run, or,
// with AbortOnProblem off, is counted and the source record written to the problem table. A
// record the record manager refuses ends the run, or, with AbortOnKeyViol off, is counted and
// written to the key-violation table. Destination records are saved to the changed table before
// they are changed or deleted. The side tables are made in the destination's database when
// first needed and exist for one run.
//
// One run is one transaction on the destination's database, committed every CommitCount
// records (0 and 1: every record). A failure rolls back the open transaction only: the groups
// committed before it stay. The source's position and the active state of both datasets are
// the same after a run as before it; an active destination is left on its first record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/containers.h"
#include "record/mdxtables/table.h"

namespace kx {

enum TBatchMode : int { batAppend, batUpdate, batAppendUpdate, batDelete, batCopy };

// One source field paired with one destination field, by their positions in the datasets'
// field lists. DstRcxColumnNo is the position of the destination field's column in the
// destination's column list, or -1 when the field has no column.
struct TFieldMap {
  std::int32_t SrcNo = 0;
  std::int32_t DstNo = 0;
  std::int32_t DstRcxColumnNo = 0;
};
using PFieldMap = TFieldMap*;

// A list of field pairs that owns its entries: Put frees the entry it replaces, Clear and the
// destructor free them all.
class TFieldMapList : public host::TList {
 public:
  TFieldMapList() = default;
  ~TFieldMapList() override;
  void Clear() override;
  PFieldMap Items(int Index) const { return static_cast<PFieldMap>(host::TList::Items(Index)); }
  PFieldMap Get(int Index) const { return Items(Index); }
  void Put(int Index, PFieldMap Item);
  PFieldMap operator[](int Index) const { return Items(Index); }
  // Appends a zero-filled entry, owned by the list, and returns it.
  PFieldMap AddNew();
};

class TKxBatchMove : public host::TComponent {
 public:
  explicit TKxBatchMove(host::TComponent* AOwner);
  ~TKxBatchMove() override;

  // Runs one move. Raises "Invalid batch move parameters" without a source or destination,
  // when both are the same dataset, when a side table's name is the name of the destination,
  // of the source (a table of the same database) or of another side table, or when a copy
  // would replace the source's own table.
  void Execute();

  // ---- properties
  TKxTable* GetDestination() const { return FDestination; }
  void SetDestination(TKxTable* Value);
  host::TDataSet* GetSource() const { return FSource; }
  void SetSource(host::TDataSet* Value);
  TBatchMode GetMode() const { return FMode; }
  void SetMode(TBatchMode Value) { FMode = Value; }
  bool GetAbortOnKeyViol() const { return FAbortOnKeyViol; }
  void SetAbortOnKeyViol(bool Value) { FAbortOnKeyViol = Value; }
  bool GetAbortOnProblem() const { return FAbortOnProblem; }
  void SetAbortOnProblem(bool Value) { FAbortOnProblem = Value; }
  // Above 0: the run starts at the source's current record and moves at most that many
  // records; 0 or below: every record from the first.
  std::int32_t GetRecordCount() const { return FRecordCount; }
  void SetRecordCount(std::int32_t Value) { FRecordCount = Value; }
  std::int32_t GetCommitCount() const { return FCommitCount; }
  void SetCommitCount(std::int32_t Value) { FCommitCount = Value; }
  host::TStrings* GetMappings() const { return FMappings.get(); }
  // Copies the lines.
  void SetMappings(const host::TStrings* Value);
  const std::string& GetKeyViolTableName() const { return FKeyViolTableName; }
  void SetKeyViolTableName(const std::string& Value) { FKeyViolTableName = Value; }
  const std::string& GetProblemTableName() const { return FProblemTableName; }
  void SetProblemTableName(const std::string& Value) { FProblemTableName = Value; }
  const std::string& GetChangedTableName() const { return FChangedTableName; }
  void SetChangedTableName(const std::string& Value) { FChangedTableName = Value; }

  // Results of the last run: source records processed; records the record manager refused;
  // values that could not be written without loss; destination records saved before a change.
  std::int32_t GetMovedCount() const { return FMovedCount; }
  std::int32_t GetKeyViolCount() const { return FKeyViolCount; }
  std::int32_t GetProblemCount() const { return FProblemCount; }
  std::int32_t GetChangedCount() const { return FChangedCount; }

  void Notification(host::TComponent* AComponent, host::TOperation Operation) override;

 protected:
  void DoBatch(TBatchMode Mode);
  // Inserts one record into Table with the values of DataSet's fields paired by List; each
  // value is tested for loss first when Check is set. A failure cancels the insert.
  void AddRecord(TKxTable* Table, host::TDataSet* DataSet, bool Check, const TFieldMapList& List);
  // Goes to the destination record with the source record's key; writes the mapped values when
  // any of them differs. False when there is no such record.
  bool UpdateRecord(TKxTable* Table);
  void DeleteRecord(TKxTable* Table);
  // Saves the destination's current record to the changed table (when one is named).
  void SaveRecord();
  // Tests whether SourceField's value can be written to DestField (whose column is Column, or
  // nullptr) without loss, and deals with a problem.
  void CheckOnProblem(host::TField* SourceField, host::TField* DestField, const TRCXColumnInfo* Column);
  // Creates (replacing any table of that name) and opens a table with the field definitions of
  // DataSet (kept as they are unless CopyFieldDefs) and, from a record-level table, its column
  // types and indexes. Table is the component to use; without one a new table is made, owned
  // by this component's owner. With MakeMap, List pairs each field of the new table with
  // DataSet's field of that name. SourceNames, when given, names for each field definition the
  // DataSet column it stands for (a mapping line may rename it).
  TKxTable* CreateTableWithSameStructure(const std::string& TableName, TKxTable* Table, bool MakeMap,
                                         std::unique_ptr<TFieldMapList>* List, bool CopyFieldDefs,
                                         host::TDataSet* DataSet,
                                         const std::vector<std::string>* SourceNames = nullptr);

 private:
  struct TMappingLine {
    std::string Dest;
    std::string Source;
  };
  // The mapping lines, blank lines left out.
  std::vector<TMappingLine> MappingLines() const;
  // Whether a side table would replace the destination, the source or another side table, or
  // a copy would replace its own source's table.
  bool ReplacesTableInUse() const;
  void PrepareCopy(const std::vector<TMappingLine>& Lines);
  void BuildFieldMaps(const std::vector<TMappingLine>& Lines, TBatchMode Mode);
  // Deals with a loss found by CheckOnProblem.
  void Problem();
  // Records a source record the record manager refused.
  void KeyViolation();
  // Gives Table's fields the values of DataSet's fields as List pairs them (checked for loss
  // first when Check is set).
  void AssignFields(TKxTable* Table, host::TDataSet* DataSet, bool Check, const TFieldMapList& List);
  void FreeSideTables();
  friend class TBatchRun;

  TKxTable* FDestination = nullptr;
  host::TDataSet* FSource = nullptr;
  TBatchMode FMode = batAppend;
  bool FAbortOnKeyViol = true;
  bool FAbortOnProblem = true;
  std::int32_t FRecordCount = 0;
  std::int32_t FMovedCount = 0;
  std::int32_t FKeyViolCount = 0;
  std::int32_t FProblemCount = 0;
  std::int32_t FChangedCount = 0;
  std::unique_ptr<host::TStringList> FMappings;
  std::string FKeyViolTableName;
  TKxTable* FKeyViolTable = nullptr;
  std::unique_ptr<TFieldMapList> FKeyViolFieldMapList;
  std::string FProblemTableName;
  TKxTable* FProblemTable = nullptr;
  std::unique_ptr<TFieldMapList> FProblemFieldMapList;
  std::string FChangedTableName;
  TKxTable* FChangedTable = nullptr;
  std::unique_ptr<TFieldMapList> FChangedFieldMapList;
  std::int32_t FCommitCount = 0;
  std::unique_ptr<TFieldMapList> FSrcDstFieldMapList;
  std::unique_ptr<TFieldMapList> FKeyFieldMapList;
};

}  // namespace kx
