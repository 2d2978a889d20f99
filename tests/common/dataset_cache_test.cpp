// Cached updates of the abstract dataset over the in-memory test engine: the merged view in
// both directions, editing, status, applying with its events and actions, and switching.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/kxtables/cacheupdates.h"
#include "common/kxtables/dataset.h"
#include "tests/common/cachefake.h"

namespace kxtest {
namespace {

using kx::EKxDatabaseError;

// All four record types. The tests that build cases set this before deleting, so a deleted row
// stays in the view and the following Next lands on the next ID instead of skipping one.
const TUpdateRecordTypes kAllTypes{rtModified, rtInserted, rtDeleted, rtUnmodified};

// Keeps the dataset's buffer window at Count records, so that browsing shifts it.
class CacheWindowLink : public TDataLink {
 public:
  // The link owns the data source it attaches through. The buffer count asks the dataset to keep
  // Count records buffered, which is what makes browsing shift a window.
  CacheWindowLink(TDataSet* DataSet, int Count) : FSource(new TDataSource(nullptr)) {
    FSource->SetDataSet(DataSet);
    SetBufferCount(Count);
    SetDataSource(FSource.get());
  }
  // The link detaches before the member FSource is destroyed, because members are destroyed after
  // the destructor body runs, so the link never refers to a freed source.
  ~CacheWindowLink() override { SetDataSource(nullptr); }

 private:
  std::unique_ptr<TDataSource> FSource;
};

// Builds a trace label from the set, with letters always in the order M, I, D, U. For example,
// {rtInserted, rtUnmodified} gives "IU" and the empty set gives "none".
std::string TypesName(TUpdateRecordTypes Types) {
  std::string s;
  if (Types.Contains(rtModified)) s += "M";
  if (Types.Contains(rtInserted)) s += "I";
  if (Types.Contains(rtDeleted)) s += "D";
  if (Types.Contains(rtUnmodified)) s += "U";
  return s.empty() ? "none" : s;
}

// ---- the merged view --------------------------------------------------------------------------

// Engine rows marked P (plain), M (modified) or D (deleted), plus Inserts records inserted in
// the cache; every subset of UpdateRecordTypes; windows of one and of three buffers. The view
// must be: visible inserts newest first, then the engine's rows that are visible, in both
// directions, with the modified rows showing their new values.
struct MergedCase {
  // One letter per engine row, so row i+1 has ID i+1 and the string's length is the table's row
  // count.
  const char* Rows;
  // The number of records inserted into the cache after the rows are marked, with IDs 100, 101 and
  // so on.
  int Inserts;
};

class MergedView : public CacheTest, public ::testing::WithParamInterface<MergedCase> {};

// Every case is checked for 2 windows × 16 type sets. Each check uses a new table and dataset,
// which are freed at the end of the iteration.
TEST_P(MergedView, ShowsTheVisibleItemsInOrderBothWays) {
  const MergedCase c = GetParam();
  const std::string rows = c.Rows;
  for (int window : {1, 3}) {
    // The sixteen values of four bits enumerate every subset of the four record types, the empty
    // set included.
    for (std::uint64_t bits = 0; bits < 16; ++bits) {
      const TUpdateRecordTypes types = TUpdateRecordTypes::FromBits(bits);
      SCOPED_TRACE("rows " + rows + ", inserts " + std::to_string(c.Inserts) + ", types " + TypesName(types) +
                   ", window " + std::to_string(window));
      auto t = MakeTable(static_cast<int>(rows.size()));
      CacheFakeDataSet* d = MakeDataSet("View", t);
      std::unique_ptr<CacheWindowLink> link;
      // For window 1 no link is attached at all.
      if (window > 1) link = std::make_unique<CacheWindowLink>(d, window);
      d->Open();
      // With every type shown, a deleted row stays visible while the loop marks rows, so the
      // letter index keeps in step with the row IDs. For example, in "MPPDPM" the Next after
      // deleting row 4 reaches row 5 for the fifth letter.
      d->SetUpdateRecordTypes(kAllTypes);
      d->First();
      for (char kind : rows) {
        // A modified row gets the name "m" plus its ID, so row 6 becomes "m6". The engine's own
        // names are "r" plus the ID, as the expected list shows.
        if (kind == 'M') SetName(d, "m" + std::to_string(IdOf(d)));
        if (kind == 'D') d->Delete();
        d->Next();
      }
      // Inserted records get the IDs 100+k and the names "i"+k. They are added only after every
      // row is marked.
      for (int k = 0; k < c.Inserts; ++k) InsertId(d, 100 + k, "i" + std::to_string(k));
      // The types under test are set only after every entry exists, so building the case never
      // depends on them.
      d->SetUpdateRecordTypes(types);

      std::vector<std::string> expected;
      // Visible inserts lead the view newest first, so k counts down. With 3 inserts the list
      // starts "102:i2", "101:i1", "100:i0".
      if (types.Contains(rtInserted)) {
        for (int k = c.Inserts - 1; k >= 0; --k) expected.push_back(std::to_string(100 + k) + ":i" + std::to_string(k));
      }
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        const char kind = rows[i];
        // A row shows when its kind's type is in the set: P needs rtUnmodified, M needs rtModified
        // and D needs rtDeleted. A shown deleted row keeps its engine name.
        const bool shown = (kind == 'P' && types.Contains(rtUnmodified)) ||
                           (kind == 'M' && types.Contains(rtModified)) || (kind == 'D' && types.Contains(rtDeleted));
        if (shown) expected.push_back(std::to_string(id) + ":" + (kind == 'M' ? "m" : "r") + std::to_string(id));
      }
      // Reads the current record as "id:name", which is the form the expected list uses.
      auto item = [d] { return std::to_string(IdOf(d)) + ":" + d->FieldByName("NAME")->GetAsString(); };
      std::vector<std::string> forward, backward;
      for (d->First(); !d->GetEof(); d->Next()) forward.push_back(item());
      // The backward walk goes from Last to Bof and is then reversed, so both directions must give
      // the very same order.
      for (d->Last(); !d->GetBof(); d->Prior()) backward.push_back(item());
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(forward, expected);
      EXPECT_EQ(backward, expected);
      // IsEmpty must agree with the merged view. For example, "DDDD" without inserts is empty
      // unless rtDeleted is in the set.
      EXPECT_EQ(d->IsEmpty(), expected.empty());
      // The link goes before the dataset it was bound to.
      link.reset();
      delete d;
    }
  }
}

// The cases cover empty tables, single rows, all-plain, all-modified and all-deleted tables, and
// mixes, each with and without inserts.
INSTANTIATE_TEST_SUITE_P(Cases, MergedView,
                         ::testing::Values(MergedCase{"PPPPP", 0}, MergedCase{"PPPPP", 2}, MergedCase{"MPPDPM", 0},
                                           MergedCase{"MPPDPM", 1}, MergedCase{"DPMPPD", 3}, MergedCase{"MMMM", 2},
                                           MergedCase{"DDDD", 0}, MergedCase{"DDDD", 2}, MergedCase{"PDDDDP", 1},
                                           MergedCase{"DMDMDM", 2}, MergedCase{"MDPPDM", 3}, MergedCase{"", 0},
                                           MergedCase{"", 3}, MergedCase{"P", 1}, MergedCase{"D", 1}));

TEST_F(CacheTest, InsertedRecordsComeFirstNewestFirstWithNegativeIdentifiers) {
  ds->Open();
  InsertId(ds, 10, "first");
  InsertId(ds, 11, "second");
  // Two inserts give two entries. Entry 0 is the newer one (ID 11) with identifier -2, and the
  // older one has -1: each insert takes the next identifier down from -1.
  ASSERT_EQ(ds->CacheCount(), 2);
  EXPECT_EQ(ds->ValueIn(ds->Entry(0)->pNewRecBuf, "ID").AsInteger(), 11);
  EXPECT_EQ(ds->EntryId(0), -2);
  EXPECT_EQ(ds->EntryId(1), -1);
  // The entry's kind is a set holding only rtInserted.
  EXPECT_TRUE(ds->Entry(0)->CacheUpdOpType == TUpdateRecordTypes{rtInserted});
  // Kept: the bookmark of the engine's first record when the record was inserted.
  ASSERT_EQ(ds->Entry(0)->LastRecBookmark.size(), 4u);
  EXPECT_EQ(ds->Entry(0)->LastRecBookmark[0], 1);
  EXPECT_EQ(Forward(ds), (std::vector<int>{11, 10, 1, 2, 3, 4, 5}));
  EXPECT_EQ(table->RowCount(), 5) << "nothing reaches the engine before ApplyUpdates";
  // The status belongs to the current record. It is usUnmodified before First and usInserted once
  // First lands on the newest insert.
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->First();
  EXPECT_EQ(ds->UpdateStatus(), usInserted);
  EXPECT_TRUE(ds->GetUpdatesPending());
}

TEST_F(CacheTest, EngineRecordEntriesFollowBookmarkOrderWhateverTheEditOrder) {
  ds->Open();
  // The rows are edited out of ID order on purpose.
  for (int id : {4, 2, 5, 1}) {
    Go(ds, id);
    SetName(ds, "x");
  }
  InsertId(ds, 50);
  std::vector<int> order;
  for (int i = 0; i < ds->CacheCount(); ++i) order.push_back(ds->EntryId(i));
  // The inserted entry comes first, then the engine entries in bookmark order 1, 2, 4, 5, whatever
  // order they were edited in.
  EXPECT_EQ(order, (std::vector<int>{-1, 1, 2, 4, 5}));
}

TEST_F(CacheTest, TheIdentifierBelowMinus32767IsRefusedAndLeavesNothingBehind) {
  ds->Open();
  InsertId(ds, 10);
  // Stand in for 32766 earlier inserts: the identifier in use is the lowest allowed.
  kx::TRecCacheUpdateInfoList& list = *ds->CacheList();
  // WriteId stores the identifier in the bookmark bytes at FBookmarkOfs within the entry's new
  // record buffer. The next insert would therefore need -32768.
  list.WriteId(ds->Entry(0)->pNewRecBuf + ds->FBookmarkOfs, -32767);
  ds->First();
  try {
    // Insert must throw the overflow error and undo its start: the state stays dsBrowse, there is
    // still one entry, and the view is unchanged.
    ds->Insert();
    FAIL() << "an identifier past the limit";
  } catch (const EKxDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cached updates overflow. Component is Table1, owned by Form1");
  }
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->CacheCount(), 1);
  EXPECT_EQ(Forward(ds), (std::vector<int>{10, 1, 2, 3, 4, 5}));
  // One step above the limit is still fine.
  list.WriteId(ds->Entry(0)->pNewRecBuf + ds->FBookmarkOfs, -32766);
  InsertId(ds, 11);
  // With -32766 stored, the next insert gets -32767, the lowest identifier allowed.
  EXPECT_EQ(ds->EntryId(0), -32767);
}

