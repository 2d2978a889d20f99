// The session login loop. librcx accepts every session, so this program puts its own
// VoskBeginSession in front of the library's (the package resolves the name at load time and
// finds the program's first); it refuses sessions without the expected credentials and passes
// the rest on to the real record manager.
#include <dlfcn.h>

#include <string>

#include "tests/record/record_fixture.h"

namespace {

// Credentials the stand-in accepts; refusals give the record manager's "Invalid logon".
std::string gAcceptedUser;
std::string gAcceptedPassword;
int gCalls = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t VoskBeginSession(std::uint32_t* hSes, const char* user,
                                                                                const char* password,
                                                                                const char* reserved) {
  using BeginSession = std::int32_t (*)(std::uint32_t*, const char*, const char*, const char*);
  static const auto real = reinterpret_cast<BeginSession>(dlsym(RTLD_NEXT, "VoskBeginSession"));
  ++gCalls;
  if (!gAcceptedUser.empty() && (gAcceptedUser != user || gAcceptedPassword != password)) return -1902;
  return real(hSes, user, password, reserved);
}

namespace rcxtest {
namespace {

class SessionLoginTest : public RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    gAcceptedUser = "alice";
    gAcceptedPassword = "pw";
    gCalls = 0;
    session = host::TComponent::Create<kx::TKxSession>(form);
    session->SetName("Session1");
    session->SetSessionName("S1");
  }
  void TearDown() override {
    kx::SetDatabaseLoginDialogProc(nullptr);
    gAcceptedUser.clear();
    RecordTest::TearDown();
  }
  kx::TKxSession* session = nullptr;
};

TEST_F(SessionLoginTest, RefusedSessionAsksForALogin) {
  int asked = 0;
  kx::SetDatabaseLoginDialogProc([&](const std::string& name, std::string& user, std::string& password) {
    ++asked;
    EXPECT_EQ(name, "S1");
    user = "alice";
    password = asked == 1 ? "typo" : "pw";
    return true;
  });
  session->Open();
  EXPECT_TRUE(session->GetActive());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(gCalls, 3);
  EXPECT_EQ(session->GetUserName(), "alice");
}

TEST_F(SessionLoginTest, CancelledLoginIsReportedAsSuch) {
  kx::SetDatabaseLoginDialogProc([](const std::string&, std::string&, std::string&) { return false; });
  EXPECT_EQ(ErrorOf([&] { session->Open(); }),
            "Login to session 'S1' was cancelled. Component is Session1, owned by Form1");
  EXPECT_FALSE(session->GetActive());
  EXPECT_EQ(gCalls, 1);
}

TEST_F(SessionLoginTest, RepeatedRefusalsEndTheLoop) {
  int asked = 0;
  kx::SetDatabaseLoginDialogProc([&](const std::string&, std::string& user, std::string& password) {
    ++asked;
    user = "mallory";
    password = "guess";
    return true;
  });
  const std::string message = ErrorOf([&] { session->Open(); });
  EXPECT_NE(message.find("Invalid logon at beginsession"), std::string::npos) << message;
  EXPECT_EQ(asked, 3) << "the dialog is offered a bounded number of times";
  EXPECT_FALSE(session->GetActive());
}

}  // namespace
}  // namespace rcxtest
