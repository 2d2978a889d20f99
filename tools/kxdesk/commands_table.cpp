// kxdesk table: list, describe, create, empty, rename and drop record-level tables through
// TKxTable.
//
// A description is one list of rows, fields and indexes together (KIND "field" or "index"), so
// that every output format carries all of it and `table describe --format json` is what
// `table create --from-json` reads.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "platform/db/dbtypes.h"
#include "platform/db/defs.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/output.h"
#include "tools/kxdesk/values.h"

namespace kxdesk {

namespace {

// ---- descriptions --------------------------------------------------------------------------

struct FieldSpec {
  // Size and Precision stay 0 unless given. Required is set only from a JSON row's REQUIRED,
  // because the --field syntax has no place for it.
  std::string Name;
  host::TFieldType Type = host::ftUnknown;
  int Size = 0;
  int Precision = 0;
  bool Required = false;
};

// One index as parsed from --index or from a JSON row. Its Fields text goes to the index
// definitions unchanged.
struct IndexSpec {
  std::string Name;
  std::string Fields;  // separated by ';'
  host::TIndexOptions Options;
};

// What CreateTable builds its definitions from, whether the input came from --field/--index or
// from --from-json.
struct TableSpec {
  std::vector<FieldSpec> Fields;
  std::vector<IndexSpec> Indexes;
};

// Pairs each index option with the word used for it in descriptions and in --index or OPTIONS
// text.
struct IndexOptionName {
  host::TIndexOption Option;
  const char* Name;
};
// The order here sets the order of IndexOptionsText output. For example, a unique primary index is
// written "primary,unique" whatever order the options were given in.
constexpr IndexOptionName kIndexOptions[] = {{host::ixPrimary, "primary"},
                                             {host::ixUnique, "unique"},
                                             {host::ixCaseInsensitive, "caseless"},
                                             {host::ixDescending, "descending"}};

// Joins the names of the options present with commas, so an index with no options gets the empty
// string.
std::string IndexOptionsText(host::TIndexOptions Options) {
  std::string text;
  for (const auto& o : kIndexOptions) {
    if (!Options.Contains(o.Option)) continue;
    if (!text.empty()) text += ",";
    text += o.Name;
  }
  return text;
}

// Both ',' and ':' separate words, and empty words are skipped, so "" and "unique,,caseless" parse
// without error. Option names the source (an option or a JSON row) in the error message.
host::TIndexOptions ParseIndexOptions(const std::string& Text, const std::string& Option) {
  host::TIndexOptions options;
  std::size_t start = 0;
  // The "<=" lets the text after the last separator be read. For "unique,caseless", "unique" ends
  // at 6, "caseless" ends at 15 (the size), start becomes 16 and the loop stops.
  while (start <= Text.size()) {
    std::size_t end = Text.find_first_of(",:", start);
    if (end == std::string::npos) end = Text.size();
    const std::string word = host::Trim(Text.substr(start, end - start));
    if (!word.empty()) {
      bool known = false;
      for (const auto& o : kIndexOptions) {
        if (host::SameText(word, o.Name)) {
          options.Include(o.Option);
          known = true;
        }
      }
      // UsageError never returns, so the first unknown word ends the command.
      if (!known) UsageError(Option, "unknown index option \"" + word + "\" (primary, unique, caseless, descending)");
    }
    start = end + 1;
  }
  return options;
}

// Splits at no more than MaxParts-1 colons and keeps the rest whole in the last part. With
// MaxParts 3, "a:b:c:d" gives "a", "b" and "c:d". Text without a colon gives a single part.
std::vector<std::string> SplitColons(const std::string& Text, std::size_t MaxParts) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() + 1 < MaxParts) {
    const std::size_t colon = Text.find(':', start);
    if (colon == std::string::npos) break;
    parts.push_back(Text.substr(start, colon - start));
    start = colon + 1;
  }
  parts.push_back(Text.substr(start));
  return parts;
}

// Accepts 0 through 1<<24 (16777216). What names the value in the message.
int ParseCount(const std::string& Text, const std::string& Option, const std::string& What) {
  char* end = nullptr;
  // strtol sets errno only on failure, so it is cleared first to tell an out-of-range value from a
  // stale error.
  errno = 0;
  const long value = std::strtol(Text.c_str(), &end, 10);
  // The empty check is needed because strtol on "" returns 0 with end already at '\0'. The *end
  // test rejects trailing text such as "10x".
  if (Text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 1 << 24) {
    UsageError(Option, What + " \"" + Text + "\" is not a whole number from 0");
  }
  return static_cast<int>(value);
}

