// The abstract dataset's client-side filter (Filter text and OnFilterRecord), the Find
// searches, Locate and Lookup, over the test engine.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/kxtables/dataset.h"
#include "common/kxtables/session.h"
#include "common/kxtables/trace.h"
#include "platform/rtl/application.h"
#include "tests/common/filterdataset.h"

namespace kxtest {
namespace {

namespace fs = std::filesystem;

// Orders: five rows with a null here and there.
//   ID NAME   QTY  PRICE ACTIVE BIG
//   1  abc    20   5.0   true   10
//   2  abd    5    3.0   false  -
//   3  xyz    12   4.0   true   30
//   4  Abc    -    2.5   -      -
//   5  beta   11   7.25  false  50
class DataSetFilter : public FakeDataSetTest {
 protected:
  // SetUp builds the five-row table pictured above and wraps it in a FilterDataSet owned by the
  // fixture's form. The dataset is named "Orders" so that error messages can name it, as the
  // report test below expects.
  void SetUp() override {
    FakeDataSetTest::SetUp();
    // The NAME column has a size of 20. BIG is a large-int column, so its rows are filled with
    // 64-bit literals such as 10LL.
    orders = std::make_shared<FakeTable>(std::vector<FakeColumn>{{"ID", ftInteger},
                                                                 {"NAME", ftString, 20},
                                                                 {"QTY", ftInteger},
                                                                 {"PRICE", ftFloat},
                                                                 {"ACTIVE", ftBoolean},
                                                                 {"BIG", ftLargeint}});
    // The values in each row must follow the column order given above, because AddRow takes them
    // in that order.
    orders->AddRow({Variant(1), Variant("abc"), Variant(20), Variant(5.0), Variant(true), Variant(10LL)});
    orders->AddRow({Variant(2), Variant("abd"), Variant(5), Variant(3.0), Variant(false), Null()});
    orders->AddRow({Variant(3), Variant("xyz"), Variant(12), Variant(4.0), Variant(true), Variant(30LL)});
    // Row 4 holds nulls in QTY, ACTIVE and BIG. It drives the IS NULL case and the null-key
    // Locate, and it shows that a null never passes a comparison such as "QTY > 10" or "QTY <>
    // 20".
    orders->AddRow({Variant(4), Variant("Abc"), Null(), Variant(2.5), Null(), Null()});
    orders->AddRow({Variant(5), Variant("beta"), Variant(11), Variant(7.25), Variant(false), Variant(50LL)});
    od = TComponent::Create<FilterDataSet>(form.get(), orders, &sessions);
    od->SetName("Orders");
    od->SetDatabaseName("Sales");
  }

  // TearDown clears the handler that CollectReports installs. That lambda captures this, so it
  // must not outlive the fixture.
  void TearDown() override { Application()->SetOnException(nullptr); }

  // OrderId reads the ID of the active record. The tests use it to check where a search or move
  // left the cursor.
  int OrderId() const { return od->FieldByName("ID")->GetAsInteger(); }
  // AllIds rewinds before collecting. The result is therefore every record visible under the
  // current filter, wherever the cursor stood, and it leaves the cursor at the end.
  static std::vector<int> AllIds(TDataSet* D) {
    D->First();
    return Forward(D);
  }
  // Exceptions handed to the application's handler.
  void CollectReports() {
    // The handler stores each exception's message in reports instead of showing it, so a test can
    // inspect the text after the records have been read.
    Application()->SetOnException([this](TObject*, const Exception& E) { reports.push_back(E.Message()); });
  }

