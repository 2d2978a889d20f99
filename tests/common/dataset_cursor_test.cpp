// The abstract dataset driving an engine cursor: opening, browsing, bookmarks, editing,
// failures of the engine, and the client-side filter in the record loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/kxtables.h"
#include "common/kxtables/dataset.h"
#include "platform/rtl/application.h"
#include "tests/common/fakecursor.h"

namespace kxtest {
namespace {

using kx::EKxDatabaseError;

// Wraps a brace list in a vector so that EXPECT_EQ can compare it by value with the ID lists that
// Forward and Backward return.
std::vector<int> Ids(std::initializer_list<int> l) { return std::vector<int>(l); }

// Keeps the dataset's buffer window at Count records, so that browsing shifts it.
class WindowLink : public TDataLink {
 public:
  // The link owns its own data source through FSource, so the source lives exactly as long as the
  // link that sets the dataset's buffer count.
  WindowLink(TDataSet* DataSet, int Count) : FSource(new TDataSource(nullptr)) {
    FSource->SetDataSet(DataSet);
    SetBufferCount(Count);
    SetDataSource(FSource.get());
  }
  // Detaches in the destructor body, which runs before FSource is destroyed, so the link never
  // points at a freed source.
  ~WindowLink() override { SetDataSource(nullptr); }