// NAME:TYPE[:SIZE[:PRECISION]]
FieldSpec ParseField(const std::string& Text) {
  // At most four parts. "N:T:10:2:x" gives "N", "T", "10" and "2:x", and ParseCount then rejects
  // "2:x" as the precision.
  const std::vector<std::string> parts = SplitColons(Text, 4);
  if (parts.size() < 2 || parts[0].empty()) UsageError("--field", "\"" + Text + "\" is not NAME:TYPE[:SIZE[:PRECISION]]");
  FieldSpec field;
  field.Name = parts[0];
  field.Type = ParseFieldType(parts[1], "--field");
  if (parts.size() > 2) field.Size = ParseCount(parts[2], "--field", "size");
  if (parts.size() > 3) field.Precision = ParseCount(parts[3], "--field", "precision");
  return field;
}

// NAME:FIELD[;FIELD...][:OPTION[,OPTION...]]
IndexSpec ParseIndex(const std::string& Text) {
  // At most three parts, so colons after the field list stay in the options text, where
  // ParseIndexOptions treats them like commas.
  const std::vector<std::string> parts = SplitColons(Text, 3);
  if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) {
    UsageError("--index", "\"" + Text + "\" is not NAME:FIELD[;FIELD][:primary|unique|caseless|descending]");
  }
  // Options start empty and stay so when no third part is given.
  IndexSpec index{parts[0], parts[1], {}};
  if (parts.size() > 2) index.Options = ParseIndexOptions(parts[2], "--index");
  return index;
}

// The rows `table describe --format json` writes.
TableSpec ReadJsonSpec(const std::string& File) {
  std::ifstream in(File);
  if (!in) throw DeskError("cannot read " + File);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw DeskError(File + " is not JSON: " + e.what());
  }
  if (!doc.is_array()) throw DeskError(File + ": expected an array of field and index rows");
  TableSpec spec;
  // Turns a key's value into text. A missing key or null gives "", an integer gives its decimal
  // digits, and a boolean gives "true" or "false". Floats, arrays and objects are rejected, so
  // SIZE may be 10 or "10" but not 10.5.
  const auto text = [&](const nlohmann::json& row, const char* key) -> std::string {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
    throw DeskError(File + ": \"" + key + "\" must be text or a number");
  };
  // Rows are counted from 1 so that messages name the row the user sees.
  std::size_t n = 0;
  for (const auto& row : doc) {
    ++n;
    const std::string where = File + ", row " + std::to_string(n);
    if (!row.is_object()) throw DeskError(where + ": expected an object");
    const std::string kind = text(row, "KIND");
    const std::string name = text(row, "NAME");
    if (name.empty()) throw DeskError(where + ": NAME is missing");
    // KIND is compared without regard to case. A missing KIND reads as "" and falls through to the
    // error below.
    if (host::SameText(kind, "field")) {
      FieldSpec field;
      field.Name = name;
      // The row's position stands in for the option name in ParseFieldType's message.
      field.Type = ParseFieldType(text(row, "TYPE"), where);
      const std::string size = text(row, "SIZE");
      const std::string precision = text(row, "PRECISION");
      if (!size.empty()) field.Size = ParseCount(size, where, "SIZE");
      if (!precision.empty()) field.Precision = ParseCount(precision, where, "PRECISION");
      // Only JSON true or the exact string "true" makes a field required. "TRUE", 1 or a missing
      // key leave it optional.
      field.Required = text(row, "REQUIRED") == "true";
      spec.Fields.push_back(field);
    } else if (host::SameText(kind, "index")) {
      const std::string fields = text(row, "FIELDS");
      if (fields.empty()) throw DeskError(where + ": FIELDS is missing");
      // A missing OPTIONS reads as "", which gives an index without options.
      spec.Indexes.push_back(IndexSpec{name, fields, ParseIndexOptions(text(row, "OPTIONS"), where)});
    } else {
      throw DeskError(where + ": KIND must be \"field\" or \"index\"");
    }
  }
  return spec;
}

// ---- commands ------------------------------------------------------------------------------

