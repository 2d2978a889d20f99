// The query component and the SQL dataset over its client-side cursor, on both DBMSs:
// parameter parsing, preparing and executing, affected rows, browsing with record numbers,
// bookmarks and filters against a model list, failures while the result is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;

// ---- parsing (no DBMS) ----------------------------------------------------------------------

struct ParseCase {
  const char* Name;
  // The text given to SetSQLText.
  const char* Sql;
  // When true, the text is taken as it stands.
  bool PassThrough;
  // The expected statement text, with every parameter replaced by ? and line endings normalised as
  // below.
  const char* Text;
  // Parameter names in order of occurrence, a repeated name once per occurrence.
  std::vector<std::string> Params;
};

TEST(SqlQueryParse, TextsAndParameters) {
  // Only a :name outside quotes, comments and a "::" cast becomes ?. A statement opening with
  // grant and a pass-through text keep their colons and get no parameters.
  const ParseCase cases[] = {
      {"two params", "SELECT * FROM t WHERE a = :A AND b > :B", false, "SELECT * FROM t WHERE a = ? AND b > ?", {"A", "B"}},
      {"quoted name", "SELECT * FROM t WHERE c = :\"a b\"", false, "SELECT * FROM t WHERE c = ?", {"a b"}},
      {"in literal", "SELECT ':x', \"col:y\" FROM t WHERE a = :z", false, "SELECT ':x', \"col:y\" FROM t WHERE a = ?", {"z"}},
      {"doubled quote", "SELECT 'O''Brien :n' FROM t WHERE a=:a", false, "SELECT 'O''Brien :n' FROM t WHERE a=?", {"a"}},
      {"comments", "SELECT 1 -- :c1\n/* :c2 */ FROM t WHERE a=:p", false, "SELECT 1 -- :c1\n/* :c2 */ FROM t WHERE a=?", {"p"}},
      {"cast", "SELECT :v::int, x::text FROM t", false, "SELECT ?::int, x::text FROM t", {"v"}},
      {"same name twice", "SELECT :a + :a", false, "SELECT ? + ?", {"a", "a"}},
      {"grant", "  grant select on t to :u", false, "  grant select on t to :u", {}},
      {"pass through", "SELECT * FROM t WHERE a = :A", true, "SELECT * FROM t WHERE a = :A", {}},
  };
  for (const ParseCase& c : cases) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetPassThrough(c.PassThrough);
    q->SetSQLText(c.Sql);
    // The lines are joined with CR LF, the last one included.
    std::string text = q->GetText();
    // For example, "SELECT ? + ?\r\n" becomes "SELECT ? + ?\n" here and loses the final newline on
    // the next line.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, c.Text) << c.Name;
    std::vector<std::string> names;
    // Reading names through the params collection keeps their order and any duplicates.
    for (int i = 0; i < q->ParamCount(); ++i) names.push_back(q->GetParams()->Items(i)->GetName());
    EXPECT_EQ(names, c.Params) << c.Name;
  }
}

TEST(SqlQueryParse, NewTextKeepsValuesOfSurvivingNames) {
  QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
  q->SetSQLText("SELECT * FROM t WHERE a = :A AND b = :B");
  q->ParamByName("A")->SetAsInteger(7);
  q->ParamByName("B")->SetAsString("x");
  // The new text keeps A, adds C and drops B; A must still hold 7, and C must be unbound.
  q->SetSQLText("SELECT * FROM t WHERE a = :A AND c = :C");
  EXPECT_EQ(q->ParamByName("A")->GetAsInteger(), 7);
  EXPECT_FALSE(q->ParamByName("C")->GetBound());
}

// ---- on both DBMSs --------------------------------------------------------------------------

class SqlQuery : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    // When the DBMS was not started, the skip returns before db is opened, which is why TearDown
    // checks db.
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    dropTable(db.get(), "kxq_rows");
    db->Execute("CREATE TABLE kxq_rows (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DOUBLE PRECISION)");
    for (int i = 1; i <= 6; ++i) {
      // Row 4 gets a NULL name and the others n1 to n6. Amount is id × 1.5 written through
      // std::to_string, for example 3.000000 for id 2.
      const std::string name = i == 4 ? "NULL" : "'n" + std::to_string(i) + "'";
      db->Execute("INSERT INTO kxq_rows VALUES (" + std::to_string(i) + ", " + name + ", " + std::to_string(i * 1.5) + ")");
    }
  }
  void TearDown() override {
    if (db) dropTable(db.get(), "kxq_rows");
  }

  QueryPtr makeQuery(const std::string& sql) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    // Each fixture database has its own generated name, so this ties the query to that database
    // alone.
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText(sql);
    return q;
  }

  DatabasePtr db;
};

