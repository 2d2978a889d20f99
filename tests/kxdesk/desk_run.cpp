#include "tests/kxdesk/desk_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace kxtest {

namespace {

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void RemoveRoot(const std::string& Root) {
  std::error_code ec;
  std::filesystem::remove_all(Root, ec);
}

}  // namespace

void PrepareDeskEnvironment() {
  // The administration library is loaded by its bare name; under AddressSanitizer only
  // LD_LIBRARY_PATH finds it.
  ::setenv("LD_LIBRARY_PATH", KX_BUILD_LIB_DIR, 1);
}

DeskHome::DeskHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kxdesk-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FRoot = tmpl;
  std::filesystem::create_directories(FRoot + "/home");
  std::filesystem::create_directories(FRoot + "/files");
  std::filesystem::copy_file(KX_ODBCINST_INI, FRoot + "/odbcinst.ini");
  std::ofstream(FRoot + "/odbc.ini").close();
  std::ofstream(FRoot + "/user.ini").close();
  ::setenv("ODBCSYSINI", FRoot.c_str(), 1);
  ::setenv("ODBCINI", (FRoot + "/user.ini").c_str(), 1);
  ::setenv("KX_ENGINE_HOME", (FRoot + "/home").c_str(), 1);
  ::setenv("KXDESK_HISTORY", (FRoot + "/history").c_str(), 1);
  PrepareDeskEnvironment();
  const DeskResult made = RunDesk({"db", "create", kDatabase});
  if (made.Status != 0) throw std::runtime_error("kxdesk db create failed: " + made.Err);
}

DeskHome& DeskHome::Get() {
  static DeskHome* home = [] {
    auto* h = new DeskHome();
    static const std::string root = h->FRoot;
    std::atexit([] { RemoveRoot(root); });
    return h;
  }();
  return *home;
}

std::string DeskHome::File(const std::string& Name) const { return FRoot + "/files/" + Name; }

DeskResult RunDesk(const std::vector<std::string>& Args, const std::string& Input) {
  char folder[] = "/tmp/kxdesk-run-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string dir = folder;
  const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
  std::ofstream(in, std::ios::binary) << Input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {KXDESK_PATH};
  words.insert(words.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, KXDESK_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  DeskResult result;
  if (spawned == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadAll(out);
    result.Err = ReadAll(err);
  } else {
    result.Err = "cannot start " + std::string(KXDESK_PATH);
  }
  RemoveRoot(dir);
  return result;
}

}  // namespace kxtest
