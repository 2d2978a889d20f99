// The SQL dataset's smaller properties and hooks: OnSetField, the master-detail field lists,
// the cursor kind read back after execution, the trace elements of opening, reading and
// closing, and what the query keeps with the component (SQLBinary, UniDirectional, Constrained).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/kxtables/trace.h"
#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {
namespace {

using namespace host;
using kx::TKxQuery;

class SqlDataSetProps : public testing::TestWithParam<Dbms> {
 protected:
  // Every test starts from a fresh two-row table. SetUp leaves db unset when the test is skipped,
  // which is why TearDown checks it.
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    db = openDatabase(GetParam());
    dropTable(db.get(), "kxp_rows");
    db->Execute("CREATE TABLE kxp_rows (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    db->Execute("INSERT INTO kxp_rows VALUES (1, 'one')");
    db->Execute("INSERT INTO kxp_rows VALUES (2, 'two')");
  }
  void TearDown() override {
    if (db) dropTable(db.get(), "kxp_rows");
  }
  // The query finds its connection by the database's name, so db must stay open for the query's
  // whole life.
  QueryPtr makeQuery(const std::string& sql) {
    QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
    q->SetDatabaseName(db->GetDatabaseName());
    q->SetSQLText(sql);
    return q;
  }
  DatabasePtr db;
};

TEST_P(SqlDataSetProps, OnSetFieldDecidesWhetherTheValueIsStored) {
  QueryPtr q = makeQuery("SELECT id, name FROM kxp_rows ORDER BY id");
  q->SetRequestLive(true);
  std::unique_ptr<TDataSource, ComponentDeleter> source(TComponent::Create<TDataSource>(nullptr));
  source->SetDataSet(q.get());
  std::vector<std::string> changed;
  source->SetOnDataChange([&](TObject*, TField* f) {
    if (f != nullptr) changed.push_back(f->GetFieldName());
  });
  bool allow = false;
  std::vector<std::string> asked;
  // buffer is null when the field is being cleared. proceed decides whether the value is stored;
  // when it is refused, the old value stays and no data-change event fires.
  q->SetOnSetField([&](TField* f, const void* buffer, bool& proceed) {
    asked.push_back(f->GetFieldName() + (buffer == nullptr ? "=null" : ""));
    proceed = allow;
  });
  q->Open();
  q->Edit();
  q->FieldByName("name")->SetAsString("refused");
  EXPECT_EQ(q->FieldByName("name")->GetAsString(), "one");
  EXPECT_TRUE(changed.empty()) << "no field-change event for a value not stored";
  allow = true;
  q->FieldByName("name")->Clear();
  EXPECT_TRUE(q->FieldByName("name")->GetIsNull());
  EXPECT_EQ(changed, std::vector<std::string>{"name"});
  q->FieldByName("name")->SetAsString("taken");
  q->Post();
  // The hook is consulted for every assignment, including the refused one and the Clear.
  EXPECT_EQ(asked, (std::vector<std::string>{"name", "name=null", "name"}));
  q->Close();
  q->SetOnSetField(nullptr);
  q->Open();
  EXPECT_EQ(q->FieldByName("name")->GetAsString(), "taken");
}

TEST_P(SqlDataSetProps, DetailLinkFieldsFollowTheParameters) {
  QueryPtr master = makeQuery("SELECT id, name FROM kxp_rows ORDER BY id");
  std::unique_ptr<TDataSource, ComponentDeleter> source(TComponent::Create<TDataSource>(nullptr));
  source->SetDataSet(master.get());
  // Parameter "missing" names no master field; the detail has no field "name".
  QueryPtr detail = makeQuery("SELECT id, 0 AS other FROM kxp_rows WHERE id = :id OR name = :name OR 0 = :missing");
  // Each list starts with one entry, so the empty result shows that GetDetailLinkFields clears its
  // outputs.
  std::vector<TField*> masterFields{nullptr};
  std::vector<TField*> detailFields{nullptr};
  detail->GetDetailLinkFields(masterFields, detailFields);
  EXPECT_TRUE(masterFields.empty() && detailFields.empty()) << "without a master nothing is linked";
  detail->SetDataSource(source.get());
  master->Open();
  detail->ParamByName("missing")->SetAsInteger(1);
  detail->Open();
  // Parameters are matched to master fields by name, and "missing" matches none. The detail list
  // has only id because the detail has no field called name, so the two lists are not paired by
  // position.
  detail->GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(masterFields, (std::vector<TField*>{master->FieldByName("id"), master->FieldByName("name")}));
  EXPECT_EQ(detailFields, std::vector<TField*>{detail->FieldByName("id")});
  detail->Close();
}

// The leading hint makes the engine driver answer the execute with the given SQLSTATE. Only 01S02
// yields a dynamic cursor, and either kind still returns both rows.
TEST_P(SqlDataSetProps, CursorKindFromTheDriversAnswerToExecution) {
  if (GetParam() != Dbms::Engine) GTEST_SKIP() << "the driver's hook";
  const struct {
    const char* State;
    kx::TKxEngineCursor Cursor;
  } cases[] = {{"01000", kx::ecStatic}, {"HY000", kx::ecStatic}, {"01S02", kx::ecDynamic}};
  for (const auto& c : cases) {
    QueryPtr q = makeQuery(std::string("/*+KX exec_info=") + c.State + "*/ SELECT id FROM kxp_rows");
    q->Open();
    EXPECT_EQ(q->GetEngineCursor(), c.Cursor) << c.State;
    EXPECT_EQ(q->GetRecordCount(), 2) << c.State;
  }
  // The client-side cursor writes with its own statements: a read-only driver cursor leaves a
  // live result editable.
  QueryPtr live = makeQuery("/*+KX read_only*/ SELECT id, name FROM kxp_rows ORDER BY id");
  live->SetRequestLive(true);
  live->Open();
  EXPECT_TRUE(live->GetCanModify());
}

TEST_P(SqlDataSetProps, TraceElementsOfOpeningReadingAndClosing) {
  if (GetParam() != Dbms::Engine) GTEST_SKIP() << "the same on both DBMSs";
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
  std::string folder = (std::filesystem::temp_directory_path() / "kxsql-trace-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  kx::SetAuditLogDirectory(folder);
  const auto all = [](bool on) {
    kx::SetDiagnoseOpen(on);
    kx::SetDiagnoseClose(on);
    kx::SetDiagnoseGetRecord(on);
    kx::SetDiagnoseNavigate(on);
    kx::SetDiagnose1590_Open(on);
  };
  all(true);
  {
    QueryPtr q = makeQuery("SELECT id, name FROM kxp_rows ORDER BY id");
    q->Open();
    q->Last();
    q->First();
    q->Close();
  }
  all(false);
  kx::SetAuditLogDirectory({});
  std::ifstream in(folder + "/KxAudit.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  std::filesystem::remove_all(folder);
  const auto count = [&](const std::string& what) {
    int n = 0;
    // Restarting at at + 1 counts every occurrence, including overlapping ones.
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  for (const char* element : {"<diag type=\"open\" meth=\"TKxSQLDataSet.InternalOpen\"",
                              "<diag type=\"close\" meth=\"TKxSQLDataSet.CloseCursor\"",
                              "<diag type=\"getRecord\" meth=\"TKxSQLDataSet.KxGetRecord\"",
                              "<diag type=\"navigate\" meth=\"TKxSQLDataSet.KxInternalMoveLast\"",
                              "<diag type=\"1590_open\" meth=\"TKxSQLDataSet.CheckExecuteCursor\"",
                              "<diag type=\"1590_open\" meth=\"TKxSQLDataSet.AddFieldDesc\""}) {
    EXPECT_GE(count(element), 1) << element;
  }
  // An equal number of opening and closing tags shows that no trace element was left open.
  EXPECT_EQ(count("<diag "), count("</diag>")) << "every element is closed";
}

TEST(SqlQueryStore, PropertiesKeptWithTheComponent) {
  QueryPtr q(TComponent::Create<TKxQuery>(nullptr));
  EXPECT_FALSE(q->GetUniDirectional());
  EXPECT_FALSE(q->GetConstrained());
  EXPECT_TRUE(q->GetSQLBinary().empty());
  q->SetSQLText("SELECT 1");
  q->SetUniDirectional(true);
  q->SetConstrained(true);
  // The block contains zero bytes and 255, so it must be stored and restored byte for byte, not as
  // text.
  const std::vector<std::uint8_t> block = {0, 1, 2, 255, 0};
  q->SetSQLBinary(block);
  TPropertyStore store;
  store.WriteProperties(*q);
  ASSERT_TRUE(store.Has("Data"));
  EXPECT_EQ(store.Data("Data"), block);
  QueryPtr copy(TComponent::Create<TKxQuery>(nullptr));
  store.ReadProperties(*copy);
  EXPECT_EQ(copy->GetSQLBinary(), block);
  // A new text drops the block, and nothing is written for an empty one.
  q->SetSQLText("SELECT 2");
  EXPECT_TRUE(q->GetSQLBinary().empty());
  store.Clear();
  store.WriteProperties(*q);
  EXPECT_FALSE(store.Has("Data"));
  EXPECT_TRUE(q->GetUniDirectional());
  EXPECT_TRUE(q->GetConstrained());
}

TEST_P(SqlDataSetProps, UniDirectionalChangesNoMove) {
  QueryPtr q = makeQuery("SELECT id FROM kxp_rows ORDER BY id");
  q->SetUniDirectional(true);
  // With two rows, Last reaches id 2 and Prior steps back to id 1, just as without UniDirectional.
  q->Open();
  q->Last();
  q->Prior();
  EXPECT_EQ(q->FieldByName("id")->GetAsInteger(), 1);
}

// Each TEST_P in this suite runs once per DBMS. The TEST above it runs once, with no database.
INSTANTIATE_TEST_SUITE_P(Dbms, SqlDataSetProps, kxtest::AllDbms(), kxtest::DbmsName);

}  // namespace
}  // namespace kxtest