TEST_P(SqlQuery, BrowsesBothWaysWithFieldsAndRecordNumbers) {
  QueryPtr q = makeQuery("SELECT id, name, amount FROM kxq_rows WHERE id BETWEEN :lo AND :hi ORDER BY id");
  q->ParamByName("lo")->SetAsInteger(2);
  q->ParamByName("hi")->SetAsInteger(5);
  q->Open();
  // BETWEEN includes both ends: ids 2, 3, 4 and 5.
  EXPECT_EQ(q->GetRecordCount(), 4);
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(Backward(q.get()), (std::vector<int>{5, 4, 3, 2}));
  q->First();
  // Record numbers start at 1.
  EXPECT_EQ(q->GetRecNo(), 1);
  EXPECT_EQ(q->FieldByName("name")->GetAsString(), "n2");
  EXPECT_DOUBLE_EQ(q->FieldByName("amount")->GetAsFloat(), 3.0);
  // Record 3 of the result is id 4, the row whose name was stored as NULL.
  q->SetRecNo(3);
  EXPECT_EQ(Id(q.get()), 4);
  EXPECT_TRUE(q->FieldByName("name")->GetIsNull());
  EXPECT_EQ(q->GetRecNo(), 3);
  q->SetRecNo(99);  // out of range: stays
  EXPECT_EQ(Id(q.get()), 4);
  // From record 3, two steps back reach record 1, which is id 2, and MoveBy reports the -2 it
  // moved.
  EXPECT_EQ(q->MoveBy(-2), -2);
  EXPECT_EQ(Id(q.get()), 2);
  // Unfiltered, the result counts as sequenced; the filtered test below expects false.
  EXPECT_TRUE(q->IsSequenced());
}

TEST_P(SqlQuery, BookmarksAndFilterAgainstModel) {
  QueryPtr q = makeQuery("SELECT id, name FROM kxq_rows ORDER BY id");
  q->Open();
  q->SetRecNo(5);
  const TBookmark five = q->GetBookmark();
  q->First();
  const TBookmark one = q->GetBookmark();
  // Bookmark one sits before five, so the comparison is negative.
  EXPECT_LT(q->CompareBookmarks(one, five), 0);
  q->GotoBookmark(five);
  EXPECT_EQ(Id(q.get()), 5);
  EXPECT_TRUE(q->BookmarkValid(one));

  q->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("id")->GetAsInteger() % 2 == 0; });
  q->SetFiltered(true);
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(Backward(q.get()), (std::vector<int>{6, 4, 2}));
  EXPECT_FALSE(q->IsSequenced());
  EXPECT_TRUE(q->Locate("id", Variant(4), {}));
  EXPECT_EQ(Id(q.get()), 4);
  // Id 3 exists in the table but is filtered out, so Locate does not find it.
  EXPECT_FALSE(q->Locate("id", Variant(3), {}));
  q->SetFiltered(false);
  // Turning the filter off brings back all six rows.
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_P(SqlQuery, EmptyResultAndStatementsThatReturnColumns) {
  QueryPtr q = makeQuery("SELECT id FROM kxq_rows WHERE id > 100");
  q->Open();
  EXPECT_TRUE(q->GetEof());
  // An empty result is at its start and its end at once.
  EXPECT_TRUE(q->GetBof());
  EXPECT_EQ(q->GetRecordCount(), 0);
  q->Close();
  // Judged by the result's columns, not by the first word.
  for (const char* sql : {"WITH x AS (SELECT 7 AS id) SELECT id FROM x", "  select 7 AS id", "VALUES (7)"}) {
    // MariaDB's driver describes a VALUES statement as one without columns.
    if (GetParam() == Dbms::MariaDB && sql[0] == 'V') continue;
    q->SetSQLText(sql);
    q->Open();
    EXPECT_EQ(q->GetFields()->Fields(0)->GetAsInteger(), 7) << sql;
    q->Close();
  }
  q->SetSQLText("UPDATE kxq_rows SET amount = 0 WHERE id = 1");
  // An UPDATE has no result columns, so Open refuses it and leaves the query neither active nor
  // prepared.
  EXPECT_NE(ErrorOf([&] { q->Open(); }).find("Error creating cursor handle"), std::string::npos);
  EXPECT_FALSE(q->GetActive());
  EXPECT_FALSE(q->GetPrepared());
}

