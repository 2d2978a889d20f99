// A session's connection to the administration library (opened on demand, closed by its idle
// timer) and the messages of the library's statuses.
#include "common/kxtables/session.h"

#include <string>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/trace.h"
#include "common/mgi.h"
#include "platform/rtl/application.h"
#include "platform/rtl/os.h"
#include "platform/rtl/strings.h"

namespace kx {

// ---- Messages of administration statuses ---------------------------------------------------

std::string MgiStatusMessage(std::uint16_t Status) {
  // Each known administration status maps to its own message. Any other status, including unlisted
  // ones, gets the generic SKxMGIError text formatted with the number.
  switch (Status) {
    case 7001: return SKxMGIErrorINVALID_HANDLE;
    case 7002: return SKxMGIErrorNULL_PTR;
    case 7003: return SKxMGIErrorBUFFER_TOO_SMALL;
    case 7004: return SKxMGIErrorFAIL;
    case 7005: return SKxMGIErrorINVALID_DATA_TYPE;
    case 7006: return SKxMGIErrorOUT_OF_RANGE;
    case 7007: return SKxMGIErrorINVALID_SELECTION;
    case 7008: return SKxMGIErrorINVALID_SEQUENCE;
    case 7009: return SKxMGIErrorDATA_UNAVAILABLE;
    case 7010: return SKxMGIErrorINVALID_CLIENT;
    case 7011: return SKxMGIErrorACCESS_RIGHT;
    case 7012: return SKxMGIErrorDUPLICATE_NAME;
    case 7013: return SKxMGIErrorNOT_EXIST;
    case 7014: return SKxMGIErrorINVALID_VERSION;
    case 7015: return SKxMGIErrorFILE_NOT_OPEN;
    case 7016: return SKxMGIErrorDICTIONARY_ALREADY_EXISTS;
    case 7017: return SKxMGIErrorSHARED_DDF_EXIST;
    case 7018: return SKxMGIErrorINVALID_NAME;
    case 7019: return SKxMGIErrorDSN_ALREADY_EXIST;
    case 7020: return SKxMGIErrorDSN_DOES_NOT_EXIST;
    case 7021: return SKxMGIErrorINVALID_OPEN_MODE;
    case MGI_PROBLEM_TO_LOAD_DLL: return SKxMGIErrorPROBLEM_TO_LOAD_DLL;
    case MGI_CALL_NOT_SUPPORTED: return SKxMGIErrorCALL_NOT_SUPPORTED;
    default: return host::Format(SKxMGIError.Text(), {host::FormatArg(static_cast<int>(Status))});
  }
}

namespace {

// A server reached without logging in: no name, this computer's exact name, or "localhost".
bool IsLocalServer(const std::string& ServerName) {
  // An empty server name counts as local, so a session with no server name never calls
  // KxConnectServer.
  return ServerName.empty() || ServerName == "localhost" || ServerName == host::GetComputerName();
}

}  // namespace

// ---- TMgiConnectionHolder ------------------------------------------------------------------

TMgiConnectionHolder::TMgiConnectionHolder(TKxAbsSession* Owner)
    : FOwner(Owner),
      FMgiConnectionHolderMode(Owner != nullptr && Owner->IsDesigning() ? dchmDesignMode : dchmNormalMode) {}

// The library connection does not outlive the holder.
TMgiConnectionHolder::~TMgiConnectionHolder() { Disconnect(); }

bool TMgiConnectionHolder::GetConnected() {
  // Asking for the state counts as use and restarts a running idle timer.
  if (FTimer) FTimer->Restart();
  return FConnection != MgiNotConnected;
}

bool TMgiConnectionHolder::IsTimerRunning() const { return FTimer && FTimer->Running(); }

std::int32_t TMgiConnectionHolder::GetConnection() {
  // An existing connection is reused. Only a missing one makes a connect call.
  if (FConnection == MgiNotConnected) {
    TKxAbsSession* s = FOwner;
    TKxSQLHourGlass wait(s);
    const std::string server = s->GetServerName();
    const bool remote = !IsLocalServer(server);
    // A local server keeps this handle, because no connect call is made for it.
    std::int32_t handle = MgiLocalConnection;
    if (FMgiConnectionHolderMode == dchmDesignMode && !s->GetServerAdminLoginPrompt()) {
      // Two attempts, with the login dialog in between.
      std::uint16_t status = 0;
      for (int attempt = 0; attempt < 2; ++attempt) {
        // For a local server the status stays 0, so the loop ends at once. After the first
        // failure, MgiLogin shows the dialog (it raises when cancelled), and the second attempt
        // uses the credentials it stored.
        status = remote ? KxConnectServer(server.c_str(), s->FMgiUserNameDesign.c_str(),
                                          s->FMgiPasswordDesign.c_str(), &handle)
                        : 0;
        if (status == 0) break;
        if (attempt == 0) s->MgiLogin();
      }
      // A nonzero status raises here, so FConnection stays unset and the next call tries again.
      s->CheckMGI(std::string(), status);
    } else {
      // Credentials are asked for only when the prompt is on and none have been gathered since the
      // last change.
      if (s->GetServerAdminLoginPrompt() && !s->FGotLoginData) s->MgiLogin();
      if (remote) {
        std::uint16_t status = 0;
        // Design mode uses the design credentials and has no empty-credential retry.
        if (s->IsDesigning()) {
          status = KxConnectServer(server.c_str(), s->FMgiUserNameDesign.c_str(), s->FMgiPasswordDesign.c_str(),
                                   &handle);
        } else {
          status = KxConnectServer(server.c_str(), s->FMgiUserName.c_str(), s->FMgiPassword.c_str(), &handle);
          // A server that needs no login accepts empty credentials.
          if (status != 0) status = KxConnectServer(server.c_str(), "", "", &handle);
        }
        s->CheckMGI(std::string(), status);
      }
    }
    // This is reached only when no CheckMGI raised, so the login data counts as gathered only
    // after a connection succeeds.
    s->FGotLoginData = true;
    FConnection = handle;
  }
  // The idle time-out counts from the last use.
  StartTimer();
  return FConnection;
}

void TMgiConnectionHolder::StartTimer() {
  if (FTimer) {
    FTimer->Restart();
    return;
  }
  // A timeout of 0 creates no timer, so the connection stays open until Disconnect.
  if (FTimeout == 0) return;
  auto timer = std::make_unique<host::TTimer>(nullptr);
  timer->SetInterval(FTimeout);
  // The callback captures this. The holder owns the timer and destroys it in Disconnect and
  // LockHandle, so the timer never outlives the holder.
  timer->SetOnTimer([this](host::TObject* Sender) { OnTimer(Sender); });
  FTimer = std::move(timer);
}

void TMgiConnectionHolder::SetTimeout(std::uint32_t Value) {
  FTimeout = Value;
  // A running timer takes the new interval at once.
  if (FTimer) FTimer->SetInterval(Value);
}

void TMgiConnectionHolder::LockHandle() {
  ++FLockCount;
  // While any lock is held, no timer exists, so the idle timeout cannot close a handle in use.
  // Nested locks are counted.
  FTimer.reset();
}

void TMgiConnectionHolder::UnlockHandle() {
  // An unlock without a matching lock is ignored.
  if (FLockCount <= 0) return;
  --FLockCount;
  // The idle timer restarts only when the last lock goes and a connection is still open.
  if (FLockCount == 0 && FConnection != MgiNotConnected && !FTimer && FTimeout != 0) StartTimer();
}

void TMgiConnectionHolder::OnTimer(host::TObject* /*Sender*/) {
  if (FLockCount <= 0) Disconnect();
}

void TMgiConnectionHolder::Disconnect() {
  // The timer goes first, so no tick fires for a closed connection.
  FTimer.reset();
  if (FConnection != MgiNotConnected) {
    const std::int32_t connection = FConnection;
    // The field is cleared before the library call, so the holder reads as disconnected whatever
    // KxDisconnect returns.
    FConnection = MgiNotConnected;
    // Nothing to retry when the library refuses: the connection is given up either way.
    static_cast<void>(KxDisconnect(connection));
  }
}

}  // namespace kx