struct TableOptions {
  // One instance is shared by every subcommand. A subcommand reads only the members it declares,
  // and the others keep their defaults.
  std::string Database;
  std::string Table;  // DB:TABLE
  std::string NewName;
  std::string Pattern;
  bool System = false;
  std::vector<std::string> Fields;
  std::vector<std::string> Indexes;
  std::string FromJson;
};

void ListTables(Desk& desk, const TableOptions& Options) {
  host::TStringList names;
  desk.Session()->GetTableNames(Options.Database, Options.Pattern, false, Options.System, &names);
  auto writer = MakeRowWriter(desk.Format, desk.Out);
  writer->Begin({"TABLE"});
  for (int i = 0; i < names.Count(); ++i) writer->Row({Cell::Of(names.Get(i))});
  writer->End();
}

// Opened read-only, since describing changes nothing.
void DescribeTable(Desk& desk, const TableOptions& Options) {
  kx::TKxTable* table = desk.NewTable(Options.Table);
  table->SetReadOnly(true);
  table->Open();
  table->UpdateIndexDefs();
  auto writer = MakeRowWriter(desk.Format, desk.Out);
  // These column names are the keys ReadJsonSpec reads. Field rows leave FIELDS and OPTIONS empty
  // and index rows leave TYPE through REQUIRED empty, so JSON output feeds back into `table create
  // --from-json`.
  writer->Begin({"KIND", "NAME", "TYPE", "SIZE", "PRECISION", "REQUIRED", "FIELDS", "OPTIONS"});
  host::TFieldDefs* fields = table->GetFieldDefs();
  for (int i = 0; i < fields->Count(); ++i) {
    const host::TFieldDef* f = fields->Items(i);
    writer->Row({Cell::Of("field"), Cell::Of(f->GetName()), Cell::Of(FieldTypeText(f->GetDataType())),
                 Cell::OfInt(f->GetSize()), Cell::OfInt(f->GetPrecision()), Cell::OfBool(f->GetRequired()), Cell{},
                 Cell{}});
  }
  host::TIndexDefs* indexes = table->GetIndexDefs();
  for (int i = 0; i < indexes->Count(); ++i) {
    const host::TIndexDef* x = indexes->Items(i);
    writer->Row({Cell::Of("index"), Cell::Of(x->GetName()), Cell{}, Cell{}, Cell{}, Cell{}, Cell::Of(x->GetFields()),
                 Cell::Of(IndexOptionsText(x->GetOptions()))});
  }
  writer->End();
}

void CreateTable(Desk& desk, const TableOptions& Options) {
  TableSpec spec;
  if (!Options.FromJson.empty()) {
    // Giving both sources is rejected rather than merged.
    if (!Options.Fields.empty() || !Options.Indexes.empty()) {
      UsageError("--from-json", "give either --from-json or --field/--index");
    }
    spec = ReadJsonSpec(Options.FromJson);
  } else {
    for (const auto& f : Options.Fields) spec.Fields.push_back(ParseField(f));
    for (const auto& x : Options.Indexes) spec.Indexes.push_back(ParseIndex(x));
  }
  // This holds for both sources, so a JSON file with only index rows is refused here.
  if (spec.Fields.empty()) UsageError("--field", "a table needs one field at least");
  kx::TKxTable* table = desk.NewTable(Options.Table);
  // Creating over an existing table would replace it and lose its records.
  if (table->GetExists()) throw DeskError("Table " + Options.Table + " exists already");
  host::TFieldDefs* fields = table->GetFieldDefs();
  for (const FieldSpec& f : spec.Fields) {
    // Precision is set only when positive, so a 0 leaves the definition as Add made it.
    host::TFieldDef* def = fields->Add(f.Name, f.Type, f.Size, f.Required);
    if (f.Precision > 0) def->SetPrecision(f.Precision);
  }
  host::TIndexDefs* indexes = table->GetIndexDefs();
  for (const IndexSpec& x : spec.Indexes) indexes->Add(x.Name, x.Fields, x.Options);
  // All field and index definitions must be in place before this call.
  table->CreateTable();
  desk.Out << "Table " << Options.Table << " created\n";
}

void EmptyTable(Desk& desk, const TableOptions& Options) {
  kx::TKxTable* table = desk.NewTable(Options.Table);
  table->EmptyTable();
  desk.Out << "Table " << Options.Table << " emptied\n";
}

