// Column descriptions, record layouts and value conversion, on both DBMSs: one table of
// declared types, each value written, read back into a record buffer, and written again
// through its SQL literal and through the bound (parameter) form.
#include <cmath>
#include <cstdio>

#include "platform/rtl/bcd.h"
#include "platform/rtl/datetime.h"
#include "tests/sql/sql_fixture.h"

namespace {

using kx::TSQLColumnInfo;
using kx::TSQLColumnInfoCollection;
using kxtest::Dbms;

// Writes each byte as two lowercase hex digits, so {0x01, 0xFF} gives "01ff" and n = 0 gives an
// empty string.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// A record of the cached layout read from the first row of a query.
struct CachedRead {
  // Each read owns its own column collection through the pointer, so a CachedRead can be returned
  // by value from ReadCached and still reach its columns.
  std::unique_ptr<TSQLColumnInfoCollection> columns = std::make_unique<TSQLColumnInfoCollection>(nullptr);
  std::vector<std::uint8_t> buffer;
  // Always the first column, because every query read this way selects a single column.
  TSQLColumnInfo& column() { return *columns->Items(0); }
  const std::uint8_t* slot() { return buffer.data() + column().DataOffset; }
  // A zero not-null byte means the value is NULL; any other byte means it holds a value.
  bool isNull() { return buffer[column().IsNotNullOffset] == 0; }
};

// Runs `sql`, describes its columns in the cached layout, fetches the first row and converts it
// into a record buffer. With `loadAll` false, long values are only measured and not loaded, as
// LongValueIsLeftForLaterUnlessAllAreLoaded shows. A failed conversion throws the engine error
// built from the statement handle. A missing row is only reported by EXPECT_TRUE, so the
// conversion still runs in that case.
CachedRead ReadCached(kx::TKxSqlDatabase* db, const std::string& sql, bool loadAll) {
  kxtest::Query q(db, sql);
  CachedRead r;
  r.columns->SetColumnInfo(q.get(), kx::ctCached);
  // The 0xEE fill makes bytes that the conversion never wrote stand out from zeros it did write.
  r.buffer.assign(r.columns->GetRecordSize(), 0xEE);
  EXPECT_TRUE(q.fetch());
  const SQLRETURN rc = kx::SQLMiscGetRecord(q.get(), r.columns.get(), r.buffer.data(), true, 0, loadAll, kx::ctCached);
  if (!kx::SQL_SUCCEEDED(rc)) throw kx::EKxSqlEngineError(db, q.get(), SQL_HANDLE_STMT, rc);
  return r;
}

// The native value as text, for comparisons.
std::string Render(TSQLColumnInfo& c, const std::uint8_t* slot, bool isNull) {
  // Renders each native value as text, so one expected string can be compared across both DBMSs.
  if (isNull) return "<null>";
  switch (c.ColTyp) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      // Stops at the first NUL or at BufferMax, whichever comes first, so a slot filled to its end
      // without a terminator is not read past.
      return std::string(reinterpret_cast<const char*>(slot), ::strnlen(reinterpret_cast<const char*>(slot), c.BufferMax));
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
      host::TBcd bcd;
      // The value is copied out with memcpy because slots start one byte after their not-null byte
      // and need not be aligned for TBcd or double.
      std::memcpy(&bcd, slot, sizeof bcd);
      return host::BcdToStr(bcd);
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      double d;
      std::memcpy(&d, slot, sizeof d);
      char b[40];
      // %.9g prints at most nine significant digits and no trailing zeros, so a REAL holding 1.5
      // renders as "1.5".
      std::snprintf(b, sizeof b, "%.9g", d);
      return b;
    }
    case SQL_TYPE_TIMESTAMP: {
      // The slot holds milliseconds as a double. They become a timestamp, then a date-time, and
      // are decoded into fields, so '2001-02-03 04:05:06.789' renders as "2001-02-03
      // 04:05:06.789".
      double ms;
      std::memcpy(&ms, slot, sizeof ms);
      int y, mo, d, h, mi, s, m;
      host::DecodeDateTime(host::TimeStampToDateTime(host::MSecsToTimeStamp(ms)), y, mo, d, h, mi, s, m);
      char b[40];
      std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, m);
      return b;
    }
    case SQL_BINARY:
      // Fixed binary renders all cbMax bytes, so BINARY(4) holding X'01000AFF' gives "01000aff".
      return Hex(slot, c.cbMax);
    default:
      // Long values live outside the slot, in the column's last BlobList entry. A null entry means
      // the value was measured but not loaded.
      if (!c.BlobList.empty() && c.BlobList.back()) return Hex(c.BlobList.back()->data(), c.BlobList.back()->size());
      return "<unloaded>";
  }
}

