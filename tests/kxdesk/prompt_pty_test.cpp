// The interactive prompt, driven on a pseudo-terminal: kxdesk started without a command, lines
// typed as a user types them (tab completion, the up arrow), its screen output read back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/kxdesk/desk_run.h"

namespace {

using kxdesktest::MoveWorld;

kxdesktest::DeskRun RunDesk(const std::vector<std::string>& Args, const std::string& Input = "") {
  return MoveWorld::Get().Run(Args, Input);
}

// kxdesk on the slave side of a pseudo-terminal; the child is killed if the test ends early.
class PtyDesk {
 public:
  PtyDesk() {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 120;
    FPid = ::forkpty(&FMaster, nullptr, nullptr, &size);
    if (FPid == 0) {
      ::execl(KX_DESK_PROGRAM, KX_DESK_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyDesk() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    if (FMaster >= 0) ::close(FMaster);
  }
  PtyDesk(const PtyDesk&) = delete;
  PtyDesk& operator=(const PtyDesk&) = delete;

  bool Started() const { return FPid > 0 && FMaster >= 0; }
  void Type(const std::string& Keys) {
    ASSERT_EQ(::write(FMaster, Keys.data(), Keys.size()), static_cast<ssize_t>(Keys.size()));
  }
  // Reads until Text shows after everything seen so far by earlier waits; false on timeout.
  bool WaitFor(const std::string& Text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const std::size_t at = FScreen.find(Text, FSeen);
      if (at != std::string::npos) {
        FSeen = at + Text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{FMaster, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
      if (n <= 0) return false;  // the child is gone
      FScreen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Waits for the prompt and for the line editor to take the terminal out of line mode: keys
  // typed before that are the terminal's to handle (an early Ctrl-D would be lost).
  bool WaitForPrompt() {
    if (!WaitFor("kxdesk> ")) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    termios mode{};
    while (::tcgetattr(FMaster, &mode) == 0 && (mode.c_lflag & ICANON) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::usleep(10 * 1000);
    }
    return true;
  }
  // The child's exit status; -1 when it does not end in time or dies of a signal.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Keep the master drained so that the child is never blocked writing.
      pollfd p{FMaster, POLLIN, 0};
      char buffer[4096];
      const ssize_t n = ::poll(&p, 1, 100) > 0 ? ::read(FMaster, buffer, sizeof buffer) : 0;
      if (n > 0) {
        FScreen.append(buffer, static_cast<std::size_t>(n));
      } else {
        ::usleep(100 * 1000);  // the terminal is closed: the child is on its way out
      }
    }
    return -1;
  }
  const std::string& Screen() const { return FScreen; }

 private:
  pid_t FPid = -1;
  int FMaster = -1;
  std::string FScreen;
  std::size_t FSeen = 0;
};

TEST(PromptTest, CompletesRunsRecallsAndExitsOnATerminal) {
  MoveWorld& home = MoveWorld::Get();
  const std::string file = home.File("pty.csv");
  std::ofstream(file, std::ios::binary) << "ID,NAME\n1,one\n2,Zoë\n";
  ASSERT_EQ(RunDesk({"import", file, "SHOP:PTY_TABLE"}).status, 0);
  std::remove(home.HistoryFile().c_str());

  PtyDesk desk;
  ASSERT_TRUE(desk.Started());
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();

  // Tab completes the command, then the table after "SHOP:"; the export runs only if both
  // were completed.
  desk.Type("expo\t");
  ASSERT_TRUE(desk.WaitFor("rt ")) << desk.Screen();
  desk.Type("SHOP:PTY_T\t");
  ASSERT_TRUE(desk.WaitFor("ABLE ")) << desk.Screen();
  desk.Type("-\r");
  ASSERT_TRUE(desk.WaitFor("2,Zoë")) << desk.Screen();
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();

  // A failing command prints the library's message and the prompt goes on.
  desk.Type("export SHOP:NO_SUCH_TABLE -\r");
  ASSERT_TRUE(desk.WaitFor("kxdesk: There is no table NO_SUCH_TABLE")) << desk.Screen();
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();

  // Up twice recalls the export; quoted words are split as a shell splits them.
  desk.Type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(desk.WaitFor("2,Zoë")) << desk.Screen();
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();
  desk.Type("move --from 'csv:" + file + "' --to \"csv:-\" --map \"LABEL=NAME\"\r");
  ASSERT_TRUE(desk.WaitFor("LABEL")) << desk.Screen();
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();

  desk.Type("exit\r");
  EXPECT_EQ(desk.Wait(), 0) << desk.Screen();

  // The history outlives the session: a new prompt recalls the move (up past "exit").
  PtyDesk again;
  ASSERT_TRUE(again.Started());
  ASSERT_TRUE(again.WaitForPrompt()) << again.Screen();
  again.Type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(again.WaitFor("LABEL")) << again.Screen();
  ASSERT_TRUE(again.WaitForPrompt()) << again.Screen();
  again.Type("quit\r");
  EXPECT_EQ(again.Wait(), 0) << again.Screen();
}

// Ctrl-C drops the line being typed (the prompt goes on); Ctrl-D on an empty line leaves with
// status 0.
TEST(PromptTest, InterruptDropsTheLineAndEndOfInputLeaves) {
  MoveWorld::Get();
  PtyDesk desk;
  ASSERT_TRUE(desk.Started());
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();
  desk.Type("export SHOP:NO_SUCH_TABLE\x03");
  ASSERT_TRUE(desk.WaitForPrompt()) << desk.Screen();
  desk.Type("\x04");
  EXPECT_EQ(desk.Wait(), 0) << desk.Screen();
  EXPECT_EQ(desk.Screen().find("There is no table"), std::string::npos) << "the dropped line ran: " << desk.Screen();
}

TEST(PromptTest, WithoutATerminalNoCommandIsAUsageError) {
  MoveWorld::Get();
  const kxdesktest::DeskRun r = RunDesk({});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Usage: kxdesk"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
