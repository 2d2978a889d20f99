// The table component through the real librcx: opening, browsing both ways, editing,
// inserting, deleting and cancelling against a model list, with bookmarks, RecNo and
// RecordCount; and the faults of those paths (oversized layouts, bookmarks, empty tables).
#include <algorithm>
#include <map>
#include <random>

#include "platform/db/dbconsts.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

TEST_F(TableTest, OpensAndReadsEveryRecordBothWays) {
  MakeItems(5);
  OpenTable();
  EXPECT_EQ(table->GetFieldCount(), 3);
  EXPECT_EQ(table->GetRecordCount(), 5);
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  table->Last();
  std::vector<std::int32_t> back;
  // Bof turns true only after a Prior tries to step before the first record, so testing it at the
  // top of the loop still collects id 1 before the walk ends.
  while (!table->GetBof()) {
    back.push_back(Id());
    table->Prior();
  }
  EXPECT_EQ(back, (std::vector<std::int32_t>{5, 4, 3, 2, 1}));
  // The backward walk ends at Bof, so First puts the cursor on the first record before the two
  // field reads, which expect "name1" and 0.5.
  table->First();
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "name1");
  EXPECT_DOUBLE_EQ(table->FieldByName("AMOUNT")->GetAsFloat(), 0.5);
}

// Two failing opens are tested: one with an empty table name and one with a name the database
// lacks. The second message must name the component, "Table1", so the error says which table
// failed.
TEST_F(TableTest, MissingTableNameAndMissingTableRaise) {
  MakeItems(1);
  table = NewTable("");
  // ErrorOf returns the text "<no exception>" when the action raises nothing, so this inequality
  // asserts that Open raised.
  EXPECT_NE(ErrorOf([&] { table->Open(); }), "<no exception>");
  EXPECT_FALSE(table->GetActive());
  table->SetTableName("NOSUCH");
  const std::string message = ErrorOf([&] { table->Open(); });
  EXPECT_NE(message.find("Table1"), std::string::npos) << message;
  EXPECT_FALSE(table->GetActive());
  // The failed opens gave everything back: the table opens once named right.
  table->SetTableName("ITEMS");
  // The open succeeds after two failures only if neither failed open left the component half
  // active.
  table->Open();
  EXPECT_EQ(Ids().size(), 1u);
}

