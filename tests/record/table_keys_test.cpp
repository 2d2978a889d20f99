// Key searches, ranges, Locate and master-detail links of the table component through the real
// librcx.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "engines/store/dbnames.h"
#include "platform/db/datalink.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

class KeysTest : public TableTest {
 protected:
  // PEOPLE: ID, LAST, FIRST, CITY, AMOUNT, ACTIVE; indexes ID_IDX (primary), NAME_IDX on
  // LAST;FIRST (case-insensitive) and CITY_IDX on CITY.
  void MakePeople() {
    const std::uint32_t h = MakeTable("PEOPLE",
                                      {{"ID", kInteger, 4},
                                       {"LAST", kVarText, 40},
                                       {"FIRST", kVarText, 20},
                                       {"CITY", kVarText, 20},
                                       {"AMOUNT", kDouble, 8},
                                       {"ACTIVE", kBit, 1}},
                                      "ID");
    VoskCloseTable(ses, h);
    OpenTable("PEOPLE");
    table->AddIndex("NAME_IDX", "LAST;FIRST", {host::ixCaseInsensitive});
    table->AddIndex("CITY_IDX", "CITY", {});
    for (const Person& p : people) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(p.id);
      table->FieldByName("LAST")->SetAsString(p.last);
      table->FieldByName("FIRST")->SetAsString(p.first);
      table->FieldByName("CITY")->SetAsString(p.city);
      table->FieldByName("AMOUNT")->SetAsFloat(p.amount);
      table->FieldByName("ACTIVE")->SetAsBoolean(p.active);
      table->Post();
    }
  }

  struct Person {
    std::int32_t id;
    std::string last;
    std::string first;
    std::string city;
    double amount;
    bool active;
  };
  std::vector<Person> people = {
      {1, "Smith", "Ann", "Oslo", 10.5, true},      {2, "O'Brien", "Pat", "Cork", 20, false},
      {3, "smith", "Bob", "Bergen", 30.25, true},   {4, "Zoë", "Lu", "Zürich", 40, false},
      {5, "Smithers", "Al", "Oslo", 50, true},      {6, "Jones", "Cy", "Cork", 60, true},
      {7, std::string(35, 'x') + "end", "Long", "Oslo", 70, false},
      {8, "SMITH", "Dee", "Bergen", 80, false},
  };
};

TEST_F(KeysTest, FindKeyAndFindNearestAnswerNotFoundOnlyForNotFound) {
  MakeItems(100);
  OpenTable();
  EXPECT_TRUE(table->FindKey({host::Variant(42)}));
  EXPECT_EQ(Id(), 42);
  table->MoveBy(3);
  EXPECT_FALSE(table->FindKey({host::Variant(4200)}));
  EXPECT_EQ(Id(), 45);  // the position is kept
  table->FindNearest({host::Variant(4200)});
  EXPECT_EQ(Id(), 100);  // nothing at or after: the last record
  table->SetKey();
  table->FieldByName("ID")->SetAsInteger(7);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(Id(), 7);
  // Setting a field that is not in the index while editing a key is refused.
  table->SetKey();
  EXPECT_NE(ErrorOf([&] { table->FieldByName("NAME")->SetAsString("x"); }), "<no exception>");
  table->Cancel();
  EXPECT_EQ(table->GetState(), host::dsBrowse);
  // Lookup reads another record and leaves the dataset where it was.
  EXPECT_EQ(table->Lookup("ID", host::Variant(55), "NAME").AsString(), "name55");
  EXPECT_TRUE(table->Lookup("ID", host::Variant(5555), "NAME").IsNull());
  EXPECT_EQ(Id(), 7);
  table->Next();
  EXPECT_EQ(Id(), 8);
}

TEST_F(KeysTest, FindKeyOnTwoSegmentIndex) {
  MakePeople();
  table->SetIndexName("NAME_IDX");
  struct Case {
    std::vector<host::Variant> key;
    bool found;
    std::int32_t id;  // record found (or the one kept)
  } cases[] = {
      {{host::Variant("Jones")}, true, 6},
      {{host::Variant("O'Brien"), host::Variant("Pat")}, true, 2},
      {{host::Variant("Zoë")}, true, 4},
      {{host::Variant("Nobody")}, false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table->FindKey(c.key), c.found) << c.key[0].AsString();
    EXPECT_EQ(Id(), c.id) << c.key[0].AsString();
  }
  table->FindNearest({host::Variant("Smith"), host::Variant("B")});
  EXPECT_EQ(table->FieldByName("FIRST")->GetAsString(), "Bob");
}

