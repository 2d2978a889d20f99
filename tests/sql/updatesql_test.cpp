// Update objects, provider support and DetermineWhereClause: cached changes written by the
// application's statements with OLD_ parameters in any case, statements that must change
// exactly one row (refused ones leave the data unchanged), provider updates of 0, 1 and 2
// rows, the query's provider operations; on both DBMSs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;
using kx::TKxUpdateSQL;

using UpdatePtr = std::unique_ptr<TKxUpdateSQL, ComponentDeleter>;

// ---- DetermineWhereClause (no DBMS) ---------------------------------------------------------

TEST(SqlDetermineWhereClause, Positions) {
  // Start and End are 1-based, inclusive positions of the first and last character of the WHERE
  // condition, with surrounding blanks left out. For "SELECT a FROM t WHERE a = 'x y' ORDER BY a",
  // the condition runs from the a at 0-based index 22, which is 23, to the closing quote at index
  // 30, which is 31.
  struct Case {
    const char* Name;
    const char* Sql;
    bool Result;
    int Start;
    int End;
  } cases[] = {
      {"quoted text with a blank, then ORDER BY", "SELECT a FROM t WHERE a = 'x y' ORDER BY a", true, 23, 31},
      {"to the end", "select * from t where (a = 1 or b = 2) and c = 3", true, 23, 48},
      {"GROUP BY ends it", "SELECT a, COUNT(*) FROM t WHERE a > 1 GROUP BY a", true, 33, 37},
      {"line breaks and tabs", "SELECT a\nFROM t\tWHERE\na=1\r\nHAVING x", true, 23, 25},
      {"no WHERE", "SELECT a FROM t ORDER BY a", true, -1, -1},
      {"WHERE with nothing after it", "SELECT a FROM t WHERE", true, -1, -1},
      {"UNION", "SELECT a FROM t WHERE a = 1 UNION SELECT a FROM u", false, -1, -1},
      {"UPDATE", "UPDATE t SET a = 1 WHERE a = 2", false, -1, -1},
      {"empty", "", false, -1, -1},
  };
  // Result false marks statements the function will not analyse (UNION, UPDATE, empty text); true
  // with -1, -1 means a plain SELECT that has no condition, including one that ends right after
  // WHERE.
  for (const Case& c : cases) {
    // Both start at 0, so the -1 expectations prove the function writes them in every case,
    // including the refused ones.
    int start = 0;
    int end = 0;
    EXPECT_EQ(kx::DetermineWhereClause(c.Sql, start, end), c.Result) << c.Name;
    EXPECT_EQ(start, c.Start) << c.Name;
    EXPECT_EQ(end, c.End) << c.Name;
  }
}

// ---- KxChangesAtMostOneRow (no DBMS) ------------------------------------------------------------

