// The catalogue through the C interface: list tables, definitions, owners and options, and the
// metadata of tables made by plain SQL.
#include "tests/engines/rcx/rcx_fixture.h"

#include "engines/store/catalog.h"

#include <functional>

namespace rcxtest {
namespace {

// Fixture whose helpers open a catalogue list through the C interface and read every row back as
// strings, so a test can compare a whole list with one EXPECT_EQ.
class CatalogApiTest : public RcxTest {
 protected:
  // Walks a list table and returns, per row, the listed columns as text (numbers in decimal).
  std::vector<std::vector<std::string>> walkList(std::uint32_t list, const std::vector<std::pair<std::uint32_t, int>>& cols) {
    // Each inner vector is one row, with the requested columns in the order given in cols.
    std::vector<std::vector<std::string>> rows;
    std::int32_t r;
    // The first move is RCX_MoveFirst, and the code switches to RCX_MoveNext inside the loop, so
    // every later move steps forward.
    std::uint32_t code = RCX_MoveFirst;
    // The loop stops on any nonzero status, and the check after it requires that status to be
    // -1603, so any other failure fails the test.
    while ((r = VoskMove(ses, list, code)) == 0) {
      code = RCX_MoveNext;
      std::vector<std::string> row;
      // A size of 1024 reads the column as text. Any other size is the byte width of a number,
      // either 4 or 2 here.
      for (auto [id, size] : cols) {
        // The buffer holds 1024 bytes, the same size that text reads pass, so a text column cannot
        // write past it.
        char b[1024];
        std::uint32_t n = 0;
        EXPECT_EQ(VoskRetrieveColumn(ses, list, id, b, std::uint32_t(size), &n, nullptr), 0);
        if (size == 1024) {
          // strnlen stops at the end of the buffer even if no terminating zero was written.
          row.emplace_back(b, strnlen(b, sizeof b));
        } else {
          std::int32_t v = 0;
          // v starts at 0 and takes at most 4 of the n bytes reported, so a 2-byte value fills
          // only its low bytes.
          std::memcpy(&v, b, std::min<std::uint32_t>(n, 4));
          // On a little-endian host, a smallint of -1 copies in as 65535, and the cast through
          // int16_t gives back -1.
          if (size == 2) v = std::int16_t(v);
          row.push_back(std::to_string(v));
        }
      }
      rows.push_back(row);
    }
    // -1603 is the status a walk must end with after its last row.
    EXPECT_EQ(r, -1603);
    // Each helper call opens its own list and closes it here, so no list stays open between calls.
    EXPECT_EQ(VoskCloseTable(ses, list), 0);
    return rows;
  }
  using Rows = std::vector<std::vector<std::string>>;

