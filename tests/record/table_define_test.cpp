// Table definition through the table component: creating tables with every column type,
// replacing an existing one, adding and deleting indexes, emptying, renaming and deleting.
#include "platform/db/dbconsts.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

using DefineTest = TableTest;

// Each Def pairs the requested type with the type the reopened table reports; only F_FIXED
// differs, coming back as ftString.
TEST_F(DefineTest, CreateTableWithEveryTypeAndReopen) {
  table = NewTable("ALLTYPES");
  struct Def {
    const char* name;
    host::TFieldType type;
    int size;
    int precision;
    host::TFieldType reopened;  // the type the reopened table reports
  } defs[] = {
      {"F_STRING", host::ftString, 30, 0, host::ftString},
      {"F_SMALL", host::ftSmallint, 0, 0, host::ftSmallint},
      {"F_INT", host::ftInteger, 0, 0, host::ftInteger},
      {"F_WORD", host::ftWord, 0, 0, host::ftWord},
      {"F_BOOL", host::ftBoolean, 0, 0, host::ftBoolean},
      {"F_FLOAT", host::ftFloat, 0, 0, host::ftFloat},
      {"F_BCD", host::ftBCD, 2, 10, host::ftBCD},
      {"F_DATE", host::ftDate, 0, 0, host::ftDate},
      {"F_TIME", host::ftTime, 0, 0, host::ftTime},
      {"F_STAMP", host::ftDateTime, 0, 0, host::ftDateTime},
      {"F_BYTES", host::ftBytes, 8, 0, host::ftBytes},
      {"F_VARBYTES", host::ftVarBytes, 16, 0, host::ftVarBytes},
      {"F_BLOB", host::ftBlob, 0, 0, host::ftBlob},
      {"F_MEMO", host::ftMemo, 0, 0, host::ftMemo},
      {"F_FIXED", host::ftFixedChar, 5, 0, host::ftString},  // fixed text reads as a string
      {"F_AUTO", host::ftAutoInc, 0, 0, host::ftAutoInc},
  };
  for (const Def& d : defs) {
    host::TFieldDef* def = table->GetFieldDefs()->AddFieldDef();
    def->SetName(d.name);
    def->SetDataType(d.type);
    def->SetSize(d.size);
    // Precision is set only when nonzero, so F_BCD is the only field given one: size 2, precision
    // 10.
    if (d.precision != 0) def->SetPrecision(d.precision);
  }
  // Items(2) is the third definition, F_INT, which the reopened table must report as required.
  table->GetFieldDefs()->Items(2)->SetRequired(true);
  table->CreateTable();
  EXPECT_TRUE(table->GetExists());
  // With the definitions cleared, Open reads the structure back from the engine, so the checks
  // below test what CreateTable stored rather than what was set.
  table->GetFieldDefs()->Clear();
  table->Open();
  ASSERT_EQ(table->GetFieldCount(), static_cast<int>(std::size(defs)));
  for (const Def& d : defs) {
    host::TField* field = table->FindField(d.name);
    ASSERT_NE(field, nullptr) << d.name;
    EXPECT_EQ(field->GetDataType(), d.reopened) << d.name;
  }
  EXPECT_EQ(table->FieldByName("F_STRING")->GetSize(), 30);
  EXPECT_TRUE(table->FieldByName("F_INT")->GetRequired());
  // Values go in and come back.
  table->Append();
  table->FieldByName("F_STRING")->SetAsString("O'Brien");
  table->FieldByName("F_INT")->SetAsInteger(-7);
  table->FieldByName("F_FLOAT")->SetAsFloat(2.5);
  table->Post();
  table->First();
  EXPECT_EQ(table->FieldByName("F_STRING")->GetAsString(), "O'Brien");
  EXPECT_EQ(table->FieldByName("F_INT")->GetAsInteger(), -7);
  EXPECT_DOUBLE_EQ(table->FieldByName("F_FLOAT")->GetAsFloat(), 2.5);
  // F_AUTO was never set, and the engine gives the first record 1.
  EXPECT_EQ(table->FieldByName("F_AUTO")->GetAsInteger(), 1);
}

