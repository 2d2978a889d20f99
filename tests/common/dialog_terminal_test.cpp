// The dialogs on a pseudo-terminal, as a person at a terminal meets them: the program chooses
// the terminal driver by itself, and a password typed is never shown.
#include <gtest/gtest.h>

#include <string>

#include "common/kxtables.h"
#include "common/mgilogdlg.h"
#include "tests/common/sessiondoubles.h"
#include "tests/platform/ptyrun.h"

namespace kx {
namespace {

using DialogOnTerminal = kxtest::PtyTest;

TEST_F(DialogOnTerminal, ServerLoginTypedAtTheTerminal) {
  kxtest::PtyRun run([] {
    host::ResetFormDriver();  // this program pins "no driver"; a real one chooses by itself
    std::string user;
    std::string password = "unchanged";
    const bool ok = MgiLoginDialog("SRV9", user, password);
    return std::string(ok ? "ok " : "cancelled ") + user + "/" + password;
  });
  ASSERT_TRUE(run.WaitFor("Server Login")) << run.Output();
  ASSERT_TRUE(run.WaitFor("SRV9")) << run.Output();
  run.Send("alice\t");
  run.Send("s3cr3t!");
  ASSERT_TRUE(run.WaitFor("*******")) << run.Output();
  run.Send("\r");
  EXPECT_EQ(run.Finish(), "ok alice/s3cr3t!");
  EXPECT_EQ(run.Output().find("s3cr3t"), std::string::npos);
  EXPECT_NE(run.Output().find("alice"), std::string::npos);
}

TEST_F(DialogOnTerminal, SessionPasswordsTypedAtTheTerminal) {
  kxtest::PtyRun run([] {
    host::ResetFormDriver();
    kxtest::TestSessionList sessions;
    TKxAbsSession* session = sessions.DefaultSession();
    const bool ok = session->GetPassword();
    std::string list;
    for (const std::string& line : kxtest::Lines(session->GetPasswords())) list += "[" + line + "]";
    return std::string(ok ? "ok " : "cancelled ") + list;
  });
  ASSERT_TRUE(run.WaitFor("Enter password")) << run.Output();
  run.Send("first");
  ASSERT_TRUE(run.WaitFor("*****"));
  run.Send("\x1b" "a");  // Alt+A: Add
  ASSERT_TRUE(run.WaitFor("_____"));
  run.Send("second\r");
  EXPECT_EQ(run.Finish(), "ok [first][second]");
  EXPECT_EQ(run.Output().find("first"), std::string::npos);
  EXPECT_EQ(run.Output().find("second"), std::string::npos);
}

}  // namespace
}  // namespace kx
