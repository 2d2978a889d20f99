// The stored-procedure component on both DBMSs: parameters learnt from the catalogue, the
// call text, values in every direction and of each type, return values, procedures without
// parameters, re-preparing when the parameters change, refusals, and result sets browsed as
// a dataset. On PostgreSQL the procedures are functions (psqlodbc turns the call escape into
// a SELECT, which a PostgreSQL PROCEDURE refuses).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxStoredProc;

using ProcPtr = std::unique_ptr<TKxStoredProc, ComponentDeleter>;

// One procedure written for each DBMS.
struct ProcDef {
  const char* Name;
  const char* Engine;
  const char* PostgreSQL;
  const char* MariaDB;
};

const ProcDef kTypes{
    "kxsp_types",
    "CREATE PROCEDURE kxsp_types(IN a INTEGER, OUT b INTEGER, INOUT c NUMERIC(18,6), OUT d VARCHAR(4),"
    " INOUT e DATE, OUT r REAL, OUT z INTEGER, INOUT t VARCHAR(10), OUT f BIT) AS BEGIN"
    " SET :b = :a * 2; SET :c = :c * 2; SET :d = replace(hex(zeroblob(:a)), '00', 'x'); SET :e = date(:e, '+1 day');"
    " SET :r = 1.5; SET :z = NULL; SET :t = :t || '!'; SET :f = :a > 2; END",
    "CREATE FUNCTION kxsp_types(a integer, OUT b integer, INOUT c numeric(18,6), OUT d varchar(4),"
    " INOUT e date, OUT r real, OUT z integer, INOUT t varchar(10), OUT f boolean) LANGUAGE plpgsql AS $$ BEGIN"
    " b := a * 2; c := c * 2; d := repeat('x', a); e := e + 1; r := 1.5; z := NULL; t := t || '!'; f := a > 2;"
    " END $$",
    "CREATE PROCEDURE kxsp_types(IN a INTEGER, OUT b INTEGER, INOUT c DECIMAL(18,6), OUT d VARCHAR(4),"
    " INOUT e DATE, OUT r REAL, OUT z INTEGER, INOUT t VARCHAR(10), OUT f BOOLEAN) BEGIN"
    " SET b = a * 2; SET c = c * 2; SET d = REPEAT('x', a); SET e = e + INTERVAL 1 DAY; SET r = 1.5;"
    " SET z = NULL; SET t = CONCAT(t, '!'); SET f = a > 2; END"};

const ProcDef kAdd{"kxsp_add", "CREATE PROCEDURE kxsp_add(a INTEGER, b INTEGER) RETURNS INTEGER AS RETURN :a + :b",
                   "CREATE FUNCTION kxsp_add(a integer, b integer) RETURNS integer LANGUAGE sql AS 'SELECT a + b'",
                   "CREATE FUNCTION kxsp_add(a INTEGER, b INTEGER) RETURNS INTEGER RETURN a + b"};

const ProcDef kNone{"kxsp_none", "CREATE PROCEDURE kxsp_none AS INSERT INTO kxsp_data (id, name) VALUES (100, 'called')",
                    "CREATE FUNCTION kxsp_none() RETURNS void LANGUAGE sql AS"
                    " 'INSERT INTO kxsp_data (id, name) VALUES (100, ''called'')'",
                    "CREATE PROCEDURE kxsp_none() INSERT INTO kxsp_data (id, name) VALUES (100, 'called')"};

const ProcDef kRows{"kxsp_rows",
                    "CREATE PROCEDURE kxsp_rows(n INTEGER) AS SELECT id, name FROM kxsp_data WHERE id <= :n ORDER BY id",
                    "CREATE FUNCTION kxsp_rows(n integer) RETURNS TABLE(id integer, name varchar(20)) LANGUAGE sql AS"
                    " 'SELECT id, name FROM kxsp_data WHERE id <= n ORDER BY id'",
                    "CREATE PROCEDURE kxsp_rows(n INTEGER) SELECT id, name FROM kxsp_data WHERE id <= n ORDER BY id"};