TEST(SqlAtMostOneRow, ReadFromTheTextAndTheTablesKey) {
  // Table t has the key (id, part); table k the key (id); u none.
  const kx::TKxKeyColumnsLookup keys = [](const std::string& Schema, const std::string& Table) {
    // Only an unqualified name or schema "s" has keys, so "s.k" resolves while any other schema
    // sees no key at all.
    if (!Schema.empty() && Schema != "s") return std::vector<std::string>{};
    if (Table == "t") return std::vector<std::string>{"id", "part"};
    // "K k" is the quoted table name with its quotes removed. Its case expects true with ID
    // against the key column id, which shows that the column match ignores case.
    if (Table == "k" || Table == "K k") return std::vector<std::string>{"id"};
    return std::vector<std::string>{};
  };
  // AtMostOne is true only when the text alone proves a single row: one VALUES row, or a WHERE
  // made of AND-joined plain equalities that cover the table's whole key. ORs, comments, extra
  // statements and RETURNING count as doubt.
  struct Case {
    const char* Sql;
    bool AtMostOne;
  } cases[] = {
      {"INSERT INTO k (id, a) VALUES (:id, :a)", true},
      {"insert into k values (?, 'x;y', (1))", true},
      {"INSERT INTO k (id) VALUES (:id);", true},
      {"INSERT INTO k (id) VALUES (:id), (:id + 1)", false},
      {"INSERT INTO k (id) SELECT id FROM u", false},
      {"INSERT INTO k (id) VALUES (:id); DELETE FROM u", false},
      {"UPDATE k SET a = :a WHERE id = :OLD_id", true},
      {"UPDATE s.k SET a = :a WHERE :OLD_id = k.id AND a = :OLD_a", true},
      {"UPDATE \"K k\" SET a = :a WHERE (a > 1 OR a < 0) AND ID = :OLD_ID", true},
      {"DELETE FROM k WHERE id = :OLD_id AND NOT a IS NULL", true},
      {"UPDATE t SET a = :a WHERE id = :OLD_id AND part = :OLD_part", true},
      {"UPDATE t SET a = :a WHERE id = :OLD_id", false},                      // half the key
      {"UPDATE k SET a = :a WHERE id = :OLD_id OR a = :a", false},            // OR widens
      {"UPDATE k SET a = :a WHERE a BETWEEN 1 AND 2 AND id = :OLD_id", false},
      {"UPDATE k SET a = :a WHERE id = :OLD_id + 1", false},                  // not a plain equality
      {"UPDATE k SET a = :a WHERE id > :OLD_id", false},
      {"UPDATE k SET a = :a WHERE x.id = :OLD_id", false},                    // another table's column
      {"UPDATE k SET a = :a", false},
      {"UPDATE k SET a = :a WHERE id = :OLD_id -- note", false},              // comments: in doubt
      {"UPDATE u SET a = :a WHERE id = :OLD_id", false},                      // no key
      {"UPDATE k, u SET k.a = :a WHERE k.id = :OLD_id", false},
      {"DELETE FROM k WHERE id = :OLD_id RETURNING a", false},
      {"DELETE FROM k WHERE CURRENT OF c1", false},
      {"UPDATE k SET a = 'unclosed WHERE id = :OLD_id", false},
      {"SELECT * FROM k WHERE id = :id", false},
      {"", false},
  };
  // The lookup is passed with each call, so no connection is needed; the message names the
  // statement that failed.
  for (const Case& c : cases) EXPECT_EQ(kx::KxChangesAtMostOneRow(c.Sql, keys), c.AtMostOne) << c.Sql;
}

// ---- on both DBMSs --------------------------------------------------------------------------

class SqlUpdateObject : public testing::TestWithParam<Dbms> {
 protected:
  // Rows 2 and 3 share a = 20, so a condition on a alone matches two rows, which the failure cases
  // rely on.
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    dropTable(db.get(), "kxu_rows");
    db->Execute("CREATE TABLE kxu_rows (id INTEGER PRIMARY KEY, a INTEGER, name VARCHAR(20))");
    db->Execute("INSERT INTO kxu_rows VALUES (1, 10, 'one')");
    db->Execute("INSERT INTO kxu_rows VALUES (2, 20, 'two')");
    db->Execute("INSERT INTO kxu_rows VALUES (3, 20, 'three')");
  }
  // A failed assertion can return between StartTransaction and Commit; rolling back first keeps
  // the drop out of that open transaction.
  void TearDown() override {
    if (!db) return;
    if (db->GetInTransaction()) db->Rollback();
    dropTable(db.get(), "kxu_rows");
  }

  // A cached-updates query (not RequestLive) over the table, with an update object.
  QueryPtr CachedQuery(TKxUpdateSQL* update) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText("SELECT id, a, name FROM kxu_rows ORDER BY id");
    q->SetCachedUpdates(true);
    q->SetUpdateObject(update);
    q->Open();
    return q;
  }
  // An empty text leaves that kind without a statement. The caller owns the returned object;
  // destroying it unlinks it from its dataset (see LinkIsKeptBothWays).
  UpdatePtr MakeUpdate(const std::string& modify, const std::string& insert = {}, const std::string& del = {}) {
    UpdatePtr u(TComponent::Create<TKxUpdateSQL>(nullptr));
    u->GetModifySQL()->SetText(modify);
    u->GetInsertSQL()->SetText(insert);
    u->GetDeleteSQL()->SetText(del);
    return u;
  }
  // The stored rows as "id:a:name" in id order.
  std::vector<std::string> Rows() {
    Query r(db.get(), "SELECT id, a, name FROM kxu_rows ORDER BY id");
    std::vector<std::string> rows;
    while (r.fetch()) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= 3; ++c) {
        char text[32] = {};
        SQLLEN length = 0;
        SQLGetData(r.get(), c, SQL_C_CHAR, text, sizeof text, &length);
        row += (c > 1 ? ":" : "") + std::string(length == SQL_NULL_DATA ? "null" : text);
      }
      rows.push_back(row);
    }
    return rows;
  }
  // ASSERT inside a void helper leaves only the helper, so a record that was not found makes the
  // test fail, and it then goes on unedited.
  static void EditA(TKxQuery* q, int id, int a) {
    ASSERT_TRUE(q->Locate("id", Variant(id), {}));
    q->Edit();
    q->FieldByName("a")->SetAsInteger(a);
    q->Post();
  }

  DatabasePtr db;
};

