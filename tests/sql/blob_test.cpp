// Long values of the SQL dataset on both DBMSs: memo (multibyte UTF-8) and binary (with zero
// bytes) values of sizes around the on-demand limit and of 1 MB, written through fields and
// BLOB streams by edits, inserts and cached updates, read back byte for byte through fields,
// streams at offsets and straight from the table; null against empty; streams that only read.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sql/sqldataset.h"
#include "tests/sql/long_values.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;

class SqlBlob : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    binaryType = GetParam() == Dbms::PostgreSQL ? "BYTEA" : "BLOB";
    memoType = "TEXT";
    if (GetParam() == Dbms::MariaDB) {
      // MariaDB's TEXT and BLOB hold 64 KB at most, and its default character set may lack
      // four-byte UTF-8.
      binaryType = "LONGBLOB";
      memoType = "LONGTEXT CHARACTER SET utf8mb4";
    }
    dropTable(db.get(), "kxb_vals");
    db->Execute("CREATE TABLE kxb_vals (id INTEGER PRIMARY KEY, memo " + memoType + ", data " + binaryType + ")");
  }
  void TearDown() override {
    if (db) dropTable(db.get(), "kxb_vals");
  }

  QueryPtr makeQuery(const std::string& sql, bool live = true) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText(sql);
    q->SetRequestLive(live);
    return q;
  }

  void insertRaw(int id, const std::optional<std::string>& memo, const std::optional<Bytes>& data,
                 const std::string& table = "kxb_vals") {
    InsertLongValues(db.get(), table, id, memo, data);
  }
  std::optional<Bytes> stored(const std::string& column, int id, const std::string& table = "kxb_vals") {
    return StoredLongValue(db.get(), table, column, id);
  }

  bool rowExists(int id) {
    Query r(db.get(), "SELECT id FROM kxb_vals WHERE id = " + std::to_string(id));
    return r.fetch();
  }

  static Bytes readStream(TKxQuery* q, const char* field, std::size_t chunk = 7000) {
    return ReadByStream(q, field, chunk);
  }
  static void writeStream(TKxQuery* q, const char* field, const Bytes& value, std::size_t chunk = 65536) {
    WriteByStream(q, field, value, chunk);
  }

  DatabasePtr db;
  std::string binaryType;
  std::string memoType;
};

// ---- written by edits, inserts and cached updates, read back byte for byte ------------------

enum class Path { Edit, Insert, CachedEdit, CachedInsert };

TEST_P(SqlBlob, ValuesRoundTripByteExactOnEveryPath) {
  const std::size_t sizes[] = {0, 1, 1024, 1025, kMB};
  const struct {
    const char* Name;
    Path How;
  } paths[] = {{"edit", Path::Edit},
               {"insert", Path::Insert},
               {"cached edit", Path::CachedEdit},
               {"cached insert", Path::CachedInsert}};
  int id = 0;
  for (const auto& path : paths) {
    for (std::size_t size : sizes) {
      ++id;
      const std::string label = std::string(path.Name) + ", " + std::to_string(size) + " bytes";
      const std::string memo = MemoOf(size);
      const Bytes data = BinaryOf(size);
      const bool editing = path.How == Path::Edit || path.How == Path::CachedEdit;
      const bool cached = path.How == Path::CachedEdit || path.How == Path::CachedInsert;
      // An edited row starts with values of another size (over the 1024-byte limit for the
      // binary one, so that it is read on demand).
      if (editing) insertRaw(id, std::string("old ") + MemoOf(3000), BinaryOf(2000));
      {
        QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals ORDER BY id");
        q->SetCachedUpdates(cached);
        q->Open();
        if (editing) {
          ASSERT_TRUE(q->Locate("id", Variant(id), {})) << label;
          q->Edit();
        } else {
          q->Append();
          q->FieldByName("id")->SetAsInteger(id);
        }
        // The memo through its field, the binary value through a stream in pieces.
        q->FieldByName("memo")->SetAsString(memo);
        writeStream(q.get(), "data", data);
        // Before the post the record shows what was written.
        EXPECT_TRUE(Same(q->FieldByName("memo")->GetAsString(), memo)) << label;
        EXPECT_EQ(q->FieldByName("data")->GetIsNull(), size == 0) << label;
        q->Post();
        if (cached) {
          // Nothing reaches the table before the updates are applied.
          if (editing) {
            EXPECT_TRUE(Same(stored("data", id).value_or(Bytes{}), BinaryOf(2000))) << label;
          } else {
            EXPECT_FALSE(rowExists(id)) << label;
          }
          q->ApplyUpdates();
        }
        // The dataset's own row after the write.
        ASSERT_TRUE(q->Locate("id", Variant(id), {})) << label;
        EXPECT_TRUE(Same(q->FieldByName("memo")->GetAsString(), memo)) << label;
        EXPECT_TRUE(Same(readStream(q.get(), "data"), data)) << label;
      }
      // The table, read by the driver alone: an empty value is stored as NULL.
      const std::optional<Bytes> memoStored = stored("memo", id);
      const std::optional<Bytes> dataStored = stored("data", id);
      if (size == 0) {
        EXPECT_FALSE(memoStored.has_value()) << label;
        EXPECT_FALSE(dataStored.has_value()) << label;
      } else {
        ASSERT_TRUE(memoStored.has_value() && dataStored.has_value()) << label;
        EXPECT_TRUE(Same(*memoStored, memo)) << label;
        EXPECT_TRUE(Same(*dataStored, data)) << label;
      }
      // A new query reads it through fields (on demand above 1024 bytes).
      QueryPtr check = makeQuery("SELECT id, memo, data FROM kxb_vals WHERE id = " + std::to_string(id), false);
      check->Open();
      EXPECT_TRUE(Same(check->FieldByName("memo")->GetAsString(), memo)) << label;
      const TBytes read = check->FieldByName("data")->GetAsBytes();
      EXPECT_TRUE(Same(read, data)) << label;
      EXPECT_EQ(check->FieldByName("data")->GetIsNull(), size == 0) << label;
    }
  }
}