 private:
  std::unique_ptr<TDataSource> FSource;
};

// An engine error with one entry, as the engine packages raise them.
kx::EKxDBEngineError EngineError(TComponent* Owner, int Code, const char* Text) {
  // Builds an engine error with a single entry whose owner is the error itself; the Post test
  // reads it back through GetErrorCount and GetErrors(0).
  kx::EKxDBEngineError e(Owner);
  new kx::TKxDBError(&e, Code, Text);
  e.SetMessage(Text);
  return e;
}

using DataSetCursor = FakeDataSetTest;

// Opening must call the contract in this order: create the handle, move to the first record,
// prepare the cursor, and then read forward into the first buffer.
TEST_F(DataSetCursor, OpenReadsTheFirstRecordThroughTheContract) {
  ds->Open();
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(Id(), 1);
  EXPECT_FALSE(ds->IsHandleNull());
  const std::vector<std::string> expected{"CreateHandle", "KxInternalMoveFirst", "PrepareCursor",
                                          "KxGetRecord(gmNext)"};
  ASSERT_GE(ds->Calls().size(), expected.size());
  // Only the first four calls are compared, because Open may make further calls after the first
  // read.
  EXPECT_EQ(std::vector<std::string>(ds->Calls().begin(), ds->Calls().begin() + 4), expected);
  EXPECT_EQ(ds->GetFieldCount(), 4);  // default fields

  // Closing destroys the handle as its last call and drops the four default fields that were built
  // for the cursor.
  ds->Close();
  EXPECT_TRUE(ds->IsHandleNull());
  EXPECT_EQ(ds->GetFieldCount(), 0) << "default fields go with the cursor";
  EXPECT_EQ(ds->Calls().back(), "DestroyHandle");
}

TEST_F(DataSetCursor, BrowsesInBothDirectionsThroughAShiftingWindow) {
  // A window of 3 buffers over 5 records means that reaching record 4 or going back past record 1
  // has to shift the buffers instead of reusing them.
  WindowLink link(ds, 3);
  ds->Open();
  EXPECT_EQ(Forward(ds), Ids({1, 2, 3, 4, 5}));
  EXPECT_TRUE(ds->GetEof());
  EXPECT_EQ(Backward(ds), Ids({5, 4, 3, 2, 1}));
  EXPECT_TRUE(ds->GetBof());

  // Last reaches record 5 with one KxInternalMoveLast rather than by stepping through the records.
  ds->Last();
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(ds->CountCalls("KxInternalMoveLast"), 1);
  EXPECT_EQ(Backward(ds), Ids({5, 4, 3, 2, 1}));
  ds->First();
  EXPECT_EQ(Forward(ds), Ids({1, 2, 3, 4, 5}));

  // RecNo is the engine's position as stored in each buffer.
  ds->First();
  // MoveBy(2) from record 1 lands on record 3, and RecNo counts from 1, so it reads 3.
  ds->MoveBy(2);
  EXPECT_EQ(ds->GetRecNo(), 3);
  EXPECT_EQ(ds->GetRecordCount(), 5);
}

TEST_F(DataSetCursor, AnEmptyTableHasNoRecordAndNoBuffer) {
  // A table with one column and no rows.
  auto empty = std::make_shared<FakeTable>(std::vector<FakeColumn>{{"ID", ftInteger}});
  FakeCursorDataSet* d = MakeDataSet("Empty", empty);
  d->Open();
  EXPECT_TRUE(d->IsEmpty());
  EXPECT_TRUE(d->GetEof());
  EXPECT_TRUE(d->GetBof());
  // With no record to point at, RecNo is -1 and not 0.
  EXPECT_EQ(d->GetRecNo(), -1);
  TRecordBuffer buffer = nullptr;
  // GetActiveRecBuf fails and leaves the caller's buffer untouched at null.
  EXPECT_FALSE(d->GetActiveRecBuf(buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_TRUE(d->FieldByName("ID")->GetIsNull());

  // Asking for the current record reads nothing from the engine.
  const int reads = d->CountCalls("KxGetRecord(gmCurrent)");
  TRecordBuffer scratch = d->AllocRecordBuffer();
  EXPECT_FALSE(d->GetCurrentRecord(scratch));
  d->FreeRecordBuffer(scratch);
  EXPECT_EQ(d->CountCalls("KxGetRecord(gmCurrent)"), reads);
  // Moving to the end of an empty dataset still leaves it empty.
  d->Last();
  EXPECT_TRUE(d->IsEmpty());
}

TEST_F(DataSetCursor, GetCurrentRecordCopiesOnlyAStoredRecord) {
  ds->Open();
  ds->Next();
  TRecordBuffer scratch = ds->AllocRecordBuffer();
  EXPECT_TRUE(ds->GetCurrentRecord(scratch));
  std::int32_t id = 0;
  // The ID is read from offset 1 of the record image, after one leading byte.
  std::memcpy(&id, scratch + 1, sizeof id);  // ID is the first column of the image
  EXPECT_EQ(id, 2);

  // A new record is not in the engine yet.
  ds->Insert();
  const int reads = ds->CountCalls("KxGetRecord(gmCurrent)");
  EXPECT_FALSE(ds->GetCurrentRecord(scratch));
  EXPECT_EQ(ds->CountCalls("KxGetRecord(gmCurrent)"), reads);
  ds->Cancel();
  ds->FreeRecordBuffer(scratch);
}

TEST_F(DataSetCursor, BookmarksReturnToTheirRecordAndGoStaleWithIt) {
  ds->Open();
  ds->MoveBy(2);
  // A bookmark here is 4 bytes, so any shorter byte vector is incomplete.
  const TBookmark mark = ds->GetBookmark();
  ASSERT_EQ(mark.size(), 4u);
  ds->Last();
  ds->GotoBookmark(mark);
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds->BookmarkValid(mark));

  // Without a whole bookmark the engine is not asked.
  const int asked = ds->CountCalls("KxInternalBookmarkValid");
  EXPECT_FALSE(ds->BookmarkValid(TBookmark{}));
  // A two-byte bookmark is rejected by its size alone, the same way as the empty one, and the
  // engine count stays unchanged.
  EXPECT_FALSE(ds->BookmarkValid(TBookmark{3, 0}));
  EXPECT_EQ(ds->CountCalls("KxInternalBookmarkValid"), asked);

  // The record goes away behind the dataset's back.
  ds->First();
  // RemoveRow(2) removes the row at index 2, which is ID 3, the bookmarked record.
  table->RemoveRow(2);
  EXPECT_FALSE(ds->BookmarkValid(mark));
  // A stale bookmark raises EDatabaseError instead of moving somewhere else.
  EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
  ds->First();
  EXPECT_EQ(Forward(ds), Ids({1, 2, 4, 5}));
}

// The engine cannot find a deleted record and stays where it is; going there fails with the
// framework's error instead of showing that other record, and the dataset keeps its record.
TEST_F(DataSetCursor, GoingToADeletedRecordFailsAndKeepsThePosition) {
  // The same scenario runs once without cached updates and once with them.
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached updates" : "plain");
    ds->Close();
    ds->SetCachedUpdates(cached);
    // The rows are rebuilt on each pass, because the previous pass removed ID 3.
    table->Rows().clear();
    for (int i = 1; i <= 5; ++i) table->AddRow({Variant(i), Variant("r"), Variant(1.0), Variant("n")});
    ds->Open();
    ds->MoveBy(2);
    const TBookmark mark = ds->GetBookmark();
    // Last followed by Prior leaves the dataset on ID 4, which must still be current after the
    // failed GotoBookmark.
    ds->Last();
    ds->Prior();
    // Removes ID 3, the bookmarked record, at index 2.
    table->RemoveRow(2);
    try {
      ds->GotoBookmark(mark);
      ADD_FAILURE() << "went to a deleted record";
    } catch (const EDatabaseError& e) {
      // The failure must carry the framework's "Record not found" text.
      EXPECT_NE(e.Message().find("Record not found"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Id(), 4);
    ds->First();
    EXPECT_EQ(Forward(ds), Ids({1, 2, 4, 5}));
  }
}

TEST_F(DataSetCursor, ANewRecordIsMarkedInsertedWithoutRecordNumber) {
  ds->Open();
  ds->Next();
  ds->Insert();
  // An inserted record has no engine position yet, so RecNo is -1 and the buffer is flagged
  // bfInserted.
  EXPECT_EQ(ds->GetRecNo(), -1);
  EXPECT_EQ(ds->GetBookmarkFlag(ds->ActiveBuffer()), bfInserted);
  EXPECT_TRUE(ds->FieldByName("ID")->GetIsNull());
  EXPECT_TRUE(ds->FieldByName("NOTES")->GetIsNull());
  ds->Cancel();
}

TEST_F(DataSetCursor, InsertEditDeleteAndCancelReachTheEngine) {
  // A window of 3 makes the inserts and deletes below shift the buffers.
  WindowLink link(ds, 3);
  ds->Open();

  // Insert before the second record.
  ds->Next();
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(10);
  ds->FieldByName("NAME")->SetAsString("new");
  ds->Post();
  // Inserting while on ID 2 puts 10 at index 1, so its RecNo is 2.
  EXPECT_EQ(TableIds(), Ids({1, 10, 2, 3, 4, 5}));
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(ds->GetRecNo(), 2);

  // Append.
  ds->Append();
  // Append adds 11 at the end: 5 original rows plus 10 and 11 give 7 rows.
  ds->FieldByName("ID")->SetAsInteger(11);
  ds->Post();
  EXPECT_EQ(TableIds(), Ids({1, 10, 2, 3, 4, 5, 11}));
  EXPECT_EQ(Id(), 11);

  // Edit the third record; then cancel an edit of the fourth.
  ds->First();
  // After the insert the table reads 1, 10, 2, …, so MoveBy(2) lands on index 2 (ID 2), and the
  // later Next lands on index 3 (ID 3, "gamma").
  ds->MoveBy(2);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  ds->Post();
  EXPECT_EQ(table->Value(2, "NAME").AsString(), "changed");
  ds->Next();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("dropped");
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "gamma");
  EXPECT_EQ(table->Value(3, "NAME").AsString(), "gamma");

  // Cancelling an insert leaves nothing behind.
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(12);
  ds->Cancel();
  // The cancelled insert of 12 leaves the row count at 7.
  EXPECT_EQ(table->RowCount(), 7);

  // Delete the current record: the next one takes its place.
  ds->First();
  ds->Next();
  // Deletes ID 10 at index 1, and ID 2 moves into its place.
  ds->Delete();
  EXPECT_EQ(TableIds(), Ids({1, 2, 3, 4, 5, 11}));
  EXPECT_EQ(Id(), 2);

  // Worked counts: Insert 3 (insert, append, cancelled insert), Edit 2, Post 3 (insert, append,
  // edit), Cancel 2 (the edit and the insert), Delete 1.
  EXPECT_EQ(ds->CountCalls("KxInternalInsert"), 3);
  EXPECT_EQ(ds->CountCalls("KxInternalEdit"), 2);
  EXPECT_EQ(ds->CountCalls("KxInternalPost"), 3);
  EXPECT_EQ(ds->CountCalls("KxInternalCancel"), 2);
  EXPECT_EQ(ds->CountCalls("KxInternalDelete"), 1);
}

TEST_F(DataSetCursor, InsertRecordAndAppendRecordAddInOneStep) {
  ds->Open();
  ds->Next();
  // Each value list fills only the first two columns, and each call goes through
  // KxInternalAddRecord instead of Insert followed by Post.
  ds->InsertRecord({Variant(20), Variant(std::string("inserted"))});
  ds->AppendRecord({Variant(21), Variant(std::string("appended"))});
  EXPECT_EQ(TableIds(), Ids({1, 20, 2, 3, 4, 5, 21}));
  EXPECT_EQ(ds->CountCalls("KxInternalAddRecord(insert)"), 1);
  EXPECT_EQ(ds->CountCalls("KxInternalAddRecord(append)"), 1);
  EXPECT_EQ(ds->CountCalls("KxInternalInsert"), 0);
  EXPECT_EQ(Id(), 21);
}

TEST_F(DataSetCursor, RefreshRereadsTheEngine) {
  ds->Open();
  ds->Next();
  // The flag is forced to true so that the test can show Refresh recomputes it from the engine.
  ds->FIsDatasetEmpty = true;
  FakeTable::Row& row = table->Rows()[1];
  // Changes ID 2's name in the table directly, out of sight of the dataset, so only a reread can
  // show it.
  table->Put(row, table->ColumnIndex("NAME"), Variant("renamed"));
  ds->Refresh();
  EXPECT_EQ(ds->CountCalls("KxInternalRefresh"), 1);
  EXPECT_FALSE(ds->FIsDatasetEmpty);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "renamed");
}

TEST_F(DataSetCursor, AReadOnlyCursorRefusesChanges) {
  // ReadOnly is set before Open; both Edit and Insert then raise an error before reaching the
  // engine.
  ds->SetReadOnly(true);
  ds->Open();
  EXPECT_FALSE(ds->GetCanModify());
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Insert(), EDatabaseError);
  EXPECT_EQ(ds->CountCalls("KxInternalEdit"), 0);
}

TEST_F(DataSetCursor, EngineErrorsPassThroughUnchanged) {
  ds->Open();
  ds->Next();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  // FailNext arms one failure of the next KxInternalPost with this error.
  ds->FailNext("KxInternalPost", EngineError(ds, 80, "record locked"));
  try {
    ds->Post();
    FAIL() << "Post succeeded";
  } catch (const kx::EKxDBEngineError& e) {
    EXPECT_EQ(e.Message(), "record locked");
    ASSERT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(e.GetErrors(0).GetNativeError(), 80);
  }
  // The edit is still there to retry or cancel, and the engine kept the old value.
  EXPECT_EQ(ds->GetState(), dsEdit);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "changed");
  EXPECT_EQ(table->Value(1, "NAME").AsString(), "beta");