// One declared type per row. The engine fields also serve MariaDB, apart from kMariaOverrides. The
// pg fields serve PostgreSQL.
struct TypeCase {
  const char* name;
  const char* engineType;
  const char* pgType;
  std::string engineLiteral;
  std::string pgLiteral;
  host::TFieldType engineField;
  host::TFieldType pgField;
  int precision;  // -1: not checked
  int scale;      // -1: not checked
  std::string expected;
  std::string afterLiteral;  // the value once written back through ColumnAsString ("" = not written)
  bool throughParameter;     // written back through the bound form too
};

// Builds a new string on each call: 2000 bytes counting 0..250 and then starting over, which gives
// 4000 hex digits.
std::string Blob2000Hex() {
  std::vector<std::uint8_t> bytes(2000);
  // Because the pattern repeats every 251 bytes, bytes shifted by a whole multiple of 256 would
  // not read back the same.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return Hex(bytes.data(), bytes.size());
}

const std::vector<TypeCase>& TypeCases() {
  // The static local is built on the first call and shared by every instantiation of the suite.
  static const std::vector<TypeCase> cases = {
      {"numeric_10_2", "NUMERIC(10,2)", "NUMERIC(10,2)", "12345678.91", "12345678.91", host::ftBCD, host::ftBCD, 10, 2,
       "12345678.91", "12345678.91", true},
      // Our engine keeps NUMERIC values with a fraction as SQLite REALs (15 significant digits);
      // PostgreSQL keeps all 18.
      {"numeric_18_6", "NUMERIC(18,6)", "NUMERIC(18,6)", "-123456789.123456", "-123456789012.123456", host::ftBCD,
       host::ftBCD, 18, 6, "", "", true},
      {"bigint_min", "BIGINT", "BIGINT", "-9223372036854775808", "-9223372036854775808", host::ftString, host::ftString,
       21, -1, "-9223372036854775808", "-9223372036854775808", true},
      {"bigint_max", "BIGINT", "BIGINT", "9223372036854775807", "9223372036854775807", host::ftString, host::ftString, 21,
       -1, "9223372036854775807", "9223372036854775807", true},
      {"char_padded", "CHAR(10)", "CHAR(10)", "'ab'", "'ab'", host::ftString, host::ftString, 10, -1, "ab", "ab", true},
      {"varchar_trailing_blanks", "VARCHAR(20)", "VARCHAR(20)", "'ab  '", "'ab  '", host::ftString, host::ftString, 20,
       -1, "ab  ", "ab  ", true},
      {"varchar_multibyte_full", "VARCHAR(4)", "VARCHAR(4)", "'\xE2\x82\xAC\xC3\xA4\xC3\xB6\xC3\xBC'",
       "'\xE2\x82\xAC\xC3\xA4\xC3\xB6\xC3\xBC'", host::ftString, host::ftString, 4, -1,
       "\xE2\x82\xAC\xC3\xA4\xC3\xB6\xC3\xBC", "\xE2\x82\xAC\xC3\xA4\xC3\xB6\xC3\xBC", true},
      {"real", "REAL", "REAL", "1.5", "1.5", host::ftFloat, host::ftFloat, -1, -1, "1.5", "1.5", true},
      {"timestamp_millis", "TIMESTAMP", "TIMESTAMP", "'2001-02-03 04:05:06.789'", "'2001-02-03 04:05:06.789'",
       host::ftDateTime, host::ftDateTime, -1, -1, "2001-02-03 04:05:06.789", "2001-02-03 04:05:06.000", true},
      {"binary", "BINARY(4)", "BYTEA", "X'01000AFF'", "'\\x01000aff'", host::ftBytes, host::ftBlob, -1, -1, "01000aff",
       "", false},
      {"blob_2000", "BLOB", "BYTEA", "X'" + Blob2000Hex() + "'", "'\\x" + Blob2000Hex() + "'", host::ftBlob, host::ftBlob,
       -1, -1, Blob2000Hex(), "", false},
  };
  return cases;
}

class SqlConversion : public testing::TestWithParam<Dbms> {
 protected:
  void SetUp() override {
    KX_SKIP_UNLESS_AVAILABLE(GetParam());
    // Each test gets its own open database for the DBMS it is parameterized on. Unavailable DBMSs
    // are skipped before the database is opened.
    db = kxtest::openDatabase(GetParam());
  }
  bool pg() const { return GetParam() == Dbms::PostgreSQL; }