// A NUMERIC value is held as a TBcd in its slot; the field's own buffer is exactly that size.
TEST_P(SqlQuery, NumericColumnsReadThroughTheirFields) {
  dropTable(db.get(), "kxq_numeric");
  db->Execute("CREATE TABLE kxq_numeric (id INTEGER PRIMARY KEY, price NUMERIC(12,2), qty NUMERIC(18,0))");
  db->Execute("INSERT INTO kxq_numeric VALUES (1, 1234.5, 987654321), (2, -0.25, NULL)");
  QueryPtr q = makeQuery("SELECT price, qty FROM kxq_numeric ORDER BY id");
  q->Open();
  TField* price = q->FieldByName("price");
  TField* qty = q->FieldByName("qty");
  // NUMERIC(12,2) comes through as a BCD field, and BcdToDouble gives exactly 1234.5.
  EXPECT_EQ(price->GetDataType(), host::ftBCD);
  EXPECT_DOUBLE_EQ(price->GetAsFloat(), 1234.5);
  EXPECT_EQ(host::BcdToDouble(price->GetAsBCD()), 1234.5);
  EXPECT_DOUBLE_EQ(qty->GetAsFloat(), 987654321.0);
  q->Next();
  EXPECT_DOUBLE_EQ(price->GetAsFloat(), -0.25);
  // The second row's qty is NULL, which reads as null and as an empty string.
  EXPECT_TRUE(qty->GetIsNull());
  EXPECT_EQ(qty->GetAsString(), "");
  q->Close();
  dropTable(db.get(), "kxq_numeric");
}

TEST_P(SqlQuery, ExecSqlAndRowsAffected) {
  QueryPtr q = makeQuery("UPDATE kxq_rows SET amount = :a WHERE id <= :n");
  q->ParamByName("a")->SetAsFloat(0.5);
  q->ParamByName("n")->SetAsInteger(3);
  q->ExecSQL();
  // ExecSQL on a query that was not prepared leaves it unprepared afterwards.
  EXPECT_FALSE(q->GetPrepared());
  // Ids 1, 2 and 3 match id <= 3.
  EXPECT_EQ(q->RowsAffected(), 3);
  q->ParamByName("n")->SetAsInteger(0);
  q->ExecSQL();
  // No row has id <= 0; the result is a count of zero, not an error.
  EXPECT_EQ(q->RowsAffected(), 0);

  // Prepared once, executed with changing values.
  QueryPtr ins = makeQuery("INSERT INTO kxq_rows (id, name) VALUES (:id, :name)");
  ins->Prepare();
  for (int i = 10; i < 13; ++i) {
    ins->ParamByName("id")->SetAsInteger(i);
    // Names of 10, 11 and 12 x's, so each execution binds a longer value than the one before.
    ins->ParamByName("name")->SetAsString(std::string(static_cast<std::size_t>(i), 'x'));
    ins->ExecSQL();
    EXPECT_EQ(ins->RowsAffected(), 1);
  }
  EXPECT_TRUE(ins->GetPrepared());
  ins->UnPrepare();
  // All three names begin with ten x's, so the count is 3. The query runs on its own statement,
  // past the query component.
  Query count(db.get(), "SELECT COUNT(*) FROM kxq_rows WHERE id >= 10 AND name LIKE 'xxxxxxxxxx%'");
  ASSERT_TRUE(count.fetch());
  SQLINTEGER n = 0;
  // COUNT(*) is never NULL, so no length indicator is passed.
  SQLGetData(count.get(), 1, SQL_C_SLONG, &n, 0, nullptr);
  EXPECT_EQ(n, 3);
}

