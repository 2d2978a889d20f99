// Filters pushed down to the record manager: the chains the transformer builds, and random
// filters that must accept the same records pushed down, with the simple-filter rules, and on
// the client alone, over several index shapes.
#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "platform/db/fields.h"
#include "record/rcxfiltertransform.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

// A table that filters on the client only: the common filtering of every dataset.
class ClientOnlyTable : public kx::TKxTable {
 public:
  using kx::TKxTable::TKxTable;
  // Calling the TKxDataSet versions directly skips whatever TKxTable's own overrides add, so these
  // tables filter only on the client and serve as the reference result that every other mode is
  // compared with.
  void ActivateFilters() override { kx::TKxDataSet::ActivateFilters(); }
  void DeactivateFilters() override { kx::TKxDataSet::DeactivateFilters(); }
};

// PushDown is the only mode that sets ForceSimpleFilters; Simple leaves it off so the
// simple-filter rules decide; ClientOnly also leaves it off and differs only by using
// ClientOnlyTable.
enum class Mode { PushDown, Simple, ClientOnly };

class FilterTest : public TableTest {
 protected:
  // GOODS: ID (primary), NAME (caseless index NAME_IDX), CITY;QTY (index CITY_QTY), QTY and
  // PRICE with NULLs, LEVEL a smallint. Names repeat in several spellings of case.
  void MakeGoods(int Rows) {
    // The raw handle is closed straight away so that the component can open GOODS itself and add
    // the two secondary indexes through its own calls.
    const std::uint32_t h = MakeTable("GOODS",
                                      {{"ID", kInteger, 4},
                                       {"NAME", kVarText, 12},
                                       {"CITY", kVarText, 10},
                                       {"QTY", kInteger, 4},
                                       {"PRICE", kDouble, 8},
                                       {"LEVEL", kSmallint, 2}},
                                      "ID");
    VoskCloseTable(ses, h);
    OpenTable("GOODS");
    table->AddIndex("NAME_IDX", "NAME", {host::ixCaseInsensitive});
    table->AddIndex("CITY_QTY", "CITY;QTY", {});
    // The fixed seed makes the data the same in every run; the draws are taken in a fixed order
    // per row, and a row without a NAME takes no name draw, so every later value depends on those
    // skips too.
    std::mt19937 random(7);
    for (int i = 1; i <= Rows; ++i) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(i);
      // NAME stays NULL for IDs 11, 22, 33 and so on, QTY for multiples of 7, and PRICE for
      // multiples of 5, so the null tests and NULL comparisons always have records to meet.
      if (i % 11 != 0) table->FieldByName("NAME")->SetAsString(kNames[random() % kNames.size()]);
      table->FieldByName("CITY")->SetAsString(kCities[random() % kCities.size()]);
      if (i % 7 != 0) table->FieldByName("QTY")->SetAsInteger(static_cast<int>(random() % 20));
      // PRICE takes the halves 0, 0.5, ... 19.5; a draw of 7 stores 3.5, which the generator's
      // "PRICE ... 3.5" constants can hit exactly.
      if (i % 5 != 0) table->FieldByName("PRICE")->SetAsFloat(static_cast<double>(random() % 40) / 2);
      // LEVEL spans -3..3, so negative smallint constants find matching records.
      table->FieldByName("LEVEL")->SetAsInteger(static_cast<int>(random() % 7) - 3);
      table->Post();
    }
    // The table is closed so that each test reopens GOODS through Goods with its own mode, index
    // and filter.
    table->Close();
  }

  // A table of the mode's kind on GOODS, with the calculated field DBL = 2 * QTY.
  kx::TKxTable* Goods(Mode mode, const char* index) {
    // Each call replaces the fixture's table, so a pointer returned by an earlier call must not be
    // used afterwards; TearDown deletes the last one.
    delete table;
    table = mode == Mode::ClientOnly ? new ClientOnlyTable(nullptr) : new kx::TKxTable(nullptr);
    table->SetName("Table1");
    table->SetSessionName("S1");
    table->SetDatabaseName("TESTDB");
    table->SetTableName("GOODS");
    table->SetIndexName(index);
    table->SetForceSimpleFilters(mode == Mode::PushDown);
    // Persistent fields are created for every field definition before DBL is added, so the table's
    // fields are all the stored columns plus DBL.
    table->GetFieldDefs()->Update();
    for (int i = 0; i < table->GetFieldDefs()->Count(); ++i) table->GetFieldDefs()->Items(i)->CreateField(table);
    auto* dbl = host::TComponent::Create<host::TIntegerField>(table);
    dbl->SetFieldName("DBL");
    dbl->SetFieldKind(host::fkCalculated);
    dbl->SetDataSet(table);
    // DBL stays NULL when QTY is NULL; QTY 6 gives DBL 12.
    table->SetOnCalcFields([](host::TDataSet* D) {
      host::TField* qty = D->FieldByName("QTY");
      if (!qty->GetIsNull()) D->FieldByName("DBL")->SetAsInteger(2 * qty->GetAsInteger());
    });
    return table;
  }

  // The IDs the filter accepts, in index order, reading forward; and the same backward.
  std::vector<std::int32_t> Accepted(Mode mode, const char* index, const std::string& filter,
                                     host::TFilterOptions options, std::vector<std::int32_t>* backward = nullptr) {
    // Filter text, options and Filtered are all set before Open, so the table opens with the
    // filter already in place.
    Goods(mode, index);
    table->SetFilterText(filter);
    table->SetFilterOptions(options);
    table->SetFiltered(true);
    table->Open();
    std::vector<std::int32_t> ids = Ids();
    if (backward != nullptr) {
      backward->clear();
      // The backward walk starts at Last and stops at Bof; reversing it makes it equal to the
      // forward list exactly when both directions accept the same records in the same index order.
      table->Last();
      while (!table->GetBof()) {
        backward->push_back(Id());
        table->Prior();
      }
      std::reverse(backward->begin(), backward->end());
    }
    table->Close();
    return ids;
  }

  // "column:code:link" for each term of the installed chain, and whether a client part exists.
  std::string Chain() {
    const kx::TParseTransformer* t = table->GetParseTransformer();
    // No transformer means nothing was handed to the record manager.
    if (t == nullptr) return "<client>";
    std::ostringstream out;
    // The cast is needed because GetpRCXFilters is called on a non-const transformer.
    auto* self = const_cast<kx::TParseTransformer*>(t);
    for (int i = 0; i < t->GetRCXFilterCount(); ++i) {
      const RCX_FilterStruct& f = self->GetpRCXFilters()[i];
      // The link after each term is indexed by ExprWithNextTerm: the first entry, the empty
      // string, marks the last term; any value above LE_OR prints " ? ".
      static const char* links[] = {"", " AND ", " OR "};
      // ColumnId is one-based into the table's columns, and the compare code is printed in hex, so
      // "ID = 1 and NAME = 'x'" reads "ID:1 AND NAME:1", and a caseless equality shows as 81.
      out << table->GetColumns()->Items(static_cast<int>(f.ColumnId) - 1)->ColumnName << ':' << std::hex
          << int(f.CompareCode) << std::dec << (f.ExprWithNextTerm <= LE_OR ? links[f.ExprWithNextTerm] : " ? ");
    }
    // A chain with no engine terms but a client part prints just " +client", as in the
    // OR-of-AND-groups case.
    if (t->GetpLocalFilterParseData() != nullptr) out << " +client";
    return out.str();
  }

  // The names repeat in several case spellings, and "ab" and "abc" share a prefix, so caseless and
  // partial comparisons both change which records match.
  static inline const std::vector<std::string> kNames = {"smith", "Smith", "SMITH", "jones", "Jonas", "ann", "Anna",
                                                        "abc", "ab", "zed"};
  static inline const std::vector<std::string> kCities = {"Oslo", "oslo", "Cork", "Bergen"};
};

