// Statements: prepare and execute, parameters of every C type, data at execution, results read
// with bound columns and SQLGetData, row counts, diagnostics and transactions.
#include <atomic>
#include <functional>
#include <thread>

#include "tests/engines/odbc/odbc_fixture.h"

using namespace kxtest;

using OdbcStatement = DriverTest;

// Binds one parameter of every listed C type to a 13-column row, executes once, then reads the row
// back through query, so each expected string checks both the stored value and its text form.
TEST_F(OdbcStatement, PreparedInsertWithParametersRoundTrips) {
  run("CREATE TABLE p (i INTEGER, s SMALLINT, b BIGINT, d DOUBLE, r REAL, v VARCHAR(20), c CHAR(6), "
      "n NUMERIC(10,2), dt DATE, tm TIME, ts TIMESTAMP, bit BIT, bin VARBINARY(8))");
  Stmt s(conn);
  // Compared with SQL_SUCCESS rather than SQL_SUCCEEDED, so a warning at prepare time also fails
  // the test; the same strictness applies to the SQLExecute below.
  ASSERT_EQ(s.prepare("INSERT INTO p VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"), SQL_SUCCESS) << s.errors();
  SQLINTEGER i = -42;
  SQLSMALLINT sm = 7;
  // 9000000000 is above the 32-bit range (about 2.1e9), so it only round-trips if the 64-bit path
  // is used end to end.
  SQLBIGINT big = 9000000000LL;
  double d = 2.5;
  float r = 1.25f;
  // The embedded single quote must come back unchanged, as "it's".
  char v[] = "it's";
  // Stored in CHAR(6), so it is expected back padded to six characters, "ab" plus four blanks.
  char c[] = "ab";
  char n[] = "12.30";
  SQL_DATE_STRUCT dt{2001, 2, 3};
  SQL_TIME_STRUCT tm{4, 5, 6};
  // The fraction field counts nanoseconds: 789000000 ns is .789 s, matching column size 23 and 3
  // decimal digits in the bind and the ".789" expected on read.
  SQL_TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 789000000};
  unsigned char bit = 0xFF;  // any non-zero byte is true
  unsigned char bin[4] = {0x01, 0x00, 0x0A, 0xFF};
  // The three character parameters share nts; SQL_NTS means the length is found at the terminating
  // NUL. binLen gives the byte count of bin explicitly, because its second byte is 0x00 and a
  // NUL-terminated read would stop there.
  SQLLEN nts = SQL_NTS, binLen = 4;
  // Fixed-size C types need no buffer length, and a null indicator pointer means a non-null value
  // of the C type's own size.
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &sm, 0, nullptr);
  SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, nullptr);
  SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr);
  SQLBindParameter(s, 5, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &r, 0, nullptr);
  // sizeof v is 5 here: four characters plus the NUL.
  SQLBindParameter(s, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, sizeof v, &nts);
  SQLBindParameter(s, 7, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 6, 0, c, sizeof c, &nts);
  SQLBindParameter(s, 8, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 10, 2, n, sizeof n, &nts);
  SQLBindParameter(s, 9, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &dt, 0, nullptr);
  SQLBindParameter(s, 10, SQL_PARAM_INPUT, SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, &tm, 0, nullptr);
  SQLBindParameter(s, 11, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts, 0, nullptr);
  // With SQL_C_DEFAULT the C type follows the SQL type; for SQL_BIT ODBC defaults to SQL_C_BIT, a
  // single unsigned char, and 0xFF is expected back as "1".
  SQLBindParameter(s, 12, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_BIT, 1, 0, &bit, 2, nullptr);
  SQLBindParameter(s, 13, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, bin, 4, &binLen);
  ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << s.errors();
  // Primed with -5, so reading exactly 1 shows that SQLRowCount wrote the value.
  SQLLEN count = -5;
  SQLRowCount(s, &count);
  EXPECT_EQ(count, 1);

  // query uses a new Stmt on the same connection; under the default auto-commit the insert is
  // already visible.
  auto rows = query("SELECT i, s, b, d, r, v, c, n, dt, tm, ts, bit, bin FROM p");
  ASSERT_EQ(rows.size(), 1u);
  // Doubles and floats print with no trailing zeros, and binary prints as uppercase hexadecimal
  // with no prefix.
  std::vector<std::string> want = {"-42", "7", "9000000000", "2.5", "1.25", "it's", "ab    ", "12.30",
                                   "2001-02-03", "04:05:06", "2001-02-03 04:05:06.789", "1", "01000AFF"};
  EXPECT_EQ(rows[0], want);
}

