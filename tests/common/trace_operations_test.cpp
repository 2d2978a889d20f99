// The "1590_open" trace of the sessions', databases' and datasets' internal operations: a
// connect, an open, a locate and an apply each leave their entry and exit in the log.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/kxtables.h"
#include "common/kxtables/trace.h"
#include "tests/common/fakecursor.h"

namespace kxtest {
namespace {

namespace fs = std::filesystem;

// Fixture that points the audit log at a fresh temporary folder for each test, so the log read by
// Lines comes from that test alone.
class TraceOperations : public FakeDataSetTest {
 protected:
  void SetUp() override {
    FakeDataSetTest::SetUp();
    std::string pattern = (fs::temp_directory_path() / "kx-trace-ops-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and returns null on failure, which stops the test
    // before an unmade folder is used.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    kx::SetAuditLogDirectory(folder);
  }
  void TearDown() override {
    // Turns the trace off even when a test stopped midway with it on.
    kx::SetDiagnose1590_Open(false);
    kx::SetAuditLogDirectory({});
    fs::remove_all(folder);
  }
  // A missing log file gives an empty vector, because the stream simply fails.
  std::vector<std::string> Lines() const {
    std::ifstream in(folder / "KxAudit.xml");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path folder;
};

TEST_F(TraceOperations, AConnectAnOpenALocateAndAnApplyAreTraced) {
  auto* database = TComponent::Create<TestDatabase>(form.get(), &sessions);
  database->SetDatabaseName("Sales");
  ds->SetCachedUpdates(true);
  // Turned on only after the setup calls, so just the operations below are traced.
  kx::SetDiagnose1590_Open(true);
  database->Open();
  ds->Open();
  ds->Locate("ID", Variant(3), {});
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  ds->Post();
  ds->ApplyUpdates();
  ds->Close();
  database->Close();
  kx::SetDiagnose1590_Open(false);

  const std::vector<std::string> lines = Lines();
  auto traced = [&](const std::string& meth) {
    const std::string open = "<diag type=\"1590_open\" meth=\"" + meth + "\">";
    // Counts lines equal to the whole opening tag, so a tag counts only when it stands alone on
    // its line.
    return std::count(lines.begin(), lines.end(), open);
  };
  for (const char* meth : {"TKxAbsDatabase.Connect", "TKxDataSet.InternalOpen", "TKxDataSet.Locate", "TKxDataSet.LocateRecord",
                           "TKxDataSet.CachedUpdatesEdit", "TKxDataSet.ApplyUpdates", "TKxDataSet.InternalClose",
                           "TKxAbsDatabase.Disconnect"}) {
    // At least once rather than exactly once: a method may be entered more than once in the run.
    EXPECT_GE(traced(meth), 1) << meth;
  }
  // Every element that opened closed again.
  const auto opened = std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("<diag type=\"1590_open\"", 0) == 0; });
  // Openings are found by prefix with rfind at position 0, and each must be matched by a line
  // holding only "</diag>".
  EXPECT_EQ(opened, std::count(lines.begin(), lines.end(), std::string("</diag>")));
}

TEST_F(TraceOperations, NothingIsWrittenWhileTheSwitchIsOff) {
  ds->Open();
  ds->Locate("ID", Variant(2), {});
  ds->Close();
  // With the switch off, the log file must not exist at all; an empty file would fail this check.
  EXPECT_FALSE(fs::exists(folder / "KxAudit.xml"));
}

}  // namespace
}  // namespace kxtest
