// Ranges, keys and filter chains, and the two calls that expose a cursor's native state.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "engines/rcx/core.h"

namespace rcx {

namespace {

// A constant in a column's interface format -> the stored form.
Value constantFor(const kxstore::ColumnDef& col, const void* p, std::uint32_t len, const CodecOptions& codec) {
  // Blob columns keep the caller's bytes unchanged. The one exception is a long-text blob, which
  // is cut at its first NUL, turned into text and converted to OEM form when the codec asks for
  // it. Every other column goes through encodeValue.
  if (col.isBlob()) {
    std::string s(static_cast<const char*>(p), len);
    if (col.colClass == kxstore::kClassLongText) {
      // strnlen stops at the first NUL or at the end of the buffer, so "ab\0cd" with len 5 becomes
      // "ab", and a buffer with no NUL keeps all len bytes.
      s.resize(strnlen(s.c_str(), s.size()));
      return Value::text(codec.oem ? toOem(s) : s);
    }
    return Value::blob(s);
  }
  return encodeValue(col, p, len, codec);
}

// Maps a three-way comparison result onto a filter compare code, so FCC_GREATER_EQUAL with c = 0
// gives true; an unknown code fails the row rather than passing it.
bool apply(std::uint8_t cmp, int c) {
  switch (cmp) {
    case FCC_EQUAL: return c == 0;
    case FCC_GREATER: return c > 0;
    case FCC_LESS: return c < 0;
    case FCC_NOT_EQUAL: return c != 0;
    case FCC_GREATER_EQUAL: return c >= 0;
    case FCC_LESS_EQUAL: return c <= 0;
    default: return false;
  }
}

// Gives the bytes that a "starts with" term inspects. Numbers are written in decimal into scratch,
// which must outlive the returned view (integer 1234 gives "1234", so prefix "12" matches); text
// and blobs expose their own bytes.
std::string_view bytesOf(const ValueRef& v, std::string& scratch) {
  switch (v.kind) {
    case Value::Int: scratch = std::to_string(v.i); return scratch;
    case Value::Real: scratch = std::to_string(v.r); return scratch;
    default: return v.s;
  }
}

// Only the first prefix.size() bytes of value take part, and the result is folded to -1, 0 or 1. A
// value shorter than the prefix is compared whole, so "ab" against prefix "abc" gives -1, never 0.
int comparePrefix(std::string_view value, std::string_view prefix, bool noCase) {
  std::string_view cut = value.substr(0, std::min(value.size(), prefix.size()));
  int c = noCase ? kxstore::compareNoCase(cut, prefix) : cut.compare(prefix);
  return (c > 0) - (c < 0);
}

// SQLite's affinity of a declared column type (its documented rules, in their order).
enum class Affinity { Integer, Text, None, Real, Numeric };
// The tests run in order and the first match wins, so "FLOATING POINT" is Integer because it
// contains "INT", and an empty declared type is None.
Affinity affinityOf(std::string_view declared) {
  std::string d(declared);
  for (char& ch : d) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  if (has("INT")) return Affinity::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
  if (has("BLOB") || d.empty()) return Affinity::None;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
  return Affinity::Numeric;
}

// The spaces around each operator let termSql place it straight between the quoted name and the
// placeholder. A null result makes termSql refuse the term.
const char* sqlOperator(std::uint8_t cmp) {
  switch (cmp) {
    case FCC_EQUAL: return " = ";
    case FCC_GREATER: return " > ";
    case FCC_LESS: return " < ";
    case FCC_NOT_EQUAL: return " <> ";
    case FCC_GREATER_EQUAL: return " >= ";
    case FCC_LESS_EQUAL: return " <= ";
    default: return nullptr;
  }
}

}  // namespace

// SQLite compares like compareValues (NULL < numbers < text < blobs, numbers by value, text by
// bytes or by KX_NOCASE) as long as no affinity converts the constant: a column of numeric
// affinity turns a text constant that looks like a number into a number, a column of text
// affinity turns a number into text. So a constant of the column's own kind is compared with
// any operator; a text constant in a column of another affinity only for equality, and only
// with stored text (typeof). The explicit COLLATE on the constant overrides the column's
// declared collation, so case is compared exactly as the term asks. Partial constants
// ("starts with") compare the value's leading bytes, as the row-by-row check does.
bool Cursor::termSql(const Term& t, std::string* sql, std::vector<Value>* binds) const {
  // With null sql and binds this only asks whether the term can be pushed, as setFilter does. A
  // false result leaves the term to the row-by-row check.
  const kxstore::ColumnDef& col = meta->col(t.col);
  const std::string name = kxstore::quoteIdent(col.name);
  const char* collate = t.noCase ? " COLLATE KX_NOCASE" : " COLLATE BINARY";
  switch (t.kind) {
    case fisNull:
      // Only = and <> mean anything for a NULL test; passesFilters also fails the other codes on
      // every row.
      if (t.cmp != FCC_EQUAL && t.cmp != FCC_NOT_EQUAL) return false;
      if (sql) *sql = name + (t.cmp == FCC_EQUAL ? " IS NULL" : " IS NOT NULL");
      return true;
    case fisConst: {
      const char* op = sqlOperator(t.cmp);
      // Null constants, unknown operators and blob columns are never pushed.
      if (!op || t.constant.isNull() || col.isBlob()) return false;
      const Affinity a = affinityOf(col.declaredType);
      const bool text = t.constant.kind == Value::Text;
      const bool number = t.constant.kind == Value::Int || t.constant.kind == Value::Real;
      bool sameKind = false;
      switch (a) {
        // Example: a Text column with Int constant 5 is not the same kind and is not text, so the
        // term is refused. A Numeric column with text "5" takes the equality-only path below.
        case Affinity::Text: sameKind = !number; break;
        case Affinity::None: sameKind = true; break;
        default: sameKind = !text; break;
      }
      if (sameKind) {
        if (sql) *sql = name + op + "?" + collate;
      } else if (text && t.cmp == FCC_EQUAL) {
        // A numeric column would turn '42' into 42 and match a stored integer 42, while
        // compareValues orders every number before every text. Keeping only stored text makes SQL
        // and the row check agree.
        if (sql) *sql = "(" + name + " = ?" + collate + " AND typeof(" + name + ") = 'text')";
      } else {
        return false;
      }
      // One bind per placeholder, in the order the conditions are appended.
      if (binds) binds->push_back(t.constant);
      return true;
    }
    case fisPartialConst: {
      // "Starts with" on stored text (a text column holds no numbers, whose leading bytes
      // would be those of their decimal form).
      if ((t.cmp != FCC_EQUAL && t.cmp != FCC_GREATER_EQUAL) || col.isBlob() ||
          affinityOf(col.declaredType) != Affinity::Text)
        return false;
      // substr on the BLOB cast counts bytes, not characters, so the first bind is the byte length
      // of the prefix. Without case, the cut bytes are cast back to text so KX_NOCASE can compare
      // them.
      const std::string lead = "substr(CAST(" + name + " AS BLOB), 1, ?)";
      // Both = and >= become equality on the leading bytes, matching what passesFilters does for
      // these codes.
      if (sql) *sql = t.noCase ? "CAST(" + lead + " AS TEXT) = ? COLLATE KX_NOCASE" : lead + " = ?";
      if (binds) {
        binds->push_back(Value::integer(std::int64_t(t.prefix.size())));
        binds->push_back(t.noCase ? Value::text(t.prefix) : Value::blob(t.prefix));
      }
      return true;
    }
    default: return false;
  }
}

// Only chains with no OR link add anything. Within such a chain, each term that termSql accepts is
// ANDed onto where, and refused terms are simply left out, which only widens the selection; such a
// chain has pushed false and passesFilters still checks it whole.
void Cursor::filterSql(std::string& where, std::vector<Value>& binds) const {
  for (const Chain& ch : chains) {
    bool conjunction = true;
    // The last term's link joins nothing, so it is not inspected.
    for (size_t i = 0; i + 1 < ch.terms.size(); ++i) conjunction = conjunction && ch.terms[i].link != LE_OR;
    if (!conjunction) continue;
    for (const Term& t : ch.terms) {
      std::string cond;
      if (!termSql(t, &cond, &binds)) continue;
      where += (where.empty() ? "" : " AND ") + cond;
    }
  }
}

// Chains are ANDed together: the row passes only if every chain that is not fully expressed in the
// SQL evaluates true on it.
bool Cursor::passesFilters(sqlite3_stmt* st) {
  auto eval = [&](const Term& t) -> bool {
    Value s1, s2;
    // s1 and s2 are given to rowValue as storage and live until the term is decided.
    ValueRef v = rowValue(st, t.col, s1);
    switch (t.kind) {
      case fisNull:
        if (t.cmp == FCC_EQUAL) return v.isNull();
        if (t.cmp == FCC_NOT_EQUAL) return !v.isNull();
        return false;
      case fisConst:
        // A null on either side fails every compare code, <> included.
        if (v.isNull() || t.constant.isNull()) return false;
        return apply(t.cmp, compareValues(v, t.constant, t.noCase));
      case fisColumn: {
        ValueRef w = rowValue(st, t.other, s2);
        if (v.isNull() || w.isNull()) return false;
        return apply(t.cmp, compareValues(v, w, t.noCase));
      }
      // Any kind not handled above is treated as a partial constant; setFilter admits no kind
      // above fisNull.
      default: {  // fisPartialConst
        if (v.isNull()) return false;
        std::string scratch;
        int c = comparePrefix(bytesOf(v, scratch), t.prefix, t.noCase);
        // "Starts with" for = and >=: a partial key finds records beginning with it.
        if (t.cmp == FCC_EQUAL || t.cmp == FCC_GREATER_EQUAL) return c == 0;
        return apply(t.cmp, c);
      }
    }
  };
  for (const Chain& ch : chains) {
    if (ch.terms.empty() || ch.pushed) continue;
    // There is no precedence between links: a OR b AND c is (a OR b) AND c, and short-circuiting
    // skips the terms that cannot change r.
    bool r = eval(ch.terms[0]);
    for (size_t i = 1; i < ch.terms.size(); ++i) {
      // Strictly from left to right: the link of the previous term joins the result so far.
      if (ch.terms[i - 1].link == LE_OR) r = r || eval(ch.terms[i]);
      else r = r && eval(ch.terms[i]);
    }
    // One failing chain rejects the row.
    if (!r) return false;
  }
  return true;
}

// The chain is built in a local and joins chains only after every term has been read and checked.
std::int32_t Cursor::setFilter(const RCX_FilterStruct* terms, int count, std::int32_t& tag) {
  checkUsable();
  materialise();
  // A count of 0 installs an empty chain that still gets a tag. It has pushed false and
  // passesFilters skips it, so it filters nothing.
  if (count < 0 || count > 4096) fail(kInvalidParameter, "A filter chain has 0 to 4096 terms");
  if (count > 0 && !terms) fail(kInvalidParameter, "No filter terms");
  Chain ch;
  for (int k = 0; k < count; ++k) {
    const RCX_FilterStruct& f = terms[k];
    Term t;
    t.kind = f.IsColumn;
    if (t.kind > fisNull) fail(kInvalidParameter, "Term " + std::to_string(k + 1) + ": unknown term kind");
    // column() checks the one-based id, and t.col stores it zero-based.
    const kxstore::ColumnDef& col = column(f.ColumnId);
    t.col = int(f.ColumnId - 1);
    t.link = std::uint8_t(f.ExprWithNextTerm & 0x7F);  // $80 marks a descending key segment
    if (t.link > LE_OR) fail(kInvalidParameter, "Term " + std::to_string(k + 1) + ": unknown link");
    // Masking removes the FCC_NO_CASE bit before the range check; the bit is read separately
    // below.
    t.cmp = std::uint8_t(f.CompareCode & 0x7F);
    if (t.cmp < FCC_EQUAL || t.cmp > FCC_LESS_EQUAL)
      fail(kInvalidParameter, "Term " + std::to_string(k + 1) + ": unknown compare code");
    t.noCase = (f.CompareCode & FCC_NO_CASE) != 0;
    std::string raw;
    switch (t.kind) {
      // A constant term with no pConst keeps a null constant and an empty raw, so termSql refuses
      // it and passesFilters fails every row.
      case fisConst:
        if (f.pConst) {
          t.constant = constantFor(col, f.pConst, f.ConstLen, codec);
          // The caller's bytes are kept unchanged so that mardexInfo can hand them back.
          raw.assign(static_cast<const char*>(f.pConst), f.ConstLen);
        }
        break;
      case fisColumn:
        column(f.CompColumnId);
        t.other = int(f.CompColumnId - 1);
        break;
      case fisPartialConst: {
        if (!f.pConst) fail(kInvalidParameter, "Term " + std::to_string(k + 1) + ": a partial constant needs a value");
        raw.assign(static_cast<const char*>(f.pConst), f.ConstLen);
        // The prefix is cut at the first NUL. It is OEM-converted only for text columns, so blob
        // prefixes keep their bytes.
        std::string p = raw.substr(0, strnlen(raw.c_str(), raw.size()));
        t.prefix = codec.oem && col.isText() ? toOem(p) : p;
        break;
      }
      default: break;
    }
    ch.terms.push_back(std::move(t));
    // terms, raw and constants stay parallel index by index; mardexInfo pairs raw[i] with
    // constants[i].
    ch.raw.push_back(f);
    ch.constants.push_back(std::move(raw));
  }
  // A chain counts as pushed only when it is non-empty, has no OR link before its last term and
  // termSql accepts every term. filterSql then emits it whole and passesFilters skips it.
  ch.pushed = !ch.terms.empty();
  for (size_t k = 0; k < ch.terms.size(); ++k) {
    if ((k + 1 < ch.terms.size() && ch.terms[k].link == LE_OR) || !termSql(ch.terms[k], nullptr, nullptr))
      ch.pushed = false;
  }
  std::int32_t t;
  for (;;) {
    // Tags already held by installed chains are skipped, so each installed chain has a distinct
    // tag.
    t = nextTag++;
    if (nextTag <= 0) nextTag = 1;
    bool used = false;
    for (const auto& c : chains) used = used || c.tag == t;
    if (!used) break;
  }
  ch.tag = t;
  chains.push_back(std::move(ch));
  // Every change to chains, ranges or bounds in this file is followed by resetWalker.
  resetWalker();
  tag = t;
  return kOk;
}

// Tags are unique among chains, so at most one chain matches; an unknown tag fails with
// kInvalidParameter.
std::int32_t Cursor::removeFilter(std::int32_t tag) {
  checkUsable();
  for (auto it = chains.begin(); it != chains.end(); ++it)
    if (it->tag == tag) {
      chains.erase(it);
      resetWalker();
      return kOk;
    }
  fail(kInvalidParameter, "No filter with tag " + std::to_string(tag) + " is installed");
}

// Builds a key one part per call, and RCX_KEYFLAG_FIRST starts it over. A key holds at most 64
// parts, and a search key on a current index holds no more parts than it has segments. A null
// value makes a part with no value and no raw bytes.
std::int32_t Cursor::makeKey(std::uint32_t columnId, int kind, const void* value, std::uint32_t length, std::uint32_t flags) {
  checkUsable();
  materialise();
  if (kind < RCX_KEY_FILTER_LOW || kind > RCX_KEY_SEARCH) fail(kInvalidParameter, "Unknown key kind " + std::to_string(kind));
  const kxstore::ColumnDef& col = column(columnId);
  auto& parts = keys[kind];
  if (flags & RCX_KEYFLAG_FIRST) parts.clear();
  if (parts.size() >= 64 || (kind == RCX_KEY_SEARCH && index >= 0 && parts.size() >= segs.size()))
    fail(-1516, "The key is complete: it has a part for every segment of the index");
  KeyPart p;
  p.col = int(columnId - 1);
  // A null part ends a range bound built from key parts in setRange.
  p.null = value == nullptr;
  p.nearest = (flags & RCX_KEYFLAG_NEAREST) != 0;
  if (value) {
    p.v = constantFor(col, value, length, codec);
    p.raw.assign(static_cast<const char*>(value), length);
  }
  parts.push_back(std::move(p));
  return kOk;
}

// Clearing the parts does not touch lo or hi, because setRange copies the part values into its
// bounds.
std::int32_t Cursor::cancelKey(int kind) {
  if (kind < RCX_KEY_FILTER_LOW || kind > RCX_KEY_SEARCH) fail(kInvalidParameter, "Unknown key kind " + std::to_string(kind));
  keys[kind].clear();
  return kOk;
}

// Both bounds are built into locals first, so a failure on the end bound leaves the current range
// unchanged.
std::int32_t Cursor::setRange(const RCX_FilterStruct* start, int startCount, const RCX_FilterStruct* end, int endCount) {
  checkUsable();
  materialise();
  if (index < 0) fail(-1515, "A range needs a current index");
  auto bound = [&](const RCX_FilterStruct* terms, int count, int kind, Bound& out) {
    out = Bound{};
    if (count < 0) fail(kInvalidParameter, "Negative term count");
    const auto& parts = keys[kind];
    // With no terms, the bound comes from makeKey parts, which must follow the index segments in
    // order. Example: on an index (a, b) with parts a = 1 and b = null, vals is {1}.
    if (count == 0) {
      for (size_t i = 0; i < parts.size() && i < segs.size(); ++i) {
        if (parts[i].col != segs[i].col) fail(kInvalidParameter, "Range key parts must follow the index segments");
        if (parts[i].null) break;
        out.vals.push_back(parts[i].v);
      }
    } else {
      if (!terms) fail(kInvalidParameter, "No range terms");
      // Example: count 3 on a two-segment index with no key parts gives n = 2; with one key part
      // made, n = 1.
      size_t n = std::min<size_t>(size_t(count), segs.size());
      if (!parts.empty()) n = std::min(n, parts.size());  // never read past the terms actually made
      for (size_t i = 0; i < n; ++i) {
        const RCX_FilterStruct& t = terms[i];
        const kxstore::ColumnDef& col = column(t.ColumnId);
        if (int(t.ColumnId - 1) != segs[i].col)
          fail(kInvalidParameter, "Range terms must follow the segments of the current index");
        // A missing constant or a null term ends the bound early, leaving a shorter bound.
        if (!t.pConst || t.IsColumn == fisNull) break;
        out.vals.push_back(constantFor(col, t.pConst, t.ConstLen, codec));
      }
    }
    // An empty bound is left unset, meaning no limit on that side.
    out.set = !out.vals.empty();
  };
  Bound newLo, newHi;
  bound(start, startCount, RCX_KEY_RANGE_START, newLo);
  bound(end, endCount, RCX_KEY_RANGE_END, newHi);
  lo = std::move(newLo);
  hi = std::move(newHi);
  resetWalker();
  return kOk;
}

std::int32_t Cursor::cancelRange() {
  checkUsable();
  lo = hi = Bound{};
  resetWalker();
  return kOk;
}

// Each key part is a 4-byte one-based column id, a 2-byte length and the raw bytes, all in native
// byte order. Two parts of 10 bytes take 16 + 16 = 32 bytes. The total stays within 255 so it fits
// in KeyLen; the first part that would pass 255 and every part after it are dropped.
std::int32_t Cursor::mardexInfo(TMardexInfo& info) {
  checkUsable();
  materialise();
  mardexKey.clear();
  for (const auto& p : keys[RCX_KEY_SEARCH]) {
    std::string part(6, '\0');
    std::uint32_t id = std::uint32_t(p.col + 1);
    std::uint16_t len = std::uint16_t(std::min<size_t>(p.raw.size(), 0xFFFF));
    std::memcpy(part.data(), &id, 4);
    std::memcpy(part.data() + 4, &len, 2);
    part += p.raw.substr(0, len);
    if (mardexKey.size() + part.size() > 255) break;
    mardexKey += part;
  }
  mardexFilter.clear();
  // The pointers in info point into mardexKey, mardexFilter and the chains' constants, and each
  // call rebuilds the first two. An empty constant is reported as a null pConst.
  for (auto& ch : chains)
    for (size_t i = 0; i < ch.raw.size(); ++i) {
      RCX_FilterStruct f = ch.raw[i];
      f.pConst = ch.constants[i].empty() ? nullptr : ch.constants[i].data();
      mardexFilter.push_back(f);
    }
  info.pKeyBuf = mardexKey.empty() ? nullptr : mardexKey.data();
  info.KeyLen = std::uint8_t(mardexKey.size());
  // -1 means no current index; the clamp keeps the value inside int8.
  info.KeyNum = std::int8_t(std::clamp(index, -1, 127));
  info.CurFilter = mardexFilter.empty() ? nullptr : mardexFilter.data();
  // The length is in bytes, not in terms.
  info.CurFilterLen = std::int32_t(mardexFilter.size() * sizeof(RCX_FilterStruct));
  return kOk;
}

// On entry *dataLen is the capacity of data; on success it becomes the number of bytes written.
std::int32_t Cursor::mdxCall(int op, void* data, std::uint16_t* dataLen, int keyNum) {
  checkUsable();
  materialise();
  if (!dataLen || (!data && *dataLen > 0)) fail(kInvalidParameter, "No data buffer");
  std::uint16_t cap = *dataLen;
  auto out = static_cast<unsigned char*>(data);
  // The bookmark is written as its low 32 bits in native byte order.
  auto putBookmark = [&]() -> std::int32_t {
    std::int64_t b = 0;
    std::int32_t r = bookmark(b);
    if (r != kOk) return r;
    if (cap < 4) fail(kBufferTooSmall, "The data buffer needs 4 bytes");
    std::uint32_t v = std::uint32_t(b);
    std::memcpy(out, &v, 4);
    *dataLen = 4;
    return kOk;
  };
  switch (op) {
    case RCX_MDX_VERSION: {
      static const char kVersion[] = "Kestrin record manager 1.0";
      // sizeof counts the terminating NUL, so it is copied and included in *dataLen.
      if (cap < sizeof kVersion) fail(kBufferTooSmall, "The data buffer needs " + std::to_string(sizeof kVersion) + " bytes");
      std::memcpy(out, kVersion, sizeof kVersion);
      *dataLen = sizeof kVersion;
      return kOk;
    }
    case RCX_MDX_STAT: {
      if (cap < 12) fail(kBufferTooSmall, "The data buffer needs 12 bytes");
      // The answer is three uint32 values: the record count, the column count and the index count.
      // The statement is reset before any failure is reported.
      sqlite3_stmt* q = conn->prepare("SELECT count(*) FROM " + meta->from);
      int rc = sqlite3_step(q);
      std::uint32_t v[3] = {rc == SQLITE_ROW ? std::uint32_t(sqlite3_column_int64(q, 0)) : 0u,
                            std::uint32_t(meta->def.columns.size()), std::uint32_t(meta->def.indexes.size())};
      sqlite3_reset(q);
      if (rc != SQLITE_ROW) failSqlite(conn->db, rc, "Counting records");
      std::memcpy(out, v, 12);
      *dataLen = 12;
      return kOk;
    }
    case RCX_MDX_GET_POSITION: return putBookmark();
    case RCX_MDX_GET_DIRECT: {
      // Reads a 4-byte bookmark from the buffer, as GET_POSITION writes one.
      if (cap < 4) fail(kBufferTooSmall, "The data buffer holds no bookmark");
      std::int32_t b;
      std::memcpy(&b, out, 4);
      return gotoBookmark(b);
    }
    case RCX_MDX_GET_FIRST:
    case RCX_MDX_GET_NEXT:
    case RCX_MDX_GET_PREV:
    case RCX_MDX_GET_LAST: {
      // A non-negative keyNum first selects the index at that position; a negative one keeps the
      // current index.
      if (keyNum >= 0) {
        if (size_t(keyNum) >= meta->def.indexes.size()) fail(kNoSuchIndex, "No index number " + std::to_string(keyNum));
        std::string name = meta->def.indexes[size_t(keyNum)].name;
        setIndex(name.c_str());
      }
      static const std::uint32_t codes[] = {RCX_MoveFirst, RCX_MoveNext, RCX_MovePrev, RCX_MoveLast};
      // The lookup depends on the four GET ops being consecutive, in FIRST, NEXT, PREV, LAST
      // order.
      std::int32_t r = move(codes[op - RCX_MDX_GET_FIRST]);
      if (r != kOk) return r;
      return putBookmark();
    }
    default: fail(kNotSupported, "Direct operation " + std::to_string(op) + " is not supported");
  }
}

}  // namespace rcx
