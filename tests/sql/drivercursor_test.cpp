// The SQL dataset over the driver's scrollable cursor (CursorType ctDynamic): scrolling both
// ways with BOF/EOF and row numbers, filters, bookmarks, positioned writes with nulls, and the
// driver's own diagnostics when a write fails. On PostgreSQL psqlodbc scrolls and fetches by
// bookmark, but refuses positioned statements (the server knows no cursor of that name).
// Long values written through streams and fields go into the positioned UPDATE or the INSERT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sqldataset.h"
#include "tests/sql/long_values.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;

class SqlDriverCursor : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    dropTable(db.get(), "kxdc_rows");
    db->Execute("CREATE TABLE kxdc_rows (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DOUBLE PRECISION)");
    for (int i = 1; i <= 6; ++i) {
      const std::string name = i == 4 ? "NULL" : "'n" + std::to_string(i) + "'";
      db->Execute("INSERT INTO kxdc_rows VALUES (" + std::to_string(i) + ", " + name + ", " + std::to_string(i) + ".5)");
    }
  }
  void TearDown() override {
    if (db) dropTable(db.get(), "kxdc_rows");
  }
  // MariaDB's driver gives a static, read-only cursor: rows are browsed, never written.
  bool readOnly() const { return GetParam() == Dbms::MariaDB; }

  QueryPtr cursorQuery(const std::string& sql, bool live = false, bool bookmarks = true) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText(sql);
    q->SetCursorType(kx::ctDynamic);
    q->SetBookmarksEnabled(bookmarks);
    q->SetRequestLive(live);
    q->Open();
    return q;
  }
  // The stored rows as "id:name:amount", nulls as "-".
  std::vector<std::string> Stored() {
    std::vector<std::string> rows;
    Query r(db.get(), "SELECT id, name, amount FROM kxdc_rows ORDER BY id");
    while (r.fetch()) {
      SQLINTEGER id = 0;
      char name[64] = {};
      double amount = 0;
      SQLLEN nameInd = 0, amountInd = 0;
      SQLGetData(r.get(), 1, SQL_C_SLONG, &id, 0, nullptr);
      SQLGetData(r.get(), 2, SQL_C_CHAR, name, sizeof name, &nameInd);
      SQLGetData(r.get(), 3, SQL_C_DOUBLE, &amount, 0, &amountInd);
      rows.push_back(std::to_string(id) + ":" + (nameInd == SQL_NULL_DATA ? "-" : name) + ":" +
                     (amountInd == SQL_NULL_DATA ? "-" : std::to_string(amount).substr(0, 4)));
    }
    return rows;
  }

  DatabasePtr db;
};

TEST_P(SqlDriverCursor, ScrollsBothWaysWithBofEofRowNumbersAndFilters) {
  QueryPtr q = cursorQuery("SELECT id, name, amount FROM kxdc_rows ORDER BY id");
  EXPECT_EQ(q->GetCursorType(), kx::ctDynamic);
  EXPECT_FALSE(q->IsSequenced());
  EXPECT_EQ(q->GetRecordCount(), -1);  // the driver's cursor does not say
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Backward(q.get()), (std::vector<int>{6, 5, 4, 3, 2, 1}));

  q->First();
  EXPECT_TRUE(q->GetBof());
  EXPECT_EQ(q->GetRecNo(), 1);
  q->Prior();  // before the first row: stays on it
  EXPECT_TRUE(q->GetBof());
  EXPECT_EQ(Id(q.get()), 1);
  EXPECT_EQ(q->MoveBy(3), 3);
  EXPECT_EQ(Id(q.get()), 4);
  EXPECT_EQ(q->GetRecNo(), 4);
  EXPECT_TRUE(q->FieldByName("name")->GetIsNull());
  EXPECT_DOUBLE_EQ(q->FieldByName("amount")->GetAsFloat(), 4.5);
  q->Last();
  q->Next();
  EXPECT_TRUE(q->GetEof());
  EXPECT_EQ(Id(q.get()), 6);

  // A filter needs the cursor before the first (after the last) row.
  q->SetFilterText("id > 2 AND id < 6");
  q->SetFiltered(true);
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(Backward(q.get()), (std::vector<int>{5, 4, 3}));
  q->SetFiltered(false);

  // An empty result: BOF and EOF at once.
  q->Close();
  q->SetSQLText("SELECT id, name FROM kxdc_rows WHERE id > :lo");
  q->ParamByName("lo")->SetAsInteger(10);
  q->Open();
  EXPECT_TRUE(q->GetBof());
  EXPECT_TRUE(q->GetEof());
  EXPECT_TRUE(q->IsEmpty());
}

