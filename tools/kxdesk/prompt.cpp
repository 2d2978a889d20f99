/*
 * Runs kxdesk as an interactive prompt on libedit, with history and Tab completion. It splits
 * typed lines into words with shell-like quoting and hands them to RunCommandLine. Completion uses
 * a command tree built with the same command groups. CompleteAtCursor reaches the desk and that
 * tree through the editor's client data, and asks CompleteWord for candidates, including table
 * names that TablesOf fetches from the session. SIGINT gets its own handler only while a line is
 * being read, so Ctrl-C then clears the line.
 */
#include "tools/kxdesk/prompt.h"

#include <histedit.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "platform/rtl/containers.h"
#include "platform/rtl/strings.h"
#include "record/mdxtables.h"
#include "tools/kxdesk/desk.h"

namespace kxdesk {

namespace {

// The options RunCommandLine takes before the command (each takes a value).
constexpr const char* kGlobalOptions[] = {"home", "format", "session", "audit"};

// The command tree for completion: the same command groups RunCommandLine defines. Their
// callbacks never run here.
void DefineCommands(CLI::App& App, Desk& Desk) {
  // Global options are declared with a value, so completion skips the word after them just as the
  // parser would.
  for (const char* name : kGlobalOptions) App.add_option(std::string("--") + name);
  AddDbCommands(App, Desk);
  AddTableCommands(App, Desk);
  AddBrowseCommand(App, Desk);
  AddSqlCommands(App, Desk);
  AddMoveCommand(App, Desk);
}

bool StartsWith(const std::string& Text, const std::string& Prefix) { return Text.rfind(Prefix, 0) == 0; }

const CLI::Option* FindOption(const CLI::App& App, const std::string& Word) {
  if (!StartsWith(Word, "--")) return nullptr;
  // Strips the leading "--" and any "=value", so "--format=csv" looks up "format".
  const std::string name = Word.substr(2, Word.find('=') == std::string::npos ? std::string::npos : Word.find('=') - 2);
  for (const CLI::Option* option : App.get_options()) {
    const auto& names = option->get_lnames();
    if (std::find(names.begin(), names.end(), name) != names.end()) return option;
  }
  return nullptr;
}

bool TakesValue(const CLI::Option* Option, const std::string& Word) {
  // A value follows in the next word only if the option expects items and none was attached with
  // '='.
  return Option != nullptr && Option->get_items_expected_max() > 0 && Word.find('=') == std::string::npos;
}

// Owners of libedit's two objects.
struct EditLineDeleter {
  void operator()(EditLine* Editor) const noexcept { el_end(Editor); }
};
struct HistoryDeleter {
  void operator()(History* History) const noexcept { history_end(History); }
};

// What the completion function needs, reached through the editor's client data.
struct PromptState {
  Desk* TheDesk = nullptr;
  CLI::App* Commands = nullptr;
};

std::vector<std::string> TablesOf(Desk& Desk, const std::string& Database) {
  std::vector<std::string> names;
  // The table lookup runs inside the desk's command bracket like any other command. EndCommand
  // runs after an error too, because the catch swallows it.
  Desk.BeginCommand();
  try {
    host::TStringList list;
    Desk.Session()->GetTableNames(Database, "", false, false, &list);
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
  } catch (const std::exception&) {  // an unknown database completes to nothing
  }
  Desk.EndCommand();
  return names;
}

std::string CommonPrefix(const std::vector<std::string>& Words) {
  // Callers pass a non-empty list. The prefix shrinks to the part shared with each word, e.g.
  // "browse" and "build" give "b".
  std::string prefix = Words.front();
  for (const std::string& word : Words) {
    std::size_t n = 0;
    while (n < prefix.size() && n < word.size() && prefix[n] == word[n]) ++n;
    prefix.resize(n);
  }
  return prefix;
}

unsigned char CompleteAtCursor(EditLine* Editor, int /*Key*/) {
  PromptState* state = nullptr;
  el_get(Editor, EL_CLIENTDATA, &state);
  const LineInfo* line = el_line(Editor);
  const std::string before(line->buffer, line->cursor);
  const std::size_t blank = before.find_last_of(" \t");
  // The word being completed runs from the last blank before the cursor to the cursor; text after
  // the cursor is ignored.
  const std::string word = blank == std::string::npos ? before : before.substr(blank + 1);
  std::vector<std::string> words;
  try {
    words = SplitCommandLine(blank == std::string::npos ? std::string() : before.substr(0, blank));
  } catch (const std::exception&) {
    return CC_REFRESH_BEEP;  // inside a quote: nothing to offer
  }
  const std::vector<std::string> candidates =
      CompleteWord(*state->Commands, words, word,
                   [state](const std::string& Database) { return TablesOf(*state->TheDesk, Database); });
  if (candidates.empty()) return CC_REFRESH_BEEP;
  const std::string prefix = CommonPrefix(candidates);
  if (prefix.size() > word.size()) {
    std::string insert = prefix.substr(word.size());
    // A single match is finished with a space, except when it ends in ':', so that "sales:" can go
    // on to a table name.
    if (candidates.size() == 1 && insert.back() != ':') insert += ' ';
    el_insertstr(Editor, insert.c_str());
    return CC_REFRESH;
  }
  // Nothing more in common: show the choices under the line.
  FILE* out = nullptr;
  // Lists the choices on the editor's output stream, or on stdout if it cannot be obtained.
  // CC_REDISPLAY then redraws the prompt and the line.
  el_get(Editor, EL_GETFP, 1, &out);
  if (out == nullptr) out = stdout;
  std::fputc('\n', out);
  for (const std::string& candidate : candidates) std::fprintf(out, "%s  ", candidate.c_str());
  std::fputc('\n', out);
  std::fflush(out);
  return CC_REDISPLAY;
}

const char* PromptText(EditLine*) { return "kxdesk> "; }

// Ctrl-C at the prompt drops the line being typed instead of ending kxdesk; while a command
// runs, it ends kxdesk as it would end the command on the command line (a move's transaction is
// then never committed).
volatile std::sig_atomic_t gInterrupted = 0;
// Only sets a flag; the main loop checks it after el_gets returns.
void OnInterrupt(int) { gInterrupted = 1; }

class InterruptAtPrompt {
 public:
  InterruptAtPrompt() {
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The previous SIGINT action is saved and put back when this guard goes out of scope.
    action.sa_flags = 0;  // no SA_RESTART: the read of the line returns
    ::sigaction(SIGINT, &action, &FSaved);
  }
  ~InterruptAtPrompt() { ::sigaction(SIGINT, &FSaved, nullptr); }
  InterruptAtPrompt(const InterruptAtPrompt&) = delete;
  InterruptAtPrompt& operator=(const InterruptAtPrompt&) = delete;