  std::shared_ptr<FakeTable> orders;
  FilterDataSet* od = nullptr;
  std::vector<std::string> reports;
};

using Ids = std::vector<int>;

// ---- filtering --------------------------------------------------------------------------------

TEST_F(DataSetFilter, TheFilterTextDecidesWhichRecordsTheLoopDelivers) {
  // Each case gives a filter text, its options and the IDs the loop must deliver, in order.
  struct Case {
    const char* text;
    TFilterOptions options;
    Ids ids;
  };
  // Worked examples: 'ab*' matches abc and abd as a prefix, but with foNoPartialCompare the
  // asterisk is literal and nothing matches. "QTY * 2 > 30" keeps only row 1 (40), not 24 or 22.
  // The compound text takes row 1 through its first branch and rows 2 (3.0) and 4 (2.5) through
  // PRICE <= 3.5. An empty text shows all five rows.
  const Case cases[] = {
      {"QTY > 10", {}, {1, 3, 5}},
      {"QTY <> 20", {}, {2, 3, 5}},
      {"QTY IS NULL", {}, {4}},
      {"NAME = 'ab*'", {}, {1, 2}},
      {"NAME = 'ab*'", {foNoPartialCompare}, {}},
      {"NAME = 'ABC'", {foCaseInsensitive}, {1, 4}},
      {"ACTIVE", {}, {1, 3}},
      {"QTY * 2 > 30", {}, {1}},
      {"QTY IN (5, 12)", {}, {2, 3}},
      {"(QTY > 10) and (NAME = 'abc') or (PRICE <= 3.5)", {}, {1, 2, 4}},
      {"BIG > 20", {}, {3, 5}},
      {"BIG IN (10, 20)", {}, {1}},
      {"NAME LIKE 'a%c'", {}, {1}},
      {"", {}, {1, 2, 3, 4, 5}},
  };
  // Each case sets the text and options before Open, so the evaluator is built at activation. The
  // checks after Close confirm that Close frees both the parser and its verifier.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    od->SetFilter(c.text);
    od->SetFilterOptions(c.options);
    od->SetFiltered(true);
    od->Open();
    EXPECT_EQ(Forward(od), c.ids);
    od->Last();
    // Walking back from Last must give the same IDs reversed, which proves the filter applies in
    // both directions.
    EXPECT_EQ(Backward(od), Ids(c.ids.rbegin(), c.ids.rend()));
    // A parser exists only for non-empty text. Filtered set to true with an empty text builds
    // none.
    EXPECT_EQ(od->FFilterParser != nullptr, c.text[0] != '\0');
    od->Close();
    EXPECT_EQ(od->FFilterParser, nullptr);
    EXPECT_EQ(od->FFilterParseVerifier, nullptr);
  }
}

TEST_F(DataSetFilter, TheEventSeesOnlyRecordsTheTextAccepted) {
  std::vector<int> asked;
  // The event logs every ID it is asked about and rejects record 3. The text keeps 1, 3 and 5, so
  // the result is {1, 5}.
  od->SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
    asked.push_back(D->FieldByName("ID")->GetAsInteger());
    Accept = D->FieldByName("ID")->GetAsInteger() != 3;
  });
  od->SetFilter("QTY > 10");
  od->SetFiltered(true);
  od->Open();
  EXPECT_EQ(Forward(od), Ids({1, 5}));
  // The log shows the event was never asked about rows 2 or 4, which the text had already
  // rejected.
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](int id) { return id == 1 || id == 3 || id == 5; }));

  // Changing the text while filtered refilters from the first record.
  od->Next();
  // Under "QTY < 15" rows 2 (5), 3 (12) and 5 (11) pass; row 4's null QTY fails and the event
  // drops 3. The cursor therefore lands on 2 and the visible set is {2, 5}.
  od->SetFilter("QTY < 15");
  EXPECT_EQ(OrderId(), 2);
  EXPECT_EQ(Forward(od), Ids({2, 5}));

  // Switching the filter off leaves the text but drops its evaluator.
  od->SetFiltered(false);
  // With the filter off the parser is freed but the text survives. Switching back on rebuilds the
  // parser and again gives {2, 5}.
  EXPECT_EQ(od->FFilterParser, nullptr);
  EXPECT_EQ(AllIds(od), Ids({1, 2, 3, 4, 5}));
  od->SetFiltered(true);
  EXPECT_EQ(AllIds(od), Ids({2, 5}));
  // Emptying the text leaves only the event.
  od->SetFilter("");
  // With no text the event alone filters: only 3 is hidden, leaving {1, 2, 4, 5}.
  EXPECT_EQ(od->FFilterParser, nullptr);
  EXPECT_EQ(AllIds(od), Ids({1, 2, 4, 5}));
}

TEST_F(DataSetFilter, ARecordWhoseEvaluationFailsIsReportedAndAccepted) {
  // The reports are collected first, so the conversion error reaches reports instead of the
  // default handler.
  CollectReports();
  // A price cannot be compared with a name that is no number.
  od->SetFilter("PRICE > NAME");
  od->SetFiltered(true);
  od->Open();
  // Every record is still delivered because a failed evaluation counts as accepted. The dataset
  // also stays in dsBrowse afterwards.
  EXPECT_EQ(Forward(od), Ids({1, 2, 3, 4, 5}));
  ASSERT_FALSE(reports.empty());
  // The message carries the component's name and its owner's name after the conversion text.
  EXPECT_EQ(reports.front(),
            "Could not convert variant of type (String) into type (Double). Component is Orders, owned by Form1");
  EXPECT_EQ(od->GetState(), dsBrowse);
}

