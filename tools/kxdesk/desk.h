// kxdesk: the command-line data desk over the library's components.
//
// A Desk is the state one command line works with: the global options in force, the owner
// component of every component the command makes, the record-level session, and the streams it
// reads and writes. RunCommandLine runs one command line on a Desk; every component a command
// made is freed when the command ends, so the interactive prompt can run many commands on one
// Desk without tables staying open between them.
#pragma once

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}
namespace host {
class TComponent;
}
namespace kx {
class TKxSession;
class TKxTable;
class TKxSqlDatabase;
class TKxQuery;
}  // namespace kx

namespace kxdesk {

// A failure kxdesk finds itself (bad input the library never sees, a missing database). The
// library's own exceptions pass through unchanged; both end the command with status 1.
class DeskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A usage error found after parsing (a malformed --field, --range or --param value): exit
// status 2 like CLI11's own.
[[noreturn]] void UsageError(const std::string& Option, const std::string& Message);

enum class OutputFormat { Table, Csv, Json };

// Exit statuses of a command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class AuditLog;

struct Desk {
  // In, Out and Err are the command's standard streams; OutIsTerminal says Out is a terminal
  // (paged output goes through a pager only then).
  Desk(std::istream& In, std::ostream& Out, std::ostream& Err, bool OutIsTerminal);
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
  bool OutIsTerminal;

  // Global options of the command line being run (reset before each).
  OutputFormat Format = OutputFormat::Table;
  std::string SessionName;  // empty: kxdesk's own session

  // The owner of every component the current command makes; freed when the command ends.
  host::TComponent* Owner();
  // The record-level session of the current command (named by --session), made on first use.
  kx::TKxSession* Session();

  // A closed table component for "DB:TABLE" in the command's session; DeskError when the text
  // is not of that form.
  kx::TKxTable* NewTable(const std::string& DbColonTable);
  // NewTable, opened (exclusively on request).
  kx::TKxTable* OpenTable(const std::string& DbColonTable, bool Exclusive = false);
  // An open SQL database for Name: a connection string starting with "DRIVER=" or "DSN=", a
  // named database of the engine home (reached through our ODBC driver), or an ODBC DSN.
  kx::TKxSqlDatabase* SqlDatabase(const std::string& Name);
  // A query on SqlDatabase(Database) with the statement set, not yet open.
  kx::TKxQuery* NewQuery(const std::string& Database, const std::string& Sql);

  // Called by RunCommandLine around each command line.
  void BeginCommand();
  // Frees the command's components and finishes its audit log; answers what went wrong with
  // the log ("" when nothing did).
  std::string FinishCommand() noexcept;
  void EndCommand() noexcept;
  // Writes the audit log of the current command to File (--audit).
  void StartAudit(const std::string& File);
  // A component name made from Base: an identifier no component of Owner() has yet.
  std::string ComponentName(const std::string& Base);

 private:
  struct ComponentDeleter {
    void operator()(host::TComponent* Component) const noexcept;
  };
  std::unique_ptr<host::TComponent, ComponentDeleter> FOwner;
  kx::TKxSession* FSession = nullptr;
  int FSqlDatabases = 0;
  std::unique_ptr<AuditLog> FAudit;
};

// Splits "DB:TABLE" at its first colon; DeskError naming the text when either part is empty.
std::pair<std::string, std::string> SplitTableName(const std::string& DbColonTable);

// Command groups; each adds its subcommands to App with callbacks that work on Desk.
void AddDbCommands(CLI::App& App, Desk& Desk);
void AddTableCommands(CLI::App& App, Desk& Desk);
void AddBrowseCommand(CLI::App& App, Desk& Desk);
void AddSqlCommands(CLI::App& App, Desk& Desk);
void AddMoveCommand(CLI::App& App, Desk& Desk);

// Runs one command line (without the program name) and answers its exit status. Never exits
// the process: errors are written to Desk.Err.
int RunCommandLine(Desk& Desk, const std::vector<std::string>& Args);

}  // namespace kxdesk