TEST_F(CacheTest, BookmarksAndGotoReachCachedRecords) {
  ds->Open();
  InsertId(ds, 10);
  ds->First();
  // The bookmark of a cached insert, taken while the cursor is on it.
  const TBookmark inserted = ds->GetBookmark();
  Go(ds, 3);
  SetName(ds, "m3");
  // The bookmark of a cached modification of engine row 3.
  const TBookmark modified = ds->GetBookmark();
  Go(ds, 5);
  ds->GotoBookmark(inserted);
  EXPECT_EQ(IdOf(ds), 10);
  EXPECT_TRUE(ds->BookmarkValid(inserted));
  ds->Next();
  EXPECT_EQ(IdOf(ds), 1) << "after the inserted records come the engine's";
  ds->GotoBookmark(modified);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "m3");
  ds->Next();
  // After the modified row 3, moves continue in merged order: Next gives 4, and two Prior calls
  // give 2.
  EXPECT_EQ(IdOf(ds), 4);
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(IdOf(ds), 2);
  std::int32_t gone = -7;
  // A four-byte bookmark holding the identifier -7, which no entry has, so BookmarkValid refuses
  // it.
  TBookmark unknown(reinterpret_cast<std::uint8_t*>(&gone), reinterpret_cast<std::uint8_t*>(&gone) + 4);
  EXPECT_FALSE(ds->BookmarkValid(unknown));
  EXPECT_EQ(IdOf(ds), 2) << "asking moves nothing";
  ds->Next();
  EXPECT_EQ(IdOf(ds), 3);
}

