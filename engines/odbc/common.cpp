// Diagnostics, text helpers and SQLite value plumbing shared by the whole driver.
#include <odbcinst.h>

#include <atomic>
#include <cctype>

#include "engines/odbc/driver.h"
#include "engines/odbc/sqlstate.h"

namespace kxodbc {

namespace {
// Every message carries the vendor and component, as ODBC asks; the driver manager adds its own
// prefix in front, so this stays short.
constexpr const char* kPrefix = "[Kestrin][Engine]";
}  // namespace

// Errors propagate as OdbcError exceptions; callers catch them and record them as diagnostics on
// the handle through Handle::add.
void fail(const char* state, std::string message, SQLINTEGER native) {
  throw OdbcError{state, std::move(message), native};
}

// Maps a SQLite result code to an SQLSTATE. The mask reduces an extended code to its primary code,
// so SQLITE_CONSTRAINT_UNIQUE (2067) becomes 19, SQLITE_CONSTRAINT, giving 23000.
const char* sqliteState(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT: return "23000";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "HYT00";
    case SQLITE_NOMEM: return "HY001";
    case SQLITE_READONLY: return "HY000";
    case SQLITE_MISMATCH: return "22018";
    case SQLITE_TOOBIG: return "22001";
    case SQLITE_RANGE: return "07009";
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB: return "08001";
    case SQLITE_AUTH:
    case SQLITE_PERM: return "42000";
    case SQLITE_ABORT: return "40001";
    case SQLITE_INTERRUPT: return "HYT00";
    default: return "HY000";
  }
}

// Throws the SQLite failure as an OdbcError. With a connection, the message and extended code come
// from that connection's last error; without one, from the code alone.
void failSqlite(sqlite3* db, int rc, const char* context) {
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  const char* state = sqliteState(rc);
  // Only the generic SQLITE_ERROR is refined by message text; the order matters because "no such
  // table" must be tested before the broader checks that follow.
  if ((rc & 0xFF) == SQLITE_ERROR) {
    // Classify the common statement errors by their text; SQLite has one code for all of them.
    if (msg.find("no such table") != std::string::npos || msg.find("no such view") != std::string::npos)
      state = "42S02";
    else if (msg.find("no such column") != std::string::npos)
      state = "42S22";
    else if (msg.find("already exists") != std::string::npos)
      state = msg.find("index") != std::string::npos ? "42S11" : "42S01";
    else if (msg.find("no such index") != std::string::npos)
      state = "42S12";
    else if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos ||
             msg.find("unrecognized token") != std::string::npos)
      state = "42000";
    else if (msg.find("no such function") != std::string::npos || msg.find("wrong number of arguments") != std::string::npos)
      state = "42000";
    else
      state = "HY000";
  }
  // An interrupted statement is reported with a timeout message, matching the HYT00 state chosen
  // above.
  if ((rc & 0xFF) == SQLITE_INTERRUPT) msg = "Timeout expired";
  if (context) msg = std::string(context) + ": " + msg;
  // The native error is derived from SQLite's extended code offset from kNativeSqliteBase, so
  // applications can tell SQLite errors apart from other native values.
  throw OdbcError{state, msg, kNativeSqliteBase - ext};
}

// Warnings are queued as diagnostics without interrupting the call, with the vendor prefix added
// just as Handle::add does for errors.
void Handle::warn(const char* state, std::string message, SQLINTEGER native) {
  diags.push_back({state, native, std::string(kPrefix) + message});
}

void Handle::add(const OdbcError& e) { diags.push_back({e.state, e.native, std::string(kPrefix) + e.message}); }

// Descriptors lock their connection's recursive mutex, so descriptor and statement calls on one
// connection serialise on a single lock.
std::recursive_mutex& Desc::mutex() { return dbc->mu; }

// Drops trailing records that have no data, indicator or octet-length pointer, keeping at least
// one. If that sole record has no data pointer, the list is emptied. Example: three records with
// only the first bound leave one record.
void Desc::trim() {
  while (recs.size() > 1 && recs.back().dataPtr == nullptr && recs.back().indicatorPtr == nullptr &&
         recs.back().octetLengthPtr == nullptr)
    recs.pop_back();
  if (recs.size() == 1 && recs[0].dataPtr == nullptr) recs.clear();
}

// ---------------------------------------------------------------------------------------------