TEST_F(KeysTest, RangesIncludingStartOnlyAndExclusiveBounds) {
  MakeItems(300);
  OpenTable();
  table->MoveBy(4);
  const host::TBookmark outside = table->GetBookmark();
  table->SetRange({host::Variant(10)}, {host::Variant(20)});
  // A bookmark of a record the range hides is not found; the position is kept.
  table->MoveBy(2);
  EXPECT_NE(ErrorOf([&] { table->GotoBookmark(outside); }), "<no exception>");
  EXPECT_EQ(Id(), 12);
  std::vector<std::int32_t> expected;
  for (int i = 10; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(Ids(), expected);
  EXPECT_EQ(table->GetRecordCount(), -1);

  // A start bound with an empty end bound: open at the end.
  table->SetRangeStart();
  table->FieldByName("ID")->SetAsInteger(295);
  table->SetRangeEnd();
  table->ApplyRange();
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{295, 296, 297, 298, 299, 300}));

  table->SetRangeStart();
  table->FieldByName("ID")->SetAsInteger(10);
  table->SetKeyExclusive(true);
  table->SetRangeEnd();
  table->FieldByName("ID")->SetAsInteger(14);
  table->SetKeyExclusive(true);
  table->ApplyRange();
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{11, 12, 13}));
  table->Last();
  EXPECT_EQ(Id(), 13);

  table->CancelRange();
  EXPECT_EQ(table->GetRecordCount(), 300);
  EXPECT_EQ(Ids().size(), 300u);
}

// Locate over every index shape, compared with a scan of the model in the same order.
TEST_F(KeysTest, LocateMatchesBruteForceScan) {
  MakePeople();
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto textMatch = [&](const std::string& have, const std::string& want, host::TLocateOptions o) {
    std::string a = o.Contains(host::loCaseInsensitive) ? lower(have) : have;
    std::string b = o.Contains(host::loCaseInsensitive) ? lower(want) : want;
    return o.Contains(host::loPartialKey) ? a.compare(0, b.size(), b) == 0 : a == b;
  };
  struct Search {
    std::string fields;
    std::vector<host::Variant> values;
  };
  const std::vector<Search> searches = {
      {"LAST", {host::Variant("Smith")}},
      {"LAST", {host::Variant("smith")}},
      {"LAST", {host::Variant("O'Brien")}},
      {"LAST", {host::Variant("Zoë")}},
      {"LAST", {host::Variant(std::string(35, 'x') + "end")}},
      {"LAST", {host::Variant("Smi")}},
      {"LAST;FIRST", {host::Variant("smith"), host::Variant("Bob")}},
      {"CITY", {host::Variant("Zürich")}},
      {"AMOUNT", {host::Variant(30.25)}},
      {"ID", {host::Variant(6)}},
      {"ACTIVE", {host::Variant(false)}},
      {"LAST;ACTIVE", {host::Variant("smith"), host::Variant(false)}},
      {"LAST;FIRST;CITY", {host::Variant("Smith"), host::Variant("Ann"), host::Variant("Oslo")}},
      {"LAST", {host::Variant("Nobody")}},
  };
  const std::vector<host::TLocateOptions> options = {
      {}, {host::loCaseInsensitive}, {host::loPartialKey}, {host::loCaseInsensitive, host::loPartialKey}};
  for (const char* index : {"", "NAME_IDX", "CITY_IDX", "ID_IDX"}) {
    table->SetIndexName(index);
    const std::vector<std::int32_t> order = Ids();
    for (const Search& s : searches) {
      for (const host::TLocateOptions& o : options) {
        std::vector<std::string> names;
        std::string rest = s.fields;
        for (std::size_t p; (p = rest.find(';')) != std::string::npos; rest = rest.substr(p + 1)) names.push_back(rest.substr(0, p));
        names.push_back(rest);
        // Whether person p matches; Exact: the rule of the common core's test of the current
        // record, which compares whole texts with regard to case.
        auto matches = [&](const Person& p, bool exact) {
          host::TLocateOptions opt = o;
          if (exact && !o.Contains(host::loPartialKey)) opt = {};
          bool all = true;
          for (std::size_t i = 0; i < names.size() && all; ++i) {
            const host::Variant& v = s.values[i];
            if (names[i] == "LAST") all = textMatch(p.last, v.AsString(), opt);
            if (names[i] == "FIRST") all = textMatch(p.first, v.AsString(), opt);
            if (names[i] == "CITY") all = textMatch(p.city, v.AsString(), opt);
            if (names[i] == "AMOUNT") all = p.amount == v.AsDouble();
            if (names[i] == "ID") all = p.id == v.AsInteger();
            if (names[i] == "ACTIVE") all = p.active == v.AsBoolean();
          }
          return all;
        };
        auto person = [&](std::int32_t id) -> const Person& {
          return *std::find_if(people.begin(), people.end(), [id](const Person& q) { return q.id == id; });
        };
        std::int32_t expected = 0;
        if (matches(person(order[1]), true)) {
          expected = order[1];  // the current record answers at once
        } else {
          for (std::int32_t id : order) {
            if (matches(person(id), false)) {
              expected = id;
              break;
            }
          }
        }
        table->First();
        table->Next();
        const std::int32_t before = Id();
        const host::Variant key = s.values.size() == 1 ? s.values[0] : host::VarArrayOf({s.values[0], s.values[1],
                                                                                          s.values.size() > 2 ? s.values[2] : host::Null()});
        const std::string label = std::string("index '") + index + "' " + s.fields + "=" + s.values[0].AsString() +
                                  " options " + std::to_string(o.Bits());
        const bool found = table->Locate(s.fields, key, o);
        EXPECT_EQ(found, expected != 0) << label;
        EXPECT_EQ(Id(), found ? expected : before) << label;
      }
    }
  }
}

