// Data moves of kxdesk: rows from a record-level table, a SQL query or a CSV file into a
// record-level table, a SQL table or a CSV file.
//
// A move between a dataset and a record-level table is the library's batch move, with its modes,
// mapping lines, side tables and commit groups. The other pairs are kxdesk's own loops over the
// same components: a CSV file's text is converted by the destination's fields (a value that does
// not convert or does not fit is a problem, never cut), a SQL table takes its rows through
// prepared, parameterised statements of the SQL package, and a CSV file is written whole under a
// temporary name and renamed at the end.
//
// Without a commit count a move is one transaction: a failed move leaves the destination as it
// was. With one, groups of that many rows are committed as they are done, and a failure rolls
// back only the group it happened in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/mdxtables/batchmove.h"

namespace kxdesk {

struct Desk;
class Progress;

// One side of a move, as given on the command line.
struct Endpoint {
  enum class Kind { Table, Query, Csv };
  Kind Type = Kind::Table;
  std::string Database;  // Table, Query
  std::string Name;      // Table: the table; Query: the statement (source) or the table (destination)
  std::string Path;      // Csv: the file, "-" for the standard input or output
  std::string Text;      // as given
};

// "table:DB:TABLE", "query:DB:SQL" or "csv:PATH"; DeskError for anything else.
Endpoint ParseEndpoint(const std::string& Text);

// "append", "update", "appendupdate", "delete", "copy"; DeskError for anything else.
kx::TBatchMode ParseMode(const std::string& Text);

struct MoveOptions {
  kx::TBatchMode Mode = kx::batAppend;
  // Mapping lines "DEST=SOURCE" (or a name both sides share); none pairs columns by name.
  std::vector<std::string> Mappings;
  // Side tables in the destination's database: source rows with a value that could not be
  // written (else such a value fails the move), source rows the engine refused (else a refusal
  // fails the move), destination records as they were before they were changed or deleted.
  std::string ProblemTable;
  std::string KeyViolationTable;
  std::string ChangedTable;
  // Rows per committed group; none: the whole move is one transaction.
  std::optional<std::int32_t> CommitCount;
  // The index a table source is read in (empty: its primary order).
  std::string SourceIndex;
  // A missing destination table is created from the source (CSV: text columns sized to the
  // longest value, or as a typed header says).
  bool CreateMissingTable = true;
};

struct MoveResult {
  std::int64_t Moved = 0;
  std::int64_t KeyViolations = 0;
  std::int64_t Problems = 0;
  std::int64_t Changed = 0;
  bool CreatedTable = false;
};

// Runs one move. Failures raise the library's exception or DeskError; what the destination
// holds afterwards is described at the top of this file.
MoveResult Move(Desk& Desk, const Endpoint& From, const Endpoint& To, const MoveOptions& Options,
                Progress& Progress);

}  // namespace kxdesk
