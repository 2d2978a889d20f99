// Long values through the table component: read and written with exactly their bytes, directly
// and through cached updates.
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

class BlobTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    const std::uint32_t h = MakeTable("DOCS", {{"ID", kInteger, 4}, {"DATA", kBlob, 0}, {"NOTE", kMemo, 0}}, "ID");
    VoskCloseTable(ses, h);
  }

  // The stored bytes of DATA of record Id, read through a raw cursor.
  std::string Stored(std::int32_t id, std::uint32_t column = 2) {
    std::uint32_t h = 0;
    EXPECT_EQ(VoskOpenTable(ses, db, "DOCS", 0, 0, &h), 0);
    std::string bytes;
    for (std::uint32_t move = RCX_MoveFirst; VoskMove(ses, h, move) == 0; move = RCX_MoveNext) {
      std::int32_t value = 0;
      std::uint32_t length = 0;
      VoskRetrieveColumn(ses, h, 1, &value, 4, &length, nullptr);
      if (value != id) continue;
      std::uint32_t size = 0;
      if (VoskRetrieveColumn(ses, h, column, nullptr, 0, &size, nullptr) == 1004) {
        bytes = "<null>";
        break;
      }
      bytes.resize(size);
      if (size > 0) {
        EXPECT_EQ(VoskRetrieveColumn(ses, h, column, bytes.data(), size, &length, nullptr), 0);
      }
    }
    VoskCloseTable(ses, h);
    return bytes;
  }
};

const std::string kBinary("\x01\x00\x02\xff", 4);

TEST_F(BlobTest, BinaryAndMemoValuesKeepExactlyTheirBytes) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("DATA")->SetAsString(kBinary);
  table->FieldByName("NOTE")->SetAsString("hello");
  table->Post();
  EXPECT_EQ(Stored(1), kBinary);
  EXPECT_EQ(Stored(1, 3), "hello");
  table->Close();
  table->Open();
  EXPECT_EQ(table->FieldByName("DATA")->GetAsString(), kBinary);
  EXPECT_EQ(table->FieldByName("NOTE")->GetAsString(), "hello");
  // Editing another field leaves the long values alone; clearing one makes it NULL.
  table->Edit();
  table->FieldByName("NOTE")->SetAsString("");
  table->Post();
  EXPECT_EQ(Stored(1), kBinary);
  EXPECT_EQ(Stored(1, 3), "<null>");
}

TEST_F(BlobTest, CachedUpdatesWriteBinaryValuesByteForByte) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("DATA")->SetAsString("first");
  table->Post();
  table->Close();
  table->SetCachedUpdates(true);
  table->Open();
  for (int round = 0; round < 3; ++round) {
    table->Edit();
    table->FieldByName("DATA")->SetAsString(kBinary);
    table->Post();
    table->ApplyUpdates();
    table->CommitUpdates();
    // Applying again and again appends nothing.
    EXPECT_EQ(Stored(1), kBinary) << "round " << round;
  }
  table->Append();
  table->FieldByName("ID")->SetAsInteger(2);
  table->FieldByName("DATA")->SetAsString(kBinary);
  table->Post();
  table->ApplyUpdates();
  table->CommitUpdates();
  EXPECT_EQ(Stored(2), kBinary);
}

}  // namespace
}  // namespace rcxtest
