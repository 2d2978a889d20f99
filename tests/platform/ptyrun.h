// Runs a piece of a test in a child process on its own pseudo-terminal (80 x 24), so that a
// test can see what the child draws and type into it like a user.
//
//   kxtest::PtyRun run([] { ... show a form ...; return std::string("result"); });
//   ASSERT_TRUE(run.WaitFor("Server Login"));
//   run.Send("alice\r");
//   EXPECT_EQ(run.Finish(), "result");
//   EXPECT_THAT(run.Output(), ...);
//
// The child's standard input, output and error are the terminal; what the child function
// returns comes back through a pipe. The child ends with _exit, so nothing of the test program
// (its exit handlers, the leak check) runs twice.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kxtest {

// Whether this machine can give a program a pseudo-terminal.
inline bool PtyAvailable() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  close(master);
  return true;
}

// Tests that run on a pseudo-terminal are skipped where there is none.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PtyAvailable()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  }
};

class PtyRun {
 public:
  explicit PtyRun(const std::function<std::string()>& Child) {
    int result[2];
    if (pipe(result) != 0) throw std::runtime_error("pipe failed");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    FPid = forkpty(&FMaster, nullptr, nullptr, &size);
    if (FPid < 0) {
      close(result[0]);
      close(result[1]);
      throw std::runtime_error("forkpty failed");
    }
    if (FPid == 0) {
      close(result[0]);
      std::string answer;
      try {
        answer = Child();
      } catch (const std::exception& e) {
        answer = std::string("exception: ") + e.what();
      } catch (...) {
        answer = "exception";
      }
      for (std::size_t done = 0; done < answer.size();) {
        const ssize_t n = write(result[1], answer.data() + done, answer.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    close(result[1]);
    FResult = result[0];
  }

  ~PtyRun() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) close(FMaster);
    if (FResult >= 0) close(FResult);
  }

  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads what the child draws until the output after the text the last WaitFor found holds
  // Text (true) or the time is up (false).
  bool WaitFor(std::string_view Text, int TimeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    const std::size_t from = FSeen;
    while (FOutput.find(Text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    FSeen = FOutput.find(Text, from) + Text.size();
    return true;
  }

  void Send(std::string_view Keys) {
    while (!Keys.empty()) {
      const ssize_t n = write(FMaster, Keys.data(), Keys.size());
      if (n <= 0) return;
      Keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Hangs up the terminal: the child's reads end.
  void HangUp() {
    DrainOutput(200);
    close(FMaster);
    FMaster = -1;
  }

  // Waits for the child to end (collecting what it still draws) and returns what its function
  // returned; "<timeout>" when it did not end in time.
  std::string Finish(int TimeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    std::string answer;
    for (;;) {
      if (FMaster >= 0) DrainOutput(20);
      char buffer[512];
      pollfd wait{FResult, POLLIN, 0};
      if (poll(&wait, 1, 20) > 0) {
        const ssize_t n = read(FResult, buffer, sizeof buffer);
        if (n > 0) {
          answer.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        // The pipe closed: the child has ended.
        waitpid(FPid, nullptr, 0);
        FPid = -1;
        if (FMaster >= 0) DrainOutput(50);
        return answer;
      }
      if (std::chrono::steady_clock::now() > end) return "<timeout>";
    }
  }

  const std::string& Output() const { return FOutput; }

 private:
  // Reads once, waiting at most TimeoutMs; false when nothing more can come.
  bool ReadSome(int TimeoutMs) {
    if (FMaster < 0) return false;
    pollfd wait{FMaster, POLLIN, 0};
    const int ready = poll(&wait, 1, TimeoutMs);
    if (ready <= 0) return ready == 0;
    char buffer[4096];
    const ssize_t n = read(FMaster, buffer, sizeof buffer);
    if (n <= 0) return false;
    FOutput.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  void DrainOutput(int TimeoutMs) {
    if (FMaster < 0) return;
    pollfd wait{FMaster, POLLIN, 0};
    while (poll(&wait, 1, TimeoutMs) > 0) {
      char buffer[4096];
      const ssize_t n = read(FMaster, buffer, sizeof buffer);
      if (n <= 0) return;
      FOutput.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t FPid = -1;
  int FMaster = -1;
  int FResult = -1;
  std::string FOutput;
  std::size_t FSeen = 0;
};

}  // namespace kxtest
