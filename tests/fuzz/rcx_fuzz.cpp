// libFuzzer target: librcx's ranges, search keys and filter chains, with arbitrary term
// structures and constants, on a table holding a column of every class (NULLs included) and
// indexes over them.
//
// Input: a stream of bytes read by Input below (what runs out reads as 0). In order: the index
// (or bookmark order), up to three filter chains, a range (terms or key parts), key parts of
// any kind, then the moves. Constants get buffers of exactly their ConstLen bytes, so a read
// past them is a sanitizer report.
// What must hold, besides the absence of crashes and sanitizer reports: every call answers a
// status; with the search key cancelled, a walk forward and a walk backward see the same
// records in opposite orders, and the record count is their number.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "engines/rcx/rcx.h"
#include "engines/store/catalog.h"
#include "engines/store/dbnames.h"

namespace {

struct Column {
  const char* name;
  std::uint32_t coltyp;
  std::uint32_t max;
  std::int16_t precision, scale;
};

// One column of each class (native types as the table components create them).
constexpr Column kColumns[] = {
    {"BIT", 0x0701, 1, 0, 0},    {"TINY", 0x0002, 1, 0, 0},   {"SMALL", 0x0103, 2, 0, 0},
    {"WORD", 0x0E03, 2, 0, 0},   {"INT", 0x0104, 4, 0, 0},    {"CURR", 0x0005, 8, 0, 0},
    {"SGL", 0x0206, 4, 0, 0},    {"DBL", 0x0207, 8, 0, 0},    {"TS", 0x1408, 8, 0, 0},
    {"BIN", 0x0009, 6, 0, 0},    {"FIX", 0x000A, 8, 0, 0},    {"BLOB", 0x150B, 0, 0, 0},
    {"MEMO", 0x150C, 0, 0, 0},   {"D", 0x0365, 4, 0, 0},      {"T", 0x0466, 4, 0, 0},
    {"DEC", 0x0867, 10, 10, 2},  {"BIG", 0x0167, 8, 19, 0},   {"VAR", 0x0B68, 10, 0, 0},
    {"VBIN", 0x0A6A, 8, 0, 0},
};
constexpr std::uint32_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Rows in the stored forms, written through SQL after the table is made.
constexpr const char* kRows =
    "INSERT INTO ALLC VALUES(1, 0, -5, 65535, 7, 12.5, 1.5, -2.25, '1999-12-31 23:59:58.5', x'000102', 'ab',"
    " x'ff00', 'memo text', '2024-02-29', '00:00:00', 1234, -9000000000000000000, 'Abc', x'0001');"
    "INSERT INTO ALLC VALUES(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
    " NULL, NULL, NULL, NULL, NULL);"
    "INSERT INTO ALLC VALUES(0, 255, 32767, 0, -2147483648, -0.01, 0.0, 1e300, '0001-01-01 00:00:00', x'', '',"
    " NULL, '', '0001-01-01', '23:59:59', -99999999.99, 0, '', x'');"
    "INSERT INTO ALLC VALUES(1, 1, 1, 1, 1, 1, 1, 1, '2000-01-01 00:00:00', x'01', 'abc', x'01', 'a', '2000-01-01',"
    " '12:00:00', 0.5, 1, 'abc', x'01');"
    "INSERT INTO ALLC VALUES(0, 2, -1, 2, 2147483647, 3, -1, 0.1, '2000-01-01 00:00:00.0001', x'0203', 'ABC', x'',"
    " 'Zebra', '1970-01-01', '06:30:00', 12.34, 9223372036854775807, 'abd', x'02');"
    "INSERT INTO ALLC VALUES(1, 3, 2, 3, 2, 4, 2, 2, '2000-01-02 00:00:00', NULL, 'abc', x'0203', NULL, '2000-01-02',"
    " '06:30:01', 12.35, -1, 'ABD', NULL);";

const char* const kIndexes[][2] = {
    {"ByInt", "+INT\0\0"}, {"ByVarCI", "+VAR\0+INT\0\0"}, {"ByDateDesc", "-D\0+TS\0\0"},
    {"ByDec", "+DEC\0-BIG\0+FIX\0\0"}, {"ByBin", "+VBIN\0+BIN\0+SGL\0\0"}, {"ByTiny", "+TINY\0-DBL\0+CURR\0+T\0\0"},
};
constexpr std::uint32_t kIndexFlags[] = {0, 0, 0x10000, 0, 0x10000, 0};

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "rcx_fuzz: setting up failed: %s\n", what);
    std::abort();
  }
}

std::uint32_t KeySpecLength(const char* spec) {
  std::uint32_t n = 0;
  while (spec[n] != '\0') n += static_cast<std::uint32_t>(std::strlen(spec + n)) + 1;
  return n + 1;
}

