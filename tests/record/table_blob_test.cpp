// Long values through the table component: read and written with exactly their bytes, directly
// and through cached updates; the BLOB stream's pieces at offsets, truncation, the prepared
// insert and the BLOB cache.
#include <random>

#include "common/kxconst.h"
#include "platform/db/fields.h"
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


// A value of Size bytes that differs at every offset within a period longer than the pieces.
std::string Pattern(std::size_t Size, unsigned Seed) {
  std::string value(Size, '\0');
  std::mt19937 random(Seed);
  for (char& c : value) c = static_cast<char>(random());
  return value;
}

std::unique_ptr<host::TStream> Stream(kx::TKxTable* Table, const char* Field, host::TBlobStreamMode Mode) {
  return Table->CreateBlobStream(Table->FieldByName(Field), Mode);
}

// Writes Value through a write stream in pieces of Piece bytes.
void WritePieces(kx::TKxTable* Table, const std::string& Value, std::size_t Piece) {
  auto stream = Stream(Table, "DATA", host::bmWrite);
  for (std::size_t at = 0; at < Value.size(); at += Piece) {
    const auto n = static_cast<std::int64_t>(std::min(Piece, Value.size() - at));
    ASSERT_EQ(stream->Write(Value.data() + at, n), n);
  }
}

// Reads the whole value through a read stream in pieces of Piece bytes.
std::string ReadPieces(kx::TKxTable* Table, std::size_t Piece, const char* Field = "DATA") {
  auto stream = Stream(Table, Field, host::bmRead);
  std::string value;
  std::string piece(Piece, '\0');
  for (;;) {
    const std::int64_t n = stream->Read(piece.data(), static_cast<std::int64_t>(Piece));
    if (n <= 0) break;
    value.append(piece.data(), static_cast<std::size_t>(n));
  }
  return value;
}

TEST_F(BlobTest, PiecewiseWritesAndReadsAreByteExactAtEverySize) {
  OpenTable("DOCS");
  const std::size_t sizes[] = {0, 1, 64 * 1024, 10 * 1024 * 1024};
  std::int32_t id = 0;
  for (std::size_t size : sizes) {
    const std::string value = Pattern(size, static_cast<unsigned>(size));
    table->Append();
    table->FieldByName("ID")->SetAsInteger(++id);
    WritePieces(table, value, 64 * 1024);
    table->Post();
    EXPECT_EQ(Stored(id), size == 0 ? "<null>" : value) << size;
    // Read back with pieces that do not divide the value, from a freshly read record.
    table->Refresh();
    ASSERT_TRUE(table->Locate("ID", host::Variant(id), {}));
    EXPECT_EQ(Stream(table, "DATA", host::bmRead)->Size(), static_cast<std::int64_t>(size));
    EXPECT_TRUE(ReadPieces(table, 64 * 1024 - 1) == value) << size;
    EXPECT_EQ(table->FieldByName("DATA")->GetIsNull(), size == 0) << size;
  }
}

TEST_F(BlobTest, WritesAtOffsetsKeepTheRestAndTruncateCuts) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("DATA")->SetAsString("0123456789");
  table->Post();
  table->Close();
  table->Open();
  struct Step {
    const char* what;
    std::int64_t at;
    const char* write;  // nullptr: truncate at `at`
    std::string stored;
  };
  const Step steps[] = {
      {"inside keeps the tail", 3, "ab", "012ab56789"},
      {"across the end grows", 8, "XYZ", "012ab567XYZ"},
      {"past the end fills the gap with zeros", 13, "!", std::string("012ab567XYZ\0\0!", 14)},
      {"truncate cuts", 5, nullptr, "012ab"},
      {"truncate past the end changes nothing", 9, nullptr, "012ab"},
      {"truncate at 0 makes the value null", 0, nullptr, "<null>"},
  };
  for (const Step& step : steps) {
    table->Edit();
    {
      auto stream = Stream(table, "DATA", host::bmReadWrite);
      stream->Seek(step.at, host::soFromBeginning);
      if (step.write != nullptr) {
        EXPECT_EQ(stream->Write(step.write, static_cast<std::int64_t>(std::strlen(step.write))),
                  static_cast<std::int64_t>(std::strlen(step.write)));
      } else {
        dynamic_cast<kx::TKxBlobStream&>(*stream).Truncate();
      }
    }
    table->Post();
    EXPECT_EQ(Stored(1), step.stored) << step.what;
  }
  EXPECT_TRUE(table->FieldByName("DATA")->GetIsNull());
  EXPECT_EQ(ReadPieces(table, 7), "");
}

TEST_F(BlobTest, KnownSizeFollowsTheWrites) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  auto stream = Stream(table, "DATA", host::bmReadWrite);
  EXPECT_EQ(stream->Size(), 0);  // the size is now known
  stream->Write("0123456789", 10);
  stream->Write("abcde", 5);
  EXPECT_EQ(stream->Size(), 15);
  stream->Seek(0, host::soFromBeginning);
  std::string back(15, '\0');
  EXPECT_EQ(stream->Read(back.data(), 100), 15);  // the prepared record holds what was written
  EXPECT_EQ(back, "0123456789abcde");
  stream.reset();
  table->Post();
  EXPECT_EQ(Stored(1), "0123456789abcde");
}

