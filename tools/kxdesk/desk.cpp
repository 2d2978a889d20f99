// The Desk's components and the audit log of one command.
//
// Components live for one command: Owner() is made on first use and freed, with everything it
// owns, by FinishCommand. The audit log, when asked for, is written into a private folder beside
// its file and moved onto the file once the last switch is off, so a half-written log never
// stands under the name the user gave.
#include "tools/kxdesk/desk.h"

#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

#include "common/kxtables/trace.h"
#include "platform/rtl/component.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables.h"
#include "record/mdxtables/table.h"
#include "sql/kxsqltables.h"
#include "sql/sqldataset.h"

namespace kxdesk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDeskSessionName = "KxDesk";

void SetAllDiagnostics(bool Value) {
  // The first switch turned on opens the log, the last one turned off finishes and closes it.
  kx::SetDiagnoseTiming(Value);
  kx::SetDiagnoseBlobs(Value);
  kx::SetDiagnoseLocate(Value);
  kx::SetDiagnoseGetRecord(Value);
  kx::SetDiagnoseNavigate(Value);
  kx::SetDiagnoseEdit(Value);
  kx::SetDiagnoseDataEvent(Value);
  kx::SetDiagnoseRefresh(Value);
  kx::SetDiagnoseClose(Value);
  kx::SetDiagnoseOpen(Value);
  kx::SetDiagnose1590_Open(Value);
}

bool StartsWithNoCase(const std::string& Text, const char* Prefix) {
  const std::string prefix(Prefix);
  return Text.size() >= prefix.size() && host::SameText(Text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Library messages name the component involved: a table's component is named after its table
// (as an identifier, unique in the owner), so the message says something useful.
std::string Desk::ComponentName(const std::string& Base) {
  std::string name;
  for (unsigned char c : Base) name.push_back(std::isalnum(c) != 0 || c == '_' ? static_cast<char>(c) : '_');
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) name.insert(0, "T");
  std::string candidate = name;
  for (int n = 2; Owner()->FindComponent(candidate) != nullptr; ++n) candidate = name + std::to_string(n);
  return candidate;
}

// Every diagnostic switch on while the command runs; the log then moves onto the user's file.
class AuditLog {
 public:
  explicit AuditLog(const std::string& File) : file_(fs::absolute(File)) {
    std::error_code ec;
    const fs::path parent = file_.parent_path();
    if (!fs::is_directory(parent, ec)) throw DeskError("cannot write the audit log: no folder " + parent.string());
    if (fs::is_directory(file_, ec)) throw DeskError("cannot write the audit log: " + file_.string() + " is a folder");
    std::string pattern = (parent / ".kxdesk-audit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw DeskError("cannot write the audit log in " + parent.string());
    folder_ = pattern;
    kx::SetAuditLogDirectory(folder_);
    try {
      SetAllDiagnostics(true);
    } catch (...) {
      Discard();
      throw;
    }
  }
  ~AuditLog() { Finish(); }
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // Closes the log and moves it onto the file; answers what went wrong ("" when nothing did).
  std::string Finish() noexcept {
    if (finished_) return std::string();
    finished_ = true;
    std::string problem;
    try {
      SetAllDiagnostics(false);
      std::error_code ec;
      fs::rename(folder_ / "KxAudit.xml", file_, ec);
      if (ec) problem = "cannot write the audit log to " + file_.string() + ": " + ec.message();
    } catch (const std::exception& e) {
      problem = std::string("cannot finish the audit log: ") + e.what();
    }
    Discard();
    return problem;
  }

 private:
  void Discard() noexcept {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    try {
      kx::SetAuditLogDirectory(fs::path());
    } catch (...) {
      // Only the folder's name is kept; nothing is left to undo.
    }
  }

  fs::path file_;
  fs::path folder_;
  bool finished_ = false;
};

void UsageError(const std::string& Option, const std::string& Message) { throw CLI::ValidationError(Option, Message); }

void Desk::ComponentDeleter::operator()(host::TComponent* Component) const noexcept { delete Component; }

Desk::Desk(std::istream& In_, std::ostream& Out_, std::ostream& Err_, bool OutIsTerminal_)
    : In(In_), Out(Out_), Err(Err_), OutIsTerminal(OutIsTerminal_) {}

Desk::~Desk() { EndCommand(); }

void Desk::BeginCommand() {
  EndCommand();
  Format = OutputFormat::Table;
  SessionName.clear();
}

std::string Desk::FinishCommand() noexcept {
  // Components first, so that the audit log also shows them closing.
  FSession = nullptr;
  FOwner.reset();
  FSqlDatabases = 0;
  std::string problem = FAudit ? FAudit->Finish() : std::string();
  FAudit.reset();
  return problem;
}

void Desk::EndCommand() noexcept { FinishCommand(); }

void Desk::StartAudit(const std::string& File) {
  FAudit.reset();
  FAudit = std::make_unique<AuditLog>(File);
}

host::TComponent* Desk::Owner() {
  if (!FOwner) {
    FOwner.reset(host::TComponent::Create<host::TComponent>(nullptr));
    FOwner->SetName("KxDesk");
  }
  return FOwner.get();
}

kx::TKxSession* Desk::Session() {
  if (FSession != nullptr) return FSession;
  const std::string name = SessionName.empty() ? kDeskSessionName : SessionName;
  if (kx::MdxSession != nullptr && host::SameText(kx::MdxSession->GetSessionName(), name)) {
    FSession = kx::MdxSession;
  } else {
    auto* session = host::TComponent::Create<kx::TKxSession>(Owner());
    session->SetName("DeskSession");
    session->SetSessionName(name);
    FSession = session;
  }
  return FSession;
}

std::pair<std::string, std::string> SplitTableName(const std::string& DbColonTable) {
  const std::size_t colon = DbColonTable.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == DbColonTable.size()) {
    throw DeskError("\"" + DbColonTable + "\" is not of the form DATABASE:TABLE");
  }
  return {DbColonTable.substr(0, colon), DbColonTable.substr(colon + 1)};
}

kx::TKxTable* Desk::NewTable(const std::string& DbColonTable) {
  const auto [database, table] = SplitTableName(DbColonTable);
  kx::TKxSession* session = Session();
  auto* component = host::TComponent::Create<kx::TKxTable>(Owner());
  component->SetName(ComponentName(table));
  component->SetSessionName(session->GetSessionName());
  component->SetDatabaseName(database);
  component->SetTableName(table);
  return component;
}

kx::TKxTable* Desk::OpenTable(const std::string& DbColonTable, bool Exclusive) {
  kx::TKxTable* table = NewTable(DbColonTable);
  table->SetExclusive(Exclusive);
  table->Open();
  return table;
}

namespace {

// Our driver by its registered name when the driver manager knows it; otherwise the driver
// library that came with kxdesk (beside it in the build tree, under lib/kestrin when installed),
// which unixODBC loads by its path. Without this, a machine where the driver was never
// registered could browse a named database but not query it.
std::string EngineDriver() {
  if (kx::KxOdbcIniValue(kx::KxSqlEngineDriver, "Driver", "odbcinst.ini")) return kx::KxSqlEngineDriver;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const char* relative : {"../lib/libkxodbc.so", "../lib/kestrin/libkxodbc.so"}) {
      const fs::path candidate = (exe.parent_path() / relative).lexically_normal();
      if (fs::exists(candidate, ec)) return candidate.string();
    }
  }
  return kx::KxSqlEngineDriver;  // the driver manager's own message then says what is missing
}

}  // namespace

