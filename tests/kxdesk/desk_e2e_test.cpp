// kxdesk end to end: the program run as a separate process on a private engine home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/kxdesk/desk_process.h"

namespace {

using kxdesktest::Describe;
using kxdesktest::DeskProcess;
using kxdesktest::DeskRun;
using Json = nlohmann::json;
using Args = std::vector<std::string>;

// Each test owns a DeskProcess, which runs kxdesk as a child process and gives the home, root and
// paths that the tests check files under.
class DeskTest : public ::testing::Test {
 protected:
  // Runs a command that must succeed; answers its standard output.
  std::string Ok(const Args& args, const std::string& stdinText = "") {
    // A nonzero status or any text on standard error records a failure. The output is still
    // answered, so the caller's own checks run as well.
    const DeskRun run = desk_.Run(args, stdinText);
    EXPECT_EQ(run.status, 0) << Join(args) << "\n" << Describe(run);
    EXPECT_EQ(run.err, "") << Join(args);
    return run.out;
  }
  Json OkJson(Args args) {
    // The format option goes in front of the command words, so it is read as a global option.
    // Output that fails to parse records a failure and answers an empty array, so later
    // comparisons still run.
    args.insert(args.begin(), {"--format", "json"});
    const std::string out = Ok(args);
    try {
      return Json::parse(out);
    } catch (const Json::exception& e) {
      ADD_FAILURE() << Join(args) << ": not JSON (" << e.what() << "):\n" << out;
      return Json::array();
    }
  }
  static std::string Join(const Args& args) {
    // Used only in failure messages: the arguments are joined with single spaces, without quoting.
    std::string text = "kxdesk";
    for (const auto& a : args) text += " " + a;
    return text;
  }

  DeskProcess desk_;
};

// A named database SHOP with CUSTOMERS (written through SQL, read through the record level).
class ShopTest : public DeskTest {
 protected:
  // Creates SHOP and CUSTOMERS, then inserts five rows through SQL. A field is given as NAME:type
  // with optional size parts, and an index as NAME:fields:options, with ";" between fields. The
  // rows cover lowercase "bob" for caseless searches, non-ASCII names, a name with a quote, a
  // comma and a line break for quoting, and negative and large credits.
  void SetUp() override {
    Ok({"db", "create", "SHOP"});
    Ok({"table", "create", "SHOP:CUSTOMERS", "--field", "ID:integer", "--field", "NAME:string:40", "--field",
        "CITY:string:20", "--field", "SINCE:date", "--field", "CREDIT:bcd:2:12", "--field", "ACTIVE:boolean", "--index",
        "PK:ID:primary,unique", "--index", "BY_NAME:NAME:caseless", "--index", "BY_CITY:CITY;NAME"});
    // Parameters are named in the statement and supplied by --param name[:type]=value; name and
    // city are given without a type.
    const std::string insert =
        "INSERT INTO CUSTOMERS (ID, NAME, CITY, SINCE, CREDIT, ACTIVE) VALUES (:id, :name, :city, :since, :credit, :active)";
    const struct {
      const char* id;
      const char* name;
      const char* city;
      const char* since;
      const char* credit;
      const char* active;
    } rows[] = {
        {"1", "Ann", "Cork", "2020-01-05", "12.50", "true"},
        {"2", "bob", "Genoa", "2021-03-01", "0.10", "false"},
        {"3", "Çelik Ünal", "Cork", "2019-12-31", "-7", "true"},
        {"4", "東京 Taro", "Tokyo", "2022-02-02", "1000000.01", "false"},
        {"5", "Dee \"q\", x\nnext line", "Lyon", "2023-07-14", "3", "true"},
    };
    for (const auto& r : rows) {
      // One sql run per row; a failing insert is recorded by Ok, and the remaining rows are still
      // inserted.
      Ok({"sql", "SHOP", insert, "--param", std::string("id:integer=") + r.id, "--param", std::string("name=") + r.name,
          "--param", std::string("city=") + r.city, "--param", std::string("since:date=") + r.since, "--param",
          std::string("credit:bcd=") + r.credit, "--param", std::string("active:boolean=") + r.active});
    }
  }