TEST_P(SqlBlob, NullAndEmptyValues) {
  insertRaw(1, std::nullopt, std::nullopt);
  insertRaw(2, std::string(), Bytes{});
  insertRaw(3, std::string("x"), Bytes{0});
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals ORDER BY id");
  q->Open();
  const struct {
    int Id;
    bool Null;
    std::string Memo;
    Bytes Data;
  } rows[] = {{1, true, "", {}}, {2, true, "", {}}, {3, false, "x", {0}}};
  for (const auto& r : rows) {
    ASSERT_TRUE(q->Locate("id", Variant(r.Id), {}));
    // The framework's BLOB fields know no empty value apart from null.
    EXPECT_EQ(q->FieldByName("memo")->GetIsNull(), r.Null) << r.Id;
    EXPECT_EQ(q->FieldByName("data")->GetIsNull(), r.Null) << r.Id;
    EXPECT_EQ(q->FieldByName("memo")->GetAsString(), r.Memo) << r.Id;
    EXPECT_EQ(readStream(q.get(), "data"), r.Data) << r.Id;
    std::unique_ptr<TStream> s = q->CreateBlobStream(q->FieldByName("memo"), bmRead);
    EXPECT_EQ(s->Size(), static_cast<std::int64_t>(r.Memo.size())) << r.Id;
  }
  // Clearing a value writes NULL.
  ASSERT_TRUE(q->Locate("id", Variant(3), {}));
  q->Edit();
  q->FieldByName("memo")->Clear();
  q->FieldByName("data")->SetAsString("");
  EXPECT_TRUE(q->FieldByName("memo")->GetIsNull());
  q->Post();
  EXPECT_FALSE(stored("memo", 3).has_value());
  EXPECT_FALSE(stored("data", 3).has_value());
}

// ---- streams ---------------------------------------------------------------------------------

TEST_P(SqlBlob, StreamReadsPiecesAtOffsets) {
  const Bytes data = BinaryOf(kMB + 17);
  insertRaw(1, MemoOf(5000), data);
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals", false);
  q->Open();
  std::unique_ptr<TStream> s = q->CreateBlobStream(q->FieldByName("data"), bmRead);
  EXPECT_EQ(s->Size(), static_cast<std::int64_t>(data.size()));
  const struct {
    std::int64_t At;
    std::int64_t Count;
  } reads[] = {{0, 1}, {1, 1023}, {1023, 2}, {1024, 1}, {65535, 70000}, {static_cast<std::int64_t>(data.size()) - 5, 100}};
  for (const auto& r : reads) {
    EXPECT_EQ(s->Seek(r.At, soFromBeginning), r.At);
    Bytes piece(static_cast<std::size_t>(r.Count));
    const std::int64_t expected = std::min<std::int64_t>(r.Count, static_cast<std::int64_t>(data.size()) - r.At);
    ASSERT_EQ(s->Read(piece.data(), r.Count), expected) << r.At;
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + expected, data.begin() + r.At)) << r.At;
    EXPECT_EQ(s->Position(), r.At + expected);
  }
  // At and past the end nothing is read and the position stays.
  for (std::int64_t at : {static_cast<std::int64_t>(data.size()), static_cast<std::int64_t>(data.size()) + 10}) {
    s->Seek(at, soFromBeginning);
    std::uint8_t b = 0;
    EXPECT_EQ(s->Read(&b, 1), 0);
    EXPECT_EQ(s->Position(), at);
  }
  // The wrong direction is refused.
  EXPECT_EQ(ErrorOf([&] { s->Write("x", 1); }).rfind("BLOB stream read only", 0), 0u);
}