TEST_P(SqlDriverCursor, BookmarksFetchTheirRowAndLocateSteps) {
  QueryPtr q = cursorQuery("SELECT id, name FROM kxdc_rows ORDER BY id");
  q->First();
  q->MoveBy(4);
  ASSERT_EQ(Id(q.get()), 5);
  const TBookmark five = q->GetBookmark();
  q->First();
  const TBookmark one = q->GetBookmark();
  EXPECT_TRUE(q->BookmarkValid(five));
  q->GotoBookmark(five);
  EXPECT_EQ(Id(q.get()), 5);
  EXPECT_EQ(q->FieldByName("name")->GetAsString(), "n5");
  q->Next();
  EXPECT_EQ(Id(q.get()), 6);  // scrolling goes on from the bookmarked row
  q->GotoBookmark(one);
  EXPECT_EQ(Id(q.get()), 1);

  EXPECT_TRUE(q->Locate("name", Variant(std::string("n3")), {}));
  EXPECT_EQ(Id(q.get()), 3);
  EXPECT_FALSE(q->Locate("name", Variant(std::string("none")), {}));
  EXPECT_EQ(Id(q.get()), 3);  // back where it was

  // Switching the kind of cursor needs a closed dataset.
  EXPECT_NE(ErrorOf([&] { q->SetCursorType(kx::ctCached); }), "<no exception>");
  q->Close();
  q->SetCursorType(kx::ctCached);
  q->Open();
  EXPECT_EQ(q->GetRecordCount(), 6);
}

TEST_P(SqlDriverCursor, PositionedWritesWithNulls) {
  QueryPtr q = cursorQuery("SELECT id, name, amount FROM kxdc_rows ORDER BY id", true);
  if (readOnly()) {
    EXPECT_FALSE(q->GetCanModify());
    EXPECT_NE(ErrorOf([&] { q->Edit(); }), "<no exception>");
    return;
  }
  ASSERT_TRUE(q->GetCanModify());
  const std::vector<std::string> before = Stored();
  q->First();
  q->MoveBy(1);
  ASSERT_EQ(Id(q.get()), 2);
  q->Edit();
  q->FieldByName("name")->Clear();
  q->FieldByName("amount")->SetAsFloat(9.25);
  if (GetParam() == Dbms::PostgreSQL) {
    // psqlodbc passes WHERE CURRENT OF to the server, which has no cursor of that name: the
    // server's own message comes back, and nothing is written.
    const std::string error = ErrorOf([&] { q->Post(); });
    EXPECT_NE(error.find("cursor"), std::string::npos) << error;
    EXPECT_EQ(error.find("read only"), std::string::npos) << error;
    q->Cancel();
    EXPECT_EQ(Stored(), before);
    return;
  }
  q->Post();
  EXPECT_TRUE(q->FieldByName("name")->GetIsNull());
  EXPECT_DOUBLE_EQ(q->FieldByName("amount")->GetAsFloat(), 9.25);

  // From null to a value with a quote; the dataset's buffers run ahead of the cursor, which
  // must be moved back to this row before the statement.
  q->Next();
  q->Next();
  ASSERT_EQ(Id(q.get()), 4);
  q->Last();
  q->Prior();
  q->Prior();
  ASSERT_EQ(Id(q.get()), 4);
  q->Edit();
  q->FieldByName("name")->SetAsString("O'Brien");
  q->Post();

  // An unchanged post writes nothing, a cancelled edit nothing either.
  q->Edit();
  q->Post();
  q->Edit();
  q->FieldByName("name")->SetAsString("cancelled");
  q->Cancel();

  q->First();
  q->MoveBy(2);
  ASSERT_EQ(Id(q.get()), 3);
  q->Delete();
  EXPECT_EQ(Id(q.get()), 4);  // off the deleted row, to the next

  q->Append();
  q->FieldByName("id")->SetAsInteger(7);
  q->FieldByName("name")->SetAsString("new");
  q->Post();

  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:n1:1.50", "2:-:9.25", "4:O'Brien:4.50", "5:n5:5.50", "6:n6:6.50",
                                                "7:new:-"}));
  q->Close();
  q->Open();
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{1, 2, 4, 5, 6, 7}));
}