// A random walk of moves and changes, checked after every step against a model of the table.
TEST_F(TableTest, BrowseEditInsertDeleteMatrixFollowsModel) {
  // The generator has a fixed seed, 17, so the 400 steps replay the same operations on every run
  // and a reported step number always means the same move.
  constexpr int kRows = 300;
  MakeItems(kRows);
  OpenTable();
  // model lists the ids in index order and pos is the zero-based cursor in it. names maps each id
  // to its expected NAME; entries for deleted ids stay in the map but are never read again.
  std::vector<std::int32_t> model;
  for (int i = 1; i <= kRows; ++i) model.push_back(i);
  std::map<std::int32_t, std::string> names;
  for (int i = 1; i <= kRows; ++i) names[i] = "name" + std::to_string(i);
  std::size_t pos = 0;
  // New ids start at 1000, above every loaded id from 1 to 300. The primary index therefore sorts
  // each insert after all existing records, so model can use push_back.
  std::int32_t nextId = 1000;
  std::mt19937 random(17);
  table->First();
  for (int step = 0; step < 400; ++step) {
    // op runs from 0 to 9. Cases 0 to 8 each get one tenth of the steps, and the default case, 9,
    // splits its tenth between Next and Prior.
    const int op = static_cast<int>(random() % 10);
    std::string what;
    switch (op) {
      case 0:
        what = "First";
        table->First();
        pos = 0;
        break;
      case 1:
        what = "Last";
        table->Last();
        pos = model.size() - 1;
        break;
      case 2: {
        // by runs from -20 to 20. The engine stops at either end instead of wrapping, and the
        // model imitates that with a clamp. For example, pos 5 and by -20 give -15, which clamps
        // to 0.
        const int by = static_cast<int>(random() % 41) - 20;
        what = "MoveBy " + std::to_string(by);
        table->MoveBy(by);
        // The sum is clamped as a long so that a negative pos+by does not wrap around in size_t
        // before it is clamped.
        pos = static_cast<std::size_t>(std::clamp<long>(static_cast<long>(pos) + by, 0, static_cast<long>(model.size()) - 1));
        break;
      }
      case 3: {
        what = "Edit";
        const std::string name = "edited" + std::to_string(step);
        table->Edit();
        table->FieldByName("NAME")->SetAsString(name);
        table->Post();
        // Edit and Post leave the cursor where it was, so only the expected name changes, keyed by
        // the id at pos.
        names[model[pos]] = name;
        break;
      }
      case 4: {
        what = "Insert";
        const std::int32_t id = nextId++;
        table->Insert();
        table->FieldByName("ID")->SetAsInteger(id);
        table->FieldByName("NAME")->SetAsString("new" + std::to_string(id));
        table->Post();
        model.push_back(id);  // the primary index keeps new ids last
        names[id] = "new" + std::to_string(id);
        // After Post the cursor is expected on the new record, which sorts last.
        pos = model.size() - 1;
        break;
      }
      case 5: {
        what = "Delete";
        // Delete is skipped when one record is left. model then never empties, so model[pos] in
        // the checks below is always in range.
        if (model.size() <= 1) break;
        table->Delete();
        model.erase(model.begin() + static_cast<long>(pos));
        // After a delete the cursor is expected on the next record, which now has the same index.
        // Only a deletion at the end steps back one: with size 10 and pos 9, size becomes 9 and
        // pos becomes 8.
        if (pos >= model.size()) pos = model.size() - 1;
        break;
      }
      case 6:
        what = "Cancelled edit";
        table->Edit();
        table->FieldByName("NAME")->SetAsString("never");
        // Cancel must throw away "never". pos and names stay as they were, and the checks below
        // prove the record still holds its old name.
        table->Cancel();
        break;
      case 7:
        what = "Cancelled insert";
        table->Insert();
        table->FieldByName("ID")->SetAsInteger(999999);
        // A cancelled insert must leave no record and must not move the cursor. The record-count
        // check after the switch would catch a leftover row with id 999999.
        table->Cancel();
        break;
      case 8: {
        what = "Bookmark";
        const host::TBookmark mark = table->GetBookmark();
        const std::int32_t id = Id();
        // MoveBy(7) may stop short at the end. GotoBookmark must still come back, and pos is left
        // alone because the position is expected to be unchanged.
        table->MoveBy(7);
        table->GotoBookmark(mark);
        ASSERT_EQ(Id(), id) << "step " << step;
        break;
      }
      default:
        what = "Next/Prior";
        // Next on the last record and Prior on the first leave the cursor in place, so pos changes
        // only when there is a record to move to.
        if (random() % 2 == 0) {
          table->Next();
          if (pos + 1 < model.size()) ++pos;
        } else {
          table->Prior();
          if (pos > 0) --pos;
        }
        break;
    }
    // After each step, the id under the cursor, its name and the record count must all match the
    // model.
    ASSERT_EQ(Id(), model[pos]) << "step " << step << " after " << what;
    ASSERT_EQ(table->FieldByName("NAME")->GetAsString(), names[model[pos]]) << "step " << step << " after " << what;
    ASSERT_EQ(table->GetRecordCount(), static_cast<std::int32_t>(model.size())) << "step " << step << " after " << what;
    if (pos == 0 || pos + 1 == model.size()) {
      // Exact at both ends whatever the percentage estimate says.
      ASSERT_EQ(table->GetRecNo(), static_cast<std::int32_t>(pos + 1)) << "step " << step << " after " << what;
    } else {
      // Between the ends RecNo may be off by one either way.
      ASSERT_NEAR(table->GetRecNo(), static_cast<std::int32_t>(pos + 1), 1) << "step " << step << " after " << what;
    }
  }
  // What the engine holds is what the model says.
  EXPECT_EQ(Ids(), model);
}