TEST_F(DefineTest, CreateTableReplacesAnExistingTableAndRefusesUnknownTypes) {
  MakeItems(5);
  table = NewTable("ITEMS");
  // CreateTable on the existing ITEMS replaces it, leaving one column and no records.
  table->GetFieldDefs()->Add("CODE", host::ftInteger);
  table->CreateTable();
  table->Open();
  EXPECT_EQ(table->GetFieldCount(), 1);
  EXPECT_EQ(table->GetRecordCount(), 0);
  table->Close();
  table->GetFieldDefs()->Clear();
  // ftADT is a type CreateTable refuses.
  table->GetFieldDefs()->Add("ODD", host::ftADT);
  EXPECT_NE(ErrorOf([&] { table->CreateTable(); }), "<no exception>");
  // The half-made table is gone again.
  EXPECT_FALSE(table->GetExists());
}

TEST_F(DefineTest, AddIndexDeleteIndexAndIndexNames) {
  MakeItems(20);
  OpenTable();
  table->AddIndex("NAME_IDX", "NAME", {host::ixDescending});
  host::TStringList names;
  table->GetIndexNames(&names);
  // Names come one per line, separated by CRLF, in the order the indexes were added.
  EXPECT_EQ(names.Text(), "ID_IDX\r\nNAME_IDX\r\n");
  table->SetIndexName("NAME_IDX");
  table->First();
  // Among name1 to name20, "name9" comes first in descending text order because after "name" the
  // character '9' is greater than '1' or '2'.
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "name9");  // descending text order
  // An index on a missing field, NOPE, raises.
  EXPECT_NE(ErrorOf([&] { table->AddIndex("BAD_IDX", "NOPE", {}); }), "<no exception>");
  // Deleting the current index switches to no index first; the position is kept.
  table->MoveBy(3);
  const std::int32_t id = Id();
  table->DeleteIndex("NAME_IDX");
  EXPECT_EQ(Id(), id);
  table->GetIndexNames(&names);
  EXPECT_EQ(names.Text(), "ID_IDX\r\n");
  // On a closed table too.
  table->Close();
  // AddIndex and DeleteIndex also work on the closed table.
  table->AddIndex("AMOUNT_IDX", "AMOUNT", {});
  table->GetIndexNames(&names);
  EXPECT_EQ(names.Text(), "ID_IDX\r\nAMOUNT_IDX\r\n");
  table->DeleteIndex("AMOUNT_IDX");
  table->GetIndexNames(&names);
  EXPECT_EQ(names.Text(), "ID_IDX\r\n");
}

TEST_F(DefineTest, EmptyRenameAndDeleteTable) {
  MakeItems(50);
  OpenTable();
  // EmptyTable on an open table removes every record and leaves the table open.
  table->EmptyTable();
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(table->GetRecordCount(), 0);
  table->Close();
  MakeItems(10, "OTHER");
  auto other = std::unique_ptr<kx::TKxTable>(NewTable("OTHER", "Other"));
  other->EmptyTable();  // closed: stays closed
  EXPECT_FALSE(other->GetActive());
  // RenameTable also changes the component's TableName, so the Open below finds the renamed table.
  other->RenameTable("RENAMED");
  EXPECT_EQ(other->GetTableName(), "RENAMED");
  other->Open();
  EXPECT_EQ(other->GetRecordCount(), 0);
  other->Close();
  other->DeleteTable();
  EXPECT_FALSE(other->GetExists());
  EXPECT_NE(ErrorOf([&] { other->Open(); }), "<no exception>");
}