// Reads one row with SQLGetData into typed structs and SQL_C_DEFAULT buffers, then checks the
// column metadata SQLDescribeCol reports for the same columns.
TEST_F(OdbcStatement, ValuesReadAsTheCTypesThePackageAsksFor) {
  run("CREATE TABLE v (ts TIMESTAMP, z DATE, r REAL, bit BIT, n NUMERIC(10,2), big BIGINT, c CHAR(10))");
  // An all-zero date is stored here as text and must survive a typed read below.
  run("INSERT INTO v VALUES ('2001-02-03 04:05:06.789', '0000-00-00', 1.5, 1, 12.3, -9000000000, 'ab')");
  Stmt s(conn);
  ASSERT_TRUE(SQL_SUCCEEDED(s.exec("SELECT ts, z, r, bit, n, big, c FROM v")));
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQL_TIMESTAMP_STRUCT ts{};
  SQLLEN ind = 0;
  // The fraction comes back in nanoseconds, so .789 is read as 789000000.
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_SUCCESS);
  EXPECT_EQ(ts.fraction, 789000000u);
  EXPECT_EQ(ts.second, 6);
  // Primed with 1,1,1, so a sum of 0 proves the driver wrote all three fields.
  SQL_DATE_STRUCT z{1, 1, 1};
  ASSERT_EQ(SQLGetData(s, 2, SQL_C_TYPE_DATE, &z, sizeof z, &ind), SQL_SUCCESS);
  EXPECT_EQ(z.year + z.month + z.day, 0);  // an all-zero date stays all zeros
  float r = 0;
  ASSERT_EQ(SQLGetData(s, 3, SQL_C_DEFAULT, &r, sizeof r, &ind), SQL_SUCCESS);  // REAL: a float
  EXPECT_EQ(r, 1.5f);
  unsigned char bit = 0;
  // BufferLength 1 is the size of the unsigned char target.
  ASSERT_EQ(SQLGetData(s, 4, SQL_C_DEFAULT, &bit, 1, &ind), SQL_SUCCESS);  // BIT: one byte
  EXPECT_EQ(bit, 1);
  char text[64];
  // The value 12.3 in NUMERIC(10,2) is read as "12.30", padded to the declared scale; text is
  // reused for all three reads because each SQL_C_CHAR read NUL-terminates.
  ASSERT_EQ(SQLGetData(s, 5, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "12.30");
  ASSERT_EQ(SQLGetData(s, 6, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "-9000000000");
  ASSERT_EQ(SQLGetData(s, 7, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  // 'ab' in CHAR(10) is read with eight trailing blanks.
  EXPECT_STREQ(text, "ab        ");
  // Described types and sizes.
  struct Want {
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
  } want[] = {{SQL_TYPE_TIMESTAMP, 26, 6}, {SQL_TYPE_DATE, 10, 0}, {SQL_REAL, 7, 0}, {SQL_BIT, 1, 0},
              {SQL_NUMERIC, 10, 2},         {SQL_BIGINT, 19, 0},   {SQL_CHAR, 10, 0}};
  // The timestamp's size is 26: 19 characters of date and time, the dot, and 6 fraction digits,
  // which matches its 6 decimal digits. REAL's 7 and BIGINT's 19 are digit precisions, and CHAR's
  // 10 is its declared length.
  for (SQLUSMALLINT c = 1; c <= 7; ++c) {
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    char name[64];
    // NameLengthPtr may be null when the name length is not needed.
    ASSERT_EQ(SQLDescribeCol(s, c, (SQLCHAR*)name, sizeof name, nullptr, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, want[c - 1].type) << c;
    EXPECT_EQ(size, want[c - 1].size) << c;
    EXPECT_EQ(digits, want[c - 1].digits) << c;
  }
  // Primed with -1. Numeric attributes arrive through the last argument; the signed BIGINT in
  // column 6 must report SQL_FALSE.
  SQLLEN unsignedAttr = -1;
  SQLColAttribute(s, 6, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &unsignedAttr);
  EXPECT_EQ(unsignedAttr, SQL_FALSE);
}

// Covers failed conversions, reading text in pieces, reading past the last column, and truncation
// into a bound buffer.
TEST_F(OdbcStatement, ConversionErrorsAndTruncationAreReported) {
  run("CREATE TABLE e (t VARCHAR(20), big INTEGER)");
  run("INSERT INTO e VALUES ('abc', 100000)");
  Stmt s(conn);
  ASSERT_TRUE(SQL_SUCCEEDED(s.exec("SELECT t, big FROM e")));
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  SQLINTEGER n = 0;
  SQLLEN ind = 0;
  // 'abc' cannot be parsed as an integer, which gives 22018.
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &n, sizeof n, &ind), SQL_ERROR);
  EXPECT_EQ(s.state(), "22018");
  SQLSMALLINT small = 0;
  // 100000 exceeds SQLSMALLINT's maximum of 32767, which gives 22003.
  EXPECT_EQ(SQLGetData(s, 2, SQL_C_SSHORT, &small, sizeof small, &ind), SQL_ERROR);
  EXPECT_EQ(s.state(), "22003");
  // Piecewise text: 01004 with the remaining length, then the rest, then SQL_NO_DATA.
  char part[3];
  // part holds two characters plus a NUL. This first text read still starts at 'a', so the two
  // failed conversions above consumed nothing; ind carries the 3 bytes still unread before this
  // call.
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, part, sizeof part, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(s.state(), "01004");
  EXPECT_EQ(ind, 3);
  EXPECT_STREQ(part, "ab");
  // The second piece is the remaining "c", with ind 1; the call after it finds nothing left.
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, part, sizeof part, &ind), SQL_SUCCESS);
  EXPECT_STREQ(part, "c");
  EXPECT_EQ(ind, 1);
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, part, sizeof part, &ind), SQL_NO_DATA);
  // The result has only two columns, so column 3 gives 07009.
  EXPECT_EQ(SQLGetData(s, 3, SQL_C_CHAR, part, sizeof part, &ind), SQL_ERROR);
  EXPECT_EQ(s.state(), "07009");
  // A bound buffer too small: truncated with 01004, never written past its length.
  s.close();
  ASSERT_TRUE(SQL_SUCCEEDED(s.exec("SELECT t FROM e")));
  // The 8-byte guard is filled with 'X' and bound with length 2, so only 'a' and a NUL may be
  // written. guard[2] staying 'X' proves there was no overrun, and ind still reports all 3 bytes.
  char guard[8];
  std::memset(guard, 'X', sizeof guard);
  SQLBindCol(s, 1, SQL_C_CHAR, guard, 2, &ind);
  EXPECT_EQ(SQLFetch(s), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(s.state(), "01004");
  EXPECT_EQ(guard[0], 'a');
  EXPECT_EQ(guard[1], 0);
  EXPECT_EQ(guard[2], 'X');
  EXPECT_EQ(ind, 3);
}