const ProcDef kStamp{"kxsp_stamp",
                     "CREATE PROCEDURE kxsp_stamp(INOUT ts TIMESTAMP) AS"
                     " SET :ts = strftime('%Y-%m-%d %H:%M:%f', :ts, '+1 day')",
                     "CREATE FUNCTION kxsp_stamp(INOUT ts timestamp) LANGUAGE sql AS"
                     " 'SELECT ts + interval ''1 day'''",
                     "CREATE PROCEDURE kxsp_stamp(INOUT ts DATETIME(3)) SET ts = ts + INTERVAL 1 DAY"};

class SqlStoredProc : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    dropTable(db.get(), "kxsp_data");
    db->Execute("CREATE TABLE kxsp_data (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    for (int i = 1; i <= 4; ++i) {
      db->Execute("INSERT INTO kxsp_data VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
    }
    for (const ProcDef* p : {&kTypes, &kAdd, &kNone, &kRows, &kStamp}) create(*p);
  }
  void TearDown() override {
    if (!db) return;
    for (const char* name : {"kxsp_types", "kxsp_add", "kxsp_none", "kxsp_rows", "kxsp_stamp"}) drop(name);
    dropTable(db.get(), "kxsp_data");
  }

  bool pg() const { return GetParam() == Dbms::PostgreSQL; }
  bool maria() const { return GetParam() == Dbms::MariaDB; }
  void drop(const std::string& name) {
    // MariaDB keeps functions (kxsp_add there) apart from procedures.
    if (maria()) db->Execute("DROP FUNCTION IF EXISTS " + name);
    db->Execute((pg() ? "DROP FUNCTION IF EXISTS " : "DROP PROCEDURE IF EXISTS ") + name);
  }
  void create(const ProcDef& p) {
    drop(p.Name);
    db->Execute(pg() ? p.PostgreSQL : maria() ? p.MariaDB : p.Engine);
  }
  ProcPtr makeProc(const std::string& name) {
    ProcPtr p(TComponent::Create<TKxStoredProc>(nullptr));
    p->SetDatabaseName(db->GetDatabaseName());
    p->SetStoredProcName(name);
    return p;
  }
  int countRows(const std::string& where) {
    Query q(db.get(), "SELECT COUNT(*) FROM kxsp_data WHERE " + where);
    EXPECT_TRUE(q.fetch());
    SQLINTEGER n = 0;
    SQLGetData(q.get(), 1, SQL_C_SLONG, &n, 0, nullptr);
    return n;
  }

  DatabasePtr db;
};

TEST_P(SqlStoredProc, ParametersComeFromTheCatalogue) {
  ProcPtr p = makeProc("kxsp_types");
  struct Expected {
    const char* Name;
    TParamType ParamType;
    TFieldType DataType;
  };
  // MariaDB's Unicode driver describes VARCHAR as wide text and BOOLEAN as TINYINT;
  // psqlodbc describes boolean as VARCHAR(5).
  const TFieldType text = maria() ? ftWideString : ftString;
  const Expected expected[] = {{"a", ptInput, ftInteger},       {"b", ptOutput, ftInteger},
                               {"c", ptInputOutput, ftBCD},     {"d", ptOutput, text},
                               {"e", ptInputOutput, ftDate},    {"r", ptOutput, ftFloat},
                               {"z", ptOutput, ftInteger},      {"t", ptInputOutput, text},
                               {"f", ptOutput, pg() ? ftString : maria() ? ftSmallint : ftBoolean}};
  ASSERT_EQ(p->ParamCount(), 9);
  for (int i = 0; i < 9; ++i) {
    const TParam* param = p->GetParams()->Items(i);
    EXPECT_EQ(param->GetName(), expected[i].Name) << "parameter " << i;
    EXPECT_EQ(param->GetParamType(), expected[i].ParamType) << expected[i].Name;
    EXPECT_EQ(param->GetDataType(), expected[i].DataType) << expected[i].Name;
  }
  EXPECT_EQ(p->GetParamDescs().size(), 9u);
  EXPECT_TRUE(p->DescriptionsAvailable());
  EXPECT_FALSE(p->GetPrepared()) << "learning the parameters prepares nothing";

  // The same name keeps the parameters and their values; another name rebuilds them.
  p->ParamByName("a")->SetAsInteger(7);
  p->SetStoredProcName("kxsp_types");
  EXPECT_EQ(p->ParamByName("a")->GetAsInteger(), 7);
  p->SetStoredProcName("kxsp_add");
  ASSERT_EQ(p->ParamCount(), 3);
  EXPECT_EQ(p->GetParams()->Items(0)->GetName(), "Result") << "an unnamed return value";
  EXPECT_EQ(p->GetParams()->Items(0)->GetParamType(), ptResult);

  // CopyParams learns them for a component that has none, and leaves it unprepared.
  ProcPtr fresh(TComponent::Create<TKxStoredProc>(nullptr));
  fresh->SetStoredProcName("kxsp_add");  // no database named yet: nothing to ask
  EXPECT_EQ(fresh->ParamCount(), 0);
  fresh->SetDatabaseName(db->GetDatabaseName());
  TParams copy;
  fresh->CopyParams(&copy);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_FALSE(fresh->GetPrepared());
}