// Checks that the target name is free before renaming, and refuses to move a table to another
// database.
void RenameTable(Desk& desk, const TableOptions& Options) {
  std::string newName = Options.NewName;
  // "DB:NEW" is accepted as well as "NEW", as long as the database is the same.
  if (const std::size_t colon = newName.find(':'); colon != std::string::npos) {
    const auto [database, name] = SplitTableName(newName);
    // The database parts are compared without regard to case. SplitTableName raises DeskError when
    // either side of the colon is empty.
    if (!host::SameText(database, SplitTableName(Options.Table).first)) {
      throw DeskError("a table is renamed within its database");
    }
    newName = name;
  }
  // This component serves only to ask whether the target exists. Like every component here, it
  // stays owned by the Desk's owner until the command ends.
  kx::TKxTable* existing = desk.NewTable(SplitTableName(Options.Table).first + ":" + newName);
  if (existing->GetExists()) throw DeskError("Table " + newName + " exists already");
  kx::TKxTable* table = desk.NewTable(Options.Table);
  table->RenameTable(newName);
  desk.Out << "Table " << Options.Table << " renamed to " << newName << "\n";
}

void DropTable(Desk& desk, const TableOptions& Options) {
  kx::TKxTable* table = desk.NewTable(Options.Table);
  table->DeleteTable();
  desk.Out << "Table " << Options.Table << " dropped\n";
}

}  // namespace

// The options live in a shared_ptr captured by each callback, so they outlive this function. CLI11
// fills them while parsing and then runs the chosen subcommand's callback. Desk is captured by
// reference and must outlive App.
void AddTableCommands(CLI::App& App, Desk& desk) {
  CLI::App* group = App.add_subcommand("table", "record-level tables: list, describe, create, empty, rename, drop");
  // Exactly one subcommand must follow "table".
  group->require_subcommand(1);
  auto o = std::make_shared<TableOptions>();

  CLI::App* list = group->add_subcommand("list", "list the tables of a named database");
  list->add_option("DB", o->Database, "named database")->required();
  list->add_option("--pattern", o->Pattern, "only names matching (wildcards * and ?)")->type_name("PATTERN");
  list->add_flag("--system", o->System, "include the engine's system tables");
  list->callback([&desk, o] { ListTables(desk, *o); });

  CLI::App* describe = group->add_subcommand("describe", "show a table's fields and indexes");
  describe->add_option("DB:TABLE", o->Table, "table")->required();
  describe->callback([&desk, o] { DescribeTable(desk, *o); });

  CLI::App* create = group->add_subcommand("create", "create a table from a description");
  create->add_option("DB:TABLE", o->Table, "table")->required();
  // With extra args off, each --field takes one value, and more fields mean repeating the option.
  create->add_option("--field", o->Fields, "a field: NAME:TYPE[:SIZE[:PRECISION]] (repeatable)")
      ->type_name("SPEC")
      ->allow_extra_args(false);
  create->add_option("--index", o->Indexes,
                     "an index: NAME:FIELD[;FIELD][:primary|unique|caseless|descending] (repeatable)")
      ->type_name("SPEC")
      ->allow_extra_args(false);
  // CreateTable rejects this when --field or --index is also given.
  create->add_option("--from-json", o->FromJson, "the description as `table describe --format json` writes it")
      ->type_name("FILE");
  create->callback([&desk, o] { CreateTable(desk, *o); });

  // Unlike create and rename, empty and drop make no existence check of their own.
  CLI::App* empty = group->add_subcommand("empty", "delete every record of a table");
  empty->add_option("DB:TABLE", o->Table, "table")->required();
  empty->callback([&desk, o] { EmptyTable(desk, *o); });

  CLI::App* rename = group->add_subcommand("rename", "rename a table");
  rename->add_option("DB:TABLE", o->Table, "table")->required();
  rename->add_option("NEWNAME", o->NewName, "its new name")->required();
  rename->callback([&desk, o] { RenameTable(desk, *o); });

  CLI::App* drop = group->add_subcommand("drop", "delete a table");
  drop->add_option("DB:TABLE", o->Table, "table")->required();
  drop->callback([&desk, o] { DropTable(desk, *o); });
}

}  // namespace kxdesk