// ---- the chains ---------------------------------------------------------------------------

TEST_F(FilterTest, TransformerBuildsChainsWhoseLeftToRightReadingIsTheFilter) {
  MakeGoods(30);
  struct Case {
    const char* what;
    const char* filter;
    host::TFilterOptions options;
    const char* chain;
  };
  // Each expected chain is the engine's terms read from left to right; in the distribution case
  // the single side appears both first and last around the OR.
  const Case cases[] = {
      {"two terms", "ID = 1 and NAME = 'x'", {}, "ID:1 AND NAME:1"},
      {"distribution keeps the single side first and last", "ID = 1 and (QTY = 2 or QTY = 3)", {},
       "ID:1 AND QTY:1 OR QTY:1 AND ID:1"},
      {"OR of two AND groups stays on the client", "(ID = 1 and QTY = 2) or (CITY = 'a' and PRICE = 4)", {},
       " +client"},
      {"an expression stays on the client, its AND partner is pushed", "QTY + 1 > 3 and ID = 1", {}, "ID:1 +client"},
      {"caseless only for texts", "NAME = 'x' and QTY = 3", {host::foCaseInsensitive}, "NAME:81 AND QTY:1"},
      {"texts are ordered by the locale: on the client", "NAME > 'm' and ID > 3", {}, "ID:2 +client"},
      {"LIKE with wildcards inside stays on the client", "NAME like 'a%c' and ID < 9", {}, "ID:3 +client"},
      {"LIKE without wildcards is equality", "NAME like 'abc'", {}, "NAME:1"},
      {"partial text", "NAME = 'ab*'", {}, "NAME:1"},
      {"IN becomes an OR chain", "ID in (1, 4, 9)", {}, "ID:1 OR ID:1 OR ID:1"},
      {"null tests", "QTY is null or PRICE is not null", {}, "QTY:1 OR PRICE:4"},
      {"field against field of one type only", "QTY = ID and QTY = LEVEL", {}, "QTY:1 +client"},
      {"a text longer than the field stays on the client", "NAME = 'abcdefghijklmnopq' and ID = 1", {},
       "ID:1 +client"},
      {"an OR chain on the right of OR joins after the left", "ID = 1 or (QTY = 2 and QTY = 3)", {},
       "QTY:1 AND QTY:1 OR ID:1"},
      {"two mixed chains: the smaller goes to the client", "(ID = 1 or ID = 2) and (QTY = 1 or QTY = 2 or QTY = 3)",
       {}, "QTY:1 OR QTY:1 OR QTY:1 +client"},
  };
  // Every case starts from a fresh table on ID_IDX, so no chain from the previous case is left
  // installed.
  for (const Case& c : cases) {
    Goods(Mode::PushDown, "ID_IDX");
    table->SetFilterText(c.filter);
    table->SetFilterOptions(c.options);
    table->SetFiltered(true);
    table->Open();
    EXPECT_EQ(Chain(), c.chain) << c.what << ": " << c.filter;
    table->Close();
  }
}