  // Writes the bound form of the record back as row `id` through a parameter.
  void WriteThroughParameter(const std::string& expected, int id) {
    // The bound layout of the same column: header, not-null byte, slot, indicator.
    TSQLColumnInfoCollection bound(nullptr);
    // Always reads row 1, which EachTypeRoundTrips inserts from the row's literal before calling
    // this.
    kxtest::Query q(db.get(), "SELECT v FROM kx_conv WHERE id = 1");
    bound.SetColumnInfo(q.get(), kx::ctDynamic);
    TSQLColumnInfo& b = *bound.Items(0);
    // In the bound layout a header comes before the first column's not-null byte.
    EXPECT_EQ(b.IsNotNullOffset, kx::TSqlRecordLayout::BoundHeaderSize);
    std::vector<std::uint8_t> record(bound.GetBindRecordSize(), 0);
    ASSERT_TRUE(q.fetch());
    SQLLEN ind = 0;
    // Reads the raw ODBC value straight into the slot, and gets its length or null marker in
    // `ind`.
    ASSERT_TRUE(kx::SQL_SUCCEEDED(SQLGetData(q.get(), 1, kx::SetCDataType(b.ColTyp, b.IsSigned),
                                             record.data() + b.DataOffset, b.BufferMax, &ind)));
    // Stores the indicator at its place in the record, so SQLMiscGetRecord sees the same length or
    // null marker as a bound fetch would give.
    kx::TSqlRecordLayout::WriteIndicator(record.data() + kx::TSqlRecordLayout::IndicatorOffset(b), ind);
    // Converts the ODBC value in the record to its native form in place. Render then checks it
    // against the same text as the cached read.
    ASSERT_EQ(kx::SQLMiscGetRecord(q.get(), &bound, record.data(), false, 0, false, kx::ctDynamic), SQL_SUCCESS);
    EXPECT_EQ(Render(b, record.data() + b.DataOffset, false), expected) << "bound read";
    // Converts the native value back to its ODBC form in place, so the slot can be bound as an
    // input parameter.
    kx::SQLMiscRecordToODBC(&bound, record.data());

    SQLSMALLINT cType = kx::SetCDataType(b.ColTyp, b.IsSigned);
    // SetCDataType maps SQL_REAL to SQL_C_DEFAULT (see SqlTypes), so the C type is set to
    // SQL_C_FLOAT explicitly here.
    if (b.ColTyp == SQL_REAL) cType = SQL_C_FLOAT;
    SQLLEN length = 0;
    // Character data passes the byte count kept in its indicator. The fixed-size C types keep a
    // length of 0.
    if (b.ColTyp == SQL_CHAR || b.ColTyp == SQL_VARCHAR)
      length = kx::TSqlRecordLayout::ReadIndicator(record.data() + kx::TSqlRecordLayout::IndicatorOffset(b));
    // Numeric slots hold NUL-terminated text after the conversion back to ODBC form (ConvertToODBC
    // turns a BCD into "-12.5"), so their length is SQL_NTS.
    if (b.ColTyp == SQL_NUMERIC || b.ColTyp == SQL_DECIMAL) length = SQL_NTS;
    kx::TOdbcStmt ins;
    // The statement is allocated on the database's own connection, so the insert is in the same
    // session as the reads.
    ASSERT_TRUE(kx::SQL_SUCCEEDED(ins.Allocate(db->GetHandle())));
    ASSERT_TRUE(kx::SQL_SUCCEEDED(SQLBindParameter(ins.Get(), 1, SQL_PARAM_INPUT, cType, b.ColTyp, b.Precision, b.Scale,
                                                   record.data() + b.DataOffset, b.BufferMax, &length)));
    const std::string sql = "INSERT INTO kx_conv (id, v) VALUES (" + std::to_string(id) + ", ?)";
    const SQLRETURN rc = SQLExecDirect(ins.Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    // FAIL returns from this method, and the engine error's message shows why the driver refused
    // the insert.
    if (!kx::SQL_SUCCEEDED(rc)) FAIL() << kx::EKxSqlEngineError(db.get(), ins.Get(), SQL_HANDLE_STMT, rc).Message();
  }

  kxtest::DatabasePtr db;
};

// MariaDB takes the engine's column of a row, except: its TIMESTAMP keeps no fraction unless
// asked, and its driver describes BIGINT one character wider.
struct MariaOverride {
  const char* name;
  const char* type;  // nullptr: the engine's
  int precision;     // -1: the row's
};
// Only MariaDB takes these overrides, matched by row name: BIGINT is described with precision 22
// instead of 21, and the millisecond timestamp uses DATETIME(3).
constexpr MariaOverride kMariaOverrides[] = {
    {"bigint_min", nullptr, 22}, {"bigint_max", nullptr, 22}, {"timestamp_millis", "DATETIME(3)", -1}};

TEST_P(SqlConversion, EachTypeRoundTrips) {
  // For each type: create the table, insert the literal as row 1, and check its field type,
  // precision, scale and rendered value. Then write it back as row 2 through its SQL literal and
  // as row 3 through a parameter, and read each back.
  for (const TypeCase& row : TypeCases()) {
    SCOPED_TRACE(row.name);
    std::string type = pg() ? row.pgType : row.engineType;
    int precision = row.precision;
    for (const MariaOverride& o : kMariaOverrides) {
      if (GetParam() != Dbms::MariaDB || std::strcmp(o.name, row.name) != 0) continue;
      if (o.type != nullptr) type = o.type;
      if (o.precision >= 0) precision = o.precision;
    }
    // Dropping and recreating the table for each row means ids 1, 2 and 3 are always fresh and
    // hold only this type's column.
    kxtest::dropTable(db.get(), "kx_conv");
    db->Execute("CREATE TABLE kx_conv (id INTEGER, v " + type + ")");
    db->Execute("INSERT INTO kx_conv (id, v) VALUES (1, " + (pg() ? row.pgLiteral : row.engineLiteral) + ")");

    CachedRead read = ReadCached(db.get(), "SELECT v FROM kx_conv WHERE id = 1", true);
    TSQLColumnInfo& c = read.column();
    EXPECT_EQ(kx::SetDataType(c.ColTyp, c.IsSigned), pg() ? row.pgField : row.engineField) << "ColTyp " << c.ColTyp;
    if (precision >= 0) {
      EXPECT_EQ(c.Precision, static_cast<std::uint32_t>(precision));
    }
    if (row.scale >= 0) {
      EXPECT_EQ(c.Scale, row.scale);
    }
    // An empty `expected` means the value renders exactly as its literal, as for numeric_18_6.
    const std::string expected = !row.expected.empty() ? row.expected : pg() ? row.pgLiteral : row.engineLiteral;
    EXPECT_EQ(Render(c, read.slot(), read.isNull()), expected);

    // When both `afterLiteral` and `expected` are empty, the literal write-back must render as
    // `expected`. When only `afterLiteral` is empty, as for binary and blob_2000, nothing is
    // written through a literal. For timestamp_millis the literal write-back reads ".000", where
    // the first read gave ".789".
    const std::string afterLiteral = row.afterLiteral.empty() && row.expected.empty() ? expected : row.afterLiteral;
    if (!afterLiteral.empty()) {
      // ColumnAsString builds the SQL literal from the native slot. It is spliced into the INSERT
      // as it stands.
      const std::string literal = kx::ColumnAsString(&c, read.slot());
      db->Execute("INSERT INTO kx_conv (id, v) VALUES (2, " + literal + ")");
      CachedRead again = ReadCached(db.get(), "SELECT v FROM kx_conv WHERE id = 2", true);
      EXPECT_EQ(Render(again.column(), again.slot(), again.isNull()), afterLiteral) << "literal " << literal;
    }
    if (row.throughParameter) {
      WriteThroughParameter(expected, 3);
      CachedRead again = ReadCached(db.get(), "SELECT v FROM kx_conv WHERE id = 3", true);
      EXPECT_EQ(Render(again.column(), again.slot(), again.isNull()), expected) << "through a parameter";
    }
  }
}

TEST_P(SqlConversion, LongValueIsLeftForLaterUnlessAllAreLoaded) {
  kxtest::dropTable(db.get(), "kx_conv");
  db->Execute(std::string("CREATE TABLE kx_conv (id INTEGER, v ") + (pg() ? "BYTEA" : "BLOB") + ")");
  const std::string hex = Blob2000Hex();
  db->Execute("INSERT INTO kx_conv (id, v) VALUES (1, " + (pg() ? "'\\x" + hex + "'" : "X'" + hex + "'") + ")");
  db->Execute("INSERT INTO kx_conv (id, v) VALUES (2, NULL)");

  CachedRead lazy = ReadCached(db.get(), "SELECT v FROM kx_conv WHERE id = 1", false);
  // With loadAll false the long value is only measured: its BlobList entry stays null while
  // BlobSize records the 2000 bytes.
  ASSERT_EQ(lazy.column().BlobList.size(), 1u);
  EXPECT_EQ(lazy.column().BlobList[0], nullptr);
  EXPECT_EQ(lazy.column().BlobSize[0], 2000);
  // The collection's MaxBlobSize comes out one above the 2000-byte value.
  EXPECT_EQ(lazy.columns->MaxBlobSize, 2001);
  EXPECT_FALSE(lazy.isNull());

  CachedRead none = ReadCached(db.get(), "SELECT v FROM kx_conv WHERE id = 2", false);
  // A NULL long value is flagged null, with a measured size of 0.
  EXPECT_TRUE(none.isNull());
  ASSERT_EQ(none.column().BlobSize.size(), 1u);
  EXPECT_EQ(none.column().BlobSize[0], 0);
}

TEST_P(SqlConversion, BoundRecordsHoldLongValuesInTheirSlots) {
  kxtest::dropTable(db.get(), "kx_conv");
  db->Execute(std::string("CREATE TABLE kx_conv (id INTEGER, v ") + (pg() ? "BYTEA" : "BLOB") + ", t TEXT)");
  const std::string hex = Blob2000Hex();
  db->Execute("INSERT INTO kx_conv (id, v, t) VALUES (1, " + (pg() ? "'\\x" + hex + "'" : "X'" + hex + "'") +
              ", 'memo')");
  db->Execute("INSERT INTO kx_conv (id, v, t) VALUES (2, NULL, NULL)");
  kxtest::Query q(db.get(), "SELECT v, t FROM kx_conv ORDER BY id");
  TSQLColumnInfoCollection cols(nullptr);
  cols.SetColumnInfo(q.get(), kx::ctDynamic);
  const std::uint32_t longArea = cols.GetBindRecordSize();
  // The record is the bound layout plus two long-value slots after it, one for each long column
  // (v, then t), starting at `longArea`.
  std::vector<std::uint8_t> record(longArea + 2 * kx::TSqlRecordLayout::LongValueSlotSize, 0);
  ASSERT_TRUE(q.fetch());
  // `longArea` tells the conversion where the long-value slots begin in the record.
  ASSERT_EQ(kx::SQLMiscGetRecord(q.get(), &cols, record.data(), true, longArea, false, kx::ctDynamic), SQL_SUCCESS);
  // Load takes a handle to the bytes a slot holds. That handle is what lets `blob` keep its length
  // after the next fetch.
  host::TByteArray blob = host::TByteArray::Load(record.data() + longArea);
  host::TByteArray memo = host::TByteArray::Load(record.data() + longArea + kx::TSqlRecordLayout::LongValueSlotSize);
  EXPECT_EQ(Hex(blob.Data(), blob.Length()), hex);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memo.Data()), memo.Length()), "memo");
  EXPECT_EQ(cols.Items(0)->BlobSize.back(), 2000);
  EXPECT_EQ(record[cols.Items(0)->IsNotNullOffset], 1);
  // The next row replaces what the slots held.
  ASSERT_TRUE(q.fetch());
  ASSERT_EQ(kx::SQLMiscGetRecord(q.get(), &cols, record.data(), true, longArea, false, kx::ctDynamic), SQL_SUCCESS);
  // Both columns of row 2 are NULL, so both not-null bytes go to zero.
  EXPECT_EQ(record[cols.Items(0)->IsNotNullOffset], 0);
  EXPECT_EQ(record[cols.Items(1)->IsNotNullOffset], 0);
  EXPECT_TRUE(host::TByteArray::Load(record.data() + longArea).Empty());
  EXPECT_EQ(blob.Length(), 2000u) << "a handle taken earlier keeps its bytes";
  // The handles left in the two slots are released explicitly at the end of the test.
  host::TByteArray::Release(record.data() + longArea);
  host::TByteArray::Release(record.data() + longArea + kx::TSqlRecordLayout::LongValueSlotSize);
}

