// The batch move: every mode with and without mapping lines, from a record-level table and
// from an in-memory dataset; the key-violation, problem and changed tables; commit groups and
// the rollback of a failing one; the source's position and both datasets' states afterwards.
#include "record/mdxtables/batchmove.h"

#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "common/kxconst.h"
#include "tests/platform/memdataset.h"
#include "tests/record/table_fixture.h"

namespace rcxtest {
namespace {

// One record of the three-column test tables; the defaulted equality compares id, name and amount
// exactly, which is what Model uses to decide whether an update changes anything.
struct Row {
  std::int32_t id;
  std::string name;
  double amount;
  bool operator==(const Row&) const = default;
};
using Rows = std::map<std::int32_t, Row>;

// Renders rows in key order as "id:name:amount ", so {4, "s4", 4.5} becomes "4:s4:4.5 "; comparing
// these texts makes a failing expectation print both sides readably.
std::string Show(const Rows& rows) {
  std::ostringstream out;
  for (const auto& [id, r] : rows) out << id << ":" << r.name << ":" << r.amount << " ";
  return out.str();
}

// Keys a list of rows by id; a later row whose id is already present replaces the earlier one.
Rows Of(const std::vector<Row>& rows) {
  Rows m;
  for (const Row& r : rows) m[r.id] = r;
  return m;
}

// Source and destination share three keys (4, 5, 6); record 5 is the same on both sides.
const std::vector<Row> kSource = {{1, "s1", 1.5}, {2, "s2", 2.5}, {3, "s3", 3.5},
                                  {4, "s4", 4.5}, {5, "same", 5.5}, {6, "s6", 6.5}};
// Against kSource, keys 1 to 3 exist only in the source, 7 and 8 only here, and 4 and 6 differ in
// name and amount, which gives each mode a case of every kind.
const std::vector<Row> kDest = {{4, "d4", 40}, {5, "same", 5.5}, {6, "d6", 60}, {7, "d7", 70}, {8, "d8", 80}};

class BatchMoveTest : public TableTest {
 protected:
  // Deleting the form frees every component created with it as owner; the pointer is cleared so
  // nothing later in the teardown sees a freed form.
  void TearDown() override {
    // Components first: the tables close before the engine home goes.
    delete form;
    form = nullptr;
    TableTest::TearDown();
  }

  // A table of ID integer (primary index), a text column and a double column, with rows.
  void MakeRows(const char* table, const std::vector<Row>& rows, const char* nameColumn = "NAME",
                const char* amountColumn = "AMOUNT", bool indexed = true, std::uint32_t nameSize = 20) {
    // The table is created through the engine, filled with raw inserts and closed again, so the
    // components under test open it themselves; with indexed false it gets no index, which the
    // parameter test needs for its no-index error.
    const std::uint32_t h = MakeTable(table, {{"ID", kInteger, 4}, {nameColumn, kVarText, nameSize}, {amountColumn, kDouble, 8}},
                                      indexed ? "ID" : nullptr);
    for (const Row& r : rows) InsertRaw(h, r.id, r.name, r.amount);
    ASSERT_EQ(VoskCloseTable(ses, h), 0);
  }

  // A closed table component owned by the form.
  kx::TKxTable* Table(const char* name) {
    // Only configured, never opened here, so each test chooses whether the batch move finds it
    // open or closed; the form owns it, so tests may leave it for TearDown or delete it
    // themselves.
    auto* t = host::TComponent::Create<kx::TKxTable>(form);
    t->SetSessionName("S1");
    t->SetDatabaseName("TESTDB");
    t->SetTableName(name);
    return t;
  }

  // The same rows in memory (ID, NAME, AMOUNT).
  kxtest::MemDataSet* MemSource(const std::vector<Row>& rows) {
    // The column types mirror the table's integer, 20-character text and double, so a copy from
    // memory can be checked for the same field types and sizes as a copy from a table.
    auto* m = host::TComponent::Create<kxtest::MemDataSet>(form);
    m->AddColumn("ID", host::ftInteger);
    m->AddColumn("NAME", host::ftString, 20);
    m->AddColumn("AMOUNT", host::ftFloat);
    for (const Row& r : rows) m->AddRow({host::Variant(r.id), host::Variant(r.name), host::Variant(r.amount)});
    return m;
  }