// Row 1 is reset to a = 10 after each pass, so every prefix starts from the stored data the test
// began with.
TEST_P(SqlUpdateObject, OldParametersInAnyCaseTakeOldValuesAndUnchangedFieldsKeepTheirs) {
  for (const char* prefix : {"OLD_", "old_", "Old_"}) {
    const std::string p = prefix;
    UpdatePtr u = MakeUpdate("UPDATE kxu_rows SET a = :a, name = :name WHERE id = :" + p + "id AND a = :" + p + "a");
    QueryPtr q = CachedQuery(u.get());
    EXPECT_TRUE(q->GetCanModify()) << prefix;
    EditA(q.get(), 1, 11);
    q->ApplyUpdates();
    EXPECT_EQ(Rows()[0], "1:11:one") << prefix;  // name was not changed: its old value
    EXPECT_FALSE(q->GetUpdatesPending()) << prefix;
    EXPECT_EQ(q->FieldByName("a")->GetAsInteger(), 11) << prefix;
    q->Close();
    db->Execute("UPDATE kxu_rows SET a = 10 WHERE id = 1");
  }
}

// The three statements use two spellings of the OLD_ prefix (OLD_id, old_id), and each applies one
// kind of cached change.
TEST_P(SqlUpdateObject, CachedInsertsEditsAndDeletesThroughStatements) {
  UpdatePtr u = MakeUpdate("UPDATE kxu_rows SET name = :name WHERE id = :OLD_id",
                           "INSERT INTO kxu_rows (id, a, name) VALUES (:id, :a, :name)",
                           "DELETE FROM kxu_rows WHERE id = :old_id");
  QueryPtr q = CachedQuery(u.get());
  q->Append();
  q->FieldByName("id")->SetAsInteger(4);
  q->FieldByName("a")->SetAsInteger(40);
  // The quote travels as a parameter value, not spliced into the statement, so it is stored as
  // typed.
  q->FieldByName("name")->SetAsString("O'Brien");
  q->Post();
  ASSERT_TRUE(q->Locate("id", Variant(2), {}));
  q->Edit();
  // A cleared field binds NULL, which Rows() shows as "2:20:null".
  q->FieldByName("name")->Clear();
  q->Post();
  ASSERT_TRUE(q->Locate("id", Variant(3), {}));
  q->Delete();
  q->ApplyUpdates();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10:one", "2:20:null", "4:40:O'Brien"}));
  // The appended record counts and the deleted one no longer does, which gives 3.
  EXPECT_EQ(q->GetRecordCount(), 3);
  // The statement text can change between applies.
  u->GetModifySQL()->SetText("UPDATE kxu_rows SET a = :a WHERE id = :OLD_id");
  EditA(q.get(), 1, 12);
  q->ApplyUpdates();
  EXPECT_EQ(Rows()[0], "1:12:one");
}