// ---- editing --------------------------------------------------------------------------------

TEST_F(CacheTest, EditPostEditCancelKeepsTheFirstPostedValues) {
  ds->Open();
  Go(ds, 2);
  // The first Post creates the entry. The later Edit and Cancel must restore exactly these posted
  // values.
  SetName(ds, "posted");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("dropped");
  ds->Cancel();
  ASSERT_EQ(ds->CacheCount(), 1);
  EXPECT_TRUE(ds->Entry(0)->CacheUpdOpType == TUpdateRecordTypes{rtModified});
  // After Cancel the saved copy of the new buffer is gone, and the entry is still a modification.
  EXPECT_EQ(ds->Entry(0)->pSavedNewRecBuf, nullptr);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "posted");
  // The old value stays the engine's "r2" and not the earlier posted value.
  EXPECT_EQ(ds->FieldByName("NAME")->GetOldValue().AsString(), "r2");
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  // Engine row index 1 holds ID 2 and is untouched until ApplyUpdates.
  EXPECT_EQ(table->Value(1, "NAME").AsString(), "r2");
}

TEST_F(CacheTest, EditCancelledBeforePostLeavesNoEntry) {
  ds->Open();
  Go(ds, 2);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("never");
  ds->Cancel();
  // Edit creates an entry at once, as the BLOB test sees before its Post, so this Cancel must
  // remove that entry again.
  EXPECT_EQ(ds->CacheCount(), 0);
  EXPECT_FALSE(ds->GetUpdatesPending());
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "r2");
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
}

TEST_F(CacheTest, AnEditedInsertStaysAnInsertAndCancelOfANewInsertDropsIt) {
  ds->Open();
  InsertId(ds, 10, "a");
  ds->First();
  // Editing an inserted record keeps it an insert rather than turning it into a modification.
  SetName(ds, "b");
  ASSERT_EQ(ds->CacheCount(), 1);
  EXPECT_TRUE(ds->Entry(0)->CacheUpdOpType == TUpdateRecordTypes{rtInserted});
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "b");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("c");
  ds->Cancel();
  EXPECT_TRUE(ds->Entry(0)->CacheUpdOpType == TUpdateRecordTypes{rtInserted});
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "b");

  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(11);
  EXPECT_EQ(ds->CacheCount(), 2) << "the entry exists while the record is being inserted";
  ds->Cancel();
  // Cancelling the insert drops the entry it had created, so the view is unchanged.
  EXPECT_EQ(ds->CacheCount(), 1);
  EXPECT_EQ(Forward(ds), (std::vector<int>{10, 1, 2, 3, 4, 5}));
}

TEST_F(CacheTest, DeletedRecordsHideUnlessAskedForAndShowTheirStatus) {
  ds->Open();
  Go(ds, 3);
  ds->Delete();
  EXPECT_EQ(IdOf(ds), 4) << "the next record takes the deleted one's place";
  EXPECT_EQ(Forward(ds), (std::vector<int>{1, 2, 4, 5}));
  EXPECT_EQ(table->RowCount(), 5);
  // With rtDeleted added, the deleted row 3 shows again in its place.
  ds->SetUpdateRecordTypes(TUpdateRecordTypes{rtModified, rtInserted, rtUnmodified, rtDeleted});
  EXPECT_EQ(Forward(ds), (std::vector<int>{1, 2, 3, 4, 5}));
  Go(ds, 3);
  // The deleted record reports usDeleted.
  EXPECT_EQ(ds->UpdateStatus(), usDeleted);
  ds->SetUpdateRecordTypes(TUpdateRecordTypes{rtDeleted});
  EXPECT_EQ(Forward(ds), (std::vector<int>{3}));
}

TEST_F(CacheTest, DeletingTheLastVisibleRecordsLeavesAnEmptyViewAndCancelBringsThemBack) {
  auto t = MakeTable(2);
  CacheFakeDataSet* d = MakeDataSet("Small", t);
  d->Open();
  // Each Delete moves to the next visible record, so the second call deletes row 2.
  d->Delete();
  d->Delete();
  EXPECT_TRUE(d->IsEmpty());
  // CancelUpdates drops both delete entries, and the rows come back.
  d->CancelUpdates();
  EXPECT_FALSE(d->IsEmpty());
  EXPECT_EQ(Forward(d), (std::vector<int>{1, 2}));
}

