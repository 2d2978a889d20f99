// Shared set-up of the table component's tests: a TESTDB table ITEMS (ID integer primary key,
// NAME text, AMOUNT double) filled through the raw record-manager session, and a TKxTable on it.
#pragma once

#include <string>
#include <vector>

#include "record/mdxtables/table.h"
#include "tests/record/record_fixture.h"

namespace rcxtest {

class TableTest : public RecordTest {
 protected:
  // A session of the test's own, so that no database stays open from one test home to the next.
  void SetUp() override {
    RecordTest::SetUp();
    session = host::TComponent::Create<kx::TKxSession>(form);
    session->SetName("Session1");
    session->SetSessionName("S1");
  }

  void TearDown() override {
    delete table;  // before the engine home goes away
    table = nullptr;
    RecordTest::TearDown();
  }

  // ITEMS with Rows records: ID i (1..Rows), NAME "name<i>", AMOUNT i / 2.
  void MakeItems(int Rows, const char* name = "ITEMS") {
    const std::uint32_t h = MakeTable(name, {{"ID", kInteger, 4}, {"NAME", kVarText, 20}, {"AMOUNT", kDouble, 8}}, "ID");
    for (int i = 1; i <= Rows; ++i) InsertRaw(h, i, "name" + std::to_string(i), i / 2.0);
    ASSERT_EQ(VoskCloseTable(ses, h), 0);
  }

  void InsertRaw(std::uint32_t h, std::int32_t id, const std::string& name, double amount) {
    ASSERT_EQ(VoskInitUpdate(ses, h, RCX_INIT_INSERT), 0);
    ASSERT_EQ(VoskSetColumn(ses, h, 1, &id, 4, 0, 0, nullptr), 0);
    ASSERT_EQ(VoskSetColumn(ses, h, 2, name.c_str(), static_cast<std::uint32_t>(name.size() + 1), 0, 0, nullptr), 0);
    ASSERT_EQ(VoskSetColumn(ses, h, 3, &amount, 8, 0, 0, nullptr), 0);
    ASSERT_EQ(VoskUpdateRecord(ses, h), 0);
  }

  kx::TKxTable* OpenTable(const char* name = "ITEMS", const char* index = nullptr) {
    table = NewTable(name);
    if (index != nullptr) table->SetIndexName(index);
    table->Open();
    return table;
  }

  // A closed table on TESTDB in the test's session; the caller owns it.
  kx::TKxTable* NewTable(const char* name, const char* componentName = "Table1") {
    auto* t = new kx::TKxTable(nullptr);
    t->SetName(componentName);
    t->SetSessionName("S1");
    t->SetDatabaseName("TESTDB");
    t->SetTableName(name);
    return t;
  }

  std::int32_t Id() { return table->FieldByName("ID")->GetAsInteger(); }

  // The IDs of every record from the first, in the table's order.
  std::vector<std::int32_t> Ids() {
    std::vector<std::int32_t> ids;
    table->First();
    while (!table->GetEof()) {
      ids.push_back(Id());
      table->Next();
    }
    return ids;
  }

  kx::TKxTable* table = nullptr;
  kx::TKxSession* session = nullptr;
};

}  // namespace rcxtest