TEST_F(TableTest, RecNoAtAQuarterAndSetRecNo) {
  MakeItems(200);
  OpenTable();
  // From record 1, MoveBy(49) lands on record 50, a quarter of the way through 200 rows, and RecNo
  // must be exact there. SetRecNo(120) then reaches id 120 because each id equals its position.
  table->MoveBy(49);
  EXPECT_EQ(table->GetRecNo(), 50);
  table->SetRecNo(120);
  EXPECT_EQ(Id(), 120);
  table->Last();
  EXPECT_EQ(table->GetRecNo(), 200);
  table->First();
  EXPECT_EQ(table->GetRecNo(), 1);
}

TEST_F(TableTest, EmptyTableReadsNothingAndSetRecNoDoesNotCrash) {
  MakeItems(0);
  OpenTable();
  EXPECT_TRUE(table->GetEof());
  EXPECT_TRUE(table->GetBof());
  EXPECT_EQ(table->GetRecordCount(), 0);
  // None of these three calls is wrapped in ErrorOf, so on an empty table each must return without
  // raising.
  table->SetRecNo(5);
  table->Next();
  table->Prior();
  EXPECT_TRUE(table->IsEmpty());
  // Inserting into the empty table, then cancelling, leaves it empty; posting makes one record.
  table->Insert();
  table->Cancel();
  EXPECT_TRUE(table->IsEmpty());
  // Only ID is set before Post, and exactly one record with id 7 results.
  table->Append();
  table->FieldByName("ID")->SetAsInteger(7);
  table->Post();
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{7}));
}

TEST_F(TableTest, CompareBookmarksOrdersUnsignedAndToleratesMissingOnes) {
  MakeItems(3);
  OpenTable();
  const host::TBookmark first = table->GetBookmark();
  table->Last();
  const host::TBookmark last = table->GetBookmark();
  // CompareBookmarks answers -1, 0 or 1 for before, equal and after in table order.
  EXPECT_EQ(table->CompareBookmarks(first, last), -1);
  EXPECT_EQ(table->CompareBookmarks(last, first), 1);
  EXPECT_EQ(table->CompareBookmarks(first, first), 0);
  const host::TBookmark high{0x00, 0x00, 0x00, 0x80};  // 0x80000000 sorts after 1
  EXPECT_EQ(table->CompareBookmarks(high, first), 1);
  // An empty bookmark sorts before any real one, and two empty ones are equal, so comparing with a
  // missing bookmark does not raise.
  EXPECT_EQ(table->CompareBookmarks({}, first), -1);
  EXPECT_EQ(table->CompareBookmarks(first, {}), 1);
  EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
}

TEST_F(TableTest, GoingToADeletedRecordsBookmarkRaisesAndKeepsThePosition) {
  MakeItems(5);
  OpenTable();
  // MoveBy(2) from the first record puts the cursor on id 3, whose bookmark is taken and whose
  // record is then deleted.
  table->MoveBy(2);
  const host::TBookmark mark = table->GetBookmark();
  table->Delete();
  table->First();
  EXPECT_FALSE(table->BookmarkValid(mark));
  EXPECT_NE(ErrorOf([&] { table->GotoBookmark(mark); }), "<no exception>");
  // The failed GotoBookmark leaves the cursor on id 1, where First put it.
  EXPECT_EQ(Id(), 1);
}

TEST_F(TableTest, RecordLayoutBeyondSixteenBitsIsRefusedAtOpen) {
  // Four texts of 20000 bytes: more than a 16-bit record buffer can address.
  const std::uint32_t h = MakeTable("WIDE", {{"A", kVarText, 20000}, {"B", kVarText, 20000}, {"C", kVarText, 20000},
                                             {"D", kVarText, 20000}});
  // The engine handle from MakeTable is closed so that the component's Open is the call that meets
  // the wide layout.
  VoskCloseTable(ses, h);
  table = NewTable("WIDE");
  const std::string message = ErrorOf([&] { table->Open(); });
  // Only the first 10 characters of the resource text are matched, so the raised message may carry
  // more text after that prefix.
  EXPECT_NE(message.find(host::SInvalidFieldSize.Text().substr(0, 10)), std::string::npos) << message;
  EXPECT_FALSE(table->GetActive());
}