TEST_F(CacheTest, ARecordInsertedAndDeletedInTheCacheNeverReachesTheEngine) {
  ds->Open();
  InsertId(ds, 10);
  InsertId(ds, 11);
  ds->First();
  ASSERT_EQ(IdOf(ds), 11);
  ds->Delete();
  EXPECT_EQ(ds->CacheCount(), 1) << "the entry goes at once";
  // Removing the newest insert leaves the cursor on the older one, and deleting that one moves it
  // on to engine row 1.
  EXPECT_EQ(IdOf(ds), 10);
  ds->Delete();
  EXPECT_EQ(ds->CacheCount(), 0);
  EXPECT_EQ(IdOf(ds), 1);
  EXPECT_FALSE(ds->GetUpdatesPending());
  ds->ApplyUpdates();
  // Nothing is pending, so ApplyUpdates makes no engine attempt and no delete call.
  EXPECT_EQ(ds->Counter().Attempts, 0);
  EXPECT_EQ(ds->CountCalls("CacheUpdatesApplyDeleted"), 0);
  EXPECT_EQ(TableIds(*table), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(CacheTest, AModifiedThenDeletedRecordIsDeletedAndCancelUndoesTheDeleteOnly) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  ds->Delete();
  ASSERT_EQ(ds->CacheCount(), 1);
  EXPECT_TRUE(ds->Entry(0)->CacheUpdOpType == TUpdateRecordTypes{rtDeleted});
  // A modified record that is then deleted becomes a delete, and its former kind is kept in
  // SavedCacheUpdOpType.
  EXPECT_TRUE(ds->Entry(0)->SavedCacheUpdOpType == TUpdateRecordTypes{rtModified});
  ds->ApplyUpdates();
  EXPECT_EQ(TableIds(*table), (std::vector<int>{1, 3, 4, 5}));
  // Only the delete reaches the engine as "D2", with no "M2" before it.
  EXPECT_EQ(ds->Counter().Log, (std::vector<std::string>{"D2"}));
}

TEST_F(CacheTest, OldValuesComeFromTheFirstEdit) {
  ds->Open();
  Go(ds, 4);
  SetName(ds, "one");
  SetName(ds, "two");
  // Two posts: the old value is still the engine's value from before the first edit, and the new
  // value is the latest.
  EXPECT_EQ(ds->FieldByName("NAME")->GetOldValue().AsString(), "r4");
  EXPECT_EQ(ds->FieldByName("NAME")->GetNewValue().AsString(), "two");
  Go(ds, 5);
  EXPECT_EQ(ds->FieldByName("NAME")->GetOldValue().AsString(), "r5") << "an unchanged record's old values are its values";
}

TEST_F(CacheTest, RevertAndCancelUpdatesDropCachedChanges) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  Go(ds, 3);
  ds->Delete();
  InsertId(ds, 10);
  EXPECT_EQ(ds->CacheCount(), 3);
  Go(ds, 2);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("pending");
  // RevertRecord in edit state ends the edit and drops row 2's entry. That leaves 2 entries, the
  // delete of row 3 and the insert of 10.
  ds->RevertRecord();
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->CacheCount(), 2);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "r2");
  ds->First();
  // After First the cursor is on insert 10. Reverting it removes the record.
  ds->RevertRecord();
  EXPECT_EQ(IdOf(ds), 1) << "a reverted insert is gone; the view starts over";
  ds->Insert();
  // CancelUpdates while inserting ends the insert too and clears every entry, so nothing is
  // applied.
  ds->CancelUpdates();
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->CacheCount(), 0);
  EXPECT_EQ(Forward(ds), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ds->Counter().Attempts, 0);
}

TEST_F(CacheTest, BlobListsFollowEditPostCancelAndReachTheEngine) {
  ds->Open();
  Go(ds, 2);
  ds->Edit();
  ASSERT_EQ(ds->CacheCount(), 1);
  kx::TRecCacheUpdateInfo* e = ds->Entry(0);
  // NOTES is column index 3 in the per-column BLOB lists, which have four elements.
  const std::size_t notes = 3;
  ASSERT_EQ(e->BlobColumnCount(), 4) << "one element per column";
  for (auto* sizes : {&e->pSavedNewBlobSize, &e->pOldBlobSize}) EXPECT_EQ(sizes->size(), 4u);
  EXPECT_EQ(CacheFakeDataSet::BlobText(e->pNewBlobBuf, e->pNewBlobSize, notes), "note 2");
  EXPECT_EQ(CacheFakeDataSet::BlobText(e->pOldBlobBuf, e->pOldBlobSize, notes), "note 2");
  // The engine's BLOB stream writes the new value into the entry.
  e->SetNewBlob(static_cast<int>(notes), "first", 5);
  ds->Post();
  ds->Edit();
  // The second Edit keeps a copy of the posted BLOB in the saved list.
  EXPECT_EQ(CacheFakeDataSet::BlobText(e->pSavedNewBlobBuf, e->pSavedNewBlobSize, notes), "first");
  e->SetNewBlob(static_cast<int>(notes), "second, longer", 14);
  ds->Cancel();
  // Cancel puts the posted "first" back and empties the saved copy, leaving size 0, while the old
  // value stays "note 2".
  EXPECT_EQ(CacheFakeDataSet::BlobText(e->pNewBlobBuf, e->pNewBlobSize, notes), "first");
  EXPECT_EQ(CacheFakeDataSet::BlobText(e->pSavedNewBlobBuf, e->pSavedNewBlobSize, notes), "");
  EXPECT_EQ(e->pSavedNewBlobSize[notes], 0);
  EXPECT_EQ(CacheFakeDataSet::BlobText(e->pOldBlobBuf, e->pOldBlobSize, notes), "note 2");
  // Column 9 is past the four columns, so SetNewBlob throws. AddBlobColumn with a null buffer
  // throws as well.
  EXPECT_THROW(e->SetNewBlob(9, "x", 1), EKxDatabaseError);
  EXPECT_THROW(e->AddBlobColumn(nullptr, 3), EKxDatabaseError);
  EXPECT_EQ(e->pOldBlobBuf.size(), e->pNewBlobBuf.size()) << "a refused column leaves the lists alike";

  InsertId(ds, 10);
  EXPECT_EQ(ds->Entry(0)->BlobColumnCount(), 4);
  // The insert still has four BLOB columns, but they start empty.
  EXPECT_EQ(ds->Entry(0)->pNewBlobSize[notes], 0) << "an inserted record starts without BLOB data";

  ds->ApplyUpdates();
  // Applying writes "first" into ID 2's row, at index 1. Row index 0, which was never edited,
  // keeps "note 1".
  EXPECT_EQ(table->Value(1, "NOTES").AsString(), "first");
  EXPECT_EQ(table->Value(0, "NOTES").AsString(), "note 1");
}