  // Lists every table of the database with its name, object type and flags.
  Rows tables() {
    RCX_TABLELIST l{};
    // Struct carries the caller's structure size. A wrong size is refused with -1003, as the test
    // below shows with 37.
    l.Struct = sizeof l;
    EXPECT_EQ(VoskGetDatabaseTableInfo(ses, db, &l), 0);
    return walkList(l.TableId, {{l.ColumnIdObjectName, 1024}, {l.ColumnIdObjTyp, 4}, {l.ColumnIdFlags, 4}});
  }
  // Returns one row per column: name, id, type, cbMax, grBit, scale and precision. Scale and
  // precision are read as 2-byte numbers.
  Rows columns(std::uint32_t h) {
    RCX_COLUMNLIST l{};
    l.Struct = sizeof l;
    EXPECT_EQ(VoskGetTableColumnInfo(ses, h, &l), 0);
    return walkList(l.TableId, {{l.ColumnIdColumnName, 1024},
                                {l.ColumnIdColumnId, 4},
                                {l.ColumnIdColTyp, 4},
                                {l.ColumnIdcbMax, 4},
                                {l.ColumnIdgrBit, 4},
                                {l.ColumnIdScale, 2},
                                {l.ColumnIdPrecision, 2}});
  }
  // Returns one row per index segment. A name limits the list to that index, and nullptr lists
  // every index.
  Rows indexes(std::uint32_t h, const char* name = nullptr) {
    RCX_INDEXLIST l{};
    l.Struct = sizeof l;
    EXPECT_EQ(VoskGetTableIndexInfo(ses, h, name, &l), 0);
    return walkList(l.TableId, {{l.ColumnIdIndexName, 1024},
                                {l.ColumnIdgrBitIndex, 4},
                                {l.ColumnIdiColumn, 4},
                                {l.ColumnIdColumnId, 4},
                                {l.ColumnIdgrBitColumn, 4},
                                {l.ColumnIdColumnName, 1024}});
  }
};

TEST_F(CatalogApiTest, ListsDescribeTablesColumnsAndIndexSegments) {
  // AMOUNT passes 10 and 2 last, which the column list reports back as precision 10 and scale 2.
  std::uint32_t h = makeTable("Customer", {{"ID", kInteger, 4, RCX_COL_REQUIRED},
                                           {"NAME", kString, 30},
                                           {"CITY", kString, 20},
                                           {"BORN", kDate, 4},
                                           {"AMOUNT", kBcd, 10, 0, nullptr, 10, 2}},
                              {{"ByCity", 0, {"-CITY", "NAME"}}, {"PK", RCX_IDX_PRIMARY | RCX_IDX_CASE_SENSITIVE, {"ID"}}});
  Rows t = tables();
  ASSERT_FALSE(t.empty());
  bool found = false;
  for (const auto& row : t) {
    if (row[0] == "Customer") {
      found = true;
      // Customer is an ordinary table, so its flags are 0.
      EXPECT_EQ(row[2], "0");
    }
    if (row[0].rfind("kx_", 0) == 0) {
      // Flags are printed as a signed int32, so a high bit set appears negative. stoll parses the
      // text and the uint32_t cast wraps it back for the comparison.
      EXPECT_EQ(std::uint32_t(std::stoll(row[2])), RCX_TABLE_SYSTEM) << row[0];
    }
  }
  EXPECT_TRUE(found);

  Rows c = columns(h);
  // Only ID, declared RCX_COL_REQUIRED, lists a grBit of 36; the other columns list 32. BORN was
  // declared with size 4 but is listed as 6.
  Rows wantColumns = {
      {"ID", "1", std::to_string(0x0104), "4", "36", "0", "0"},
      {"NAME", "2", std::to_string(0x0B68), "30", "32", "0", "0"},
      {"CITY", "3", std::to_string(0x0B68), "20", "32", "0", "0"},
      {"BORN", "4", std::to_string(0x0365), "6", "32", "0", "0"},  // the date record's size
      {"AMOUNT", "5", std::to_string(0x0867), "38", "32", "2", "10"},
  };
  EXPECT_EQ(c, wantColumns);

  // One row per segment; the primary index first; iColumn is the position in the index.
  Rows i = indexes(h);
  // PK was created second but is listed first, and RCX_IDX_UNIQUE is added to its flags. The "-"
  // in "-CITY" gives that segment a grBitColumn of 1.
  Rows wantIndexes = {
      {"PK", std::to_string(RCX_IDX_PRIMARY | RCX_IDX_UNIQUE | RCX_IDX_CASE_SENSITIVE), "0", "1", "0", "ID"},
      {"ByCity", "0", "0", "3", "1", "CITY"},  // descending, case-insensitive text
      {"ByCity", "0", "1", "2", "0", "NAME"},
  };
  EXPECT_EQ(i, wantIndexes);
  // Index names match regardless of case, so "bycity" finds both ByCity segments.
  EXPECT_EQ(indexes(h, "bycity").size(), 2u);
  RCX_INDEXLIST l{};
  l.Struct = sizeof l;
  // An unknown index name answers -1404, the same status as deleting an index that is already
  // gone.
  EXPECT_EQ(VoskGetTableIndexInfo(ses, h, "Nope", &l), -1404);
  // 37 is not the structure's size, so the call is refused before any list is made.
  l.Struct = 36 + 1;
  EXPECT_EQ(VoskGetTableIndexInfo(ses, h, nullptr, &l), -1003);
  // A list table walks like a table but takes no other calls.
  RCX_TABLELIST tl{};
  tl.Struct = sizeof tl;
  ASSERT_EQ(VoskGetDatabaseTableInfo(ses, db, &tl), 0);
  // A list table moves and counts records, but it refuses InitUpdate with -1001.
  EXPECT_EQ(VoskInitUpdate(ses, tl.TableId, 0), -1001);
  std::int32_t count = 0;
  EXPECT_EQ(VoskGetRecordCount(tl.TableId, &count), 0);
  // No table was created since the first walk, so the count equals the rows read there.
  EXPECT_EQ(std::size_t(count), t.size());
  EXPECT_EQ(VoskCloseTable(ses, tl.TableId), 0);
}

TEST_F(CatalogApiTest, CreatingDeletingAndRenaming) {
  std::uint32_t h = makeTable("T", {{"A", kInteger, 4}, {"B", kString, 10}, {"M", kMemo, 0}});
  std::uint32_t x = 0;
  // Table names clash regardless of case: "t" collides with "T", and x stays 0 after the failure.
  EXPECT_EQ(VoskCreateTable(ses, db, "t", &x), -1303);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(VoskCreateTable(ses, db, "", &x), -1002);
  // The empty name and the name of a kx_ catalogue table are both refused as invalid names.
  EXPECT_EQ(VoskCreateTable(ses, db, "kx_tables", &x), -1002);
  // Columns: classes, sizes, names.
  ASSERT_EQ(VoskCreateTable(ses, db, "New", &x), 0);
  RCX_COLUMNDEF def{};
  def.Struct = sizeof def;
  def.coltyp = 0x0B99;  // class 0x99 does not exist
  def.Max = 4;
  std::uint32_t id = 0;
  EXPECT_EQ(VoskCreateColumn(ses, x, "Q", &def, &id), -1511);
  def.coltyp = kString;
  def.Max = 0;
  // A string column with Max 0 is refused.
  EXPECT_EQ(VoskCreateColumn(ses, x, "Q", &def, &id), -1003);
  def.Max = 5;
  ASSERT_EQ(VoskCreateColumn(ses, x, "Q", &def, &id), 0);
  // The first column of a new table gets id 1.
  EXPECT_EQ(id, 1u);
  // Column names clash regardless of case as well, so "q" after "Q" is a duplicate.
  EXPECT_EQ(VoskCreateColumn(ses, x, "q", &def, &id), -1508);
  // A Struct smaller than the column definition is refused with -1003.
  def.Struct = 28;
  EXPECT_EQ(VoskCreateColumn(ses, x, "R", &def, &id), -1003);
  ASSERT_EQ(VoskCloseTable(ses, x), 0);
  ASSERT_EQ(VoskCreateTable(ses, db, "Empty", &x), 0);
  EXPECT_EQ(VoskCloseTable(ses, x), -1507);  // a table needs a column; nothing is made
  // Because closing refused the table, it was never created, and opening it answers -1305.
  EXPECT_EQ(VoskOpenTable(ses, db, "Empty", 0, 0, &x), -1305);

  // Indexes: key specifications, flags and refusals.
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::string spec;
    // When len exceeds the spec, the case loop pads the spec with zeros to len bytes before the
    // call.
    std::int32_t len;  // -1: the key specification's own length
    std::int32_t status;
  } cases[] = {
      {"I1", 0, keySpec({"A", "-B"}), -1, 0},
      {"I1", 0, keySpec({"A"}), -1, -1403},
      {"P1", RCX_IDX_PRIMARY, keySpec({"A"}), -1, 0},
      {"P2", RCX_IDX_PRIMARY, keySpec({"B"}), -1, -1402},
      {"I2", 0, keySpec({"Z"}), -1, -1507},
      {"I3", 0, keySpec({"M"}), -1, -1513},
      {"I4", 0, std::string("*A\0\0", 4), -1, -1003},
      {"I5", 0, std::string("+AB", 3), -1, -1003},             // not terminated within the length
      {"I6", 0, keySpec({"B"}), 20, 0},                        // a length past the end stops at the final zero
      {"I7", 0, keySpec({"B"}).substr(0, 3), 3, 0},            // the final zero cut off
      {"", 0, keySpec({"A"}), -1, -1002},
  };
  for (const auto& c : cases) {
    std::string spec = c.spec;
    // A negative len stands for the spec's own size. For example, I6 passes 20, and the next line
    // pads its spec to 20 bytes so the call reads only inside the string.
    std::int32_t len = c.len < 0 ? std::int32_t(spec.size()) : c.len;
    spec.resize(std::max<size_t>(spec.size(), size_t(len)), '\0');
    EXPECT_EQ(VoskCreateIndex(ses, h, c.name, c.flags, spec.data(), len, 0), c.status) << c.name;
  }
  ASSERT_EQ(insertIntText(h, 1, "x", 10), 0);
  ASSERT_EQ(insertIntText(h, 2, "x", 10), 0);
  std::string spec = keySpec({"B"});
  // Both rows hold B = "x", so a unique index on B cannot be built and is refused with -1605.
  EXPECT_EQ(VoskCreateIndex(ses, h, "UB", RCX_IDX_UNIQUE, spec.data(), std::int32_t(spec.size()), 0), -1605);
  ASSERT_EQ(VoskSetTableIndex(ses, h, "I1"), 0);
  // The index currently in use can be deleted, and the cursor then walks both rows in bookmark
  // order.
  ASSERT_EQ(VoskDeleteIndex(ses, h, "I1"), 0);
  EXPECT_EQ(VoskDeleteIndex(ses, h, "I1"), -1404);
  EXPECT_EQ(walkInts(h, 1).size(), 2u);  // back to bookmark order