  // The framework's error event may retry.
  ds->FailNext("KxInternalPost", EDatabaseError("busy"));
  int asked = 0;
  // The handler asks for a retry; the test shows that it runs once and that the retried Post then
  // reaches the engine.
  ds->SetOnPostError([&](TDataSet*, EDatabaseError* E, TDataAction& Action) {
    ++asked;
    EXPECT_EQ(E->Message(), "busy");
    Action = daRetry;
  });
  ds->Post();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(table->Value(1, "NAME").AsString(), "changed");
}

TEST_F(DataSetCursor, AFailedFirstMoveLeavesTheDatasetClosedAndTheDatabaseFree) {
  // Open fails at its first move, after the handle has been created.
  ds->FailNext("KxInternalMoveFirst", EDatabaseError("no cursor"));
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_FALSE(ds->GetActive());
  EXPECT_TRUE(ds->IsHandleNull());
  // The failed Open unwinds everything: no DB flags, no fields, and the database is neither
  // referenced nor counting the dataset.
  EXPECT_TRUE(ds->GetDBFlags().Empty());
  EXPECT_EQ(ds->GetFieldCount(), 0);
  kx::TKxAbsDatabase* database = sessions.DefaultSession()->FindDatabase("Sales");
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetRefCount(), 0);
  EXPECT_EQ(database->DataSetCount(), 0);
  // And it opens once the engine cooperates.
  ds->Open();
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetCursor, AFailingReadWithoutCheckIsAnErrorResult) {
  ds->Open();
  ds->FailNext("KxGetRecord", EDatabaseError("read failed"));
  TRecordBuffer scratch = ds->AllocRecordBuffer();
  // With checking off, a failed read is returned as grError; with checking on, it raises
  // EDatabaseError.
  EXPECT_EQ(ds->GetRecord(scratch, gmCurrent, false), grError);
  ds->FailNext("KxGetRecord", EDatabaseError("read failed"));
  EXPECT_THROW(ds->GetRecord(scratch, gmCurrent, true), EDatabaseError);
  ds->FreeRecordBuffer(scratch);
}