TEST_F(FilterTest, NegativeSmallintConstantKeepsItsSign) {
  MakeGoods(30);
  Goods(Mode::PushDown, "ID_IDX");
  table->SetFilterText("LEVEL = -3");
  table->SetFiltered(true);
  table->Open();
  const kx::TParseTransformer* t = table->GetParseTransformer();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->GetRCXFilterCount(), 1);
  const RCX_FilterStruct& f = const_cast<kx::TParseTransformer*>(t)->GetpRCXFilters()[0];
  std::int16_t value = 0;
  // The constant is read back as two bytes, the width of LEVEL; the sign of -3 must survive in
  // them.
  std::memcpy(&value, f.pConst, sizeof value);
  EXPECT_EQ(value, -3);
  // Locate moves to each accepted ID so that its LEVEL can be read and checked against the
  // constant.
  for (std::int32_t id : Ids()) {
    ASSERT_TRUE(table->Locate("ID", host::Variant(id), {}));
    EXPECT_EQ(table->FieldByName("LEVEL")->GetAsInteger(), -3);
  }
}

// Only terms that every accepted record satisfies may narrow an index search: the leading
// equality before an OR is no conjunct, the distributed single side is.
TEST_F(FilterTest, OnlyConjunctsOfTheWholeChainMayBecomeFilterKeys) {
  MakeGoods(30);
  struct Case {
    const char* filter;
    std::vector<bool> conjuncts;
  };
  // The first filter groups as (NAME AND ID) OR ID, so no term holds for every record; in the
  // second, the distributed NAME terms come first and last and are the only conjuncts.
  const Case cases[] = {
      {"NAME = 'abc' and ID = 1 or ID = 2", {false, false, false}},
      {"NAME = 'abc' and (QTY = 1 or QTY = 2)", {true, false, false, true}},
      {"NAME = 'abc' and QTY = 1", {true, true}},
  };
  for (const Case& c : cases) {
    Goods(Mode::PushDown, "NAME_IDX");
    table->SetFilterText(c.filter);
    table->SetFiltered(true);
    table->Open();
    const kx::TParseTransformer* t = table->GetParseTransformer();
    ASSERT_NE(t, nullptr) << c.filter;
    ASSERT_EQ(t->GetRCXFilterCount(), static_cast<int>(c.conjuncts.size())) << c.filter;
    for (std::size_t i = 0; i < c.conjuncts.size(); ++i) {
      EXPECT_EQ(t->IsConjunct(static_cast<int>(i)), c.conjuncts[i]) << c.filter << " term " << i;
    }
    table->Close();
  }
}