TEST_F(DataSetFilter, AMalformedFilterFailsItsActivationAndLeavesNoEvaluator) {
  // Each text is rejected at activation: an incomplete comparison, an unknown field, an
  // unterminated string, a stray token, a function call, and an expression with no comparison.
  const char* texts[] = {"QTY >", "NOSUCH = 1", "NAME = 'x", "QTY > 1 2", "UPPER(NAME) = 'X'", "QTY + 1"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    od->SetFilter(text);
    od->SetFiltered(true);
    // A failed Open leaves the dataset closed, with empty DB flags and neither parser nor
    // verifier.
    EXPECT_THROW(od->Open(), EDatabaseError);
    EXPECT_FALSE(od->GetActive());
    EXPECT_TRUE(od->GetDBFlags().Empty());
    EXPECT_EQ(od->FFilterParser, nullptr);
    EXPECT_EQ(od->FFilterParseVerifier, nullptr);

    // Switched on while open: the dataset stays unfiltered.
    od->SetFiltered(false);
    // In the second half the dataset opens unfiltered first. Turning the filter on then throws,
    // Filtered reads false again and all five records stay visible.
    od->Open();
    EXPECT_THROW(od->SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(od->GetFiltered());
    EXPECT_EQ(od->FFilterParser, nullptr);
    EXPECT_EQ(AllIds(od), Ids({1, 2, 3, 4, 5}));
    od->Close();
  }
}

TEST_F(DataSetFilter, AMalformedTextWhileFilteredKeepsThePreviousFilter) {
  od->SetFilter("QTY > 10");
  od->SetFiltered(true);
  od->Open();
  // A bad replacement text throws, while the previous text and its verifier stay in place, so the
  // dataset still shows {1, 3, 5}.
  EXPECT_THROW(od->SetFilter("QTY >"), EDatabaseError);
  EXPECT_EQ(od->GetFilter(), "QTY > 10");
  EXPECT_NE(od->FFilterParseVerifier, nullptr);
  EXPECT_EQ(AllIds(od), Ids({1, 3, 5}));
}

// ---- FindFirst, FindNext, FindLast, FindPrior ----------------------------------------------

TEST_F(DataSetFilter, FindSearchesByTheFilterTextAndLeavesTheDatasetUnfiltered) {
  // The text is set but Filtered stays false. Find uses the text only for the duration of each
  // search.
  od->SetFilter("QTY > 10");
  od->Open();
  enum Find { First, Next, Last, Prior };
  struct Step {
    Find find;
    bool found;
    int id;
  };
  // Traced from record 1: Next finds 3, then 5, then fails and stays on 5. Prior finds 3, First
  // finds 1 and Prior from 1 fails. Last finds 5 and Prior finds 3. Rows 2 (QTY 5) and 4 (null)
  // never match.
  const Step steps[] = {
      {Next, true, 3},  {Next, true, 5},  {Next, false, 5}, {Prior, true, 3},
      {First, true, 1}, {Prior, false, 1}, {Last, true, 5}, {Prior, true, 3},
  };
  int scrolls = 0;
  // Counting AfterScroll shows that a successful Find scrolls exactly once and a failed one not at
  // all.
  od->SetAfterScroll([&scrolls](TDataSet*) { ++scrolls; });
  for (const Step& s : steps) {
    // The trace label is the step's index in the array.
    SCOPED_TRACE(static_cast<int>(&s - steps));
    const int before = scrolls;
    bool found = false;
    switch (s.find) {
      case First: found = od->FindFirst(); break;
      case Next: found = od->FindNext(); break;
      case Last: found = od->FindLast(); break;
      case Prior: found = od->FindPrior(); break;
    }
    EXPECT_EQ(found, s.found);
    EXPECT_EQ(od->GetFound(), s.found);
    EXPECT_EQ(OrderId(), s.id);
    EXPECT_EQ(scrolls - before, s.found ? 1 : 0);
    // After every step the dataset is back to unfiltered, with no parser left over.
    EXPECT_FALSE(od->GetFiltered());
    EXPECT_EQ(od->FFilterParser, nullptr);
  }
  // The handler is cleared because it captures the local counter.
  od->SetAfterScroll(nullptr);
  // The window around the found record is unfiltered.
  EXPECT_EQ(Forward(od), Ids({3, 4, 5}));
}

// When Filtered is already on, Find keeps the filter and its verifier instead of switching them
// off afterwards.
TEST_F(DataSetFilter, FindOnAFilteredDatasetKeepsItsFilter) {
  od->SetFilter("QTY > 10");
  od->SetFiltered(true);
  od->Open();
  EXPECT_TRUE(od->FindNext());
  EXPECT_EQ(OrderId(), 3);
  EXPECT_TRUE(od->FindLast());
  EXPECT_EQ(OrderId(), 5);
  EXPECT_TRUE(od->GetFiltered());
  EXPECT_NE(od->FFilterParseVerifier, nullptr);
  EXPECT_EQ(AllIds(od), Ids({1, 3, 5}));
}

// With neither text nor event every record matches, so FindNext moves a single step, from 1 to 2.
TEST_F(DataSetFilter, FindWithoutAnyFilterMovesOneRecord) {
  od->Open();
  EXPECT_TRUE(od->FindNext());
  EXPECT_EQ(OrderId(), 2);
  EXPECT_TRUE(od->FindLast());
  EXPECT_EQ(OrderId(), 5);
}

TEST_F(DataSetFilter, FindSwitchesTheFilterOffAgainWhenTheMoveFails) {
  od->SetFilter("QTY > 10");
  od->Open();
  // FailNext makes the next internal move-next raise. The test checks Find's cleanup on that path:
  // filter off, no parser, hourglass nesting back to 0 and all records visible.
  od->FailNext("KxInternalMoveNext", EDatabaseError("lost the cursor"));
  EXPECT_THROW(od->FindNext(), EDatabaseError);
  EXPECT_FALSE(od->GetFiltered());
  EXPECT_EQ(od->FFilterParser, nullptr);
  EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);
  EXPECT_EQ(AllIds(od), Ids({1, 2, 3, 4, 5}));
}