  // Only the first move on the form is named BatchMove1, the name the parameter error quotes;
  // later ones are left unnamed by this helper.
  kx::TKxBatchMove* Move(host::TDataSet* source, kx::TKxTable* dest, kx::TBatchMode mode) {
    auto* m = host::TComponent::Create<kx::TKxBatchMove>(form);
    if (form->FindComponent("BatchMove1") == nullptr) m->SetName("BatchMove1");
    m->SetSource(source);
    m->SetDestination(dest);
    m->SetMode(mode);
    return m;
  }

  // Every record of a table: ID, text, double by field position.
  Rows Read(const char* name) {
    // A fresh component reads the table as stored, whatever state the components under test are
    // in; fields go by position, so a destination whose columns were renamed to TITLE and PRICE
    // reads the same way.
    std::unique_ptr<kx::TKxTable> t(Table(name));
    t->Open();
    Rows rows;
    for (t->First(); !t->GetEof(); t->Next()) {
      const std::int32_t id = t->GetFields()->Fields(0)->GetAsInteger();
      rows[id] = {id, t->GetFields()->Fields(1)->GetAsString(), t->GetFields()->Fields(2)->GetAsFloat()};
    }
    return rows;
  }
};

// ---- modes × mapping × source kind -------------------------------------------------------------

struct ModeCase {
  // name only builds the suffix of the generated test name.
  kx::TBatchMode mode;
  const char* name;
};

// The parameter is a mode, whether mapping lines rename the columns, and whether the source is in
// memory; Combine below gives 5 × 2 × 2 = 20 runs.
class BatchMoveMatrix : public BatchMoveTest,
                        public ::testing::WithParamInterface<std::tuple<ModeCase, bool /*mapped*/, bool /*memory*/>> {};

// What each mode makes of kDest with kSource, and the counts it reports.
struct Expected {
  // rows is the destination's whole content after the run; keyViols and changed are the counts the
  // batch move must report.
  Rows rows;
  int keyViols;
  int changed;
};

// Replays kSource against kDest in a map. Append refuses 4, 5 and 6 (3 key violations) and adds 1
// to 3; Update replaces 4 and 6 (2 changed) and leaves 5, which is equal; AppendUpdate does the
// same and also adds 1 to 3; Delete removes 4, 5 and 6 (3 changed), leaving 7 and 8; Copy ends
// with exactly the source rows.
Expected Model(kx::TBatchMode mode) {
  Rows dest;
  for (const Row& r : kDest) dest[r.id] = r;
  Expected e{dest, 0, 0};
  for (const Row& s : kSource) {
    // Source ids are unique, so looking in the map being changed gives the same answer as looking
    // in the original destination.
    const bool found = e.rows.count(s.id) != 0;
    switch (mode) {
      case kx::batAppend:
        if (found) ++e.keyViols; else e.rows[s.id] = s;
        break;
      case kx::batUpdate:
      case kx::batAppendUpdate:
        // An equal record is neither rewritten nor counted, so record 5 never counts as changed.
        if (found && !(e.rows[s.id] == s)) {
          e.rows[s.id] = s;
          ++e.changed;
        } else if (!found && mode == kx::batAppendUpdate) {
          e.rows[s.id] = s;
        }
        break;
      case kx::batDelete:
        if (found) {
          e.rows.erase(s.id);
          ++e.changed;
        }
        break;
      case kx::batCopy: break;
    }
  }
  // Copy replaces the destination outright, so nothing of kDest is kept.
  if (mode == kx::batCopy) e.rows = Of(kSource);
  return e;
}

TEST_P(BatchMoveMatrix, MovesRecordsAsTheModeSays) {
  const auto [mc, mapped, memory] = GetParam();
  MakeRows("SRC", kSource);
  // With mapping lines the destination's text and number columns have other names.
  MakeRows("DST", kDest, mapped ? "TITLE" : "NAME", mapped ? "PRICE" : "AMOUNT");
  // The cast gives both branches of the conditional their common base type.
  host::TDataSet* source = memory ? static_cast<host::TDataSet*>(MemSource(kSource)) : Table("SRC");
  kx::TKxTable* dest = Table("DST");
  kx::TKxBatchMove* move = Move(source, dest, mc.mode);
  // Without this, Append would stop with an error at the first clash, on key 4, instead of
  // counting three refusals.
  move->SetAbortOnKeyViol(false);
  // A changed table is named in every mode; it must alter neither the destination's content nor
  // the counts.
  move->SetChangedTableName("CHANGED");
  if (mapped) {
    // Each line reads destination=source, as the KEY=ID copy below shows; a bare ID maps the field
    // to one of the same name.
    host::TStringList lines;
    lines.Add("ID");
    lines.Add("TITLE=NAME");
    lines.Add("PRICE=AMOUNT");
    move->SetMappings(&lines);
  }
  move->Execute();

  const Expected want = Model(mc.mode);
  EXPECT_EQ(Show(Read("DST")), Show(want.rows));
  // The moved count is every source record read, 6 in all modes, whether the record was written,
  // refused, left unchanged or deleted.
  EXPECT_EQ(move->GetMovedCount(), static_cast<int>(kSource.size()));
  EXPECT_EQ(move->GetKeyViolCount(), want.keyViols);
  EXPECT_EQ(move->GetChangedCount(), want.changed);
  // Types and sizes match in every combination, so no value is cut.
  EXPECT_EQ(move->GetProblemCount(), 0);
  // Neither dataset was open before, so neither is afterwards.
  EXPECT_FALSE(source->GetActive());
  EXPECT_FALSE(dest->GetActive());
  // A Copy builds the destination from the source's structure under the mapped names.
  if (mc.mode == kx::batCopy) {
    // A renamed field keeps its source column's type and size.
    dest->Open();
    host::TField* text = dest->GetFields()->Fields(1);
    EXPECT_EQ(text->GetFieldName(), mapped ? "TITLE" : "NAME");
    EXPECT_EQ(text->GetDataType(), host::ftString);
    EXPECT_EQ(text->GetSize(), 20);
    EXPECT_EQ(dest->GetFields()->Fields(2)->GetDataType(), host::ftFloat);
    // The in-memory dataset has no index to carry over.
    if (!memory) {
      // The source's primary index comes along.
      ASSERT_EQ(dest->GetIndexFieldCount(), 1);
      EXPECT_EQ(dest->GetIndexField(0)->GetFieldName(), "ID");
    }
  }
}

const ModeCase kModes[] = {{kx::batAppend, "Append"},
                           {kx::batUpdate, "Update"},
                           {kx::batAppendUpdate, "AppendUpdate"},
                           {kx::batDelete, "Delete"},
                           {kx::batCopy, "Copy"}};

// Names each run by its parameters, such as Update_Mapped_FromTable.
INSTANTIATE_TEST_SUITE_P(Modes, BatchMoveMatrix, ::testing::Combine(::testing::ValuesIn(kModes), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Mapped" : "_ByName") +
                                  (std::get<2>(info.param) ? "_FromMemory" : "_FromTable");
                         });

// Only ID and NAME are mapped, so AMOUNT is left out and the destination has two fields; the
// primary index follows ID under its new name KEY, and FindKey through it finds record 4 with its
// text.
TEST_F(BatchMoveTest, CopyRenamesTheIndexedFieldAndLeavesOutWhatIsNotMapped) {
  MakeRows("SRC", kSource);
  kx::TKxTable* dest = Table("DST");
  kx::TKxBatchMove* move = Move(Table("SRC"), dest, kx::batCopy);
  host::TStringList lines;
  lines.Add("KEY=ID");
  lines.Add("TITLE=NAME");
  move->SetMappings(&lines);
  move->Execute();
  dest->Open();
  ASSERT_EQ(dest->GetFieldCount(), 2);
  EXPECT_EQ(dest->GetFields()->Fields(0)->GetDataType(), host::ftInteger);
  ASSERT_EQ(dest->GetIndexFieldCount(), 1);
  EXPECT_EQ(dest->GetIndexField(0)->GetFieldName(), "KEY");
  EXPECT_EQ(dest->GetRecordCount(), static_cast<int>(kSource.size()));
  ASSERT_TRUE(dest->FindKey({host::Variant(4)}));
  EXPECT_EQ(dest->FieldByName("TITLE")->GetAsString(), "s4");
}

// ---- side tables -------------------------------------------------------------------------------

TEST_F(BatchMoveTest, RefusedRecordsGoToTheKeyViolationTableAndAreCountedWithoutOne) {
  // The first pass writes the refusals to KEYVIOL; the second names no key-violation table and
  // only counts them.
  MakeRows("SRC", kSource);
  for (const char* keyViolTable : {"KEYVIOL", ""}) {
    SCOPED_TRACE(keyViolTable);
    // The first pass appended 1 to 3 into DST, so it is dropped and rebuilt to give the second
    // pass the same three clashes.
    if (*keyViolTable == 0) {
      ASSERT_EQ(VoskDeleteTable(ses, db, "DST"), 0);
    }
    MakeRows("DST", kDest);
    kx::TKxBatchMove* move = Move(Table("SRC"), Table("DST"), kx::batAppend);
    move->SetAbortOnKeyViol(false);
    move->SetKeyViolTableName(keyViolTable);
    move->Execute();
    // Six read, three refused: records 4, 5 and 6 clash with the destination's keys.
    EXPECT_EQ(move->GetMovedCount(), 6);
    EXPECT_EQ(move->GetKeyViolCount(), 3);
    if (*keyViolTable != 0) {
      // The key-violation table holds the refused records as the source had them: s4, same and s6.
      EXPECT_EQ(Show(Read("KEYVIOL")), Show(Of({kSource[3], kSource[4], kSource[5]})));
    }
    delete move;
  }
  // Stopping at the first refusal instead: the engine's error reaches the caller.
  kx::TKxBatchMove* move = Move(Table("SRC"), Table("DST"), kx::batAppend);
  EXPECT_NE(ErrorOf([&] { move->Execute(); }).find("duplicate"), std::string::npos);
}

// The destination's NAME holds 5 characters and NOTE 3: record 1's "abc" and "xy" fit, record 2's
// "abcdefgh" and "uvwxyz" do not, which makes two problems, both in record 2.
TEST_F(BatchMoveTest, ProblemsAreWrittenOncePerFieldAndTheValuesStillAssigned) {
  // Two texts too long for the destination in record 2, none in record 1.
  std::uint32_t h = MakeTable("SRC", {{"ID", kInteger, 4}, {"NAME", kVarText, 20}, {"NOTE", kVarText, 20}}, "ID");
  // The lengths passed include the terminating zero byte.
  auto put = [&](std::int32_t id, const std::string& name, const std::string& note) {
    ASSERT_EQ(VoskInitUpdate(ses, h, RCX_INIT_INSERT), 0);
    ASSERT_EQ(VoskSetColumn(ses, h, 1, &id, 4, 0, 0, nullptr), 0);
    ASSERT_EQ(VoskSetColumn(ses, h, 2, name.c_str(), static_cast<std::uint32_t>(name.size() + 1), 0, 0, nullptr), 0);
    ASSERT_EQ(VoskSetColumn(ses, h, 3, note.c_str(), static_cast<std::uint32_t>(note.size() + 1), 0, 0, nullptr), 0);
    ASSERT_EQ(VoskUpdateRecord(ses, h), 0);
  };
  put(1, "abc", "xy");
  put(2, "abcdefgh", "uvwxyz");
  ASSERT_EQ(VoskCloseTable(ses, h), 0);
  h = MakeTable("DST", {{"ID", kInteger, 4}, {"NAME", kVarText, 5}, {"NOTE", kVarText, 3}}, "ID");
  ASSERT_EQ(VoskCloseTable(ses, h), 0);

  kx::TKxBatchMove* move = Move(Table("SRC"), Table("DST"), kx::batAppend);
  // AbortOnProblem is on by default, so the run throws at record 2.
  EXPECT_NE(ErrorOf([&] { move->Execute(); }).find("A problem(s) detected during batch move"), std::string::npos);
  kx::TKxTable* check = Table("DST");
  check->Open();
  // Every record is its own commit group by default: record 1 stays, record 2 is not written.
  EXPECT_EQ(check->GetRecordCount(), 1);
  EXPECT_EQ(check->FieldByName("ID")->GetAsInteger(), 1);
  check->Close();

  // First with a problem table, then with none, where problems are only counted.
  for (const char* problemTable : {"PROBLEMS", ""}) {
    SCOPED_TRACE(problemTable);
    kx::TKxTable* dest = Table("DST");
    dest->Open();
    // Emptied on each pass so the appended keys never clash.
    dest->EmptyTable();
    dest->Close();
    move->SetAbortOnProblem(false);
    move->SetProblemTableName(problemTable);
    move->Execute();
    // One problem per field that lost data, not one per record: two, both for record 2.
    EXPECT_EQ(move->GetProblemCount(), 2);
    if (*problemTable != 0) {
      kx::TKxTable* problems = Table("PROBLEMS");
      problems->Open();
      // Both entries are record 2 as the source had it, so NOTE keeps all six characters there.
      ASSERT_EQ(problems->GetRecordCount(), 2);
      for (problems->First(); !problems->GetEof(); problems->Next()) {
        EXPECT_EQ(problems->FieldByName("ID")->GetAsInteger(), 2);
        EXPECT_EQ(problems->FieldByName("NOTE")->GetAsString(), "uvwxyz");
      }
      problems->Close();
    }
    dest->Open();
    ASSERT_TRUE(dest->FindKey({host::Variant(2)}));
    // The cut values are still written: the first five characters of abcdefgh and the first three
    // of uvwxyz.
    EXPECT_EQ(dest->FieldByName("NAME")->GetAsString(), "abcde");
    EXPECT_EQ(dest->FieldByName("NOTE")->GetAsString(), "uvw");
    dest->Close();
  }
}

// Update changes 4 and 6, so CHANGED holds the destination's d4 and d6 as they were. The following
// Delete removes 4, 5 and 6, which by then hold the source's values, so CHANGED becomes kSource[3]
// to kSource[5] and DST keeps only 7 and 8.
TEST_F(BatchMoveTest, ChangedTableHoldsDestinationRecordsAsTheyWereBeforeTheChange) {
  MakeRows("SRC", kSource);
  MakeRows("DST", kDest);
  kx::TKxBatchMove* move = Move(Table("SRC"), Table("DST"), kx::batUpdate);
  move->SetChangedTableName("CHANGED");
  move->Execute();
  EXPECT_EQ(move->GetChangedCount(), 2);
  EXPECT_EQ(Show(Read("CHANGED")), Show(Of({kDest[0], kDest[2]})));
  // A later run with the same name replaces the table.
  move->SetMode(kx::batDelete);
  move->Execute();
  EXPECT_EQ(move->GetChangedCount(), 3);
  EXPECT_EQ(Show(Read("CHANGED")), Show(Of({kSource[3], kSource[4], kSource[5]})));
  EXPECT_EQ(Show(Read("DST")), Show(Of({kDest[3], kDest[4]})));
}

// ---- values --------------------------------------------------------------------------------------

TEST_F(BatchMoveTest, UpdatesCompareValuesNotTheirTexts) {
  // 0.1 + 0.2 and 0.3 show the same text but are different numbers.
  MakeRows("SRC", {{1, "a", 0.3}, {2, "b", 2.0}});
  // The sum is 0.30000000000000004 as a double, so record 1 counts as changed, while record 2,
  // equal on both sides, does not.
  MakeRows("DST", {{1, "a", 0.1 + 0.2}, {2, "b", 2.0}});
  kx::TKxBatchMove* move = Move(Table("SRC"), Table("DST"), kx::batAppendUpdate);
  move->SetChangedTableName("CHANGED");
  move->Execute();
  EXPECT_EQ(move->GetChangedCount(), 1);
  EXPECT_EQ(Read("DST").at(1).amount, 0.3);
}

// Source and destination have the same decimal and big-integer columns; the record is added
// through the source component, which stays open, and the batch move reads from that open
// component.
TEST_F(BatchMoveTest, ExactNumericsAndLargeIntegersTravelWhole) {
  std::uint32_t h = MakeTable("SRC", {{"ID", kInteger, 4}, {"PRICE", kDecimal, 38, 18, 6}, {"BIG", kBigint, 8, 19}}, "ID");
  ASSERT_EQ(VoskCloseTable(ses, h), 0);
  h = MakeTable("DST", {{"ID", kInteger, 4}, {"PRICE", kDecimal, 38, 18, 6}, {"BIG", kBigint, 8, 19}}, "ID");
  ASSERT_EQ(VoskCloseTable(ses, h), 0);
  kx::TKxTable* source = Table("SRC");
  source->Open();
  source->Append();
  source->FieldByName("ID")->SetAsInteger(1);
  source->FieldByName("PRICE")->SetAsBCD(host::StrToBcd("1234.567891"));
  source->FieldByName("BIG")->SetAsLargeInt(9007199254740993LL);  // 2^53 + 1: no double holds it
  source->Post();
  kx::TKxTable* dest = Table("DST");
  // The move is not kept; the form owns it.
  Move(source, dest, kx::batAppend)->Execute();
  dest->Open();
  // Comparing the text catches any digit lost on the way through a binary floating-point value.
  EXPECT_EQ(dest->FieldByName("PRICE")->GetAsString(), "1234.567891");
  EXPECT_EQ(dest->FieldByName("BIG")->GetAsLargeInt(), 9007199254740993LL);
}

TEST_F(BatchMoveTest, LossChecksFollowTheTypes) {
  // One source value against one destination field each; "lost" says whether it is a problem.
  struct Case {
    // Each case gets its own one-column destination, D1, D2 and so on, and a one-row in-memory
    // source. The limits traced: 32767 is the largest 16-bit signed value and 32768 one past it;
    // 2^52 is exact in a double and 2^53 + 1 is not; 1.0e39 exceeds the largest single, about
    // 3.4e38; abcdef is one character over five. Text to number and number to text count as a
    // problem whatever the value.
    const char* what;
    host::TFieldType from;
    host::Variant value;
    std::uint32_t toColumn;
    std::uint32_t toSize;
    bool lost;
  } cases[] = {
      {"integer into smallint, fits", host::ftInteger, host::Variant(32767), kSmallint, 2, false},
      {"integer into smallint, too big", host::ftInteger, host::Variant(32768), kSmallint, 2, true},
      {"integer into word, negative", host::ftInteger, host::Variant(-1), kWord, 2, true},
      {"smallint into word, negative", host::ftSmallint, host::Variant(static_cast<short>(-1)), kWord, 2, true},
      {"smallint into word, positive", host::ftSmallint, host::Variant(static_cast<short>(7)), kWord, 2, false},
      {"large integer into integer", host::ftLargeint, host::Variant(4294967296LL), kInteger, 4, true},
      {"large integer into double, exact", host::ftLargeint, host::Variant(1LL << 52), kDouble, 8, false},
      {"large integer into double, beyond 53 bits", host::ftLargeint, host::Variant((1LL << 53) + 1), kDouble, 8, true},
      {"double into single, in range", host::ftFloat, host::Variant(1.0e30), kSingle, 4, false},
      {"double into single, out of range", host::ftFloat, host::Variant(1.0e39), kSingle, 4, true},
      {"text into integer", host::ftString, host::Variant("12"), kInteger, 4, true},
      {"integer into text", host::ftInteger, host::Variant(12), kVarText, 10, true},
      {"text that fits", host::ftString, host::Variant("abcde"), kVarText, 5, false},
      {"text one byte too long", host::ftString, host::Variant("abcdef"), kVarText, 5, true},
      {"text into a long text", host::ftString, host::Variant("abcdef"), kMemo, 1000, false},
      {"date into date", host::ftDate, host::Variant(host::TDateTime(45000.0)), kDate, 4, false},
      {"date into time stamp", host::ftDate, host::Variant(host::TDateTime(45000.0)), kTimestamp, 16, true},
  };
  // n numbers the destination tables so no case reuses another's.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dstName = "D" + std::to_string(++n);
    const std::uint32_t h = MakeTable(dstName.c_str(), {{"V", c.toColumn, c.toSize}});
    ASSERT_EQ(VoskCloseTable(ses, h), 0);
    auto* source = host::TComponent::Create<kxtest::MemDataSet>(form);
    // Only text columns get a size, 20.
    source->AddColumn("V", c.from, c.from == host::ftString ? 20 : 0);
    source->AddRow({c.value});
    kx::TKxBatchMove* move = Move(source, Table(dstName.c_str()), kx::batAppend);
    move->SetAbortOnProblem(false);
    // A value that is lost may also be refused when written; only the check is looked at here.
    move->SetAbortOnKeyViol(false);
    // A lossy value may also make the write fail; the error is swallowed because only the problem
    // count matters here.
    try {
      move->Execute();
    } catch (const host::Exception&) {
    }
    EXPECT_EQ(move->GetProblemCount(), c.lost ? 1 : 0);
    // Deleted before the next case starts.
    delete move;
  }
}

// Every column but the wide-text one would convert, yet the run stops with Bad data type and DST
// stays empty.
TEST_F(BatchMoveTest, UncheckableSourceTypeStopsTheRun) {
  MakeRows("DST", {});
  auto* source = host::TComponent::Create<kxtest::MemDataSet>(form);
  source->AddColumn("ID", host::ftInteger);
  source->AddColumn("NAME", host::ftWideString, 20);
  source->AddColumn("AMOUNT", host::ftFloat);
  source->AddRow({host::Variant(1), host::Variant("x"), host::Variant(1.0)});
  EXPECT_NE(ErrorOf([&] { Move(source, Table("DST"), kx::batAppend)->Execute(); }).find("Bad data type"),
            std::string::npos);
  EXPECT_TRUE(Read("DST").empty());
}

// ---- commit groups -------------------------------------------------------------------------------

TEST_F(BatchMoveTest, FailureRollsBackOnlyTheOpenCommitGroup) {
  // Record 6 is refused. A commit count of 2 groups records as 1–2, 3–4 and 5–6, so the failing
  // group takes 5 with it; 0 commits each record alone and keeps 1 to 5; 10 puts all six in one
  // group and keeps none.
  struct Case {
    int commitCount;
    Rows kept;  // besides record 6 of the destination
  } cases[] = {
      {2, Of({kSource[0], kSource[1], kSource[2], kSource[3]})},   // 5 and 6 were one group
      {0, Of({kSource[0], kSource[1], kSource[2], kSource[3], kSource[4]})},  // every record its own
      {10, {}},                                                   // one group: nothing stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commitCount);
    MakeRows("SRC", kSource);
    MakeRows("DST", {{6, "old", 6}});  // record 6 of the source is refused
    kx::TKxTable* source = Table("SRC");
    kx::TKxTable* dest = Table("DST");
    kx::TKxBatchMove* move = Move(source, dest, kx::batAppend);
    move->SetCommitCount(c.commitCount);
    // Only that the run fails is checked, not its message.
    EXPECT_NE(ErrorOf([&] { move->Execute(); }), "<no exception>");
    Rows want = c.kept;
    want[6] = {6, "old", 6};
    EXPECT_EQ(Show(Read("DST")), Show(want));
    // Both were closed before the run and are closed again after the failure and its rollback.
    EXPECT_FALSE(source->GetActive());
    EXPECT_FALSE(dest->GetActive());
    // The database is usable again: no transaction was left open.
    dest->Open();
    dest->GetRcxDatabase()->StartTransaction();
    dest->GetRcxDatabase()->Rollback();
    dest->Close();
    // Everything is deleted and both tables dropped, so the next case starts with the same names
    // and fresh content.
    delete source;
    delete dest;
    delete move;
    ASSERT_EQ(VoskDeleteTable(ses, db, "SRC"), 0);
    ASSERT_EQ(VoskDeleteTable(ses, db, "DST"), 0);
  }
}

// ---- positions, states, parameters ---------------------------------------------------------------

TEST_F(BatchMoveTest, SourcePositionAndStatesComeBack) {
  // Both components are opened beforehand, so the move must leave them open; MoveBy(2) from the
  // first record puts the source on ID 3, yet the whole source is moved, 6 records.
  MakeRows("SRC", kSource);
  MakeRows("DST", {});
  kx::TKxTable* source = Table("SRC");
  kx::TKxTable* dest = Table("DST");
  source->Open();
  dest->Open();
  source->MoveBy(2);  // on record 3
  kx::TKxBatchMove* move = Move(source, dest, kx::batAppend);
  move->Execute();
  EXPECT_EQ(move->GetMovedCount(), 6);
  EXPECT_TRUE(source->GetActive());
  EXPECT_EQ(source->FieldByName("ID")->GetAsInteger(), 3);
  EXPECT_TRUE(dest->GetActive());
  // The destination ends at its first record, ID 1.
  EXPECT_TRUE(dest->GetBof());
  EXPECT_EQ(dest->FieldByName("ID")->GetAsInteger(), 1);
  EXPECT_FALSE(source->ControlsDisabled());
  EXPECT_FALSE(dest->ControlsDisabled());

  // RecordCount starts at the current record and moves exactly that many.
  dest->EmptyTable();
  // Starting at ID 3, three records: 3, 4 and 5; the source is put back on 3 afterwards.
  move->SetRecordCount(3);
  move->Execute();
  EXPECT_EQ(move->GetMovedCount(), 3);
  EXPECT_EQ(Show(Read("DST")), Show(Of({kSource[2], kSource[3], kSource[4]})));
  EXPECT_EQ(source->FieldByName("ID")->GetAsInteger(), 3);

  // After a failure too: the position and the states are back.
  move->SetRecordCount(0);
  // DST already holds 3, 4 and 5 from the run above.
  EXPECT_NE(ErrorOf([&] { move->Execute(); }), "<no exception>");  // record 3 is already there
  EXPECT_TRUE(source->GetActive());
  EXPECT_EQ(source->FieldByName("ID")->GetAsInteger(), 3);
  EXPECT_TRUE(dest->GetActive());
  // Browse state means no insert is left pending after the failure.
  EXPECT_EQ(dest->GetState(), host::dsBrowse);
  EXPECT_FALSE(source->ControlsDisabled());
}

// DST is built without an index for the Update check further on. A source that is also its own
// destination is refused with a message naming the component and its owner, and the source stays
// closed, so the check comes before anything opens.
TEST_F(BatchMoveTest, BadParametersAreRefusedBeforeAnythingOpens) {
  MakeRows("SRC", kSource);
  MakeRows("DST", kDest, "NAME", "AMOUNT", /*indexed=*/false);
  kx::TKxTable* source = Table("SRC");
  kx::TKxTable* dest = Table("DST");
  kx::TKxBatchMove* move = Move(source, source, kx::batAppend);
  const std::string invalid = "Invalid batch move parameters. Component is BatchMove1, owned by Form1";
  EXPECT_EQ(ErrorOf([&] { move->Execute(); }), invalid);
  EXPECT_FALSE(source->GetActive());
  move->SetDestination(nullptr);
  EXPECT_EQ(ErrorOf([&] { move->Execute(); }), invalid);
  // A side table may replace no table the run works on, nor another side table.
  move->SetDestination(dest);
  // Names compare without regard to case: dst is the destination, Src the source, and SIDE and
  // side would be two side tables with one name.
  for (auto [keyViol, problem, changed] : {std::tuple{"dst", "", ""}, std::tuple{"", "Src", ""},
                                           std::tuple{"", "SIDE", "side"}}) {
    move->SetKeyViolTableName(keyViol);
    move->SetProblemTableName(problem);
    move->SetChangedTableName(changed);
    EXPECT_EQ(ErrorOf([&] { move->Execute(); }), invalid) << keyViol << problem << changed;
  }
  move->SetKeyViolTableName("");
  move->SetProblemTableName("");
  move->SetChangedTableName("");
  // None of the refused runs touched DST.
  EXPECT_EQ(Read("DST").size(), kDest.size());
  // A copy onto the source's own table (another component showing it) would delete the source.
  kx::TKxBatchMove* copy = Move(source, Table("src"), kx::batCopy);
  EXPECT_NE(ErrorOf([&] { copy->Execute(); }).find("Invalid batch move parameters"), std::string::npos);
  EXPECT_EQ(Read("SRC").size(), kSource.size());

  // A mode that needs keys without an index on the destination.
  move->SetMode(kx::batUpdate);
  EXPECT_NE(ErrorOf([&] { move->Execute(); }).find("No index currently active"), std::string::npos);

  // A field that is not there, before any record moves.
  move->SetMode(kx::batAppend);
  host::TStringList lines;
  lines.Add("NAME=NOPE");
  // NAME=NOPE asks for a source field NOPE; the error names it, DST keeps its five records and
  // both components stay closed.
  move->SetMappings(&lines);
  EXPECT_NE(ErrorOf([&] { move->Execute(); }).find("NOPE"), std::string::npos);
  EXPECT_EQ(Read("DST").size(), kDest.size());
  EXPECT_FALSE(source->GetActive());
  EXPECT_FALSE(dest->GetActive());
}

// Components with no owner; their free notification is what clears the move's pointers, first the
// destination's, then the source's.
TEST_F(BatchMoveTest, ForgetsSourceAndDestinationWhenTheyAreFreed) {
  MakeRows("SRC", kSource);
  MakeRows("DST", {});
  // Owned elsewhere than the batch move, so only the free notification tells it.
  std::unique_ptr<kx::TKxTable> source(new kx::TKxTable(nullptr));
  std::unique_ptr<kx::TKxTable> dest(new kx::TKxTable(nullptr));
  kx::TKxBatchMove* move = Move(source.get(), dest.get(), kx::batAppend);
  dest.reset();
  EXPECT_EQ(move->GetDestination(), nullptr);
  source.reset();
  EXPECT_EQ(move->GetSource(), nullptr);
}

// BatchMove on the destination runs a Delete of the source's keys and returns the moved count, 6;
// only 7 and 8 are left.
TEST_F(BatchMoveTest, TableBatchMoveRunsATemporaryMove) {
  MakeRows("SRC", kSource);
  MakeRows("DST", kDest);
  kx::TKxTable* source = Table("SRC");
  kx::TKxTable* dest = Table("DST");
  EXPECT_EQ(dest->BatchMove(source, kx::batDelete), 6);
  EXPECT_EQ(Show(Read("DST")), Show(Of({kDest[3], kDest[4]})));
}

// AddNew appends a zeroed entry and returns it; Put replaces an entry and the list frees the old
// one; Clear empties it. The final AddNew after Clear leaves an entry for the list's destructor to
// free.
TEST(FieldMapListTest, OwnsItsEntries) {
  kx::TFieldMapList list;
  kx::PFieldMap first = list.AddNew();
  EXPECT_EQ(first->SrcNo, 0);
  EXPECT_EQ(first->DstRcxColumnNo, 0);
  first->SrcNo = 3;
  list.AddNew()->DstNo = 4;
  list.Put(0, new kx::TFieldMap{7, 8, 9});  // the replaced entry is freed (the leak checker sees it)
  EXPECT_EQ(list[0]->SrcNo, 7);
  EXPECT_EQ(list[1]->DstNo, 4);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.AddNew();
}

}  // namespace
}  // namespace rcxtest