TEST_F(CacheTest, AppendAndTheOneStepInsertsAlsoGoIntoTheCache) {
  // A three-record window, so the appends are checked while the buffers shift.
  CacheWindowLink link(ds, 3);
  ds->Open();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(20);
  ds->Post();
  ds->AppendRecord({Variant(21), Variant("appended")});
  Go(ds, 3);
  ds->InsertRecord({Variant(22), Variant("inserted")});
  EXPECT_EQ(IdOf(ds), 22);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "inserted");
  // Neither the append nor the insert variant of the engine's add call is used. Every record stays
  // in the cache.
  EXPECT_EQ(ds->CountCalls("KxInternalAddRecord(append)") + ds->CountCalls("KxInternalAddRecord(insert)"), 0);
  EXPECT_EQ(table->RowCount(), 5);
  // Inserted records show first, newest first, wherever they were added.
  EXPECT_EQ(Forward(ds), (std::vector<int>{22, 21, 20, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Backward(ds), (std::vector<int>{5, 4, 3, 2, 1, 20, 21, 22}));
  std::vector<int> ids;
  for (int i = 0; i < ds->CacheCount(); ++i) ids.push_back(ds->EntryId(i));
  // Three inserts, newest first, so the identifiers are -3, -2, -1.
  EXPECT_EQ(ids, (std::vector<int>{-3, -2, -1}));
}

TEST_F(CacheTest, TheFilterJudgesTheCachedValues) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "keep");
  InsertId(ds, 10, "keep");
  InsertId(ds, 11, "drop");
  ds->SetOnFilterRecord([](TDataSet* D, bool& Accept) {
    Accept = D->FieldByName("NAME")->GetAsString() == "keep" || D->FieldByName("ID")->GetAsInteger() == 4;
  });
  ds->SetFiltered(true);
  // Row 2 is missing although its cached name is "keep": the engine drops it by its own name "r2".
  // Record 4 passes on its ID, and insert 11 fails on "drop".
  EXPECT_EQ(Forward(ds), (std::vector<int>{10, 4}));
  EXPECT_EQ(Backward(ds), (std::vector<int>{4, 10}));
  // Row 2 is judged by its cached name only when the engine lets it through: the engine
  // filters its own records while stepping.
  ds->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("ID")->GetAsInteger() != 3; });
  ds->First();
  // The new filter rejects only ID 3. Both inserts pass it on their cached values.
  EXPECT_EQ(Forward(ds), (std::vector<int>{11, 10, 1, 2, 4, 5}));
  Go(ds, 2);
  // Row 2 now passes the engine, so it shows its cached name.
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "keep");
}

TEST_F(CacheTest, RefreshKeepsTheCachedView) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  ds->Refresh();
  // Refresh in cached mode makes no engine refresh call, so the position and the cached name
  // survive.
  EXPECT_EQ(ds->CountCalls("KxInternalRefresh"), 0);
  EXPECT_EQ(IdOf(ds), 2);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "m2");
}

// ---- applying -------------------------------------------------------------------------------

TEST_F(CacheTest, ApplyWritesInListOrderAndEmptiesTheList) {
  ds->Open();
  Go(ds, 4);
  SetName(ds, "m4");
  Go(ds, 2);
  ds->Delete();
  InsertId(ds, 10, "a");
  InsertId(ds, 11, "b");
  ds->ApplyUpdates();
  // Entries are applied in list order: inserts newest first, then the engine entries by bookmark.
  // So D2 comes before M4, even though row 4 was edited first.
  EXPECT_EQ(ds->Counter().Log, (std::vector<std::string>{"I11", "I10", "D2", "M4"}));
  // The engine adds the inserted rows after its own rows in apply order, 11 then 10.
  EXPECT_EQ(TableIds(*table), (std::vector<int>{1, 3, 4, 5, 11, 10}));
  // With ID 2's row removed, the rows are 1, 3, 4, 5, so index 2 holds ID 4.
  EXPECT_EQ(table->Value(2, "NAME").AsString(), "m4");
  EXPECT_EQ(ds->CacheCount(), 0);
  EXPECT_FALSE(ds->GetUpdatesPending());
  EXPECT_EQ(Forward(ds), (std::vector<int>{1, 3, 4, 5, 11, 10}));
  // CommitUpdates after a successful apply finds the list already empty.
  ds->CommitUpdates();
  EXPECT_EQ(ds->CacheCount(), 0);
}

TEST_F(CacheTest, ApplyPostsAPendingEditFirst) {
  ds->Open();
  Go(ds, 1);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("typed");
  // ApplyUpdates posts the pending edit before applying it, and leaves the dataset in dsBrowse.
  ds->ApplyUpdates();
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(table->Value(0, "NAME").AsString(), "typed");
}

// OnUpdateError's answer to an engine failure of the first of two modifications.
struct EngineErrorCase {
  // OnUpdateError's answer.
  TUpdateAction Action;
  // Which exception ApplyUpdates is expected to throw.
  const char* Raises;  // "" none, "engine", "abort", "bad"
  // The number of cache entries left after ApplyUpdates.
  int EntriesLeft;
  // The number of engine apply attempts counted by the fake.
  int Attempts;
};

class ApplyEngineError : public CacheTest, public ::testing::WithParamInterface<EngineErrorCase> {};

TEST_P(ApplyEngineError, TheHandlersActionDecides) {
  const EngineErrorCase c = GetParam();
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  Go(ds, 3);
  SetName(ds, "m3");
  // The cases show that only the first engine attempt fails. With uaRetry that makes three
  // attempts: the failure, its retry, and row 3.
  ds->Counter().FailAt = 1;
  int calls = 0;
  ds->SetOnUpdateError([&](TDataSet* D, EDatabaseError* E, TUpdateKind Kind, TUpdateAction& Action) {
    ++calls;
    EXPECT_EQ(D, ds);
    EXPECT_EQ(E->Message(), "apply refused by the engine");
    EXPECT_EQ(Kind, ukModify);
    // The handler is entered with uaFail as the proposed action.
    EXPECT_EQ(Action, uaFail);
    Action = c.Action;
  });
  const std::string raises = c.Raises;
  try {
    ds->ApplyUpdates();
    EXPECT_EQ(raises, "");
  } catch (const EAbort&) {
    EXPECT_EQ(raises, "abort");
  } catch (const EKxDatabaseError& e) {
    EXPECT_EQ(raises, "bad");
    EXPECT_EQ(e.Message(), "Bad UpdateAction value. Component is Table1, owned by Form1");
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(raises, "engine");
    EXPECT_EQ(e.Message(), "apply refused by the engine");
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds->CacheCount(), c.EntriesLeft);
  EXPECT_EQ(ds->Counter().Attempts, c.Attempts);
  // Row index 2, which is ID 3, gets "m3" only when the second modification was tried, which
  // happens after a skip or a retry.
  EXPECT_EQ(table->Value(2, "NAME").AsString(), c.Attempts >= 2 ? "m3" : "r3");
}

// uaFail rethrows the engine error and uaAbort throws EAbort, both keeping both entries. uaSkip
// keeps only the failed entry. uaRetry applies everything. uaApplied after an engine failure is
// refused as a bad action.
INSTANTIATE_TEST_SUITE_P(Actions, ApplyEngineError,
                         ::testing::Values(EngineErrorCase{uaFail, "engine", 2, 1}, EngineErrorCase{uaAbort, "abort", 2, 1},
                                           EngineErrorCase{uaSkip, "", 1, 2}, EngineErrorCase{uaRetry, "", 0, 3},
                                           EngineErrorCase{uaApplied, "bad", 2, 1}));