TEST_P(SqlConversion, TextLongerThanTheFirstReadIsReadWhole) {
  kxtest::dropTable(db.get(), "kx_conv");
  // MariaDB's TEXT holds 64 KB at most.
  db->Execute(std::string("CREATE TABLE kx_conv (id INTEGER, v ") + (GetParam() == Dbms::MariaDB ? "LONGTEXT" : "TEXT") + ")");
  std::string text;
  // 70000 characters cycling through a..z, which exceeds 64 KB.
  for (int i = 0; i < 70000; ++i) text += static_cast<char>('a' + i % 26);
  db->Execute("INSERT INTO kx_conv (id, v) VALUES (1, '" + text + "')");
  CachedRead read = ReadCached(db.get(), "SELECT v FROM kx_conv WHERE id = 1", true);
  // Text this long is described as SQL_LONGVARCHAR and is read as a long value, in full.
  ASSERT_EQ(read.column().ColTyp, SQL_LONGVARCHAR);
  ASSERT_EQ(read.column().BlobList.size(), 1u);
  ASSERT_NE(read.column().BlobList[0], nullptr);
  EXPECT_EQ(read.column().BlobSize[0], 70000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.column().BlobList[0]->data())), text);
}

// Runs every TEST_P once per DBMS from AllDbms, with test names taken from DbmsName.
INSTANTIATE_TEST_SUITE_P(Dbms, SqlConversion, kxtest::AllDbms(), kxtest::DbmsName);

