// Record conversion through a real table: every column class written with RcxMiscPutRecord and
// read back with RcxMiscGetRecord, with NULLs, boundaries and exact numerics; the layout and
// metadata collections; exact-numeric conversion in both directions; key ranges.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "record/rcxmisc.h"
#include "tests/record/record_fixture.h"

namespace rcxtest {
namespace {

// The value's bytes as they lie in memory, the form a field takes in a record buffer.
template <class T>
std::vector<std::uint8_t> Bytes(const T& v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Text with its terminating zero byte, as the text fields take it.
std::vector<std::uint8_t> Text(const std::string& s) {
  std::vector<std::uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// Parsing and printing both use default format settings, so a value goes in and comes out as the
// same text.
host::TBcd Bcd(const std::string& s) { return host::StrToBcd(s, host::TFormatSettings{}); }

// Reads a TBcd from the start of a field's bytes; the vector must hold at least sizeof(TBcd)
// bytes.
std::string BcdText(const std::vector<std::uint8_t>& b) {
  host::TBcd v;
  std::memcpy(&v, b.data(), sizeof v);
  return host::BcdToStr(v, host::TFormatSettings{});
}

// One column per class the conversion handles, after an ID that SetUp makes the primary index.
const std::vector<Column> kAllClasses = {
    {"ID", kInteger, 4},
    {"B", kBit, 1},
    {"T", kTinyint, 1},
    {"TU", kTinyintUnsigned, 1},
    {"S", kSmallint, 2},
    {"W", kWord, 2},
    {"I", kInteger, 4},
    {"A", kAutoInc, 4},
    {"C", kCurrency, 8},
    {"F", kSingle, 4},
    {"D", kDouble, 8},
    {"TS", kTimestamp, 8},
    {"BIN", kBinary, 4},
    {"FX", kFixed, 5},
    {"VT", kVarText, 10},
    {"VB", kVarBinary, 8},
    {"DT", kDate, 4},
    {"TM", kTime, 4},
    {"BIG", kBigint, 19, 19, 0},
    {"DEC", kDecimal, 12, 12, 6},
    {"D19", kDecimal, 19, 19, 4},
    {"BL", kBlob, 0},
    {"MM", kMemo, 0},
};

// Each test gets a fresh ALLTYPES table and its column list as read from the engine; that
// collection supplies the offsets and sizes every helper below uses to place fields in a record
// buffer.
class ConversionTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    table = MakeTable("ALLTYPES", kAllClasses, "ID");
    columns = std::make_unique<kx::TRCXColumnInfoCollection>(form);
    columns->SetColumnInfo(ses, table);
  }

  // Field numbers are one-based: the collection's index plus one. An unknown name fails the
  // expectation.
  std::uint16_t FieldNo(const char* name) {
    const kx::TRCXColumnInfo* c = columns->FindItemName(name);
    EXPECT_NE(c, nullptr) << name;
    return static_cast<std::uint16_t>(c->Index() + 1);
  }

  // A zero-filled buffer reads back as NULL in every field not put, as NullsRoundTripInEveryClass
  // shows.
  std::vector<std::uint8_t> NewRecord() { return std::vector<std::uint8_t>(columns->GetRecordSize(), 0); }

  // Put writes the value bytes; PutNull passes an empty value to mark the field NULL.
  void Put(std::vector<std::uint8_t>& rec, const char* name, const std::vector<std::uint8_t>& value) {
    kx::RcxMiscPutField(form, columns.get(), FieldNo(name), value, rec.data());
  }
  void PutNull(std::vector<std::uint8_t>& rec, const char* name) {
    kx::RcxMiscPutField(form, columns.get(), FieldNo(name), {}, rec.data());
  }
  // The value bytes of a field, or nothing for NULL.
  std::optional<std::vector<std::uint8_t>> Get(const std::vector<std::uint8_t>& rec, const char* name) {
    // The output is sized to the field's RealDataSize; a non-zero blank flag marks NULL.
    const kx::TRCXColumnInfo* c = columns->FindItemName(name);
    std::vector<std::uint8_t> out(c->RealDataSize);
    int blank = 0;
    kx::RcxMiscGetField(form, columns.get(), FieldNo(name), rec.data(), out, blank, false);
    if (blank != 0) return std::nullopt;
    return out;
  }
  // Copies the first sizeof(T) bytes; on NULL it fails the expectation and returns a zero T.
  template <class T>
  T GetAs(const std::vector<std::uint8_t>& rec, const char* name) {
    auto b = Get(rec, name);
    EXPECT_TRUE(b.has_value()) << name << " is NULL";
    T v{};
    if (b) std::memcpy(&v, b->data(), sizeof v);
    return v;
  }
  // The text ends at the first zero byte or at the end of the buffer, whichever comes first.
  std::string GetText(const std::vector<std::uint8_t>& rec, const char* name) {
    auto b = Get(rec, name);
    EXPECT_TRUE(b.has_value()) << name << " is NULL";
    return b ? std::string(reinterpret_cast<const char*>(b->data()), strnlen(reinterpret_cast<const char*>(b->data()), b->size())) : "";
  }

  // Inserts the record and reads it back as the engine stored it.
  std::vector<std::uint8_t> RoundTrip(const std::vector<std::uint8_t>& rec) {
    // Inserts through the engine, then reads the current record into a new buffer; the tests take
    // that record to be the one just written.
    EXPECT_EQ(VoskInitUpdate(ses, table, RCX_INIT_INSERT), 0);
    EXPECT_EQ(kx::RcxMiscPutRecord(ses, table, columns.get(), rec.data()), 0);
    EXPECT_EQ(VoskUpdateRecord(ses, table), 0);
    std::vector<std::uint8_t> back = NewRecord();
    EXPECT_EQ(kx::RcxMiscGetRecord(ses, table, columns.get(), back.data()), 0);
    return back;
  }

  // ID is the primary key, so each inserted record needs its own.
  std::vector<std::uint8_t> WithId(std::int32_t id) {
    std::vector<std::uint8_t> rec = NewRecord();
    Put(rec, "ID", Bytes(id));
    return rec;
  }

  // table holds the engine's handle from MakeTable.
  std::uint32_t table = 0;
  std::unique_ptr<kx::TRCXColumnInfoCollection> columns;
};

// Each column's offset is the sum of the BufferMax of the columns before it, and the record size
// is the sum over all. The expected sizes per class: text of 10 takes 12 data bytes in a 13-byte
// slot, the decimal 34 in 39, the time stamp 8 in 17; blob and memo hold one byte and report a
// field size of 2000000000. The largest slot, 39, is the maximum column size.
TEST_F(ConversionTest, LayoutFollowsTheColumnClasses) {
  struct Row {
    const char* name;
    std::uint32_t bufferMax, realDataSize;
    host::TFieldType type;
    int size;
  };
  const Row rows[] = {
      {"B", 3, 2, host::ftBoolean, 0},     {"T", 3, 2, host::ftSmallint, 0},    {"TU", 3, 2, host::ftWord, 0},
      {"S", 3, 2, host::ftSmallint, 0},    {"W", 3, 2, host::ftWord, 0},        {"I", 5, 4, host::ftInteger, 0},
      {"A", 5, 4, host::ftAutoInc, 0},     {"C", 9, 8, host::ftCurrency, 0},    {"F", 9, 8, host::ftFloat, 0},
      {"D", 9, 8, host::ftFloat, 0},       {"TS", 17, 8, host::ftDateTime, 0},  {"BIN", 5, 4, host::ftBytes, 4},
      {"FX", 7, 6, host::ftString, 5},     {"VT", 13, 12, host::ftString, 10},  {"VB", 9, 8, host::ftVarBytes, 8},
      {"DT", 9, 8, host::ftDate, 0},       {"TM", 9, 8, host::ftTime, 0},       {"DEC", 39, 34, host::ftBCD, 6},
      {"BL", 2, 1, host::ftBlob, 2000000000}, {"MM", 2, 1, host::ftMemo, 2000000000},
  };
  std::uint32_t offset = 0;
  for (int i = 0; i < columns->Count(); ++i) {
    EXPECT_EQ(columns->Items(i)->Offset, offset) << columns->Items(i)->ColumnName;
    offset += columns->Items(i)->BufferMax;
  }
  EXPECT_EQ(columns->GetRecordSize(), offset);
  for (const Row& r : rows) {
    const kx::TRCXColumnInfo* c = columns->FindItemName(r.name);
    ASSERT_NE(c, nullptr) << r.name;
    EXPECT_EQ(c->BufferMax, r.bufferMax) << r.name;
    EXPECT_EQ(c->RealDataSize, r.realDataSize) << r.name;
    EXPECT_EQ(kx::RcxFieldType(*c), r.type) << r.name;
    EXPECT_EQ(kx::RcxFieldSize(*c), r.size) << r.name;
  }
  EXPECT_TRUE(columns->GetCanModify());
  EXPECT_EQ(columns->GetMaxColumnSize(), 39u);
}

// Every field gets a boundary or sample value: -128 and 255 for the one-byte types, -32768 and
// 65535 for the two-byte ones, the smallest 32-bit integer, and eighteen-digit and fractional
// decimals. The time is 86398123 ms after midnight, which is 23:59:58.123. A is not put, and BL
// and MM stay empty.
TEST_F(ConversionTest, EveryClassRoundTrips) {
  std::vector<std::uint8_t> rec = WithId(1);
  Put(rec, "B", Bytes(std::int16_t(-1)));
  Put(rec, "T", Bytes(std::int16_t(-128)));
  Put(rec, "TU", Bytes(std::uint16_t(255)));
  Put(rec, "S", Bytes(std::int16_t(-32768)));
  Put(rec, "W", Bytes(std::uint16_t(65535)));
  Put(rec, "I", Bytes(std::numeric_limits<std::int32_t>::min()));
  Put(rec, "C", Bytes(12.3456));
  Put(rec, "F", Bytes(1.5));
  Put(rec, "D", Bytes(-2.718281828459045));
  // 2026-12-12 23:59:58.123
  const host::TTimeStamp ts{86398123, host::DateTimeToTimeStamp(host::EncodeDate(2026, 12, 12)).Date};
  Put(rec, "TS", Bytes(host::TimeStampToMSecs(ts)));
  Put(rec, "BIN", std::vector<std::uint8_t>{0, 1, 0xFE, 0xFF});
  Put(rec, "FX", Text("ab"));
  Put(rec, "VT", Text("xy   "));
  std::vector<std::uint8_t> vb = {3, 0, 7, 0, 9, 0, 0, 0};  // length 3, then the bytes
  Put(rec, "VB", vb);
  Put(rec, "DT", Bytes(host::DateTimeToTimeStamp(host::EncodeDate(1, 1, 1)).Date));
  Put(rec, "TM", Bytes(std::int32_t(0)));
  Put(rec, "BIG", Bytes(Bcd("123456789012345678")));
  Put(rec, "DEC", Bytes(Bcd("-123456.123456")));
  Put(rec, "D19", Bytes(Bcd("92233720368.5477")));

  const std::vector<std::uint8_t> back = RoundTrip(rec);
  EXPECT_NE(GetAs<std::int16_t>(back, "B"), 0);
  EXPECT_EQ(GetAs<std::int16_t>(back, "T"), -128);
  EXPECT_EQ(GetAs<std::uint16_t>(back, "TU"), 255);
  EXPECT_EQ(GetAs<std::int16_t>(back, "S"), -32768);
  EXPECT_EQ(GetAs<std::uint16_t>(back, "W"), 65535);
  EXPECT_EQ(GetAs<std::int32_t>(back, "I"), std::numeric_limits<std::int32_t>::min());
  EXPECT_GT(GetAs<std::int32_t>(back, "A"), 0) << "NULL auto-increment gets the next value";
  EXPECT_EQ(GetAs<double>(back, "C"), 12.3456);
  EXPECT_EQ(GetAs<double>(back, "F"), 1.5);
  EXPECT_EQ(GetAs<double>(back, "D"), -2.718281828459045);
  EXPECT_EQ(GetAs<double>(back, "TS"), host::TimeStampToMSecs(ts));
  EXPECT_EQ(*Get(back, "BIN"), (std::vector<std::uint8_t>{0, 1, 0xFE, 0xFF}));
  EXPECT_EQ(GetText(back, "FX"), "ab") << "fixed text comes back right-trimmed";
  EXPECT_EQ(GetText(back, "VT"), "xy   ") << "variable text keeps its blanks";
  const std::vector<std::uint8_t> varBytes = *Get(back, "VB");
  // Only the length and its three bytes are compared; the rest of the slot is not part of the
  // value.
  EXPECT_EQ(std::vector<std::uint8_t>(varBytes.begin(), varBytes.begin() + 5), (std::vector<std::uint8_t>{3, 0, 7, 0, 9}));
  EXPECT_EQ(GetAs<std::int32_t>(back, "DT"), 1) << "0001-01-01 is day 1";
  EXPECT_EQ(GetAs<std::int32_t>(back, "TM"), 0) << "midnight is a value, not NULL";
  EXPECT_EQ(BcdText(*Get(back, "BIG")), "123456789012345678");
  EXPECT_EQ(BcdText(*Get(back, "DEC")), "-123456.123456");
  EXPECT_EQ(BcdText(*Get(back, "D19")), "92233720368.5477");
  EXPECT_FALSE(Get(back, "BL").has_value()) << "an empty long value reads as NULL";
  EXPECT_FALSE(Get(back, "MM").has_value());
}

// Only ID is put; A is skipped because the engine fills an auto-increment column.
TEST_F(ConversionTest, NullsRoundTripInEveryClass) {
  std::vector<std::uint8_t> rec = WithId(2);
  const std::vector<std::uint8_t> back = RoundTrip(rec);
  for (const Column& c : kAllClasses) {
    if (std::string(c.name) == "ID" || std::string(c.name) == "A") continue;
    EXPECT_FALSE(Get(back, c.name).has_value()) << c.name;
  }
}

// BIG covers the 64-bit extremes, 2^63 − 1 and −2^63, and zero; DEC and D19 cover full-width
// values, the smallest fraction and short values. Each row is a new record, with IDs from 101.
TEST_F(ConversionTest, ExactNumericsKeepEveryDigit) {
  struct Row {
    const char* column;
    const char* value;
  };
  const Row rows[] = {
      {"BIG", "999999999999999999"},    {"BIG", "-999999999999999999"},  {"BIG", "9223372036854775807"},
      {"BIG", "-9223372036854775808"},  {"BIG", "0"},                    {"DEC", "999999.999999"},
      {"DEC", "-0.000001"},             {"DEC", "1.5"},                  {"D19", "-99999999999.9999"},
      {"D19", "0.0001"},
  };
  std::int32_t id = 100;
  for (const Row& r : rows) {
    std::vector<std::uint8_t> rec = WithId(++id);
    Put(rec, r.column, Bytes(Bcd(r.value)));
    const std::vector<std::uint8_t> back = RoundTrip(rec);
    ASSERT_TRUE(Get(back, r.column).has_value()) << r.value;
    EXPECT_EQ(BcdText(*Get(back, r.column)), r.value) << r.column;
  }
}

// The record read back is edited in one other field and written as an update; digits lost in
// converting the read-back numerics would show in BIG and DEC.
TEST_F(ConversionTest, EditingAnotherFieldKeepsTheNumericsExact) {
  std::vector<std::uint8_t> rec = WithId(7);
  Put(rec, "BIG", Bytes(Bcd("987654321098765432")));
  Put(rec, "DEC", Bytes(Bcd("123456.654321")));
  std::vector<std::uint8_t> back = RoundTrip(rec);
  Put(back, "I", Bytes(std::int32_t(42)));
  ASSERT_EQ(VoskInitUpdate(ses, table, RCX_INIT_UPDATE), 0);
  ASSERT_EQ(kx::RcxMiscPutRecord(ses, table, columns.get(), back.data()), 0);
  ASSERT_EQ(VoskUpdateRecord(ses, table), 0);
  std::vector<std::uint8_t> again = NewRecord();
  ASSERT_EQ(kx::RcxMiscGetRecord(ses, table, columns.get(), again.data()), 0);
  EXPECT_EQ(GetAs<std::int32_t>(again, "I"), 42);
  EXPECT_EQ(BcdText(*Get(again, "BIG")), "987654321098765432");
  EXPECT_EQ(BcdText(*Get(again, "DEC")), "123456.654321");
}

// T holds −128 to 127, TU 0 to 255, and 1e300 is beyond a single's range; the message names the
// value and the column. Each insert is cancelled, so ID 9 can be used again.
TEST_F(ConversionTest, ValuesTheColumnCannotHoldAreRefused) {
  struct Row {
    const char* column;
    std::vector<std::uint8_t> value;
    const char* message;
  };
  const Row rows[] = {
      {"T", Bytes(std::int16_t(128)), "Value 128 is out of range for column 'T'"},
      {"T", Bytes(std::int16_t(-129)), "Value -129 is out of range for column 'T'"},
      {"TU", Bytes(std::uint16_t(256)), "Value 256 is out of range for column 'TU'"},
      {"F", Bytes(1e300), "out of range for column 'F'"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> rec = WithId(9);
    Put(rec, r.column, r.value);
    ASSERT_EQ(VoskInitUpdate(ses, table, RCX_INIT_INSERT), 0);
    const std::string message = ErrorOf([&] { kx::RcxMiscPutRecord(ses, table, columns.get(), rec.data()); });
    EXPECT_NE(message.find(r.message), std::string::npos) << r.column << ": " << message;
    VoskCancelUpdate(ses, table);
  }

  // Thirty digits fit a TBcd but not the engine's 64-bit mantissa: the engine refuses it and
  // nothing is rounded on the way.
  std::vector<std::uint8_t> rec = WithId(10);
  Put(rec, "BIG", Bytes(Bcd("123456789012345678901234567890")));
  ASSERT_EQ(VoskInitUpdate(ses, table, RCX_INIT_INSERT), 0);
  // Here the engine's status is returned, not thrown as the range errors above are.
  EXPECT_EQ(kx::RcxMiscPutRecord(ses, table, columns.get(), rec.data()), -1506);
  VoskCancelUpdate(ses, table);

  // An invalid BCD record (a nibble above 9) is reported, not written.
  host::TBcd bad{};
  bad.Precision = 2;
  bad.Fraction[0] = 0xAA;
  rec = WithId(11);
  Put(rec, "DEC", Bytes(bad));
  ASSERT_EQ(VoskInitUpdate(ses, table, RCX_INIT_INSERT), 0);
  EXPECT_EQ(ErrorOf([&] { kx::RcxMiscPutRecord(ses, table, columns.get(), rec.data()); }),
            "Column 'DEC' holds an invalid BCD value");
  VoskCancelUpdate(ses, table);
}

// 0x0100 has a zero low byte, so a conversion that looked at one byte would read false; the field
// must read true, while 0 reads false.
TEST_F(ConversionTest, AnyNonZeroBooleanIsTrue) {
  std::vector<std::uint8_t> rec = WithId(400);
  Put(rec, "B", Bytes(std::int16_t(0x0100)));
  EXPECT_NE(GetAs<std::int16_t>(RoundTrip(rec), "B"), 0);
  rec = WithId(401);
  Put(rec, "B", Bytes(std::int16_t(0)));
  EXPECT_EQ(GetAs<std::int16_t>(RoundTrip(rec), "B"), 0);
}

// Whole-millisecond rounding, half to even: 10.5 goes to 10, 11.5 to 12, and 999.4 to 999. The
// date is a leap day.
TEST_F(ConversionTest, TimestampsRoundToWholeMillisecondsHalfToEven) {
  const double day = host::TimeStampToMSecs({0, host::DateTimeToTimeStamp(host::EncodeDate(2000, 2, 29)).Date});
  struct Row {
    double given, expected;
  };
  const Row rows[] = {{day + 10.5, day + 10}, {day + 11.5, day + 12}, {day + 999.4, day + 999}};
  std::int32_t id = 200;
  for (const Row& r : rows) {
    std::vector<std::uint8_t> rec = WithId(++id);
    Put(rec, "TS", Bytes(r.given));
    Put(rec, "TM", Bytes(std::int32_t(3723999)));  // 01:02:03.999: the engine keeps whole seconds
    const std::vector<std::uint8_t> back = RoundTrip(rec);
    EXPECT_EQ(GetAs<double>(back, "TS"), r.expected) << std::fixed << r.given;
    EXPECT_EQ(GetAs<std::int32_t>(back, "TM"), 3723000);
  }
}

TEST_F(ConversionTest, EngineRecordsReadAsTheFrameworkExpects) {
  // Values written in the engine's own format, read through the conversion.
  ASSERT_EQ(VoskInitUpdate(ses, table, RCX_INIT_INSERT), 0);
  std::int32_t id = 300;
  ASSERT_EQ(VoskSetColumn(ses, table, 1, &id, 4, 0, 0, nullptr), 0);
  // T and TU both get the byte 0xFF and must read −1 and 255; FX gets "ab   " and comes back with
  // its blanks as zeros across six bytes; TS gets 16 zero bytes and must read NULL.
  const std::uint8_t byteFF = 0xFF;
  ASSERT_EQ(VoskSetColumn(ses, table, columns->FindItemName("T")->ColumnId, &byteFF, 1, 0, 0, nullptr), 0);
  ASSERT_EQ(VoskSetColumn(ses, table, columns->FindItemName("TU")->ColumnId, &byteFF, 1, 0, 0, nullptr), 0);
  const char fixed[] = "ab   ";
  ASSERT_EQ(VoskSetColumn(ses, table, columns->FindItemName("FX")->ColumnId, fixed, 5, 0, 0, nullptr), 0);
  RCX_TIMESTAMP zero{};
  ASSERT_EQ(VoskSetColumn(ses, table, columns->FindItemName("TS")->ColumnId, &zero, 16, 0, 0, nullptr), 0);
  ASSERT_EQ(VoskUpdateRecord(ses, table), 0);
  std::vector<std::uint8_t> back = NewRecord();
  ASSERT_EQ(kx::RcxMiscGetRecord(ses, table, columns.get(), back.data()), 0);
  EXPECT_EQ(GetAs<std::int16_t>(back, "T"), -1) << "a one-byte integer is signed";
  EXPECT_EQ(GetAs<std::uint16_t>(back, "TU"), 255) << "unless its native type is unsigned";
  const auto fx = *Get(back, "FX");
  EXPECT_EQ(std::vector<std::uint8_t>(fx.begin(), fx.end()), (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 0}));
  EXPECT_FALSE(Get(back, "TS").has_value()) << "an all-zero time stamp is NULL";
}

// After MoveFirst, GetNext moves before reading, so it returns ID 2 and GetPrior then returns 1; a
// further step back from the first record reports no current record.
TEST_F(ConversionTest, NextAndPriorReadTheirRecords) {
  for (std::int32_t id : {1, 2, 3}) RoundTrip(WithId(id));
  std::vector<std::uint8_t> rec = NewRecord();
  ASSERT_EQ(VoskMove(ses, table, RCX_MoveFirst), 0);
  ASSERT_EQ(kx::RcxMiscGetNextRecord(ses, table, columns.get(), rec.data()), 0);
  EXPECT_EQ(GetAs<std::int32_t>(rec, "ID"), 2);
  ASSERT_EQ(kx::RcxMiscGetPriorRecord(ses, table, columns.get(), rec.data()), 0);
  EXPECT_EQ(GetAs<std::int32_t>(rec, "ID"), 1);
  EXPECT_EQ(kx::RcxMiscGetPriorRecord(ses, table, columns.get(), rec.data()), kx::RCX_STATUS_NO_CURRENT);
}

// beyond is one past the last field number and throws. With the final argument true the pointer
// given is the value itself rather than a record, so the four bytes of 77 come straight out and
// blank, preset to 5, is set to 0.
TEST_F(ConversionTest, FieldAccessChecksItsNumberAndReadsDirectValues) {
  std::vector<std::uint8_t> rec = NewRecord();
  const std::uint16_t beyond = static_cast<std::uint16_t>(columns->Count() + 1);
  EXPECT_EQ(ErrorOf([&] { kx::RcxMiscPutField(form, columns.get(), beyond, {}, rec.data()); }),
            "Field index out of range. Component is Form1");
  std::int32_t value = 77;
  std::uint8_t out[4] = {};
  int blank = 5;
  kx::RcxMiscGetField(form, columns.get(), FieldNo("I"), reinterpret_cast<std::uint8_t*>(&value),
                      std::span<std::uint8_t>(out), blank, true);
  EXPECT_EQ(blank, 0);
  EXPECT_EQ(std::memcmp(out, &value, 4), 0);
  // A buffer shorter than the value gets what fits.
  Put(rec, "D", Bytes(1.25));
  // A 2-byte buffer for an 8-byte double still reads without error and reports the field not NULL.
  std::uint8_t two[2] = {};
  kx::RcxMiscGetField(form, columns.get(), FieldNo("D"), rec.data(), std::span<std::uint8_t>(two), blank, false);
  EXPECT_EQ(blank, 0);
}

// An unfilled collection throws on GetRecordSize; the filled index collection holds the single
// primary index on ID that SetUp created, and number 1 is out of range.
TEST_F(ConversionTest, CollectionsAnswerOnlyWhenFilled) {
  kx::TRCXColumnInfoCollection empty(form);
  EXPECT_EQ(ErrorOf([&] { empty.GetRecordSize(); }), "Collection not filled. Component is Form1");
  kx::TRCXIndexInfoCollection indexes(form);
  indexes.SetIndexInfo(ses, table);
  EXPECT_EQ(indexes.GetIndexCount(), 1);
  EXPECT_EQ(indexes.GetIndexName(0), "ID_IDX");
  EXPECT_EQ(ErrorOf([&] { indexes.GetIndexName(1); }), "Index with number 1 not found. Component is Form1");
  EXPECT_EQ(indexes.Items(0)->IndexedColumnName, "ID");
  EXPECT_NE(indexes.Items(0)->grBitIndex & RCX_IDX_PRIMARY, 0u);
}

// With two columns named DUP, the name lookup returns the later one and matches case exactly.
TEST_F(RecordTest, TwoColumnsWithOneNameFindTheLaterOne) {
  // The engine refuses a second column of one name, so the list is built by hand.
  kx::TRCXColumnInfoCollection columns(form);
  kx::TRCXColumnInfo* first = columns.Add();
  first->ColumnName = "DUP";
  first->ColumnId = 1;
  kx::TRCXColumnInfo* second = columns.Add();
  second->ColumnName = "DUP";
  second->ColumnId = 2;
  EXPECT_EQ(columns.FindItemName("DUP"), second);
  EXPECT_EQ(columns.FindItemName("dup"), nullptr) << "names compare exactly";
}

// 987654 is refused as a table id; the failed walk leaves the collection empty and unfilled.
TEST_F(RecordTest, ListWalkFailuresLeaveTheCollectionUnfilled) {
  kx::TRCXColumnInfoCollection columns(form);
  const std::string message = ErrorOf([&] { columns.SetColumnInfo(ses, 987654); });
  EXPECT_NE(message.find("Invalid table id"), std::string::npos) << message;
  EXPECT_FALSE(columns.GetFilled());
  EXPECT_EQ(columns.Count(), 0);
}

// Words are least significant first and read as a two's-complement integer times ten to the scale:
// four 0xFFFF words are −1, so scale −2 gives −0.01; 0x0010 with scale 3 is 16000; no words is 0;
// five words ending in 1 are 2^64; 100 with scale −65 is 10^−63. Each value is converted to TBcd,
// back, and again, and must keep its text.
TEST(ExactNumeric, ConversionsInBothDirections) {
  struct Row {
    std::vector<std::uint16_t> words;
    std::int16_t scale;
    const char* text;  // nullptr: more places than a TBcd holds
  };
  const Row rows[] = {
      {{0x0001, 0, 0, 0}, 0, "1"},
      {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, -2, "-0.01"},
      {{0x0010}, 3, "16000"},
      {{}, 0, "0"},
      {{0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF}, 0, "9223372036854775807"},
      {{0, 0, 0, 0, 1}, 0, "18446744073709551616"},  // beyond 64 bits, still exact
      {{0x0005}, -70, nullptr},
      {{0x0064}, -65, "0.000000000000000000000000000000000000000000000000000000000000001"},
  };
  for (const Row& r : rows) {
    RCX_EXACTNUMERIC e{};
    e.Size = static_cast<std::uint16_t>(r.words.size());
    e.Scale = r.scale;
    for (std::size_t i = 0; i < r.words.size(); ++i) e.Word[i] = r.words[i];
    host::TBcd bcd{};
    const bool ok = kx::RcxExactToBcd(e, bcd);
    if (r.text == nullptr) {
      EXPECT_FALSE(ok) << "70 places do not fit a TBcd";
      continue;
    }
    ASSERT_TRUE(ok) << r.text;
    EXPECT_EQ(host::BcdToStr(bcd, host::TFormatSettings{}), r.text);
    RCX_EXACTNUMERIC back{};
    ASSERT_TRUE(kx::RcxBcdToExact(bcd, back)) << r.text;
    host::TBcd again{};
    ASSERT_TRUE(kx::RcxExactToBcd(back, again));
    EXPECT_EQ(host::BcdToStr(again, host::TFormatSettings{}), r.text);
  }
  // The overflow flag alone makes the conversion fail.
  RCX_EXACTNUMERIC overflow{};
  overflow.Overflow = 1;
  host::TBcd bcd{};
  EXPECT_FALSE(kx::RcxExactToBcd(overflow, bcd));
}

TEST(ExactNumeric, CurrencyFormsScaleThroughTheRecordManager) {
  RCX_EXACTNUMERIC e{};
  // The raw value is in ten-thousandths, so −123450 is −12.345, stored as −12345 at scale −3 with
  // the trailing zero dropped; converting back restores −123450.
  ASSERT_TRUE(kx::RcxMiscCurrToBCD(host::Currency::FromRaw(-123450), e));  // -12.345
  EXPECT_EQ(e.Scale, -3);
  EXPECT_EQ(static_cast<std::int16_t>(e.Word[0]), -12345);
  host::Currency c;
  ASSERT_TRUE(kx::RcxMiscBCDToCurr(e, c));
  EXPECT_EQ(c.Raw(), -123450);
  // Five words exceed what a currency takes.
  e.Size = 5;
  EXPECT_FALSE(kx::RcxMiscBCDToCurr(e, c)) << "more than four words";
}

}  // namespace
}  // namespace rcxtest