 private:
  struct sigaction FSaved {};
};

std::string HistoryFile() {
  // KXDESK_HISTORY wins over HOME; an empty result means history is not loaded or saved.
  if (const char* file = std::getenv("KXDESK_HISTORY"); file != nullptr && *file != '\0') return file;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home) + "/.kxdesk_history";
  return {};
}

}  // namespace

// Splits on blanks. Single quotes take their contents literally. Double quotes allow \" and \\. A
// backslash outside quotes keeps the next character, and a final lone backslash stays as it is.
// Quotes join with adjacent text, and empty quotes still make a word, e.g. a "b c" '' gives [a, b
// c, ""]. An unclosed quote throws DeskError.
std::vector<std::string> SplitCommandLine(const std::string& Line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t end = Line.find('\'', i + 1);
      if (end == std::string::npos) throw DeskError("unterminated ' in the command line");
      word += Line.substr(i + 1, end - i - 1);
      i = end;
      inWord = true;
    } else if (c == '"') {
      bool closed = false;
      for (++i; i < Line.size(); ++i) {
        if (Line[i] == '"') {
          closed = true;
          break;
        }
        // Inside double quotes a backslash is dropped only before '"' or '\'; before any other
        // character it is kept.
        if (Line[i] == '\\' && i + 1 < Line.size() && (Line[i + 1] == '"' || Line[i + 1] == '\\')) ++i;
        word += Line[i];
      }
      if (!closed) throw DeskError("unterminated \" in the command line");
      inWord = true;
    } else if (c == '\\' && i + 1 < Line.size()) {
      word += Line[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> CompleteWord(const CLI::App& App, const std::vector<std::string>& Before,
                                      const std::string& Word,
                                      const std::function<std::vector<std::string>(const std::string&)>& Tables) {
  // The command being typed: follow subcommand names, skipping options and their values.
  const CLI::App* command = &App;
  // Set only when the last word before Word is an option that takes a separate value.
  const CLI::Option* pending = nullptr;  // the option whose value Word is
  bool positional = false;
  for (std::size_t i = 0; i < Before.size(); ++i) {
    const std::string& w = Before[i];
    if (StartsWith(w, "-")) {
      const CLI::Option* option = FindOption(*command, w);
      if (TakesValue(option, w)) {
        if (i + 1 == Before.size()) pending = option;
        // Skips the option's value word so it is not taken for a subcommand.
        ++i;
      }
      continue;
    }
    // After the first word that is not a subcommand, later words are positional and no longer
    // change the command.
    if (positional) continue;
    const CLI::App* sub = nullptr;
    for (const CLI::App* s : command->get_subcommands([](const CLI::App*) { return true; })) {
      if (s->get_name() == w) sub = s;
    }
    if (sub != nullptr) {
      command = sub;
    } else {
      positional = true;
    }
  }

  // A set sorts the candidates and drops duplicates, which CommonPrefix and the listing rely on.
  std::set<std::string> out;
  auto offer = [&](const std::string& Candidate) {
    if (StartsWith(Candidate, Word)) out.insert(Candidate);
  };
  if (StartsWith(Word, "-")) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) offer("--" + name);
    }
  } else if (Word.find(':') != std::string::npos) {
    // "DB:", "table:DB:" or "query:DB:": the tables of DB.
    std::string rest = Word;
    std::string lead;
    for (const char* kind : {"table:", "query:"}) {
      // The kind prefix is stripped only if another colon follows it. For example,
      // "table:sales:or" gives lead "table:", database "sales", and offers such as
      // "table:sales:orders".
      if (StartsWith(rest, kind) && rest.find(':', std::string(kind).size()) != std::string::npos) {
        lead = kind;
        rest = rest.substr(lead.size());
      }
    }
    const std::size_t colon = rest.find(':');
    // A word starting with ':' names no database and gets no candidates.
    if (colon != std::string::npos && colon > 0) {
      const std::string database = rest.substr(0, colon);
      for (const std::string& table : Tables(database)) offer(lead + database + ":" + table);
    }
  } else if (pending != nullptr) {
    const auto& names = pending->get_lnames();
    // Only the --from and --to values are completed, offering the source and target kinds.
    if (std::find(names.begin(), names.end(), "from") != names.end() ||
        std::find(names.begin(), names.end(), "to") != names.end()) {
      for (const char* kind : {"table:", "query:", "csv:"}) offer(kind);
    }
  } else if (!positional) {
    for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) offer(sub->get_name());
    // exit and quit are offered only at the top level, matching the loop that accepts them as a
    // whole line.
    if (command == &App) {
      offer("exit");
      offer("quit");
    }
  }
  return {out.begin(), out.end()};
}

