// TParseVerifier: filters evaluated against records, buffers of other producers, damaged
// buffers, and the comparison of values.

#include <gtest/gtest.h>

#include <string>

#include "common/kxparser.h"
#include "common/kxtables/errors.h"
#include "platform/rtl/component.h"
#include "platform/rtl/locale.h"
#include "tests/common/parser_asm.h"
#include "tests/common/parser_memrecord.h"

namespace {

using namespace kx;
using host::TFilterOptions;
using host::Variant;
using kxtest::Assemble;
using kxtest::Bytes;

// Fixture that evaluates filter text against one in-memory record. Eval compiles text with
// TExprParser and hands the buffer to Run. RunAsm hands hand-assembled buffers to the same Run.
// Every outcome becomes "T", "F" or the raised message, so the table-driven cases can compare
// plain strings.
class EvaluatorTest : public ::testing::Test {
 protected:
  // The name is set before anything is evaluated because every expected error ends with "Component
  // is Table1", the name of FTable, which FRecord is given as its owner.
  void SetUp() override {
    FTable.SetName("Table1");
    // gtest builds a fresh fixture for each test, so a field one test changes after Fill is never
    // seen by another test.
    Fill();
  }
  // Every field has a value except IntCalc, Data and Raw.
  void Fill() {
    // Clearing first leaves every field not set below null. IntCalc relies on this to serve as the
    // null operand in the IN, arithmetic, blank and LIKE cases.
    FRecord.Clear();
    FRecord.Set("Qty", Variant(5));
    FRecord.Set("Name", Variant("smith"));
    FRecord.Set("Price", Variant(2.5));
    FRecord.Set("Active", Variant(true));
    FRecord.Set("Small", Variant(short{3}));
    FRecord.Set("W", Variant(static_cast<unsigned short>(7)));
    FRecord.Set("Amount", Variant(12.25));
    // The raw 15000 must read as 1.5 for the case Dec = 1.5 to hold. VariantCompareTest likewise
    // expects FromRaw(25000) to equal 2.5.
    FRecord.Set("Dec", Variant(host::Currency::FromRaw(15000)));
    FRecord.Set("Born", Variant(host::TDateTime(43832)));
    // At holds only a fraction of a day: 0.4375 × 24 = 10.5 hours, which the case At = '10:30:00'
    // expects. Stamp adds the same fraction to Born's day, so Stamp - Born is 0.4375 and Stamp -
    // Born < 1 holds.
    FRecord.Set("At", Variant(host::TDateTime(0.4375)));
    FRecord.Set("Stamp", Variant(host::TDateTime(43832.4375)));
    FRecord.Set("Big", Variant(5LL));
    FRecord.Set("Notes", Variant("memo text"));
    FRecord.Set("Id", Variant(9));
    FRecord.Set("Wide", Variant("abc"));
    FRecord.Set("Fixed", Variant("ab"));
    // The name contains a space, so filters must bracket it, as in Born > [Order Date]. Born is
    // one day later, so that case expects true.
    FRecord.Set("Order Date", Variant(host::TDateTime(43831)));
  }

  // "T", "F", or the message of what evaluating raised.
  std::string Eval(const std::string& text, TFilterOptions fo = {}, TParserOptions po = {poExtSyntax}) {
    // No field name is given, so the text is a standalone filter. The field check and the defaults
    // build their own parser with a field name and poFieldNameGiven or poDefaultExpr.
    TExprParser parser(FRecord, text, fo, po, "", nullptr);
    // The buffer is owned by parser, which stays alive until Run returns, so the verifier never
    // reads freed data.
    return Run(parser.FilterData());
  }
  std::string Run(const std::uint8_t* data) {
    try {
      // Construction sits inside the try too, so an error raised while the verifier reads the
      // buffer is reported the same way whether it comes from the constructor or from Verify.
      TParseVerifier verifier(FRecord, data);
      return verifier.Verify() ? "T" : "F";
    } catch (const host::Exception& e) {
      // Only host::Exception becomes a message. Any other exception escapes Run and fails the test
      // instead of being compared.
      return e.Message();
    }
  }
  std::string RunAsm(const std::string& nodes, const std::string& literals) {
    const Bytes b = Assemble(nodes, literals);
    // b must outlive Run because the verifier reads straight from b.data().
    return Run(b.data());
  }

