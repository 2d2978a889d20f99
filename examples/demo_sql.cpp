/*
 * Shows the demo's data through its SQL side: a parameterised join, a stored procedure, cached
 * updates written by custom statements, a batch move into an archive alias, a copy from the
 * record-level table into a new SQL table, and a trace of library operations written to an audit
 * log. Every Show function except ShowAuditLog first calls OpenSqlDatabase, which throws when ODBC
 * is unavailable and otherwise reuses or creates the ShopSql component under Owner; queries reach
 * it through kSqlDatabaseName. Components are created on Owner and found by name, so ShowBatchMove
 * also needs a session named DemoSession there. All of them work on one file, so
 * ShowUpdateObject's changes are seen by the calls after it.
 */
#include "examples/demo_sql.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/kxtables/trace.h"
#include "platform/rtl/datetime.h"
#include "examples/demo_data.h"
#include "record/mdxtables.h"
#include "record/mdxtables/batchmove.h"
#include "record/mdxtables/table.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"

namespace demo {

namespace {

// Queries and procedures name this database to reach the connection that OpenSqlDatabase opens.
constexpr const char* kSqlDatabaseName = "SHOP_SQL";

// The SQL side of the demo's database: our engine's ODBC driver on the same SQLite file.
kx::TKxSqlDatabase* OpenSqlDatabase(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem) {
  // Checked before any component is touched, so each SQL demo stops with the same message when no
  // driver is set up.
  if (!OdbcProblem.empty()) throw std::runtime_error("ODBC is not available: " + OdbcProblem);
  // A later call on the same Owner returns the database already made instead of creating another
  // component named ShopSql.
  if (auto* existing = dynamic_cast<kx::TKxSqlDatabase*>(Owner->FindComponent("ShopSql"))) return existing;
  auto* database = host::TComponent::Create<kx::TKxSqlDatabase>(Owner);
  database->SetName("ShopSql");
  database->SetDatabaseName(kSqlDatabaseName);
  database->SetAliasNameIsConnectionString(true);
  // A full connection string rather than a data source name: the driver named directly and DBQ
  // pointing at File.
  database->SetAliasName(std::string("DRIVER={") + kx::KxSqlEngineDriver + "};DBQ=" + File);
  database->Open();
  return database;
}

// Leaves the query closed, so callers can set parameters before opening it.
kx::TKxQuery* NewQuery(host::TComponent* Owner, const char* Name, const std::string& Sql) {
  auto* query = host::TComponent::Create<kx::TKxQuery>(Owner);
  query->SetName(Name);
  query->SetDatabaseName(kSqlDatabaseName);
  query->SetSQLText(Sql);
  return query;
}

// A progress bar redrawn in place on a terminal; elsewhere one line at each quarter.
class Progress {
 public:
  // Total is raised to at least 1 so the percentage never divides by zero; isatty on descriptor 1
  // tells whether stdout is a terminal.
  Progress(const char* Label, int Total) : label_(Label), total_(Total > 0 ? Total : 1), tty_(::isatty(1) != 0) {}
  void Show(int Done) {
    // Computed in 64 bits so Done times 100 cannot overflow an int.
    const int percent = static_cast<int>(100LL * Done / total_);
    // Off a terminal, a line is printed only when a new quarter is reached or the work is done.
    if (!tty_ && percent < next_ && Done < total_) return;
    // The next threshold is the quarter above the current one: 37% sets 50, 50% sets 75.
    next_ = percent / 25 * 25 + 25;
    // One mark per 5%: at 45% the bar shows 9 marks padded with 11 spaces to its width of 20.
    const int filled = percent / 5;
    std::printf("%s  %s [%.*s%*s] %3d%% (%d of %d)%s", tty_ ? "\r" : "", label_, filled, "####################",
                20 - filled, "", percent, Done, total_, tty_ ? "" : "\n");
    std::fflush(stdout);
  }
  void Finish() {
    // Ends the line that the carriage returns kept rewriting; off a terminal each Show already
    // ended its own line.
    if (tty_) std::printf("\n");
  }

