// The writers into a record-level table: a dataset through the library's batch move, and a CSV
// file through kxdesk's own loop, which keeps the batch move's meaning for each mode.
#include <algorithm>
#include <limits>

#include "platform/rtl/scope.h"
#include "record/mdxtables.h"
#include "tools/kxdesk/move_writers.h"
#include "tools/kxdesk/progress.h"

namespace kxdesk::moves {

// Text columns longer than this become long text.
constexpr int kLongestStringColumn = 1024;

// ---- dataset -> record-level table: the batch move -----------------------------------------

MoveResult BatchMove(Desk& Desk, host::TDataSet* Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress) {
  kx::TKxTable* dest = Desk.NewTable(To.Database + ":" + To.Name);
  MoveResult result;
  kx::TBatchMode mode = Options.Mode;
  const bool exists = dest->GetExists();
  if (mode != kx::batCopy && Options.CreateMissingTable && !exists) {
    if (mode != kx::batAppend) throw DeskError("table " + To.Database + ":" + To.Name + " does not exist");
    mode = kx::batCopy;  // a missing destination takes the source's structure
  }
  if (mode == kx::batCopy) {
    result.CreatedTable = !exists;
    dest->SetTableName(FreshTableName(Desk, To.Database, To.Name));
  }
  auto* move = host::TComponent::Create<kx::TKxBatchMove>(Desk.Owner());
  move->SetSource(Source);
  move->SetDestination(dest);
  move->SetMode(mode);
  host::TStringList lines;
  for (const std::string& line : Options.Mappings) lines.Add(line);
  move->SetMappings(&lines);
  move->SetProblemTableName(Options.ProblemTable);
  move->SetAbortOnProblem(Options.ProblemTable.empty());
  move->SetKeyViolTableName(Options.KeyViolationTable);
  move->SetAbortOnKeyViol(Options.KeyViolationTable.empty());
  move->SetChangedTableName(Options.ChangedTable);
  move->SetCommitCount(Options.CommitCount ? *Options.CommitCount : std::numeric_limits<std::int32_t>::max());

  // The batch move steps the source with Next: its scroll event is the progress hook.
  Source->Open();
  const std::int32_t total = dynamic_cast<kx::TKxTable*>(Source) ? Source->GetRecordCount() : 0;
  host::TScopeExit unhook([Source] { Source->SetAfterScroll(nullptr); });
  Source->SetAfterScroll([&Progress, move, total](host::TDataSet*) {
    const std::int64_t moved = move->GetMovedCount();
    Progress.Update(moved, total > 0 ? std::optional<double>(std::min(1.0, double(moved) / total)) : std::nullopt);
  });
  // The fresh table of a copy goes again when the move fails.
  host::TScopeFail dropFresh([mode, dest] {
    if (mode != kx::batCopy) return;
    dest->Close();
    if (dest->GetExists()) dest->DeleteTable();
  });
  move->Execute();
  if (mode == kx::batCopy) PutInPlace(Desk, To.Database, To.Name, dest);
  result.Moved = move->GetMovedCount();
  result.KeyViolations = move->GetKeyViolCount();
  result.Problems = move->GetProblemCount();
  result.Changed = move->GetChangedCount();
  return result;
}
// ---- CSV -> record-level table --------------------------------------------------------------

// A table in Database made for the CSV's columns: the types the header gives, else text sized to
// the longest value (long text beyond kLongestStringColumn).
kx::TKxTable* CreateTableForCsv(Desk& Desk, const std::string& Name, const CsvSource& Source, bool LongText) {
  kx::TKxTable* table = Desk.NewTable(Name);
  host::TFieldDefs* defs = table->GetFieldDefs();
  defs->Clear();
  const std::vector<std::size_t> widths = Source.Widths();
  for (std::size_t i = 0; i < Source.Names().size(); ++i) {
    ColumnType type = Source.Types()[i].value_or(ColumnType{});
    if (LongText) type = {host::ftMemo, 0};
    if (type.Type == host::ftString && type.Size == 0) {
      const int width = static_cast<int>(std::max<std::size_t>(1, widths[i]));
      type = width > kLongestStringColumn ? ColumnType{host::ftMemo, 0} : ColumnType{host::ftString, width};
    }
    defs->Add(Source.Names()[i], type.Type, type.Size);
  }
  table->CreateTable();
  return table;
}

class CsvIntoTable {
 public:
  CsvIntoTable(Desk& Desk, CsvSource& Source, kx::TKxTable* Table, const MoveOptions& Options)
      : FDesk(Desk), FSource(Source), FTable(Table), FOptions(Options) {
    const std::string db = Table->GetDatabaseName() + ":";
    if (!Options.ProblemTable.empty()) FProblems = std::make_unique<SideTable>(Desk, db + Options.ProblemTable);
    if (!Options.KeyViolationTable.empty()) FKeyViols = std::make_unique<SideTable>(Desk, db + Options.KeyViolationTable);
    FChangedName = Options.ChangedTable.empty() ? std::string() : db + Options.ChangedTable;
  }