  // Members are built in declaration order, so FFormats exists before FTable and FRecord and is
  // destroyed after them.
  kxtest::FixedTextFormats FFormats;
  host::TComponent FTable{nullptr};
  // FRecord receives &FTable, so FTable must be declared above it. Reordering these members would
  // hand over a pointer to a component not yet constructed.
  kxtest::MemRecordResolver FRecord{kxtest::AllTypesFields(), &FTable};
};

// One table row: the filter text, its filter options, and the outcome string Eval should return.
struct EvalCase {
  const char* text;
  TFilterOptions fo;
  const char* expected;
};

// Makes text comparison ignore case: Name = 'Smith' holds with it and fails without it.
const TFilterOptions kCaseless{host::foCaseInsensitive};
// What comparing a number with a text that is no number raises, with the component clause.
const char* const kNotANumber = "Could not convert variant of type (String) into type (Double). Component is Table1";
// Turns off the trailing-asterisk prefix match. With it, Name = 'sm*' fails on "smith", LIKE
// 'sm%t' fails, and LIKE 'sm%t%' still matches.
const TFilterOptions kNoPartial{host::foNoPartialCompare};

// Runs against the record Fill builds (Qty 5, Name "smith", Price 2.5). The last four rows fix the
// order of evaluation: AND skips its right side after a false left, OR after a true one. Only when
// Price > Name actually runs does converting "smith" to a number raise kNotANumber.
const EvalCase kFilledCases[] = {
    {"Qty = 5", {}, "T"},      {"Qty <> 5", {}, "F"},     {"Qty > 4", {}, "T"},
    {"Qty < 5", {}, "F"},      {"Qty >= 5", {}, "T"},     {"Qty <= 4", {}, "F"},
    {"4 < Qty", {}, "T"},      {"Price <= 3.5", {}, "T"}, {"Amount = 12.25", {}, "T"},
    {"Dec = 1.5", {}, "T"},    {"Small = 3", {}, "T"},    {"W = 7", {}, "T"},
    {"Id = 9", {}, "T"},       {"Qty = Id", {}, "F"},     {"Qty < Id", {}, "T"},
    {"Born = '2020-01-02'", {}, "T"},  {"Born > [Order Date]", {}, "T"},
    {"Stamp > '2020-01-02'", {}, "T"}, {"At = '10:30:00'", {}, "T"},
    // Text: case-sensitive unless caseless; an asterisk compares a prefix.
    {"Name = 'smith'", {}, "T"},  {"Name = 'Smith'", {}, "F"},   {"Name = 'Smith'", kCaseless, "T"},
    {"Name <> 'Smith'", kCaseless, "F"},  {"Name <> 'Smith'", {}, "T"},
    {"Name = 'sm*'", {}, "T"},    {"Name = 'sx*'", {}, "F"},     {"Name <> 'sm*'", {}, "F"},
    {"Name = 'SM*'", kCaseless, "T"},     {"Name = 'sm*'", kNoPartial, "F"},
    {"Name LIKE 'sm%'", {}, "T"}, {"Name LIKE 'SMITH'", kCaseless, "T"},
    // LIKE without a trailing wildcard is a pattern match: "*" and "%" stand for any run.
    {"Name LIKE 'smith'", {}, "T"},  {"Name LIKE 'Smith'", {}, "F"},   {"Name LIKE 'smit'", {}, "F"},
    {"Name LIKE 's%h'", {}, "T"},    {"Name LIKE '%ith'", {}, "T"},    {"Name LIKE 's*i*h'", {}, "T"},
    {"Name LIKE 's%x'", {}, "F"},    {"Name LIKE '%m%t%'", {}, "T"},   {"Name LIKE 'S%H'", {}, "F"},
    {"Name LIKE 'S%H'", kCaseless, "T"}, {"Name LIKE 'S%T%'", kCaseless, "T"},
    {"Name LIKE 'S%X%'", kCaseless, "F"}, {"Name LIKE 'sm%t'", kNoPartial, "F"},
    {"Name LIKE 'sm%t%'", kNoPartial, "T"},
    {"Name > 'r'", {}, "T"},      {"Wide = 'abc'", {}, "T"},     {"Fixed = 'ab'", {}, "T"},
    {"Wide = 'a*'", {}, "T"},     {"Notes = 'memo text'", {}, "T"},
    {"Name + 'x' = 'smithx'", {}, "T"},
    // Booleans.
    {"Active", {}, "T"},         {"NOT Active", {}, "F"},       {"Active = False", {}, "F"},
    {"NOT (Qty = 5)", {}, "F"},  {"Active AND Qty = 5", {}, "T"},
    // IN lists; a null element never matches.
    {"Qty IN (1, 5)", {}, "T"},  {"Qty IN (1, 2)", {}, "F"},    {"Name IN ('a', 'smith')", {}, "T"},
    {"Qty IN (IntCalc, 5)", {}, "T"},    {"Qty IN (IntCalc)", {}, "F"},
    {"Born IN ('2020-01-01', '2020-01-02')", {}, "T"},
    // Arithmetic.
    {"Qty + 1 = 6", {}, "T"},    {"Qty * 2 - 1 = 9", {}, "T"},  {"Price / 2 = 1.25", {}, "T"},
    {"Qty - 1 > 3", {}, "T"},    {"Born + 1 > '2020-01-02'", {}, "T"},
    {"Stamp - Born < 1", {}, "T"},
    // Null arithmetic: no comparison holds, and a Null result is not blank.
    {"Qty + IntCalc > 1", {}, "F"},      {"Qty + IntCalc <> 1", {}, "F"},
    {"(Qty + IntCalc) IS NULL", {}, "F"}, {"IntCalc IS NULL", {}, "T"},
    // Short circuits: the right side is not evaluated (and cannot fail).
    {"Qty > 100 AND Price > Name", {}, "F"},
    {"Qty < 100 OR Price > Name", {}, "T"},
    {"Qty < 100 AND Price > Name", {}, kNotANumber},
    {"Qty > 100 OR Price > Name", {}, kNotANumber},
};

// 64-bit fields compare exactly over their whole range, on either side, with every kind of
// value; Big holds 2^53 + 1, which no double can hold.
TEST_F(EvaluatorTest, LargeIntegersCompareExactly) {
  // 9007199254740993 is 2^53 + 1. As a double it rounds to 2^53, so a comparison made through
  // doubles would wrongly make Big = 9007199254740992 hold.
  FRecord.Set("Big", Variant(9007199254740993LL));
  const EvalCase cases[] = {
      {"Big = 9007199254740993", {}, "T"},  {"Big = 9007199254740992", {}, "F"},
      {"Big > 9007199254740992", {}, "T"},  {"Big <= 9007199254740992", {}, "F"},
      {"Big < 9223372036854775807", {}, "T"}, {"Big > -9223372036854775808", {}, "T"},
      {"Big <> 9007199254740994", {}, "T"}, {"Big IN (1, 9007199254740993)", {}, "T"},
      {"Big IN (1, 9007199254740992)", {}, "F"},
      {"Big > Qty", {}, "T"},               {"Qty < Big", {}, "T"},
      {"Price < Big", {}, "T"},             {"Big > Price", {}, "T"},
      {"Amount < Big", {}, "T"},            {"Big > Amount", {}, "T"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.text, c.fo), c.expected) << c.text;

  // The smallest 64-bit value is written as -9223372036854775807LL - 1 because the literal
  // 9223372036854775808 does not fit in long long before it is negated.
  FRecord.Set("Big", Variant(-9223372036854775807LL - 1));
  EXPECT_EQ(Eval("Big = -9223372036854775808"), "T");
  EXPECT_EQ(Eval("Big < Qty"), "T");
  // A field check written without its field (as constraints are) compares the named field.
  TExprParser parser(FRecord, "> -9223372036854775808", {}, {poFieldNameGiven}, "Big", nullptr);
  // The constraint reads as Big > minimum. Big now holds that minimum and nothing is below it, so
  // the check fails.
  EXPECT_EQ(Run(parser.FilterData()), "F");
}

TEST_F(EvaluatorTest, FiltersOnAFilledRecord) {
  // Each row is parsed afresh, and the record stays as Fill left it between rows.
  for (const auto& c : kFilledCases) EXPECT_EQ(Eval(c.text, c.fo), c.expected) << c.text;
}

// A null field fails every comparison and passes only the null tests.
TEST_F(EvaluatorTest, NullFieldsCompareUndefined) {
  // Only Qty and Name become null. Id keeps 9, so "Qty op Id" pits a null field against a filled
  // one.
  FRecord.Set("Qty", host::Null());
  FRecord.Set("Name", host::Null());
  for (const char* op : {"=", "<>", ">", "<", ">=", "<="}) {
    EXPECT_EQ(Eval(std::string("Qty ") + op + " 1"), "F") << op;
    EXPECT_EQ(Eval(std::string("1 ") + op + " Qty"), "F") << op;
    EXPECT_EQ(Eval(std::string("Qty ") + op + " Id"), "F") << op;
  }
  EXPECT_EQ(Eval("Qty IS NULL"), "T");
  // Unlike equality with a value, = NULL acts as IS NULL, so it holds here. An IN list of values
  // still fails.
  EXPECT_EQ(Eval("Qty = NULL"), "T");
  EXPECT_EQ(Eval("Qty IS NOT NULL"), "F");
  EXPECT_EQ(Eval("Qty IN (1, 2)"), "F");
  // Compare nodes (partial, caseless, LIKE) are False for a null field too, whatever the
  // options.
  for (TFilterOptions fo : {TFilterOptions{}, kCaseless}) {
    // Every text is false under both option sets, even LIKE '%', which stands for any run and
    // would match any filled name.
    for (const char* text : {"Name = 'a*'", "Name <> 'a*'", "Name <> 'x'", "Name = 'x'", "Name LIKE 'a%'",
                             "Name LIKE '%'", "Name LIKE 'a%c'", "Name LIKE 'abc'"}) {
      EXPECT_EQ(Eval(text, fo), "F") << text << (fo.Empty() ? "" : " caseless");
    }
  }
  // On a null text field, = NULL and <> NULL answer exactly as IS NULL and IS NOT NULL.
  EXPECT_EQ(Eval("Name = NULL"), "T");
  EXPECT_EQ(Eval("Name <> NULL"), "F");
}

// A partial comparison of length 2 accepts every value with the same first two characters,
// counted in characters, not bytes.
TEST_F(EvaluatorTest, PartialComparisonCountsCharacters) {
  // Empty parser options (no poExtSyntax) still give a prefix match for the trailing asterisk. The
  // prefix "ét" is three bytes but two characters.
  TExprParser parser(FRecord, "Name = '\xC3\xA9t*'", {}, {}, "", nullptr);  // "ét*"
  // One verifier serves every value below because Verify reads the record afresh each time it
  // runs.
  TParseVerifier verifier(FRecord, parser.FilterData());
  for (const char* value : {"\xC3\xA9t", "\xC3\xA9t\xC3\xA9", "\xC3\xA9tat"}) {
    FRecord.Set("Name", Variant(value));
    EXPECT_TRUE(verifier.Verify()) << value;
  }
  // "é" alone is shorter than the prefix, "et" has a plain e, and "Ét" differs by case, which
  // counts since no caseless option is set.
  for (const char* value : {"\xC3\xA9", "et", "\xC3\x89t"}) {
    FRecord.Set("Name", Variant(value));
    EXPECT_FALSE(verifier.Verify()) << value;
  }
}

TEST_F(EvaluatorTest, NoBufferAcceptsEverything) {
  // A null buffer means no filter, so Verify accepts the record without reading any field.
  TParseVerifier verifier(FRecord, nullptr);
  EXPECT_TRUE(verifier.Verify());
}

// Default values: the evaluator assigns the value to the field.
TEST_F(EvaluatorTest, DefaultsAssignTheirField) {
  // Starting from a cleared record, each check below can only pass if the evaluator wrote the
  // value.
  FRecord.Clear();
  struct {
    const char* field;
    const char* text;
  } defaults[] = {{"Qty", "7"}, {"Name", "'new'"}, {"Born", "'2021-03-04'"}, {"Active", "True"}, {"Price", "1.5"}};
  for (const auto& d : defaults) {
    // poDefaultExpr together with a field name makes the text the value for that field. Verify
    // writes it into FRecord and reports true.
    TExprParser parser(FRecord, d.text, kNoPartial, TParserOptions{poDefaultExpr}, d.field, nullptr);
    EXPECT_TRUE(TParseVerifier(FRecord, parser.FilterData()).Verify()) << d.field;
  }
  EXPECT_EQ(FRecord.Field("Qty").GetAsVariant().AsInteger(), 7);
  EXPECT_EQ(FRecord.Field("Name").GetAsString(), "new");
  // Born keeps the date as a day count, so the stored double must equal EncodeDate's value
  // exactly.
  EXPECT_EQ(FRecord.Field("Born").GetAsVariant().AsDouble(), host::EncodeDate(2021, 3, 4).Value());
  EXPECT_TRUE(FRecord.Field("Active").GetAsBoolean());
  EXPECT_EQ(FRecord.Field("Price").GetAsVariant().AsDouble(), 1.5);
}

// Buffers written by other producers use nodes and operators the parser never emits.
struct AsmCase {
  // Labels the case in failure messages.
  const char* what;
  // Node section for Assemble. Node operands are byte offsets of other nodes, and "F n m" pairs a
  // field number with the offset of its name in the literals.
  const char* nodes;
  // Literal section: quoted texts, "z" terminators and typed values such as i4:5 or d:2.5.
  const char* literals;
  const char* expected;
};

// Field numbers follow the names placed in the literals: 0 with 'Qty', 1 'Name', 3 'Active', 7
// 'Dec', 20 'IntCalc'. 99 names no field. Errors are checked by full message, including the
// component clause.
const AsmCase kAsmCases[] = {
    {"negation", "B EQ 6 16 | U MINUS 10 | F 0 0 | C ftInteger 4 4", "'Qty' z i4:-5", "T"},
    {"upper case", "B EQ 6 16 | U UPPER 10 | F 1 0 | C ftString 6 5", "'Name' z 'SMITH' z", "T"},
    {"lower case", "B EQ 6 18 | U LOWER 10 | C ftString 6 0 | C ftString 6 6", "'SMITH' z 'smith' z", "T"},
    {"field pass-through", "B EQ 6 16 | U FIELD2 10 | F 0 0 | C ftInteger 4 4", "'Qty' z i4:5", "T"},
    {"remainder", "B EQ 6 26 | B REM 12 18 | F 0 0 | C ftInteger 4 4 | C ftInteger 4 8", "'Qty' z i4:3 i4:2",
     "T"},
    {"modulus", "B EQ 6 26 | B MOD 12 18 | F 0 0 | C ftInteger 4 4 | C ftFloat 8 8", "'Qty' z i4:-2 d:2.5", "T"},
    {"average of two", "B EQ 6 26 | B AVG 12 18 | F 0 0 | C ftInteger 4 4 | C ftFloat 8 8", "'Qty' z i4:2 d:3.5",
     "T"},
    {"smaller of two", "B EQ 6 26 | B MIN 12 18 | F 0 0 | C ftInteger 4 4 | C ftInteger 4 8", "'Qty' z i4:2 i4:2",
     "T"},
    // Lists combine with plain values: SUM(1, 2, Qty) = 8, MIN = 1, MAX = 5, AVG > 2.
    {"sum of a list", "B EQ 6 46 | B SUM 12 40 | L 18 26 | C ftInteger 4 0 | L 32 0 | C ftInteger 4 4 | F 0 8"
     " | C ftInteger 4 12", "i4:1 i4:2 'Qty' z i4:8", "T"},
    {"min of a list", "B EQ 6 46 | B MIN 12 40 | L 18 26 | C ftInteger 4 0 | L 32 0 | C ftInteger 4 4 | F 0 8"
     " | C ftInteger 4 12", "i4:1 i4:2 'Qty' z i4:1", "T"},
    {"max of a list", "B EQ 6 46 | B MAX 12 40 | L 18 26 | C ftInteger 4 0 | L 32 0 | C ftInteger 4 4 | F 0 8"
     " | C ftInteger 4 12", "i4:1 i4:2 'Qty' z i4:5", "T"},
    {"avg of a list", "B GT 6 46 | B AVG 12 40 | L 18 26 | C ftInteger 4 0 | L 32 0 | C ftInteger 4 4 | F 0 8"
     " | C ftInteger 4 12", "i4:1 i4:2 'Qty' z i4:2", "T"},
    // Lists compared with lists, and IN with the list on the left.
    {"equal lists", "B EQ 6 18 | L 12 0 | F 0 0 | L 24 0 | C ftInteger 4 4", "'Qty' z i4:5", "T"},
    {"unequal lists", "B NE 6 18 | L 12 0 | F 0 0 | L 24 0 | C ftInteger 4 4", "'Qty' z i4:6", "T"},
    {"lists of other length", "B EQ 6 18 | L 12 0 | F 0 0 | L 24 32 | C ftInteger 4 4 | L 38 0 | C ftInteger 4 4",
     "'Qty' z i4:5", "F"},
    {"list IN value", "B IN 6 18 | L 12 0 | F 0 0 | C ftInteger 4 4", "'Qty' z i4:5", "T"},
    {"IN without a list", "B IN 6 12 | F 0 0 | C ftInteger 4 4", "'Qty' z i4:5", "F"},
    {"compare of lists", "P EQ 0 0 10 22 | L 16 0 | F 1 0 | L 28 0 | C ftString 6 5", "'Name' z 'smith' z", "T"},
    // Continue nodes: a failed condition makes the record fail quietly.
    {"continue on true", "K CONTINUE2 4 | F 3 0", "'Active' z", "T"},
    {"continue on false", "K CONTINUE2 4 | C ftBoolean 2 0", "b:0", "F"},
    {"continue while blank", "K ISBLANK 4 | F 20 0", "'IntCalc' z", "T"},
    {"continue blank fails", "K ISBLANK 4 | F 0 0", "'Qty' z", "F"},
    {"continue not blank", "K NOTBLANK 4 | F 0 0", "'Qty' z", "T"},
    {"continue not", "K NOT 4 | F 3 0", "'Active' z", "F"},
    {"unary continue", "U CONTINUE2 4 | F 3 0", "'Active' z", "T"},
    {"continue inside AND", "B AND 6 18 | K CONTINUE2 10 | C ftBoolean 2 0 | C ftBoolean 2 0", "b:0", "F"},
    {"continue field check", "K FIELD2 4 | C ftBoolean 2 0", "b:1", "Bad TRetStruct type. Component is Table1"},
    // Constants of every size the reader knows.
    {"one-byte integer", "B EQ 6 14 | C ftInteger 1 0 | C ftInteger 4 1", "x:FF i4:-1", "T"},
    {"one-byte word", "B EQ 6 14 | C ftWord 1 0 | C ftInteger 4 1", "x:FF i4:255", "T"},
    {"two-byte word", "B EQ 6 14 | C ftWord 2 0 | C ftInteger 4 2", "x:FFFF i4:65535", "T"},
    {"eight-byte integer as text", "B EQ 6 14 | C ftLargeint 8 0 | C ftString 6 8", "c:-1234 '-1234' z", "T"},
    {"odd integer size", "B EQ 6 14 | C ftInteger 3 0 | C ftInteger 4 3", "x:010203 i4:0", "T"},
    {"currency", "B EQ 6 12 | F 7 0 | C ftBCD 8 4", "'Dec' z c:15000", "T"},
    // Errors.
    {"root is a field", "F 0 0", "'Qty' z", "Bad operand type. Component is Table1"},
    {"unknown node class", "N 6 12 0", "", "Unknown node type: 6. Component is Table1"},
    {"unknown node class 12", "N 12 0 0 0", "", "Unknown node type: 12. Component is Table1"},
    {"unknown operator", "U EQ 4 | F 0 0", "'Qty' z", "Unknown node operation type: 3. Component is Table1"},
    {"field node operator", "N 4 14 0 0", "'Qty' z", "Unknown node operation type: 14. Component is Table1"},
    {"bad constant type", "B EQ 6 12 | F 0 0 | C ftUnknown 4 4", "'Qty' z i4:5",
     "Bad data type. Component is Table1"},
    {"binary LIKE", "B LIKE 6 12 | F 1 0 | C ftString 6 5", "'Name' z 'smith' z", "T"},
    {"binary LIKE with wildcards", "B LIKE 6 12 | F 1 0 | C ftString 5 5", "'Name' z 's%t*' z", "T"},
    {"binary LIKE of a null field", "B LIKE 6 12 | F 20 0 | C ftString 2 8", "'IntCalc' z '%' z", "F"},
    {"IN of two lists", "B IN 6 18 | L 12 0 | F 0 0 | L 24 0 | C ftInteger 4 4", "'Qty' z i4:5",
     "Bad TRetStruct type. Component is Table1"},
    {"comparison with a list", "B GT 6 12 | F 0 0 | L 18 0 | C ftInteger 4 4", "'Qty' z i4:5",
     "Bad TRetStruct type. Component is Table1"},
    {"list and text compare", "P EQ 0 0 10 16 | L 24 0 | C ftString 6 0 | F 1 6", "'smith' z 'Name' z",
     "Bad TRetStruct type. Component is Table1"},
    // Damaged buffers are refused, not followed.
    {"operand outside the nodes", "B EQ 6 200 | F 0 0", "'Qty' z",
     "Incorrectly formed expression. Component is Table1"},
    {"node cut by the literals", "B EQ 6 12 | F 0 0 | N 5 14 1", "'Qty' z",
     "Incorrectly formed expression. Component is Table1"},
    {"a chain that loops", "B AND 0 0", "", "Incorrectly formed expression. Component is Table1"},
    {"a list that loops", "B IN 6 12 | F 0 0 | L 18 12 | C ftInteger 4 4", "'Qty' z i4:5",
     "Incorrectly formed expression. Component is Table1"},
    {"a unary loop", "U NOT 0", "", "Expression is nested too deeply. Component is Table1"},
    {"text without its NUL", "B EQ 6 12 | F 1 0 | C ftString 3 5", "'Name' z 'abc'",
     "Incorrectly formed expression. Component is Table1"},
    {"number beyond the end", "B EQ 6 12 | F 0 0 | C ftFloat 8 4", "'Qty' z i4:5",
     "Incorrectly formed expression. Component is Table1"},
    {"field index out of range", "B EQ 6 12 | F 99 0 | C ftInteger 4 4", "'Qty' z i4:5",
     "Incorrectly formed expression. Component is Table1"},
};

TEST_F(EvaluatorTest, BuffersOfOtherProducers) {
  // These buffers bypass the parser, so they reach node kinds, operators and damage that parsing
  // text never produces.
  for (const auto& c : kAsmCases) EXPECT_EQ(RunAsm(c.nodes, c.literals), c.expected) << c.what;
}

TEST_F(EvaluatorTest, DamagedHeaderIsRefused) {
  Bytes b = Assemble("B EQ 6 12 | F 0 0 | C ftInteger 4 4", "'Qty' z i4:5");
  // Only one header byte changes and the nodes stay valid, so the refusal must come from the check
  // on the header itself.
  b[8] = 0xF0;  // literal start beyond the buffer
  EXPECT_EQ(Run(b.data()), "Incorrectly formed expression. Component is Table1");
}

// Deep but well-formed chains are walked without deep recursion.
TEST_F(EvaluatorTest, LongChainsEvaluate) {
  // 1500 terms joined by OR. Only Qty = 5 holds, so evaluation must walk the chain until it finds
  // that term.
  std::string chain = "Qty = 0";
  for (int i = 1; i < 1500; ++i) chain += " OR Qty = " + std::to_string(i);
  EXPECT_EQ(Eval(chain), "T");
  std::string sum = "Qty";
  // 2500 additions of 1 to Qty's 5 give 2505, so the sum is exact only if every step is evaluated.
  for (int i = 0; i < 2500; ++i) sum += " + 1";
  EXPECT_EQ(Eval(sum + " = 2505"), "T");
}

// Expected results: negative, zero or positive by order, or -100 when a null leaves the comparison
// undefined.
struct CompareCase {
  Variant l;
  Variant r;
  bool caseSensitive;
  int expected;
};

TEST(VariantCompareTest, Results) {
  // A Null on either side, or an empty left, gives -100. An empty right against a filled left
  // gives 1. The rows with 5.4 show the right side converted to the left's type: as an integer 5.4
  // becomes 5 and equals 5.
  const CompareCase cases[] = {
      {Variant(5), Variant(5), true, 0},
      {Variant(5), Variant(3), true, 1},
      {Variant(3), Variant(5), true, -1},
      {host::Null(), Variant(1), true, -100},
      {Variant(1), host::Null(), true, -100},
      {Variant(), Variant(1), true, -100},
      {Variant(1), Variant(), true, 1},
      // The right side takes the left side's type first.
      {Variant(5), Variant(5.4), true, 0},
      {Variant(5.4), Variant(5), true, 1},
      {Variant("abc"), Variant("ABC"), false, 0},
      {Variant("10"), Variant(9), true, -1},
      {Variant(host::TDateTime(2.5)), Variant(2.5), true, 0},
      {Variant(host::Currency::FromRaw(25000)), Variant(2.5), true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VariantCompareCase(c.l, c.r, c.caseSensitive), c.expected)
        << host::VarToStr(c.l) << " vs " << host::VarToStr(c.r);
  // Without a case flag, "abc" and "ABC" compare as different.
  EXPECT_NE(VariantCompare(Variant("abc"), Variant("ABC")), 0);
  // An unsigned 64-bit variant on the left raises rather than comparing.
  EXPECT_THROW(VariantCompare(Variant(5ULL), Variant(5)), host::Exception);
}

// Reals against 64-bit integers: whole and fractional parts both count.
TEST(VariantCompareTest, LargeIntegersAgainstOtherKinds) {
  // 2^53 + 1 again. The double 9007199254740992.0 is exactly 2^53, so only a comparison that keeps
  // the integer exact can tell them apart.
  const long long big = 9007199254740993LL;
  // -5 against -5.5 gives 1 because -5 is greater, so the fraction counts for negatives too. Raw
  // 50001 is just above 5, which makes 5LL smaller. The text "9007199254740993" equals big only if
  // converted without rounding.
  const CompareCase cases[] = {
      {Variant(big), Variant(9007199254740992.0), true, 1},
      {Variant(9007199254740992.0), Variant(big), true, -1},
      {Variant(big), Variant(big), true, 0},
      {Variant(5LL), Variant(5.5), true, -1},
      {Variant(5LL), Variant(4.5), true, 1},
      {Variant(-5LL), Variant(-5.5), true, 1},
      {Variant(5LL), Variant(5.0), true, 0},
      {Variant(5LL), Variant(1e300), true, -1},
      {Variant(5LL), Variant(-1e300), true, 1},
      {Variant(5LL), Variant(host::Currency::FromRaw(50000)), true, 0},
      {Variant(5LL), Variant(host::Currency::FromRaw(50001)), true, -1},
      {Variant(-1LL), Variant(host::Currency::FromRaw(-15000)), true, 1},
      {Variant(5), Variant(big), true, -1},
      {Variant(big), Variant(5), true, 1},
      {Variant(big), Variant("9007199254740993"), true, 0},
      {Variant(big), host::Null(), true, -100},
  };
  // VarToStr of both sides labels any mismatch, since these rows carry no description.
  for (const auto& c : cases)
    EXPECT_EQ(VariantCompareCase(c.l, c.r, c.caseSensitive), c.expected)
        << host::VarToStr(c.l) << " vs " << host::VarToStr(c.r);
}

}  // namespace
