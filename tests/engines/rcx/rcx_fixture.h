// Shared set-up for the record manager's tests: a private engine home with one named database,
// a session on it, and small helpers that build tables and move values through the C interface.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/rcx/rcx.h"
#include "engines/store/dbnames.h"
#include "tests/support/engine_home.h"

namespace rcxtest {

// Column types as the table component creates them (native type << 8 | class).
inline constexpr std::uint32_t kString = 0x0B68;   // variable text
// Each constant packs a native type in the high byte and a class in the low byte, in the form the
// table component passes to VoskCreateColumn.
inline constexpr std::uint32_t kFixed = 0x000A;    // fixed text
inline constexpr std::uint32_t kSmallint = 0x0103;
inline constexpr std::uint32_t kInteger = 0x0104;
inline constexpr std::uint32_t kWord = 0x0E03;
inline constexpr std::uint32_t kBoolean = 0x0701;
inline constexpr std::uint32_t kFloat = 0x0207;
inline constexpr std::uint32_t kSingle = 0x0206;
inline constexpr std::uint32_t kCurrency = 0x1367;
inline constexpr std::uint32_t kBcd = 0x0867;
inline constexpr std::uint32_t kDate = 0x0365;
inline constexpr std::uint32_t kTime = 0x0466;
inline constexpr std::uint32_t kDateTime = 0x1408;
inline constexpr std::uint32_t kBytes = 0x0009;
inline constexpr std::uint32_t kVarBytes = 0x0A6A;
inline constexpr std::uint32_t kAutoInc = 0x0F04;
inline constexpr std::uint32_t kBlob = 0x150B;
inline constexpr std::uint32_t kMemo = 0x150C;
inline constexpr std::uint32_t kLargeint = 0x0167;

// One column definition for makeTable; the members after coltyp are copied into RCX_COLUMNDEF
// unchanged, and the defaults give no flags, no default value and zero precision and scale.
struct Col {
  const char* name;
  std::uint32_t coltyp;
  std::uint32_t max;
  std::uint32_t grbit = 0;
  const char* def = nullptr;
  std::int16_t precision = 0;
  std::int16_t scale = 0;
};

// One index for makeTable; flags goes to VoskCreateIndex as is, and fields becomes the key
// specification through keySpec.
struct Idx {
  const char* name;
  std::uint32_t flags;
  std::vector<std::string> fields;  // "-NAME" for descending
};

// The key specification VoskCreateIndex takes: {sign, name, 0}... 0.
inline std::string keySpec(const std::vector<std::string>& fields) {
  // Example: {"ID", "-NAME"} gives "+ID\0-NAME\0\0"; an empty list gives a single NUL.
  std::string s;
  for (const auto& f : fields) {
    // A field that already starts with '-' keeps its own sign; any other field gets '+'.
    if (f[0] == '-') s += f;
    else s += "+" + f;
    // Each name is NUL-terminated, and a final extra NUL ends the list.
    s += '\0';
  }
  s += '\0';
  return s;
}

// Copies four bytes into a host-order integer; memcpy avoids an unaligned read from the byte
// buffer.
inline std::uint32_t le32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class RcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addDatabase("TESTDB");
    // The database name must be registered before it can be opened, so it is added first; ASSERT
    // stops the test if either call fails.
    ASSERT_EQ(VoskBeginSession(&ses, "", "", ""), 0);
    ASSERT_EQ(VoskOpenDatabase(ses, dbString("TESTDB").c_str(), &db, 0, "", ""), 0);
  }
  void TearDown() override {
    // Tests that end the session themselves set ses to 0, so it is not ended twice.
    if (ses) VoskEndSession(ses);
  }

  // Builds the string VoskOpenDatabase receives: "localhost", a tab, then the name.
  static std::string dbString(const std::string& name) { return "localhost\t" + name; }

  void addDatabase(const std::string& name) {
    TSqlDbFlags flags = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SQLAddDatabaseName2(name.c_str(), flags, 1, "", 1, "", 0, "", ""), 0);
  }

  // Resolves a database name to its file under this test's engine home, so a test can read or
  // damage that file directly.
  std::string fileOf(const std::string& name) const {
    kxstore::ResolvedDb r;
    EXPECT_EQ(kxstore::resolveDatabase(home.home(), name, r, false), kxstore::DbStatus::ok);
    return r.file;
  }

  // Creates a table with the table component's call sequence and returns it opened (mode 0).
  std::uint32_t makeTable(const char* name, const std::vector<Col>& cols, const std::vector<Idx>& idx = {},
                          std::uint32_t session = 0, std::uint32_t database = 0) {
    // A zero session or database means the fixture's own, so the same helper can also build tables
    // through other connections.
    std::uint32_t s = session ? session : ses, d = database ? database : db;
    std::uint32_t h = 0;
    EXPECT_EQ(VoskCreateTable(s, d, name, &h), 0);
    for (const auto& c : cols) {
      RCX_COLUMNDEF def{};
      def.Struct = sizeof def;
      def.coltyp = c.coltyp;
      def.Max = c.max;
      def.Precision = c.precision;
      def.Scale = c.scale;
      def.grbit = c.grbit;
      def.pDefault = c.def;
      std::uint32_t id = 0;
      EXPECT_EQ(VoskCreateColumn(s, h, c.name, &def, &id), 0) << c.name;
    }
    // Columns are added on the handle from VoskCreateTable; the table is then closed and opened
    // again in mode 0, and indexes are created only on that reopened handle.
    EXPECT_EQ(VoskCloseTable(s, h), 0);
    EXPECT_EQ(VoskOpenTable(s, d, name, 0, 0, &h), 0);
    for (const auto& i : idx) {
      std::string spec = keySpec(i.fields);
      // spec.size() counts the embedded NULs, so the whole key list is passed.
      EXPECT_EQ(VoskCreateIndex(s, h, i.name, i.flags, spec.data(), std::int32_t(spec.size()), 0), 0) << i.name;
    }
    return h;
  }

  // ---- Values in interface format ----
  static std::string i16(int v) {
    // Keeps only the low 16 bits; for example, 70000 becomes 4464.
    std::string s(2, '\0');
    std::int16_t x = std::int16_t(v);
    std::memcpy(s.data(), &x, 2);
    return s;
  }
  static std::string i32(std::int32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
  }
  static std::string f64(double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
  }
  static std::string text(const std::string& t, size_t size) {
    // Pads with NULs or cuts to exactly size bytes; for example, ("abc", 5) gives "abc\0\0".
    std::string s = t;
    s.resize(size, '\0');
    return s;
  }
  static std::string date(int y, int m, int d) {
    RCX_DATE x{std::int16_t(y), std::uint16_t(m), std::uint16_t(d)};
    return std::string(reinterpret_cast<char*>(&x), sizeof x);
  }

  // Sends every byte of the string, and its length, as the column value.
  void set(std::uint32_t h, std::uint32_t col, const std::string& bytes, std::uint32_t session = 0) {
    EXPECT_EQ(VoskSetColumn(session ? session : ses, h, col, bytes.data(), std::uint32_t(bytes.size()), 0, 0, nullptr), 0)
        << "column " << col;
  }
  void setNull(std::uint32_t h, std::uint32_t col) { EXPECT_EQ(VoskSetColumn(ses, h, col, nullptr, 0, 0, 1, nullptr), 0); }

  // Inserts a record of (int, text) values into columns 1 and 2.
  std::int32_t insertIntText(std::uint32_t h, std::int32_t n, const std::string& t, size_t textSize = 30) {
    // If preparing the insert fails, its status is returned and no column is set.
    std::int32_t r = VoskInitUpdate(ses, h, RCX_INIT_INSERT);
    if (r) return r;
    set(h, 1, i32(n));
    set(h, 2, text(t, textSize));
    // Failed sets are only recorded by EXPECT, so the update still runs and its status is
    // returned.
    return VoskUpdateRecord(ses, h);
  }

  std::int32_t getInt(std::uint32_t h, std::uint32_t col, std::int32_t* status = nullptr) {
    // The buffer starts zeroed, so a failed retrieval reads back as 0 unless the engine wrote
    // something.
    unsigned char b[16] = {};
    std::uint32_t n = 0;
    std::int32_t r = VoskRetrieveColumn(ses, h, col, b, 4, &n, nullptr);
    // When the caller asks for the status, it is handed back unchecked; otherwise a nonzero status
    // fails the test.
    if (status) *status = r;
    else EXPECT_EQ(r, 0);
    std::int32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  std::string getText(std::uint32_t h, std::uint32_t col, std::uint32_t size = 64, std::int32_t* status = nullptr) {
    // The one extra byte lets strnlen look at n+1 bytes; the 'X' fill shows any byte the engine
    // did not write.
    std::vector<char> b(size + 1, 'X');
    std::uint32_t n = 0;
    std::int32_t r = VoskRetrieveColumn(ses, h, col, b.data(), size, &n, nullptr);
    if (status) *status = r;
    else EXPECT_EQ(r, 0);
    // A failure comes back as text, for example "<-1603>", so it can be compared like any value.
    if (r != 0) return "<" + std::to_string(r) + ">";
    // Stops at the first NUL, which removes the padding from fixed-size text.
    return std::string(b.data(), strnlen(b.data(), n + 1));
  }
  std::int32_t bookmarkOf(std::uint32_t h) {
    unsigned char b[4];
    std::int32_t len = 0;
    // A bookmark here is four bytes, read back as one integer.
    EXPECT_EQ(VoskGetBookmark(ses, h, b, 4, &len), 0);
    return std::int32_t(le32(b));
  }
  std::int32_t gotoBookmark(std::uint32_t h, std::int32_t b) { return VoskGotoBookmark(ses, h, &b, 4); }

  // Walks the cursor in a direction and collects column `col` as integers.
  std::vector<std::int32_t> walkInts(std::uint32_t h, std::uint32_t col, bool forward = true) {
    std::vector<std::int32_t> out;
    // Starts at one end, then steps the same way until a move returns a nonzero status.
    std::uint32_t code = forward ? RCX_MoveFirst : RCX_MoveLast;
    std::int32_t r;
    while ((r = VoskMove(ses, h, code)) == 0) {
      out.push_back(getInt(h, col));
      code = forward ? RCX_MoveNext : RCX_MovePrev;
    }
    // The walk must end with status -1603; any other status fails the test.
    EXPECT_EQ(r, -1603);
    return out;
  }
  std::vector<std::string> walkTexts(std::uint32_t h, std::uint32_t col, bool forward = true) {
    std::vector<std::string> out;
    std::uint32_t code = forward ? RCX_MoveFirst : RCX_MoveLast;
    std::int32_t r;
    while ((r = VoskMove(ses, h, code)) == 0) {
      out.push_back(getText(h, col));
      code = forward ? RCX_MoveNext : RCX_MovePrev;
    }
    EXPECT_EQ(r, -1603);
    return out;
  }

  // Fetches the message text for a status from the given session, or from the fixture's session
  // when none is given.
  std::string extText(std::int32_t code, std::uint32_t session = 0) {
    char buf[5120];
    std::uint32_t len = 0;
    VoskGetExtErrStr(session ? session : ses, code, buf, sizeof buf, &len);
    return buf;
  }

  // The private engine home that holds the registered databases and their files.
  kxtest::EngineHome home;
  // Zero means no session or database is open.
  std::uint32_t ses = 0;
  std::uint32_t db = 0;
};

}  // namespace rcxtest