TEST_P(SqlStoredProc, ValuesInEveryDirectionAndType) {
  ProcPtr p = makeProc("kxsp_types");
  p->ParamByName("a")->SetAsInteger(3);
  // Six decimals survive both ways: a Currency detour would keep four.
  p->ParamByName("c")->SetAsBCD(StrToBcd("1234.567891", kx::PointSettings()));
  p->ParamByName("e")->SetAsDate(EncodeDate(2024, 2, 28));
  p->ParamByName("t")->SetAsString("hi");
  p->Prepare();
  EXPECT_EQ(p->GetCallText(), "{call kxsp_types(?, ?, ?, ?, ?, ?, ?, ?, ?)}");
  p->ExecProc();
  EXPECT_EQ(p->ParamByName("a")->GetAsInteger(), 3) << "input stays";
  EXPECT_EQ(p->ParamByName("b")->GetAsInteger(), 6);
  EXPECT_EQ(BcdToStr(p->ParamByName("c")->GetAsBCD(), kx::PointSettings()), "2469.135782");
  EXPECT_EQ(p->ParamByName("c")->GetDataType(), ftBCD);
  EXPECT_EQ(p->ParamByName("d")->GetAsString(), "xxx");
  EXPECT_EQ(p->ParamByName("e")->GetAsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(p->ParamByName("r")->GetAsFloat(), 1.5) << "REAL read as a float, not as double bytes";
  EXPECT_TRUE(p->ParamByName("z")->GetIsNull());
  EXPECT_EQ(p->ParamByName("t")->GetAsString(), "hi!");
  EXPECT_TRUE(p->ParamByName("f")->GetAsBoolean()) << p->ParamByName("f")->GetAsString();

  // Nulls in: the input/output values come back null; the call stays prepared.
  p->ParamByName("a")->SetAsInteger(1);
  p->ParamByName("c")->Clear();
  p->ParamByName("t")->Clear();
  p->ExecProc();
  EXPECT_EQ(p->ParamByName("b")->GetAsInteger(), 2);
  EXPECT_FALSE(p->ParamByName("f")->GetAsBoolean()) << p->ParamByName("f")->GetAsString();
  EXPECT_TRUE(p->ParamByName("c")->GetIsNull());
  EXPECT_TRUE(p->ParamByName("t")->GetIsNull());
  EXPECT_TRUE(p->GetPrepared());
  p->UnPrepare();
  EXPECT_FALSE(p->GetPrepared());
}

TEST_P(SqlStoredProc, TimeStampKeepsItsMilliseconds) {
  ProcPtr p = makeProc("kxsp_stamp");
  ASSERT_EQ(p->ParamCount(), 1);
  EXPECT_EQ(p->ParamByName("ts")->GetDataType(), ftDateTime);
  p->ParamByName("ts")->SetAsDateTime(EncodeDateTime(2024, 2, 28, 23, 59, 58, 125));
  p->ExecProc();
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", p->ParamByName("ts")->GetAsDateTime()),
            "2024-02-29 23:59:58.125");
}