// ---- Locate ---------------------------------------------------------------------------------

TEST_F(DataSetFilter, LocateFindsTheFirstMatchingRecord) {
  od->Open();
  // Each case starts from First, so a failed Locate must leave the cursor on record 1.
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int id;  // 0: not found, the dataset stays on record 1
  };
  // PRICE 7.2500004 matches 7.25 while 7.251 does not. The string "12" matches QTY 12, and Null
  // matches row 4. For the two-field keys, {4, "Ab"} matches by prefix and {2, "xyz"} fails
  // because record 2's name is abd. ACTIVE false with QTY 11 picks 5, not 2, whose QTY is 5.
  const Case cases[] = {
      {"NAME", Variant("xyz"), {}, 3},
      {"NAME", Variant("XY"), {loPartialKey, loCaseInsensitive}, 3},
      {"NAME", Variant("XY"), {loPartialKey}, 0},
      {"NAME", Variant("ABC"), {loCaseInsensitive}, 0},  // whole values compare case and all
      {"NAME", Variant(""), {loPartialKey}, 0},
      {"NAME", Variant("abcd"), {loPartialKey}, 0},
      {"PRICE", Variant(7.2500004), {}, 5},
      {"PRICE", Variant(7.251), {}, 0},
      {"QTY", Variant("12"), {}, 3},
      {"QTY", Null(), {}, 4},
      {"ID;NAME", VarArrayOf({Variant(4), Variant("Ab")}), {loPartialKey}, 4},
      {"ID;NAME", VarArrayOf({Variant(2), Variant("xyz")}), {loPartialKey}, 0},
      {"ACTIVE;QTY", VarArrayOf({Variant(false), Variant(11)}), {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + (c.values.IsArray() ? "[...]" : VarToStr(c.values)));
    od->First();
    // The counter is reset per case, so each Locate must make exactly one search call.
    od->LocateCalls = 0;
    EXPECT_EQ(od->Locate(c.fields, c.values, c.options), c.id != 0);
    EXPECT_EQ(od->LocateCalls, 1);
    EXPECT_EQ(OrderId(), c.id != 0 ? c.id : 1);
  }
  // The window follows the found record.
  od->Locate("ID", Variant(4), {});
  EXPECT_EQ(Forward(od), Ids({4, 5}));
}