// ---- the client-side filter -----------------------------------------------------------------

TEST_F(DataSetCursor, OnFilterRecordDecidesWhichRecordsTheLoopDelivers) {
  // A window of 2 over 5 records makes the filtered scan cross buffer shifts.
  WindowLink link(ds, 2);
  int waitDepth = -1;
  // Records the deepest wait-cursor nesting seen inside the filter, and accepts odd IDs only,
  // giving 1, 3 and 5.
  ds->SetOnFilterRecord([&](TDataSet* D, bool& Accept) {
    waitDepth = std::max(waitDepth, kx::detail::SQLHourGlassNesting());
    Accept = D->FieldByName("ID")->GetAsInteger() % 2 == 1;
  });
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_EQ(Forward(ds), Ids({1, 3, 5}));
  EXPECT_EQ(Backward(ds), Ids({5, 3, 1}));
  ds->Last();
  EXPECT_EQ(Id(), 5);
  // With a filter active the count is unknown, so it reads -1.
  EXPECT_EQ(ds->GetRecordCount(), -1);

  // The moves to the ends may scan: they show the wait cursor, and put it back.
  EXPECT_GE(waitDepth, 1);
  // The nesting returns to 0 once the scans finish.
  EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);

  // Switching the filter off shows every record from the first.
  ds->Next();
  // Turning the filter off from record 5 moves to record 1.
  ds->SetFiltered(false);
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(Forward(ds), Ids({1, 2, 3, 4, 5}));
}