kx::TKxSqlDatabase* Desk::SqlDatabase(const std::string& Name) {
  if (Name.empty()) throw DeskError("no database named");
  auto* database = host::TComponent::Create<kx::TKxSqlDatabase>(Owner());
  const std::string id = std::to_string(++FSqlDatabases);
  database->SetName("DeskSql" + id);
  database->SetDatabaseName("KXDESK_SQL_" + id);
  database->SetLoginPrompt(false);
  if (StartsWithNoCase(Name, "DRIVER=") || StartsWithNoCase(Name, "DSN=")) {
    database->SetAliasNameIsConnectionString(true);
    database->SetAliasName(Name);
  } else if (Session()->IsAlias(Name)) {
    // A named database of the engine home: our driver opens the same file the record level
    // does, so both see the same tables.
    std::string connect = std::string("DRIVER={") + EngineDriver() + "}";
    kx::AppendConnectAttribute(connect, "DBQ", Name);
    database->SetAliasNameIsConnectionString(true);
    database->SetAliasName(connect);
  } else {
    database->SetAliasName(Name);
  }
  database->Open();
  return database;
}

kx::TKxQuery* Desk::NewQuery(const std::string& Database, const std::string& Sql) {
  kx::TKxSqlDatabase* database = SqlDatabase(Database);
  auto* query = host::TComponent::Create<kx::TKxQuery>(Owner());
  query->SetName(ComponentName("Query"));
  query->SetDatabaseName(database->GetDatabaseName());
  query->SetSQLText(Sql);
  return query;
}

}  // namespace kxdesk