TEST_P(SqlStoredProc, OutputLongerThanDescribedNeverOverflows) {
  // d is described as four characters. A longer value is taken whole while it fits the
  // buffer sized for the type; one beyond that is refused with a message, never cut or
  // written past the buffer.
  struct Row {
    int Length;
    bool Fits;
  };
  for (const Row& row : {Row{10, true}, Row{3000, false}}) {
    ProcPtr p = makeProc("kxsp_types");
    if (maria()) {
      // MariaDB checks the lengths itself: the server refuses the longer value (22001).
      p->ParamByName("a")->SetAsInteger(row.Length);
      p->ParamByName("c")->SetAsInteger(1);
      p->ParamByName("e")->SetAsDate(EncodeDate(2024, 1, 1));
      p->ParamByName("t")->SetAsString("y");
      EXPECT_NE(ErrorOf([&] { p->ExecProc(); }).find("Data too long for column 'd'"), std::string::npos);
      continue;
    }
    p->ParamByName("a")->SetAsInteger(row.Length);
    p->ParamByName("c")->SetAsInteger(1);
    p->ParamByName("e")->SetAsDate(EncodeDate(2024, 1, 1));
    p->ParamByName("t")->SetAsString(std::string(200, 'y'));  // longer than VARCHAR(10)
    if (row.Fits) {
      p->ExecProc();
      EXPECT_EQ(p->ParamByName("d")->GetAsString(), std::string(static_cast<std::size_t>(row.Length), 'x'));
    } else {
      EXPECT_NE(ErrorOf([&] { p->ExecProc(); }).find("Value of output parameter 'd' is too long"), std::string::npos)
          << "length " << row.Length;
    }
  }
}

TEST_P(SqlStoredProc, ReturnValueTakesItsOwnMarker) {
  ProcPtr p = makeProc("kxsp_add");
  if (maria()) {
    // MariaDB's driver learns the function's return value from the catalogue but has no call
    // escape with a result marker: the server's syntax error comes back, nothing stays
    // prepared.
    ASSERT_EQ(p->ParamCount(), 3);
    EXPECT_EQ(p->GetParams()->Items(0)->GetParamType(), ptResult);
    p->ParamByName("a")->SetAsInteger(40);
    p->ParamByName("b")->SetAsInteger(2);
    EXPECT_NE(ErrorOf([&] { p->ExecProc(); }).find("right syntax to use near '? = call kxsp_add"), std::string::npos);
    EXPECT_FALSE(p->GetPrepared());
    return;
  }
  p->ParamByName("a")->SetAsInteger(40);
  p->ParamByName("b")->SetAsInteger(2);
  p->ExecProc();
  EXPECT_EQ(p->ParamByName("Result")->GetAsInteger(), 42);
  EXPECT_EQ(p->ParamByName("a")->GetAsInteger(), 40) << "parameters never shift";
  EXPECT_EQ(p->ParamByName("b")->GetAsInteger(), 2);
  EXPECT_FALSE(p->GetPrepared()) << "ExecProc prepares only for its call";

  p->ParamByName("b")->Clear();
  p->ExecProc();
  EXPECT_TRUE(p->ParamByName("Result")->GetIsNull());

  if (pg()) {  // a schema-qualified name asks the catalogue in that schema
    ProcPtr qualified = makeProc("public.kxsp_add");
    ASSERT_EQ(qualified->ParamCount(), 3);
    qualified->ParamByName("a")->SetAsInteger(1);
    qualified->ParamByName("b")->SetAsInteger(1);
    qualified->ExecProc();
    EXPECT_EQ(qualified->ParamByName("Result")->GetAsInteger(), 2);
  }
}

TEST_P(SqlStoredProc, ProcedureWithoutParameters) {
  ProcPtr p = makeProc("kxsp_none");
  EXPECT_EQ(p->ParamCount(), 0);
  p->Prepare();
  EXPECT_EQ(p->GetCallText(), "{call kxsp_none()}");
  p->ExecProc();
  EXPECT_EQ(countRows("id = 100 AND name = 'called'"), 1);
}