TEST_F(DataSetCursor, FilterRejectingEverythingGivesAnEmptyDataset) {
  // A filter that accepts nothing makes the dataset empty both after Open and after Last.
  ds->SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = false; });
  ds->SetFiltered(true);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  ds->Last();
  EXPECT_TRUE(ds->IsEmpty());
}

TEST_F(DataSetCursor, SettingFilteredAgainWhileOpenStillMovesToTheFirstRecord) {
  ds->Open();
  // MoveBy(3) reaches ID 4, and setting Filtered to its current value still moves back to ID 1.
  ds->MoveBy(3);
  ds->SetFiltered(false);
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetCursor, AFilterHandlerThatRaisesDoesNotEndTheScan) {
  std::vector<std::string> reported;
  // Exceptions raised by the filter are sent to the application handler, so the test collects
  // their messages here.
  Application()->SetOnException([&](TObject*, const Exception& E) { reported.push_back(E.Message()); });
  ds->SetOnFilterRecord([](TDataSet* D, bool& Accept) {
    const int id = D->FieldByName("ID")->GetAsInteger();
    // ID 2 sets Accept to false before it throws, so it is hidden; ID 4 throws first and keeps the
    // default, so it is shown.
    if (id == 2) {
      Accept = false;
      throw EDatabaseError("rejected 2, then failed");
    }
    if (id == 4) throw EDatabaseError("failed on 4");
  });
  ds->SetFiltered(true);
  ds->Open();
  // Record 2 keeps the verdict given before the failure; record 4 keeps the default.
  EXPECT_EQ(Forward(ds), Ids({1, 3, 4, 5}));
  // The handler is cleared so that later tests do not write into this test's local vector.
  Application()->SetOnException(nullptr);
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), "rejected 2, then failed");
}