// ---- engine-only and DBMS-free cases ------------------------------------------------------------

TEST(SqlLayout, OffsetsFollowTheCachedAndBoundLayouts) {
  auto db = kxtest::openDatabase(Dbms::Engine);
  kxtest::dropTable(db.get(), "kx_layout");
  db->Execute("CREATE TABLE kx_layout (i INTEGER, s VARCHAR(5), n NUMERIC(10,2), b BLOB)");
  // The same columns are checked in the cached layout and in the bound layout.
  for (kx::TKxCursorType type : {kx::ctCached, kx::ctDynamic}) {
    SCOPED_TRACE(type == kx::ctCached ? "cached" : "bound");
    TSQLColumnInfoCollection cols(db.get());
    // Asking for the record size before SetColumnInfo fails with "Collection not filled".
    EXPECT_EQ(kxtest::ErrorOf([&] { cols.GetRecordSize(); }).rfind("Collection not filled", 0), 0u);
    kxtest::Query q(db.get(), "SELECT i, s, n, b FROM kx_layout");
    cols.SetColumnInfo(q.get(), type);
    // Each column takes its slot plus one not-null byte, and the bound layout adds an SQLLEN
    // indicator. With an 8-byte SQLLEN, bound columns sit at 13, 32, 62 and 109, and the record
    // size is 119. Cached columns sit at 0, 11, 33 and 72, with size 74.
    const std::uint32_t extra = type == kx::ctCached ? 1 : 1 + sizeof(SQLLEN);
    std::uint32_t offset = type == kx::ctCached ? 0 : 4 + sizeof(SQLLEN) + 1;
    // INTEGER: its column size (10); VARCHAR(5): its octet length (UTF-8) and the NUL.
    const std::uint32_t slots[] = {10, 5 * 4 + 1, 38, 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cols.Items(i)->IsNotNullOffset, offset) << "column " << i;
      EXPECT_EQ(cols.Items(i)->DataOffset, offset + 1) << "column " << i;
      EXPECT_EQ(cols.Items(i)->BufferMax, slots[i]) << "column " << i;
      offset += slots[i] + extra;
    }
    EXPECT_EQ(type == kx::ctCached ? cols.GetRecordSize() : cols.GetBindRecordSize(), offset);
    EXPECT_EQ(cols.Items(2)->RealDataSize, sizeof(host::TBcd));  // the native value a field reads
    EXPECT_EQ(cols.GetMaxColumnSize(), 38u);
  }
}