// Inserts long binary and text values, then reads them back in pieces; a second pass checks that a
// column already read to the end can be probed and read again.
TEST_F(OdbcStatement, LongValuesAreProbedAndReadInPiecesAgain) {
  run("CREATE TABLE blobs (id INTEGER, data BLOB, memo LONGVARCHAR)");
  Stmt ins(conn);
  ASSERT_EQ(ins.prepare("INSERT INTO blobs VALUES (1, ?, ?)"), SQL_SUCCESS);
  // k * 7 wraps in char and includes a 0x00 byte at k = 0, which is why the length is given as bl
  // = 2000 and not SQL_NTS.
  std::string bytes(2000, '\0');
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7);
  // Passed with SQL_NTS; std::string::data() is NUL-terminated, so the 5000 characters end there.
  std::string memo(5000, 'm');
  SQLLEN bl = 2000, ml = SQL_NTS;
  // Column size 0 is given for the long types; the length comes from the indicator.
  SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, bytes.data(), 2000, &bl);
  SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, memo.data(), 0, &ml);
  ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << ins.errors();

  Stmt s(conn);
  ASSERT_TRUE(SQL_SUCCEEDED(s.exec("SELECT data, memo FROM blobs")));
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  // Target of the zero-length probe: with BufferLength 0, nothing is written into it.
  char one;
  SQLLEN ind = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // A zero-length probe gives the exact total and consumes nothing.
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_BINARY, &one, 0, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 2000);
    std::string got;
    char buf[700];
    SQLRETURN rc;
    // With 700-byte pieces, 2000 bytes arrive as 700, 700, then 600. While a piece is truncated,
    // ind holds the remaining total (2000, then 1300), hence the min with the buffer size.
    // SQL_NO_DATA then ends the loop.
    while ((rc = SQLGetData(s, 1, SQL_C_BINARY, buf, sizeof buf, &ind)) != SQL_NO_DATA) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc));
      got.append(buf, static_cast<size_t>(std::min<SQLLEN>(ind, sizeof buf)));
    }
    EXPECT_EQ(got, bytes) << "pass " << pass;
  }
  std::string text;
  char buf[1024];
  SQLRETURN rc;
  // Each text piece carries at most 1023 characters plus a NUL, so 5000 characters arrive as four
  // full pieces and one of 908. += appends up to the NUL, which binary data lacks.
  while ((rc = SQLGetData(s, 2, SQL_C_CHAR, buf, sizeof buf, &ind)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    text += buf;
  }
  EXPECT_EQ(text, memo);
}

// SQLDescribeParam is expected to give each marker the type of the column it is assigned to or
// compared with; a marker inside upper() is described as VARCHAR.
TEST_F(OdbcStatement, DescribeParamReadsTheColumnTypes) {
  run("CREATE TABLE dp (id INTEGER NOT NULL, name VARCHAR(30), price NUMERIC(10,2), born DATE)");
  struct Case {
    const char* sql;
    std::vector<SQLSMALLINT> types;
  } cases[] = {
      {"INSERT INTO dp (name, id) VALUES (?, ?)", {SQL_VARCHAR, SQL_INTEGER}},
      {"INSERT INTO dp VALUES (?, ?, ?, ?)", {SQL_INTEGER, SQL_VARCHAR, SQL_NUMERIC, SQL_TYPE_DATE}},
      {"UPDATE dp SET price = ? WHERE id = ? AND born > ?", {SQL_NUMERIC, SQL_INTEGER, SQL_TYPE_DATE}},
      {"SELECT * FROM dp WHERE ? = name OR id BETWEEN ? AND ? OR born IN (?, ?)",
       {SQL_VARCHAR, SQL_INTEGER, SQL_INTEGER, SQL_TYPE_DATE, SQL_TYPE_DATE}},
      {"SELECT upper(?) FROM dp", {SQL_VARCHAR}},
  };
  // Each case gets a new Stmt, so a failure in one does not carry state into the next.
  for (const auto& c : cases) {
    Stmt s(conn);
    ASSERT_EQ(s.prepare(c.sql), SQL_SUCCESS) << c.sql << s.errors();
    SQLSMALLINT n = 0;
    SQLNumParams(s, &n);
    ASSERT_EQ(n, static_cast<SQLSMALLINT>(c.types.size())) << c.sql;
    // Markers are numbered from 1 in order of appearance. For example, both BETWEEN bounds take
    // id's INTEGER.
    for (SQLUSMALLINT k = 1; k <= n; ++k) {
      SQLSMALLINT type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ASSERT_EQ(SQLDescribeParam(s, k, &type, &size, &digits, &nullable), SQL_SUCCESS);
      EXPECT_EQ(type, c.types[k - 1]) << c.sql << " marker " << k;
    }
    SQLSMALLINT type;
    // One past the last marker gives 07009; the other output pointers may be null.
    EXPECT_EQ(SQLDescribeParam(s, static_cast<SQLUSMALLINT>(n + 1), &type, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(s.state(), "07009");
  }
}

// Two long parameters are sent at execution time. SQLParamData hands back each parameter's value
// pointer as a token, in marker order, and accepts SQLPutData pieces between calls.
TEST_F(OdbcStatement, DataAtExecutionAsksInOrderAndReturnsTheTokens) {
  run("CREATE TABLE dae (id INTEGER, a LONGVARCHAR, b BLOB)");
  Stmt s(conn);
  ASSERT_EQ(s.prepare("INSERT INTO dae VALUES (?, ?, ?)"), SQL_SUCCESS);
  SQLINTEGER id = 5;
  // SQL_DATA_AT_EXEC announces no length; SQL_LEN_DATA_AT_EXEC(4) announces 4 bytes in advance.
  SQLLEN dae = SQL_DATA_AT_EXEC, dae2 = SQL_LEN_DATA_AT_EXEC(4);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  // A null token is handed back as null (the package's first long column).
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, nullptr, 0, &dae);
  // The value pointer here is only the token returned later; 1 tells it apart from parameter 2's
  // null.
  SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, reinterpret_cast<SQLPOINTER>(1), 0, &dae2);
  // Parameter 1 is already bound, so execution stops at the first data-at-execution parameter.
  ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA) << s.errors();
  // Primed with 99, so reading back null proves the token was written.
  SQLPOINTER token = reinterpret_cast<SQLPOINTER>(99);
  ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, nullptr);
  // Successive SQLPutData calls append: "hello " (NUL-terminated) plus the 5 bytes of "world" make
  // "hello world".
  ASSERT_EQ(SQLPutData(s, (SQLPOINTER) "hello ", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(s, (SQLPOINTER) "world", 5), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(1));
  unsigned char raw[4] = {0, 1, 2, 3};
  ASSERT_EQ(SQLPutData(s, raw, 4), SQL_SUCCESS);
  // The SQLParamData call after the last parameter runs the insert and returns its result.
  ASSERT_EQ(SQLParamData(s, &token), SQL_SUCCESS) << s.errors();
  SQLLEN count = 0;
  SQLRowCount(s, &count);
  EXPECT_EQ(count, 1);
  auto rows = query("SELECT id, a, b FROM dae");
  ASSERT_EQ(rows.size(), 1u);
  // The blob column is read as hexadecimal text by rows().
  EXPECT_EQ(rows[0], (std::vector<std::string>{"5", "hello world", "00010203"}));
  // Out of sequence.
  EXPECT_EQ(SQLPutData(s, raw, 1), SQL_ERROR);
}

