// kxdesk: the command line and its global options; the commands live in commands_*.cpp.
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/rtl/exceptions.h"
#include "tools/kxdesk/desk.h"
#include "tools/kxdesk/prompt.h"

namespace kxdesk {

namespace {

// --home for one command line: KX_ENGINE_HOME is set while it runs and put back afterwards.
class HomeOverride {
 public:
  void Set(const std::string& Home) {
    if (!saved_) {
      const char* old = ::getenv("KX_ENGINE_HOME");
      saved_ = old != nullptr ? std::optional<std::string>(old) : std::optional<std::string>(std::string());
      hadValue_ = old != nullptr;
    }
    ::setenv("KX_ENGINE_HOME", Home.c_str(), 1);
  }
  ~HomeOverride() {
    if (!saved_) return;
    if (hadValue_) {
      ::setenv("KX_ENGINE_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("KX_ENGINE_HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
  bool hadValue_ = false;
};

}  // namespace

int RunCommandLine(Desk& desk, const std::vector<std::string>& Args) {
  // The home is put back only after the command's components are freed: closing them may
  // still reach the engine home.
  HomeOverride home;
  desk.BeginCommand();
  struct EndCommand {
    Desk& D;
    ~EndCommand() { D.EndCommand(); }
  } end{desk};

  CLI::App app{"kxdesk: the Kestrin data desk -- named databases, tables, browsing, SQL and data moves",
               "kxdesk"};
  app.require_subcommand(1);
  app.fallthrough(false);
  // Global options act as soon as they are read, before any command's callback runs.
  app.add_option_function<std::string>("--home", [&](const std::string& v) { home.Set(v); },
                                       "engine home folder (default: $KX_ENGINE_HOME, else ~/.local/share/kestrin)")
      ->type_name("DIR")
      ->trigger_on_parse();
  app.add_option_function<std::string>(
         "--format",
         [&](const std::string& v) {
           desk.Format = v == "csv" ? OutputFormat::Csv : v == "json" ? OutputFormat::Json : OutputFormat::Table;
         },
         "output format: table (default), csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}))
      ->trigger_on_parse();
  app.add_option_function<std::string>("--session", [&](const std::string& v) { desk.SessionName = v; },
                                       "session name of the record-level session")
      ->type_name("NAME")
      ->trigger_on_parse();
  app.add_option_function<std::string>("--audit", [&](const std::string& v) { desk.StartAudit(v); },
                                       "write the audit log of this command to FILE")
      ->type_name("FILE")
      ->trigger_on_parse();

  AddDbCommands(app, desk);
  AddTableCommands(app, desk);
  AddBrowseCommand(app, desk);
  AddSqlCommands(app, desk);
  AddMoveCommand(app, desk);

  // CLI11 wants the arguments last first.
  std::vector<std::string> reversed(Args.rbegin(), Args.rend());
  int status = kExitOk;
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    desk.Out << app.help();
  } catch (const CLI::CallForAllHelp&) {
    desk.Out << app.help("", CLI::AppFormatMode::All);
  } catch (const CLI::ParseError& e) {
    desk.Err << "kxdesk: " << e.what() << "\n";
    if (e.get_name() == "RequiredError" || e.get_name() == "ExtrasError" || e.get_name() == "ArgumentMismatch") {
      desk.Err << "Run with --help for more information.\n";
    }
    status = kExitUsage;
  } catch (const host::Exception& e) {
    desk.Out.flush();
    desk.Err << "kxdesk: " << e.Message() << "\n";
    status = kExitFailure;
  } catch (const std::exception& e) {
    desk.Out.flush();
    desk.Err << "kxdesk: " << e.what() << "\n";
    status = kExitFailure;
  }
  // A log that could not be written is a failure of the command, not a silent loss.
  if (const std::string problem = desk.FinishCommand(); !problem.empty()) {
    desk.Err << "kxdesk: " << problem << "\n";
    if (status == kExitOk) status = kExitFailure;
  }
  return status;
}

}  // namespace kxdesk

int main(int argc, char** argv) {
  kxdesk::Desk desk(std::cin, std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = args.empty() ? kxdesk::RunWithoutCommand(desk) : kxdesk::RunCommandLine(desk, args);
  std::cout.flush();
  return status;
}