// Id 2 edits a record whose old a (20) also matches row 3; id 1 with +100 matches no row.
TEST_P(SqlUpdateObject, StatementChangingNoRowOrTwoRowsFailsWithNothingChanged) {
  struct Case {
    const char* Name;
    const char* Modify;
    int Id;
  } cases[] = {
      {"two rows", "UPDATE kxu_rows SET a = :a WHERE a = :OLD_a", 2},
      {"no row", "UPDATE kxu_rows SET a = :a WHERE id = :OLD_id + 100", 1},
  };
  const std::vector<std::string> before = Rows();
  for (const Case& c : cases) {
    UpdatePtr u = MakeUpdate(c.Modify);
    QueryPtr q = CachedQuery(u.get());
    EditA(q.get(), c.Id, 99);
    // rfind at position 0 checks that the message begins with "Update failed".
    EXPECT_EQ(ErrorOf([&] { q->ApplyUpdates(); }).rfind("Update failed", 0), 0U) << c.Name;
    // A refused statement keeps its change cached and leaves the table as it was.
    EXPECT_TRUE(q->GetUpdatesPending()) << c.Name;
    EXPECT_EQ(Rows(), before) << c.Name;
    // Inside the application's transaction the refusal leaves the transaction usable.
    db->StartTransaction();
    EXPECT_EQ(ErrorOf([&] { q->ApplyUpdates(); }).rfind("Update failed", 0), 0U) << c.Name;
    db->Execute("UPDATE kxu_rows SET name = 'tx' WHERE id = 1");
    db->Commit();
    EXPECT_EQ(Rows()[0], "1:10:tx") << c.Name;
    // This puts back the name the next case and later checks expect.
    db->Execute("UPDATE kxu_rows SET name = 'one' WHERE id = 1");
  }
}

// MariaDB counts the rows an UPDATE changed unless the connection asks for found rows: the
// database asks, so writing the values a row already holds is one row everywhere.
TEST_P(SqlUpdateObject, UpdateToTheValuesTheRowHoldsIsOneRow) {
  for (const char* modify : {"UPDATE kxu_rows SET a = :a, name = :name WHERE id = :OLD_id",
                             "UPDATE kxu_rows SET a = :a WHERE name = :OLD_name"}) {
    UpdatePtr u = MakeUpdate(modify);
    QueryPtr q = CachedQuery(u.get());
    EditA(q.get(), 1, 10);
    q->ApplyUpdates();
    EXPECT_FALSE(q->GetUpdatesPending()) << modify;
    // An update object with no statements only makes this second query editable so that it can
    // serve as the delta.
    UpdatePtr editable = MakeUpdate("");
    QueryPtr delta = CachedQuery(editable.get());
    EditA(delta.get(), 1, 10);
    EXPECT_TRUE(q->PSUpdateRecord(ukModify, delta.get())) << modify;
    EXPECT_EQ(Rows()[0], "1:10:one") << modify;
  }
  // Through a provider statement as well.
  QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
  q->SetDatabaseName(db->GetDatabaseName());
  // Rows 2 and 3 already hold 20, yet the count is 2: matched rows are reported, not changed ones.
  EXPECT_EQ(q->PSExecuteStatement("UPDATE kxu_rows SET a = 20 WHERE a = 20", nullptr, nullptr), 2);
}

// A statement on the whole key runs without a save point: its miss must still change nothing,
// also when a handler skips it and the apply goes on in the same transaction.
TEST_P(SqlUpdateObject, KeyStatementThatMissesIsSkippedWithNothingChanged) {
  // The key here is id, so both statements cover the whole key and run without a save point.
  UpdatePtr u = MakeUpdate("UPDATE kxu_rows SET a = :a WHERE id = :OLD_id",
                           "INSERT INTO kxu_rows (id, a, name) VALUES (:id, :a, :name)");
  QueryPtr q = CachedQuery(u.get());
  for (int id = 1; id <= 3; ++id) EditA(q.get(), id, id * 100);
  q->Append();
  q->FieldByName("id")->SetAsInteger(1);  // the key exists: the INSERT fails
  q->FieldByName("a")->SetAsInteger(7);
  q->Post();
  // Row 2 is removed behind the query's back, so the modify for id 2 matches nothing.
  db->Execute("DELETE FROM kxu_rows WHERE id = 2");
  std::vector<std::string> skipped;
  // The first 13 characters are exactly "Update failed"; uaSkip keeps each failing entry pending
  // and lets the apply continue.
  q->SetOnUpdateError([&](TDataSet* DataSet, EDatabaseError* E, TUpdateKind, TUpdateAction& Action) {
    skipped.push_back(DataSet->FieldByName("id")->GetAsString() + ": " + E->Message().substr(0, 13));
    Action = uaSkip;
  });
  // The error on the duplicate-key insert comes from the DBMS, so only its id is checked.
  db->ApplyUpdates({q.get()});
  // Inserts (entries of records the table never had) are applied first.
  ASSERT_EQ(skipped.size(), 2U);
  EXPECT_EQ(skipped[0].substr(0, 3), "1: ");
  EXPECT_EQ(skipped[1], "2: Update failed");
  // Rows 1 and 3 took their new values despite the two skipped entries; no row with a = 7 was
  // written.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:100:one", "3:300:three"}));
  EXPECT_TRUE(q->GetUpdatesPending());
}

