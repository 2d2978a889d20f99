// What the table offers a provider: parameters as a range, index definitions by kind, and
// whether its definitions are written with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/defs.h"
#include "platform/db/params.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

// ProviderTest adds nothing to TableTest and only gives the provider cases a suite name of their
// own.
class ProviderTest : public TableTest {};

TEST_F(ProviderTest, ParamsBecomeARangeAndNoParamsCancelIt) {
  MakeItems(20);
  table = NewTable("ITEMS");
  table->SetIndexName("ID_IDX");
  struct Case {
    const char* row;
    const char* name;  // "" for a parameter by index-field position
    int value;
    std::vector<std::int32_t> ids;
  };
  // Each case sets a single integer parameter against the one-field ID_IDX, either unnamed or
  // named ID. The key 99 matches no record, so its range is empty and Eof is true.
  const Case cases[] = {
      {"by position", "", 5, {5}},
      {"by name", "ID", 7, {7}},
      {"no such key", "", 99, {}},
      {"first key", "ID", 1, {1}},
  };
  for (const Case& c : cases) {
    host::TParams params;
    params.CreateParam(host::ftInteger, c.name, host::ptInput)->SetValue(host::Variant(c.value));
    table->PSSetParams(&params);  // opens a closed table
    EXPECT_TRUE(table->GetActive()) << c.row;
    EXPECT_EQ(table->GetEof(), c.ids.empty()) << c.row;  // and stands on the first record
    EXPECT_EQ(Ids(), c.ids) << c.row;
  }
  // An empty parameter list cancels the range just as a null one does, so all 20 records are shown
  // again.
  host::TParams none;
  table->PSSetParams(&none);
  EXPECT_EQ(Ids().size(), 20u);
  table->PSSetParams(nullptr);
  EXPECT_EQ(Ids().size(), 20u);
}

TEST_F(ProviderTest, AParamBeyondTheIndexFieldsIsRefused) {
  MakeItems(3);
  table = NewTable("ITEMS");
  table->SetIndexName("ID_IDX");
  host::TParams params;
  params.CreateParam(host::ftInteger, "", host::ptInput)->SetValue(host::Variant(1));
  params.CreateParam(host::ftInteger, "", host::ptInput)->SetValue(host::Variant(2));
  // ID_IDX has only one field, so a second parameter has no field to bind to and the call throws.
  EXPECT_THROW(table->PSSetParams(&params), host::Exception);
}

TEST_F(ProviderTest, IndexDefsByKind) {
  MakeItems(5);
  OpenTable();
  table->AddIndex("NAME_IDX", "NAME", {});
  table->AddIndex("AMT_UQ", "AMOUNT", {host::ixUnique});
  table->Close();  // the closed table reads its indexes through a cursor of its own
  struct Case {
    const char* row;
    host::TIndexTypes types;
    std::string names;
  };
  // itPrimary yields only ID_IDX, itUnique adds AMT_UQ made with ixUnique, and itDefault yields
  // all three in the order they were added.
  const Case cases[] = {
      {"primary", {host::itPrimary}, "ID_IDX;"},
      {"unique", {host::itUnique}, "ID_IDX;AMT_UQ;"},
      {"all", {host::itDefault}, "ID_IDX;NAME_IDX;AMT_UQ;"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<host::TIndexDefs> defs = table->PSGetIndexDefs(c.types);
    ASSERT_NE(defs, nullptr) << c.row;
    std::string names;
    // Each name is followed by a semicolon, so the expected strings end with one.
    for (int i = 0; i < defs->Count(); ++i) names += defs->Items(i)->GetName() + ";";
    EXPECT_EQ(names, c.names) << c.row;
  }
}

TEST_F(ProviderTest, DefinitionsAreStoredOnlyWhenAskedAndPresent) {
  MakeItems(1);
  table = NewTable("ITEMS");
  EXPECT_FALSE(table->GetStoreDefs());
  table->SetStoreDefs(true);
  // Asking to store is not enough: both stay false until the field and index definitions have been
  // read.
  EXPECT_FALSE(table->FieldDefsStored());
  EXPECT_FALSE(table->IndexDefsStored());
  table->GetFieldDefs()->Update();
  table->UpdateIndexDefs();
  EXPECT_TRUE(table->FieldDefsStored());
  EXPECT_TRUE(table->IndexDefsStored());
  // Once storing is switched off, both report false again, even though the definitions are
  // present.
  table->SetStoreDefs(false);
  EXPECT_FALSE(table->FieldDefsStored());
  EXPECT_FALSE(table->IndexDefsStored());
}

}  // namespace
}  // namespace rcxtest