// A case-sensitive comparison stays case-sensitive when the current index ignores case.
TEST_F(FilterTest, CaselessIndexDoesNotMakeTheComparisonCaseless) {
  MakeGoods(60);
  // Both results are taken on the caseless NAME_IDX; the client-only result is the reference, and
  // the later scan by ID_IDX confirms that each ID holds exactly "smith".
  const std::vector<std::int32_t> pushed = Accepted(Mode::PushDown, "NAME_IDX", "NAME = 'smith'", {});
  const std::vector<std::int32_t> client = Accepted(Mode::ClientOnly, "NAME_IDX", "NAME = 'smith'", {});
  EXPECT_EQ(pushed, client);
  ASSERT_FALSE(pushed.empty());
  Goods(Mode::ClientOnly, "ID_IDX");
  table->Open();
  for (std::int32_t id : pushed) {
    ASSERT_TRUE(table->Locate("ID", host::Variant(id), {}));
    EXPECT_EQ(table->FieldByName("NAME")->GetAsString(), "smith");
  }
}

TEST_F(FilterTest, SimpleFilterRulesKeepSomeTextsOnTheClient) {
  MakeGoods(30);
  struct Case {
    const char* filter;
    bool pushed;
  };
  const Case cases[] = {
      {"ID = 1 and QTY > 2", true},
      {"(ID > 1) and QTY > 2", false},  // something after the first ")"
      {"(ID > 1 and QTY > 2)", true},
      {"NAME like 'ab%'", false},
      {"ID in (1, 2)", false},
      {"ID = 1 and QTY = 2 and PRICE = 3 and LEVEL = 1 and CITY = 'x'", false},  // deeper than 4
  };
  for (const Case& c : cases) {
    // In Simple mode the rules alone decide; a non-null transformer means the filter went to the
    // record manager.
    Goods(Mode::Simple, "ID_IDX");
    table->SetFilterText(c.filter);
    table->SetFiltered(true);
    table->Open();
    EXPECT_EQ(table->GetParseTransformer() != nullptr, c.pushed) << c.filter;
    table->Close();
  }
}