TEST_P(SqlQuery, ParameterChangesTypeAndSizeBetweenExecutions) {
  // Short text, long text, integer, null: each execution binds buffers of its own value.
  QueryPtr q = makeQuery("SELECT id FROM kxq_rows WHERE name = :v OR CAST(id AS VARCHAR(20)) = :v ORDER BY id");
  const std::vector<std::pair<Variant, std::vector<int>>> rows = {
      {Variant("n2"), {2}}, {Variant(std::string(5000, 'z')), {}}, {Variant(3), {3}}, {Null(), {}}};
  int row = 0;
  for (const auto& [value, expected] : rows) {
    ++row;
    // Clearing both first drops the type and value of the previous run.
    q->GetParams()->Items(0)->Clear();
    q->GetParams()->Items(1)->Clear();
    if (!value.IsNull()) {
      if (value.VType() == varInteger) {
        q->GetParams()->Items(0)->SetAsInteger(value.AsInteger());
        // An integer goes to the first parameter as a number and to the second as the text "3",
        // which matches CAST(id AS VARCHAR(20)) of row 3.
        q->GetParams()->Items(1)->SetAsString(std::to_string(value.AsInteger()));
      } else {
        q->GetParams()->Items(0)->SetAsString(value.AsString());
        q->GetParams()->Items(1)->SetAsString(value.AsString());
      }
    } else {
      // A null value still needs a data type; a comparison with NULL is never true, so no row
      // comes back.
      q->GetParams()->Items(0)->SetDataType(ftString);
      q->GetParams()->Items(1)->SetDataType(ftString);
    }
    q->Open();
    std::vector<int> ids;
    for (; !q->GetEof(); q->Next()) ids.push_back(Id(q.get()));
    EXPECT_EQ(ids, expected) << "row " << row;
    q->Close();
  }
}

TEST_P(SqlQuery, GetColumnsOfClosedQueryDescribesWithoutExecuting) {
  QueryPtr q = makeQuery("SELECT id, name AS label FROM kxq_rows");
  // The closed query's text is described without executing it or leaving it prepared.
  kx::TSQLColumnInfoCollection* cols = q->GetColumns();
  ASSERT_EQ(cols->Count(), 2);
  // The second column carries its alias, not the table's column name.
  EXPECT_EQ(std::string(cols->Items(1)->ColumnName), "label");
  EXPECT_FALSE(q->GetPrepared());
  EXPECT_FALSE(q->GetActive());
  q->Open();
  // The query still opens normally afterwards, with all six rows.
  EXPECT_EQ(q->GetRecordCount(), 6);
}

TEST_P(SqlQuery, FailureWhileReadingRaisesAndLeavesNothingOpen) {
  // Row 3 fails to compute: the engine fails on that fetch, the servers at execution. Either
  // way the open fails; two rows are never shown as the whole result. (MariaDB answers a
  // division by zero with NULL; a scalar subquery of several rows is its runtime error.)
  const std::string bad = GetParam() == Dbms::Engine       ? "abs(-9223372036854775807 - 1)"
                          : GetParam() == Dbms::PostgreSQL ? "1 / (id - 3)"
                                                           : "(SELECT id FROM kxq_rows)";
  QueryPtr q = makeQuery("SELECT id, CASE WHEN id = 3 THEN " + bad + " ELSE id END AS v FROM kxq_rows ORDER BY id");
  // Any message will do; only the failure and the closed state afterwards are checked.
  EXPECT_NE(ErrorOf([&] { q->Open(); }), "<no exception>");
  EXPECT_FALSE(q->GetActive());
  EXPECT_FALSE(q->GetPrepared());
}

TEST_P(SqlQuery, EmptyTextAndReadOnlyResult) {
  QueryPtr q = makeQuery("x");
  EXPECT_NE(ErrorOf([&] { q->Prepare(); }).find("No SQL statement available"), std::string::npos);
  q->SetSQLText("SELECT id FROM kxq_rows");
  q->Open();
  // The result was not requested live, so editing it raises.
  EXPECT_NE(ErrorOf([&] { q->Edit(); }), "<no exception>");
}

TEST_P(SqlQuery, PostgreSqlCastsSurviveParsing) {
  if (GetParam() != Dbms::PostgreSQL) GTEST_SKIP() << "'::' casts are PostgreSQL's";
  // :v is followed by the cast "::int", and "a:b" sits in a literal; neither colon may become a
  // parameter.
  QueryPtr q = makeQuery("SELECT :v::int + 1 AS r, 'a:b'::varchar(10) AS t");
  q->ParamByName("v")->SetAsString("41");
  q->Open();
  // 41 is sent as text and cast to int; plus 1 gives 42.
  EXPECT_EQ(q->FieldByName("r")->GetAsInteger(), 42);
  EXPECT_EQ(q->FieldByName("t")->GetAsString(), "a:b");
}

