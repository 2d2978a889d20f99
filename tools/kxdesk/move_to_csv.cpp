// The writer into a CSV file: written whole under a temporary name and renamed at the end.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/rtl/scope.h"
#include "tools/kxdesk/move_writers.h"
#include "tools/kxdesk/progress.h"

namespace kxdesk::moves {

// Writes the file under a temporary name beside it and renames it at the end, so that a failed
// move leaves no partial file (and an older file of that name stays as it was).
MoveResult RowsToCsv(Desk& Desk, RowSource& Source, const Endpoint& To, const MoveOptions& Options,
                     Progress& Progress) {
  RefuseSideTables(Options, "a CSV file");
  if (Options.Mode != kx::batAppend && Options.Mode != kx::batCopy) {
    throw DeskError("a CSV file destination takes rows in append or copy mode only");
  }
  const std::vector<Pair> pairs = PairColumns(Source, ParseMappings(Options.Mappings));
  std::ofstream file;
  std::filesystem::path temporary;
  std::ostream* out = &Desk.Out;
  if (To.Path != "-") {
    const std::filesystem::path target(To.Path);
    temporary = target;
    temporary += ".kxdesk-" + std::to_string(::getpid()) + ".tmp";
    file.open(temporary, std::ios::binary | std::ios::trunc);
    if (!file) throw DeskError("cannot write \"" + To.Path + "\"");
    out = &file;
  }
  host::TScopeExit removeTemporary([&temporary] {
    std::error_code ec;
    if (!temporary.empty()) std::filesystem::remove(temporary, ec);
  });
  CsvWriter writer(*out);
  Fields row;
  for (const Pair& pair : pairs) row.emplace_back(pair.Dest);
  writer.Write(row);
  MoveResult result;
  while (Source.Next()) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      row[i] = Source.IsNull(pairs[i].Source) ? std::nullopt : std::optional<std::string>(Source.Text(pairs[i].Source));
    }
    writer.Write(row);
    ++result.Moved;
    Progress.Update(result.Moved, Source.Done());
  }
  out->flush();
  if (!*out) throw DeskError("cannot write \"" + To.Path + "\"");
  if (!temporary.empty()) {
    file.close();
    if (!file) throw DeskError("cannot write \"" + To.Path + "\"");
    std::filesystem::rename(temporary, To.Path);
    temporary.clear();
  }
  return result;
}
}  // namespace kxdesk::moves
