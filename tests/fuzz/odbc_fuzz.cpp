// libFuzzer target: the ODBC driver's statement path, called through its entry points (linked
// in, without a driver manager): arbitrary SQL text prepared or executed directly, its parameter
// markers bound to values of any C type (NULL, at execution in pieces, or in buffers of exactly
// their length), and every row read back through SQLGetData in small pieces.
//
// Input: byte 0 = options (bit 0 direct execution, bit 1 static cursor, bits 2-4 the C type
// columns are read as); then the SQL text up to a zero byte; then per parameter: C type, SQL
// type, length and indicator kind, and the bytes; then per result whether its first column is
// bound and, on a static cursor, the scrolls.
//
// The database is a file with one small table, made once. Each input runs in a transaction that
// is rolled back, and texts that would end it or reach outside the file (COMMIT, END, RELEASE,
// ATTACH, VACUUM, PRAGMA) are skipped, so every input sees the same data. A query timeout of one
// second stops runaway queries; functions that build huge values are skipped too.
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "odbc_fuzz: setting up failed: %s\n", what);
    std::abort();
  }
}

constexpr const char* kSetup[] = {
    "CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME VARCHAR(20), AMOUNT DECIMAL(9,2), D DATE, TS TIMESTAMP,"
    " F DOUBLE, B BLOB, M TEXT)",
    "CREATE INDEX T_NAME ON T(NAME COLLATE NOCASE)",
    "INSERT INTO T VALUES(1, 'alpha', 12.50, '2024-02-29', '2024-02-29 10:11:12.5', 1.5, x'00ff', 'memo')",
    "INSERT INTO T VALUES(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO T VALUES(3, 'Beta', -0.01, '0001-01-01', '9999-12-31 23:59:59', -1e300, x'', '')",
    "INSERT INTO T VALUES(4, 'gamma''s', 9999999.99, 'not a date', 'x', 0, x'01', 'text with a '' quote')",
};

struct Fixture {
  std::string folder;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;