TEST_F(TableTest, PostStateBelongsToEachTable) {
  // A post of one table made from inside another table's post goes through.
  MakeItems(2);
  const std::uint32_t h = MakeTable("LOG", {{"ID", kInteger, 4}}, "ID");
  VoskCloseTable(ses, h);
  OpenTable();
  std::unique_ptr<kx::TKxTable> log(NewTable("LOG", "Log"));
  log->Open();
  // The handler runs inside table's Post and does a full Append and Post on log. Log must end with
  // one record and back in browse state, so the nested post neither waits on nor shares the outer
  // one's state.
  table->SetBeforePost([&log](host::TDataSet*) {
    log->Append();
    log->FieldByName("ID")->SetAsInteger(1);
    log->Post();
  });
  table->Edit();
  table->FieldByName("NAME")->SetAsString("changed");
  table->Post();
  EXPECT_EQ(log->GetRecordCount(), 1);
  EXPECT_EQ(log->GetState(), host::dsBrowse);
}

}  // namespace
}  // namespace rcxtest

namespace rcxtest {
namespace {

TEST_F(TableTest, ClientFilterShowsMatchingRecordsAndHidesCounts) {
  MakeItems(300);
  OpenTable();
  // The filter passes ids 296 to 300. While it is on, GetRecordCount answers -1 instead of
  // counting, and the unfiltered count of 300 returns once filtering is switched off.
  table->SetFilter("ID > 295");
  table->SetFiltered(true);
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{296, 297, 298, 299, 300}));
  EXPECT_EQ(table->GetRecordCount(), -1);
  table->Last();
  EXPECT_EQ(Id(), 300);
  table->SetRecNo(1);  // not offered while filtered
  EXPECT_EQ(Id(), 300);
  table->SetFiltered(false);
  EXPECT_EQ(table->GetRecordCount(), 300);
}

TEST_F(TableTest, OnSetFieldHandlerDecidesWhetherAValueIsStored) {
  MakeItems(1);
  OpenTable();
  bool allow = false;
  int calls = 0;
  // The handler runs once per value set. Continue=false drops the value, so NAME still reads
  // "name1"; calls ending at 2 shows that Post made no further call.
  table->SetOnSetField([&](host::TField*, const void*, bool& Continue) {
    ++calls;
    Continue = allow;
  });
  table->Edit();
  table->FieldByName("NAME")->SetAsString("refused");
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "name1");
  allow = true;
  table->FieldByName("NAME")->SetAsString("taken");
  EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "taken");
  table->Post();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace rcxtest

