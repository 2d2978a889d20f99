// The move, import and export commands: the command-line side of move.h.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/move.h"
#include "tools/kxdesk/progress.h"

namespace kxdesk {

namespace {

// One instance is shared by move, import and export. It holds the raw option text, which RunMove
// converts. Mode starts as "append", so export, which has no --mode, runs with that mode. Index is
// set only by export.
struct MoveArgs {
  std::string From;
  std::string To;
  std::string Mode = "append";
  std::vector<std::string> Mappings;
  std::string Problems;
  std::string KeyViolations;
  std::string Changed;
  std::optional<std::int32_t> CommitCount;
  std::string Index;
  bool ForceProgress = false;
  bool NoProgress = false;
};

// The options every form of the command shares.
void AddMoveOptions(CLI::App* Command, MoveArgs& Args, bool Modes) {
  // With Modes false (export), --mode and the three side tables are not offered, so they keep
  // their defaults.
  if (Modes) {
    Command->add_option("--mode", Args.Mode, "append (default), update, appendupdate, delete or copy")
        ->check(CLI::IsMember({"append", "update", "appendupdate", "delete", "copy"}));
  }
  // Each --map takes a single DEST=SOURCE value; more pairs need --map repeated.
  Command->add_option("--map", Args.Mappings, "pair a destination column with a source column (repeatable)")
      ->type_name("DEST=SOURCE")
      ->allow_extra_args(false);
  if (Modes) {
    Command->add_option("--problems", Args.Problems, "table for source rows with values that cannot be written")
        ->type_name("TABLE");
    Command->add_option("--key-violations", Args.KeyViolations, "table for source rows the destination refused")
        ->type_name("TABLE");
    Command->add_option("--changed", Args.Changed, "table for destination records as they were before a change")
        ->type_name("TABLE");
  }
  // Left unset, CommitCount stays an empty optional. PositiveNumber rejects 0 and negative counts.
  Command->add_option("--commit-count", Args.CommitCount,
                      "commit every N rows (default: the whole move is one transaction)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  // --progress and --no-progress cannot be given together.
  auto* progress = Command->add_flag("--progress", Args.ForceProgress, "report progress on standard error, also into a pipe");
  Command->add_flag("--no-progress", Args.NoProgress, "no progress report")->excludes(progress);
}

// Copies the arguments into MoveOptions, picks a progress mode, runs Move and prints a summary.
// Example: "export Sales:Orders -" on a terminal with no progress flags starts as Auto and ends
// Off.
void RunMove(Desk& Desk, const MoveArgs& Args, const Endpoint& From, const Endpoint& To) {
  MoveOptions options;
  options.Mode = ParseMode(Args.Mode);
  options.Mappings = Args.Mappings;
  options.ProblemTable = Args.Problems;
  options.KeyViolationTable = Args.KeyViolations;
  options.ChangedTable = Args.Changed;
  options.CommitCount = Args.CommitCount;
  options.SourceIndex = Args.Index;

  // Comparing addresses means that an Err redirected to another stream is never treated as a
  // terminal, even when standard error is one.
  const bool errIsTerminal = &Desk.Err == &std::cerr && ::isatty(STDERR_FILENO) != 0;
  // Rows written to a terminal and a bar drawn on the same terminal would mix.
  const bool rowsToTerminal = To.Type == Endpoint::Kind::Csv && To.Path == "-" && Desk.OutIsTerminal;
  // --no-progress wins over everything else. --progress forces the report even into a pipe, and
  // without either flag Auto lets Progress decide.
  ProgressMode mode = Args.NoProgress ? ProgressMode::Off : Args.ForceProgress ? ProgressMode::Forced : ProgressMode::Auto;
  if (mode == ProgressMode::Auto && rowsToTerminal) mode = ProgressMode::Off;
  Progress progress(Desk.Err, errIsTerminal, mode);

  const MoveResult result = Move(Desk, From, To, options, progress);

  // The summary goes where it cannot mix with rows written to standard output.
  std::ostream& report = To.Type == Endpoint::Kind::Csv && To.Path == "-" ? Desk.Err : Desk.Out;
  // "created TABLE, " is printed only when the move made the destination table. One row reads
  // "moved 1 row", and any other count uses "rows".
  report << (result.CreatedTable ? "created " + To.Text + ", " : std::string()) << "moved " << result.Moved
         << (result.Moved == 1 ? " row" : " rows");
  // Each side count is printed only when it is above zero, followed by the table name the user
  // gave for it.
  if (result.KeyViolations > 0) report << ", " << result.KeyViolations << " refused (" << Args.KeyViolations << ")";
  if (result.Problems > 0) report << ", " << result.Problems << " with problems (" << Args.Problems << ")";
  if (result.Changed > 0) report << ", " << result.Changed << " saved before a change (" << Args.Changed << ")";
  report << "\n";
}

}  // namespace

// The three subcommands share args. import and export build endpoint text from their positional
// arguments: "import data.csv Sales:Orders" becomes csv:data.csv and table:Sales:Orders.
void AddMoveCommand(CLI::App& App, Desk& Desk) {
  auto args = std::make_shared<MoveArgs>();

  CLI::App* move = App.add_subcommand("move", "move rows between record-level tables, SQL tables and queries, and CSV files");
  move->add_option("--from", args->From, "source: table:DB:TABLE, query:DB:SELECT ... or csv:PATH (csv:- = stdin)")
      ->required()
      ->type_name("ENDPOINT");
  move->add_option("--to", args->To, "destination: table:DB:TABLE, query:DB:TABLE or csv:PATH (csv:- = stdout)")
      ->required()
      ->type_name("ENDPOINT");
  AddMoveOptions(move, *args, true);
  // The endpoints are parsed inside the callback, after CLI11 has filled args.
  move->callback([&Desk, args] { RunMove(Desk, *args, ParseEndpoint(args->From), ParseEndpoint(args->To)); });

  CLI::App* import = App.add_subcommand("import", "load a CSV file into a table (made from the file when missing)");
  import->add_option("file", args->From, "CSV file (- = standard input)")->required()->type_name("PATH.csv");
  import->add_option("table", args->To, "destination table")->required()->type_name("DB:TABLE");
  AddMoveOptions(import, *args, true);
  import->callback([&Desk, args] {
    RunMove(Desk, *args, ParseEndpoint("csv:" + args->From), ParseEndpoint("table:" + args->To));
  });

  // export passes false to AddMoveOptions, so it offers only --map, --commit-count, the progress
  // flags and its own --index.
  CLI::App* exportCommand = App.add_subcommand("export", "write a table to a CSV file");
  exportCommand->add_option("table", args->From, "source table")->required()->type_name("DB:TABLE");
  exportCommand->add_option("file", args->To, "CSV file (- = standard output)")->required()->type_name("PATH.csv");
  exportCommand->add_option("--index", args->Index, "write the rows in the order of this index")->type_name("NAME");
  AddMoveOptions(exportCommand, *args, false);
  exportCommand->callback([&Desk, args] {
    RunMove(Desk, *args, ParseEndpoint("table:" + args->From), ParseEndpoint("csv:" + args->To));
  });
}

}  // namespace kxdesk
