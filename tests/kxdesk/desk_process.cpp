/*
 * Starts the kxdesk program as a child process inside a DeskProcess's private folder and collects
 * what it writes. Each run builds the child's environment from this process's variables, puts the
 * world's engine home, ODBC paths and library path in place, and turns arguments and environment
 * into execve's arrays before fork. Run joins the child to three pipes and, in one poll loop,
 * feeds standard input while draining output and error. RunOnTerminal makes a pseudo-terminal the
 * child's controlling terminal and drains its master side. At a one-minute deadline either method
 * kills the child, and both reap it through Wait.
 */
#include <cstdlib>
#include "tests/kxdesk/desk_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

// This process's own variables, read as the base of each child's environment.
extern char** environ;

namespace kxdesktest {

namespace fs = std::filesystem;

namespace {

// One end of a pipe, closed by its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  // The source is left at -1, so only one object closes the descriptor.
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  void Close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Pipe MakePipe() {
  int fds[2];
  // With O_CLOEXEC, the child keeps only the copies that dup2 makes on 0, 1 and 2, because dup2
  // clears the flag on its target. Without it, the child would hold stray write ends and the
  // parent's reads would never see end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The child's environment: this process's, with the private world's variables in place.
std::vector<std::string> ChildEnvironment(const DeskProcess& world,
                                          const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    // Entries without '=' are dropped.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["KX_ENGINE_HOME"] = world.home();
  vars["ODBCSYSINI"] = world.path("odbc");
  vars["ODBCINI"] = world.path("odbc/user.ini");
  // The administration library is loaded by its bare name; under AddressSanitizer dlopen finds
  // it only through LD_LIBRARY_PATH.
  const auto old = vars.find("LD_LIBRARY_PATH");
  // If the old value is "/usr/lib", the result is KX_DESK_LIB_DIR + ":/usr/lib". If the variable
  // is absent or empty, the result is the directory alone.
  vars["LD_LIBRARY_PATH"] =
      std::string(KX_DESK_LIB_DIR) + (old != vars.end() && !old->second.empty() ? ":" + old->second : "");
  // Only a PAGER given through overrides reaches the child.
  vars.erase("PAGER");
  // Overrides are applied last, so they win even over the world's own variables.
  for (const auto& [k, v] : overrides) vars[k] = v;
  std::vector<std::string> env;
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  return env;
}

// The program's arguments and environment as execve takes them, built before fork (the child
// may only make async-signal-safe calls).
struct Command {
  Command(const std::vector<std::string>& args, std::vector<std::string> environment) : env(std::move(environment)) {
    words.push_back(KX_DESK_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    // The pointers are taken only after every string is in place, so no later growth of words or
    // env can move them. They stay valid while the Command lives.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> words, env;
  std::vector<char*> argv, envp;
};

// The exit status of the child; 128 + the signal's number when a signal ended it.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

DeskProcess::DeskProcess() : folder_("kxdesk") {
  fs::create_directories(home());
  fs::create_directories(path("odbc"));
  fs::copy_file(KX_DESK_ODBCINST_INI, path("odbc/odbcinst.ini"));
  std::ofstream(path("odbc/odbc.ini")).close();
  std::ofstream(path("odbc/user.ini")).close();
}

DeskRun DeskProcess::Run(const std::vector<std::string>& args, const std::string& stdinText) const {
  const Command command(args, ChildEnvironment(*this, env_));

  Pipe in = MakePipe(), out = MakePipe(), err = MakePipe();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::dup2(in.read.get(), 0);
    ::dup2(out.write.get(), 1);
    ::dup2(err.write.get(), 2);
    ::chdir(root().c_str());
    ::execve(command.argv[0], command.argv.data(), command.envp.data());
    ::_exit(127);
  }
  // The parent closes the child's ends. Reads on out and err then return 0 once the child has
  // closed its copies, which ends the loop.
  in.read.Close();
  out.write.Close();
  err.write.Close();

  DeskRun run;
  std::size_t written = 0;
  // With no input, standard input is closed at once, so the child sees end of input and the write
  // end is never polled.
  if (stdinText.empty()) in.write.Close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool killed = false;
  // Writing and reading together, so that neither side waits on a full pipe.
  while (out.read.get() >= 0 || err.read.get() >= 0) {
    pollfd fds[3];
    int n = 0;
    for (Fd* fd : {&out.read, &err.read}) {
      if (fd->get() >= 0) fds[n++] = pollfd{fd->get(), POLLIN, 0};
    }
    if (in.write.get() >= 0) fds[n++] = pollfd{in.write.get(), POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // On EINTR every revents is still 0, so the pass skips all descriptors and polls again.
    if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // POLLHUP and POLLERR also count here. The read that follows then returns 0 or fails, and
      // the descriptor is closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write.get()) {
        // Partial writes resume from written. For example, with 100,000 bytes and a pipe that
        // takes 65,536, the next write starts at that offset.
        const ssize_t w = ::write(in.write.get(), stdinText.data() + written, stdinText.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == stdinText.size()) in.write.Close();
        continue;
      }
      // Any descriptor other than the input is one of the two readers, told apart by its number.
      Fd& fd = fds[i].fd == out.read.get() ? out.read : err.read;
      std::string& text = &fd == &out.read ? run.out : run.err;
      char buffer[65536];
      const ssize_t r = ::read(fd.get(), buffer, sizeof buffer);
      if (r > 0) {
        text.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        fd.Close();
      }
    }
  }
  // After a kill, this reaps the child, which yields 128 + SIGKILL.
  run.status = Wait(pid);
  if (killed) run.err += "\n[killed after a minute]";
  return run;
}

DeskRun DeskProcess::RunOnTerminal(const std::vector<std::string>& args) const {
  std::vector<std::string> env = ChildEnvironment(*this, env_);
  // Appended after the sorted entries built from the map.
  env.push_back("TERM=dumb");
  const Command command(args, std::move(env));

  int masterFd = -1, slaveFd = -1;
  if (::openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  Fd master(masterFd), slave(slaveFd);
  ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave.get(), TIOCSCTTY, 0);
    for (int target : {0, 1, 2}) ::dup2(slave.get(), target);
    ::chdir(root().c_str());
    ::execve(command.argv[0], command.argv.data(), command.envp.data());
    ::_exit(127);
  }
  // Without this close, the master would never report EIO, because the parent would still hold the
  // slave open.
  slave.Close();
  DeskRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool killed = false;
  // The terminal's side ends (EIO) once the program and its pager have closed it.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fd{master.get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    char buffer[65536];
    const ssize_t r = ::read(master.get(), buffer, sizeof buffer);
    if (r > 0) {
      run.out.append(buffer, static_cast<std::size_t>(r));
    } else if (r == 0 || errno != EINTR) {
      break;
    }
  }
  run.status = Wait(pid);
  // No leading newline, since err is otherwise empty on a terminal run.
  if (killed) run.err += "[killed after a minute]";
  return run;
}

std::string Describe(const DeskRun& run) {
  // For status 0, out "a\n" and err "", the result is "exit status 0\n--- stdout ---\na\n---
  // stderr ---\n".
  return "exit status " + std::to_string(run.status) + "\n--- stdout ---\n" + run.out + "--- stderr ---\n" + run.err;
}

std::string PostgreSqlConnectionString() {
  const char* socket = ::getenv("KX_TEST_PG_SOCKET");
  const char* driver = ::getenv("KX_TEST_PG_DRIVER");
  // Both the socket and the driver must be set; if either is missing, the result is empty.
  if (socket == nullptr || driver == nullptr) return {};
  const char* given = ::getenv("KX_TEST_PG_PASSWORD");
  std::string password = "{";
  // The password is wrapped in braces with each '}' doubled, so ';' and '}' cannot end the value.
  // For example, "a}b" becomes "{a}}b}".
  for (char c : std::string(given != nullptr ? given : "kx;pw}1")) password += c == '}' ? "}}" : std::string(1, c);
  password += "}";
  return std::string("DRIVER={") + driver + "};Servername=" + socket + ";Database=kxtest;UID=kxtest;PWD=" + password;
}

}  // namespace kxdesktest
