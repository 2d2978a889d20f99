// The process-wide hooks of the sessions: the installed login and password dialogs, and the
// wait cursor shown while engine work runs. Both live for the whole process (sessions freed
// during the program's exit may still restore the cursor) and are guarded by their own locks.
#include "common/kxtables/session.h"

#include <mutex>
#include <utility>

#include "common/kxtables/session_hooks.h"
#include "platform/rtl/application.h"
#include "platform/rtl/sync.h"

namespace kx {

namespace {

// ---- Dialog procedures ----------------------------------------------------------------------

struct DialogProcs {
  std::mutex Lock;
  TMgiLoginDialogProc MgiLogin;
  TPasswordDialogProc Password;
};

DialogProcs& Dialogs() {
  static auto* procs = new DialogProcs();
  return *procs;
}

struct HourGlassState {
  host::TCriticalSection Lock;
  int Count = 0;
  host::TCursor Saved = host::crDefault;
};

// Never destroyed: sessions freed during the program's exit may still restore the cursor.
HourGlassState& HourGlass() {
  static auto* state = new HourGlassState();
  return *state;
}

}  // namespace

namespace detail {

TMgiLoginDialogProc CurrentMgiLoginDialog() {
  std::lock_guard guard(Dialogs().Lock);
  return Dialogs().MgiLogin;
}

TPasswordDialogProc CurrentPasswordDialog() {
  std::lock_guard guard(Dialogs().Lock);
  return Dialogs().Password;
}

}  // namespace detail

TMgiLoginDialogProc SetMgiLoginDialogProc(TMgiLoginDialogProc Proc) {
  std::lock_guard guard(Dialogs().Lock);
  std::swap(Dialogs().MgiLogin, Proc);
  return Proc;
}

TPasswordDialogProc SetPasswordDialogProc(TPasswordDialogProc Proc) {
  std::lock_guard guard(Dialogs().Lock);
  std::swap(Dialogs().Password, Proc);
  return Proc;
}

// ---- Wait cursor ----------------------------------------------------------------------------

void GlobalSetSQLHourGlassOnScreen() {
  HourGlassState& s = HourGlass();
  std::lock_guard guard(s.Lock);
  if (s.Count == 0) {
    const host::TCursor current = host::Screen()->Cursor();
    // When the screen already shows the wait cursor it is what the last restore leaves.
    s.Saved = current;
    if (current != host::crSQLWait) host::Screen()->SetCursor(host::crSQLWait);
  }
  ++s.Count;
}

void GlobalRestoreFromSQLHourGlassOnScreen() {
  HourGlassState& s = HourGlass();
  std::lock_guard guard(s.Lock);
  if (s.Count == 0) return;
  --s.Count;
  if (s.Count == 0 && host::Screen()->Cursor() == host::crSQLWait) host::Screen()->SetCursor(s.Saved);
}

namespace detail {
int SQLHourGlassNesting() {
  HourGlassState& s = HourGlass();
  std::lock_guard guard(s.Lock);
  return s.Count;
}
}  // namespace detail

TKxSQLHourGlass::TKxSQLHourGlass(const TKxAbsSession* Session) {
  if (Session != nullptr && Session->GetSQLHourGlass()) {
    GlobalSetSQLHourGlassOnScreen();
    FShown = true;
  }
}

TKxSQLHourGlass::~TKxSQLHourGlass() {
  if (FShown) GlobalRestoreFromSQLHourGlassOnScreen();
}

}  // namespace kx