TEST_F(FilterTest, SwitchingTheFilterOffRemovesItFromTheRecordManager) {
  MakeGoods(40);
  Goods(Mode::PushDown, "ID_IDX");
  table->SetFilterText("QTY = 3");
  table->SetFiltered(true);
  table->Open();
  // A nonzero filter tag means the filter is installed in the record manager.
  EXPECT_NE(table->GetFilterTag(), 0);
  EXPECT_LT(Ids().size(), 40u);
  // Switching Filtered off on the open table removes the tag and the transformer at once, and all
  // 40 records show again without a reopen.
  table->SetFiltered(false);
  EXPECT_EQ(table->GetFilterTag(), 0);
  EXPECT_EQ(table->GetParseTransformer(), nullptr);
  EXPECT_EQ(Ids().size(), 40u);
  table->SetFilterText("QTY = 4");
  table->SetFiltered(true);
  EXPECT_NE(table->GetFilterTag(), 0);
  EXPECT_LT(Ids().size(), 40u);
  // A text that does not parse changes nothing.
  EXPECT_NE(ErrorOf([&] { table->SetFilterText("QTY = = 4"); }), "<no exception>");
  EXPECT_EQ(table->GetFilter(), "QTY = 4");
}

// An OnFilterRecord handler runs on the records the record manager lets through and reads the
// record's calculated fields.
TEST_F(FilterTest, OnFilterRecordSeesCalculatedFieldsOfPushedDownRecords) {
  MakeGoods(80);
  std::vector<std::int32_t> expected;
  Goods(Mode::ClientOnly, "ID_IDX");
  table->Open();
  // The expected IDs come from an unfiltered client scan that tests the pushed conditions and the
  // handler's DBL condition together.
  for (table->First(); !table->GetEof(); table->Next()) {
    if (!table->FieldByName("QTY")->GetIsNull() && table->FieldByName("CITY")->GetAsString() == "Oslo" &&
        table->FieldByName("DBL")->GetAsInteger() > 10) {
      expected.push_back(Id());
    }
  }
  ASSERT_FALSE(expected.empty());
  Goods(Mode::PushDown, "ID_IDX");
  table->SetFilterText("CITY = 'Oslo' and QTY is not null");
  // The handler tests only DBL; DBL > 10 means QTY > 5, which the pushed part of the filter cannot
  // express.
  table->SetOnFilterRecord([](host::TDataSet* D, bool& Accept) { Accept = D->FieldByName("DBL")->GetAsInteger() > 10; });
  table->SetFiltered(true);
  table->Open();
  EXPECT_NE(table->GetFilterTag(), 0);
  EXPECT_EQ(Ids(), expected);
}

// ---- differential ---------------------------------------------------------------------------

// Random filters over the table's fields; every comparison is parenthesised.
class FilterGenerator {
 public:
  explicit FilterGenerator(unsigned Seed) : FRandom(Seed) {}

  std::string Expression(int Depth) {
    // Depth 0, or one draw in three, ends in an atom, so depth 3 gives at most eight atoms.
    if (Depth == 0 || Pick(3) == 0) return Atom();
    const char* op = Pick(2) == 0 ? " and " : " or ";
    // Both sides are built before the "not" draw, so the same number of draws is taken whichever
    // form is chosen; the right side is simply dropped under "not".
    std::string left = Expression(Depth - 1);
    std::string right = Expression(Depth - 1);
    if (Pick(6) == 0) return "not (" + left + ")";
    return "(" + left + ")" + op + "(" + right + ")";
  }

  host::TFilterOptions Options() {
    host::TFilterOptions options;
    if (Pick(2) == 0) options.Include(host::foCaseInsensitive);
    // Case-insensitivity is drawn in half the rounds and foNoPartialCompare in a quarter,
    // independently of each other.
    if (Pick(4) == 0) options.Include(host::foNoPartialCompare);
    return options;
  }