  // Renaming and deleting.
  ASSERT_EQ(VoskRenameTable(h, "T2"), 0);
  // After the rename, the cursor opened before it still moves.
  EXPECT_EQ(VoskMove(ses, h, RCX_MoveFirst), 0);
  std::uint32_t other = 0;
  ASSERT_EQ(VoskOpenTable(ses, db, "T2", 0, 0, &other), 0);
  // Renaming is refused with -1304 while a second cursor is open on the table.
  EXPECT_EQ(VoskRenameTable(h, "T3"), -1304);
  // The target name New already exists, which gives the same -1303 as creating a duplicate table.
  EXPECT_EQ(VoskRenameTable(other, "New"), -1303);
  // Deleting the table is refused with -4914 while cursors on it are still open.
  EXPECT_EQ(VoskDeleteTable(ses, db, "T2"), -4914);
  ASSERT_EQ(VoskCloseTable(ses, other), 0);
  ASSERT_EQ(VoskCloseTable(ses, h), 0);
  // Once both cursors are closed, deletion succeeds and finds the table regardless of case.
  EXPECT_EQ(VoskDeleteTable(ses, db, "t2"), 0);
  EXPECT_EQ(VoskDeleteTable(ses, db, "T2"), -1305);
  // The catalogue table kx_tables cannot be deleted; this answers -1907, the same status the owner
  // checks give.
  EXPECT_EQ(VoskDeleteTable(ses, db, "kx_tables"), -1907);
  // Columns added to an existing table.
  ASSERT_EQ(VoskOpenTable(ses, db, "New", 0, 0, &h), 0);
  def.Struct = sizeof def;
  def.coltyp = kInteger;
  def.Max = 4;
  // The default is given as text and is read back as the integer 7.
  def.pDefault = "7";
  ASSERT_EQ(VoskCreateColumn(ses, h, "ADDED", &def, &id), 0);
  // New already has Q as column 1, so the added column becomes 2.
  EXPECT_EQ(id, 2u);
  ASSERT_EQ(VoskInitUpdate(ses, h, 0), 0);
  // The record buffer from InitUpdate already holds the default before any column is set.
  EXPECT_EQ(getInt(h, 2), 7);
}

// Every entry that takes a name applies one rule: whether it makes, opens, finds or drops,
// a name that is too long or holds a control character is an invalid name, never "not found".
TEST_F(CatalogApiTest, EveryEntryTakingANameRefusesTheSameInvalidNames) {
  const std::string longest(128, 'N');
  // 128 bytes is the longest name accepted; the bad names below include one of 129 bytes.
  std::uint32_t t = makeTable(longest.c_str(), {{"ID", kInteger, 4}}, {{"BYID", 0, {"ID"}}});
  ASSERT_NE(t, 0u);
  std::uint32_t defining = 0;
  // DEFINING is left open, still being defined, so that CreateColumn has a table to add to.
  ASSERT_EQ(VoskCreateTable(ses, db, "DEFINING", &defining), 0);

  const std::string tooLong(129, 'N');
  const std::string bad[] = {tooLong, "A\tB", "line\nbreak"};
  struct Entry {
    const char* what;
    std::function<std::int32_t(const char*)> call;
  };
  RCX_COLUMNDEF col{};
  col.Struct = sizeof col;
  col.coltyp = kInteger;
  col.Max = 4;
  const std::string spec = keySpec({"ID"});
  std::uint32_t out = 0;
  RCX_INDEXLIST list{};
  list.Struct = sizeof list;
  // The lambdas capture out, col, spec and list by reference, so all calls share those objects.
  const std::vector<Entry> entries = {
      {"CreateTable", [&](const char* n) { return VoskCreateTable(ses, db, n, &out); }},
      {"OpenTable", [&](const char* n) { return VoskOpenTable(ses, db, n, 0, 0, &out); }},
      {"DeleteTable", [&](const char* n) { return VoskDeleteTable(ses, db, n); }},
      {"RenameTable", [&](const char* n) { return VoskRenameTable(t, n); }},
      {"CreateColumn", [&](const char* n) { return VoskCreateColumn(ses, defining, n, &col, &out); }},
      {"CreateIndex", [&](const char* n) { return VoskCreateIndex(ses, t, n, 0, spec.data(), std::int32_t(spec.size()), 0); }},
      {"DeleteIndex", [&](const char* n) { return VoskDeleteIndex(ses, t, n); }},
      {"SetTableIndex", [&](const char* n) { return VoskSetTableIndex(ses, t, n); }},
      {"GetTableIndexInfo", [&](const char* n) { return VoskGetTableIndexInfo(ses, t, n, &list); }},
  };
  // Every entry is called with every bad name, and each call must answer -1002.
  for (const auto& e : entries)
    for (const auto& name : bad) EXPECT_EQ(e.call(name.c_str()), -1002) << e.what << " with a name of " << name.size() << " bytes";

  // The longest valid name works everywhere.
  EXPECT_EQ(VoskCloseTable(ses, t), 0);
  ASSERT_EQ(VoskOpenTable(ses, db, longest.c_str(), 0, 0, &t), 0);
  EXPECT_EQ(VoskSetTableIndex(ses, t, "BYID"), 0);
  EXPECT_EQ(VoskCloseTable(ses, t), 0);
  EXPECT_EQ(VoskDeleteTable(ses, db, longest.c_str()), 0);
  // Giving DEFINING a column lets the close succeed; an empty table is refused, as Empty was.
  EXPECT_EQ(VoskCreateColumn(ses, defining, "ID", &col, &out), 0);
  EXPECT_EQ(VoskCloseTable(ses, defining), 0);
}

TEST_F(CatalogApiTest, OwnersRestrictCursorsUntilTheyGiveTheName) {
  std::uint32_t h = makeTable("Secret", {{"A", kInteger, 4}});
  ASSERT_EQ(VoskInitUpdate(ses, h, 0), 0);
  set(h, 1, i32(1));
  // One record is committed so that moves and writes have something to act on.
  ASSERT_EQ(VoskUpdateRecord(ses, h), 0);
  std::uint8_t secured = 1;
  ASSERT_EQ(VoskSetTableOption(h, 1, &secured), 0);
  ASSERT_EQ(VoskSetTableOption(h, 0, ""), 0);
  // Option numbers 0 and 1 are accepted; 7 is refused.
  EXPECT_EQ(VoskSetTableOption(h, 7, ""), -1003);
  // "TOOLONGNAME" is refused as an invalid name, while "BOSS" is accepted.
  EXPECT_EQ(VoskSetOwnerOnTable(h, "TOOLONGNAME", 0), -1002);
  ASSERT_EQ(VoskSetOwnerOnTable(h, "BOSS", 1), 0);  // mode 1: read without the name
  ASSERT_EQ(VoskCloseTable(ses, h), 0);

  // Opening never fails for the owner; reading and writing depend on it.
  ASSERT_EQ(VoskOpenTable(ses, db, "Secret", 0, 0, &h), 0);
  // In mode 1 a cursor without the name can read, but writing, giving the wrong name and changing
  // the owner all answer -1907.
  EXPECT_EQ(VoskMove(ses, h, RCX_MoveFirst), 0);
  EXPECT_EQ(VoskInitUpdate(ses, h, 0), -1907);
  EXPECT_EQ(VoskSetTableOption(h, 0, "WRONG"), -1907);
  EXPECT_EQ(VoskSetOwnerOnTable(h, "", 0), -1907);
  // Once the right name is given, the cursor may write and may change the owner.
  ASSERT_EQ(VoskSetTableOption(h, 0, "BOSS"), 0);
  EXPECT_EQ(VoskInitUpdate(ses, h, 0), 0);
  VoskCancelUpdate(ses, h);
  ASSERT_EQ(VoskSetOwnerOnTable(h, "BOSS", 0), 0);  // mode 0: nothing without the name
  ASSERT_EQ(VoskCloseTable(ses, h), 0);
  ASSERT_EQ(VoskOpenTable(ses, db, "Secret", 0, 0, &h), 0);
  // In mode 0 a cursor without the name cannot even move.
  EXPECT_EQ(VoskMove(ses, h, RCX_MoveFirst), -1907);
  ASSERT_EQ(VoskSetTableOption(h, 0, "BOSS"), 0);
  EXPECT_EQ(VoskMove(ses, h, RCX_MoveFirst), 0);
  // An empty name removes the owner, so the next cursor writes without giving any name.
  ASSERT_EQ(VoskSetOwnerOnTable(h, "", 0), 0);  // removed
  ASSERT_EQ(VoskCloseTable(ses, h), 0);
  ASSERT_EQ(VoskOpenTable(ses, db, "Secret", 0, 0, &h), 0);
  EXPECT_EQ(VoskInitUpdate(ses, h, 0), 0);
}

TEST_F(CatalogApiTest, TablesAndProceduresMadeBySqlAreListed) {
  // Base is made through the interface, so SQL-made tables are listed next to one made by the
  // interface.
  VoskCloseTable(ses, makeTable("Base", {{"A", kInteger, 4}}));
  sqlite3* d = nullptr;
  // The database file is opened directly with SQLite and closed before the interface opens the
  // table again.
  ASSERT_EQ(sqlite3_open(fileOf("TESTDB").c_str(), &d), SQLITE_OK);
  kxstore::installExtensions(d);
  ASSERT_EQ(sqlite3_exec(d,
                         "CREATE TABLE Orders(id INTEGER PRIMARY KEY, cust VARCHAR(20) NOT NULL, total DECIMAL(9,2));"
                         "CREATE INDEX o_cust ON Orders(cust COLLATE NOCASE DESC);"
                         "INSERT INTO Orders(cust, total) VALUES('b', 1.5), ('A', 2), ('a', 3);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  kxstore::ProcedureDef p;
  p.name = "Refresh";
  p.procType = kxstore::kProcFunction;
  ASSERT_EQ(kxstore::createProcedure(d, p), SQLITE_OK);
  sqlite3_close(d);

  std::uint32_t h = 0;
  // Table lookup ignores case, so "orders" opens the table created as Orders.
  ASSERT_EQ(VoskOpenTable(ses, db, "orders", 0, 0, &h), 0);
  // The NOT NULL column lists grBit 36, as the required ID column did, and VARCHAR(20) gives cbMax
  // 20.
  EXPECT_EQ(columns(h)[1], (std::vector<std::string>{"cust", "2", std::to_string(0x0B68), "20", "36", "0", "0"}));
  Rows i = indexes(h);
  ASSERT_EQ(i.size(), 2u);
  // The integer primary key is listed first under the name PRIMARY.
  EXPECT_EQ(i[0][0], "PRIMARY");
  EXPECT_EQ(i[1], (std::vector<std::string>{"o_cust", "0", "0", "2", "1", "cust"}));
  ASSERT_EQ(VoskSetTableIndex(ses, h, "o_cust"), 0);
  // With NOCASE DESC, 'b' (row 1) sorts first, and 'A' and 'a' tie, so rows 2 and 3 follow in
  // rowid order.
  EXPECT_EQ(walkInts(h, 1), (std::vector<std::int32_t>{1, 2, 3}));
  ASSERT_EQ(VoskSetTableIndex(ses, h, "PRIMARY"), 0);
  // Walked from the end along the primary key, the rows come back as 3, 2, 1.
  EXPECT_EQ(walkInts(h, 1, false), (std::vector<std::int32_t>{3, 2, 1}));

  RCX_TABLELIST l{};
  l.Struct = sizeof l;
  // Procedures are listed through the same RCX_TABLELIST structure as tables.
  ASSERT_EQ(VoskGetDatabaseProcedureInfo(ses, db, &l), 0);
  Rows procs = walkList(l.TableId, {{l.ColumnIdObjectName, 1024}, {l.ColumnIdObjTyp, 4}, {l.ColumnIdFlags, 4}});
  EXPECT_EQ(procs, (Rows{{"Refresh", "2", "0"}}));
  // The filter reuses l with its Struct still set; "ORD*" matches Orders regardless of case and
  // leaves Base out.
  l.pTabNameFilterIn = "ORD*";
  ASSERT_EQ(VoskGetDatabaseTableInfo(ses, db, &l), 0);
  Rows filtered = walkList(l.TableId, {{l.ColumnIdObjectName, 1024}});
  EXPECT_EQ(filtered, (Rows{{"Orders"}}));
}

}  // namespace
}  // namespace rcxtest