TEST_F(DefineTest, DeleteTableClosesTheOwnersTablesOfTheSameDatabaseOnly) {
  MakeItems(3);
  AddDatabase("TESTDB2");
  // All three components sit on the same form and name ITEMS. Elsewhere points at TESTDB2, where
  // it creates its own one-column ITEMS, while Reader and Remover point at TESTDB.
  auto make = [&](const char* name, const char* database) {
    auto* t = host::TComponent::Create<kx::TKxTable>(form);
    t->SetName(name);
    t->SetSessionName("S1");
    t->SetDatabaseName(database);
    t->SetTableName("ITEMS");
    return t;
  };
  kx::TKxTable* elsewhere = make("Elsewhere", "TESTDB2");
  elsewhere->GetFieldDefs()->Add("CODE", host::ftInteger);
  elsewhere->CreateTable();
  elsewhere->Open();
  kx::TKxTable* reader = make("Reader", "TESTDB");
  reader->Open();
  kx::TKxTable* remover = make("Remover", "TESTDB");
  // The delete closes Reader, which shares the database, but not Elsewhere, whose open table and
  // single field are untouched.
  remover->DeleteTable();
  EXPECT_FALSE(reader->GetActive());
  EXPECT_FALSE(remover->GetExists());
  EXPECT_TRUE(elsewhere->GetActive());
  EXPECT_EQ(elsewhere->GetFieldCount(), 1);
}

TEST_F(DefineTest, OwnerNameUnlocksAProtectedTable) {
  MakeItems(3);
  OpenTable();
  // Once the table is protected by an owner name, a component without that name cannot open it.
  table->SetOwnerOnTable("BOSS", 0);
  table->Close();
  std::unique_ptr<kx::TKxTable> stranger(NewTable("ITEMS", "Stranger"));
  EXPECT_NE(ErrorOf([&] { stranger->Open(); }), "<no exception>");
  EXPECT_FALSE(stranger->GetActive());
  stranger->SetOwnerName("BOSS-and-more");  // kept to 8 characters: "BOSS-and"
  EXPECT_EQ(stranger->GetOwnerName(), "BOSS-and");
  // The truncated name "BOSS-and" is still not the owner name, so Open fails again.
  EXPECT_NE(ErrorOf([&] { stranger->Open(); }), "<no exception>");
  stranger->SetOwnerName("BOSS");
  stranger->Open();
  EXPECT_EQ(stranger->GetRecordCount(), 3);
  // GotoCurrent follows another table on the same table.
  table->SetOwnerName("BOSS");
  table->Open();
  stranger->Last();
  // GotoCurrent moves table to the record stranger is on, the last one, id 3.
  table->GotoCurrent(stranger.get());
  EXPECT_EQ(Id(), 3);
}

TEST_F(DefineTest, CreateTableWithIndexDefinitions) {
  table = NewTable("INDEXED");
  // The fourth argument marks ID as required.
  table->GetFieldDefs()->Add("ID", host::ftInteger, 0, true);
  table->GetFieldDefs()->Add("NAME", host::ftString, 20);
  table->GetIndexDefs()->Add("PK", "ID", {host::ixPrimary, host::ixUnique});
  table->GetIndexDefs()->Add("BY_NAME", "NAME", {host::ixDescending, host::ixCaseInsensitive});
  table->CreateTable();
  // UpdateIndexDefs reads the index definitions back from the created table, so the checks below
  // test what was stored.
  table->UpdateIndexDefs();
  ASSERT_EQ(table->GetIndexDefs()->Count(), 2);
  const host::TIndexDef* pk = table->GetIndexDefs()->Find("PK");
  EXPECT_EQ(pk->GetFields(), "ID");
  EXPECT_TRUE(pk->GetOptions().Contains(host::ixPrimary));
  EXPECT_TRUE(pk->GetOptions().Contains(host::ixUnique));
  const host::TIndexDef* byName = table->GetIndexDefs()->Find("BY_NAME");
  EXPECT_TRUE(byName->GetOptions().Contains(host::ixDescending));
  EXPECT_TRUE(byName->GetOptions().Contains(host::ixCaseInsensitive));
  table->SetIndexFieldNames("NAME");
  table->Open();
  for (const char* name : {"b", "c", "a"}) {
    table->Append();
    // ID takes the character code of the name's letter, so each row has a distinct key for PK.
    table->FieldByName("ID")->SetAsInteger(name[0]);
    table->FieldByName("NAME")->SetAsString(name);
    table->Post();
  }
  table->First();
  // SetIndexFieldNames("NAME") selected BY_NAME, which is descending, so "c" comes first.
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "c");
  EXPECT_EQ(table->GetIndexFieldNames(), "NAME");
  // A provider sorts by the chosen index, else by the primary one.
  std::unique_ptr<host::TIndexDef> order = table->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->GetName(), "BY_NAME");
  // With no field list chosen, the default order falls back to the primary index, PK.
  table->SetIndexFieldNames("");
  order = table->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->GetName(), "PK");
}