  // The IDs a browse shows, read back from each output format.
  std::vector<int> IdsFromJson(const Args& browse) {
    std::vector<int> ids;
    // Takes the ID of each object in the output array; at() throws if a row has no ID.
    for (const auto& row : OkJson(browse)) ids.push_back(row.at("ID").get<int>());
    return ids;
  }
  std::vector<int> IdsFromCsv(Args browse) {
    // The header must begin with "ID,", so every browse given here has to show ID first.
    browse.insert(browse.begin(), {"--format", "csv"});
    std::istringstream in(Ok(browse));
    std::string line;
    std::vector<int> ids;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("ID,", 0), 0u) << "header: " << line;
    while (std::getline(in, line)) {
      // A quoted field may hold a line break: only lines that begin a record start with a digit.
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ids.push_back(std::stoi(line));
    }
    return ids;
  }
  std::vector<int> IdsFromTable(const Args& browse) {
    // The table format is a header line, a rule of dashes, then one line per record. A line break
    // in a value is shown as \n, so each record takes one line. stoi skips the padding in front of
    // a right-aligned ID.
    std::istringstream in(Ok(browse));
    std::string line;
    std::vector<int> ids;
    std::getline(in, line);  // header
    std::getline(in, line);  // rule
    EXPECT_EQ(line.rfind("--", 0), 0u) << "rule: " << line;
    while (std::getline(in, line)) ids.push_back(std::stoi(line));
    return ids;
  }
};

// ---- named databases and data sources ------------------------------------------------------

TEST_F(DeskTest, NamedDatabasesAreCreatedListedChangedAndDropped) {
  // A fresh home has no named databases.
  EXPECT_EQ(OkJson({"db", "list"}), Json::array());
  EXPECT_EQ(Ok({"db", "create", "SALES"}), "Database SALES created\n");
  // The database's file lies under databases/, in a folder named by the lowercased name.
  EXPECT_TRUE(std::filesystem::exists(desk_.home() + "/databases/sales/kestrin.db"));

  Json list = OkJson({"db", "list"});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["NAME"], "SALES");
  // A new database is not bound and has integrity on; the change below flips both.
  EXPECT_EQ(list[0]["BOUND"], false);
  EXPECT_EQ(list[0]["INTEGRITY"], true);

  Ok({"db", "change", "SALES", "--bound", "--no-integrity"});
  list = OkJson({"db", "list"});
  EXPECT_EQ(list[0]["BOUND"], true);
  EXPECT_EQ(list[0]["INTEGRITY"], false);

  // A second database of the same name is refused with the library's message.
  DeskRun again = desk_.Run({"db", "create", "SALES"});
  // A failure reported by the library exits 1, and its message follows the "kxdesk: " prefix.
  EXPECT_EQ(again.status, 1) << Describe(again);
  EXPECT_NE(again.err.find("kxdesk: The database name must be unique"), std::string::npos) << again.err;

  Ok({"db", "drop", "SALES"});
  EXPECT_EQ(OkJson({"db", "list"}), Json::array());
  // Changing or dropping what is not there fails rather than creating it.
  for (const Args& args : {Args{"db", "drop", "SALES"}, Args{"db", "change", "SALES", "--bound"}}) {
    const DeskRun run = desk_.Run(args);
    EXPECT_EQ(run.status, 1) << Join(args) << "\n" << Describe(run);
    EXPECT_EQ(run.err, "kxdesk: Database SALES not found\n");
  }
  EXPECT_EQ(OkJson({"db", "list"}), Json::array());
}

TEST_F(DeskTest, ARemoteServerKeepsItsOwnDatabases) {
  // The server FAR exists only as a folder under servers/ in the home. A database made with
  // --server goes there and is not listed locally.
  std::filesystem::create_directories(desk_.home() + "/servers/FAR");
  Ok({"db", "create", "REMOTE_DB", "--server", "FAR"});
  Json remote = OkJson({"db", "list", "--server", "FAR"});
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0]["NAME"], "REMOTE_DB");
  EXPECT_EQ(OkJson({"db", "list"}), Json::array()) << "the local machine has none";

  // A server with no folder fails with status 1 and a "kxdesk: " message.
  const DeskRun unknown = desk_.Run({"db", "list", "--server", "NOWHERE"});
  EXPECT_EQ(unknown.status, 1) << Describe(unknown);
  EXPECT_EQ(unknown.err.rfind("kxdesk: ", 0), 0u);
}

