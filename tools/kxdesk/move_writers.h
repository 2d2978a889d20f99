// What the writers of a move share: the transaction that commits in groups, the refusal of side
// tables where they do not apply, copies made under a fresh name and put in place at the end,
// the side tables of text rows, and the four writers themselves. Internal to the move code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/scope.h"
#include "record/mdxtables/table.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/move.h"
#include "tools/kxdesk/move_sources.h"

namespace kxdesk::moves {

// ---- transactions --------------------------------------------------------------------------

// Commits every Count rows (none: only at the end) and rolls back what is open when a move
// fails. Begin/Commit/Rollback are the database's own.
class Transaction {
 public:
  Transaction(std::function<void()> Begin, std::function<void()> Commit, std::function<void()> Rollback,
              std::optional<std::int32_t> Count)
      : FBegin(std::move(Begin)), FCommit(std::move(Commit)), FRollback(std::move(Rollback)),
        FCount(Count ? std::max<std::int32_t>(1, *Count) : std::numeric_limits<std::int32_t>::max()) {
    FBegin();
    FOpen = true;
  }
  ~Transaction() {
    if (!FOpen) return;
    try {
      FRollback();
    } catch (const std::exception&) {  // the failure that got here is the one to report
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void RowDone() {
    if (++FPending < FCount) return;
    FCommit();  // a failing commit is rolled back
    FOpen = false;
    FPending = 0;
    FBegin();
    FOpen = true;
  }
  void End() {
    FCommit();
    FOpen = false;
  }

 private:
  std::function<void()> FBegin, FCommit, FRollback;
  std::int32_t FCount;
  std::int32_t FPending = 0;
  bool FOpen = false;
};

// DeskError when the options ask for a side table, which Destination cannot have.
void RefuseSideTables(const MoveOptions& Options, const char* Destination);

// ---- copies ----------------------------------------------------------------------------------

// A copy fills a fresh table under a free temporary name and puts it in place of the old one only
// once it is complete: a failed copy leaves the old table as it was (recreating the destination
// first, as the batch move does, would lose its records to any failure).
std::string FreshTableName(Desk& Desk, const std::string& Database, const std::string& Name);

// Drops Database:Name (when it exists) and renames the closed table Fresh to Name.
void PutInPlace(Desk& Desk, const std::string& Database, const std::string& Name, kx::TKxTable* Fresh);

// The CSV rows that could not be written, as text, with the source's column names.
class SideTable {
 public:
  SideTable(Desk& Desk, const std::string& Name) : FDesk(Desk), FName(Name) {}
  // Adds Row (creating the table on first use, replacing one of that name).
  void Add(const std::vector<std::string>& Names, const Fields& Row) {
    if (FTable == nullptr) {
      FTable = FDesk.NewTable(FName);
      host::TFieldDefs* defs = FTable->GetFieldDefs();
      defs->Clear();
      for (const std::string& name : Names) defs->Add(name, host::ftMemo, 0);
      FTable->CreateTable();
      FTable->Open();
    }
    FTable->Append();
    host::TScopeFail cancel([this] { FTable->Cancel(); });
    for (std::size_t i = 0; i < Row.size(); ++i) {
      if (Row[i]) FTable->GetFields()->Fields(static_cast<int>(i))->SetAsString(*Row[i]);
    }
    FTable->Post();
  }

 private:
  Desk& FDesk;
  std::string FName;
  kx::TKxTable* FTable = nullptr;
};

// The writers, one per kind of destination.
// A dataset into a record-level table: the library's batch move.
MoveResult BatchMove(Desk& Desk, host::TDataSet* Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress);
// A CSV file into a record-level table (made from the file when missing, or for a copy).
MoveResult CsvToTable(Desk& Desk, CsvSource& Source, const Endpoint& To, const MoveOptions& Options,
                      Progress& Progress);
// Any source into a SQL table.
MoveResult RowsToSql(Desk& Desk, RowSource& Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress);
// Any source into a CSV file (or standard output).
MoveResult RowsToCsv(Desk& Desk, RowSource& Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress);

}  // namespace kxdesk::moves