// Checks SQLRowCount after an update, a delete that matches nothing, and a SELECT, and checks that
// closing a closed cursor is an error.
TEST_F(OdbcStatement, RowCountsAndSearchedChangesThatMatchNothing) {
  run("CREATE TABLE rc (x INTEGER)");
  run("INSERT INTO rc VALUES (1), (2), (3)");
  Stmt s(conn);
  SQLLEN n = 0;
  // x >= 2 matches 2 and 3, so 2 rows change.
  ASSERT_EQ(s.exec("UPDATE rc SET x = x + 10 WHERE x >= 2"), SQL_SUCCESS);
  SQLRowCount(s, &n);
  EXPECT_EQ(n, 2);
  // No row matched: success with a count of 0, not SQL_NO_DATA.
  ASSERT_EQ(s.exec("DELETE FROM rc WHERE x = 999"), SQL_SUCCESS);
  SQLRowCount(s, &n);
  EXPECT_EQ(n, 0);
  // For a SELECT the expected count is -1.
  ASSERT_EQ(s.exec("SELECT x FROM rc"), SQL_SUCCESS);
  SQLRowCount(s, &n);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(SQLCloseCursor(s), SQL_SUCCESS);
  // A second close with no cursor open gives 24000.
  EXPECT_EQ(SQLCloseCursor(s), SQL_ERROR);
  EXPECT_EQ(s.state(), "24000");
}