TEST_P(SqlDriverCursor, FailedWriteRaisesTheDriversDiagnosticsAndChangesNothing) {
  if (GetParam() == Dbms::PostgreSQL) GTEST_SKIP() << "psqlodbc refuses every positioned statement (see above)";
  if (readOnly()) GTEST_SKIP() << "MariaDB's cursor is read-only (PositionedWritesWithNulls)";
  QueryPtr q = cursorQuery("SELECT id, name FROM kxdc_rows ORDER BY id", true);
  const std::vector<std::string> before = Stored();
  q->First();
  q->Next();
  q->Edit();
  q->FieldByName("id")->SetAsInteger(1);  // the primary key of another row
  const std::string error = ErrorOf([&] { q->Post(); });
  EXPECT_NE(error.find("[Kestrin][Engine]"), std::string::npos) << error;
  EXPECT_EQ(error.find("read only"), std::string::npos) << error;
  q->Cancel();
  EXPECT_EQ(Stored(), before);

  // Without bookmarks the cursor cannot be brought back to a record: the result is read-only.
  // Turning them on again re-prepares the statement, which then asks for them.
  QueryPtr plain = cursorQuery("SELECT id, name FROM kxdc_rows ORDER BY id", true, false);
  EXPECT_FALSE(plain->GetCanModify());
  EXPECT_EQ(Forward(plain.get()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  plain->Close();
  plain->Prepare();
  plain->SetBookmarksEnabled(true);
  plain->Open();
  EXPECT_TRUE(plain->GetCanModify());
  plain->Last();
  const TBookmark six = plain->GetBookmark();
  plain->First();
  plain->GotoBookmark(six);
  EXPECT_EQ(Id(plain.get()), 6);
}

TEST_P(SqlDriverCursor, CachedUpdatesApplyAtTheirRows) {
  if (GetParam() == Dbms::PostgreSQL) GTEST_SKIP() << "psqlodbc refuses every positioned statement (see above)";
  if (readOnly()) GTEST_SKIP() << "MariaDB's cursor is read-only (PositionedWritesWithNulls)";
  QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
  q->SetDatabaseName(db->GetDatabaseName());
  q->SetSQLText("SELECT id, name, amount FROM kxdc_rows ORDER BY id");
  q->SetCursorType(kx::ctDynamic);
  q->SetRequestLive(true);
  q->SetCachedUpdates(true);
  q->Open();
  const std::vector<std::string> before = Stored();
  q->First();
  q->Edit();
  q->FieldByName("name")->SetAsString("c1");
  q->Post();
  q->MoveBy(4);
  ASSERT_EQ(Id(q.get()), 5);
  q->Delete();
  q->Append();
  q->FieldByName("id")->SetAsInteger(8);
  q->Post();
  EXPECT_EQ(Stored(), before);  // nothing written before ApplyUpdates
  q->ApplyUpdates();
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:c1:1.50", "2:n2:2.50", "3:n3:3.50", "4:-:4.50", "6:n6:6.50",
                                                "8:-:-"}));
}

TEST_P(SqlDriverCursor, ScrollsOverLongColumns) {
  dropTable(db.get(), "kxdc_long");
  db->Execute("CREATE TABLE kxdc_long (id INTEGER PRIMARY KEY, memo TEXT, tag VARCHAR(10))");
  const std::string big(5000, 'x');
  db->Execute("INSERT INTO kxdc_long VALUES (1, '" + big + "', 'a')");
  db->Execute("INSERT INTO kxdc_long VALUES (2, NULL, 'b')");
  db->Execute("INSERT INTO kxdc_long VALUES (3, 'short', NULL)");
  {
    QueryPtr q = cursorQuery("SELECT id, memo, tag FROM kxdc_long ORDER BY id");
    std::vector<std::string> tags;
    for (q->First(); !q->GetEof(); q->Next())
      tags.push_back(q->FieldByName("tag")->GetIsNull() ? "-" : q->FieldByName("tag")->GetAsString());
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "-"}));
    q->Last();
    q->Prior();
    EXPECT_EQ(Id(q.get()), 2);
  }
  dropTable(db.get(), "kxdc_long");
}