TEST_P(SqlQuery, InformationFromExecutionIsSuccessAndRunsOnce) {
  if (GetParam() != Dbms::Engine) GTEST_SKIP() << "the driver's hook";
  // The hint makes the engine's driver answer this INSERT with information of state 01000.
  QueryPtr q = makeQuery("/*+KX exec_info=01000*/ INSERT INTO kxq_rows (id) VALUES (50)");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  Query count(db.get(), "SELECT COUNT(*) FROM kxq_rows WHERE id = 50");
  ASSERT_TRUE(count.fetch());
  SQLINTEGER n = 0;
  SQLGetData(count.get(), 1, SQL_C_SLONG, &n, 0, nullptr);
  // Exactly one row has id 50, so the information did not make the component run the INSERT again.
  EXPECT_EQ(n, 1);
}

// ---- live results --------------------------------------------------------------------------

class SqlLiveQuery : public SqlQuery {
 protected:
  QueryPtr liveQuery(const std::string& sql) {
    QueryPtr q = makeQuery(sql);
    // RequestLive is set before Open for the result to be editable; without it the result is
    // read-only, as ResultWithoutRequestLiveIsReadOnly shows.
    q->SetRequestLive(true);
    q->Open();
    return q;
  }
  // The stored name of row id, "<null>" or "<none>".
  std::string storedName(int id) {
    // Reads through a separate statement, so it shows what reached the table, not the dataset's
    // buffer.
    Query r(db.get(), "SELECT name FROM kxq_rows WHERE id = " + std::to_string(id));
    if (!r.fetch()) return "<none>";
    // Zeroed, and 64 bytes is ample for the 20-character name column.
    char text[64] = {};
    SQLLEN length = 0;
    SQLGetData(r.get(), 1, SQL_C_CHAR, text, sizeof text, &length);
    // SQL_NULL_DATA in the length marks a NULL; otherwise the zero-terminated text is taken.
    return length == SQL_NULL_DATA ? "<null>" : std::string(text);
  }
  int rowCount(const std::string& table) {
    Query r(db.get(), "SELECT COUNT(*) FROM " + table);
    // COUNT(*) always gives one row, so the fetch result is not checked.
    r.fetch();
    SQLINTEGER n = 0;
    SQLGetData(r.get(), 1, SQL_C_SLONG, &n, 0, nullptr);
    return n;
  }
};

TEST_P(SqlLiveQuery, EditInsertDeleteWriteBackWithBoundValues) {
  QueryPtr q = liveQuery("SELECT id, name, amount FROM kxq_rows ORDER BY id");
  struct Case {
    const char* Name;
    int Id;
    Variant Value;
    std::string Stored;
  } cases[] = {
      {"quote and backslash", 2, Variant(std::string("O'Brien \\ x")), "O'Brien \\ x"},
      {"to null", 3, Null(), "<null>"},
      {"from null", 4, Variant(std::string("was null")), "was null"},
  };
  for (const Case& c : cases) {
    // Locate moves to the row whose name this case changes.
    ASSERT_TRUE(q->Locate("id", Variant(c.Id), {})) << c.Name;
    q->Edit();
    q->FieldByName("name")->SetValue(c.Value);
    q->Post();
    // Each value is checked in the table after Post, so quotes, backslashes and NULLs must survive
    // the write-back.
    EXPECT_EQ(storedName(c.Id), c.Stored) << c.Name;
    // The dataset's own copy agrees: it is null exactly when the value written was null.
    EXPECT_EQ(q->FieldByName("name")->GetIsNull(), c.Value.IsNull()) << c.Name;
  }
  // Cancel writes nothing.
  q->First();
  q->Edit();
  q->FieldByName("name")->SetAsString("cancelled");
  q->Cancel();
  EXPECT_EQ(storedName(1), "n1");

  q->Append();
  q->FieldByName("id")->SetAsInteger(20);
  q->FieldByName("name")->SetAsString("new");
  q->Post();
  EXPECT_EQ(storedName(20), "new");
  // Six rows plus the appended one, and the new record stays current.
  EXPECT_EQ(q->GetRecordCount(), 7);
  EXPECT_EQ(Id(q.get()), 20);

  ASSERT_TRUE(q->Locate("id", Variant(5), {}));
  q->Delete();
  EXPECT_EQ(storedName(5), "<none>");
  // Id 5 is gone from the dataset too, and id 20 sits at the end where it was appended.
  EXPECT_EQ(Forward(q.get()), (std::vector<int>{1, 2, 3, 4, 6, 20}));
}