// Each failing statement must leave exactly one diagnostic record, and its message must be longer
// than a 16-byte buffer. Then sequence and argument errors are checked on a statement that was
// never executed.
TEST_F(OdbcStatement, ErrorsCarryStatesAndEndWithNoData) {
  Stmt s(conn);
  struct Case {
    const char* sql;
    const char* state;
  } cases[] = {
      {"SELECT * FROM missing_table", "42S02"},
      {"SELEC 1", "42000"},
      {"CREATE TABLE dup (x INTEGER UNIQUE)", nullptr},
      {"CREATE TABLE dup (x INTEGER)", "42S01"},
      {"INSERT INTO dup VALUES (1)", nullptr},
      {"INSERT INTO dup VALUES (1)", "23000"},
      {"SELECT nope FROM dup", "42S22"},
  };
  // Cases run in order on one handle. Entries with a null state must succeed, because they build
  // the table and the duplicate row that later cases rely on.
  for (const auto& c : cases) {
    SQLRETURN rc = s.exec(c.sql);
    if (!c.state) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << c.sql << s.errors();
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR) << c.sql;
    auto d = diags(SQL_HANDLE_STMT, s);
    // Exactly one record is expected, so record 2 must then report SQL_NO_DATA.
    ASSERT_EQ(d.size(), 1u) << c.sql;
    EXPECT_EQ(d[0].state, c.state) << c.sql << ": " << d[0].message;
    SQLCHAR state[6];
    SQLINTEGER native;
    SQLCHAR msg[16];
    SQLSMALLINT len;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, s, 2, state, &native, msg, sizeof msg, &len), SQL_NO_DATA);
    // A short message buffer truncates with SQL_SUCCESS_WITH_INFO and the full length.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, msg, sizeof msg, &len), SQL_SUCCESS_WITH_INFO);
    // len reports the full message length, which exceeds the 15 characters that fit in msg[16].
    EXPECT_GT(len, 15);
  }
  // Sequence errors.
  Stmt fresh(conn);
  // Executing with nothing prepared is a function sequence error, HY010.
  EXPECT_EQ(SQLExecute(fresh), SQL_ERROR);
  EXPECT_EQ(fresh.state(), "HY010");
  // Only the return code is checked here; the state is left unchecked.
  EXPECT_EQ(SQLFetch(fresh), SQL_ERROR);
  EXPECT_EQ(SQLSetStmtAttr(fresh, 77777, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(fresh.state(), "HY092");
  SQLINTEGER x;
  // The C type argument is invalid here, which gives HY003; the next call keeps a valid C type but
  // passes an invalid SQL type, which gives HY004.
  EXPECT_EQ(SQLBindParameter(fresh, 1, SQL_PARAM_INPUT, 12345, SQL_INTEGER, 0, 0, &x, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(fresh.state(), "HY003");
  EXPECT_EQ(SQLBindParameter(fresh, 1, SQL_PARAM_INPUT, SQL_C_SLONG, 12345, 0, 0, &x, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(fresh.state(), "HY004");
  // The statement prepares, but executing with marker 1 unbound gives 07002.
  ASSERT_EQ(fresh.prepare("SELECT ? + 1"), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(fresh), SQL_ERROR);  // the parameter is not bound
  EXPECT_EQ(fresh.state(), "07002");
}

// One reader cursor stays open while another statement on the same connection writes; the write
// must then be visible to a second connection through the same DSN.
TEST_F(OdbcStatement, ManyStatementsOpenOnOneConnection) {
  run("CREATE TABLE m (x INTEGER)");
  run("INSERT INTO m VALUES (1), (2), (3)");
  Stmt reader(conn), writer(conn);
  // ORDER BY fixes the fetch order, so the reader's rows are expected as 1, then 2.
  ASSERT_EQ(reader.exec("SELECT x FROM m ORDER BY x"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
  EXPECT_EQ(reader.integer(1), 1);
  // Writes go on while the reader's cursor is open.
  ASSERT_EQ(writer.exec("INSERT INTO m VALUES (4)"), SQL_SUCCESS) << writer.errors();
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
  EXPECT_EQ(reader.integer(1), 2);
  // Closed before the count so that only the writer's insert is in question.
  reader.close();
  EXPECT_EQ(query("SELECT count(*) FROM m")[0][0], "4");
  // A second connection sees the committed insert.
  Conn other;
  // This connection is opened separately through the same DSN, so it sees only committed data.
  ASSERT_TRUE(SQL_SUCCEEDED(other.connect("DSN=" + dsn)));
  Stmt o(other);
  EXPECT_EQ(o.rows("SELECT count(*) FROM m")[0][0], "4");
}

// Under manual commit, a failed statement must leave the transaction usable; rollback and commit
// must take effect, and turning auto-commit back on must commit the open work.
TEST_F(OdbcStatement, TransactionsCommitRollBackAndSurviveFailedStatements) {
  run("CREATE TABLE tx (x INTEGER PRIMARY KEY)");
  run("INSERT INTO tx VALUES (1)");
  // Row 1 was inserted under auto-commit and is already committed; from here on, statements join
  // an open transaction.
  ASSERT_EQ(SQLSetConnectAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER), SQL_SUCCESS);
  run("INSERT INTO tx VALUES (2)");
  {
    Stmt s(conn);
    // A duplicate of primary key 1 gives 23000, yet rows 2 and 3 stay pending in the same
    // transaction, so the count is 3.
    EXPECT_EQ(s.exec("INSERT INTO tx VALUES (1)"), SQL_ERROR);  // duplicate key
    EXPECT_EQ(s.state(), "23000");
  }
  run("INSERT INTO tx VALUES (3)");  // the transaction is still usable
  EXPECT_EQ(query("SELECT count(*) FROM tx")[0][0], "3");
  // Rolling back drops 2 and 3, leaving only the committed row 1.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(query("SELECT count(*) FROM tx")[0][0], "1");
  run("INSERT INTO tx VALUES (4)");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.dbc, SQL_COMMIT), SQL_SUCCESS);
  // Row 5 is still uncommitted when auto-commit is switched on below.
  run("INSERT INTO tx VALUES (5)");
  // Switching auto-commit back on commits the open transaction.
  ASSERT_EQ(SQLSetConnectAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, SQL_IS_UINTEGER), SQL_SUCCESS);
  Conn other;
  ASSERT_TRUE(SQL_SUCCEEDED(other.connect("DSN=" + dsn)));
  Stmt o(other);
  // The subquery orders the rows, so the concatenation is expected in ascending order: 2 and 3
  // rolled back, 4 committed, 5 committed by the switch.
  EXPECT_EQ(o.rows("SELECT group_concat(x) FROM (SELECT x FROM tx ORDER BY x)")[0][0], "1,4,5");
  // 7 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1), which gives HY012.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.dbc, 7), SQL_ERROR);
  EXPECT_EQ(firstState(SQL_HANDLE_DBC, conn.dbc), "HY012");
}

// Runs one insert for three parameter rows with column-wise arrays, then uses the date and
// scalar-function escape forms.
TEST_F(OdbcStatement, ParameterArraysAndEscapes) {
  run("CREATE TABLE arr (id INTEGER, name VARCHAR(10), d DATE)");
  Stmt s(conn);
  ASSERT_EQ(s.prepare("INSERT INTO arr (id, name) VALUES (?, ?)"), SQL_SUCCESS);
  SQLINTEGER ids[3] = {1, 2, 3};
  char names[3][10] = {"a", "b", "c"};
  // Column-wise binding: each names row is 10 bytes, so BufferLength 10 is the stride between
  // elements. lens[1] = SQL_NULL_DATA makes row 2's name NULL.
  SQLLEN lens[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
  SQLULEN processed = 0;
  // A parameter set size of 3 runs the insert once per array row in a single SQLExecute; processed
  // receives the number of rows handled.
  SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
  SQLSetStmtAttr(s, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
  SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names, 10, lens);
  ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << s.errors();
  EXPECT_EQ(processed, 3u);
  SQLLEN count = 0;
  SQLRowCount(s, &count);
  // The row count is the total over the three parameter rows.
  EXPECT_EQ(count, 3);
  // {d '...'} is the ODBC date literal escape, and {fn UPPER(...)} below is the scalar function
  // escape.
  run("UPDATE arr SET d = {d '2020-01-31'} WHERE id = 1");
  auto rows = query("SELECT id, name, d, {fn UPPER(name)} FROM arr ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "a", "2020-01-31", "A"}));
  // The NULL name from lens[1] is rendered as "NULL" by rows().
  EXPECT_EQ(rows[1][1], "NULL");
}

TEST_F(OdbcStatement, BatchesReturnResultSetsInTurn) {
  run("CREATE TABLE b (x INTEGER)");
  Stmt s(conn);
  // Two inserts followed by two SELECTs; the first fetch is expected to land straight on the
  // count, with no result of its own from either insert.
  ASSERT_EQ(s.exec("INSERT INTO b VALUES (1); INSERT INTO b VALUES (2); SELECT count(*) FROM b; SELECT 'last'"), SQL_SUCCESS)
      << s.errors();
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  // 2, because both inserts ran before the count.
  EXPECT_EQ(s.integer(1), 2);
  // SQLMoreResults moves on to the second SELECT; after it there are no more results.
  ASSERT_EQ(SQLMoreResults(s), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  EXPECT_EQ(s.text(1).value_or(""), "last");
  EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);
  // A failing batch leaves nothing of itself behind.
  EXPECT_EQ(s.exec("INSERT INTO b VALUES (3); INSERT INTO nowhere VALUES (4)"), SQL_ERROR);
  // The count is still 2, so the batch's first insert of 3 did not remain once the second failed.
  EXPECT_EQ(query("SELECT count(*) FROM b")[0][0], "2");
}

// Rows inserted through parameters must be found again by WHERE clauses written in the literal
// forms given in the comment below, including hexadecimal text compared with a binary column.
TEST_F(OdbcStatement, ValuesWrittenBackAsLiteralsFindTheirRow) {
  run("CREATE TABLE lit (c CHAR(10), bin BINARY(4), r REAL, d DOUBLE, ts TIMESTAMP, big BIGINT, t VARCHAR(20))");
  Stmt ins(conn);
  ASSERT_EQ(ins.prepare("INSERT INTO lit VALUES (?, ?, ?, ?, ?, ?, ?)"), SQL_SUCCESS);
  char c[] = "ab        ";  // a padded CHAR value is stored without its blanks
  unsigned char bin[4] = {0x01, 0x00, 0x0A, 0xFF};
  // As a double, 1.1f is 1.10000002384186 at 15 significant digits; 0.1 + 0.2 is
  // 0.30000000000000004 in full, but 0.3 at 15 digits.
  float r = 1.1f;
  double d = 0.1 + 0.2;
  SQL_TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 789000000};
  char big[] = "-9000000000";
  char t[] = "O'Brien";
  SQLLEN nts = SQL_NTS, four = 4;
  SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, c, sizeof c, &nts);
  SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_BINARY, 4, 0, bin, 4, &four);
  SQLBindParameter(ins, 3, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &r, 0, nullptr);
  SQLBindParameter(ins, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr);
  SQLBindParameter(ins, 5, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts, 0, nullptr);
  // The BIGINT is passed as text and compared as the quoted string '-9000000000' below.
  SQLBindParameter(ins, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_BIGINT, 19, 0, big, sizeof big, &nts);
  SQLBindParameter(ins, 7, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, t, sizeof t, &nts);
  ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << ins.errors();
  // The literal forms a client-side cursor prints: hexadecimal text without X, a time stamp
  // without fraction, floats with 15 significant digits, quotes doubled.
  std::string where =
      " WHERE \"c\" = 'ab' AND \"bin\" = '01000AFF' AND \"r\" = 1.10000002384186 AND \"d\" = 0.3 AND "
      "\"ts\" = '2001-02-03 04:05:06' AND \"big\" = '-9000000000' AND \"t\" = 'O''Brien'";
  // The table is named LIT here and lit elsewhere; the test expects both to reach the same table.
  EXPECT_EQ(query("SELECT COUNT(*) FROM LIT" + where)[0][0], "1");
  // Uses the same WHERE clause to update; the hexadecimal text must be stored as the four bytes
  // found below with X'0A0B0C0D'.
  run("UPDATE LIT SET \"bin\" = '0A0B0C0D', \"t\" = 'x'" + where);
  Stmt s(conn);
  ASSERT_EQ(s.exec("SELECT bin FROM lit WHERE bin = X'0A0B0C0D'"), SQL_SUCCESS) << s.errors();
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  unsigned char back[4];
  SQLLEN ind = 0;
  // Four bytes come back, and the last is 0x0D.
  ASSERT_EQ(SQLGetData(s, 1, SQL_C_BINARY, back, 4, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 4);
  EXPECT_EQ(back[3], 0x0D);
  s.close();
  // A plain INSERT of hexadecimal text into the binary column must also match the X'' form.
  run("INSERT INTO lit (c, bin) VALUES ('zz', 'CAFEBABE')");
  EXPECT_EQ(query("SELECT count(*) FROM lit WHERE bin = X'CAFEBABE'")[0][0], "1");
  // Only whole literals against known columns change.
  EXPECT_EQ(query("SELECT count(*) FROM lit WHERE t = '0A0B'")[0][0], "0");
}

// Under manual commit, an open forward-only cursor must survive a commit but close on a rollback,
// and a disconnect with uncommitted work must be refused.
TEST_F(OdbcStatement, CursorsSurviveCommitAndRollbackClosesForwardOnlyOnes) {
  run("CREATE TABLE keep (x INTEGER)");
  run("INSERT INTO keep VALUES (1), (2), (3)");
  ASSERT_EQ(SQLSetConnectAttr(conn.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER), SQL_SUCCESS);
  Stmt reader(conn);
  ASSERT_EQ(reader.exec("SELECT x FROM keep ORDER BY x"), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
  run("INSERT INTO keep VALUES (4)");
  // The commit keeps the reader open, so the next fetch returns 2.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.dbc, SQL_COMMIT), SQL_SUCCESS) << conn.errors();
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS) << reader.errors();
  EXPECT_EQ(reader.integer(1), 2);
  run("DELETE FROM keep");
  // The rollback undoes the DELETE, so all four rows remain.
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn.dbc, SQL_ROLLBACK), SQL_SUCCESS) << conn.errors();
  // The cursor is closed (the driver manager reports the sequence error itself).
  EXPECT_EQ(SQLFetch(reader), SQL_ERROR);
  // Three initial rows plus row 4, committed above.
  EXPECT_EQ(query("SELECT count(*) FROM keep")[0][0], "4");
  // Disconnecting with a transaction open is refused; the work is not lost silently.
  run("INSERT INTO keep VALUES (5)");
  // Refused with 25000. connected stays true, so the Conn destructor rolls back and then
  // disconnects.
  EXPECT_EQ(SQLDisconnect(conn.dbc), SQL_ERROR);
  EXPECT_EQ(firstState(SQL_HANDLE_DBC, conn.dbc), "25000");
}

// Four threads, each with its own connection to the same DSN, insert 20 rows each through one
// prepared statement.
TEST_F(OdbcStatement, ConnectionsInSeveralThreadsShareTheFile) {
  run("CREATE TABLE shared (t INTEGER, n INTEGER)");
  constexpr int kThreads = 4, kRows = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns its Conn and Stmt, so no handle crosses threads; t is captured by value,
    // and failures is atomic because it is incremented concurrently.
    threads.emplace_back([&, t] {
      Conn c;
      if (!SQL_SUCCEEDED(c.connect("DSN=" + dsn))) {
        ++failures;
        return;
      }
      Stmt s(c);
      if (s.prepare("INSERT INTO shared VALUES (?, ?)") != SQL_SUCCESS) {
        ++failures;
        return;
      }
      // n is bound by address, so each SQLExecute reads its current value, 0 through 19, as the
      // loop advances it.
      SQLINTEGER tt = t, n = 0;
      SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &tt, 0, nullptr);
      SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr);
      for (n = 0; n < kRows; ++n)
        if (!SQL_SUCCEEDED(SQLExecute(s))) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads × 20 rows gives 80 rows, with 4 distinct thread numbers.
  EXPECT_EQ(query("SELECT count(*), count(DISTINCT t) FROM shared")[0], (std::vector<std::string>{"80", "4"}));
}

// Binds a numeric parameter and a result column by setting descriptor fields directly, and checks
// that the implementation row descriptor can be read but not changed.
TEST_F(OdbcStatement, DescriptorFieldsBindAndDescribe) {
  run("CREATE TABLE dsc (id INTEGER, amount NUMERIC(10,2))");
  Stmt ins(conn);
  ASSERT_EQ(ins.prepare("INSERT INTO dsc VALUES (?, ?)"), SQL_SUCCESS);
  // A numeric parameter bound through its descriptor fields, as bulk inserters do.
  SQLHDESC apd = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(ins, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  SQLINTEGER id = 7;
  SQL_NUMERIC_STRUCT num{};
  num.precision = 10;
  num.scale = 2;
  num.sign = 1;
  // val is little-endian: 0x30 × 256 + 0x39 = 12288 + 57 = 12345, and scale 2 gives 123.45.
  num.val[0] = 0x39;  // 12345 -> 123.45
  num.val[1] = 0x30;
  SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &num, sizeof num, nullptr);
  // Precision and scale are set before DATA_PTR because, in ODBC, setting DATA_PTR runs the
  // record's consistency check.
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_DATA_PTR, &num, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(ins), SQL_SUCCESS) << ins.errors();

  Stmt s(conn);
  ASSERT_EQ(s.exec("SELECT id, amount FROM dsc"), SQL_SUCCESS);
  SQLHDESC ard = nullptr, ird = nullptr;
  SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
  SQLGetStmtAttr(s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr);
  SQLSMALLINT count = 0;
  // Record 0 is the header; its count is the number of result columns.
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  char name[32];
  SQLINTEGER nameLen = 0;
  ASSERT_EQ(SQLGetDescField(ird, 2, SQL_DESC_NAME, name, sizeof name, &nameLen), SQL_SUCCESS);
  EXPECT_STREQ(name, "amount");
  // The implementation row descriptor is read-only, which gives HY016.
  EXPECT_EQ(SQLSetDescField(ird, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_INTEGER), 0), SQL_ERROR);
  EXPECT_EQ(firstState(SQL_HANDLE_DESC, ird), "HY016");
  // Column 2 bound through the row descriptor.
  char amount[16];
  SQLLEN ind = 0;
  // The type and length are set first and DATA_PTR last, as for the parameter above; one ind
  // serves as both indicator and length.
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, reinterpret_cast<SQLPOINTER>(sizeof amount), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, &ind, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, amount, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << s.errors();
  EXPECT_STREQ(amount, "123.45");
  // 6 is the length of "123.45", excluding the NUL.
  EXPECT_EQ(ind, 6);
}