INSTANTIATE_TEST_SUITE_P(Dbms, SqlDriverCursor, kxtest::AllDbms(), DbmsName);

// MariaDB's driver gives a static, read-only cursor whatever is asked, and cannot fetch by
// bookmark: bookmarks are the rows' numbers there (the tests above browse with them). Without
// bookmarks the cursor scrolls too.
TEST(SqlDriverCursorMariaDB, ScrollsWithAndWithoutBookmarks) {
  KX_SKIP_UNLESS_AVAILABLE(Dbms::MariaDB);
  DatabasePtr db = openDatabase(Dbms::MariaDB);
  dropTable(db.get(), "kxdc_maria");
  db->Execute("CREATE TABLE kxdc_maria (id INTEGER PRIMARY KEY, name VARCHAR(20))");
  db->Execute("INSERT INTO kxdc_maria VALUES (1, 'a'), (2, NULL), (3, 'c')");
  QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
  q->SetDatabaseName(db->GetDatabaseName());
  q->SetSQLText("SELECT id, name FROM kxdc_maria ORDER BY id");
  q->SetCursorType(kx::ctDynamic);
  q->SetRequestLive(true);
  for (const bool bookmarks : {true, false}) {
    q->SetBookmarksEnabled(bookmarks);
    q->Open();
    EXPECT_FALSE(q->GetCanModify());  // the driver granted read-only concurrency
    std::vector<std::string> rows;
    for (q->First(); !q->GetEof(); q->Next())
      rows.push_back(q->FieldByName("id")->GetAsString() + ":" + q->FieldByName("name")->GetAsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"1:a", "2:", "3:c"}));
    q->Last();
    EXPECT_EQ(q->FieldByName("id")->GetAsInteger(), 3);
    if (bookmarks) {
      EXPECT_EQ(q->GetRecNo(), 3);
      EXPECT_FALSE(q->BookmarkValid(TBookmark{0, 0, 0, 0}));  // no row 0
    }
    q->Close();
  }
  dropTable(db.get(), "kxdc_maria");
}

// ---- long values ------------------------------------------------------------------------------

class SqlDriverCursorLong : public SqlDriverCursor {
 protected:
  void SetUp() override {
    SqlDriverCursor::SetUp();
    if (IsSkipped()) return;
    if (GetParam() == Dbms::PostgreSQL) GTEST_SKIP() << "psqlodbc refuses every positioned statement (see above)";
    if (readOnly()) GTEST_SKIP() << "MariaDB's cursor is read-only (PositionedWritesWithNulls)";
    const bool maria = GetParam() == Dbms::MariaDB;
    dropTable(db.get(), "kxdc_long");
    db->Execute(std::string("CREATE TABLE kxdc_long (id INTEGER PRIMARY KEY, memo ") +
                (maria ? "LONGTEXT CHARACTER SET utf8mb4" : "TEXT") + ", data " + (maria ? "LONGBLOB" : "BLOB") +
                ", tag VARCHAR(10))");
  }
  void TearDown() override {
    if (db) dropTable(db.get(), "kxdc_long");
    SqlDriverCursor::TearDown();
  }
  QueryPtr row(int id, bool cached = false) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText("SELECT id, memo, data, tag FROM kxdc_long WHERE id = " + std::to_string(id));
    q->SetCursorType(kx::ctDynamic);
    q->SetRequestLive(true);
    q->SetCachedUpdates(cached);
    q->Open();
    return q;
  }
  std::optional<Bytes> stored(const char* column, int id) { return StoredLongValue(db.get(), "kxdc_long", column, id); }
};