TEST(SqlLayout, AllZeroDateReadsAsNull) {
  auto db = kxtest::openDatabase(Dbms::Engine);
  kxtest::dropTable(db.get(), "kx_dates");
  db->Execute("CREATE TABLE kx_dates (id INTEGER, d DATE)");
  // The engine stores the all-zero date, and the cached read flags it as null.
  db->Execute("INSERT INTO kx_dates VALUES (1, '0000-00-00')");
  db->Execute("INSERT INTO kx_dates VALUES (2, '2001-02-03')");
  CachedRead zero = ReadCached(db.get(), "SELECT d FROM kx_dates WHERE id = 1", true);
  EXPECT_TRUE(zero.isNull());
  CachedRead real = ReadCached(db.get(), "SELECT d FROM kx_dates WHERE id = 2", true);
  ASSERT_FALSE(real.isNull());
  // Dates become quoted literals.
  EXPECT_EQ(kx::ColumnAsString(&real.column(), real.slot()), "'2001-02-03'");
}

// A column made by hand for the conversions that need no driver.
TSQLColumnInfo& HandColumn(TSQLColumnInfoCollection& cols, std::int16_t type, std::uint32_t bufferMax, bool isSigned = true) {
  // Sets cbMax, BufferMax and RealDataSize to the same size and leaves the offsets at their
  // defaults. Callers that read or write records set the offsets themselves.
  TSQLColumnInfo& c = *cols.Add();
  c.ColTyp = type;
  c.cbMax = bufferMax;
  c.BufferMax = bufferMax;
  c.RealDataSize = bufferMax;
  c.IsSigned = isSigned;
  return c;
}

