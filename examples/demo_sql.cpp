#include "examples/demo_sql.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "common/kxtables/trace.h"
#include "examples/demo_data.h"
#include "record/mdxtables.h"
#include "record/mdxtables/batchmove.h"
#include "record/mdxtables/table.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"

namespace demo {

namespace {

constexpr const char* kSqlDatabaseName = "SHOP_SQL";

// The SQL side of the demo's database: our engine's ODBC driver on the same SQLite file.
kx::TKxSqlDatabase* OpenSqlDatabase(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem) {
  if (!OdbcProblem.empty()) throw std::runtime_error("ODBC is not available: " + OdbcProblem);
  if (auto* existing = dynamic_cast<kx::TKxSqlDatabase*>(Owner->FindComponent("ShopSql"))) return existing;
  auto* database = host::TComponent::Create<kx::TKxSqlDatabase>(Owner);
  database->SetName("ShopSql");
  database->SetDatabaseName(kSqlDatabaseName);
  database->SetAliasNameIsConnectionString(true);
  database->SetAliasName(std::string("DRIVER={") + kx::KxSqlEngineDriver + "};DBQ=" + File);
  database->Open();
  return database;
}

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
  Progress(const char* Label, int Total) : label_(Label), total_(Total > 0 ? Total : 1), tty_(::isatty(1) != 0) {}
  void Show(int Done) {
    const int percent = static_cast<int>(100LL * Done / total_);
    if (!tty_ && percent < next_ && Done < total_) return;
    next_ = percent / 25 * 25 + 25;
    const int filled = percent / 5;
    std::printf("%s  %s [%.*s%*s] %3d%% (%d of %d)%s", tty_ ? "\r" : "", label_, filled, "####################",
                20 - filled, "", percent, Done, total_, tty_ ? "" : "\n");
    std::fflush(stdout);
  }
  void Finish() {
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
  const std::string sql =
      "SELECT c.NAME, COUNT(*) AS N, SUM(o.AMOUNT) AS TOTAL "
      "FROM CUSTOMERS c JOIN ORDERS o ON o.CUSTOMER_ID = c.ID "
      "WHERE c.CITY = :city GROUP BY c.ID, c.NAME ORDER BY TOTAL DESC LIMIT 3";
  kx::TKxQuery* query = NewQuery(Owner, "BestCustomers", sql);
  std::printf("  SELECT c.NAME, COUNT(*) AS N, SUM(o.AMOUNT) AS TOTAL\n"
              "    FROM CUSTOMERS c JOIN ORDERS o ON o.CUSTOMER_ID = c.ID\n"
              "    WHERE c.CITY = :city GROUP BY c.ID, c.NAME ORDER BY TOTAL DESC LIMIT 3\n");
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

void ShowBatchMove(host::TComponent* Owner, const std::string& File, const std::string& OdbcProblem,
                   const std::string& ArchiveFolder) {
  OpenSqlDatabase(Owner, File, OdbcProblem);
  kx::TKxQuery* returned = NewQuery(Owner, "Returned",
                                    "SELECT ID, CUSTOMER_ID, ORDERED, AMOUNT FROM ORDERS "
                                    "WHERE STATUS = :status ORDER BY ID");
  returned->ParamByName("status")->SetAsString("returned");
  returned->Open();
  int total = 0;
  for (returned->First(); !returned->GetEof(); returned->Next()) ++total;
  returned->First();

  auto* session = dynamic_cast<kx::TKxSession*>(Owner->FindComponent("DemoSession"));
  if (session == nullptr) throw std::runtime_error("the demo's session is missing");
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
  Progress progress("SQL ORDERS -> ARCHIVE.RETURNED_ORDERS", total);
  int moved = 0;
  move->SetMode(kx::batCopy);
  while (moved < total) {
    move->SetRecordCount(slice);
    move->Execute();
    moved += move->GetMovedCount();
    progress.Show(moved);
    if (move->GetMovedCount() == 0) break;
    move->SetMode(kx::batAppend);
    returned->MoveBy(move->GetMovedCount());
  }
  progress.Finish();
  archive->Open();
  std::printf("  ARCHIVE.RETURNED_ORDERS now holds %d records (%d fields)\n", archive->GetRecordCount(),
              archive->GetFieldCount());
  archive->Close();
  returned->Close();
}

void ShowAuditLog(host::TComponent* Owner, const std::string& Folder) {
  kx::SetAuditLogDirectory(Folder);
  auto* table = NewTable(Owner, "CUSTOMERS", "Audited");
  kx::SetDiagnose1590_Open(true);  // entry and exit of the library's operations
  kx::SetDiagnoseLocate(true);     // the key buffers of key searches
  try {
    table->Open();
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
    if (lines <= 4) std::printf("  | %s\n", line.c_str());
    const std::size_t at = line.find("meth=\"");
    if (at == std::string::npos) continue;
    const std::string meth = line.substr(at + 6, line.find('"', at + 6) - at - 6);
    if (std::find(operations.begin(), operations.end(), meth) == operations.end()) operations.push_back(meth);
  }
  std::printf("  | ... %d lines in %s\n", lines, file.c_str());
  std::printf("  %zu operations traced, entry and exit of each:\n", operations.size());
  std::string row;
  for (const std::string& meth : operations) {
    if (!row.empty() && row.size() + meth.size() > 92) {
      std::printf("    %s\n", row.c_str());
      row.clear();
    }
    row += (row.empty() ? "" : ", ") + meth;
  }
  if (!row.empty()) std::printf("    %s\n", row.c_str());
}

}  // namespace demo