TEST_F(CacheTest, EngineErrorsPassOnWithoutAHandlerAndOtherExceptionsAlways) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  ds->Counter().FailAt = 1;
  // Without a handler the engine error passes on, and the entry stays.
  EXPECT_THROW(ds->ApplyUpdates(), EDatabaseError);
  EXPECT_EQ(ds->CacheCount(), 1);
  int calls = 0;
  ds->SetOnUpdateError([&](TDataSet*, EDatabaseError*, TUpdateKind, TUpdateAction& Action) {
    ++calls;
    Action = uaSkip;
  });
  ds->FailNext("CacheUpdatesApplyModified", Exception("not a database error"));
  // An exception that is not a database error bypasses OnUpdateError: there are no calls, and the
  // entry stays.
  EXPECT_THROW(ds->ApplyUpdates(), Exception);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(ds->CacheCount(), 1);
  // The third apply succeeds, so the entry goes and the engine row gets "m2".
  ds->ApplyUpdates();
  EXPECT_EQ(ds->CacheCount(), 0);
  EXPECT_EQ(table->Value(1, "NAME").AsString(), "m2");
}

// OnUpdateRecord's answer, and OnUpdateError's answer when that is uaFail.
struct RecordEventCase {
  // OnUpdateRecord's first answer.
  TUpdateAction Action;
  // Whether an OnUpdateError handler is installed.
  bool HasErrorHandler;
  // OnUpdateError's answer, used when it runs.
  TUpdateAction ErrorAction;
  // Which exception ApplyUpdates is expected to throw.
  const char* Raises;  // "" none, "abort", "bad", "failed"
  // The number of cache entries left after ApplyUpdates.
  int EntriesLeft;
};

class ApplyRecordEvent : public CacheTest, public ::testing::WithParamInterface<RecordEventCase> {};

TEST_P(ApplyRecordEvent, TheEventsActionsDecide) {
  const RecordEventCase c = GetParam();
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  int recordCalls = 0, errorCalls = 0;
  ds->SetOnUpdateRecord([&](TDataSet* D, TUpdateKind Kind, TUpdateAction& Action) {
    EXPECT_EQ(D, ds);
    EXPECT_EQ(Kind, ukModify);
    EXPECT_EQ(Action, uaFail);
    // A retry comes back here; the second answer applies.
    Action = ++recordCalls == 1 ? c.Action : uaApplied;
  });
  if (c.HasErrorHandler) {
    ds->SetOnUpdateError([&](TDataSet*, EDatabaseError* E, TUpdateKind Kind, TUpdateAction& Action) {
      ++errorCalls;
      // When OnUpdateRecord answers uaFail, the error handler gets the generic apply error, not an
      // engine error.
      EXPECT_EQ(E->Message(), "Error while applying cached updates. Component is Table1, owned by Form1");
      EXPECT_EQ(Kind, ukModify);
      EXPECT_EQ(Action, uaFail);
      Action = c.ErrorAction;
    });
  }
  const std::string raises = c.Raises;
  try {
    ds->ApplyUpdates();
    EXPECT_EQ(raises, "");
  } catch (const EAbort&) {
    EXPECT_EQ(raises, "abort");
  } catch (const EKxDatabaseError& e) {
    if (raises == "bad") {
      EXPECT_EQ(e.Message(), "Bad UpdateAction value. Component is Table1, owned by Form1");
    } else {
      EXPECT_EQ(raises, "failed");
      EXPECT_EQ(e.Message(), "Error while applying cached updates. Component is Table1, owned by Form1");
    }
  }
  EXPECT_EQ(ds->CacheCount(), c.EntriesLeft);
  EXPECT_EQ(ds->GetUpdatesPending(), c.EntriesLeft > 0);
  EXPECT_EQ(ds->Counter().Attempts, 0) << "with OnUpdateRecord the engine is never asked";
  // The error handler runs only after OnUpdateRecord answered uaFail.
  EXPECT_EQ(errorCalls, c.HasErrorHandler && c.Action == uaFail ? 1 : 0);
}

// uaRetry from OnUpdateRecord is a bad action. uaRetry from OnUpdateError runs OnUpdateRecord
// again, whose second answer uaApplied empties the list. uaApplied from OnUpdateError is a bad
// action.
INSTANTIATE_TEST_SUITE_P(
    Actions, ApplyRecordEvent,
    ::testing::Values(RecordEventCase{uaApplied, false, uaFail, "", 0}, RecordEventCase{uaSkip, false, uaFail, "", 1},
                      RecordEventCase{uaAbort, false, uaFail, "abort", 1}, RecordEventCase{uaRetry, false, uaFail, "bad", 1},
                      RecordEventCase{uaFail, false, uaFail, "failed", 1}, RecordEventCase{uaFail, true, uaFail, "failed", 1},
                      RecordEventCase{uaFail, true, uaAbort, "abort", 1}, RecordEventCase{uaFail, true, uaSkip, "", 1},
                      RecordEventCase{uaFail, true, uaRetry, "", 0}, RecordEventCase{uaFail, true, uaApplied, "bad", 1}));

TEST_F(CacheTest, OnUpdateRecordSeesEachKindInListOrderAndMakesTheDatasetModifiable) {
  ds->SetReadOnly(true);
  ds->Open();
  // Read-only at first, but installing OnUpdateRecord makes the dataset modifiable.
  EXPECT_FALSE(ds->GetCanModify());
  std::vector<TUpdateKind> kinds;
  ds->SetOnUpdateRecord([&](TDataSet*, TUpdateKind Kind, TUpdateAction& Action) {
    kinds.push_back(Kind);
    Action = uaApplied;
  });
  EXPECT_TRUE(ds->GetCanModify());
  Go(ds, 3);
  ds->Delete();
  Go(ds, 1);
  SetName(ds, "m1");
  InsertId(ds, 10);
  ds->ApplyUpdates();
  // The kinds come in list order: the insert, then row 1's modification, then row 3's delete, even
  // though row 3 was deleted first.
  EXPECT_EQ(kinds, (std::vector<TUpdateKind>{ukInsert, ukModify, ukDelete}));
  EXPECT_EQ(ds->CacheCount(), 0);
  // The handler answered uaApplied without writing anything, so the table is unchanged.
  EXPECT_EQ(TableIds(*table), (std::vector<int>{1, 2, 3, 4, 5}));
}