// The connection owns its statements and explicit descriptors: freeing a descriptor a
// statement uses puts the statement back on its own, and disconnecting with statements and
// descriptors still allocated frees them all (the sanitizers check nothing dangles or leaks).
TEST_F(OdbcStatement, FreeingDescriptorsAndConnectionsReleasesWhatTheyOwn) {
  // Uses its own Conn so that disconnecting with handles still allocated does not touch the
  // fixture's connection.
  run("CREATE TABLE own (id INTEGER)");
  run("INSERT INTO own VALUES (1), (2)");
  Conn c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.connect("DSN=" + dsn))) << c.errors();
  SQLHSTMT reader = nullptr, other = nullptr;
  SQLHDESC shared = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &reader), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &shared), SQL_SUCCESS);
  // Both statements use one explicit descriptor as their row descriptor, so a binding made through
  // either lives in it.
  ASSERT_EQ(SQLSetStmtAttr(reader, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
  SQLINTEGER id = 0;
  SQLLEN ind = 0;
  // This binding is stored in the shared descriptor.
  ASSERT_EQ(SQLBindCol(reader, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(reader, (SQLCHAR*)"SELECT id FROM own ORDER BY id", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
  EXPECT_EQ(id, 1);

  // The statements fall back on their implicit descriptors, without the binding.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, shared), SQL_SUCCESS);
  // Reset to 0, so 0 after the fetch shows the freed binding no longer writes here.
  id = 0;
  ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
  EXPECT_EQ(id, 0);
  SQLINTEGER got = 0;
  // The row still advanced to 2; SQLGetData reads it without a binding.
  ASSERT_EQ(SQLGetData(reader, 1, SQL_C_SLONG, &got, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(got, 2);

  // Another explicit descriptor in use, an open cursor and two statements: all left allocated.
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, c.dbc, &shared), SQL_SUCCESS);
  // Only other uses this second descriptor; it, both statements and other's open cursor are left
  // for the disconnect to free.
  ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, shared, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(other, (SQLCHAR*)"SELECT id FROM own", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS) << c.errors();
  // Cleared so that ~Conn skips its rollback and disconnect and only frees the handles.
  c.connected = false;
}

// Each misuse on one open cursor must fail with a specific state, and the cursor must still fetch
// normally afterward.
TEST_F(OdbcStatement, MisuseIsAnsweredWithStatesNeverACrash) {
  run("CREATE TABLE mis (x INTEGER)");
  run("INSERT INTO mis VALUES (1)");
  Stmt s(conn);
  char buf[8];
  SQLLEN ind = 0;
  SQLULEN n = 0;
  // With nothing executed, this call must fail without a crash; its state is not checked.
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_ERROR);  // nothing executed
  ASSERT_EQ(s.exec("SELECT x FROM mis"), SQL_SUCCESS);
  struct Case {
    const char* what;
    std::function<SQLRETURN()> call;
    const char* state;
  } cases[] = {
      {"GetData before a fetch", [&] { return SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &ind); }, "24000"},
      {"bind past the last column", [&] { return SQLBindCol(s, 5, SQL_C_CHAR, buf, sizeof buf, &ind); }, "07009"},
      {"bind with a negative length", [&] { return SQLBindCol(s, 1, SQL_C_CHAR, buf, -1, &ind); }, "HY090"},
      {"describe the bookmark column with bookmarks off",
       [&] { return SQLDescribeCol(s, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }, "07009"},
      {"change the cursor type of an open cursor",
       [&] { return SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0); }, "24000"},
      {"fetch by bookmark with bookmarks off", [&] { return SQLFetchScroll(s, SQL_FETCH_BOOKMARK, 0); }, "HY106"},
      {"column attribute past the last column",
       [&] { return SQLColAttribute(s, 9, SQL_DESC_TYPE, nullptr, 0, nullptr, nullptr); }, "07009"},
      {"unknown information type", [&] { return SQLGetInfo(conn.dbc, 31999, buf, sizeof buf, nullptr); }, "HY096"},
      {"zero row array size", [&] { return SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)0, 0); }, "HY024"},
  };
  // The cases run in order against the same open, unfetched cursor, so the first GetData sees
  // 24000 and not a state left by a later case.
  for (auto& c : cases) {
    EXPECT_EQ(c.call(), SQL_ERROR) << c.what;
    // SQLGetInfo reports on the connection handle, so that one case reads its state from the
    // connection.
    std::string state = c.what == std::string("unknown information type") ? firstState(SQL_HANDLE_DBC, conn.dbc) : s.state();
    EXPECT_EQ(state, c.state) << c.what;
  }
  ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
  // A negative buffer length gives HY090 even after a successful fetch.
  EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf, -5, &ind), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY090");
  // After the first fetch, the row number is 1.
  EXPECT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &n, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(n, 1u);
  // The only row is consumed; SQL_NO_DATA repeats on every later fetch.
  EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
}

// A one-second timeout must stop a statement that would otherwise run on, and leave the handle
// usable.
TEST_F(OdbcStatement, QueryTimeoutStopsALongStatement) {
  Stmt s(conn);
  ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
  // Counts far beyond what a second allows.
  EXPECT_EQ(s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"), SQL_ERROR);
  EXPECT_EQ(s.state(), "HYT00");
  // After HYT00 the same handle runs a new query normally.
  EXPECT_EQ(s.rows("SELECT 1")[0][0], "1");  // the statement is usable again
}