TEST(SqlLiterals, ColumnAsStringQuotesWhatIsNotANumber) {
  struct Case {
    const char* name;
    std::int16_t type;
    bool isSigned;
    std::vector<std::uint8_t> value;
    std::string expected;
  };
  auto bytesOf = [](auto v) {
    // Copies the value to the start of a 16-byte zero-filled buffer, matching the 16-byte column
    // HandColumn makes.
    std::vector<std::uint8_t> b(16, 0);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  auto text = [](const char* s) {
    // Keeps the terminating NUL and pads with zeros to 16 bytes.
    std::vector<std::uint8_t> b(s, s + std::strlen(s) + 1);
    b.resize(16, 0);
    return b;
  };
  // Numbers come out bare and quoted types come out in quotes. An unsigned 4000000000 prints
  // without a sign, a bit holding -1 prints as 1, and 14706000 ms prints as '04:05:06'.
  const std::vector<Case> cases = {
      {"integer", SQL_INTEGER, true, bytesOf(std::int32_t{42}), "42"},
      {"unsigned integer", SQL_INTEGER, false, bytesOf(std::uint32_t{4000000000u}), "4000000000"},
      {"negative smallint", SQL_SMALLINT, true, bytesOf(std::int16_t{-7}), "-7"},
      {"text keeps its quote", SQL_VARCHAR, true, text("O'Brien"), "'O'Brien'"},
      {"double", SQL_DOUBLE, true, bytesOf(0.25), "0.25"},
      {"bit", SQL_BIT, true, bytesOf(std::int16_t{-1}), "1"},
      {"time", SQL_TYPE_TIME, true, bytesOf(std::int32_t{(4 * 3600 + 5 * 60 + 6) * 1000}), "'04:05:06'"},
      {"unlisted type is quoted", SQL_WVARCHAR, true, text("1; DROP TABLE t"), "'1; DROP TABLE t'"},
      {"unlisted type doubles quotes", SQL_WVARCHAR, true, text("a'b"), "'a''b'"},
  };
  for (const Case& row : cases) {
    TSQLColumnInfoCollection cols(nullptr);
    TSQLColumnInfo& c = HandColumn(cols, row.type, 16, row.isSigned);
    EXPECT_EQ(kx::ColumnAsString(&c, row.value.data()), row.expected) << row.name;
  }
}

TEST(SqlLiterals, ConvertToODBCWritesStructuresAndNeverPastTheSize) {
  // 4:05:06.789 is 14706789 milliseconds after midnight on 2001-02-03. It is stored in the buffer
  // as a millisecond double, as a cached timestamp slot holds it.
  host::TTimeStamp stamp{(4 * 3600 + 5 * 60 + 6) * 1000 + 789, host::DateTimeToTimeStamp(host::EncodeDate(2001, 2, 3)).Date};
  std::vector<std::uint8_t> buffer(24, 0xAB);
  const double ms = host::TimeStampToMSecs(stamp);
  std::memcpy(buffer.data(), &ms, sizeof ms);
  // Converts in place to the 16-byte SQL_TIMESTAMP_STRUCT and zero-fills the rest up to the 20
  // given bytes, so bytes 16 to 19 become 0 and byte 20 keeps 0xAB. 789 ms becomes a fraction of
  // 789000000 ns.
  kx::ConvertToODBC(buffer.data(), 20, host::ftDateTime);
  SQL_TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, buffer.data(), sizeof ts);
  EXPECT_EQ(ts.year, 2001);
  EXPECT_EQ(ts.day, 3);
  EXPECT_EQ(ts.second, 6);
  EXPECT_EQ(ts.fraction, 789000000u);
  EXPECT_EQ(buffer[16], 0) << "zero-filled to the size";
  EXPECT_EQ(buffer[20], 0xAB) << "nothing past the size";

  // A buffer too small for the structure is not written past its size.
  std::vector<std::uint8_t> small(10, 0xAB);
  std::memcpy(small.data(), &ms, sizeof ms);
  // Only 8 bytes are given, less than the structure. Byte 0 is written and byte 8 keeps its fill.
  kx::ConvertToODBC(small.data(), 8, host::ftDateTime);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[8], 0xAB);

  host::TBcd bcd = host::StrToBcd("-12.50");
  std::vector<std::uint8_t> numeric(40, 0xAB);
  std::memcpy(numeric.data(), &bcd, sizeof bcd);
  // The BCD becomes NUL-terminated text, "-12.5" for -12.50. The bytes up to the given size of 38
  // are zeroed, and byte 38 is left untouched.
  kx::ConvertToODBC(numeric.data(), 38, host::ftBCD);
  EXPECT_STREQ(reinterpret_cast<const char*>(numeric.data()), "-12.5");
  EXPECT_EQ(numeric[37], 0);
  EXPECT_EQ(numeric[38], 0xAB);
}

