// Field constraints of the record-level table: a value that breaks its field's check is refused
// when it is set, before it reaches the record; the other states leave the check out.
#include <gtest/gtest.h>

#include <string>

#include "common/kxtables/errors.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

class ConstraintsTest : public TableTest {
 protected:
  // ITEMS with persistent fields; AMOUNT must be above zero, NAME must not be the quoted text
  // O'Brien (checks that name no field belong to their field and run when it is set).
  void OpenChecked() {
    MakeItems(5);
    table = NewTable("ITEMS");
    table->GetFieldDefs()->Update();
    for (int i = 0; i < table->GetFieldDefs()->Count(); ++i) table->GetFieldDefs()->Items(i)->CreateField(table);
    host::TField* amount = table->FieldByName("AMOUNT");
    amount->SetCustomConstraint("> 0");
    amount->SetConstraintErrorMessage("Bad amount");
    host::TField* name = table->FieldByName("NAME");
    name->SetCustomConstraint("<> 'O''Brien'");
    name->SetConstraintErrorMessage("Bad name");
    table->Open();
  }

  template <typename F>
  static std::string ErrorOf(F Action) {
    try {
      Action();
    } catch (const kx::EKxDatabaseError& e) {
      return e.Message();
    }
    return "";
  }
};

TEST_F(ConstraintsTest, AValueIsCheckedWhenSetAndARejectedOneLeavesTheRecord) {
  OpenChecked();
  struct Case {
    const char* row;
    const char* field;
    host::Variant value;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {"positive below ID", "AMOUNT", host::Variant(2.5), ""},
      {"zero", "AMOUNT", host::Variant(0.0), "Bad amount"},
      {"negative", "AMOUNT", host::Variant(-1.0), "Bad amount"},
      {"small positive", "AMOUNT", host::Variant(0.001), ""},
      {"quoted name", "NAME", host::Variant("O'Brien"), "Bad name"},
      {"other name", "NAME", host::Variant("O'Hara"), ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(table->FindKey({host::Variant(3)})) << c.row;
    const host::Variant before = table->FieldByName(c.field)->GetValue();
    table->Edit();
    const std::string error = ErrorOf([&] { table->FieldByName(c.field)->SetValue(c.value); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.row << ": " << error;
    EXPECT_EQ(error.empty(), std::string(c.error).empty()) << c.row << ": " << error;
    const host::Variant now = table->FieldByName(c.field)->GetValue();
    EXPECT_EQ(now.AsString(), (error.empty() ? c.value : before).AsString()) << c.row;
    table->Cancel();
  }
}

TEST_F(ConstraintsTest, InsertChecksTheNewRecordAndAnAcceptedValueIsPosted) {
  OpenChecked();
  table->Insert();
  table->FieldByName("ID")->SetAsInteger(10);
  EXPECT_NE(ErrorOf([&] { table->FieldByName("AMOUNT")->SetAsFloat(-10.0); }).find("Bad amount"), std::string::npos);
  EXPECT_TRUE(table->FieldByName("AMOUNT")->GetIsNull());
  table->FieldByName("AMOUNT")->SetAsFloat(9.5);
  table->FieldByName("NAME")->SetAsString("ten");
  table->Post();
  ASSERT_TRUE(table->FindKey({host::Variant(10)}));
  EXPECT_DOUBLE_EQ(table->FieldByName("AMOUNT")->GetAsFloat(), 9.5);
}

// Key values are searched for, not stored: a key that breaks a field check still searches.
TEST_F(ConstraintsTest, KeyValuesAreNotChecked) {
  OpenChecked();
  table->FieldByName("ID")->SetCustomConstraint("> 0");
  table->Close();
  table->Open();
  EXPECT_FALSE(table->FindKey({host::Variant(-1)}));
  table->Edit();
  EXPECT_FALSE(ErrorOf([&] { table->FieldByName("ID")->SetAsInteger(-1); }).empty());
  table->Cancel();
}

}  // namespace
}  // namespace rcxtest