TEST_F(DeskTest, ADataSourceOpensItsNamedDatabaseForSql) {
  Ok({"db", "create", "SHOP"});
  Ok({"sql", "SHOP", "--raw", "CREATE TABLE ITEMS (ID INTEGER, NAME VARCHAR(10))"});
  Ok({"sql", "SHOP", "INSERT INTO ITEMS VALUES (1, 'nail')"});
  // The data source points at SHOP and is listed with kind "system".
  Ok({"db", "dsn", "create", "ShopDsn", "--database", "SHOP", "--description", "the shop"});
  const Json dsns = OkJson({"db", "dsn", "list"});
  ASSERT_EQ(dsns.size(), 1u);
  EXPECT_EQ(dsns[0]["NAME"], "ShopDsn");
  EXPECT_EQ(dsns[0]["DATABASE"], "SHOP");
  EXPECT_EQ(dsns[0]["DESCRIPTION"], "the shop");
  EXPECT_EQ(dsns[0]["KIND"], "system");

  // The sql command accepts the data-source name alone or as a DSN= connection string, and both
  // reach the same table.
  EXPECT_EQ(OkJson({"sql", "ShopDsn", "SELECT NAME FROM ITEMS"}), Json::parse(R"([{"NAME": "nail"}])"));
  EXPECT_EQ(OkJson({"sql", "DSN=ShopDsn", "SELECT ID FROM ITEMS"}), Json::parse(R"([{"ID": 1}])"));

  Ok({"db", "dsn", "change", "ShopDsn", "--description", "renamed"});
  EXPECT_EQ(OkJson({"db", "dsn", "list"})[0]["DESCRIPTION"], "renamed");
  Ok({"db", "dsn", "drop", "ShopDsn"});
  EXPECT_EQ(OkJson({"db", "dsn", "list"}), Json::array());
  // Dropping the data source a second time fails with "DSN not found".
  const DeskRun gone = desk_.Run({"db", "dsn", "drop", "ShopDsn"});
  EXPECT_EQ(gone.status, 1) << Describe(gone);
  EXPECT_NE(gone.err.find("DSN not found"), std::string::npos) << gone.err;
}

// ---- tables -----------------------------------------------------------------------------------

TEST_F(ShopTest, DescribeShowsFieldsAndIndexesAndCreatesTheSameTableAgain) {
  // Describe gives one row per field and one per index, told apart by KIND. Fields are rebuilt as
  // [name, type, size, precision] and indexes as [name, fields, options]. CREDIT:bcd:2:12 shows as
  // size 2 and precision 12, and BY_CITY, given no options, shows "".
  const Json description = OkJson({"table", "describe", "SHOP:CUSTOMERS"});
  const Json expectedFields = Json::parse(R"([
    ["ID", "integer", 0, 0], ["NAME", "string", 40, 0], ["CITY", "string", 20, 0], ["SINCE", "date", 0, 0],
    ["CREDIT", "bcd", 2, 12], ["ACTIVE", "boolean", 0, 0]])");
  const Json expectedIndexes = Json::parse(R"([
    ["PK", "ID", "primary,unique"], ["BY_NAME", "NAME", "caseless"], ["BY_CITY", "CITY;NAME", ""]])");
  Json fields = Json::array(), indexes = Json::array();
  for (const auto& row : description) {
    if (row["KIND"] == "field") {
      fields.push_back({row["NAME"], row["TYPE"], row["SIZE"], row["PRECISION"]});
    } else {
      indexes.push_back({row["NAME"], row["FIELDS"], row["OPTIONS"]});
    }
  }
  EXPECT_EQ(fields, expectedFields);
  EXPECT_EQ(indexes, expectedIndexes);

  // What describe writes is what create reads.
  const std::string file = desk_.path("customers.json");
  // The description is written to a file and used as --from-json. COPY's description must equal it
  // in full, so the description holds nothing that belongs only to CUSTOMERS.
  std::ofstream(file) << description.dump();
  Ok({"table", "create", "SHOP:COPY", "--from-json", file});
  EXPECT_EQ(OkJson({"table", "describe", "SHOP:COPY"}), description);
  // COPY is listed before CUSTOMERS although it was made later.
  EXPECT_EQ(OkJson({"table", "list", "SHOP"}), Json::parse(R"([{"TABLE": "COPY"}, {"TABLE": "CUSTOMERS"}])"));
}