TEST_P(SqlDriverCursorLong, WrittenValuesGoIntoThePositionedUpdateAndTheInsert) {
  const std::size_t sizes[] = {0, 1, 1024, 1025, kMB};
  const struct {
    const char* Name;
    bool Insert, Cached, MemoByStream;
  } paths[] = {{"edit, memo by field", false, false, false},   {"edit, memo by stream", false, false, true},
               {"insert, memo by field", true, false, false},  {"insert, memo by stream", true, false, true},
               {"cached edit", false, true, false},            {"cached insert", true, true, true}};
  int id = 0;
  for (const auto& path : paths) {
    for (std::size_t size : sizes) {
      ++id;
      const std::string label = std::string(path.Name) + ", " + std::to_string(size) + " bytes";
      const std::string memo = MemoOf(size);
      const Bytes data = BinaryOf(size);
      if (!path.Insert) InsertLongValues(db.get(), "kxdc_long", id, "old " + MemoOf(3000), BinaryOf(2000));
      {
        QueryPtr q = row(id, path.Cached);
        if (path.Insert) {
          q->Append();
          q->FieldByName("id")->SetAsInteger(id);
        } else {
          ASSERT_FALSE(q->IsEmpty()) << label;
          q->Edit();
        }
        // Memo and binary value each by field or by stream, the other way round.
        if (path.MemoByStream) {
          WriteByStream(q.get(), "memo", Bytes(memo.begin(), memo.end()), 1000);
          q->FieldByName("data")->SetAsBytes(TBytes(data.begin(), data.end()));
        } else {
          q->FieldByName("memo")->SetAsString(memo);
          WriteByStream(q.get(), "data", data, 1000);
        }
        EXPECT_TRUE(Same(q->FieldByName("memo")->GetAsString(), memo)) << label;
        EXPECT_TRUE(Same(ReadByStream(q.get(), "data"), data)) << label;
        q->Post();
        if (path.Cached) q->ApplyUpdates();
        // The edited row as the cursor reads it again (a row inserted past the cursor is
        // seen by the next open).
        if (!path.Insert) {
          EXPECT_TRUE(Same(q->FieldByName("memo")->GetAsString(), memo)) << label;
          EXPECT_TRUE(Same(ReadByStream(q.get(), "data"), data)) << label;
        }
      }
      // Through the driver alone (an empty value is stored as NULL) and through a new query.
      const std::optional<Bytes> memoStored = stored("memo", id);
      const std::optional<Bytes> dataStored = stored("data", id);
      EXPECT_EQ(memoStored.has_value(), size > 0) << label;
      EXPECT_EQ(dataStored.has_value(), size > 0) << label;
      EXPECT_TRUE(Same(memoStored.value_or(Bytes{}), memo)) << label;
      EXPECT_TRUE(Same(dataStored.value_or(Bytes{}), data)) << label;
      QueryPtr check = row(id);
      EXPECT_TRUE(Same(check->FieldByName("memo")->GetAsString(), memo)) << label;
      EXPECT_TRUE(Same(check->FieldByName("data")->GetAsBytes(), data)) << label;
    }
  }
}

TEST_P(SqlDriverCursorLong, CancelKeepsTheOldValueAndUntouchedValuesAreNotRewritten) {
  InsertLongValues(db.get(), "kxdc_long", 1, std::string("kept"), BinaryOf(3000));
  QueryPtr q = row(1);
  q->Edit();
  q->FieldByName("memo")->SetAsString("dropped");
  WriteByStream(q.get(), "data", BinaryOf(5000));
  q->Cancel();
  EXPECT_EQ(q->FieldByName("memo")->GetAsString(), "kept");
  EXPECT_TRUE(Same(ReadByStream(q.get(), "data"), BinaryOf(3000)));
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "kept");
  EXPECT_TRUE(Same(stored("data", 1).value_or(Bytes{}), BinaryOf(3000)));

  // Someone else changes both values; an edit of another column and then of the memo alone
  // leaves the binary value as the other writer left it.
  db->Execute("UPDATE kxdc_long SET memo = 'behind', data = NULL WHERE id = 1");
  q->Edit();
  q->FieldByName("tag")->SetAsString("t");
  q->Post();
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "behind");
  q->Edit();
  q->FieldByName("memo")->SetAsString("mine");
  q->Post();
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "mine");
  EXPECT_FALSE(stored("data", 1).has_value());

  // A read-write stream changes part of the stored value: it starts from what the row holds.
  db->Execute("UPDATE kxdc_long SET memo = '0123456789' WHERE id = 1");
  q->Close();
  q->Open();
  q->Edit();
  {
    std::unique_ptr<TStream> m = q->CreateBlobStream(q->FieldByName("memo"), bmReadWrite);
    m->Seek(8, soFromBeginning);
    m->WriteBuffer("xy!", 3);
  }
  q->Post();
  EXPECT_EQ(AsText(stored("memo", 1).value_or(Bytes{})), "01234567xy!");
}

INSTANTIATE_TEST_SUITE_P(Dbms, SqlDriverCursorLong, kxtest::AllDbms(), DbmsName);

}  // namespace
}  // namespace kxtest