TEST_F(DefineTest, PasswordRequestForAnOwnedTableIsBounded) {
  MakeItems(2);
  OpenTable();
  table->SetOwnerOnTable("BOSS", 0);
  table->Close();
  int asked = 0;
  std::string offer = "WRONG";
  // The handler offers the current password and asks to try again each time.
  session->SetOnPassword([&](host::TObject*, bool& Continue) {
    ++asked;
    session->AddPassword(offer);
    Continue = true;
  });
  std::unique_ptr<kx::TKxTable> stranger(NewTable("ITEMS", "Stranger"));
  EXPECT_NE(ErrorOf([&] { stranger->Open(); }), "<no exception>");
  // With a wrong offer, Open gives up after three requests and raises.
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(stranger->GetActive());
  asked = 0;
  offer = "BOSS";
  stranger->Open();
  // With the owner name offered, one request is enough.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(stranger->GetRecordCount(), 2);
}

}  // namespace
}  // namespace rcxtest

namespace rcxtest {
namespace {

// A field list selects among the index definitions: an index of exactly those fields wins over
// an earlier one that only begins with them, open or closed.
TEST_F(DefineTest, IndexFieldNamesSelectThroughTheIndexDefinitions) {
  MakeItems(10);
  OpenTable();
  // NAME_AMT is added before NAME_IDX, so a list of just NAME matches the start of the earlier
  // index, but the exact match is chosen.
  table->AddIndex("NAME_AMT", "NAME;AMOUNT", {});
  table->AddIndex("NAME_IDX", "NAME", {});
  struct Case {
    const char* row;
    const char* fields;
    const char* index;  // "" when the list has no index
  };
  const Case cases[] = {
      {"exact single field", "NAME", "NAME_IDX"},
      {"exact two fields", "NAME;AMOUNT", "NAME_AMT"},
      {"key field", "ID", "ID_IDX"},
      {"no index", "AMOUNT", ""},
  };
  for (const bool active : {true, false}) {
    for (const Case& c : cases) {
      const std::string row = std::string(c.row) + (active ? " (open)" : " (closed)");
      // Each pass starts from the ID list and the wanted open or closed state, so no case inherits
      // the previous one's index or state.
      table->SetIndexFieldNames("ID");
      table->SetActive(active);
      const std::string error = ErrorOf([&] { table->SetIndexFieldNames(c.fields); });
      // AMOUNT has no index. An open table refuses the list at once, and a closed one takes it and
      // raises when opened.
      if (*c.index == 0) {
        // A closed table keeps the list and refuses it when it opens.
        EXPECT_EQ(error == "<no exception>", !active) << row;
        if (!active) {
          EXPECT_NE(ErrorOf([&] { table->Open(); }), "<no exception>") << row;
        }
        EXPECT_EQ(table->GetActive(), active) << row;
        continue;
      }
      ASSERT_EQ(error, "<no exception>") << row;
      table->Open();
      // GetCurrentIndex names the index the field list resolved to once the table is open.
      EXPECT_EQ(table->GetCurrentIndex(), c.index) << row;
      EXPECT_EQ(table->GetIndexFieldNames(), c.fields) << row;
    }
  }
}

}  // namespace
}  // namespace rcxtest
