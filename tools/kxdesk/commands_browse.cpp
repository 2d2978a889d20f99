// kxdesk browse: a table's records in index order, restricted by a range and a filter,
// starting at a located record; paged through $PAGER (or less) when the output is a terminal.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/db/fields.h"
#include "platform/rtl/variant.h"
#include "record/mdxtables/table.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/output.h"
#include "tools/kxdesk/values.h"

namespace kxdesk {

namespace {

// CLI11 fills these through the shared pointer made in AddBrowseCommand and Browse reads them in
// the callback; an empty string means the option was not given, and Limit stays -1 unless --limit
// is given.
struct BrowseOptions {
  std::string Table;
  std::string Index;
  std::string Range;
  std::string Filter;
  std::string Locate;
  bool Caseless = false;
  bool Partial = false;
  std::int64_t Limit = -1;
  std::string Fields;
};

// Empty parts are kept: "a,,b" gives "a", "" and "b", and "" gives one empty part; this is how the
// --fields check finds an empty name.
std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = Text.find(Separator, start);
    parts.push_back(Text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// A pipe to the pager; writes that fail (the reader quit early) end quietly.
class PagerBuf : public std::streambuf {
 public:
  explicit PagerBuf(FILE* Pipe) : pipe_(Pipe) {}
  ~PagerBuf() override { ::pclose(pipe_); }
  PagerBuf(const PagerBuf&) = delete;
  PagerBuf& operator=(const PagerBuf&) = delete;

 protected:
  // An eof argument is only a flush request, so it is not reported as a failure; a failed fputc
  // returns eof, which sets badbit on the ostream, so later writes are dropped rather than raised.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, pipe_) == EOF ? traits_type::eof() : c;
  }
  // A short count from fwrite, as when the pager has quit, tells the ostream that the write
  // failed.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), pipe_));
  }
  int sync() override { return std::fflush(pipe_) == 0 ? 0 : -1; }

 private:
  FILE* pipe_;
};

// Output through the pager on a terminal, else straight to the desk's stream.
class PagedOutput {
 public:
  // out_ starts at desk.Out, so each early return, whether the output is not a terminal or popen
  // fails, leaves output going straight to the desk's stream.
  explicit PagedOutput(Desk& desk) : out_(&desk.Out) {
    if (!desk.OutIsTerminal) return;
    const char* pager = ::getenv("PAGER");
    const std::string command = pager != nullptr && *pager != '\0' ? pager : "less -FRX";
    // Text already buffered on desk.Out is flushed first so it comes out before anything written
    // through the pager.
    desk.Out.flush();
    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) return;
    // A pager that quits before the end must not kill the program with SIGPIPE.
    oldPipe_ = ::signal(SIGPIPE, SIG_IGN);
    buf_ = std::make_unique<PagerBuf>(pipe);
    stream_ = std::make_unique<std::ostream>(buf_.get());
    out_ = stream_.get();
  }
  // The ostream is flushed and destroyed before its buffer, then pclose waits for the pager, and
  // only after that is the old SIGPIPE handler restored.
  ~PagedOutput() {
    if (!buf_) return;
    stream_->flush();
    stream_.reset();
    buf_.reset();  // waits for the pager
    ::signal(SIGPIPE, oldPipe_);
  }
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;
  std::ostream& Stream() { return *out_; }

 private:
  std::ostream* out_;
  std::unique_ptr<PagerBuf> buf_;
  std::unique_ptr<std::ostream> stream_;
  void (*oldPipe_)(int) = SIG_DFL;
};

// LOW[,LOW2]..HIGH[,HIGH2]: the two bounds' texts, checked before anything is opened.
std::pair<std::string, std::string> SplitRange(const std::string& Range) {
  // The range is split at the first "..": "5..9" gives ("5", "9"), "..9" leaves the low side open
  // and "5.." the high side, while ".." alone is refused.
  const std::size_t dots = Range.find("..");
  if (dots == std::string::npos) UsageError("--range", "\"" + Range + "\" is not LOW..HIGH");
  std::pair<std::string, std::string> bounds{Range.substr(0, dots), Range.substr(dots + 2)};
  if (bounds.first.empty() && bounds.second.empty()) UsageError("--range", "give a low bound, a high bound or both");
  return bounds;
}

// FIELD=VALUE[;FIELD=VALUE] as (field, value) pairs.
std::vector<std::pair<std::string, std::string>> SplitLocate(const std::string& Locate) {
  // Each term is split at its first '=', so "A=1;B=x=y" gives (A, "1") and (B, "x=y"); "A=" gives
  // an empty value, while an empty term such as the one between ";;" is refused.
  std::vector<std::pair<std::string, std::string>> terms;
  for (const std::string& term : Split(Locate, ';')) {
    const std::size_t eq = term.find('=');
    if (eq == std::string::npos || eq == 0) UsageError("--locate", "\"" + term + "\" is not FIELD=VALUE");
    terms.emplace_back(term.substr(0, eq), term.substr(eq + 1));
  }
  return terms;
}