TEST_P(SqlStoredProc, ChangedParametersPrepareTheCallAgain) {
  if (maria()) GTEST_SKIP() << "shown with a return value, which MariaDB's driver cannot call";
  ProcPtr p = makeProc("kxsp_add");
  p->ParamByName("a")->SetAsInteger(1);
  p->ParamByName("b")->SetAsInteger(2);
  p->Prepare();
  EXPECT_EQ(p->GetCallText(), "{? = call kxsp_add(?, ?)}");
  p->ExecProc();
  EXPECT_EQ(p->ParamByName("Result")->GetAsInteger(), 3);
  const SQLHSTMT first = p->GetHandle();

  // Same types: the prepared call is used again.
  p->ParamByName("a")->SetAsInteger(10);
  p->ExecProc();
  EXPECT_EQ(p->ParamByName("Result")->GetAsInteger(), 12);
  EXPECT_EQ(p->GetHandle(), first);

  // Another data type: prepared again before binding, with the new value.
  p->ParamByName("a")->SetAsString("40");
  p->ExecProc();
  EXPECT_EQ(p->ParamByName("Result")->GetAsInteger(), 42);
  EXPECT_TRUE(p->GetPrepared());

  // The application's own list, with the return value last: markers follow the parameters.
  TParams own;
  own.CreateParam(ftInteger, "a", ptInput)->SetAsInteger(5);
  own.CreateParam(ftInteger, "b", ptInput)->SetAsInteger(6);
  own.CreateParam(ftInteger, "sum", ptResult);
  p->SetParams(&own);
  p->ExecProc();
  EXPECT_EQ(p->GetCallText(), "{? = call kxsp_add(?, ?)}");
  EXPECT_EQ(p->ParamByName("sum")->GetAsInteger(), 11);
  EXPECT_EQ(p->ParamByName("a")->GetAsInteger(), 5);
}

TEST_P(SqlStoredProc, RefusalsLeaveTheCallUnprepared) {
  struct Case {
    const char* Name;
    void (*Build)(TParams&);
    const char* Message;
  };
  const Case cases[] = {
      {"two results",
       [](TParams& ps) {
         ps.CreateParam(ftInteger, "r1", ptResult);
         ps.CreateParam(ftInteger, "r2", ptResult);
       },
       "Too many result parameters"},
      {"no type", [](TParams& ps) { ps.CreateParam(ftInteger, "x", ptUnknown); }, "No parameter type for parameter 'x'"},
      {"no value type", [](TParams& ps) { ps.CreateParam(ftUnknown, "y", ptInput); }, "No value for parameter 'y'"},
  };
  for (const Case& c : cases) {
    ProcPtr p = makeProc("kxsp_add");
    TParams own;
    c.Build(own);
    p->SetParams(&own);
    EXPECT_NE(ErrorOf([&] { p->Prepare(); }).find(c.Message), std::string::npos) << c.Name;
    EXPECT_FALSE(p->GetPrepared()) << c.Name;
    EXPECT_EQ(p->GetHandle(), nullptr) << c.Name;
  }
  // Two return values reported by the catalogue (our engine can declare them).
  if (GetParam() == Dbms::Engine) {
    db->Execute("CREATE OR REPLACE PROCEDURE kxsp_two(RETURN r1 INTEGER, RETURN r2 INTEGER) AS RETURN 1");
    ProcPtr two = makeProc("kxsp_two");
    EXPECT_EQ(two->ParamCount(), 2);
    EXPECT_NE(ErrorOf([&] { two->ExecProc(); }).find("Too many result parameters"), std::string::npos);
    EXPECT_FALSE(two->GetPrepared());
    drop("kxsp_two");
  }
  // A procedure the server does not have: its error, and nothing left prepared.
  ProcPtr missing = makeProc("kxsp_missing");
  TParams own;
  own.CreateParam(ftInteger, "a", ptInput)->SetAsInteger(1);
  missing->SetParams(&own);
  EXPECT_NE(ErrorOf([&] { missing->ExecProc(); }), "<no exception>");
  EXPECT_FALSE(missing->GetPrepared());
}