namespace rcxtest {
namespace {

// RANGED has five records, 1 to 5, and ID_IDX is made the active index, so the ranges work in ID
// order.
class RangeTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    table = MakeTable("RANGED", {{"ID", kInteger, 4}, {"NAME", kVarText, 10}}, "ID");
    ASSERT_EQ(VoskSetTableIndex(ses, table, "ID_IDX"), 0);
    columns = std::make_unique<kx::TRCXColumnInfoCollection>(form);
    columns->SetColumnInfo(ses, table);
    indexes = std::make_unique<kx::TRCXIndexInfoCollection>(form);
    indexes->SetIndexInfo(ses, table);
    for (std::int32_t id = 1; id <= 5; ++id) {
      ASSERT_EQ(VoskInitUpdate(ses, table, RCX_INIT_INSERT), 0);
      ASSERT_EQ(VoskSetColumn(ses, table, 1, &id, 4, 0, 0, nullptr), 0);
      ASSERT_EQ(VoskUpdateRecord(ses, table), 0);
    }
  }

  // A key buffer's record area with ID set (or NULL).
  std::vector<std::uint8_t> Key(std::optional<std::int32_t> id) {
    // A zeroed record-sized buffer with only field 1, ID, put; without an id every field stays
    // NULL.
    std::vector<std::uint8_t> key(columns->GetRecordSize(), 0);
    if (id) {
      std::vector<std::uint8_t> bytes(4);
      std::memcpy(bytes.data(), &*id, 4);
      kx::RcxMiscPutField(form, columns.get(), 1, bytes, key.data());
    }
    return key;
  }