// ---- modes and properties -------------------------------------------------------------------

TEST_F(CacheTest, ModeChecksAndUpdateRecordTypes) {
  // A closed dataset reports the empty set.
  EXPECT_TRUE(ds->GetUpdateRecordTypes().Empty()) << "closed: the empty set";
  ds->SetCachedUpdates(false);
  ds->Open();
  try {
    ds->SetUpdateRecordTypes(kAllTypes);
    FAIL() << "outside cached updates";
  } catch (const EKxDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Not in cached update mode. Component is Table1, owned by Form1");
  }
  EXPECT_THROW((void)ds->GetUpdateRecordTypes(), EKxDatabaseError);
  EXPECT_THROW(ds->ApplyUpdates(), EKxDatabaseError);
  EXPECT_THROW(ds->CommitUpdates(), EKxDatabaseError);
  EXPECT_THROW(ds->CancelUpdates(), EKxDatabaseError);
  EXPECT_THROW(ds->RevertRecord(), EKxDatabaseError);
  EXPECT_THROW((void)ds->UpdateStatus(), EKxDatabaseError);
  // GetUpdatesPending does not throw outside cached updates. It reports false.
  EXPECT_FALSE(ds->GetUpdatesPending());
  ds->SetCachedUpdates(true);
  // Switching cached updates on gives the default set, which has every type except rtDeleted.
  EXPECT_TRUE(ds->GetUpdateRecordTypes() == (TUpdateRecordTypes{rtModified, rtInserted, rtUnmodified}));
}

TEST_F(CacheTest, SwitchingOnWhileOpenKeepsThePlaceAndSwitchingOffDropsTheChanges) {
  ds->SetCachedUpdates(false);
  ds->Open();
  Go(ds, 3);
  ds->SetCachedUpdates(true);
  EXPECT_TRUE(ds->GetCachedUpdates());
  // Switching on while open keeps the cursor on ID 3.
  EXPECT_EQ(IdOf(ds), 3);
  SetName(ds, "cached");
  InsertId(ds, 10);
  // The cached edit has not reached the engine row.
  EXPECT_EQ(table->Value(2, "NAME").AsString(), "r3");
  Go(ds, 3);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("posted on the way out");
  ds->SetCachedUpdates(false);
  EXPECT_FALSE(ds->GetCachedUpdates());
  // Switching off while editing ends in dsBrowse with the cache list freed. The edit and every
  // cached change are gone, no modification is applied, and the engine still has "r3".
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->CacheList(), nullptr);
  EXPECT_EQ(IdOf(ds), 3);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "r3");
  EXPECT_EQ(Forward(ds), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(table->Value(2, "NAME").AsString(), "r3");
  EXPECT_EQ(ds->CountCalls("CacheUpdatesApplyModified"), 0);
  // Back in non-cached mode edits go straight to the engine.
  Go(ds, 3);
  SetName(ds, "direct");
  // With cached updates off, a post writes engine row index 2 at once.
  EXPECT_EQ(table->Value(2, "NAME").AsString(), "direct");
}

// Fails laying out its buffers when told to; keeps a chosen bookmark size.
class LayoutFakeDataSet : public CacheFakeDataSet {
 public:
  using CacheFakeDataSet::CacheFakeDataSet;
  // When set, the next buffer layout throws before anything is laid out.
  bool FailLayout = false;
  // The bookmark size given to the dataset before the base class lays out its buffers.
  int BookmarkBytes = 4;

 protected:
  void InitBufferPointers(bool GetProps) override {
    if (FailLayout) throw EDatabaseError("no memory for the buffers");
    SetBookmarkSize(BookmarkBytes);
    CacheFakeDataSet::InitBufferPointers(GetProps);
  }
};