TEST_P(SqlBlob, StreamThatOnlyReadsWritesNothing) {
  insertRaw(1, std::string("before"), BinaryOf(3000));
  insertRaw(2, std::string("before"), BinaryOf(3000));
  for (const bool cached : {false, true}) {
    const int id = cached ? 2 : 1;
    QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals ORDER BY id");
    q->SetCachedUpdates(cached);
    q->Open();
    ASSERT_TRUE(q->Locate("id", Variant(id), {}));
    const Bytes seen = readStream(q.get(), "data");
    // Someone else changes both values after the dataset read them.
    db->Execute("UPDATE kxb_vals SET memo = 'behind', data = NULL WHERE id = " + std::to_string(id));
    q->Edit();
    q->FieldByName("id")->SetAsInteger(id);
    for (const char* field : {"memo", "data"}) {
      std::unique_ptr<TStream> s = q->CreateBlobStream(q->FieldByName(field), bmReadWrite);
      Bytes all(static_cast<std::size_t>(s->Size()) + 1);
      s->Read(all.data(), static_cast<std::int64_t>(all.size()));
    }
    q->Post();
    if (cached) q->ApplyUpdates();
    EXPECT_EQ(AsText(stored("memo", id).value_or(Bytes{})), "behind") << cached;
    EXPECT_FALSE(stored("data", id).has_value()) << cached;
    EXPECT_EQ(seen, BinaryOf(3000));
  }
}

TEST_P(SqlBlob, ReadWriteStreamChangesPartOfTheValue) {
  const Bytes data = BinaryOf(4000);
  insertRaw(1, std::string("0123456789"), data);
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals");
  q->Open();
  q->Edit();
  {
    std::unique_ptr<TStream> s = q->CreateBlobStream(q->FieldByName("data"), bmReadWrite);
    s->Seek(3990, soFromBeginning);
    const Bytes tail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    s->WriteBuffer(tail.data(), static_cast<std::int64_t>(tail.size()));
    std::unique_ptr<TStream> m = q->CreateBlobStream(q->FieldByName("memo"), bmReadWrite);
    m->Seek(4, soFromBeginning);
    m->SetSize(4);
  }
  q->Post();
  Bytes expected = data;
  expected.resize(3990);
  for (std::uint8_t b = 1; b <= 15; ++b) expected.push_back(b);
  EXPECT_TRUE(Same(stored("data", 1).value_or(Bytes{}), expected));
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "0123");
}

TEST_P(SqlBlob, CancelDropsWrittenValues) {
  insertRaw(1, std::string("kept"), BinaryOf(10));
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals");
  q->Open();
  q->Edit();
  q->FieldByName("memo")->SetAsString("dropped");
  writeStream(q.get(), "data", BinaryOf(5000));
  q->Cancel();
  EXPECT_EQ(q->FieldByName("memo")->GetAsString(), "kept");
  EXPECT_EQ(readStream(q.get(), "data"), BinaryOf(10));
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "kept");
  // The next edit does not write them either.
  q->Edit();
  q->FieldByName("id")->SetAsInteger(1);
  q->Post();
  EXPECT_TRUE(Same(stored("data", 1).value_or(Bytes{}), BinaryOf(10)));
}

// ---- rows the values are read from ----------------------------------------------------------

TEST_P(SqlBlob, OnDemandValueOfRowDeletedBehindTheDataSet) {
  insertRaw(1, std::string("short"), BinaryOf(5000));
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals", false);
  q->Open();
  EXPECT_EQ(q->FieldByName("memo")->GetAsString(), "short");  // loaded at fetch
  db->Execute("DELETE FROM kxb_vals WHERE id = 1");
  EXPECT_EQ(ErrorOf([&] { q->FieldByName("data")->GetAsBytes(); }).rfind("No records found", 0), 0u);
}