TEST_F(BlobTest, WrongDirectionsAreRefused) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  char byte = 0;
  EXPECT_EQ(ErrorOf([&] { Stream(table, "DATA", host::bmWrite)->Read(&byte, 1); }),
            std::string(kx::SKxBlobWriteOnly.Text()) + ". Component is Table1");
  table->Post();
  table->Edit();
  EXPECT_EQ(ErrorOf([&] { Stream(table, "DATA", host::bmRead)->Write(&byte, 1); }),
            std::string(kx::SKxBlobReadOnly.Text()) + ". Component is Table1");
  table->Cancel();
}

TEST_F(BlobTest, AWholeReadFillsTheCacheForTheNextStream) {
  OpenTable("DOCS");
  const std::string value = Pattern(1000, 3);
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("DATA")->SetAsString(value);
  table->Post();
  table->Close();
  table->Open();
  {
    auto first = Stream(table, "DATA", host::bmRead);
    EXPECT_FALSE(dynamic_cast<kx::TKxBlobStream&>(*first).GetCached());
  }
  EXPECT_EQ(ReadPieces(table, 100), value);
  auto second = Stream(table, "DATA", host::bmRead);
  EXPECT_TRUE(dynamic_cast<kx::TKxBlobStream&>(*second).GetCached());
  std::string back(1000, '\0');
  EXPECT_EQ(second->Read(back.data(), 1000), 1000);
  EXPECT_EQ(back, value);
  // A read with a gap does not fill it.
  table->Close();
  table->Open();
  {
    auto gap = Stream(table, "DATA", host::bmRead);
    gap->Seek(10, host::soFromBeginning);
    EXPECT_EQ(gap->Read(back.data(), 1000), 990);
  }
  EXPECT_FALSE(dynamic_cast<kx::TKxBlobStream&>(*Stream(table, "DATA", host::bmRead)).GetCached());
}

TEST_F(BlobTest, CachedEditsChangeOnlyTheEntryUntilApplied) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->FieldByName("DATA")->SetAsString("0123456789");
  table->Post();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(2);
  table->FieldByName("DATA")->SetAsString("gone");
  table->Post();
  table->Close();
  table->SetCachedUpdates(true);
  table->Open();
  ASSERT_TRUE(table->Locate("ID", host::Variant(1), {}));
  table->Edit();
  {
    auto stream = Stream(table, "DATA", host::bmReadWrite);
    stream->Seek(3, host::soFromBeginning);
    stream->Write("ab", 2);
    EXPECT_EQ(stream->Size(), 10);
  }
  EXPECT_EQ(ReadPieces(table, 4), "012ab56789");
  table->Post();
  EXPECT_EQ(Stored(1), "0123456789");  // the record manager is untouched
  EXPECT_EQ(ReadPieces(table, 3), "012ab56789");
  ASSERT_TRUE(table->Locate("ID", host::Variant(2), {}));
  table->Edit();
  {
    auto stream = Stream(table, "DATA", host::bmReadWrite);
    dynamic_cast<kx::TKxBlobStream&>(*stream).Truncate();
  }
  EXPECT_TRUE(table->FieldByName("DATA")->GetIsNull());
  table->Post();
  EXPECT_EQ(Stored(2), "gone");
  // An inserted record's value lives in its entry.
  const std::string big = Pattern(64 * 1024 + 3, 9);
  table->Append();
  table->FieldByName("ID")->SetAsInteger(3);
  WritePieces(table, big, 1000);
  table->Post();
  EXPECT_TRUE(ReadPieces(table, 4096) == big);
  table->ApplyUpdates();
  table->CommitUpdates();
  EXPECT_EQ(Stored(1), "012ab56789");
  EXPECT_EQ(Stored(2), "<null>");
  EXPECT_TRUE(Stored(3) == big);
}

// Written bytes live in the prepared record: a cancel drops them with it.
TEST_F(BlobTest, CancelLeavesTheStoredValue) {
  OpenTable("DOCS");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  WritePieces(table, "written into the prepared record", 5);
  EXPECT_EQ(ReadPieces(table, 6), "written into the prepared record");
  table->Cancel();
  EXPECT_EQ(Ids(), std::vector<std::int32_t>{});
  table->Append();
  table->FieldByName("ID")->SetAsInteger(2);
  table->FieldByName("DATA")->SetAsString("kept");
  table->Post();
  table->Close();
  table->Open();
  table->Edit();
  WritePieces(table, "dropped", 3);
  EXPECT_EQ(ReadPieces(table, 2), "dropped");
  table->Cancel();
  EXPECT_EQ(Stored(2), "kept");
  EXPECT_EQ(ReadPieces(table, 3), "kept");
}

}  // namespace
}  // namespace rcxtest