namespace rcxtest {
namespace {

TEST_F(TableTest, CachedUpdatesReachTheEngineOnlyWhenApplied) {
  MakeItems(5);
  table = NewTable("ITEMS");
  // With cached updates, the first record is edited, the second (Next) is deleted and id 6 is
  // appended, all held in the cache. While changes are pending, GetRecordCount answers -1.
  table->SetCachedUpdates(true);
  table->Open();
  table->Edit();
  table->FieldByName("NAME")->SetAsString("changed");
  table->Post();
  table->Next();
  table->Delete();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(6);
  table->FieldByName("NAME")->SetAsString("added");
  table->Post();
  EXPECT_TRUE(table->GetUpdatesPending());
  EXPECT_EQ(table->GetRecordCount(), -1);
  // Nothing reached the engine yet.
  {
    // A second component on ITEMS reads what the engine holds: still 5 records, with the first
    // name unchanged.
    std::unique_ptr<kx::TKxTable> other(NewTable("ITEMS", "Other"));
    other->Open();
    EXPECT_EQ(other->GetRecordCount(), 5);
    EXPECT_EQ(other->FieldByName("NAME")->GetAsString(), "name1");
  }
  // ApplyUpdates writes the cached changes and CommitUpdates clears them, so nothing is pending
  // afterwards. The result is name2 gone, name1 changed and "added" last.
  table->ApplyUpdates();
  table->CommitUpdates();
  EXPECT_FALSE(table->GetUpdatesPending());
  std::unique_ptr<kx::TKxTable> other(NewTable("ITEMS", "Other"));
  other->Open();
  std::vector<std::string> names;
  for (; !other->GetEof(); other->Next()) names.push_back(other->FieldByName("NAME")->GetAsString());
  EXPECT_EQ(names, (std::vector<std::string>{"changed", "name3", "name4", "name5", "added"}));
}

// The key search moves the engine's cursor; with cached updates the cache's cursor must follow,
// or the record read next (and deleted) is the cached entry the cursor was on before.
TEST_F(TableTest, FindKeyAfterACachedInsertFindsTheEngineRecord) {
  MakeItems(5);
  table = NewTable("ITEMS");
  table->SetIndexName("ID_IDX");
  table->SetCachedUpdates(true);
  table->Open();
  // The appended id 6 lives only in the cache when FindKey runs on ID_IDX.
  table->Append();
  table->FieldByName("ID")->SetAsInteger(6);
  table->FieldByName("NAME")->SetAsString("added");
  table->Post();
  ASSERT_TRUE(table->FindKey({host::Variant(3)}));
  EXPECT_EQ(Id(), 3);
  table->Delete();
  // A record whose deletion is cached is not found, and the cursor stays where it was.
  const std::int32_t before = Id();
  EXPECT_FALSE(table->FindKey({host::Variant(3)}));
  EXPECT_EQ(Id(), before);
  table->ApplyUpdates();
  table->CommitUpdates();
  std::unique_ptr<kx::TKxTable> other(NewTable("ITEMS", "Other"));
  other->Open();
  std::vector<std::int32_t> ids;
  for (; !other->GetEof(); other->Next()) ids.push_back(other->FieldByName("ID")->GetAsInteger());
  // Id 3 is gone and the cached id 6 reached the engine.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4, 5, 6}));
}

}  // namespace
}  // namespace rcxtest

namespace rcxtest {
namespace {

// The first record appended into an empty table, edited at once (without moving or reopening):
// the edit changes that record, and the table holds exactly it.
TEST_F(TableTest, EditRightAfterTheFirstAppendChangesThatRecord) {
  struct Case {
    const char* label;
    const char* index;  // the index column, or none
    bool blob;
  };
  // The four cases cross an index with no index, and a BLOB column with none.
  const Case cases[] = {
      {"indexed", "ID", false},
      {"no index", nullptr, false},
      {"indexed, with a BLOB", "ID", true},
      {"no index, with a BLOB", nullptr, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own table, FRESH0 to FRESH3, so no case sees another's record.
    const std::string name = "FRESH" + std::to_string(n++);
    std::vector<Column> columns = {{"ID", kInteger, 4}, {"NAME", kVarText, 20}};
    if (c.blob) columns.push_back({"DATA", kBlob, 0});
    VoskCloseTable(ses, MakeTable(name.c_str(), columns, c.index));
    // The component from the previous pass is deleted before the next one is made in the same
    // fixture pointer.
    delete table;
    table = NewTable(name.c_str());
    if (c.index != nullptr) table->SetIndexName(std::string(c.index) + "_IDX");
    table->Open();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("NAME")->SetAsString("first");
    if (c.blob) table->FieldByName("DATA")->SetAsString("bytes");
    table->Post();
    // The edit follows the first Post with no move or reopen, so it must act on the record just
    // posted.
    table->Edit();
    table->FieldByName("NAME")->SetAsString("edited");
    if (c.blob) table->FieldByName("DATA")->SetAsString("other");
    table->Post();
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "edited");
    table->Close();
    // Reopening reads the rows back from the engine, so only a change that was stored passes, and
    // exactly one row is expected.
    table->Open();
    std::vector<std::string> rows;
    for (table->First(); !table->GetEof(); table->Next()) {
      rows.push_back(table->FieldByName("ID")->GetAsString() + ":" + table->FieldByName("NAME")->GetAsString() +
                     (c.blob ? ":" + table->FieldByName("DATA")->GetAsString() : ""));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{c.blob ? "1:edited:other" : "1:edited"}));
  }
}

}  // namespace
}  // namespace rcxtest
