// The interactive prompt of kxdesk: run without a command on a terminal, it reads command lines
// with line editing (libedit), keeps their history in ~/.kxdesk_history (or $KXDESK_HISTORY),
// completes command, subcommand and option names and, after "DB:", table names, and runs each
// line through RunCommandLine. A failing command prints its message and the prompt goes on;
// "quit", "exit" or end of input leave with status 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kxdesk {

struct Desk;

// Without a command: the prompt when standard input and output are terminals, else the usage
// on standard error and status 2.
int RunWithoutCommand(Desk& Desk);

int RunPrompt(Desk& Desk);

// Splits a line into words as a shell does: blanks separate them, '...' keeps everything
// literally, "..." keeps blanks and takes \" and \\ as escapes, a backslash outside quotes takes
// the next character literally. DeskError for an unterminated quote.
std::vector<std::string> SplitCommandLine(const std::string& Line);

// What Word can become, given the words before it on the line: command and subcommand names of
// App, option names of the command being typed ("-..."), and after "DB:" (also inside an
// endpoint "table:DB:") the tables Tables lists for DB. Sorted, each once.
std::vector<std::string> CompleteWord(const CLI::App& App, const std::vector<std::string>& Before,
                                      const std::string& Word,
                                      const std::function<std::vector<std::string>(const std::string&)>& Tables);

}  // namespace kxdesk