TEST_F(DataSetFilter, LocateOnTheCurrentRecordDoesNotSearch) {
  od->Open();
  // MoveBy(2) from record 1 lands on 3 (xyz, 12), which already matches the partial key. Clearing
  // Calls makes the counts below reflect only this Locate.
  od->MoveBy(2);
  od->Calls().clear();
  EXPECT_TRUE(od->Locate("NAME;QTY", VarArrayOf({Variant("xy"), Variant(12)}), {loPartialKey}));
  EXPECT_EQ(od->LocateCalls, 0);
  EXPECT_EQ(OrderId(), 3);
  // The record is re-read through its bookmark.
  EXPECT_EQ(od->CountCalls("KxInternalBookmarkValid"), 1);
  // Exactly one bookmark check and one gmCurrent read happen, and the buffer ends flagged
  // bfCurrent.
  EXPECT_EQ(od->CountCalls("KxGetRecord(gmCurrent)"), 1);
  EXPECT_EQ(od->GetBookmarkFlag(od->ActiveBuffer()), bfCurrent);
  EXPECT_EQ(Forward(od), Ids({3, 4, 5}));
}

TEST_F(DataSetFilter, TheSearchRunsUnderTheWaitCursorAndKnowsTheCurrentRecordWasTested) {
  od->Open();
  // The double records probes taken during the search: the wait depth, the current-checked flag
  // and the cursor-sync request. After the search FCurrentChecked is reset and the global
  // hourglass nesting is 0.
  EXPECT_TRUE(od->Locate("ID", Variant(5), {}));
  EXPECT_GE(od->WaitDepthDuringSearch, 1);
  EXPECT_TRUE(od->CurrentCheckedDuringSearch);
  EXPECT_TRUE(od->LastSyncCursor);
  EXPECT_FALSE(od->FCurrentChecked);
  EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);

  // A failing search passes its error on with the wait cursor restored.
  od->FailNext("KxInternalGotoBookmark", EDatabaseError("engine gone"));
  EXPECT_THROW(od->Locate("ID", Variant(2), {}), EDatabaseError);
  EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);
  EXPECT_FALSE(od->FCurrentChecked);
}

TEST_F(DataSetFilter, LocateSearchesOnlyRecordsThatPassTheFilter) {
  od->SetFilter("QTY > 10");
  od->SetFiltered(true);
  od->Open();
  // Record 2 is filtered out (QTY 5), so Locate fails and stays on 1. Walking back from 5 then
  // visits only the filtered records 3 and 1.
  EXPECT_FALSE(od->Locate("ID", Variant(2), {}));
  EXPECT_EQ(OrderId(), 1);
  EXPECT_TRUE(od->Locate("ID", Variant(5), {}));
  EXPECT_EQ(Backward(od), Ids({5, 3, 1}));
}

TEST_F(DataSetFilter, LocateRefreshesFirstWhenAskedTo) {
  od->Open();
  // With RefreshOnLocate set, Locate calls the internal refresh once.
  od->SetRefreshOnLocate(true);
  EXPECT_TRUE(od->Locate("ID", Variant(1), {}));
  EXPECT_EQ(od->CountCalls("KxInternalRefresh"), 1);
}

TEST_F(DataSetFilter, AnEmptyDatasetMatchesNoKey) {
  // An event that rejects everything leaves the open dataset with no visible records.
  od->SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = false; });
  od->SetFiltered(true);
  od->Open();
  ASSERT_TRUE(od->IsEmpty());
  // Not even a key of nulls: there is no record whose fields could be null.
  EXPECT_FALSE(od->Locate("QTY", Null(), {}));
  // The search call is still made once even though there are no records.
  EXPECT_EQ(od->LocateCalls, 1);
  // Told that an empty dataset needs no search, it does none.
  od->FShouldCheckForEmpty = true;
  EXPECT_FALSE(od->Locate("QTY", Null(), {}));
  // With FShouldCheckForEmpty set, the counter stays at 1: the empty dataset is answered without a
  // search.
  EXPECT_EQ(od->LocateCalls, 1);

  // The base search, which tests only the current record, agrees.
  auto empty = std::make_shared<FakeTable>(std::vector<FakeColumn>{{"ID", ftInteger}});
  // A plain cursor dataset over an empty one-column table is used here, to compare its base
  // Locate.
  FakeCursorDataSet* plain = MakeDataSet("Empty", empty);
  plain->Open();
  EXPECT_FALSE(plain->Locate("ID", Null(), {}));
}