TEST(SqlLiterals, FieldNumbersOutsideTheColumnsAreRefused) {
  TSQLColumnInfoCollection cols(nullptr);
  TSQLColumnInfo& c = HandColumn(cols, SQL_INTEGER, 4);
  // A hand layout: the not-null byte is at 0 and the 4-byte integer at 1, which fits the 5-byte
  // record.
  c.IsNotNullOffset = 0;
  c.DataOffset = 1;
  std::vector<std::uint8_t> record(5, 0);
  const std::int32_t v = 7;
  // Field numbers start at 1. A value pointer writes the value, and a null pointer (below) marks
  // the field NULL, which the getter reports as -1.
  kx::SQLMiscPutField(nullptr, &cols, 1, &v, record.data());
  std::int32_t out = 0, isNull = 1;
  kx::SQLMiscGetField(nullptr, &cols, 1, record.data(), &out, isNull, false);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(isNull, 0);
  kx::SQLMiscPutField(nullptr, &cols, 1, nullptr, record.data());
  kx::SQLMiscGetField(nullptr, &cols, 1, record.data(), nullptr, isNull, false);
  EXPECT_EQ(isNull, -1);
  // Field numbers past the last column and 0 are both refused with "Field index out of range".
  EXPECT_EQ(kxtest::ErrorOf([&] { kx::SQLMiscGetField(nullptr, &cols, 2, record.data(), &out, isNull, false); }),
            "Field index out of range");
  EXPECT_EQ(kxtest::ErrorOf([&] { kx::SQLMiscPutField(nullptr, &cols, 0, &v, record.data()); }),
            "Field index out of range");
}

TEST(SqlTypes, MappingsOfTheTypesTheDatasetsMeet) {
  struct Case {
    std::int16_t sql;
    bool isSigned;
    host::TFieldType field;
    std::int16_t c;
  };
  const Case cases[] = {
      {SQL_CHAR, true, host::ftString, SQL_C_CHAR},          {SQL_BIGINT, true, host::ftBCD, SQL_C_CHAR},
      {SQL_INTEGER, false, host::ftInteger, SQL_C_ULONG},    {SQL_SMALLINT, false, host::ftWord, SQL_C_USHORT},
      {SQL_TINYINT, true, host::ftSmallint, SQL_C_STINYINT}, {SQL_REAL, true, host::ftFloat, SQL_C_DEFAULT},
      {SQL_TYPE_DATE, true, host::ftDate, SQL_C_TYPE_DATE},  {SQL_BIT, true, host::ftBoolean, SQL_C_DEFAULT},
      {SQL_BINARY, true, host::ftBytes, SQL_C_BINARY},       {SQL_LONGVARCHAR, true, host::ftMemo, SQL_C_CHAR},
      {SQL_WCHAR, true, host::ftWideString, SQL_C_WCHAR},    {SQL_GUID, true, host::ftUnknown, SQL_C_DEFAULT},
  };
  // Each SQL type is checked both ways: to its dataset field type and to its ODBC C type.
  for (const Case& row : cases) {
    EXPECT_EQ(kx::SetDataType(row.sql, row.isSigned), row.field) << "SQL type " << row.sql;
    EXPECT_EQ(kx::SetCDataType(row.sql, row.isSigned), row.c) << "SQL type " << row.sql;
  }
  EXPECT_EQ(kx::SetSQLDataType(host::ftLargeint), SQL_BIGINT);
  EXPECT_EQ(kx::SetSQLDataType(host::ftMemo), SQL_LONGVARCHAR);
  EXPECT_EQ(kx::SetSQLDataType(host::ftADT), 99);
}

}  // namespace