TEST_F(ShopTest, CreatingOverAnExistingTableLeavesItsRecords) {
  // Creating over an existing table fails with the exact message, and all five records are still
  // there.
  const DeskRun run = desk_.Run({"table", "create", "SHOP:CUSTOMERS", "--field", "X:integer"});
  EXPECT_EQ(run.status, 1) << Describe(run);
  EXPECT_EQ(run.err, "kxdesk: Table SHOP:CUSTOMERS exists already\n");
  EXPECT_EQ(IdsFromJson({"browse", "SHOP:CUSTOMERS"}), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ShopTest, TablesAreRenamedEmptiedAndDropped) {
  Ok({"table", "rename", "SHOP:CUSTOMERS", "CLIENTS"});
  EXPECT_EQ(OkJson({"table", "list", "SHOP"}), Json::parse(R"([{"TABLE": "CLIENTS"}])"));
  EXPECT_EQ(IdsFromJson({"browse", "SHOP:CLIENTS"}).size(), 5u) << "renaming keeps the records";

  Ok({"table", "create", "SHOP:OTHER", "--field", "A:integer"});
  // Renaming OTHER onto CLIENTS must fail, and CLIENTS keeps its five records.
  const DeskRun clash = desk_.Run({"table", "rename", "SHOP:OTHER", "CLIENTS"});
  EXPECT_EQ(clash.status, 1) << Describe(clash);
  EXPECT_EQ(IdsFromJson({"browse", "SHOP:CLIENTS"}).size(), 5u) << "a rename onto a table replaces nothing";

  // Emptying removes the records but keeps the table. After the drop, only OTHER is listed.
  Ok({"table", "empty", "SHOP:CLIENTS"});
  EXPECT_EQ(OkJson({"browse", "SHOP:CLIENTS"}), Json::array());
  Ok({"table", "drop", "SHOP:CLIENTS"});
  EXPECT_EQ(OkJson({"table", "list", "SHOP"}), Json::parse(R"([{"TABLE": "OTHER"}])"));
}

// ---- browsing ----------------------------------------------------------------------------------

TEST_F(ShopTest, BrowseWithRangeFilterAndLocateInEveryFormat) {
  // Each browse must give the same IDs in the same order in JSON, CSV and table form. Ranges
  // include both ends, and ".." with one side missing leaves that end open. BY_CITY orders Cork's
  // records by name: Ann (1), then Çelik Ünal (3). The empty result for "Cork,B..Cork,Z" means Ann
  // sorts below B and Çelik above Z in that index. The filter selects the Cork records 1 and 3,
  // plus 4 for a credit of 1000000.01. Locate positions on the record found and the browse runs on
  // from it. "CITY=Cork;ACTIVE=true" with limit 2 gives 1 and 2, so the second record need not
  // match.
  const struct {
    const char* what;
    Args args;
    std::vector<int> ids;
  } cases[] = {
      {"all, by the primary index", {}, {1, 2, 3, 4, 5}},
      {"range on the primary key", {"--range", "2..4"}, {2, 3, 4}},
      {"range open below", {"--range", "..2"}, {1, 2}},
      {"range open above", {"--range", "4.."}, {4, 5}},
      {"range on the first field of a two-field index", {"--index", "BY_CITY", "--range", "Cork..Cork"}, {1, 3}},
      {"range on both fields of an index", {"--index", "BY_CITY", "--range", "Cork,B..Cork,Z"}, {}},
      {"filter", {"--filter", "CITY = 'Cork' or CREDIT > 100"}, {1, 3, 4}},
      {"filter ignoring case", {"--filter", "CITY = 'cork'", "--caseless"}, {1, 3}},
      {"filter and range together", {"--range", "2..5", "--filter", "ACTIVE = True"}, {3, 5}},
      {"Locate starts at the record found", {"--locate", "ID=3"}, {3, 4, 5}},
      {"Locate ignoring case, by another index", {"--index", "BY_NAME", "--locate", "NAME=BOB", "--caseless", "--limit", "1"}, {2}},
      {"Locate on a leading part of Unicode text", {"--locate", "NAME=Çel", "--partial", "--limit", "1"}, {3}},
      {"Locate on two fields", {"--locate", "CITY=Cork;ACTIVE=true", "--limit", "2"}, {1, 2}},
      {"limit", {"--limit", "2"}, {1, 2}},
  };
  for (const auto& c : cases) {
    // The case's options follow the table name.
    Args browse{"browse", "SHOP:CUSTOMERS"};
    browse.insert(browse.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(IdsFromJson(browse), c.ids) << c.what << " (json)";
    EXPECT_EQ(IdsFromCsv(browse), c.ids) << c.what << " (csv)";
    EXPECT_EQ(IdsFromTable(browse), c.ids) << c.what << " (table)";
  }
}

TEST_F(ShopTest, EachFormatKeepsTheValues) {
  // Records 4 and 5 hold the wide characters and the name with a quote, a comma and a line break.
  const Args browse{"browse", "SHOP:CUSTOMERS", "--range", "4..5"};
  // CREDIT comes out as a JSON number (1000000.01, and 3 without a fraction), ACTIVE as a boolean,
  // and SINCE as text.
  EXPECT_EQ(OkJson(browse), Json::parse(R"([
    {"ID": 4, "NAME": "東京 Taro", "CITY": "Tokyo", "SINCE": "2022-02-02", "CREDIT": 1000000.01, "ACTIVE": false},
    {"ID": 5, "NAME": "Dee \"q\", x\nnext line", "CITY": "Lyon", "SINCE": "2023-07-14", "CREDIT": 3, "ACTIVE": true}
  ])"));
  Args csv = browse;
  csv.insert(csv.begin(), {"--format", "csv"});
  // Only record 5's NAME is quoted, with its quotes doubled and its line break kept inside the
  // quotes.
  EXPECT_EQ(Ok(csv),
            "ID,NAME,CITY,SINCE,CREDIT,ACTIVE\n"
            "4,東京 Taro,Tokyo,2022-02-02,1000000.01,false\n"
            "5,\"Dee \"\"q\"\", x\nnext line\",Lyon,2023-07-14,3,true\n");
  // Wide characters take two columns; a line break is shown, not obeyed; numbers align right.
  EXPECT_EQ(Ok({"browse", "SHOP:CUSTOMERS", "--range", "4..5", "--fields", "NAME,ID"}),
            "NAME                   ID\n"
            "---------------------  --\n"
            "東京 Taro               4\n"
            "Dee \"q\", x\\nnext line   5\n");
}

TEST_F(ShopTest, BinaryValuesTimesAndFloatsInJson) {
  // Rows 1 to 4 fill only DATA and row 5 fills only T, TS and F, so each row shows the others as
  // JSON null.
  Ok({"table", "create", "SHOP:MIXED", "--field", "ID:integer", "--field", "DATA:blob", "--field", "T:time", "--field",
      "TS:datetime", "--field", "F:float", "--index", "PK:ID:primary"});
  // Each length of the last base64 group: one, two, three and four bytes.
  Ok({"sql", "SHOP", "INSERT INTO MIXED (ID, DATA) VALUES (1, X'66'), (2, X'666f'), (3, X'666f6f'), (4, X'00ff6f62')"});
  Ok({"sql", "SHOP", "INSERT INTO MIXED (ID, T, TS, F) VALUES (5, :t, :ts, :f)", "--param", "t:time=13:45:10", "--param",
      "ts:datetime=2024-02-29 23:59:58", "--param", "f:float=0.1"});
  // Base64 of 1 byte ends in "==", of 2 bytes in "=", of 3 bytes in no padding. The 4 bytes give
  // one full group and then a group padded with "==".
  EXPECT_EQ(OkJson({"browse", "SHOP:MIXED"}), Json::parse(R"([
    {"ID": 1, "DATA": "Zg==", "T": null, "TS": null, "F": null},
    {"ID": 2, "DATA": "Zm8=", "T": null, "TS": null, "F": null},
    {"ID": 3, "DATA": "Zm9v", "T": null, "TS": null, "F": null},
    {"ID": 4, "DATA": "AP9vYg==", "T": null, "TS": null, "F": null},
    {"ID": 5, "DATA": null, "T": "13:45:10", "TS": "2024-02-29 23:59:58", "F": 0.1}
  ])"));
}

TEST_F(ShopTest, BrowsePagesOnATerminalOnly) {
  // A pager that keeps what it was given, so the test sees where the rows went.
  const std::string paged = desk_.path("paged.txt");
  // The pager is a shell command that writes what it receives to paged.txt.
  desk_.SetEnv("PAGER", "cat > '" + paged + "'");
  // On a terminal, the rows must reach the pager's file and not standard output.
  const DeskRun terminal = desk_.RunOnTerminal({"browse", "SHOP:CUSTOMERS", "--range", "1..2", "--fields", "ID"});
  EXPECT_EQ(terminal.status, 0) << Describe(terminal);
  std::ifstream in(paged);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "ID\n--\n 1\n 2\n");
  EXPECT_EQ(terminal.out.find(" 2"), std::string::npos) << "the rows went to the pager: " << terminal.out;

  std::filesystem::remove(paged);
  // Through a pipe, the same browse writes to standard output. paged.txt was removed first, so its
  // absence shows no pager ran.
  EXPECT_EQ(Ok({"browse", "SHOP:CUSTOMERS", "--range", "1..2", "--fields", "ID"}), "ID\n--\n 1\n 2\n");
  EXPECT_FALSE(std::filesystem::exists(paged)) << "no pager when the output is a pipe";
}

TEST_F(ShopTest, NullsAreNullInEveryFormat) {
  // Row 6 has an empty NAME and no CITY.
  Ok({"sql", "SHOP", "INSERT INTO CUSTOMERS (ID, NAME) VALUES (6, '')"});
  const Args browse{"browse", "SHOP:CUSTOMERS", "--range", "6..6", "--fields", "ID,NAME,CITY"};
  const Json json = OkJson(browse);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_TRUE(json[0]["CITY"].is_null());
  Args csv = browse;
  csv.insert(csv.begin(), {"--format", "csv"});
  const std::string out = Ok(csv);
  // The engine may keep an empty text as empty or as NULL; a NULL city is never text.
  EXPECT_TRUE(out == "ID,NAME,CITY\n6,\"\",\n" || out == "ID,NAME,CITY\n6,,\n") << out;
}

// ---- SQL ------------------------------------------------------------------------------------

TEST_F(ShopTest, SqlWithParametersSelectsAndUpdates) {
  // Both Cork records are active, so IDs 1 and 3 are answered in ID order.
  EXPECT_EQ(OkJson({"sql", "SHOP", "SELECT ID, NAME FROM CUSTOMERS WHERE CITY = :city AND ACTIVE = :active ORDER BY ID",
                    "--param", "city=Cork", "--param", "active:boolean=true"}),
            Json::parse(R"([{"ID": 1, "NAME": "Ann"}, {"ID": 3, "NAME": "Çelik Ünal"}])"));
  // Ann (2020-01-05) and Çelik Ünal (2019-12-31) are the only records dated before 2021-01-01,
  // hence "2 rows affected".
  EXPECT_EQ(Ok({"sql", "SHOP", "UPDATE CUSTOMERS SET CITY = :city WHERE SINCE < :day", "--param", "city=Oslo",
                "--param", "day:date=2021-01-01"}),
            "2 rows affected\n");
  // No record has ID 99; zero takes the plural "rows".
  EXPECT_EQ(Ok({"sql", "SHOP", "DELETE FROM CUSTOMERS WHERE ID = :id", "--param", "id:integer=99"}),
            "0 rows affected\n");
  // The record level sees what SQL wrote.
  EXPECT_EQ(IdsFromJson({"browse", "SHOP:CUSTOMERS", "--filter", "CITY = 'Oslo'"}), (std::vector<int>{1, 3}));
  // "c:null=" binds NULL. All five records have a city, so CITY IS NULL counts 0.
  EXPECT_EQ(OkJson({"sql", "SHOP", "SELECT COUNT(*) AS N FROM CUSTOMERS WHERE CITY IS :c", "--param", "c:null="}),
            Json::parse(R"([{"N": 0}])"));
}

// On a machine where our driver was never registered with the driver manager, kxdesk reaches a
// named database through the driver library that came with it.
TEST_F(ShopTest, SqlWorksWhereTheDriverIsNotRegistered) {
  // The driver manager's list of drivers in the process's odbc folder is made empty before the
  // query.
  std::ofstream(desk_.path("odbc/odbcinst.ini"), std::ios::trunc).close();
  EXPECT_EQ(OkJson({"sql", "SHOP", "SELECT NAME FROM CUSTOMERS WHERE ID = :id", "--param", "id:integer=2"}),
            Json::parse(R"([{"NAME": "bob"}])"));
}

TEST_F(ShopTest, AStoredProcedureGivesItsOutputAndItsRows) {
  // A procedure that returns a value gives one row with the field "Result". Here a is given
  // untyped and b typed.
  Ok({"sql", "SHOP", "--raw", "CREATE PROCEDURE ADD2(a INTEGER, b INTEGER) RETURNS INTEGER AS RETURN :a + :b"});
  EXPECT_EQ(OkJson({"proc", "SHOP", "ADD2", "--param", "a=40", "--param", "b:integer=2"}),
            Json::parse(R"([{"Result": 42}])"));
  // A procedure that runs a SELECT answers that SELECT's rows.
  Ok({"sql", "SHOP", "--raw", "CREATE PROCEDURE FROM_CITY(c VARCHAR(20)) AS SELECT ID FROM CUSTOMERS WHERE CITY = :c ORDER BY ID"});
  EXPECT_EQ(OkJson({"proc", "SHOP", "FROM_CITY", "--param", "c=Cork"}), Json::parse(R"([{"ID": 1}, {"ID": 3}])"));
}

// Any ODBC driver through a connection string: PostgreSQL, when the test run started it
// (scripts/run-tests.sh).
TEST_F(DeskTest, SqlReachesAnotherDriverThroughAConnectionString) {
  const std::string connect = kxdesktest::PostgreSqlConnectionString();
  // An empty connection string means PostgreSQL is not available, and the test is skipped.
  if (connect.empty()) GTEST_SKIP() << "PostgreSQL was not started for this run";
  // The process id keeps the table name apart from other runs; the table is dropped both before
  // and after use.
  const std::string table = "kxdesk_items_" + std::to_string(::getpid());
  Ok({"sql", connect, "--raw", "DROP TABLE IF EXISTS " + table});
  Ok({"sql", connect, "--raw", "CREATE TABLE " + table + " (id INTEGER, name VARCHAR(20))"});
  // One row takes the singular "row affected"; the non-ASCII name comes back unchanged.
  EXPECT_EQ(Ok({"sql", connect, "INSERT INTO " + table + " VALUES (:id, :name)", "--param", "id:integer=1", "--param",
                "name=Åsa"}),
            "1 row affected\n");
  EXPECT_EQ(OkJson({"sql", connect, "SELECT id, name FROM " + table + " WHERE id = :id", "--param", "id:integer=1"}),
            Json::parse(R"([{"id": 1, "name": "Åsa"}])"));
  Ok({"sql", connect, "--raw", "DROP TABLE " + table});
}

// ---- failures and usage ---------------------------------------------------------------------

TEST_F(ShopTest, AFailingCommandPrintsTheLibrarysMessageAndExitsOne) {
  // Each failing command must exit 1, begin standard error with "kxdesk: ", contain the expected
  // text, and write nothing to standard output.
  const struct {
    const char* what;
    Args args;
    const char* message;
  } cases[] = {
      {"unknown table", {"browse", "SHOP:NOPE"}, "No such table or object"},
      {"unknown database", {"browse", "NOWHERE:CUSTOMERS"}, "NOWHERE"},
      {"bad filter", {"browse", "SHOP:CUSTOMERS", "--filter", "CITY = "}, "Expression expected"},
      {"unknown field", {"browse", "SHOP:CUSTOMERS", "--fields", "ID,NOPE"}, "NOPE"},
      {"unknown index", {"browse", "SHOP:CUSTOMERS", "--index", "NOPE"}, "NOPE"},
      {"Locate finds nothing", {"browse", "SHOP:CUSTOMERS", "--locate", "ID=77"}, "no record found for ID=77"},
      {"bad SQL", {"sql", "SHOP", "SELEKT 1"}, "SELEKT"},
      {"dropping an unknown table", {"table", "drop", "SHOP:NOPE"}, "No such table or object"},
  };
  for (const auto& c : cases) {
    const DeskRun run = desk_.Run(c.args);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << Describe(run);
    EXPECT_EQ(run.err.rfind("kxdesk: ", 0), 0u) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.what;
  }
}

// Each usage error must exit 2 with some text on standard error. --help exits 0 and lists the
// browse command.
TEST_F(DeskTest, UsageErrorsExitTwo) {
  const struct {
    const char* what;
    Args args;
  } cases[] = {
      {"no command", {}},
      {"unknown command", {"frobnicate"}},
      {"unknown option", {"browse", "SHOP:T", "--bogus"}},
      {"missing argument", {"table", "describe"}},
      {"unknown format", {"--format", "xml", "db", "list"}},
      {"field without type", {"table", "create", "SHOP:T", "--field", "A"}},
      {"unknown field type", {"table", "create", "SHOP:T", "--field", "A:blurb"}},
      {"unknown index option", {"table", "create", "SHOP:T", "--field", "A:integer", "--index", "I:A:sideways"}},
      {"range without ..", {"browse", "SHOP:T", "--range", "5"}},
      {"parameter without value", {"sql", "SHOP", "SELECT 1", "--param", "x"}},
      {"parameter of a wrong type", {"sql", "SHOP", "SELECT :x", "--param", "x:integer=abc"}},
  };
  for (const auto& c : cases) {
    const DeskRun run = desk_.Run(c.args);
    EXPECT_EQ(run.status, 2) << c.what << "\n" << Describe(run);
    EXPECT_NE(run.err, "") << c.what;
  }
  const DeskRun help = desk_.Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("browse"), std::string::npos) << help.out;
}