TEST_P(SqlLiveQuery, RowChangedBehindTheDataSetIsRefusedAndNothingChanges) {
  QueryPtr q = liveQuery("SELECT id, name FROM kxq_rows ORDER BY id");
  ASSERT_TRUE(q->Locate("id", Variant(5), {}));
  // The row is deleted directly in the table, behind the open dataset.
  db->Execute("DELETE FROM kxq_rows WHERE id = 5");
  q->Edit();
  q->FieldByName("name")->SetAsString("lost");
  // Post finds no row to write to and raises.
  EXPECT_NE(ErrorOf([&] { q->Post(); }).find("No records found"), std::string::npos);
  q->Cancel();
  // After Cancel, the field shows the value the dataset read, n5.
  EXPECT_EQ(q->FieldByName("name")->GetAsString(), "n5");
}

TEST_P(SqlLiveQuery, AnEditToValuesTheRowAlreadyHoldsIsAccepted) {
  // Someone else wrote the same value first: the row is there and ends as the edit wants it,
  // though MariaDB counts no changed row for such an UPDATE.
  QueryPtr q = liveQuery("SELECT id, name FROM kxq_rows ORDER BY id");
  db->Execute("UPDATE kxq_rows SET name = 'same' WHERE id = 1");
  q->Edit();
  q->FieldByName("name")->SetAsString("same");
  // Post must not raise, even though the UPDATE may count no changed row.
  q->Post();
  EXPECT_EQ(q->FieldByName("name")->GetAsString(), "same");
  EXPECT_EQ(storedName(1), "same");
}

TEST_P(SqlLiveQuery, ReservedWordColumnsAreQuotedWithTheDriversQuote) {
  // The identifier quote is a backtick on MariaDB and a double quote otherwise.
  const std::string q = GetParam() == Dbms::MariaDB ? "`" : "\"";
  dropTable(db.get(), "kxq_words");
  // order is a reserved word and "a b" holds a space, so both need this quote in the statements
  // the write-back builds.
  db->Execute("CREATE TABLE kxq_words (id INTEGER PRIMARY KEY, " + q + "order" + q + " INTEGER, " + q + "a b" + q +
              " VARCHAR(10))");
  db->Execute("INSERT INTO kxq_words VALUES (1, 10, 'x')");
  QueryPtr live = liveQuery("SELECT id, " + q + "order" + q + ", " + q + "a b" + q + " FROM kxq_words");
  live->Edit();
  live->FieldByName("order")->SetAsInteger(11);
  live->FieldByName("a b")->SetAsString("y");
  live->Post();
  live->Append();
  live->FieldByName("id")->SetAsInteger(2);
  live->FieldByName("order")->SetAsInteger(20);
  live->Post();
  live->Close();
  // Reopening rereads the table, so the values checked come from the stored rows.
  live->Open();
  EXPECT_EQ(live->FieldByName("order")->GetAsInteger(), 11);
  EXPECT_EQ(live->FieldByName("a b")->GetAsString(), "y");
  // The appended row is there as well.
  EXPECT_EQ(rowCount("kxq_words"), 2);
}

// Rows of a table without key: tests/sql/writeback_test.cpp.

TEST_P(SqlLiveQuery, RealAndTimestampRowsWithoutKeyAreFoundAgain) {
  dropTable(db.get(), "kxq_typed");
  db->Execute("CREATE TABLE kxq_typed (r REAL, ts TIMESTAMP, label VARCHAR(10))");
  db->Execute("INSERT INTO kxq_typed VALUES (1.1, '2026-12-12 10:11:12.345', 'a')");
  {
    // Without a key, the row must be found again by the values read, among them a REAL and a
    // TIMESTAMP with milliseconds.
    QueryPtr q = liveQuery("SELECT r, ts, label FROM kxq_typed");
    const TDateTime stamp = q->FieldByName("ts")->GetAsDateTime();
    q->Edit();
    q->FieldByName("label")->SetAsString("b");
    q->Post();
    q->Edit();
    // This edit changes the REAL column itself, so the write-back has to find the row by the 1.1
    // it read.
    q->FieldByName("r")->SetAsFloat(2.5);
    q->Post();
    q->Close();
    q->Open();
    EXPECT_EQ(q->FieldByName("label")->GetAsString(), "b");
    EXPECT_DOUBLE_EQ(q->FieldByName("r")->GetAsFloat(), 2.5);
    // The timestamp survives both write-backs unchanged.
    EXPECT_DOUBLE_EQ(q->FieldByName("ts")->GetAsDateTime(), stamp);
  }
  // q lives in the block above, so it is freed before its table is dropped.
  dropTable(db.get(), "kxq_typed");
}