ValView viewOf(sqlite3_stmt* st, int col) {
  // Returns a non-owning view into SQLite's column buffer, valid only until the statement is
  // stepped or reset; a NULL column leaves the view's kind at its default.
  ValView w;
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      w.kind = VK::Int;
      w.i = sqlite3_column_int64(st, col);
      break;
    case SQLITE_FLOAT:
      w.kind = VK::Real;
      w.d = sqlite3_column_double(st, col);
      break;
    case SQLITE_TEXT:
      w.kind = VK::Text;
      w.p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      w.n = static_cast<size_t>(sqlite3_column_bytes(st, col));
      // SQLite may return a null pointer for a zero-length value; "" keeps p non-null, so callers
      // can copy n bytes without a check.
      if (!w.p) w.p = "";
      break;
    case SQLITE_BLOB:
      w.kind = VK::Blob;
      w.p = static_cast<const char*>(sqlite3_column_blob(st, col));
      w.n = static_cast<size_t>(sqlite3_column_bytes(st, col));
      if (!w.p) w.p = "";
      break;
    default:
      break;
  }
  return w;
}

// Copies the column into an owning Value that outlives the statement step.
Value valueOf(sqlite3_stmt* st, int col) {
  ValView w = viewOf(st, col);
  switch (w.kind) {
    case VK::Int: return Value::integer(w.i);
    case VK::Real: return Value::real(w.d);
    case VK::Text: return Value::text(std::string(w.p, w.n));
    case VK::Blob: return Value::blob(std::string(w.p, w.n));
    default: return {};
  }
}