// A failing engine is not "not found": the failure is raised, and the record manager's cursor
// is back on the record it was on (the search had moved it onward before failing). The
// failure is a value stored behind the record manager's back that its column cannot
// represent; the engine term on CITY passes that record to the client check of ACTIVE, which
// reads it.
TEST_F(KeysTest, LocateRaisesAnEngineFailureWithThePositionRestored) {
  MakePeople();
  table->First();
  ASSERT_EQ(Id(), 1);
  const host::TBookmark before = table->GetBookmark();
  {
    kxstore::ResolvedDb r;
    ASSERT_EQ(kxstore::resolveDatabase(home.home(), "TESTDB", r, false), kxstore::DbStatus::ok);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(r.file.c_str(), &raw);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(raw, sqlite3_close);
    ASSERT_EQ(rc, SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE PEOPLE SET AMOUNT = 'junk' WHERE ID = 6", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  std::int32_t code = 0;
  try {
    table->Locate("ACTIVE;CITY", host::VarArrayOf({host::Variant(true), host::Variant(std::string("Cork"))}), {});
  } catch (const kx::EKxRcxEngineError& e) {
    code = e.GetErrorCode();
  }
  EXPECT_TRUE(code == -1047 || code == -5208) << code;
  EXPECT_EQ(Id(), 1);
  std::uint8_t engine[RCX_BOOKMARK_SIZE] = {};
  std::int32_t length = 0;
  ASSERT_EQ(VoskGetBookmark(0, table->GetTableHandle(), engine, RCX_BOOKMARK_SIZE, &length), 0);
  EXPECT_EQ(host::TBookmark(engine, engine + RCX_BOOKMARK_SIZE), before);
  // The table goes on working where the failure left it.
  table->Next();
  EXPECT_EQ(Id(), 2);
}

// With changes in the cache, Locate searches what the table shows: an edited record by its new
// values (not by its stored ones), a cached insert, and never a record whose deletion is cached.
class CachedLocateTest : public KeysTest {
 protected:
  // PEOPLE in the order of Index (which cannot change while updates are cached) with these
  // changes cached: 2 renamed Murphy, 5's CITY made NULL, 9 (Quinn) inserted, 6 (Jones)
  // deleted. The view by ID_IDX is 9, 1, 2, 3, 4, 5, 7, 8.
  void CacheChanges(const char* Index = "ID_IDX") {
    if (table == nullptr) {
      MakePeople();
    } else {
      table->SetCachedUpdates(false);  // drops the changes of the previous round
    }
    table->SetIndexName(Index);
    cachedIndex = Index;
    table->SetCachedUpdates(true);
    ASSERT_TRUE(table->Locate("ID", host::Variant(2), {}));
    table->Edit();
    table->FieldByName("LAST")->SetAsString("Murphy");
    table->Post();
    ASSERT_TRUE(table->Locate("ID", host::Variant(5), {}));
    table->Edit();
    table->FieldByName("CITY")->Clear();
    table->Post();
    ASSERT_TRUE(table->Locate("ID", host::Variant(6), {}));
    table->Delete();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(9);
    table->FieldByName("LAST")->SetAsString("Quinn");
    table->FieldByName("FIRST")->SetAsString("Ed");
    table->FieldByName("CITY")->SetAsString("Lima");
    table->FieldByName("AMOUNT")->SetAsFloat(90);
    table->FieldByName("ACTIVE")->SetAsBoolean(true);
    table->Post();
    ASSERT_TRUE(table->GetUpdatesPending());
  }

  // CacheChanges, unless the changes are already cached with the table on Index.
  void CacheChangesOn(const std::string& Index) {
    if (Index != cachedIndex) CacheChanges(Index.c_str());
  }
  std::string cachedIndex;

  // The cursor is on Found of the view Order (the IDs as the table shows them): the next
  // record is the one after it in the view.
  void ExpectOnRecordOfView(const std::vector<std::int32_t>& Order, std::int32_t Found) {
    EXPECT_EQ(Id(), Found);
    const auto at = std::find(Order.begin(), Order.end(), Found);
    ASSERT_NE(at, Order.end());
    table->Next();
    if (at + 1 == Order.end()) {
      EXPECT_TRUE(table->GetEof());
    } else {
      EXPECT_EQ(Id(), *(at + 1));
    }
  }

  // The records stored in PEOPLE, as ID:LAST:CITY in ID order, read by a second table.
  std::vector<std::string> Stored() {
    std::unique_ptr<kx::TKxTable> other(NewTable("PEOPLE", "Other"));
    other->SetIndexName("ID_IDX");
    other->Open();
    std::vector<std::string> rows;
    for (; !other->GetEof(); other->Next()) {
      rows.push_back(other->FieldByName("ID")->GetAsString() + ":" + other->FieldByName("LAST")->GetAsString() +
                     ":" + other->FieldByName("CITY")->GetAsString());
    }
    return rows;
  }
};

TEST_F(CachedLocateTest, FindsWhatTheTableShows) {
  struct Case {
    const char* label;
    const char* index;
    const char* fields;
    host::Variant values;
    host::TLocateOptions options;
    std::int32_t expected;  // 0: not found
  };
  const host::Variant murphy(std::string("Murphy"));
  const Case cases[] = {
      {"edited record by its new value", "ID_IDX", "LAST", murphy, {}, 2},
      {"edited record not by its stored value", "ID_IDX", "LAST", host::Variant(std::string("O'Brien")), {}, 0},
      {"cached insert", "ID_IDX", "CITY", host::Variant(std::string("Lima")), {}, 9},
      {"cached insert by a number", "ID_IDX", "AMOUNT", host::Variant(90.0), {}, 9},
      {"cached deletion", "ID_IDX", "LAST", host::Variant(std::string("Jones")), {}, 0},
      {"cached deletion by its key", "ID_IDX", "ID", host::Variant(6), {}, 0},
      {"partial and caseless", "ID_IDX", "LAST", host::Variant(std::string("mur")),
       {host::loCaseInsensitive, host::loPartialKey}, 2},
      {"partial only: case counts", "ID_IDX", "LAST", host::Variant(std::string("mur")), {host::loPartialKey}, 0},
      {"two fields, caseless", "ID_IDX", "LAST;FIRST",
       host::VarArrayOf({host::Variant(std::string("quinn")), host::Variant(std::string("Ed"))}),
       {host::loCaseInsensitive}, 9},
      {"a NULL made in the cache", "ID_IDX", "CITY", host::Null(), {}, 5},
      {"the value the cache replaced by NULL", "ID_IDX", "LAST;CITY",
       host::VarArrayOf({host::Variant(std::string("Smithers")), host::Variant(std::string("Oslo"))}), {}, 0},
      {"unchanged record, first in index order", "ID_IDX", "CITY", host::Variant(std::string("Oslo")), {}, 1},
      {"unchanged record by the city index", "CITY_IDX", "CITY", host::Variant(std::string("Cork")), {}, 2},
      {"edited record by the name index", "NAME_IDX", "LAST", murphy, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CacheChangesOn(c.index);
    const std::vector<std::int32_t> order = Ids();
    table->Last();
    const std::int32_t before = Id();
    ASSERT_NE(before, c.expected);
    const bool found = table->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.expected != 0);
    EXPECT_EQ(Id(), found ? c.expected : before);
    if (!found) {
      // Nothing moved: the record before the last is still the one before it.
      table->Prior();
      EXPECT_EQ(Id(), order[order.size() - 2]);
      continue;
    }
    ExpectOnRecordOfView(order, c.expected);
  }
  // Lookup reads the record it finds and leaves the current one.
  CacheChanges("ID_IDX");
  table->First();
  table->Next();
  EXPECT_EQ(table->Lookup("LAST", murphy, "FIRST").AsString(), "Pat");
  EXPECT_EQ(table->Lookup("LAST", host::Variant(std::string("Jones")), "FIRST").IsNull(), true);
  EXPECT_EQ(Id(), 1);
}

TEST_F(CachedLocateTest, DeleteAndEditActOnTheRecordFound) {
  CacheChanges();
  table->Last();
  ASSERT_TRUE(table->Locate("LAST", host::Variant(std::string("Murphy")), {}));
  table->Delete();
  ASSERT_TRUE(table->Locate("LAST", host::Variant(std::string("Quinn")), {}));
  table->Edit();
  table->FieldByName("CITY")->SetAsString("Quito");
  table->Post();
  ASSERT_TRUE(table->Locate("ID", host::Variant(3), {}));
  table->Edit();
  table->FieldByName("CITY")->SetAsString("Oslo");
  table->Post();
  table->ApplyUpdates();
  table->CommitUpdates();
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:Smith:Oslo", "3:smith:Oslo", "4:Zoë:Zürich", "5:Smithers:",
                                                 "7:" + std::string(35, 'x') + "end:Oslo", "8:SMITH:Bergen",
                                                 "9:Quinn:Quito"}));
}