 private:
  unsigned Pick(unsigned N) { return static_cast<unsigned>(FRandom() % N); }
  // Number(Max) yields 0..Max-1 as decimal text, for example Number(70) gives 0..69.
  std::string Number(int Max) { return std::to_string(static_cast<int>(Pick(static_cast<unsigned>(Max)))); }
  const char* Compare() {
    static const char* ops[] = {"=", "<>", ">", "<", ">=", "<="};
    return ops[Pick(6)];
  }
  std::string Text() {
    // The texts mix names, city spellings and the short prefix "m", so text ordering and caseless
    // matches are exercised on NAME and CITY.
    static const char* texts[] = {"smith", "Smith", "SMITH", "jones", "JONES", "ann", "anna", "ab", "Ab",
                                  "abc", "zed", "m", "Oslo", "oslo", "CORK"};
    return texts[Pick(15)];
  }

  std::string Atom() {
    // Pick(14) yields 0..13, so the default branch is case 13.
    switch (Pick(14)) {
      case 0: return std::string("ID ") + Compare() + " " + Number(70);
      case 1: return std::string("QTY ") + Compare() + " " + Number(20);
      case 2: return std::string("PRICE ") + Compare() + " " + Number(20) + ".5";
      case 3: return std::string("NAME ") + (Pick(2) ? "= '" : "<> '") + Text() + "'";
      case 4: return std::string("NAME ") + Compare() + " '" + Text() + "'";
      // A trailing asterisk makes a partial text comparison, whose effect also depends on
      // foNoPartialCompare.
      case 5: return std::string("NAME = '") + Text() + "*'";
      case 6: return std::string("CITY ") + (Pick(2) ? "= '" : "<> '") + Text() + "'";
      case 7: return Pick(2) ? "QTY is null" : "PRICE is not null";
      case 8: return std::string("QTY ") + Compare() + " LEVEL";
      case 9: return "ID in (" + Number(70) + ", " + Number(70) + ", " + Number(70) + ")";
      case 10: return std::string("NAME like '") + Text() + (Pick(2) ? "%'" : "'");
      case 11: return std::string("ID ") + Compare() + " QTY";
      case 12: return std::string("QTY + LEVEL ") + Compare() + " " + Number(20);
      // With Number(3) the constant is -0, -1 or -2.
      default: return std::string("LEVEL ") + Compare() + " -" + Number(3);
    }
  }

  std::mt19937 FRandom;
};

TEST_F(FilterTest, RandomFiltersAcceptTheSameRecordsEveryWay) {
  MakeGoods(120);
  // The fixed seed lets a failing round be repeated by its round number.
  FilterGenerator generator(20240613);
  const char* indexes[] = {"ID_IDX", "NAME_IDX", "CITY_QTY", ""};
  int pushedSomewhere = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string filter = generator.Expression(3);
    const host::TFilterOptions options = generator.Options();
    // The four index names take turns, so each gets 50 of the 200 rounds; the empty name leaves
    // the index unset.
    const char* index = indexes[round % 4];
    std::vector<std::int32_t> backward;
    const std::vector<std::int32_t> client = Accepted(Mode::ClientOnly, index, filter, options);
    const std::vector<std::int32_t> simple = Accepted(Mode::Simple, index, filter, options);
    // Only the PushDown run also reads backward, and that list is checked against the client-only
    // result too.
    const std::vector<std::int32_t> pushed = Accepted(Mode::PushDown, index, filter, options, &backward);
    EXPECT_EQ(pushed, client) << "round " << round << " index " << index << ": " << filter;
    EXPECT_EQ(simple, client) << "round " << round << " index " << index << ": " << filter;
    EXPECT_EQ(backward, client) << "backward, round " << round << ": " << filter;
    // The filter is opened once more in PushDown mode just to see whether the record manager got a
    // tag; the expectation below the loop needs more than 60 such rounds.
    Goods(Mode::PushDown, index);
    table->SetFilterText(filter);
    table->SetFilterOptions(options);
    table->SetFiltered(true);
    table->Open();
    if (table->GetFilterTag() != 0) ++pushedSomewhere;
    table->Close();
  }
  // The generator must exercise the engine side, not only the client.
  EXPECT_GT(pushedSomewhere, 60);
}

}  // namespace
}  // namespace rcxtest