TEST_F(DataSetCursor, TheWaitCursorComesBackWhenAMoveToAnEndFails) {
  // Forces the moves to the ends onto the wait-cursor path.
  ds->SetAlwaysSlow(true);
  ds->Open();
  ds->FailNext("KxInternalMoveLast", EDatabaseError("lost the cursor"));
  EXPECT_THROW(ds->Last(), EDatabaseError);
  EXPECT_EQ(kx::detail::SQLHourGlassNesting(), 0);
  ds->SetAlwaysSlow(false);
}

// ---- old values and conversions -------------------------------------------------------------

TEST_F(DataSetCursor, OldAndNewValuesNeedCachedUpdates) {
  ds->Open();
  try {
    (void)ds->FieldByName("NAME")->GetOldValue();
    FAIL() << "OldValue outside cached updates";
  } catch (const EKxDatabaseError& e) {
    // The message names both the component and its owner.
    EXPECT_EQ(e.Message(), "Not in cached update mode. Component is Table1, owned by Form1");
  }
  EXPECT_THROW((void)ds->FieldByName("NAME")->GetNewValue(), EKxDatabaseError);
}

TEST_F(DataSetCursor, CachedUpdatesKeepEditsAwayFromTheEngineContract) {
  // With cached updates, Edit, Post and Delete never reach the engine contract, so the table keeps
  // "alpha" and ID 2 becomes current after the delete.
  ds->SetCachedUpdates(true);
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("cached");
  ds->Post();
  ds->Delete();
  EXPECT_EQ(ds->CountCalls("KxInternalEdit"), 0);
  EXPECT_EQ(ds->CountCalls("KxInternalPost"), 0);
  EXPECT_EQ(ds->CountCalls("KxInternalDelete"), 0);
  EXPECT_EQ(table->Value(0, "NAME").AsString(), "alpha");
  EXPECT_EQ(Id(), 2);
}

TEST_F(DataSetCursor, BcdValuesTravelThroughTheirDecimalText) {
  auto money = std::make_shared<FakeTable>(std::vector<FakeColumn>{{"ID", ftInteger}, {"PRICE", ftBCD, 2}});
  money->AddRow({Variant(1), Variant(StrToCurr("12.34"))});
  FakeCursorDataSet* d = MakeDataSet("Prices", money);
  d->Open();
  EXPECT_EQ(d->FieldByName("PRICE")->GetAsCurrency(), StrToCurr("12.34"));
  d->Edit();
  d->FieldByName("PRICE")->SetAsCurrency(StrToCurr("-0.5"));
  d->Post();
  EXPECT_EQ(money->Value(0, "PRICE").AsCurrency(), StrToCurr("-0.5"));
  EXPECT_EQ(d->FieldByName("PRICE")->GetAsString(), "-0.5");

  // A stored value beyond the currency range reads as an overflow.
  money->AddRow({Variant(2), Variant(StrToBcd("123456789012345678901.5"))});
  d->Last();
  EXPECT_THROW((void)d->FieldByName("PRICE")->GetAsCurrency(), EDatabaseError);
}