// The apply runs inside the application's transaction, so that transaction's rollback also removes
// the written row.
TEST_P(SqlUpdateObject, ApplyInsideApplicationTransactionIsUndoneByItsRollback) {
  UpdatePtr u = MakeUpdate("UPDATE kxu_rows SET a = :a WHERE id = :OLD_id");
  QueryPtr q = CachedQuery(u.get());
  db->StartTransaction();
  EditA(q.get(), 3, 33);
  q->ApplyUpdates();
  EXPECT_EQ(Rows()[2], "3:33:three");
  db->Rollback();
  EXPECT_EQ(Rows()[2], "3:20:three");
  // The rollback brought the change back as pending: applied again outside, it stays.
  EXPECT_TRUE(q->GetUpdatesPending());
  q->ApplyUpdates();
  EXPECT_EQ(Rows()[2], "3:33:three");
}

// A query holds at most one update object and an update object at most one dataset; either side's
// destruction clears the other's pointer.
TEST_P(SqlUpdateObject, LinkIsKeptBothWays) {
  UpdatePtr u = MakeUpdate("UPDATE kxu_rows SET a = :a WHERE id = :OLD_id");
  QueryPtr q1 = CachedQuery(u.get());
  QueryPtr q2 = CachedQuery(nullptr);
  EXPECT_EQ(u->GetDataSet(), q1.get());
  // Linking the object to q2 takes it away from q1.
  q2->SetUpdateObject(u.get());
  EXPECT_EQ(q1->GetUpdateObject(), nullptr);
  EXPECT_EQ(u->GetDataSet(), q2.get());
  u.reset();
  EXPECT_EQ(q2->GetUpdateObject(), nullptr);
  UpdatePtr w = MakeUpdate("");
  q1->SetUpdateObject(w.get());
  // Destroying the query leaves w without a dataset, so w can be freed afterwards without touching
  // q1.
  q1.reset();
  EXPECT_EQ(w->GetDataSet(), nullptr);
}