TEST_F(CacheTest, AFailedRebuildLeavesTheDatasetClosed) {
  auto* d = TComponent::Create<LayoutFakeDataSet>(form.get(), table, &sessions);
  d->SetName("Layout");
  d->SetDatabaseName("Sales");
  d->Open();
  d->FailLayout = true;
  // The rebuild fails while switching on, which leaves the dataset closed with a null handle and
  // no flags.
  EXPECT_THROW(d->SetCachedUpdates(true), EDatabaseError);
  EXPECT_FALSE(d->GetActive());
  EXPECT_TRUE(d->IsHandleNull());
  EXPECT_TRUE(d->GetDBFlags().Empty());
  d->FailLayout = false;
  d->Open();
  // The mode switch was kept despite the failure, so the next Open works in cached mode.
  EXPECT_TRUE(d->GetCachedUpdates());
  EXPECT_EQ(Forward(d), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(CacheTest, BookmarksShorterThanTwoBytesRefuseCachedUpdates) {
  auto* d = TComponent::Create<LayoutFakeDataSet>(form.get(), table, &sessions);
  d->SetName("Short");
  d->SetDatabaseName("Sales");
  d->BookmarkBytes = 1;
  d->SetCachedUpdates(true);
  try {
    d->Open();
    FAIL() << "opened with a one-byte bookmark";
  } catch (const EKxDatabaseError& e) {
    // A one-byte bookmark cannot hold an identifier, so Open in cached mode is refused and the
    // dataset stays closed.
    EXPECT_EQ(e.Message(), "Cached updates not supported. Component is Short, owned by Form1");
  }
  EXPECT_FALSE(d->GetActive());
  EXPECT_TRUE(d->GetDBFlags().Empty());
  d->SetCachedUpdates(false);
  d->Open();
  // Switching on an open dataset with short bookmarks is refused. The dataset stays open with
  // cached updates off.
  EXPECT_THROW(d->SetCachedUpdates(true), EKxDatabaseError);
  EXPECT_TRUE(d->GetActive()) << "a refusal changes nothing";
  EXPECT_FALSE(d->GetCachedUpdates());
}

TEST_F(CacheTest, ShortBookmarksHoldSixteenBitIdentifiers) {
  auto* d = TComponent::Create<LayoutFakeDataSet>(form.get(), table, &sessions);
  d->BookmarkBytes = 2;
  d->SetCachedUpdates(false);
  // A list built directly over a closed dataset with two-byte bookmarks.
  kx::TRecCacheUpdateInfoList list(d);
  std::uint8_t mark[2];
  list.WriteId(mark, -300);
  // The identifier -300 fits in sixteen bits and reads back unchanged.
  EXPECT_EQ(list.IdOf(mark), -300);
  // With no entries, the first insert would get -1.
  EXPECT_EQ(list.NextInsertedId(), -1);
}

TEST_F(CacheTest, ClosingFreesTheListAndReopeningStartsClean) {
  ds->Open();
  InsertId(ds, 10);
  Go(ds, 2);
  SetName(ds, "m2");
  ds->Close();
  // Close frees the list, so the reopened dataset has no entries and shows the engine rows.
  EXPECT_EQ(ds->CacheList(), nullptr);
  ds->Open();
  EXPECT_FALSE(ds->GetUpdatesPending());
  EXPECT_EQ(Forward(ds), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(CacheTest, ADatasetFreedWhileOpenReleasesEveryEntryAndWritesNothing) {
  ds->Open();
  InsertId(ds, 10);
  Go(ds, 2);
  EXPECT_EQ(ds->FieldByName("NOTES")->GetAsString(), "note 2");  // a cached BLOB reference
  SetName(ds, "m2");
  Go(ds, 3);
  ds->Delete();
  Go(ds, 4);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("pending edit");
  // Freed in edit state with an insert, a modification and a delete cached: the leak checker
  // sees whether the entries' buffers and BLOB references are released.
  delete ds;
  // The pointer is cleared so nothing later in the test uses the freed dataset.
  ds = nullptr;
  // No cached change reaches the engine: the row count and both names are unchanged.
  EXPECT_EQ(table->RowCount(), 5);
  EXPECT_EQ(table->Value(1, "NAME").AsString(), "r2");
  EXPECT_EQ(table->Value(3, "NAME").AsString(), "r4");
}

}  // namespace
}  // namespace kxtest

namespace kxtest {
namespace {

// While an update handler runs, the fields show the entry being applied (new values, and the
// old ones through OldValue); afterwards the dataset shows the record it showed before.
TEST_F(CacheTest, UpdateHandlersSeeTheEntryBeingApplied) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  Go(ds, 3);
  ds->Delete();
  InsertId(ds, 10, "i10");
  Go(ds, 5);
  std::vector<std::string> seen;
  auto look = [&](TDataSet* D, TUpdateKind Kind) {
    TField* name = D->FieldByName("NAME");
    seen.push_back(std::to_string(static_cast<int>(Kind)) + ":" + D->FieldByName("ID")->GetAsString() + ":" +
                   name->GetAsString() + "/" + host::VarToStr(name->GetOldValue()));
  };
  ds->SetOnUpdateRecord([&](TDataSet* D, TUpdateKind Kind, TUpdateAction& Action) {
    look(D, Kind);
    // The modification fails once, so that OnUpdateError runs for it too.
    Action = Kind == ukModify && seen.size() == 2 ? uaFail : uaApplied;
  });
  ds->SetOnUpdateError([&](TDataSet* D, EDatabaseError*, TUpdateKind Kind, TUpdateAction& Action) {
    look(D, Kind);
    Action = uaRetry;
  });
  ds->ApplyUpdates();
  const std::string insert = std::to_string(static_cast<int>(ukInsert));
  const std::string modify = std::to_string(static_cast<int>(ukModify));
  const std::string remove = std::to_string(static_cast<int>(ukDelete));
  // The insert shows the same name as new and old. The modification is seen three times:
  // OnUpdateRecord fails it while seen has 2 items, OnUpdateError answers retry, and
  // OnUpdateRecord runs again with 4 items and applies. The delete shows "r3" twice.
  EXPECT_EQ(seen, (std::vector<std::string>{insert + ":10:i10/i10", modify + ":2:m2/r2", modify + ":2:m2/r2",
                                            modify + ":2:m2/r2", remove + ":3:r3/r3"}));
  EXPECT_EQ(IdOf(ds), 5) << "the active record is shown again";
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "r5");
}

// Putting the cursor back on a record whose engine row another user deleted is not a failure
// (only GotoBookmark to it is): the view keeps showing the entry.
TEST_F(CacheTest, AnEntrysRecordDeletedBehindTheDatasetDoesNotFailTheResync) {
  ds->Open();
  Go(ds, 2);
  SetName(ds, "m2");
  // Engine row index 1, which is ID 2, is removed behind the dataset while its modification is
  // cached.
  table->RemoveRow(1);
  // Changing the types resyncs onto the current record, whose engine row is gone. This must not
  // throw.
  EXPECT_NO_THROW(ds->SetUpdateRecordTypes(kAllTypes));
  EXPECT_EQ(IdOf(ds), 2);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "m2");
}

// A merged move reads each engine record once and filters it once.
TEST_F(CacheTest, EachEngineRecordIsReadAndFilteredOncePerMove) {
  int filtered = 0;
  ds->SetOnFilterRecord([&](TDataSet*, bool& Accept) {
    ++filtered;
    Accept = true;
  });
  ds->SetFiltered(true);
  ds->Open();
  ds->First();
  // The counters are reset after First, so only the Next moves are counted.
  filtered = 0;
  ds->Calls().clear();
  std::vector<int> ids;
  for (; !ds->GetEof(); ds->Next()) ids.push_back(IdOf(ds));
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  // Four Next moves filter records 2 to 5, once each.
  EXPECT_EQ(filtered, 4) << "records 2 to 5";
  const auto reads = std::count_if(ds->Calls().begin(), ds->Calls().end(),
                                   [](const std::string& c) { return c.rfind("KxGetRecord", 0) == 0; });
  // Five record reads: one for each of records 2 to 5, plus the read that finds the end.
  EXPECT_EQ(reads, 5) << "records 2 to 5 and the end";
}

}  // namespace
}  // namespace kxtest