  Fixture() {
    char pattern[] = "/tmp/kxodbcfuzz-XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "mkdtemp");
    folder = pattern;
    setenv("KX_ENGINE_HOME", folder.c_str(), 1);
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)), "environment");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)), "connection");
    const std::string cs = "DBQ=" + folder + "/fuzz.db";
    Require(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT)),
            "connect");
    SQLHSTMT s = SQL_NULL_HSTMT;
    Require(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s)), "statement");
    for (const char* sql : kSetup) Require(SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR*)sql, SQL_NTS)), sql);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    Require(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)),
            "manual commit");
  }
  ~Fixture() {
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  std::string until(std::uint8_t stop) {
    const std::uint8_t* e = std::find(p_, end_, stop);
    std::string s(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(e - p_));
    p_ = e < end_ ? e + 1 : e;
    return s;
  }
  void fill(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = byte();
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

bool Skipped(const std::string& sql) {
  std::string lower(sql);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr const char* kWords[] = {"commit", "end", "release", "attach", "vacuum", "pragma",
                                           "zeroblob", "randomblob", "printf", "format", "load_extension"};
  for (const char* w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

struct CType {
  SQLSMALLINT type;
  std::size_t size;  // 0: variable
};
constexpr CType kCTypes[] = {
    {SQL_C_CHAR, 0},          {SQL_C_WCHAR, 0},      {SQL_C_BINARY, 0},
    {SQL_C_SLONG, 4},         {SQL_C_SBIGINT, 8},    {SQL_C_DOUBLE, 8},
    {SQL_C_FLOAT, 4},         {SQL_C_BIT, 1},        {SQL_C_SSHORT, 2},
    {SQL_C_UTINYINT, 1},      {SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},       {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
    {SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},      {SQL_C_GUID, sizeof(SQLGUID)},
    {SQL_C_DEFAULT, 0},       {SQL_C_ULONG, 4},      {SQL_C_INTERVAL_DAY, sizeof(SQL_INTERVAL_STRUCT)},
};
constexpr SQLSMALLINT kSqlTypes[] = {SQL_VARCHAR,   SQL_CHAR,      SQL_LONGVARCHAR, SQL_WVARCHAR,   SQL_INTEGER,
                                     SQL_BIGINT,    SQL_SMALLINT,  SQL_DOUBLE,      SQL_REAL,       SQL_DECIMAL,
                                     SQL_NUMERIC,   SQL_TYPE_DATE, SQL_TYPE_TIME,   SQL_TYPE_TIMESTAMP,
                                     SQL_BINARY,    SQL_VARBINARY, SQL_LONGVARBINARY, SQL_BIT,      SQL_TINYINT,
                                     SQL_GUID,      SQL_UNKNOWN_TYPE};

// A bound parameter: a text or binary buffer is exactly as long as the length given (plus the
// terminator a zero-terminated text needs, aligned for a wide one), so reading past it is a sanitizer report. Fixed-size
// C types are read at their size whatever the length says, as ODBC has it: their buffers have
// that size (SQL_C_DEFAULT, which the driver resolves from the SQL type, the largest of them).
struct Param {
  std::unique_ptr<std::uint8_t[]> buffer;
  SQLLEN length = 0;
  SQLLEN indicator = 0;
  std::vector<std::uint8_t> pieces;  // sent at execution
};

bool Variable(SQLSMALLINT cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY; }

void Bind(SQLHSTMT s, Input& in, SQLSMALLINT count, std::vector<Param>& params) {
  params.resize(static_cast<std::size_t>(count));
  for (SQLSMALLINT i = 0; i < count; ++i) {
    Param& p = params[static_cast<std::size_t>(i)];
    const CType ct = kCTypes[in.byte() % (sizeof kCTypes / sizeof kCTypes[0])];
    const SQLSMALLINT sqlType = kSqlTypes[in.byte() % (sizeof kSqlTypes / sizeof kSqlTypes[0])];
    const std::uint8_t kind = in.byte();
    const bool variable = Variable(ct.type);
    const std::size_t n = ct.size ? ct.size : variable ? static_cast<std::size_t>(in.byte() % 64) : 64;
    p.buffer = std::make_unique<std::uint8_t[]>(n + 3);
    in.fill(p.buffer.get(), n);
    p.length = static_cast<SQLLEN>(n);
    switch (kind % 5) {
      case 0: p.indicator = static_cast<SQLLEN>(n); break;
      case 1: p.indicator = SQL_NULL_DATA; break;
      case 2:  // zero-terminated: the terminator (a whole wide one after an odd length) is inside
        p.buffer[n] = 0;
        p.buffer[n + 1] = 0;
        p.buffer[n + 2] = 0;
        p.indicator = SQL_NTS;
        break;
      case 3:  // at execution, in pieces: texts and binaries only (a fixed-size value is one buffer)
        if (variable) {
          p.indicator = SQL_DATA_AT_EXEC;
          p.pieces.assign(p.buffer.get(), p.buffer.get() + n);
        } else {
          p.indicator = static_cast<SQLLEN>(n);
        }
        break;
      default: p.indicator = static_cast<SQLLEN>(n) - (kind >> 4); break;  // shorter, or negative
    }
    (void)SQLBindParameter(s, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, ct.type, sqlType,
                           static_cast<SQLULEN>(in.byte()), static_cast<SQLSMALLINT>(in.byte() % 12),
                           p.indicator == SQL_DATA_AT_EXEC ? reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(i + 1))
                                                           : p.buffer.get(),
                           p.length, &p.indicator);
  }
}

// Answers SQL_NEED_DATA by sending each parameter's bytes in pieces of up to seven.
SQLRETURN SendPieces(SQLHSTMT s, SQLRETURN rc, std::vector<Param>& params) {
  while (rc == SQL_NEED_DATA) {
    SQLPOINTER token = nullptr;
    rc = SQLParamData(s, &token);
    if (rc != SQL_NEED_DATA) break;
    const std::intptr_t i = reinterpret_cast<std::intptr_t>(token);
    if (i < 1 || static_cast<std::size_t>(i) > params.size()) __builtin_trap();  // not a token we gave
    const std::vector<std::uint8_t>& bytes = params[static_cast<std::size_t>(i - 1)].pieces;
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
      const std::size_t n = std::min<std::size_t>(7, bytes.size() - at);
      std::vector<std::uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      if (!SQL_SUCCEEDED(SQLPutData(s, piece.data(), static_cast<SQLLEN>(n)))) break;
    }
  }
  return rc;
}

// Reads every column of the current row in small pieces, so that long values come in several
// calls and texts are cut.
void ReadRow(SQLHSTMT s, SQLSMALLINT columns, SQLSMALLINT cType) {
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
    for (int piece = 0; piece < 8; ++piece) {
      auto buf = std::make_unique<std::uint8_t[]>(40);
      SQLLEN ind = 0;
      const SQLLEN size = cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR ? 7 : 40;
      if (SQLGetData(s, c, cType, buf.get(), size, &ind) != SQL_SUCCESS_WITH_INFO) break;
    }
  }
}

// Every result: its columns described, the first bound to a 5-byte text buffer when the input
// asks, the rows fetched forward and, on a static cursor, scrolled as the input says.
void ReadResults(SQLHSTMT s, Input& in, SQLSMALLINT cType, bool scrollable) {
  do {
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(s, &columns)) || columns <= 0) continue;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLCHAR name[16];
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      (void)SQLDescribeCol(s, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
    }
    char bound[5];
    SQLLEN boundInd = 0;
    const bool bind = in.byte() & 1;
    if (bind) (void)SQLBindCol(s, 1, SQL_C_CHAR, bound, sizeof bound, &boundInd);
    for (int row = 0; row < 16 && SQL_SUCCEEDED(SQLFetch(s)); ++row) ReadRow(s, columns, cType);
    if (scrollable) {
      static constexpr SQLSMALLINT kOrientations[] = {SQL_FETCH_FIRST, SQL_FETCH_LAST,     SQL_FETCH_PRIOR,
                                                      SQL_FETCH_NEXT,  SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE};
      for (int i = in.byte() % 8; i > 0; --i) {
        const SQLSMALLINT orientation = kOrientations[in.byte() % 6];
        const SQLLEN offset = static_cast<std::int8_t>(in.byte());
        if (SQL_SUCCEEDED(SQLFetchScroll(s, orientation, offset))) ReadRow(s, columns, cType);
      }
    }
    if (bind) (void)SQLFreeStmt(s, SQL_UNBIND);
  } while (SQL_SUCCEEDED(SQLMoreResults(s)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  Input in(data, size);
  const std::uint8_t options = in.byte();
  const std::string sql = in.until(0);
  if (Skipped(sql)) return 0;

  SQLHSTMT s = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, f.dbc, &s))) __builtin_trap();
  SQLSetStmtAttr(s, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
  if (options & 2)
    SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
  static constexpr SQLSMALLINT kReadAs[] = {SQL_C_CHAR,   SQL_C_WCHAR,          SQL_C_BINARY,  SQL_C_SBIGINT,
                                            SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC, SQL_C_DEFAULT};
  const SQLSMALLINT readAs = kReadAs[(options >> 2) & 7];

  std::vector<Param> params;
  SQLRETURN rc;
  if (options & 1) {
    // Direct execution: bind as many markers as the input describes, before the text is seen.
    Bind(s, in, static_cast<SQLSMALLINT>(in.byte() % 4), params);
    rc = SQLExecDirect(s, (SQLCHAR*)sql.data(), static_cast<SQLINTEGER>(sql.size()));
  } else {
    rc = SQLPrepare(s, (SQLCHAR*)sql.data(), static_cast<SQLINTEGER>(sql.size()));
    if (SQL_SUCCEEDED(rc)) {
      SQLSMALLINT markers = 0;
      if (SQL_SUCCEEDED(SQLNumParams(s, &markers)) && markers > 0) {
        Bind(s, in, std::min<SQLSMALLINT>(markers, 16), params);
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(markers); ++i) {
          SQLSMALLINT type = 0, digits = 0, nullable = 0;
          SQLULEN size = 0;
          (void)SQLDescribeParam(s, i, &type, &size, &digits, &nullable);
        }
      }
      rc = SQLExecute(s);
    }
  }
  rc = SendPieces(s, rc, params);
  if (SQL_SUCCEEDED(rc)) {
    ReadResults(s, in, readAs, options & 2);
    SQLLEN rows = 0;
    (void)SQLRowCount(s, &rows);
  }
  SQLCHAR state[6], message[64];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  (void)SQLGetDiagRec(SQL_HANDLE_STMT, s, 1, state, &native, message, sizeof message, &len);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, f.dbc, SQL_ROLLBACK))) __builtin_trap();
  return 0;
}