// A provider applies one record of its delta through the update object's statement; the
// delta here is a second cached query positioned on its edited record (an update object
// makes it editable; its own statement is never run).
TEST_P(SqlUpdateObject, ProviderUpdateMustChangeExactlyOneRow) {
  // The messages follow the row count the statement reports: 0 rows gives "Record not found or
  // changed by another user", 2 rows gives "Multiple records found".
  struct Case {
    const char* Name;
    const char* Modify;
    int Id;
    const char* Error;  // "" when applied
  } cases[] = {
      {"one row", "UPDATE kxu_rows SET a = :a WHERE id = :OLD_id", 1, ""},
      {"no row", "UPDATE kxu_rows SET a = :a WHERE id = :OLD_id AND a = 0", 1,
       "Record not found or changed by another user"},
      {"two rows", "UPDATE kxu_rows SET a = :a WHERE a = :OLD_a", 2, "Multiple records found"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> before = Rows();
    UpdatePtr u = MakeUpdate(c.Modify);
    QueryPtr target = CachedQuery(u.get());
    UpdatePtr editable = MakeUpdate("");
    QueryPtr delta = CachedQuery(editable.get());
    ASSERT_TRUE(delta->Locate("id", Variant(c.Id), {}));
    delta->Edit();
    delta->FieldByName("a")->SetAsInteger(77);
    delta->Post();
    // Error is "" only for the case that must apply.
    if (*c.Error == '\0') {
      EXPECT_TRUE(target->PSUpdateRecord(ukModify, delta.get())) << c.Name;
      EXPECT_EQ(Rows()[0], "1:77:one") << c.Name;
      // Row 1 is put back to a = 10 for the later cases.
      db->Execute("UPDATE kxu_rows SET a = 10 WHERE id = 1");
    } else {
      EXPECT_NE(ErrorOf([&] { target->PSUpdateRecord(ukModify, delta.get()); }).find(c.Error), std::string::npos)
          << c.Name;
      // Both refusals leave the stored rows exactly as they were before the call.
      EXPECT_EQ(Rows(), before) << c.Name;
    }
  }
  // Without a statement for the kind the provider applies the record itself.
  UpdatePtr u = MakeUpdate("");
  QueryPtr target = CachedQuery(u.get());
  // With no delete statement nothing is run, and false hands the record back to the provider.
  EXPECT_FALSE(target->PSUpdateRecord(ukDelete, target.get()));
}

TEST_P(SqlUpdateObject, ProviderStatementsAndQueryOperations) {
  QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
  q->SetDatabaseName(db->GetDatabaseName());
  EXPECT_TRUE(q->PSIsSQLSupported());
  TParams params;
  // Named parameters fill :v and :w in the statement text.
  params.CreateParam(ftInteger, "v", ptInput)->SetAsInteger(5);
  params.CreateParam(ftInteger, "w", ptInput)->SetAsInteger(20);
  // Only rows 2 and 3 hold a = 20, so the count is 2.
  EXPECT_EQ(q->PSExecuteStatement("UPDATE kxu_rows SET a = :v WHERE a = :w", &params, nullptr), 2);
  TParams markers;
  // An unnamed parameter fills the ? marker by position.
  markers.CreateParam(ftInteger, "", ptInput)->SetAsInteger(1);
  std::unique_ptr<TDataSet> result;
  // With id > 1, two rows come back; the result dataset opens on its first row (id 2, "two").
  EXPECT_EQ(q->PSExecuteStatement("SELECT id, name FROM kxu_rows WHERE id > ? ORDER BY id", &markers, &result), 2);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->FieldByName("name")->GetAsString(), "two");
  result.reset();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10:one", "2:5:two", "3:5:three"}));

  q->PSSetCommandText("SELECT id, a FROM kxu_rows WHERE a = :a ORDER BY a DESC, id");
  q->PSSetCommandText("");  // an empty text leaves it
  // The table name and the default order are read from the kept command text.
  EXPECT_EQ(q->PSGetTableName(), "kxu_rows");
  std::unique_ptr<TIndexDef> order = q->PSGetDefaultOrder();
  ASSERT_TRUE(order);
  // The fields come from ORDER BY "a DESC, id"; only a is listed as descending.
  EXPECT_EQ(order->GetFields(), "a;id");
  EXPECT_EQ(order->GetDescFields(), "a");
  TParams values;
  values.CreateParam(ftInteger, "a", ptInput)->SetAsInteger(5);
  // With a = 10, only row 1 matches, since rows 2 and 3 now hold 5.
  q->ParamByName("a")->SetAsInteger(10);
  q->Open();
  EXPECT_EQ(q->GetRecordCount(), 1);
  // PSSetParams closes the open query and takes the provider's values, so the next Open matches
  // rows 2 and 3.
  q->PSSetParams(&values);
  EXPECT_FALSE(q->GetActive());
  EXPECT_EQ(q->PSGetParams()->ParamByName("a")->GetAsInteger(), 5);
  q->Open();
  EXPECT_EQ(q->GetRecordCount(), 2);
  q->Close();
  // PSExecute runs a text that returns no rows.
  q->PSSetCommandText("UPDATE kxu_rows SET name = 'x' WHERE id = 1");
  q->PSExecute();
  EXPECT_EQ(Rows()[0], "1:10:x");
}

// Each test of SqlUpdateObject runs once for every DBMS, named by DbmsName.
INSTANTIATE_TEST_SUITE_P(Dbms, SqlUpdateObject, kxtest::AllDbms(), DbmsName);

}  // namespace
}  // namespace kxtest