  // Walks from the first record through whatever range is in effect; ID is read from offset 1, one
  // byte into field 1's slot.
  std::vector<std::int32_t> Ids() {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> rec(columns->GetRecordSize());
    std::uint32_t move = RCX_MoveFirst;
    while (VoskMove(ses, table, move) == 0) {
      move = RCX_MoveNext;
      EXPECT_EQ(kx::RcxMiscGetRecord(ses, table, columns.get(), rec.data()), 0);
      std::int32_t id;
      std::memcpy(&id, rec.data() + 1, 4);
      ids.push_back(id);
    }
    return ids;
  }

  std::uint32_t table = 0;
  std::unique_ptr<kx::TRCXColumnInfoCollection> columns;
  std::unique_ptr<kx::TRCXIndexInfoCollection> indexes;
};

// A count of 0 takes the bound from the key fields that are set: ID 2 to 4 gives 2, 3 and 4, both
// ends included, and empty is cleared.
TEST_F(RangeTest, BoundsFromKeyBuffers) {
  bool empty = true;
  auto start = Key(2);
  auto end = Key(4);
  ASSERT_EQ(kx::RcxMiscSetRange(table, columns.get(), indexes.get(), "ID_IDX", start.data(), 0, 1, end.data(), 0, 1,
                                empty, false),
            0);
  EXPECT_FALSE(empty);
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{2, 3, 4}));

  // Counts given by the caller.
  start = Key(4);
  // With counts of 1 the first key field is used: 4 to 5.
  end = Key(5);
  ASSERT_EQ(kx::RcxMiscSetRange(table, columns.get(), indexes.get(), "ID_IDX", start.data(), 1, 1, end.data(), 1, 1,
                                empty, false),
            0);
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{4, 5}));

  // Only a start bound: the range is open at the end.
  ASSERT_EQ(kx::RcxMiscSetRange(table, columns.get(), indexes.get(), "ID_IDX", start.data(), 0, 1, nullptr, 0, 1,
                                empty, false),
            0);
  EXPECT_FALSE(empty);
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{4, 5}));
  // Only an end bound.
  ASSERT_EQ(kx::RcxMiscSetRange(table, columns.get(), indexes.get(), "ID_IDX", nullptr, 0, 1, end.data(), 0, 1,
                                empty, false),
            0);
  // end is still the key for 5, so every record up to 5 shows.
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

  // No key field set and no count: no terms, nothing installed.
  auto none = Key(std::nullopt);
  ASSERT_EQ(kx::RcxMiscSetRange(table, columns.get(), indexes.get(), "ID_IDX", none.data(), 0, 1, none.data(), 0, 1,
                                empty, false),
            0);
  EXPECT_TRUE(empty);
  EXPECT_EQ(Ids().size(), 5u);

  // A NULL bound with a count ends that bound: the range is open on that side.
  start = Key(std::nullopt);
  end = Key(2);
  ASSERT_EQ(kx::RcxMiscSetRange(table, columns.get(), indexes.get(), "ID_IDX", start.data(), 1, 1, end.data(), 1, 1,
                                empty, false),
            0);
  EXPECT_FALSE(empty);
  // An open start and an end of 2 give records 1 and 2.
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
}  // namespace rcxtest