// The range on the current index's fields; either side may be empty (open).
void ApplyRange(kx::TKxTable* table, const std::string& Range) {
  const auto [low, high] = SplitRange(Range);
  // The count comes from the current index of the open table, which is why Browse applies the
  // range only after Open.
  const int keyFields = table->GetIndexFieldCount();
  if (keyFields == 0) throw DeskError("the table has no index to set a range on: give --index");
  const auto bound = [&](const std::string& Text) {
    std::vector<host::Variant> values;
    if (Text.empty()) return values;
    const std::vector<std::string> parts = Split(Text, ',');
    // More values than key fields are refused, while fewer are allowed: "1..3" on a two-field
    // index bounds only the first field.
    if (static_cast<int>(parts.size()) > keyFields) {
      UsageError("--range", "\"" + Text + "\" has more values than the index has fields (" +
                                std::to_string(keyFields) + ")");
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Each value is parsed as the data type of the index field at the same position.
      values.push_back(ParseValue(table->GetIndexField(static_cast<int>(i))->GetDataType(), parts[i], "--range"));
    }
    return values;
  };
  // Both bounds are parsed before SetRangeStart, so a bad value fails before either key buffer is
  // touched.
  const std::vector<host::Variant> start = bound(low);
  const std::vector<host::Variant> end = bound(high);
  // Bounds are set field by field in the key buffers; a side left out stays open.
  table->SetRangeStart();
  for (std::size_t i = 0; i < start.size(); ++i) table->GetIndexField(static_cast<int>(i))->SetAsVariant(start[i]);
  table->SetRangeEnd();
  for (std::size_t i = 0; i < end.size(); ++i) table->GetIndexField(static_cast<int>(i))->SetAsVariant(end[i]);
  table->ApplyRange();
}

// FIELD=VALUE[;FIELD=VALUE]
bool LocateRecord(kx::TKxTable* table, const BrowseOptions& Options) {
  std::string fields;
  std::vector<host::Variant> values;
  // Names are joined with ';' and the values kept in the same order: "A=1;B=x" becomes fields
  // "A;B" with both parsed values in an array.
  for (const auto& [name, value] : SplitLocate(Options.Locate)) {
    host::TField* field = table->FieldByName(name);
    if (!fields.empty()) fields += ";";
    fields += name;
    values.push_back(ParseValue(field->GetDataType(), value, "--locate"));
  }
  host::TLocateOptions options;
  if (Options.Caseless) options.Include(host::loCaseInsensitive);
  if (Options.Partial) options.Include(host::loPartialKey);
  // A single term is passed as a plain variant rather than a one-element array.
  const host::Variant keys = values.size() == 1 ? values.front() : host::VarArrayOf(values);
  return table->Locate(fields, keys, options);
}

void Browse(Desk& desk, const BrowseOptions& Options) {
  if (Options.Partial && Options.Locate.empty()) UsageError("--partial", "--partial goes with --locate");
  // Mistakes in the options' syntax are usage errors, found before the engine is asked.
  if (!Options.Range.empty()) SplitRange(Options.Range);
  if (!Options.Locate.empty()) SplitLocate(Options.Locate);
  kx::TKxTable* table = desk.NewTable(Options.Table);
  table->SetReadOnly(true);
  if (!Options.Index.empty()) table->SetIndexName(Options.Index);
  if (!Options.Filter.empty()) {
    table->SetFilter(Options.Filter);
    host::TFilterOptions filterOptions;
    if (Options.Caseless) filterOptions.Include(host::foCaseInsensitive);
    table->SetFilterOptions(filterOptions);
    table->SetFiltered(true);
  }
  // Index and filter are set before Open, and the range only after it, as ApplyRange reads the
  // open index's fields.
  table->Open();
  if (!Options.Range.empty()) ApplyRange(table, Options.Range);
  std::vector<std::string> fields;
  if (!Options.Fields.empty()) {
    for (const std::string& name : Split(Options.Fields, ',')) {
      if (name.empty()) UsageError("--fields", "an empty field name in \"" + Options.Fields + "\"");
      table->FieldByName(name);  // an unknown name fails before any output
      fields.push_back(name);
    }
  }
  // The table is positioned before the pager starts, so a failed locate reports its error with no
  // pager opened.
  if (!Options.Locate.empty()) {
    if (!LocateRecord(table, Options)) throw DeskError("no record found for " + Options.Locate);
  } else {
    table->First();
  }
  // The pager starts only after every check has passed; it is closed, and waited for, when Browse
  // returns.
  PagedOutput paged(desk);
  auto writer = MakeRowWriter(desk.Format, paged.Stream());
  WriteDataSet(table, fields, Options.Limit, *writer);
}

}  // namespace

void AddBrowseCommand(CLI::App& App, Desk& desk) {
  // The shared pointer keeps the options alive inside the callback after this function returns;
  // desk is captured by reference and must outlive the parsing of App.
  auto o = std::make_shared<BrowseOptions>();
  CLI::App* browse = App.add_subcommand("browse", "show a table's records by index, with a range, filter or Locate");
  browse->add_option("DB:TABLE", o->Table, "table")->required();
  browse->add_option("--index", o->Index, "index to browse by (default: the primary index)")->type_name("NAME");
  browse->add_option("--range", o->Range, "key range on the index's fields: LOW[,LOW2]..HIGH[,HIGH2]")
      ->type_name("RANGE");
  browse->add_option("--filter", o->Filter, "filter expression, e.g. \"CITY = 'Cork' and CREDIT > 100\"")
      ->type_name("EXPR");
  browse->add_option("--locate", o->Locate, "start at the first record with FIELD=VALUE[;FIELD=VALUE]")
      ->type_name("TERMS");
  browse->add_flag("--caseless", o->Caseless, "--locate and --filter ignore case");
  browse->add_flag("--partial", o->Partial, "--locate matches the leading part of text values");
  // Only non-negative numbers pass the check, so the default -1 cannot be given on the command
  // line.
  browse->add_option("--limit", o->Limit, "show at most N records")->type_name("N")->check(CLI::NonNegativeNumber);
  browse->add_option("--fields", o->Fields, "fields to show, in order: A,B,...")->type_name("LIST");
  browse->callback([&desk, o] { Browse(desk, *o); });
}

}  // namespace kxdesk