 private:
  const char* label_;
  int total_;
  bool tty_;
  int next_ = 25;
};

}  // namespace

void ShowSql(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem) {
  OpenSqlDatabase(Owner, File, OdbcProblem);
  // Grouping by c.ID as well as c.NAME keeps two customers who drew the same name apart.
  const std::string sql =
      "SELECT c.NAME, COUNT(*) AS N, SUM(o.AMOUNT) AS TOTAL "
      "FROM CUSTOMERS c JOIN ORDERS o ON o.CUSTOMER_ID = c.ID "
      "WHERE c.CITY = :city GROUP BY c.ID, c.NAME ORDER BY TOTAL DESC LIMIT 3";
  kx::TKxQuery* query = NewQuery(Owner, "BestCustomers", sql);
  std::printf("  SELECT c.NAME, COUNT(*) AS N, SUM(o.AMOUNT) AS TOTAL\n"
              "    FROM CUSTOMERS c JOIN ORDERS o ON o.CUSTOMER_ID = c.ID\n"
              "    WHERE c.CITY = :city GROUP BY c.ID, c.NAME ORDER BY TOTAL DESC LIMIT 3\n");
  // One query is reused: it is closed before each new :city value is set and reopened to run with
  // it.
  for (const char* city : {"Genoa", "Malmo"}) {
    query->Close();
    query->ParamByName("city")->SetAsString(city);
    query->Open();
    std::printf("  :city = '%s'\n", city);
    for (query->First(); !query->GetEof(); query->Next()) {
      std::printf("    %-18s %3d orders %10.2f\n", query->FieldByName("NAME")->GetAsString().c_str(),
                  query->FieldByName("N")->GetAsInteger(), query->FieldByName("TOTAL")->GetAsFloat());
    }
  }
  query->Close();
}

void ShowStoredProc(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem) {
  // CREATE OR REPLACE lets the demo run again against a catalogue that already holds the
  // procedure; COALESCE makes TOTAL 0 for a customer with no orders, where SUM alone would give
  // NULL.
  kx::TKxSqlDatabase* database = OpenSqlDatabase(Owner, File, OdbcProblem);
  // Our engine keeps procedures in its catalogue; the body is SQL over the parameters.
  database->Execute(
      "CREATE OR REPLACE PROCEDURE CUSTOMER_SUMMARY(IN CUST INTEGER, OUT ORDERS_PLACED INTEGER, OUT TOTAL DOUBLE)"
      " AS BEGIN"
      " SET :ORDERS_PLACED = (SELECT COUNT(*) FROM ORDERS WHERE CUSTOMER_ID = :CUST);"
      " SET :TOTAL = (SELECT COALESCE(SUM(AMOUNT), 0) FROM ORDERS WHERE CUSTOMER_ID = :CUST);"
      " END");
  auto* proc = host::TComponent::Create<kx::TKxStoredProc>(Owner);
  proc->SetName("CustomerSummary");
  proc->SetDatabaseName(kSqlDatabaseName);
  proc->SetStoredProcName("CUSTOMER_SUMMARY");  // the parameters come from the catalogue
  std::string params;
  // Builds text such as "CUST in, ORDERS_PLACED out, TOTAL out"; any parameter type other than
  // input is shown as out.
  for (int i = 0; i < proc->ParamCount(); ++i) {
    const host::TParam* p = proc->GetParams()->Items(i);
    params += (i > 0 ? ", " : "") + p->GetName() + (p->GetParamType() == host::ptInput ? " in" : " out");
  }
  std::printf("  CUSTOMER_SUMMARY(%s), parameters read from the catalogue\n", params.c_str());
  // Prepared once and executed for each customer; UnPrepare after the loop releases it.
  proc->Prepare();
  // Customers 7 and 8 exist because LoadSample writes at least 10 customers numbered from 1.
  for (std::int32_t customer : {7, 8}) {
    proc->ParamByName("CUST")->SetAsInteger(customer);
    proc->ExecProc();
    std::printf("  customer #%-3d %3d orders, %10.2f in all  (%s)\n", customer,
                proc->ParamByName("ORDERS_PLACED")->GetAsInteger(), proc->ParamByName("TOTAL")->GetAsFloat(),
                proc->GetCallText().c_str());
  }
  proc->UnPrepare();
}

void ShowUpdateObject(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem) {
  OpenSqlDatabase(Owner, File, OdbcProblem);
  // Our own statements write the query's cached changes: a deleted order is not removed but
  // marked cancelled, and a change of status is written only over the status that was read.
  const char* modify = "UPDATE ORDERS SET STATUS = :STATUS, AMOUNT = :AMOUNT WHERE ID = :OLD_ID AND STATUS = :OLD_STATUS";
  // The insert ignores any STATUS the new row carries and writes 'open'; the modify statement also
  // matches the old status, so a row whose status changed since it was read is left as it is.
  const char* insert =
      "INSERT INTO ORDERS (ID, CUSTOMER_ID, ORDERED, AMOUNT, STATUS) VALUES (:ID, :CUSTOMER_ID, :ORDERED, :AMOUNT, 'open')";
  const char* remove = "UPDATE ORDERS SET STATUS = 'cancelled' WHERE ID = :OLD_ID";
  // The writer runs nothing by itself; its three statements are used once it is attached to the
  // query below and ApplyUpdates sends the cached edit, delete and insert.
  auto* writer = host::TComponent::Create<kx::TKxUpdateSQL>(Owner);
  writer->SetName("OrderWriter");
  writer->GetModifySQL()->SetText(modify);
  writer->GetInsertSQL()->SetText(insert);
  writer->GetDeleteSQL()->SetText(remove);
  std::printf("  modify: %s\n  insert: %s\n  delete: %s\n", modify, insert, remove);

  // A customer with at least two open orders, and the next free order number.
  kx::TKxQuery* pick = NewQuery(Owner, "PickCustomer",
                                "SELECT (SELECT CUSTOMER_ID FROM ORDERS WHERE STATUS = 'open' GROUP BY CUSTOMER_ID "
                                "HAVING COUNT(*) >= 2 ORDER BY CUSTOMER_ID LIMIT 1) AS CUSTOMER_ID, "
                                "(SELECT MAX(ID) + 1 FROM ORDERS) AS NEXT_ID");
  // Both values come back in a single row of scalar subqueries.
  pick->Open();
  const std::int32_t customer = pick->FieldByName("CUSTOMER_ID")->GetAsInteger();
  const std::int32_t nextId = pick->FieldByName("NEXT_ID")->GetAsInteger();
  pick->Close();
  // LoadSample numbers customers from 1, so 0 here is taken to mean that no customer qualified.
  if (customer == 0) throw std::runtime_error("no customer has two open orders in this sample");

  kx::TKxQuery* open = NewQuery(Owner, "OpenOrdersOfCustomer",
                                "SELECT ID, CUSTOMER_ID, ORDERED, AMOUNT, STATUS FROM ORDERS "
                                "WHERE CUSTOMER_ID = :customer AND STATUS = 'open' ORDER BY ID");
  open->ParamByName("customer")->SetAsInteger(customer);
  // With cached updates the edit, delete and append below stay in the query until ApplyUpdates.
  open->SetCachedUpdates(true);
  open->SetUpdateObject(writer);
  open->Open();
  // ORDER BY ID makes the first row the customer's lowest open order and the next the second
  // lowest; both exist because the pick required at least two open orders.
  open->First();
  const std::int32_t shipped = open->FieldByName("ID")->GetAsInteger();
  open->Edit();
  open->FieldByName("STATUS")->SetAsString("shipped");
  open->Post();
  open->Next();
  const std::int32_t cancelled = open->FieldByName("ID")->GetAsInteger();
  open->Delete();
  open->Append();
  // nextId is MAX(ID) + 1 as read just above, so the new order does not collide with PK_ORDERS.
  open->FieldByName("ID")->SetAsInteger(nextId);
  open->FieldByName("CUSTOMER_ID")->SetAsInteger(customer);
  open->FieldByName("ORDERED")->SetAsDateTime(host::EncodeDate(2026, 1, 5));
  open->FieldByName("AMOUNT")->SetAsFloat(42.5);
  open->Post();
  std::printf("  customer #%d, cached in the query: order #%d shipped, #%d deleted, #%d added\n", customer, shipped,
              cancelled, nextId);
  // Sends the three cached changes through the writer's statements, so the deleted order should
  // read 'cancelled' afterwards and the added one 'open'.
  open->ApplyUpdates();
  open->Close();

  // The record level reads the same file: the statements' work is there.
  std::unique_ptr<kx::TKxTable> check(NewTable(nullptr, "ORDERS", "CheckWriter"));
  check->Open();
  std::string statuses;
  // Each ID is looked up with FindKey on the record-level table, and a failed lookup is reported
  // as missing.
  for (std::int32_t id : {shipped, cancelled, nextId}) {
    statuses += (statuses.empty() ? "" : ", ") + ("#" + std::to_string(id)) + " " +
                (check->FindKey({host::Variant(id)}) ? check->FieldByName("STATUS")->GetAsString() : "missing");
  }
  std::printf("  applied; TKxTable on ORDERS reads %s\n", statuses.c_str());
}

void ShowBatchMove(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem,
                   const std::string& ArchiveFolder) {
  OpenSqlDatabase(Owner, File, OdbcProblem);
  kx::TKxQuery* returned = NewQuery(Owner, "Returned",
                                    "SELECT ID, CUSTOMER_ID, ORDERED, AMOUNT FROM ORDERS "
                                    "WHERE STATUS = :status ORDER BY ID");
  returned->ParamByName("status")->SetAsString("returned");
  returned->Open();
  int total = 0;
  // Counts the rows by walking them, then rewinds so the move starts at the first row.
  for (returned->First(); !returned->GetEof(); returned->Next()) ++total;
  returned->First();

  auto* session = dynamic_cast<kx::TKxSession*>(Owner->FindComponent("DemoSession"));
  if (session == nullptr) throw std::runtime_error("the demo's session is missing");
  // The archive table's database is this alias, a folder of its own rather than the SQL file.
  session->AddStandardAlias("ARCHIVE", ArchiveFolder);
  auto* archive = host::TComponent::Create<kx::TKxTable>(Owner);
  archive->SetName("Archive");
  archive->SetSessionName(kSessionName);
  archive->SetDatabaseName("ARCHIVE");
  archive->SetTableName("RETURNED_ORDERS");

  auto* move = host::TComponent::Create<kx::TKxBatchMove>(Owner);
  move->SetName("ArchiveReturns");
  move->SetSource(returned);
  move->SetDestination(archive);
  move->SetCommitCount(250);
  // In slices, to report progress: the first creates the table, the rest append to it.
  const int slice = total / 10 > 0 ? total / 10 : 1;
  // The slice is a tenth of the rows but at least one: 57 returned orders give slices of 5.
  Progress progress("SQL ORDERS -> ARCHIVE.RETURNED_ORDERS", total);
  int moved = 0;
  move->SetMode(kx::batCopy);
  while (moved < total) {
    // Each pass moves at most one slice, starting at the source's current row.
    move->SetRecordCount(slice);
    move->Execute();
    moved += move->GetMovedCount();
    progress.Show(moved);
    // A pass that moves nothing ends the loop, so it cannot spin if the source runs dry before
    // total.
    if (move->GetMovedCount() == 0) break;
    // After the first pass the table exists, so the later passes append to it.
    move->SetMode(kx::batAppend);
    // Steps the source past the rows just moved, so the next slice starts after them.
    returned->MoveBy(move->GetMovedCount());
  }
  progress.Finish();
  archive->Open();
  std::printf("  ARCHIVE.RETURNED_ORDERS now holds %d records (%d fields)\n", archive->GetRecordCount(),
              archive->GetFieldCount());
  archive->Close();
  returned->Close();
}

void ShowMoveToSql(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem) {
  kx::TKxSqlDatabase* database = OpenSqlDatabase(Owner, File, OdbcProblem);
  // Dropped and created again so each run starts with an empty OPEN_ORDERS.
  database->Execute("DROP TABLE IF EXISTS OPEN_ORDERS");
  database->Execute(
      "CREATE TABLE OPEN_ORDERS (ID INTEGER PRIMARY KEY, CUSTOMER_ID INTEGER NOT NULL, ORDERED DATE, AMOUNT DOUBLE)");

  // The source: the open orders of the record-level table, picked by a filter the engine runs.
  std::unique_ptr<kx::TKxTable> source(NewTable(nullptr, "ORDERS", "OpenOrders"));
  // The filter is applied by the engine on the record-level table, so only open orders are walked
  // below.
  source->SetFilter("STATUS = 'open'");
  source->SetFiltered(true);
  source->Open();
  int total = 0;
  // Counted first so the progress bar knows its total; the copy loop then starts again from First.
  for (source->First(); !source->GetEof(); source->Next()) ++total;

  kx::TKxQuery* insert = NewQuery(Owner, "InsertOpenOrder",
                                  "INSERT INTO OPEN_ORDERS (ID, CUSTOMER_ID, ORDERED, AMOUNT) "
                                  "VALUES (:ID, :CUSTOMER_ID, :ORDERED, :AMOUNT)");
  // Prepared once and executed for each row.
  insert->Prepare();
  // All or nothing: a failure half-way rolls the rows written so far back.
  Transaction transaction(database);
  Progress progress("ORDERS (record level) -> SQL OPEN_ORDERS", total);
  int moved = 0;
  for (source->First(); !source->GetEof(); source->Next()) {
    for (int i = 0; i < insert->ParamCount(); ++i) {
      host::TParam* param = insert->GetParams()->Items(i);
      // Each parameter takes the source field of the same name, so ID, CUSTOMER_ID, ORDERED and
      // AMOUNT are copied and STATUS is not.
      param->AssignField(source->FieldByName(param->GetName()));
    }
    insert->ExecSQL();
    progress.Show(++moved);
  }
  // Committed only after every row; an exception inside the loop leaves the guard to roll back the
  // rows inserted.
  transaction.Commit();
  progress.Finish();
  insert->UnPrepare();

  kx::TKxQuery* summary = NewQuery(Owner, "OpenOrdersSummary",
                                   "SELECT COUNT(*) AS N, SUM(AMOUNT) AS TOTAL, MIN(ORDERED) AS FIRST_ORDERED "
                                   "FROM OPEN_ORDERS");
  summary->Open();
  std::printf("  SQL sees %d open orders in OPEN_ORDERS, %.2f in all, the oldest from %s\n",
              summary->FieldByName("N")->GetAsInteger(), summary->FieldByName("TOTAL")->GetAsFloat(),
              summary->FieldByName("FIRST_ORDERED")->GetAsString().c_str());
  summary->Close();
}

// Needs no ODBC, since it uses only the record-level table. The diagnostics are switched off on
// both the normal and the exception path, so a failure does not leave tracing on for later calls.
void ShowAuditLog(host::TComponent* Owner, const std::string& Folder) {
  kx::SetAuditLogDirectory(Folder);
  // Owned by Owner, so it is not freed here.
  auto* table = NewTable(Owner, "CUSTOMERS", "Audited");
  kx::SetDiagnose1590_Open(true);  // entry and exit of the library's operations
  kx::SetDiagnoseLocate(true);     // the key buffers of key searches
  try {
    table->Open();
    // Key 42 and the city Lyon are looked up only to produce traced operations; whether they are
    // found is not checked.
    table->FindKey({host::Variant(42)});
    table->Locate("CITY", host::Variant(std::string("Lyon")), {});
    table->Close();
  } catch (...) {
    kx::SetDiagnoseLocate(false);
    kx::SetDiagnose1590_Open(false);
    throw;
  }
  kx::SetDiagnoseLocate(false);
  kx::SetDiagnose1590_Open(false);  // the last switch off finishes and closes the log
  const std::string file = kx::GetAuditLogFileName().string();
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  std::vector<std::string> operations;
  while (std::getline(in, line)) {
    ++lines;
    // Only the first four lines are echoed; the rest are only counted.
    if (lines <= 4) std::printf("  | %s\n", line.c_str());
    // Each traced line names its operation in a meth attribute; lines without one are counted but
    // otherwise skipped.
    const std::size_t at = line.find("meth=\"");
    if (at == std::string::npos) continue;
    // 6 is the length of meth=" ; when no closing quote follows, find returns npos and substr
    // keeps the rest of the line.
    const std::string meth = line.substr(at + 6, line.find('"', at + 6) - at - 6);
    // Keeps each operation once, in the order it was first seen.
    if (std::find(operations.begin(), operations.end(), meth) == operations.end()) operations.push_back(meth);
  }
  std::printf("  | ... %d lines in %s\n", lines, file.c_str());
  std::printf("  %zu operations traced, entry and exit of each:\n", operations.size());
  std::string row;
  for (const std::string& meth : operations) {
    // Wraps before a row would pass 92 characters, not counting the separator; a single longer
    // name still gets a row of its own.
    if (!row.empty() && row.size() + meth.size() > 92) {
      std::printf("    %s\n", row.c_str());
      row.clear();
    }
    row += (row.empty() ? "" : ", ") + meth;
  }
  if (!row.empty()) std::printf("    %s\n", row.c_str());
}

}  // namespace demo
