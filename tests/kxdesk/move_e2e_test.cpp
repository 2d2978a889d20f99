// kxdesk's moves end to end: the built kxdesk runs as a separate process on a temporary engine
// home; fixtures with indexes are made in this process through the record-level package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "record/mdxtables.h"
#include "record/mdxtables/table.h"
#include "tests/kxdesk/desk_run.h"

namespace {

using kxdesktest::MoveWorld;

kxdesktest::DeskRun RunDesk(const std::vector<std::string>& Args, const std::string& Input = "") {
  return MoveWorld::Get().Run(Args, Input);
}

struct Row {
  int Id;
  std::optional<std::string> Name;
  double Amount;
};

// Makes Db:Name (ID integer with a primary index unless Keyed is false, NAME text of NameSize
// bytes, AMOUNT float) holding Rows, replacing a table of that name.
void MakeTable(const std::string& Name, const std::vector<Row>& Rows, int NameSize = 20, bool Keyed = true) {
  std::unique_ptr<kx::TKxTable> table(host::TComponent::Create<kx::TKxTable>(nullptr));
  table->SetDatabaseName(MoveWorld::kDatabase);
  table->SetTableName(Name);
  table->GetFieldDefs()->Add("ID", host::ftInteger, 0, true);
  table->GetFieldDefs()->Add("NAME", host::ftString, NameSize);
  table->GetFieldDefs()->Add("AMOUNT", host::ftFloat);
  if (Keyed) table->GetIndexDefs()->Add("PK", "ID", {host::ixPrimary, host::ixUnique});
  table->CreateTable();
  table->Open();
  for (const Row& r : Rows) {
    table->Append();
    table->FieldByName("ID")->SetAsInteger(r.Id);
    if (r.Name) table->FieldByName("NAME")->SetAsString(*r.Name);
    table->FieldByName("AMOUNT")->SetAsFloat(r.Amount);
    table->Post();
  }
  table->Close();
  table.reset();
  kx::MdxSession->DropConnections();
}

// The table as kxdesk exports it (CSV with a header), or the failure's message.
std::string Export(const std::string& Table) {
  const kxdesktest::DeskRun r = RunDesk({"export", std::string(MoveWorld::kDatabase) + ":" + Table, "-"});
  return r.status == 0 ? r.out : "exit " + std::to_string(r.status) + ": " + r.err;
}

std::string Db(const std::string& Table) { return std::string(MoveWorld::kDatabase) + ":" + Table; }

class MoveTest : public testing::Test {
 protected:
  void SetUp() override { MoveWorld::Get(); }
  // A table name of this test's own.
  static std::string Name(const std::string& Suffix) {
    return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 20) + "_" + Suffix;
  }
};

// ---- CSV round trip ---------------------------------------------------------------------------

// Quoted commas, doubled quotes, line breaks (LF and CRLF) inside values, multibyte text,
// leading and trailing blanks, the empty string (quoted) against NULL (nothing).
const char* const kTrickyCsv =
    "ID,NAME,CITY,NOTE\n"
    "1,\"Zoë, the \"\"great\"\"\",東京,😀 emoji\n"
    "2,\"two\nlines\",\"crlf\r\ninside\",\n"
    "3,\"\",,\" padded \"\n"
    "4,,\"\",plain\n";
// The same records ended with CRLF (the line break inside the first quoted value stays LF).
const char* const kTrickyCsvCrlf =
    "ID,NAME,CITY,NOTE\r\n"
    "1,\"Zoë, the \"\"great\"\"\",東京,😀 emoji\r\n"
    "2,\"two\nlines\",\"crlf\r\ninside\",\r\n"
    "3,\"\",,\" padded \"\r\n"
    "4,,\"\",plain\r\n";

TEST_F(MoveTest, CsvImportExportRoundTripIsByteExact) {
  const std::string file = MoveWorld::Get().File(Name("in.csv"));
  std::ofstream(file, std::ios::binary) << kTrickyCsv;
  const std::string table = Name("T");
  kxdesktest::DeskRun r = RunDesk({"import", file, Db(table)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("moved 4 rows"), std::string::npos) << r.out;
  EXPECT_EQ(Export(table), kTrickyCsv);

  // To a file: the same bytes, and no temporary file left beside it.
  const std::string out = MoveWorld::Get().File(Name("out.csv"));
  r = RunDesk({"export", Db(table), out});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTrickyCsv);
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }

  // CRLF record ends and standard input are read the same way; the output ends records with LF.
  const std::string table2 = Name("T2");
  r = RunDesk({"move", "--from", "csv:-", "--to", "table:" + Db(table2)}, kTrickyCsvCrlf);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Export(table2), kTrickyCsv);
}