TEST_P(SqlBlob, RowsWithoutKeyBringTheirValuesAlong) {
  // No key: two rows identical apart from their long values cannot be told apart by a
  // condition, so their values are read with the rows (whole, past the driver's column size
  // for text); the same for a join.
  dropTable(db.get(), "kxb_nokey");
  db->Execute("CREATE TABLE kxb_nokey (id INTEGER, memo " + memoType + ", data " + binaryType + ")");
  insertRaw(1, MemoOf(3000), BinaryOf(3000), "kxb_nokey");
  insertRaw(1, MemoOf(70000), BinaryOf(70000), "kxb_nokey");
  insertRaw(1, std::string("keyed"), BinaryOf(6000));
  // MariaDB sorts long values by their first max_sort_length bytes (1024), where these two
  // are equal: there the longer one is put first by its length.
  const bool maria = GetParam() == Dbms::MariaDB;
  const std::string queries[] = {
      std::string("SELECT id, memo, data FROM kxb_nokey ORDER BY ") + (maria ? "LENGTH(memo) DESC" : "memo"),
      std::string("SELECT n.id, n.memo, n.data, v.memo AS other FROM kxb_nokey n JOIN kxb_vals v ON v.id = n.id "
                  "ORDER BY ") + (maria ? "LENGTH(n.memo) DESC" : "n.memo")};
  // Where the memos part, 'a' sorts before 'x': the longer one comes first.
  const std::size_t order[] = {70000, 3000};
  for (const std::string& sql : queries) {
    QueryPtr q = makeQuery(sql, false);
    q->Open();
    for (std::size_t size : order) {
      EXPECT_TRUE(Same(q->FieldByName("memo")->GetAsString(), MemoOf(size))) << sql << " " << size;
      EXPECT_TRUE(Same(q->FieldByName("data")->GetAsBytes(), BinaryOf(size))) << sql << " " << size;
      q->Next();
    }
  }
  dropTable(db.get(), "kxb_nokey");
}

TEST_P(SqlBlob, SetBlobColumnWritesTheRowAtOnce) {
  insertRaw(1, std::string("a"), BinaryOf(10));
  insertRaw(2, std::string("b"), BinaryOf(10));
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals ORDER BY id");
  q->Open();
  const Bytes value = BinaryOf(3000);
  q->SetBlobColumn(3, value.data(), false, static_cast<std::int32_t>(value.size()));
  EXPECT_TRUE(Same(stored("data", 1).value_or(Bytes{}), value));
  EXPECT_TRUE(Same(readStream(q.get(), "data"), value));
  EXPECT_TRUE(Same(stored("data", 2).value_or(Bytes{}), BinaryOf(10))) << "only the current row";
  // Size 0 stores NULL; a row gone behind the dataset is refused.
  q->SetBlobColumn(2, nullptr, false, 0);
  EXPECT_FALSE(stored("memo", 1).has_value());
  EXPECT_TRUE(q->FieldByName("memo")->GetIsNull());
  q->Next();
  db->Execute("DELETE FROM kxb_vals WHERE id = 2");
  EXPECT_EQ(ErrorOf([&] { q->SetBlobColumn(2, "x", false, 1); }).rfind("No records found", 0), 0u);
}

TEST_P(SqlBlob, LoadBlobOnOpenOffReadsEveryValueOnDemand) {
  insertRaw(1, std::string("small"), BinaryOf(5));
  QueryPtr q = makeQuery("SELECT id, memo, data FROM kxb_vals");
  q->SetLoadBlobOnOpen(false);
  q->SetCachedUpdates(true);
  q->Open();
  db->Execute("UPDATE kxb_vals SET memo = 'changed behind' WHERE id = 1");
  EXPECT_EQ(q->FieldByName("memo")->GetAsString(), "changed behind");
  // A cached edit starts from the values it found and writes only the one that changed.
  q->Edit();
  q->FieldByName("memo")->SetAsString("mine");
  q->Post();
  db->Execute("UPDATE kxb_vals SET data = NULL WHERE id = 1");
  q->ApplyUpdates();
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "mine");
  EXPECT_FALSE(stored("data", 1).has_value());
}

INSTANTIATE_TEST_SUITE_P(Dbms, SqlBlob, kxtest::AllDbms(), kxtest::DbmsName);

}  // namespace
}  // namespace kxtest
