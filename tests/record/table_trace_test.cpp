// The table's diagnostic traces: each switch brings its elements into the audit log, every
// element is closed again (also when the traced call fails), and nothing is written while the
// switches are off. The wait cursor is balanced around the editing calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/kxtables/errors.h"
#include "common/kxtables/session.h"
#include "common/kxtables/trace.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

namespace fs = std::filesystem;

class TraceTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "kx-rcx-trace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    kx::SetAuditLogDirectory(folder);
  }
  void TearDown() override {
    SwitchAll(false);
    kx::SetAuditLogDirectory({});
    fs::remove_all(folder);
    TableTest::TearDown();
  }
  static void SwitchAll(bool on) {
    kx::SetDiagnoseGetRecord(on);
    kx::SetDiagnoseEdit(on);
    kx::SetDiagnoseLocate(on);
    kx::SetDiagnose1590_Open(on);
    kx::SetDiagnoseDataEvent(on);
  }
  std::string Log() const {
    std::ifstream in(folder / "KxAudit.xml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  fs::path folder;
};

TEST_F(TraceTest, EachSwitchTracesItsCallsAndClosesEveryElement) {
  MakeItems(5);
  session->SetSQLHourGlass(true);
  SwitchAll(true);
  OpenTable();
  table->Next();
  table->Edit();
  table->FieldByName("NAME")->SetAsString("x");
  table->Post();
  EXPECT_TRUE(table->FindKey({host::Variant(4)}));
  table->SetKey();
  table->FieldByName("ID")->SetAsInteger(3);
  EXPECT_TRUE(table->GotoKey());
  // A duplicate key fails inside the traced post; its element is closed all the same.
  table->Insert();
  table->FieldByName("ID")->SetAsInteger(1);
  EXPECT_THROW(table->Post(), host::Exception);
  table->Cancel();
  table->Delete();
  EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);
  table->Close();
  SwitchAll(false);
  const std::string log = Log();
  for (const char* meth :
       {"<diag type=\"getRecord\" meth=\"TKxRcxDataSet.KxGetRecord\">", "<diag type=\"edit\" meth=\"TKxRcxDataSet.KxInternalEdit\">",
        "<diag type=\"locate\" meth=\"TKxRcxDataSet.PostKeyBuffer\">", "<diag type=\"locate\" meth=\"TKxRcxDataSet.SetKeyFields\">",
        "meth=\"TKxRcxDataSet.InternalOpen\"", "meth=\"TKxRcxDataSet.KxInternalPost\"", "meth=\"TKxRcxDataSet.KxInternalInsert\"",
        "meth=\"TKxRcxDataSet.KxInternalCancel\"", "meth=\"TKxRcxDataSet.KxInternalDelete\"",
        "meth=\"TKxRcxDataSet.InternalClose\"", "<state name=\"saveState\" val=\"dsBrowse\" />",
        "<state name=\"keyIndex\" val=\"kiLookup\" />", "<diag type=\"dataEvent\" meth=\"TKxTable.DataEvent\">",
        "<state name=\"event\" val=\"deFieldChange\" />", "<state name=\"event\" val=\"dsEdit\" />"}) {
    EXPECT_NE(log.find(meth), std::string::npos) << meth;
  }
  EXPECT_EQ(Count(log, "<diag "), Count(log, "</diag>"));
  EXPECT_EQ(Count(log, "<dump "), Count(log, "</dump>"));
}

TEST_F(TraceTest, NothingIsWrittenWhileTheSwitchesAreOff) {
  MakeItems(3);
  OpenTable();
  table->Last();
  table->Edit();
  table->Cancel();
  EXPECT_FALSE(kx::IsAuditLogOpen());
  EXPECT_FALSE(fs::exists(folder / "KxAudit.xml"));
}

}  // namespace
}  // namespace rcxtest