TEST_P(SqlLiveQuery, CachedUpdatesAreApplied) {
  QueryPtr q = makeQuery("SELECT id, name FROM kxq_rows ORDER BY id");
  q->SetRequestLive(true);
  // With cached updates, Post and Delete only record the change.
  q->SetCachedUpdates(true);
  q->Open();
  q->First();
  q->Edit();
  q->FieldByName("name")->SetAsString("c1");
  q->Post();
  q->Next();
  q->Delete();
  // Nothing has reached the table before ApplyUpdates.
  EXPECT_EQ(storedName(1), "n1");
  q->ApplyUpdates();
  EXPECT_EQ(storedName(1), "c1");
  // Record 2 was current after Next, and its row was deleted.
  EXPECT_EQ(storedName(2), "<none>");
}

TEST_P(SqlLiveQuery, ResultWithoutRequestLiveIsReadOnly) {
  QueryPtr q = makeQuery("SELECT id, name FROM kxq_rows");
  q->Open();
  EXPECT_FALSE(q->GetCanModify());
  EXPECT_NE(ErrorOf([&] { q->Edit(); }), "<no exception>");
}

TEST_P(SqlQuery, DetailFollowsMasterThroughParameters) {
  dropTable(db.get(), "kxq_items");
  db->Execute("CREATE TABLE kxq_items (master_id INTEGER, n INTEGER)");
  // Master m gets m item rows with n = m × 10 + k: 10; 20 and 21; 30, 31 and 32.
  for (int m = 1; m <= 3; ++m) {
    for (int n = 0; n < m; ++n) {
      db->Execute("INSERT INTO kxq_items VALUES (" + std::to_string(m) + ", " + std::to_string(m * 10 + n) + ")");
    }
  }
  {
    QueryPtr master = makeQuery("SELECT id FROM kxq_rows WHERE id <= 3 ORDER BY id");
    std::unique_ptr<TDataSource, ComponentDeleter> source(TComponent::Create<TDataSource>(nullptr));
    source->SetDataSet(master.get());
    QueryPtr detail = makeQuery("SELECT n FROM kxq_items WHERE master_id = :id ORDER BY n");
    // The detail takes :id from the current record of the master behind this data source.
    detail->SetDataSource(source.get());
    master->Open();
    detail->Open();
    const std::vector<std::vector<int>> expected = {{10}, {20, 21}, {30, 31, 32}};
    for (std::size_t m = 0; m < expected.size(); ++m) {
      std::vector<int> ns;
      for (; !detail->GetEof(); detail->Next()) ns.push_back(detail->FieldByName("n")->GetAsInteger());
      EXPECT_EQ(ns, expected[m]) << "master " << m + 1;
      EXPECT_EQ(detail->GetRecordCount(), static_cast<int>(expected[m].size()));
      // Moving the master reruns the detail for the next id.
      master->Next();
    }
    // The master cannot take its own detail as its master.
    std::unique_ptr<TDataSource, ComponentDeleter> back(TComponent::Create<TDataSource>(nullptr));
    back->SetDataSet(detail.get());
    // Linking the master to a source over its own detail would close a loop, so it raises.
    EXPECT_NE(ErrorOf([&] { master->SetDataSource(back.get()); }).find("Circular"), std::string::npos);
    detail->Close();
  }
  // The queries and sources live in the block above and are freed before the table is dropped.
  dropTable(db.get(), "kxq_items");
}

// SqlLiveQuery inherits SqlQuery's SetUp and table, and runs on each DBMS.
INSTANTIATE_TEST_SUITE_P(Dbms, SqlLiveQuery, kxtest::AllDbms(), kxtest::DbmsName);

INSTANTIATE_TEST_SUITE_P(Dbms, SqlQuery, kxtest::AllDbms(), kxtest::DbmsName);

}  // namespace
}  // namespace kxtest
