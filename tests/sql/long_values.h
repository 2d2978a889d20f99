// Long values for the SQL tests: memo (multibyte UTF-8) and binary (zero bytes inside) values of
// a given size, a comparison that names the first difference, rows written and read with the
// driver alone (bypassing the dataset), and a field's value through BLOB streams in pieces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sql/sqldataset.h"
#include "tests/sql/sql_fixture.h"

namespace kxtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMB = 1 << 20;

// Exactly n bytes of valid UTF-8 with 1- to 4-byte characters.
inline std::string MemoOf(std::size_t n) {
  static const std::string pattern = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  std::string s;
  s.reserve(n);
  while (s.size() + pattern.size() <= n) s += pattern;
  while (s.size() < n) s += 'x';
  return s;
}

// n bytes starting with a zero byte, with more zeros inside.
inline Bytes BinaryOf(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 37 + (i >> 9)) & 0xFF);
  return b;
}

inline std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Compares values by size and first difference (values of a megabyte make unreadable messages).
template <class A, class B>
testing::AssertionResult Same(const A& actual, const B& expected) {
  const std::size_t n = std::min<std::size_t>(actual.size(), expected.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<std::uint8_t>(actual[i]) != static_cast<std::uint8_t>(expected[i])) {
      return testing::AssertionFailure() << "first difference at byte " << i << " of " << actual.size() << " (expected "
                                         << expected.size() << " bytes)";
    }
  }
  if (actual.size() != expected.size()) {
    return testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  }
  return testing::AssertionSuccess();
}

// Inserts (id, memo, data) into Table with values bound as parameters (nullopt: NULL).
inline void InsertLongValues(kx::TKxSqlDatabase* db, const std::string& table, int id,
                             const std::optional<std::string>& memo, const std::optional<Bytes>& data) {
  kx::TOdbcStmt stmt;
  ASSERT_TRUE(kx::SQL_SUCCEEDED(stmt.Allocate(db->GetHandle())));
  const std::string sql = "INSERT INTO " + table + " (id, memo, data) VALUES (?, ?, ?)";
  ASSERT_TRUE(kx::SQL_SUCCEEDED(SQLPrepare(stmt.Get(), (SQLCHAR*)sql.c_str(), SQL_NTS)));
  SQLINTEGER key = id;
  SQLLEN keyInd = 0;
  SQLLEN memoInd = memo ? static_cast<SQLLEN>(memo->size()) : SQL_NULL_DATA;
  SQLLEN dataInd = data ? static_cast<SQLLEN>(data->size()) : SQL_NULL_DATA;
  std::string m = memo.value_or("");
  Bytes d = data.value_or(Bytes{});
  char none = 0;
  SQLBindParameter(stmt.Get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd);
  SQLBindParameter(stmt.Get(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, std::max<SQLULEN>(m.size(), 1), 0,
                   m.empty() ? &none : m.data(), static_cast<SQLLEN>(m.size()), &memoInd);
  SQLBindParameter(stmt.Get(), 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, std::max<SQLULEN>(d.size(), 1), 0,
                   d.empty() ? static_cast<void*>(&none) : d.data(), static_cast<SQLLEN>(d.size()), &dataInd);
  const SQLRETURN rc = SQLExecute(stmt.Get());
  ASSERT_TRUE(kx::SQL_SUCCEEDED(rc)) << kx::EKxSqlEngineError(db, stmt.Get(), SQL_HANDLE_STMT, rc).Message();
}

// The stored value of Column ("memo" is read as text) of row id, read with the driver alone;
// nullopt for NULL.
inline std::optional<Bytes> StoredLongValue(kx::TKxSqlDatabase* db, const std::string& table, const std::string& column,
                                            int id) {
  Query r(db, "SELECT " + column + " FROM " + table + " WHERE id = " + std::to_string(id));
  if (!r.fetch()) throw std::runtime_error("no row " + std::to_string(id));
  const SQLSMALLINT cType = column == "memo" ? SQL_C_CHAR : SQL_C_BINARY;
  Bytes value;
  std::vector<std::uint8_t> piece(65536);
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(r.get(), 1, cType, piece.data(), static_cast<SQLLEN>(piece.size()), &ind);
    if (rc == SQL_NO_DATA) break;
    if (!kx::SQL_SUCCEEDED(rc)) throw kx::EKxSqlEngineError(db, r.get(), SQL_HANDLE_STMT, rc);
    if (ind == SQL_NULL_DATA) return std::nullopt;
    const std::size_t room = piece.size() - (cType == SQL_C_CHAR ? 1 : 0);
    std::size_t got = (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room) ? room : static_cast<std::size_t>(ind);
    // A driver may end a text piece early rather than split a character.
    if (cType == SQL_C_CHAR) got = ::strnlen(reinterpret_cast<const char*>(piece.data()), got);
    value.insert(value.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    if (rc == SQL_SUCCESS) break;
  }
  return value;
}

// The whole value of a field through a read stream, in pieces of `chunk` bytes.
inline Bytes ReadByStream(kx::TKxSQLDataSet* q, const char* field, std::size_t chunk = 7000) {
  std::unique_ptr<host::TStream> s = q->CreateBlobStream(q->FieldByName(field), host::bmRead);
  Bytes out;
  Bytes piece(chunk);
  for (;;) {
    const std::int64_t n = s->Read(piece.data(), static_cast<std::int64_t>(piece.size()));
    if (n <= 0) break;
    out.insert(out.end(), piece.begin(), piece.begin() + n);
  }
  return out;
}

// Writes a value through a bmWrite stream in pieces.
inline void WriteByStream(kx::TKxSQLDataSet* q, const char* field, const Bytes& value, std::size_t chunk = 65536) {
  std::unique_ptr<host::TStream> s = q->CreateBlobStream(q->FieldByName(field), host::bmWrite);
  for (std::size_t at = 0; at < value.size(); at += chunk) {
    const std::size_t n = std::min(chunk, value.size() - at);
    ASSERT_EQ(s->Write(value.data() + at, static_cast<std::int64_t>(n)), static_cast<std::int64_t>(n));
  }
}

}  // namespace kxtest