struct Fixture {
  std::string home;
  std::uint32_t ses = 0, db = 0, table = 0;

  Fixture() {
    char pattern[] = "/tmp/kxrcxfuzz-XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "mkdtemp");
    home = pattern;
    setenv("KX_ENGINE_HOME", home.c_str(), 1);
    TSqlDbFlags flags = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    Require(SQLAddDatabaseName2("FUZZ", flags, 1, "", 1, "", 0, "", "") == 0, "named database");
    Require(VoskBeginSession(&ses, "", "", "") == 0, "session");
    Require(VoskOpenDatabase(ses, "FUZZ", &db, 0, "", "") == 0, "database");
    std::uint32_t h = 0;
    Require(VoskCreateTable(ses, db, "ALLC", &h) == 0, "table");
    for (const Column& c : kColumns) {
      RCX_COLUMNDEF def{};
      def.Struct = sizeof def;
      def.coltyp = c.coltyp;
      def.Max = c.max;
      def.Precision = c.precision;
      def.Scale = c.scale;
      std::uint32_t id = 0;
      Require(VoskCreateColumn(ses, h, c.name, &def, &id) == 0, c.name);
    }
    Require(VoskCloseTable(ses, h) == 0, "making the table");
    Require(VoskOpenTable(ses, db, "ALLC", 0, 0, &h) == 0, "opening the table");
    for (std::size_t i = 0; i < sizeof kIndexes / sizeof kIndexes[0]; ++i)
      Require(VoskCreateIndex(ses, h, kIndexes[i][0], kIndexFlags[i], kIndexes[i][1],
                              static_cast<std::int32_t>(KeySpecLength(kIndexes[i][1])), 0) == 0,
              kIndexes[i][0]);
    Require(VoskCloseTable(ses, h) == 0, "closing the table");

    kxstore::ResolvedDb r;
    Require(kxstore::resolveDatabase(home, "FUZZ", r, false) == kxstore::DbStatus::ok, "resolving");
    sqlite3* raw = nullptr;
    Require(sqlite3_open(r.file.c_str(), &raw) == SQLITE_OK, "raw open");
    Require(kxstore::installExtensions(raw) == SQLITE_OK, "collations");
    const int rc = sqlite3_exec(raw, kRows, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) std::fprintf(stderr, "%s\n", sqlite3_errmsg(raw));
    sqlite3_close(raw);
    Require(rc == SQLITE_OK, "rows");
    Require(VoskOpenTable(ses, db, "ALLC", 0, 0, &table) == 0, "the fuzzed cursor");
  }
  ~Fixture() {
    VoskEndSession(ses);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }
  // `n` bytes in a buffer of exactly that size (the input's bytes, then zeros).
  std::unique_ptr<std::uint8_t[]> bytes(std::size_t n) {
    auto b = std::make_unique<std::uint8_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = byte();
    return b;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// A column id: mostly a real one, sometimes 0 or past the last.
std::uint32_t ColumnId(Input& in) {
  const std::uint8_t b = in.byte();
  if (b >= 0xF0) return b == 0xFF ? in.u32() : b - 0xF0 + kColumnCount;
  return b % (kColumnCount + 1);
}

// A value length: usually a class's size, sometimes anything up to 300 bytes.
std::uint16_t Length(Input& in) {
  static constexpr std::uint16_t kSizes[] = {0, 1, 2, 4, 6, 8, 16, 38, 10, 3};
  const std::uint8_t b = in.byte();
  return b < 200 ? kSizes[b % 10] : static_cast<std::uint16_t>((b - 200) * 6);
}

struct Terms {
  std::vector<RCX_FilterStruct> terms;
  std::vector<std::unique_ptr<std::uint8_t[]>> constants;

  Terms(Input& in, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      RCX_FilterStruct t{};
      const std::uint8_t kind = in.byte();
      t.IsColumn = kind < 0xF0 ? kind % 4 : kind;
      t.ColumnId = ColumnId(in);
      const std::uint8_t link = in.byte();
      t.ExprWithNextTerm = static_cast<std::uint8_t>(link < 0xF0 ? (link % 3) | (link & 0x80) : link);
      const std::uint8_t cmp = in.byte();
      t.CompareCode = static_cast<std::uint8_t>(cmp < 0xF0 ? (cmp % 7) | (cmp & 0x80) : cmp);
      t.CompColumnId = ColumnId(in);
      t.ConstLen = Length(in);
      if (in.byte() & 1) {
        constants.push_back(in.bytes(t.ConstLen));
        t.pConst = constants.back().get();
      }
      terms.push_back(t);
    }
  }
};

void Walk(Fixture& f, Input& in) {
  const std::uint32_t h = f.table;
  const std::uint8_t moves = in.byte() % 16;
  for (std::uint8_t i = 0; i < moves; ++i) {
    static constexpr std::uint32_t kCodes[] = {RCX_MoveFirst, RCX_MoveNext, RCX_MovePrev, RCX_MoveLast};
    const std::uint8_t b = in.byte();
    if (b < 0xF0) {
      (void)VoskMove(f.ses, h, kCodes[b % 4]);
    } else if (b < 0xF4) {
      std::int32_t v = 0;
      (void)VoskFindPercentage(h, &v);
      (void)VoskGetByPercentage(h, static_cast<std::int32_t>(in.u16()));
    } else {
      char buf[64];
      std::uint32_t len = 0;
      (void)VoskRetrieveColumn(f.ses, h, ColumnId(in), buf, in.byte() % sizeof buf, &len, nullptr);
    }
  }
}

std::vector<std::int32_t> Bookmarks(Fixture& f, bool forward) {
  std::vector<std::int32_t> out;
  std::uint32_t code = forward ? RCX_MoveFirst : RCX_MoveLast;
  std::int32_t r;
  while ((r = VoskMove(f.ses, f.table, code)) == 0) {
    std::uint8_t b[4];
    std::int32_t len = 0;
    if (VoskGetBookmark(f.ses, f.table, b, 4, &len) != 0) __builtin_trap();
    std::int32_t v;
    std::memcpy(&v, b, 4);
    out.push_back(v);
    if (out.size() > 64) __builtin_trap();  // six records
    code = forward ? RCX_MoveNext : RCX_MovePrev;
  }
  if (r != -1603) out.push_back(r);  // an error status ends the walk the same way both times
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  Input in(data, size);
  const std::uint32_t h = f.table;

  const std::uint8_t index = in.byte() % (sizeof kIndexes / sizeof kIndexes[0] + 1);
  (void)VoskSetTableIndex(f.ses, h, index == 0 ? "" : kIndexes[index - 1][0]);

  std::vector<std::int32_t> tags;
  const std::uint8_t chains = in.byte() % 4;
  for (std::uint8_t c = 0; c < chains; ++c) {
    const std::uint8_t n = in.byte();
    Terms terms(in, n % 9);
    std::int32_t tag = 0;
    const std::int32_t count = n >= 0xF8 ? static_cast<std::int32_t>(terms.terms.size()) - (n - 0xF8) : std::int32_t(terms.terms.size());
    if (VoskSetFilterOnColumns(h, terms.terms.data(), count < 0 ? 0 : count, &tag, in.byte() & 1) == 0) {
      if (tag == 0) __builtin_trap();
      tags.push_back(tag);
    }
  }

  const std::uint8_t keys = in.byte() % 6;
  for (std::uint8_t k = 0; k < keys; ++k) {
    const std::uint32_t column = ColumnId(in);
    const std::int32_t kind = static_cast<std::int8_t>(in.byte()) % 6;
    const std::uint16_t length = Length(in);
    const bool nil = in.byte() & 1;
    auto value = in.bytes(length);
    (void)VoskMakeFilterKey(h, column, kind, nil ? nullptr : value.get(), length, in.u16() & 0x1FF);
  }

  const std::uint8_t range = in.byte();
  if (range & 1) {
    Terms start(in, (range >> 1) % 5), end(in, (range >> 4) % 5);
    (void)VoskSetRange(h, start.terms.data(), std::int32_t(start.terms.size()), end.terms.data(),
                       std::int32_t(end.terms.size()));
  }

  Walk(f, in);

  // The oracle: the search key only positions, so without it both walks and the count agree.
  (void)VoskCancelFilterKey(h, RCX_KEY_SEARCH);
  const std::vector<std::int32_t> forward = Bookmarks(f, true);
  std::vector<std::int32_t> backward = Bookmarks(f, false);
  if (forward.empty() || forward.back() > 0) {  // both walks ended normally
    std::vector<std::int32_t> reversed(backward.rbegin(), backward.rend());
    if (reversed != forward) __builtin_trap();
    std::int32_t count = -1;
    if (VoskGetRecordCount(h, &count) == 0 && count != static_cast<std::int32_t>(forward.size())) __builtin_trap();
  }

  for (std::int32_t tag : tags)
    if (VoskRemoveFilterFromColumns(h, tag, 0) != 0) __builtin_trap();
  (void)VoskCancelRange(h);
  for (std::int32_t kind = 0; kind <= 4; ++kind) (void)VoskCancelFilterKey(h, kind);
  return 0;
}
