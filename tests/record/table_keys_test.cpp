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