// A typed header makes typed columns; values are converted by the destination's fields. What
// does not convert, or does not fit, fails the move with its line (nothing created), or goes to
// the problem table.
TEST_F(MoveTest, TypedImportReportsProblemsByLine) {
  const std::string file = MoveWorld::Get().File(Name("typed.csv"));
  std::ofstream(file, std::ios::binary) << "ID:integer,NAME:string:5,WHEN:date,PRICE:float\n"
                                           "1,ok,2026-12-13,1.5\n"
                                           "2,too long,2026-12-14,2\n"
                                           "x,bad,2026-12-15,3\n"
                                           "4,fine,,\n";
  const std::string table = Name("T");
  kxdesktest::DeskRun r = RunDesk({"import", file, Db(table)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 3: value of 8 bytes does not fit field \"NAME\" (size 5)"), std::string::npos) << r.err;
  EXPECT_NE(Export(table).find("There is no table"), std::string::npos) << "a failed import leaves no table";

  r = RunDesk({"import", file, Db(table), "--problems", table + "_P"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Export(table), "ID,NAME,WHEN,PRICE\n1,ok,2026-12-13,1.5\n4,fine,,\n");
  EXPECT_EQ(Export(table + "_P"), "ID,NAME,WHEN,PRICE\n2,too long,2026-12-14,2\nx,bad,2026-12-15,3\n");
  EXPECT_NE(r.out.find("2 with problems"), std::string::npos) << r.out;

  // Into the existing table without a problem table: the conversion error of the field, with
  // the line, and the table as it was.
  std::ofstream(file, std::ios::binary) << "ID,NAME\n5,five\nseven,x\n";
  r = RunDesk({"import", file, Db(table)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 3: 'seven' is not a valid integer value"), std::string::npos) << r.err;
  EXPECT_EQ(Export(table), "ID,NAME,WHEN,PRICE\n1,ok,2026-12-13,1.5\n4,fine,,\n");
}

// Values of every kind come out of export in kxdesk's own forms (ISO dates, '.' decimals,
// true/false, base64) and go back in from them unchanged, whatever the locale.
TEST_F(MoveTest, TypedValuesRoundTrip) {
  const std::string file = MoveWorld::Get().File(Name("kinds.csv"));
  std::ofstream(file, std::ios::binary)
      << "I:integer,L:largeint,F:float,B:boolean,D:date,T:time,DT:datetime,N:bcd:2,X:blob,M:memo\n"
         "-7,9007199254740993,0.1,true,2026-02-28,23:59:58,2026-12-13 04:05:06,12.34,AAEC/w==,\"long\ntext\"\n"
         ",,,,,,,,,\n";
  const std::string table = Name("T");
  kxdesktest::DeskRun r = RunDesk({"import", file, Db(table)});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected =
      "I,L,F,B,D,T,DT,N,X,M\n"
      "-7,9007199254740993,0.1,true,2026-02-28,23:59:58,2026-12-13 04:05:06,12.34,AAEC/w==,\"long\ntext\"\n"
      ",,,,,,,,,\n";
  EXPECT_EQ(Export(table), expected);

  // A binary value must be base64.
  std::ofstream(file, std::ios::binary) << "X:blob\nnot base64!\n";
  r = RunDesk({"import", file, Db(Name("B"))});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2: \"not base64!\" is not base64 for field 'X'"), std::string::npos) << r.err;
}

// export --index writes the rows in that index's order.
TEST_F(MoveTest, ExportFollowsTheIndex) {
  const std::string table = Name("T");
  MakeTable(table, {{1, "c", 1}, {2, "a", 2}, {3, "b", 3}});
  {
    std::unique_ptr<kx::TKxTable> t(host::TComponent::Create<kx::TKxTable>(nullptr));
    t->SetDatabaseName(MoveWorld::kDatabase);
    t->SetTableName(table);
    t->AddIndex("BY_NAME", "NAME", {});
  }
  kx::MdxSession->DropConnections();
  EXPECT_EQ(Export(table), "ID,NAME,AMOUNT\n1,c,1\n2,a,2\n3,b,3\n");
  const kxdesktest::DeskRun r = RunDesk({"export", Db(table), "-", "--index", "BY_NAME"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ID,NAME,AMOUNT\n2,a,2\n3,b,3\n1,c,1\n");
  EXPECT_EQ(RunDesk({"export", Db(table), "-", "--index", "NO_SUCH_INDEX"}).status, 1);
}

// ---- table -> table, each mode -----------------------------------------------------------------

// Source and destination share keys 4 and 5; record 5 is the same on both sides.
const std::vector<Row> kSource = {{1, "s1", 1.5}, {2, "s2", 2.5}, {4, "s4", 4.5}, {5, "same", 5.5}};
const std::vector<Row> kDest = {{4, "d4", 40}, {5, "same", 5.5}, {6, "d6", 60}};

struct ModeCase {
  const char* Mode;
  std::vector<std::string> Extra;  // options; "@" stands for the test's side-table name
  const char* Destination;         // rows after the move
  const char* SideTable;           // the side table's rows (nullptr: none named)
  const char* Summary;             // in the command's report
  const char* Header = "ID,NAME,AMOUNT\n";  // the destination's header afterwards
};

class MoveModeTest : public MoveTest, public testing::WithParamInterface<ModeCase> {};

// Runs the case from a record-level table into the destination reached as Kind ("table" or
// "query") and checks its rows, side table and summary.
void CheckModeCase(const ModeCase& c, const std::string& Source, const std::string& Dest, const std::string& Side,
                   const std::string& Kind) {
  MakeTable(Source, kSource);
  MakeTable(Dest, kDest);
  std::vector<std::string> args = {"move", "--from", "table:" + Db(Source), "--to", Kind + ":" + Db(Dest), "--mode", c.Mode};
  for (const std::string& extra : c.Extra) args.push_back(extra == "@" ? Side : extra);
  const kxdesktest::DeskRun r = RunDesk(args);
  if (Kind == "query" && std::string(c.Mode) == "copy") {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("copy mode recreates its destination"), std::string::npos) << r.err;
    EXPECT_EQ(Export(Dest), "ID,NAME,AMOUNT\n4,d4,40\n5,same,5.5\n6,d6,60\n");
    return;
  }
  ASSERT_EQ(r.status, 0) << c.Mode << ": " << r.err;
  EXPECT_EQ(Export(Dest), std::string(c.Header) + c.Destination) << c.Mode;
  if (c.SideTable != nullptr) {
    EXPECT_EQ(Export(Side), std::string("ID,NAME,AMOUNT\n") + c.SideTable) << c.Mode;
  }
  EXPECT_NE(r.out.find(c.Summary), std::string::npos) << c.Mode << ": " << r.out;
}

TEST_P(MoveModeTest, TableToTable) { CheckModeCase(GetParam(), Name("S"), Name("D"), Name("X"), "table"); }

// The same moves into the table as a SQL table: keyed by its primary key, with the same rows,
// counts and side tables. Row 5 is unchanged: its UPDATE still finds it, so appendupdate does
// not insert it a second time. A copy would recreate the table and is refused.
TEST_P(MoveModeTest, TableToSqlTable) { CheckModeCase(GetParam(), Name("S"), Name("D"), Name("X"), "query"); }

// A SQL table without a primary key takes appends only; a CSV row with a bad value goes to the
// problem table, and the others are written.
TEST_F(MoveTest, SqlTableKeysAndProblems) {
  const std::string dest = Name("D"), problems = Name("P");
  MakeTable(dest, kDest, 20, false);
  const std::string file = MoveWorld::Get().File(Name("sql.csv"));
  std::ofstream(file, std::ios::binary) << "ID,NAME,AMOUNT\n4,x,1\n";
  kxdesktest::DeskRun r = RunDesk({"move", "--from", "csv:" + file, "--to", "query:" + Db(dest), "--mode", "update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no primary key: update mode finds rows by it"), std::string::npos) << r.err;
  EXPECT_EQ(Export(dest), "ID,NAME,AMOUNT\n4,d4,40\n5,same,5.5\n6,d6,60\n");

  MakeTable(dest, kDest);
  std::ofstream(file, std::ios::binary) << "ID,NAME,AMOUNT\n4,new,1\n5,bad,lots\n8,eight,8\n";
  r = RunDesk({"move", "--from", "csv:" + file, "--to", "query:" + Db(dest), "--mode", "appendupdate", "--problems",
               problems});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("moved 3 rows, 1 with problems"), std::string::npos) << r.out;
  EXPECT_EQ(Export(dest), "ID,NAME,AMOUNT\n4,new,1\n5,same,5.5\n6,d6,60\n8,eight,8\n");
  EXPECT_EQ(Export(problems), "ID,NAME,AMOUNT\n5,bad,lots\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MoveModeTest,
    testing::Values(
        // Keys 4 and 5 are refused by the primary index and kept in the key-violation table.
        ModeCase{"append", {"--key-violations", "@"}, "1,s1,1.5\n2,s2,2.5\n4,d4,40\n5,same,5.5\n6,d6,60\n",
                 "4,s4,4.5\n5,same,5.5\n", "moved 4 rows, 2 refused"},
        // Only 4 differs; its old record goes to the changed table.
        ModeCase{"update", {"--changed", "@"}, "4,s4,4.5\n5,same,5.5\n6,d6,60\n", "4,d4,40\n",
                 "1 saved before a change"},
        ModeCase{"appendupdate", {}, "1,s1,1.5\n2,s2,2.5\n4,s4,4.5\n5,same,5.5\n6,d6,60\n", nullptr, "moved 4 rows"},
        ModeCase{"delete", {"--changed", "@"}, "6,d6,60\n", "4,d4,40\n5,same,5.5\n", "2 saved before a change"},
        ModeCase{"copy", {}, "1,s1,1.5\n2,s2,2.5\n4,s4,4.5\n5,same,5.5\n", nullptr, "moved 4 rows"},
        // Renamed through mapping lines (into a copy, so the names are the destination's).
        ModeCase{"copy", {"--map", "KEY=ID", "--map", "LABEL=NAME"}, "1,s1\n2,s2\n4,s4\n5,same\n", nullptr,
                 "moved 4 rows", "KEY,LABEL\n"}),
    [](const testing::TestParamInfo<ModeCase>& info) {
      return std::string(info.param.Mode) + (info.param.Extra.size() > 2 ? "_mapped" : "");
    });

// A CSV file in the keyed modes: records found by the destination's primary index; a value
// equal in other words ("40.0" for 40) is no change and is not saved as one.
TEST_F(MoveTest, CsvKeyedModes) {
  const std::string dest = Name("D"), changed = Name("C");
  MakeTable(dest, kDest);
  const std::string file = MoveWorld::Get().File(Name("keyed.csv"));
  std::ofstream(file, std::ios::binary) << "ID,NAME,AMOUNT\n4,d4,40.0\n5,changed,5.5\n7,new,7\n";
  kxdesktest::DeskRun r = RunDesk({"move", "--from", "csv:" + file, "--to", "table:" + Db(dest), "--mode",
                                   "appendupdate", "--changed", changed});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Export(dest), "ID,NAME,AMOUNT\n4,d4,40\n5,changed,5.5\n6,d6,60\n7,new,7\n");
  EXPECT_EQ(Export(changed), "ID,NAME,AMOUNT\n5,same,5.5\n");

  // Only the key is needed to delete; a key that is not there is passed over.
  std::ofstream(file, std::ios::binary) << "ID\n6\n9\n";
  r = RunDesk({"move", "--from", "csv:" + file, "--to", "table:" + Db(dest), "--mode", "delete"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Export(dest), "ID,NAME,AMOUNT\n4,d4,40\n5,changed,5.5\n7,new,7\n");
  std::ofstream(file, std::ios::binary) << "NAME\nx\n";
  r = RunDesk({"move", "--from", "csv:" + file, "--to", "table:" + Db(dest), "--mode", "update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("key field \"ID\" is not in the source"), std::string::npos) << r.err;
}

// A value longer than the destination's field is a problem: it fails the move (destination
// unchanged), or with a problem table the source record is kept there.
TEST_F(MoveTest, ValueThatDoesNotFitIsAProblem) {
  const std::string source = Name("S"), dest = Name("D"), problems = Name("P");
  MakeTable(source, {{1, "fits", 1}, {2, "far too long", 2}});
  MakeTable(dest, {{9, "nine", 9}}, 5);
  kxdesktest::DeskRun r = RunDesk({"move", "--from", "table:" + Db(source), "--to", "table:" + Db(dest)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A problem(s) detected during batch move"), std::string::npos) << r.err;
  EXPECT_EQ(Export(dest), "ID,NAME,AMOUNT\n9,nine,9\n");

  r = RunDesk({"move", "--from", "table:" + Db(source), "--to", "table:" + Db(dest), "--problems", problems});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Export(problems), "ID,NAME,AMOUNT\n2,far too long,2\n");
  EXPECT_NE(r.out.find("1 with problems"), std::string::npos) << r.out;
}

// ---- failures -----------------------------------------------------------------------------------

struct FailureCase {
  const char* Name;
  std::vector<std::string> Args;  // "%S" / "%D": the source / destination table
  const char* Message;            // part of the library's (or kxdesk's) message
  const char* Destination;        // the destination's rows afterwards
  const char* Input = "";         // standard input
};

class MoveFailureTest : public MoveTest, public testing::WithParamInterface<FailureCase> {};

// A failing move says why and exits 1; without a commit count the destination is as it was,
// with one only whole committed groups stay.
TEST_P(MoveFailureTest, ExitsOneAndKeepsTheDestinationWhole) {
  const FailureCase& c = GetParam();
  const std::string source = Name("S"), dest = Name("D");
  // Key 4 is refused: the third record of the source.
  MakeTable(source, {{1, "a", 1}, {2, "b", 2}, {4, "c", 3}, {7, "d", 4}});
  MakeTable(dest, {{4, "d4", 40}});
  std::vector<std::string> args;
  for (std::string a : c.Args) {
    for (auto [from, to] : {std::pair{"%S", source}, std::pair{"%D", dest}}) {
      if (const auto at = a.find(from); at != std::string::npos) a.replace(at, 2, to);
    }
    args.push_back(a);
  }
  const kxdesktest::DeskRun r = RunDesk(args, c.Input);
  EXPECT_EQ(r.status, 1) << c.Name << ": " << r.out;
  EXPECT_NE(r.err.find(c.Message), std::string::npos) << c.Name << ": " << r.err;
  EXPECT_EQ(r.err.rfind("kxdesk: ", 0), 0u) << c.Name << ": " << r.err;
  EXPECT_EQ(Export(dest), std::string("ID,NAME,AMOUNT\n") + c.Destination) << c.Name;
  const kxdesktest::DeskRun tables = RunDesk({"table", "list", MoveWorld::kDatabase});
  EXPECT_EQ(tables.out.find("_kxdesk"), std::string::npos) << c.Name << ": a copy's fresh table stayed behind";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MoveFailureTest,
    testing::Values(
        FailureCase{"MissingSource", {"move", "--from", "table:SHOP:NO_SUCH", "--to", "table:SHOP:%D"},
                    "There is no table NO_SUCH", "4,d4,40\n"},
        FailureCase{"BadMapping", {"move", "--from", "table:SHOP:%S", "--to", "table:SHOP:%D", "--map", "ID=NOPE"},
                    "Field 'NOPE' not found", "4,d4,40\n"},
        FailureCase{"KeyViolationRollsBackTheMove",
                    {"move", "--from", "table:SHOP:%S", "--to", "table:SHOP:%D"},
                    "Illegal duplicate key", "4,d4,40\n"},
        FailureCase{"KeyViolationKeepsCommittedGroups",
                    {"move", "--from", "table:SHOP:%S", "--to", "table:SHOP:%D", "--commit-count", "2"},
                    "Illegal duplicate key", "1,a,1\n2,b,2\n4,d4,40\n"},
        // A copy fills a fresh table and replaces the old one only when it is complete.
        FailureCase{"CopyKeepsTheOldTable",
                    {"move", "--from", "table:SHOP:%S", "--to", "table:SHOP:%D", "--mode", "copy", "--map", "ID=NOPE"},
                    "Field 'NOPE' not found", "4,d4,40\n"},
        FailureCase{"CsvCopyKeepsTheOldTable",
                    {"move", "--from", "csv:-", "--to", "table:SHOP:%D", "--mode", "copy"},
                    "standard input line 3: 'x' is not a valid integer value", "4,d4,40\n",
                    "ID:integer,NAME\n1,a\nx,b\n"},
        FailureCase{"CsvSourceMissing", {"import", "/nonexistent/x.csv", "SHOP:%D"}, "cannot open", "4,d4,40\n"},
        FailureCase{"SqlKeyViolationRollsBackTheMove",
                    {"move", "--from", "table:SHOP:%S", "--to", "query:SHOP:%D"}, "record 3: ", "4,d4,40\n"},
        FailureCase{"SqlKeyViolationKeepsCommittedGroups",
                    {"move", "--from", "table:SHOP:%S", "--to", "query:SHOP:%D", "--commit-count", "2"},
                    "record 3: ", "1,a,1\n2,b,2\n4,d4,40\n"},
        FailureCase{"SqlUpdateRollsBackTheMove",
                    {"move", "--from", "csv:-", "--to", "query:SHOP:%D", "--mode", "appendupdate"},
                    "standard input line 3: 'lots' is not a valid floating point value", "4,d4,40\n",
                    "ID,NAME,AMOUNT\n4,new,1\n9,x,lots\n"},
        FailureCase{"SqlDeleteMissingKeyColumn",
                    {"move", "--from", "csv:-", "--to", "query:SHOP:%D", "--mode", "delete"},
                    "key column \"ID\"", "4,d4,40\n", "NAME\nd4\n"},
        FailureCase{"SqlSideTablesOnAConnectionString",
                    {"move", "--from", "table:SHOP:%S", "--to", "query:DSN=nowhere:%D", "--changed", "C"},
                    "need a named database", "4,d4,40\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.Name; });

TEST_F(MoveTest, UsageErrorsExitTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"move", "--from", "csv:x.csv"},
        std::vector<std::string>{"move", "--from", "csv:x", "--to", "csv:y", "--mode", "sideways"},
        std::vector<std::string>{"move", "--from", "csv:x", "--to", "csv:y", "--commit-count", "0"},
        std::vector<std::string>{"move", "--from", "csv:x", "--to", "csv:y", "--progress", "--no-progress"}}) {
    const kxdesktest::DeskRun r = RunDesk(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
  }
  const kxdesktest::DeskRun r = RunDesk({"move", "--from", "tabel:SHOP:X", "--to", "csv:-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not an endpoint"), std::string::npos) << r.err;
}

// ---- SQL ------------------------------------------------------------------------------------

// Rows into a SQL table go through the SQL package (our ODBC driver on the same file); a query's
// rows come out into a new record-level table; a CSV's text is converted by the SQL table's
// column types, and a bad value rolls the whole move back.
TEST_F(MoveTest, SqlTablesAndQueries) {
  const std::string source = Name("S"), dest = Name("D"), fromQuery = Name("Q");
  MakeTable(source, kSource);
  MakeTable(dest, {});
  kxdesktest::DeskRun r = RunDesk({"move", "--from", "table:" + Db(source), "--to", "query:" + Db(dest)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Export(dest), "ID,NAME,AMOUNT\n1,s1,1.5\n2,s2,2.5\n4,s4,4.5\n5,same,5.5\n");

  r = RunDesk({"move", "--from", "query:" + Db("SELECT ID, NAME FROM " + source + " WHERE AMOUNT > 2 ORDER BY ID"),
               "--to", "table:" + Db(fromQuery)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("created"), std::string::npos) << r.out;
  EXPECT_EQ(Export(fromQuery), "ID,NAME\n2,s2\n4,s4\n5,same\n");

  const std::string file = MoveWorld::Get().File(Name("sql.csv"));
  std::ofstream(file, std::ios::binary) << "ID,NAME,AMOUNT\n10,\"Zoë, 東京\",10.25\n11,,\n";
  r = RunDesk({"move", "--from", "csv:" + file, "--to", "query:" + Db(dest), "--progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("done in"), std::string::npos) << r.err;
  const std::string after = "ID,NAME,AMOUNT\n1,s1,1.5\n2,s2,2.5\n4,s4,4.5\n5,same,5.5\n10,\"Zoë, 東京\",10.25\n11,,\n";
  EXPECT_EQ(Export(dest), after);

  std::ofstream(file, std::ios::binary) << "ID,NAME,AMOUNT\n12,ok,1\n13,bad,lots\n";
  r = RunDesk({"move", "--from", "csv:" + file, "--to", "query:" + Db(dest)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 3: 'lots' is not a valid floating point value"), std::string::npos) << r.err;
  EXPECT_EQ(Export(dest), after) << "the row before the bad one is rolled back too";

  // Text longer than the column is refused, not cut (nor stored longer than declared).
  std::ofstream(file, std::ios::binary) << "ID,NAME\n14,a name of twenty-seven chars\n";
  r = RunDesk({"move", "--from", "csv:" + file, "--to", "query:" + Db(dest)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 2: value of 28 characters does not fit column \"NAME\" (20 characters)"), std::string::npos) << r.err;
  EXPECT_EQ(Export(dest), after);
}

// The keyed modes on PostgreSQL, when the test run started it: its key is found under the name
// it folded to lower case, a failed statement aborts its transaction (a refusal fails the whole
// move), and an UPDATE leaving a row as it was still finds it.
TEST_F(MoveTest, SqlModesOnPostgreSql) {
  const std::string connect = kxdesktest::PostgreSqlConnectionString();
  if (connect.empty()) GTEST_SKIP() << "PostgreSQL was not started for this run";
  const std::string table = "kxdesk_moves_" + std::to_string(::getpid());
  const std::string dest = "query:" + connect + ":" + table;
  auto ok = [](const std::vector<std::string>& Args, const std::string& Input = "") {
    const kxdesktest::DeskRun r = RunDesk(Args, Input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  auto rows = [&] { return ok({"--format", "csv", "sql", connect, "SELECT id, name FROM " + table + " ORDER BY id"}).out; };
  ok({"sql", connect, "--raw", "DROP TABLE IF EXISTS " + table});
  ok({"sql", connect, "--raw", "CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, name VARCHAR(20))"});
  ok({"move", "--from", "csv:-", "--to", dest}, "id,name\n4,d4\n5,same\n6,d6\n");

  kxdesktest::DeskRun r = ok({"move", "--from", "csv:-", "--to", dest, "--mode", "appendupdate"},
                             "id,name\n1,s1\n4,s4\n5,same\n");
  EXPECT_NE(r.out.find("moved 3 rows"), std::string::npos) << r.out;
  EXPECT_EQ(rows(), "id,name\n1,s1\n4,s4\n5,same\n6,d6\n");
  ok({"move", "--from", "csv:-", "--to", dest, "--mode", "delete"}, "id\n6\n9\n");
  ok({"move", "--from", "csv:-", "--to", dest, "--mode", "update"}, "id,name\n1,u1\n9,none\n");
  EXPECT_EQ(rows(), "id,name\n1,u1\n4,s4\n5,same\n");

  r = RunDesk({"move", "--from", "csv:-", "--to", dest}, "id,name\n7,new\n4,dup\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("standard input line 3: "), std::string::npos) << r.err;
  EXPECT_EQ(rows(), "id,name\n1,u1\n4,s4\n5,same\n") << "the row before the refused one is rolled back";
  ok({"sql", connect, "--raw", "DROP TABLE " + table});
}

// ---- progress -----------------------------------------------------------------------------------

// Forced into a pipe, progress comes as plain lines on standard error with the rate and the
// time left; standard output keeps only the data.
TEST_F(MoveTest, ProgressLinesOnALongMove) {
  const std::string file = MoveWorld::Get().File(Name("big.csv"));
  {
    std::ofstream out(file, std::ios::binary);
    out << "ID:integer,NAME\n";
    for (int i = 0; i < 50000; ++i) out << i << ",name " << i << "\n";
  }
  const std::string big = Name("BIG");
  kxdesktest::DeskRun r = RunDesk({"import", file, Db(big)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress into a pipe unless asked for";

  r = RunDesk({"move", "--from", "table:" + Db(big), "--to", "csv:-", "--progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ID,NAME\n0,name 0\n", 0), 0u);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 50001);
  // "  42% | 21,000 rows | 10,500 rows/s | 0:02 left", then "100% | 50,000 rows | ... | done in 0:04".
  auto ends = [](const std::string& Text, const std::string& End) {
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
  };
  std::istringstream lines(r.err);
  std::string line, last;
  int runningLines = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.find('\r'), std::string::npos) << "no in-place drawing into a pipe";
    if (line.find("% | ") != std::string::npos && line.find(" rows/s | ") != std::string::npos && ends(line, " left")) {
      ++runningLines;
    }
    if (line.find("rows/s") != std::string::npos) last = line;
  }
  EXPECT_GT(runningLines, 0) << r.err;
  EXPECT_EQ(last.rfind("100% | 50,000 rows | ", 0), 0u) << last;
  EXPECT_NE(last.find(" rows/s | done in "), std::string::npos) << last;
  EXPECT_NE(r.err.find("moved 50000 rows"), std::string::npos) << "the summary stays off standard output";
}

}  // namespace