TEST_F(DataSetFilter, LocateIsTracedWithItsRefresh) {
  std::string folder = (fs::temp_directory_path() / "kx-locate-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so folder.data() ends up holding the unique name. The
  // ASSERT stops the test if the folder cannot be created.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // The audit directory and the locate diagnosis are enabled only around this Locate, and both are
  // reset before the file is read.
  kx::SetAuditLogDirectory(folder);
  od->Open();
  od->SetRefreshOnLocate(true);
  kx::SetDiagnoseLocate(true);
  od->Locate("ID", Variant(3), {});
  kx::SetDiagnoseLocate(false);
  kx::SetAuditLogDirectory({});

  std::ifstream in(fs::path(folder) / "KxAudit.xml");
  std::vector<std::string> lines;
  // Only diag and path lines are kept, so other audit content does not affect the comparison.
  for (std::string line; std::getline(in, line);) {
    if (line.find("diag") != std::string::npos || line.find("path") != std::string::npos) lines.push_back(line);
  }
  fs::remove_all(folder);
  // A locate diag element wraps a path element marked refreshing="true", because RefreshOnLocate
  // was set.
  const std::vector<std::string> expected = {R"(<diag type="locate" meth="TKxDataSet.Locate">)",
                                             R"(<path refreshing="true">)", "</path>", "</diag>"};
  EXPECT_EQ(lines, expected);
}

// ---- Lookup ---------------------------------------------------------------------------------

TEST_F(DataSetFilter, LookupReadsTheFoundRecordAndLeavesTheDatasetWhereItWas) {
  od->Open();
  // Next moves to record 2, so each case can check that Lookup leaves the cursor there.
  od->Next();
  struct Case {
    const char* keyFields;
    Variant key;
    const char* resultFields;
    std::string result;  // VarToStr of the value or of each element joined by "|"
    bool null;
  };
  // Key "nope" and record 4's null QTY both give a null result, so a null cannot tell a missing
  // key from a null value. A two-field result comes back as an array.
  const Case cases[] = {
      {"NAME", Variant("xyz"), "QTY", "12", false},
      {"ID", Variant(5), "NAME;PRICE", "beta|7.25", false},
      {"ID", Variant(4), "QTY", "", true},
      {"NAME", Variant("nope"), "QTY", "", true},
      {"NAME;QTY", VarArrayOf({Variant("abc"), Variant(20)}), "ID", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyFields) + " -> " + c.resultFields);
    const Variant value = od->Lookup(c.keyFields, c.key, c.resultFields);
    // Unlike Locate, Lookup does not ask for the cursor to be synced.
    EXPECT_FALSE(od->LastSyncCursor);
    EXPECT_EQ(value.IsNull(), c.null);
    std::string text;
    if (value.IsArray()) {
      // Array elements are joined with "|" from LowBound to HighBound, giving for example
      // "beta|7.25".
      for (int i = value.LowBound(1); i <= value.HighBound(1); ++i) {
        text += (text.empty() ? "" : "|") + VarToStr(value.GetElement(i));
      }
    } else if (!value.IsNull()) {
      text = VarToStr(value);
    }
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(OrderId(), 2);
    EXPECT_EQ(od->GetState(), dsBrowse);
  }
  // The cursor comes back to the active record for the next move.
  od->Next();
  // Next reaching 3 proves the cursor was returned to record 2 after the lookups.
  EXPECT_EQ(OrderId(), 3);
  EXPECT_EQ(Forward(od), Ids({3, 4, 5}));
}

TEST_F(DataSetFilter, LookupComputesTheCalculatedFieldsOfTheFoundRecord) {
  // Persistent fields are created from the field defs first, so that the calculated TOTAL is added
  // alongside them.
  od->GetFieldDefs()->Update();
  for (int i = 0; i < od->GetFieldDefs()->Count(); ++i) od->GetFieldDefs()->Items(i)->CreateField(od);
  auto* total = TComponent::Create<TFloatField>(od);
  total->SetFieldName("TOTAL");
  total->SetFieldKind(fkCalculated);
  total->SetDataSet(od);
  // TOTAL is QTY times PRICE: record 3 gives 12 * 4.0 = 48 and record 1 gives 20 * 5.0 = 100.
  od->SetOnCalcFields([](TDataSet* D) {
    D->FieldByName("TOTAL")->SetAsFloat(D->FieldByName("QTY")->GetAsInteger() * D->FieldByName("PRICE")->GetAsFloat());
  });
  od->Open();
  EXPECT_DOUBLE_EQ(od->Lookup("ID", Variant(3), "TOTAL").AsDouble(), 48.0);
  // The active record still shows 100 and ID 1, so the looked-up 48 does not reach the active
  // record.
  EXPECT_DOUBLE_EQ(od->FieldByName("TOTAL")->GetAsFloat(), 100.0);
  EXPECT_EQ(OrderId(), 1);
}

}  // namespace
}  // namespace kxtest