// The key searches with changes in the cache search what the table shows, like Locate: an
// edited key by its new value, a cached insert, never a cached deletion. FindNearest lands on
// the first record shown whose key sorts at or after the searched one in the index's order.
TEST_F(CachedLocateTest, KeySearchesFindWhatTheTableShows) {
  MakePeople();
  table->AddIndex("ID_DESC", "ID", {host::ixDescending});
  struct Case {
    const char* label;
    const char* index;
    bool nearest;
    std::vector<host::Variant> key;
    std::int32_t expected;  // 0: not found
  };
  const Case cases[] = {
      // NAME_IDX (LAST;FIRST, caseless) shows 9 Quinn, 2 Murphy, 1, 3, 8 (the Smiths), 5, 7, 4.
      {"edited key by its new value", "NAME_IDX", false, {host::Variant("Murphy")}, 2},
      {"edited key not by its stored value", "NAME_IDX", false, {host::Variant("O'Brien")}, 0},
      {"cached insert", "NAME_IDX", false, {host::Variant("Quinn"), host::Variant("Ed")}, 9},
      {"cached deletion", "NAME_IDX", false, {host::Variant("Jones")}, 0},
      {"partial key, caseless index", "NAME_IDX", false, {host::Variant("SMITH")}, 1},
      {"both fields, caseless index", "NAME_IDX", false, {host::Variant("smith"), host::Variant("dee")}, 8},
      {"second field differs", "NAME_IDX", false, {host::Variant("Smith"), host::Variant("Zed")}, 0},
      {"nearest passes smaller keys shown first", "NAME_IDX", true, {host::Variant("R")}, 1},
      {"nearest on both fields", "NAME_IDX", true, {host::Variant("smith"), host::Variant("C")}, 8},
      {"nearest: the cached insert shown first counts first", "NAME_IDX", true, {host::Variant("Mu")}, 9},
      // CITY_IDX (case-sensitive) shows 9 Lima, 3, 8 (Bergen), 2 (Cork), 1, 5 (CITY now NULL), 7, 4.
      {"stored key of a record the cache changed", "CITY_IDX", false, {host::Variant("Oslo")}, 1},
      {"case counts", "CITY_IDX", false, {host::Variant("oslo")}, 0},
      {"nearest skips a NULL made in the cache", "CITY_IDX", true, {host::Variant("Oslp")}, 4},
      // ID_DESC shows 9, 8, 7, 5, 4, 3, 2, 1: at or after 6 in descending order is 5.
      {"descending: nearest", "ID_DESC", true, {host::Variant(6)}, 5},
      {"descending: exact cached insert", "ID_DESC", false, {host::Variant(9)}, 9},
      {"descending: cached deletion", "ID_DESC", false, {host::Variant(6)}, 0},
      {"descending: nearest after every key: none", "ID_DESC", true, {host::Variant(0)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CacheChangesOn(c.index);
    const std::vector<std::int32_t> order = Ids();
    table->Last();
    table->Prior();
    const std::int32_t before = Id();
    ASSERT_NE(before, c.expected);
    if (c.nearest) {
      table->FindNearest(c.key);
    } else {
      EXPECT_EQ(table->FindKey(c.key), c.expected != 0);
    }
    if (c.expected == 0) {
      // An exact search keeps the position (the next record is the last one shown); a nearest
      // one goes to the last record shown.
      EXPECT_EQ(Id(), c.nearest ? order.back() : before);
      if (!c.nearest) ExpectOnRecordOfView(order, before);
      continue;
    }
    ExpectOnRecordOfView(order, c.expected);
  }
  // KeyFieldCount limits the key: with one field counted only LAST is compared.
  CacheChanges("NAME_IDX");
  table->SetKey();
  table->FieldByName("LAST")->SetAsString("smith");
  table->FieldByName("FIRST")->SetAsString("Dee");
  table->SetKeyFieldCount(1);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(Id(), 1);
  table->SetKey();
  table->FieldByName("LAST")->SetAsString("smith");
  table->FieldByName("FIRST")->SetAsString("Dee");
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(Id(), 8);
  // Nothing pending: the engine's search again finds the stored key.
  table->CancelUpdates();
  EXPECT_TRUE(table->FindKey({host::Variant("O'Brien")}));
  EXPECT_EQ(Id(), 2);
}

TEST_F(CachedLocateTest, EditAndDeleteActOnTheRecordAKeySearchFound) {
  CacheChanges("NAME_IDX");
  ASSERT_TRUE(table->FindKey({host::Variant("Murphy")}));
  table->Edit();
  table->FieldByName("CITY")->SetAsString("Dublin");
  table->Post();
  ASSERT_TRUE(table->FindKey({host::Variant("Quinn")}));
  table->Delete();
  table->FindNearest({host::Variant("Smithe")});
  ASSERT_EQ(Id(), 5);
  table->Edit();
  table->FieldByName("CITY")->SetAsString("Rome");
  table->Post();
  table->ApplyUpdates();
  table->CommitUpdates();
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1:Smith:Oslo", "2:Murphy:Dublin", "3:smith:Bergen", "4:Zoë:Zürich",
                                                 "5:Smithers:Rome", "7:" + std::string(35, 'x') + "end:Oslo",
                                                 "8:SMITH:Bergen"}));
}

