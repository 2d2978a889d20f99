// Creates a table in a folder given on the command line, writes two records through the
// table component, reads them back in index order and parses a query's parameters.
#include <cstdio>
#include <string>

#include "platform/db/dbconsts.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"
#include "sql/sqldataset.h"

// Exits 2 on a wrong argument count and 1 when a host::Exception escapes or the results differ. It
// exits 0 only when the names read back are "Adam Zoe " and the query reports two parameters.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FOLDER\n");
    return 2;
  }
  try {
    // The alias CONSUMER names the folder given, so the table below can take it as its database
    // name.
    kx::MdxSession->AddStandardAlias("CONSUMER", argv[1]);
    kx::TKxTable table(nullptr);
    table.SetDatabaseName("CONSUMER");
    table.SetTableName("PEOPLE");
    host::TFieldDef* id = table.GetFieldDefs()->AddFieldDef();
    id->SetName("ID");
    id->SetDataType(host::ftInteger);
    host::TFieldDef* name = table.GetFieldDefs()->AddFieldDef();
    name->SetName("NAME");
    name->SetDataType(host::ftString);
    name->SetSize(20);
    table.CreateTable();
    table.Open();
    // The index is added after Open and chosen before the appends, so the walk below goes by NAME.
    // Adam therefore comes before Zoe, although Zoe is appended first.
    table.AddIndex("BYNAME", "NAME", {});
    table.SetIndexName("BYNAME");
    for (const auto& [n, text] : {std::pair{1, "Zoe"}, std::pair{2, "Adam"}}) {
      table.Append();
      table.FieldByName("ID")->SetAsInteger(n);
      table.FieldByName("NAME")->SetAsString(text);
      table.Post();
    }
    std::string names;
    // Each name is followed by one space, which is why the expected text ends in a space.
    for (table.First(); !table.GetEof(); table.Next()) names += table.FieldByName("NAME")->GetAsString() + " ";
    table.Close();

    kx::TKxQuery query(nullptr);
    query.SetSQLText("SELECT * FROM people WHERE id = :id AND name = :name");
    // The two parameters come from :id and :name in the SQL text alone; the query is never opened.
    std::printf("%s%d parameters\n", names.c_str(), query.ParamCount());
    return names == "Adam Zoe " && query.ParamCount() == 2 ? 0 : 1;
  } catch (const host::Exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.Message().c_str());
    return 1;
  }
}