Value valueOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value::integer(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::real(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      return Value::text(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(sqlite3_value_blob(v));
      return Value::blob(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    default: return {};
  }
}

// SQLITE_TRANSIENT makes SQLite copy text and blobs, so the Value need not outlive the bind. Any
// failure throws with the binding context.
void bindValue(sqlite3* db, sqlite3_stmt* st, int idx, const Value& v) {
  int rc = SQLITE_OK;
  switch (v.kind) {
    case VK::Null: rc = sqlite3_bind_null(st, idx); break;
    case VK::Int: rc = sqlite3_bind_int64(st, idx, v.i); break;
    case VK::Real: rc = sqlite3_bind_double(st, idx, v.d); break;
    case VK::Text: rc = sqlite3_bind_text64(st, idx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
    case VK::Blob: rc = sqlite3_bind_blob64(st, idx, v.s.data(), v.s.size(), SQLITE_TRANSIENT); break;
  }
  if (rc != SQLITE_OK) failSqlite(db, rc, "binding a parameter");
}

// ---------------------------------------------------------------------------------------------

std::string utf16ToUtf8(const SQLWCHAR* s, SQLLEN len) {
  // Converts UTF-16 to UTF-8; a null pointer gives an empty string, and SQL_NTS measures up to the
  // terminating zero.
  std::string out;
  if (!s) return out;
  if (len == SQL_NTS) {
    len = 0;
    while (s[len]) ++len;
  }
  out.reserve(static_cast<size_t>(len));
  for (SQLLEN k = 0; k < len; ++k) {
    uint32_t c = s[k];
    // A valid surrogate pair combines into one code point, e.g. D83D DE00 gives 0x1F600, which is
    // then written as four bytes.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < len && s[k + 1] >= 0xDC00 && s[k + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[k + 1] - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes UTF-8 into UTF-16; any invalid lead byte, truncated sequence or bad continuation byte is
// emitted as its Latin-1 code unit and decoding resumes at the next byte, so no input is ever
// dropped.
std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      n = 4;
    } else {
      // Not UTF-8: take the byte as Latin-1 rather than losing it.
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // A multi-byte lead too close to the end cannot be completed, so it is kept as Latin-1 like
    // any other invalid byte.
    if (i + n > s.size()) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    i += n;
    // Code points beyond the BMP are split into a high and low surrogate.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Counts code points by skipping continuation bytes; invalid sequences still count one per
// non-continuation byte.
size_t utf8Chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// ODBC-style narrow output: the full byte length is always reported, the copy is truncated to fit
// with a zero terminator, and the return is true when truncation happened. A null buffer only
// reports the length; a zero-length buffer reports truncation for any non-empty text.
template <class L>
static bool copyOutT(std::string_view src, SQLCHAR* buf, SQLLEN bufLen, L* outLen) {
  if (outLen) *outLen = static_cast<L>(src.size());
  if (!buf) return false;
  if (bufLen <= 0) return !src.empty();
  size_t room = static_cast<size_t>(bufLen) - 1;
  size_t take = src.size() <= room ? src.size() : room;
  // Truncation backs up to a UTF-8 lead byte so no character is split. Example: "abé" (4 bytes)
  // into 4 bytes gives room 3, the cut lands on é's continuation byte, so take becomes 2 and "ab"
  // is written. A cut that would back up to 0 keeps the byte count instead.
  if (take < src.size()) {
    size_t k = take;
    while (k > 0 && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80) --k;
    if (k > 0) take = k;
  }
  std::memcpy(buf, src.data(), take);
  buf[take] = 0;
  return take < src.size();
}

bool copyOut(std::string_view src, SQLCHAR* buf, SQLLEN bufLen, SQLSMALLINT* outLen) {
  return copyOutT(src, buf, bufLen, outLen);
}
bool copyOut(std::string_view src, SQLCHAR* buf, SQLLEN bufLen, SQLINTEGER* outLen) {
  return copyOutT(src, buf, bufLen, outLen);
}

// Wide counterpart of copyOutT. unit is 1 when lengths are in characters and 2 when in bytes, so
// the reported length is the full UTF-16 length in that unit, before truncation.
template <class L>
static bool wideOutT(std::string_view utf8, SQLWCHAR* buf, SQLLEN bufChars, L* outChars, int unit) {
  std::u16string w = utf8ToUtf16(utf8);
  if (outChars) *outChars = static_cast<L>(w.size() * static_cast<size_t>(unit));
  if (!buf) return false;
  if (bufChars <= 0) return !w.empty();
  size_t room = static_cast<size_t>(bufChars) - 1;
  size_t take = w.size() <= room ? w.size() : room;
  // A high surrogate left last would split a pair, so it is dropped as well.
  if (take < w.size() && take > 0 && w[take - 1] >= 0xD800 && w[take - 1] <= 0xDBFF) --take;
  for (size_t k = 0; k < take; ++k) buf[k] = static_cast<SQLWCHAR>(w[k]);
  buf[take] = 0;
  return take < w.size();
}

bool wideOutChars(std::string_view utf8, SQLWCHAR* buf, SQLLEN bufChars, SQLSMALLINT* outChars) {
  return wideOutT(utf8, buf, bufChars, outChars, 1);
}
bool wideOutChars(std::string_view utf8, SQLWCHAR* buf, SQLLEN bufChars, SQLINTEGER* outChars) {
  return wideOutT(utf8, buf, bufChars, outChars, 1);
}
// The byte buffer is treated as bufBytes / 2 code units, so an odd byte count leaves the last byte
// unused.
bool wideOutBytes(std::string_view utf8, SQLPOINTER buf, SQLLEN bufBytes, SQLSMALLINT* outBytes) {
  return wideOutT(utf8, static_cast<SQLWCHAR*>(buf), bufBytes / 2, outBytes, 2);
}
bool wideOutBytes(std::string_view utf8, SQLPOINTER buf, SQLLEN bufBytes, SQLINTEGER* outBytes) {
  return wideOutT(utf8, static_cast<SQLWCHAR*>(buf), bufBytes / 2, outBytes, 2);
}

// A null pointer gives an empty string, SQL_NTS reads up to the terminator, and any other negative
// length fails with BadLength.
std::string textIn(const SQLCHAR* s, SQLLEN len) {
  if (!s) return {};
  if (len == SQL_NTS) return std::string(reinterpret_cast<const char*>(s));
  if (len < 0) fail(Diag::BadLength);
  return std::string(reinterpret_cast<const char*>(s), static_cast<size_t>(len));
}

std::string textIn(const SQLWCHAR* s, SQLLEN len) {
  if (!s) return {};
  // The length check precedes conversion because utf16ToUtf8 itself handles SQL_NTS and would
  // otherwise read a bad negative length as empty.
  if (len < 0 && len != SQL_NTS) fail(Diag::BadLength);
  return utf16ToUtf8(s, len);
}

// Reads a key from odbc.ini through the installer API and returns nullopt when the key is absent
// or the call fails.
std::optional<std::string> installerValue(const std::string& section, const char* key) {
  // The installer answers from a cache keyed by the default too; a default never used before
  // always reads the file, and tells an absent key from an empty one.
  static std::atomic<unsigned long long> counter{0};
  // A fresh default on every call keeps the installer's cache from returning an earlier answer,
  // and since no stored value equals it, getting it back means the key is absent.
  std::string absent = "\x01kxodbc-absent-" + std::to_string(counter++) + "\x01";
  std::vector<char> buf(4096);
  int n = SQLGetPrivateProfileString(section.c_str(), key, absent.c_str(), buf.data(), static_cast<int>(buf.size()),
                                     "odbc.ini");
  if (n < 0) return std::nullopt;
  // Forces termination in case the value filled the whole buffer; longer values are cut at 4095
  // bytes.
  buf.back() = 0;
  std::string v(buf.data());
  if (v == absent) return std::nullopt;
  return v;
}

// Upper-cases byte by byte with std::toupper, so multi-byte UTF-8 characters pass through
// unchanged.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Case-insensitive comparison byte by byte, using the same std::toupper rule as upper; strings of
// different byte length never compare equal.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

}  // namespace kxodbc