int RunWithoutCommand(Desk& Desk) {
  // The prompt starts only when both stdin and stdout are terminals. Otherwise the usage text goes
  // to the error stream, through a desk built on the same input and Desk.Err, and the exit code is
  // kExitUsage.
  if (::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0) return RunPrompt(Desk);
  kxdesk::Desk usage(Desk.In, Desk.Err, Desk.Err, false);
  RunCommandLine(usage, {"--help"});
  return kExitUsage;
}

int RunPrompt(Desk& Desk) {
  CLI::App commands;
  DefineCommands(commands, Desk);
  PromptState state{&Desk, &commands};

  std::unique_ptr<History, HistoryDeleter> lines(history_init());
  std::unique_ptr<EditLine, EditLineDeleter> editor(el_init("kxdesk", stdin, stdout, stderr));
  if (!lines || !editor) throw DeskError("cannot start line editing on this terminal");
  HistEvent event;
  // History keeps at most 1000 lines and does not store a line that repeats the one before it.
  history(lines.get(), &event, H_SETSIZE, 1000);
  history(lines.get(), &event, H_SETUNIQUE, 1);
  const std::string historyFile = HistoryFile();
  if (!historyFile.empty()) history(lines.get(), &event, H_LOAD, historyFile.c_str());  // none yet: fine

  el_set(editor.get(), EL_CLIENTDATA, &state);
  el_set(editor.get(), EL_EDITOR, "emacs");
  el_set(editor.get(), EL_SIGNAL, 1);
  el_set(editor.get(), EL_PROMPT, &PromptText);
  // History browsing uses the same History object that entered lines are added to.
  el_set(editor.get(), EL_HIST, history, lines.get());
  // The wide form: libedit keeps these pointers (the narrow form's converted copies are never freed).
  el_wset(editor.get(), EL_ADDFN, L"kxdesk-complete", L"complete a command, option or table name", &CompleteAtCursor);
  // Tab runs the completion function registered above.
  el_set(editor.get(), EL_BIND, "^I", "kxdesk-complete", nullptr);

  for (;;) {
    int count = 0;
    const char* read = nullptr;
    {
      // The SIGINT handler is active only while el_gets waits; the flag is cleared first so an
      // older Ctrl-C does not count.
      InterruptAtPrompt interrupt;
      gInterrupted = 0;
      read = el_gets(editor.get(), &count);
    }
    // An interrupted read clears the editor state and shows a fresh prompt instead of ending the
    // loop.
    if (gInterrupted != 0 && (read == nullptr || count <= 0)) {
      el_reset(editor.get());
      Desk.Out << "\n" << std::flush;
      continue;
    }
    if (read == nullptr || count <= 0) {
      Desk.Out << "\n";  // end of input: leave the terminal on a fresh line
      break;
    }
    std::string line(read, static_cast<std::size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    history(lines.get(), &event, H_ENTER, line.c_str());
    // History is saved after every entered line, so it is on disk even if a later command ends the
    // process.
    if (!historyFile.empty()) history(lines.get(), &event, H_SAVE, historyFile.c_str());
    std::vector<std::string> words;
    try {
      words = SplitCommandLine(line);
    } catch (const DeskError& e) {
      Desk.Err << "kxdesk: " << e.what() << "\n";
      continue;
    }
    // quit or exit end the prompt only as the whole line; with more words they go to
    // RunCommandLine like any command.
    if (words.size() == 1 && (words[0] == "quit" || words[0] == "exit")) break;
    RunCommandLine(Desk, words);
    Desk.Out.flush();
    Desk.Err.flush();
  }
  Desk.Out.flush();
  return kExitOk;
}

}  // namespace kxdesk