// ---- matching the current record ------------------------------------------------------------

TEST_F(DataSetCursor, TheBaseLocateMatchesOnlyTheCurrentRecord) {
  // Adds ID 6, named "smith", with an amount of 1.0 and null notes, as the record to match
  // against.
  table->AddRow({Variant(6), Variant("smith"), Variant(1.0), Null()});
  ds->Open();
  ds->Last();
  ASSERT_EQ(Id(), 6);
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    bool match;
  };
  // The cases show that keys are case-sensitive unless loCaseInsensitive is given; that a partial
  // key must be a non-empty prefix; that 1.0000004 matches the amount 1.0 but 1.000001 does not;
  // that null matches only null; and that a two-field search needs two values.
  const Case cases[] = {
      {"NAME", Variant("smith"), {}, true},
      {"NAME", Variant("Smith"), {}, false},
      {"NAME", Variant("Sm"), {loPartialKey, loCaseInsensitive}, true},
      {"NAME", Variant("Sm"), {loPartialKey}, false},
      {"NAME", Variant(""), {loPartialKey}, false},
      {"NAME", Variant("smithers"), {loPartialKey}, false},
      {"AMOUNT", Variant(1.0000004), {}, true},
      {"AMOUNT", Variant(1.000001), {}, false},
      {"NOTES", Null(), {}, true},
      {"NAME", Null(), {}, false},
      {"ID;NAME", VarArrayOf({Variant(6), Variant("SM")}), {loPartialKey, loCaseInsensitive}, true},
      {"ID;NAME", VarArrayOf({Variant(99), Variant("sm")}), {loPartialKey}, false},
      {"ID;NAME", VarArrayOf({Variant(6)}), {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ds->LocateRecord(c.fields, c.values, c.options, true), c.match)
        << c.fields << " " << (c.values.IsArray() ? std::string("[...]") : VarToStr(c.values));
  }
  EXPECT_EQ(Id(), 6);
}

// Locate on a 64-bit field compares all 64 bits, whatever kind of number the key is.
TEST_F(DataSetCursor, LocateMatchesLargeIntegersExactly) {
  auto big = std::make_shared<FakeTable>(std::vector<FakeColumn>{{"ID", ftInteger}, {"BIG", ftLargeint}});
  // 9007199254740993 is 2^53+1, which a double cannot hold exactly, so 2^53 must not match; 2^32+1
  // and 1 share its low 32 bits, so a 32-bit compare would wrongly match them.
  big->AddRow({Variant(1), Variant(9007199254740993LL)});
  FakeCursorDataSet* d = MakeDataSet("Big", big);
  d->Open();
  struct Case {
    Variant key;
    bool match;
  };
  const Case cases[] = {
      {Variant(9007199254740993LL), true},
      {Variant(9007199254740992LL), false},
      {Variant(4294967297LL), false},
      {Variant("9007199254740993"), true},
      {Variant(1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(d->LocateRecord("BIG", c.key, {}, true), c.match) << VarToStr(c.key);
  // Beyond 32 bits the value used to be refused as out of range.
  big->Rows().clear();
  big->AddRow({Variant(2), Variant(1LL << 33)});
  d->Refresh();
  EXPECT_TRUE(d->Locate("BIG", Variant(1LL << 33), {}));
  EXPECT_EQ(d->FieldByName("ID")->GetAsInteger(), 2);
}

}  // namespace
}  // namespace kxtest