TEST_P(SqlStoredProc, ResultSetBrowsedAsDataset) {
  ProcPtr p = makeProc("kxsp_rows");
  ASSERT_EQ(p->ParamCount(), 1) << "result columns are no parameters";
  p->ParamByName("n")->SetAsInteger(3);
  p->Open();
  EXPECT_EQ(p->GetRecordCount(), 3);
  std::vector<std::string> names;
  for (p->First(); !p->GetEof(); p->Next()) names.push_back(p->FieldByName("name")->GetAsString());
  EXPECT_EQ(names, (std::vector<std::string>{"n1", "n2", "n3"}));
  p->Last();
  EXPECT_EQ(p->FieldByName("id")->GetAsInteger(), 3);
  p->Close();

  // Open again with another value.
  p->ParamByName("n")->SetAsInteger(1);
  p->Open();
  EXPECT_EQ(p->GetRecordCount(), 1);
  p->Close();
  EXPECT_FALSE(p->GetPrepared());

  // A procedure without rows cannot be opened (MariaDB cannot call the function).
  ProcPtr none = makeProc(maria() ? "kxsp_none" : "kxsp_add");
  if (!maria()) {
    none->ParamByName("a")->SetAsInteger(1);
    none->ParamByName("b")->SetAsInteger(1);
  }
  if (!pg()) {  // psqlodbc shows the return value as a one-row result
    EXPECT_NE(ErrorOf([&] { none->Open(); }).find("Error creating cursor handle"), std::string::npos);
    EXPECT_FALSE(none->GetActive());
  }
}

TEST_P(SqlStoredProc, ResultSetOnTheDriversCursor) {
  ProcPtr p = makeProc("kxsp_rows");
  p->SetCursorType(kx::ctDynamic);
  p->ParamByName("n")->SetAsInteger(4);
  p->Prepare();
  // The statement was given the driver cursor's attributes before its preparation (MariaDB's
  // driver reads bookmarks back as off: its bookmarks are row numbers, see
  // drivercursor_test.cpp).
  SQLULEN bookmarks = 0, concurrency = 0;
  ASSERT_TRUE(kx::SQL_SUCCEEDED(SQLGetStmtAttr(p->GetHandle(), SQL_ATTR_USE_BOOKMARKS, &bookmarks, 0, nullptr)));
  EXPECT_EQ(bookmarks, static_cast<SQLULEN>(maria() ? SQL_UB_OFF : SQL_UB_VARIABLE));
  ASSERT_TRUE(kx::SQL_SUCCEEDED(SQLGetStmtAttr(p->GetHandle(), SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr)));
  EXPECT_EQ(concurrency, static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
  if (pg()) {
    // psqlodbc runs a function call on a forward-only cursor whatever was asked: the open is
    // refused with its message and nothing stays open.
    const std::string error = ErrorOf([&] { p->Open(); });
    EXPECT_NE(error.find("ForwardOnly"), std::string::npos) << error;
    EXPECT_FALSE(p->GetActive());
    return;
  }
  p->Open();
  EXPECT_EQ(p->GetRecordCount(), -1);
  std::vector<int> ids;
  for (p->Last(); !p->GetBof(); p->Prior()) ids.push_back(p->FieldByName("id")->GetAsInteger());
  EXPECT_EQ(ids, (std::vector<int>{4, 3, 2, 1}));
  p->First();
  p->Next();
  const TBookmark two = p->GetBookmark();
  p->Last();
  p->GotoBookmark(two);
  EXPECT_EQ(p->FieldByName("name")->GetAsString(), "n2");
  p->Close();
  p->UnPrepare();
}

INSTANTIATE_TEST_SUITE_P(Dbms, SqlStoredProc, kxtest::AllDbms(), kxtest::DbmsName);

}  // namespace
}  // namespace kxtest