TEST_F(ShopTest, AuditWritesTheLogOfOneCommandToTheFileGiven) {
  const std::string log = desk_.path("audit.xml");
  // The audit log must hold both the opening and the closing tag, so it is written in full.
  Ok({"--audit", log, "browse", "SHOP:CUSTOMERS", "--limit", "1"});
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("<audit prod="), std::string::npos) << text.str().substr(0, 200);
  EXPECT_NE(text.str().find("</audit>"), std::string::npos) << "the log is finished";
  // A log that cannot be written fails the command instead of vanishing.
  for (const std::string& bad : {desk_.path("no-such-folder/audit.xml"), desk_.root()}) {
    const DeskRun run = desk_.Run({"--audit", bad, "browse", "SHOP:CUSTOMERS", "--limit", "1"});
    EXPECT_EQ(run.status, 1) << bad << "\n" << Describe(run);
    EXPECT_NE(run.err.find("cannot write the audit log"), std::string::npos) << run.err;
  }
  // Nothing else is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(desk_.root())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".kxdesk-audit", 0), std::string::npos) << entry.path();
  }
}

TEST_F(ShopTest, TheSessionOptionNamesTheSession) {
  // A session of kxdesk's own, and the package's default session, which exists already.
  for (const char* session : {"Mine", "KxDefault"}) {
    // Both kxdesk's own session and the already existing default session browse the same first two
    // records.
    EXPECT_EQ(IdsFromJson({"--session", session, "browse", "SHOP:CUSTOMERS", "--limit", "2"}), (std::vector<int>{1, 2}))
        << session;
  }
}

TEST_F(ShopTest, TheHomeOptionChoosesTheEngineHome) {
  // With --home pointing at another folder, ELSEWHERE is created and listed there, while the usual
  // home still holds only SHOP.
  const std::string other = desk_.path("other-home");
  std::filesystem::create_directories(other);
  Ok({"--home", other, "db", "create", "ELSEWHERE"});
  EXPECT_EQ(OkJson({"--home", other, "db", "list"})[0]["NAME"], "ELSEWHERE");
  const Json local = OkJson({"db", "list"});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0]["NAME"], "SHOP");
}

}  // namespace
