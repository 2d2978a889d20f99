// The move's entry points: endpoints and modes as given on the command line, and Move, which
// picks the source and the writer. The sources are in move_sources.*, the writers in move_to_*.cpp.
//
// Every path pairs source columns with destination columns the same way (mapping lines, else
// names), reports progress after each row, and keeps the destination whole on failure: one
// transaction per move (or per commit group), a table the move created is dropped again, and a
// CSV file appears under its name only once it is complete.
#include "tools/kxdesk/move.h"

#include "platform/rtl/scope.h"
#include "sql/sqldataset.h"
#include "tools/kxdesk/move_writers.h"
#include "tools/kxdesk/progress.h"

namespace kxdesk {

namespace {

using namespace moves;

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

// The dataset a table or query source reads.
host::TDataSet* SourceDataSet(Desk& Desk, const Endpoint& From, const MoveOptions& Options) {
  if (From.Type == Endpoint::Kind::Table) {
    kx::TKxTable* table = Desk.NewTable(From.Database + ":" + From.Name);
    if (!Options.SourceIndex.empty()) table->SetIndexName(Options.SourceIndex);
    return table;
  }
  return Desk.NewQuery(From.Database, From.Name);
}

}  // namespace

Endpoint ParseEndpoint(const std::string& Text) {
  Endpoint e;
  e.Text = Text;
  if (StartsWith(Text, "csv:")) {
    e.Type = Endpoint::Kind::Csv;
    e.Path = Text.substr(4);
    if (e.Path.empty()) throw DeskError("\"" + Text + "\": csv: needs a file name (or - )");
    return e;
  }
  const bool table = StartsWith(Text, "table:");
  if (!table && !StartsWith(Text, "query:")) {
    throw DeskError("\"" + Text + "\" is not an endpoint: use table:DB:TABLE, query:DB:SQL or csv:PATH");
  }
  e.Type = table ? Endpoint::Kind::Table : Endpoint::Kind::Query;
  const std::string rest = Text.substr(6);  // "table:" and "query:" alike
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) {
    throw DeskError("\"" + Text + "\": expected " + (table ? "table:DB:TABLE" : "query:DB:SQL"));
  }
  e.Database = rest.substr(0, colon);
  e.Name = rest.substr(colon + 1);
  return e;
}

kx::TBatchMode ParseMode(const std::string& Text) {
  static const std::pair<const char*, kx::TBatchMode> kModes[] = {
      {"append", kx::batAppend}, {"update", kx::batUpdate}, {"appendupdate", kx::batAppendUpdate},
      {"delete", kx::batDelete}, {"copy", kx::batCopy},
  };
  for (const auto& [name, mode] : kModes) {
    if (Text == name) return mode;
  }
  throw DeskError("unknown mode \"" + Text + "\": use append, update, appendupdate, delete or copy");
}

MoveResult Move(Desk& Desk, const Endpoint& From, const Endpoint& To, const MoveOptions& Options,
                Progress& Progress) {
  MoveResult result;
  // A line drawn in place is ended before the error is printed.
  host::TScopeFail abandon([&Progress] { Progress.Abandon(); });
  {
    if (From.Type == Endpoint::Kind::Csv) {
      CsvSource source(Desk, From.Path);
      switch (To.Type) {
        case Endpoint::Kind::Table:
          result = CsvToTable(Desk, source, To, Options, Progress);
          break;
        case Endpoint::Kind::Query:
          result = RowsToSql(Desk, source, To, Options, Progress);
          break;
        case Endpoint::Kind::Csv:
          result = RowsToCsv(Desk, source, To, Options, Progress);
          break;
      }
    } else {
      host::TDataSet* dataSet = SourceDataSet(Desk, From, Options);
      if (To.Type == Endpoint::Kind::Table) {
        result = BatchMove(Desk, dataSet, To, Options, Progress);
      } else {
        DataSetSource source(dataSet);
        result = To.Type == Endpoint::Kind::Query ? RowsToSql(Desk, source, To, Options, Progress)
                                                  : RowsToCsv(Desk, source, To, Options, Progress);
      }
    }
  }
  Progress.Finish(result.Moved);
  return result;
}

}  // namespace kxdesk