TEST_F(KeysTest, MasterDetailFollowsTheMasterAndFillsNewDetails) {
  MakeItems(3);
  const std::uint32_t h = MakeTable("LINES", {{"ITEM_ID", kInteger, 4}, {"LINE", kInteger, 4}});
  std::string spec = std::string("+ITEM_ID") + '\0' + "+LINE" + '\0' + '\0';
  ASSERT_EQ(VoskCreateIndex(ses, h, "LINES_IDX", RCX_IDX_PRIMARY | RCX_IDX_UNIQUE, spec.data(),
                            static_cast<std::int32_t>(spec.size()), 0),
            0);
  for (std::int32_t item = 1; item <= 3; ++item) {
    for (std::int32_t line = 1; line <= item; ++line) {
      ASSERT_EQ(VoskInitUpdate(ses, h, RCX_INIT_INSERT), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 1, &item, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskSetColumn(ses, h, 2, &line, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskUpdateRecord(ses, h), 0);
    }
  }
  VoskCloseTable(ses, h);
  OpenTable();
  auto* source = host::TComponent::Create<host::TDataSource>(form);
  source->SetDataSet(table);
  std::unique_ptr<kx::TKxTable> lines(NewTable("LINES", "Lines"));
  lines->SetMasterSource(source);
  lines->SetMasterFields("ID");
  lines->Open();
  // Without an index name the primary index links: each master field with its partner only.
  std::vector<host::TField*> masterFields, detailFields;
  lines->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(masterFields[0]->GetFieldName(), "ID");
  EXPECT_EQ(detailFields[0]->GetFieldName(), "ITEM_ID");
  auto count = [&] {
    int n = 0;
    for (lines->First(); !lines->GetEof(); lines->Next()) {
      EXPECT_EQ(lines->FieldByName("ITEM_ID")->GetAsInteger(), Id());
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(), 1);
  table->Next();
  EXPECT_EQ(count(), 2);
  table->Last();
  EXPECT_EQ(count(), 3);
  lines->Append();
  lines->FieldByName("LINE")->SetAsInteger(9);
  lines->Post();
  EXPECT_EQ(count(), 4);
  table->First();
  EXPECT_EQ(count(), 1);
  source->SetDataSet(nullptr);
}

TEST_F(TableTest, ExactNumericsBeyondCurrencyKeepEveryDigit) {
  const std::uint32_t h = MakeTable("BIG", {{"ID", kInteger, 4}, {"AMOUNT", kDecimal, 19, 19, 0}}, "ID");
  VoskCloseTable(ses, h);
  OpenTable("BIG");
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  table->SetFieldBcd(table->FieldByName("AMOUNT"), host::StrToBcd("9000000000000000001"));
  table->Post();
  table->Close();
  table->Open();
  host::TBcd value;
  ASSERT_TRUE(table->GetFieldBcd(table->FieldByName("AMOUNT"), value));
  EXPECT_EQ(host::BcdToStr(value), "9000000000000000001");
  EXPECT_NE(ErrorOf([&] { table->GetFieldBcd(table->FieldByName("ID"), value); }), "<no exception>");
}

}  // namespace
}  // namespace rcxtest

namespace rcxtest {
namespace {

TEST_F(TableTest, FindKeyOnAnExactNumericSegment) {
  const std::uint32_t h = MakeTable("PRICES", {{"PRICE", kDecimal, 10, 10, 2}, {"LABEL", kVarText, 10}}, "PRICE");
  VoskCloseTable(ses, h);
  OpenTable("PRICES");
  for (const char* price : {"1.25", "12.34", "99.99"}) {
    table->Append();
    table->FieldByName("PRICE")->SetAsString(price);
    table->FieldByName("LABEL")->SetAsString(price);
    table->Post();
  }
  table->First();
  struct Case {
    const char* key;
    bool found;
    const char* label;  // the record then current
  } cases[] = {{"12.34", true, "12.34"}, {"12.35", false, "12.34"}, {"99.99", true, "99.99"}, {"1.2", false, "99.99"}};
  for (const Case& c : cases) {
    EXPECT_EQ(table->FindKey({host::Variant(std::string(c.key))}), c.found) << c.key;
    EXPECT_EQ(table->FieldByName("LABEL")->GetAsString(), c.label) << c.key;
  }
}

}  // namespace
}  // namespace rcxtest
