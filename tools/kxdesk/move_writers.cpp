// What the writers of a move share (move_writers.h): the refusal of side tables, the fresh
// tables of a copy, the side tables of text rows.
#include "tools/kxdesk/move_writers.h"

#include "platform/rtl/scope.h"

namespace kxdesk::moves {

void RefuseSideTables(const MoveOptions& Options, const char* Destination) {
  if (!Options.ProblemTable.empty() || !Options.KeyViolationTable.empty() || !Options.ChangedTable.empty()) {
    throw DeskError(std::string("--problems, --key-violations and --changed need a table destination, not ") +
                    Destination);
  }
}

// ---- copies ----------------------------------------------------------------------------------

// A copy fills a fresh table under a free temporary name and puts it in place of the old one only
// once it is complete: a failed copy leaves the old table as it was (recreating the destination
// first, as the batch move does, would lose its records to any failure).
std::string FreshTableName(Desk& Desk, const std::string& Database, const std::string& Name) {
  for (int n = 1;; ++n) {
    const std::string candidate = Name + "_kxdesk" + std::to_string(n);
    if (!Desk.NewTable(Database + ":" + candidate)->GetExists()) return candidate;
  }
}

// Drops Database:Name (when it exists) and renames the closed table Fresh to Name.
void PutInPlace(Desk& Desk, const std::string& Database, const std::string& Name, kx::TKxTable* Fresh) {
  Fresh->Close();
  kx::TKxTable* old = Desk.NewTable(Database + ":" + Name);
  if (old->GetExists()) old->DeleteTable();
  Fresh->RenameTable(Name);
}
}  // namespace kxdesk::moves