  MoveResult Run(Progress& Progress) {
    FTable->Open();
    for (const Pair& pair : PairColumns(FSource, ParseMappings(FOptions.Mappings))) {
      FPairs.push_back({pair.Source, FTable->FieldByName(pair.Dest)});
    }
    const kx::TBatchMode mode = FOptions.Mode == kx::batCopy ? kx::batAppend : FOptions.Mode;
    if (mode != kx::batAppend) {
      if (FTable->GetIndexFieldCount() < 1) throw DeskError("mode needs an index on " + FTable->GetTableName());
      for (int i = 0; i < FTable->GetIndexFieldCount(); ++i) {
        host::TField* key = FTable->GetIndexField(i);
        auto pair = std::find_if(FPairs.begin(), FPairs.end(), [key](const FieldPair& p) { return p.Dest == key; });
        if (pair == FPairs.end()) throw DeskError("key field \"" + key->GetFieldName() + "\" is not in the source");
        FKeys.push_back(*pair);
      }
    }
    kx::TKxDatabase* database = FTable->GetRcxDatabase();
    Transaction transaction([database] { database->StartTransaction(); }, [database] { database->Commit(); },
                            [database] { database->Rollback(); }, FOptions.CommitCount);
    while (FSource.Next()) {
      Row(mode);
      ++FResult.Moved;
      transaction.RowDone();
      Progress.Update(FResult.Moved, FSource.Done());
    }
    transaction.End();
    return FResult;
  }

 private:
  struct FieldPair {
    std::size_t Source;
    host::TField* Dest;
  };

  void Row(kx::TBatchMode Mode) {
    // An insert, edit or key search left open by a failure that ends the move.
    host::TScopeFail cancel([this] { FTable->Cancel(); });
    try {
      bool done = false;
      if (Mode != kx::batAppend) {
        if (!Seek()) {
          done = Mode != kx::batAppendUpdate;
        } else if (Mode == kx::batDelete) {
          SaveCurrent();
          FTable->Delete();
          done = true;
        } else {
          if (Differs()) {
            SaveCurrent();
            FTable->Edit();
            Write();
          }
          done = true;
        }
      }
      if (!done) {
        FTable->Append();
        Write();
      }
    } catch (const ValueProblem& problem) {
      CancelEdit();
      if (!FProblems) throw DeskError(FSource.Where() + ": " + problem.Message);
      FProblems->Add(FSource.Names(), FSource.Row());
      ++FResult.Problems;
    } catch (const kx::EKxRcxEngineError& e) {
      CancelEdit();
      if (!FKeyViols) throw DeskError(FSource.Where() + ": " + e.what());
      FKeyViols->Add(FSource.Names(), FSource.Row());
      ++FResult.KeyViolations;
    }
  }

  // A value that would not go into its field whole.
  struct ValueProblem {
    std::string Message;
  };

  // Gives Dest the value of source column Column, converted by the field; a value that does not
  // convert, or text longer than the field holds, is a problem (never cut).
  void Assign(std::size_t Column, host::TField* Dest) {
    try {
      FSource.AssignTo(Column, Dest);
    } catch (const kx::EKxRcxEngineError&) {
      throw;
    } catch (const host::EDatabaseError& e) {
      throw ValueProblem{e.what()};
    }
  }

