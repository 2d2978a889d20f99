// The table's data events and diagnostic traces: each switch brings its elements into the
// audit log, every element is closed again (also when the traced call fails), and nothing is
// written while the switches are off. The wait cursor is balanced around the editing calls.
// A record change reaches only the designer; the refresh trace tells what the last post was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/kxtables/errors.h"
#include "common/kxtables/session.h"
#include "common/kxtables/trace.h"
#include "platform/db/datalink.h"
#include "platform/rtl/application.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

namespace fs = std::filesystem;

// TraceTest points the audit log at a fresh temporary folder for each test, so every test reads
// only its own KxAudit.xml.
class TraceTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "kx-rcx-trace-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place, which is why the string's writable
    // buffer is passed, and it returns null on failure.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    kx::SetAuditLogDirectory(folder);
  }
  void TearDown() override {
    // The diagnose switches are global, so they are turned off before the folder goes; otherwise
    // they would stay on for whatever test runs next.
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
    kx::SetDiagnoseRefresh(on);
  }
  // Log returns the whole audit file as one string, which is empty when the file was never
  // written.
  std::string Log() const {
    std::ifstream in(folder / "KxAudit.xml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character past each match, so overlapping matches count too: "aa" in
    // "aaa" counts 2.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  fs::path folder;
};

TEST_F(TraceTest, EachSwitchTracesItsCallsAndClosesEveryElement) {
  MakeItems(5);
  // The hourglass is switched on so that its nesting is counted around each editing call and can
  // be checked below.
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
  // A nesting of zero shows that every editing call which raised the wait cursor also lowered it,
  // the failed post included.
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
  // Equal counts of opening and closing tags show that every diag and dump element was closed,
  // even the one left by the throwing Post.
  EXPECT_EQ(Count(log, "<diag "), Count(log, "</diag>"));
  EXPECT_EQ(Count(log, "<dump "), Count(log, "</dump>"));
}

TEST_F(TraceTest, NothingIsWrittenWhileTheSwitchesAreOff) {
  MakeItems(3);
  OpenTable();
  table->Last();
  table->Edit();
  table->Cancel();
  // No switch was turned on, so the audit log is never opened and no file appears in the folder.
  EXPECT_FALSE(kx::IsAuditLogOpen());
  EXPECT_FALSE(fs::exists(folder / "KxAudit.xml"));
}

// ProbeDesigner records every data event the table sends to its designer.
class ProbeDesigner : public host::TDataSetDesigner {
 public:
  void DataEvent(host::TDataEvent Event, std::intptr_t) override { Events.push_back(Event); }
  std::vector<host::TDataEvent> Events;
};

// ProbeLink records each event before passing it on to the base link's own handling.
class ProbeLink : public host::TDataLink {
 public:
  std::vector<host::TDataEvent> Events;

 protected:
  void DataEvent(host::TDataEvent Event, std::intptr_t Info) override {
    Events.push_back(Event);
    host::TDataLink::DataEvent(Event, Info);
  }
};

bool Saw(const std::vector<host::TDataEvent>& events, host::TDataEvent event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

// This test uses the plain TableTest fixture, because it reads no trace.
TEST_F(TableTest, RecordChangeReachesOnlyTheDesigner) {
  MakeItems(3);
  OpenTable();
  ProbeDesigner designer;
  table->SetDesigner(&designer);
  auto* source = host::TComponent::Create<host::TDataSource>(form);
  source->SetDataSet(table);
  ProbeLink link;
  link.SetDataSource(source);
  table->Edit();  // sends a record change
  table->FieldByName("NAME")->SetAsString("changed");
  table->Post();
  // The record change arrives at the designer but not at the link, while a field change and a
  // dataset change reach both.
  EXPECT_TRUE(Saw(designer.Events, host::deRecordChange));
  EXPECT_FALSE(Saw(link.Events, host::deRecordChange));
  for (host::TDataEvent both : {host::deFieldChange, host::deDataSetChange}) {
    EXPECT_TRUE(Saw(designer.Events, both)) << host::DataEventName(both);
    EXPECT_TRUE(Saw(link.Events, both)) << host::DataEventName(both);
  }
  // The designer and the link live on the stack, so they are unhooked before the test ends while
  // the table still refers to them.
  link.SetDataSource(nullptr);
  source->SetDataSet(nullptr);
  table->SetDesigner(nullptr);
}

// Each Resync dumps what the last post was: a master's (its table feeds a detail on a form of
// the application), and a detail's appended at the end of its range.
TEST_F(TraceTest, ResyncTracesWhatTheLastPostWas) {
  MakeItems(2);
  // LINES is keyed on ITEM_ID. Its handle is closed at once because the tables below open it by
  // name.
  const std::uint32_t h = MakeTable("LINES", {{"ITEM_ID", kInteger, 4}, {"LINE", kInteger, 4}}, "ITEM_ID", 0);
  VoskCloseTable(ses, h);
  // The form is owned by the application, and the tables and the source are owned by the form, so
  // the unique_ptr frees them all at the end of the test.
  std::unique_ptr<host::TForm> appForm(host::TComponent::Create<host::TForm>(host::Application()));
  auto* master = new kx::TKxTable(appForm.get());
  master->SetName("Items");
  auto* lines = new kx::TKxTable(appForm.get());
  lines->SetName("Lines");
  for (kx::TKxTable* t : {master, lines}) {
    t->SetSessionName("S1");
    t->SetDatabaseName("TESTDB");
  }
  master->SetTableName("ITEMS");
  lines->SetTableName("LINES");
  auto* source = host::TComponent::Create<host::TDataSource>(appForm.get());
  source->SetDataSet(master);
  master->Open();
  // The detail is bound after the master is open, and its ITEM_ID follows the master's ID.
  lines->SetMasterSource(source);
  lines->SetMasterFields("ID");
  lines->Open();
  // The dump of the first Resync after each post, as one text.
  const auto dumpAfter = [&](const std::function<void()>& post) {
    kx::SetDiagnoseRefresh(true);
    post();
    kx::SetDiagnoseRefresh(false);
    const std::string log = Log();
    const std::string open = "<diag type=\"refresh\" meth=\"TKxTable.Resync\">";
    // rfind takes the last Resync opening tag in the log, so the second call sees its own post
    // rather than the first one's. The text stops just before the closing tag and is empty when no
    // Resync was traced.
    const std::size_t at = log.rfind(open);
    return at == std::string::npos ? std::string() : log.substr(at, log.find("</diag>", at) - at);
  };
  const std::string afterMaster = dumpAfter([&] {
    master->Edit();
    master->FieldByName("NAME")->SetAsString("changed");
    master->Post();
  });
  // After the master's post only the master flag is set.
  EXPECT_NE(afterMaster.find("<state name=\"FJustDidAMasterPost\">true</state>"), std::string::npos) << afterMaster;
  EXPECT_NE(afterMaster.find("<state name=\"FJustDidADetailPost\">false</state>"), std::string::npos) << afterMaster;
  const std::string afterDetail = dumpAfter([&] {
    lines->Append();
    lines->FieldByName("LINE")->SetAsInteger(7);
    lines->Post();
  });
  // After the append the flags swap; the dump also records that the detail was at its end, and it
  // shows the current record.
  for (const char* state : {"<state name=\"FJustDidADetailPost\">true</state>",
                            "<state name=\"FJustDidAMasterPost\">false</state>",
                            "<state name=\"FWasAtEOF\">true</state>", "name=\"currentRecord\""}) {
    EXPECT_NE(afterDetail.find(state), std::string::npos) << state << afterDetail;
  }
  // The appended detail stays shown, was written with its master's key, can be edited where
  // it stands, and another can be appended after it.
  EXPECT_EQ(lines->FieldByName("LINE")->GetAsInteger(), 7);
  // ITEM_ID was filled from the master's current ID through MasterFields.
  EXPECT_EQ(lines->FieldByName("ITEM_ID")->GetAsInteger(), 1);
  lines->Edit();
  lines->FieldByName("LINE")->SetAsInteger(8);
  lines->Post();
  lines->Append();
  lines->FieldByName("LINE")->SetAsInteger(9);
  lines->Post();
  EXPECT_EQ(lines->FieldByName("LINE")->GetAsInteger(), 9);
  // Reopening reads the range again: 8 replaced 7 where it stood, and 9 follows it.
  lines->Close();
  lines->Open();
  std::vector<std::int32_t> shown;
  for (lines->First(); !lines->GetEof(); lines->Next()) shown.push_back(lines->FieldByName("LINE")->GetAsInteger());
  EXPECT_EQ(shown, (std::vector<std::int32_t>{8, 9}));
  // The master source is detached before the form and its components are destroyed.
  lines->SetMasterSource(nullptr);
}

}  // namespace
}  // namespace rcxtest