  void Write() {
    for (const FieldPair& pair : FPairs) Assign(pair.Source, pair.Dest);
    FTable->Post();
  }

  bool Seek() {
    FTable->SetKey();
    for (const FieldPair& key : FKeys) Assign(key.Source, key.Dest);
    return FTable->GotoKey();
  }

  // Whether the source row would change the found record. Equal values in other words ("40.0"
  // for 40) are no change: the record is neither written nor saved to the changed table.
  bool Differs() const {
    for (const FieldPair& pair : FPairs) {
      if (FSource.IsNull(pair.Source) != pair.Dest->GetIsNull()) return true;
      if (FSource.IsNull(pair.Source)) continue;
      const std::string text = FSource.Text(pair.Source);
      if (text == FieldCell(pair.Dest).text) continue;
      if (IsTextType(pair.Dest->GetDataType())) return true;
      try {
        const host::Variant value = ParseValue(pair.Dest->GetDataType(), text, pair.Dest->GetFieldName());
        if (host::VarCompareValue(value, pair.Dest->GetAsVariant()) != host::TVariantRelationship::vrEqual) return true;
      } catch (const std::exception&) {
        return true;  // not comparable here: the write converts it (or reports it)
      }
    }
    return false;
  }

  // Saves the destination's current record to the changed table.
  void SaveCurrent() {
    if (FChangedName.empty()) return;
    if (FChanged == nullptr) {
      FChanged = FDesk.NewTable(FChangedName);
      FChanged->GetFieldDefs()->Assign(FTable->GetFieldDefs());
      FChanged->CreateTable();
      FChanged->Open();
    }
    FChanged->Append();
    host::TScopeFail cancel([this] { FChanged->Cancel(); });
    for (int i = 0; i < FTable->GetFieldCount(); ++i) {
      host::TField* from = FTable->GetFields()->Fields(i);
      host::TField* to = FChanged->FindField(from->GetFieldName());
      if (to == nullptr) continue;
      if (from->GetIsNull()) {
        to->Clear();
      } else {
        to->SetAsVariant(from->GetAsVariant());
      }
    }
    FChanged->Post();
    ++FResult.Changed;
  }

  void CancelEdit() noexcept {
    try {
      FTable->Cancel();
    } catch (const std::exception&) {
    }
  }

  Desk& FDesk;
  CsvSource& FSource;
  kx::TKxTable* FTable;
  const MoveOptions& FOptions;
  std::vector<FieldPair> FPairs;
  std::vector<FieldPair> FKeys;
  std::unique_ptr<SideTable> FProblems;
  std::unique_ptr<SideTable> FKeyViols;
  std::string FChangedName;
  kx::TKxTable* FChanged = nullptr;
  MoveResult FResult;
};

MoveResult CsvToTable(Desk& Desk, CsvSource& Source, const Endpoint& To, const MoveOptions& Options,
                      Progress& Progress) {
  const std::string name = To.Database + ":" + To.Name;
  kx::TKxTable* table = Desk.NewTable(name);
  const bool create = Options.Mode == kx::batCopy || (Options.CreateMissingTable && !table->GetExists());
  if (create && Options.Mode != kx::batCopy && Options.Mode != kx::batAppend) {
    throw DeskError("table " + name + " does not exist");
  }
  const bool existed = table->GetExists();
  if (create) {
    // The columns are sized from the data: read it all first.
    Source.ReadAll();
    table = CreateTableForCsv(Desk, To.Database + ":" + FreshTableName(Desk, To.Database, To.Name), Source, false);
  }
  // A table made here does not outlive a failed move.
  host::TScopeFail dropCreated([create, table] {
    if (!create) return;
    table->Close();
    table->DeleteTable();
  });
  MoveResult result = CsvIntoTable(Desk, Source, table, Options).Run(Progress);
  if (create) PutInPlace(Desk, To.Database, To.Name, table);
  result.CreatedTable = create && !existed;
  table->Close();
  return result;
}
}  // namespace kxdesk::moves
