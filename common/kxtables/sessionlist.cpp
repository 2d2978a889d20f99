// The session list: the sessions of the process by name, with the default session.
#include "common/kxtables/session.h"

#include <algorithm>

#include "common/kxconst.h"
#include "common/kxtables/errors.h"
#include "common/kxtables/trace.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace kx {

// ---- TKxAbsSessionList -------------------------------------------------------------------

TKxAbsSessionList::~TKxAbsSessionList() { CloseAll(); }

// Registers a session at most once: a null pointer or one already in the list is ignored, so
// adding the same session twice leaves a single entry.
void TKxAbsSessionList::AddSession(TKxAbsSession* Session) {
  TKxTraceCall traced("TKxAbsSessionList.AddSession");
  if (Session != nullptr && std::find(FSessions.begin(), FSessions.end(), Session) == FSessions.end()) {
    FSessions.push_back(Session);
  }
}

// Removes every occurrence of the pointer and, when it was the current session, clears
// FCurrentSession so that it never points at a session no longer listed. A pointer not in the list
// is a no-op.
void TKxAbsSessionList::RemoveSession(TKxAbsSession* Session) {
  TKxTraceCall traced("TKxAbsSessionList.RemoveSession");
  std::erase(FSessions, Session);
  if (FCurrentSession == Session) FCurrentSession = nullptr;
}

void TKxAbsSessionList::CloseAll() {
  TKxTraceCall traced("TKxAbsSessionList.CloseAll");
  while (!FSessions.empty()) {
    // Sessions are freed from the back, so each pass shrinks the list at its end.
    TKxAbsSession* session = FSessions.back();
    delete session;
    // A session always leaves the list when freed; never loop on one that did not.
    RemoveSession(session);
  }
}

// An empty name selects the default session. Otherwise this returns the first session whose name
// matches ignoring case (AnsiSameText), or null when none does.
TKxAbsSession* TKxAbsSessionList::FindSession(std::string_view Name) {
  if (Name.empty()) return GetDefaultSession();
  for (TKxAbsSession* session : FSessions) {
    if (host::AnsiSameText(session->GetSessionName(), Name)) return session;
  }
  return nullptr;
}

TKxAbsSession* TKxAbsSessionList::GetSessionByName(std::string_view Name) {
  TKxAbsSession* session = FindSession(Name);
  // A miss is reported through DatabaseErrorFmt with SInvalidSessionName and the requested name.
  if (session == nullptr) host::DatabaseErrorFmt(SInvalidSessionName, {host::FormatArg(Name)});
  return session;
}

void TKxAbsSessionList::GetSessionNames(host::TStrings* List) {
  // The update scope brackets the clear and every add. The names are listed in the sessions' list
  // order.
  host::TUpdateScope update(*List);
  List->Clear();
  for (TKxAbsSession* session : FSessions) List->Add(session->GetSessionName());
}

// Reuses the session found by name, which is the default session for an empty name, or creates
// one. Either way the session is activated before it is returned.
TKxAbsSession* TKxAbsSessionList::OpenSession(const std::string& Name) {
  TKxTraceCall traced("TKxAbsSessionList.OpenSession");
  TKxAbsSession* session = FindSession(Name);
  if (session == nullptr) {
    session = CreateSession();
    try {
      session->SetSessionName(Name);
    } catch (...) {
      // A newly created session whose naming fails is freed before the exception goes on, so it is
      // not left behind.
      delete session;
      throw;
    }
  }
  session->SetActive(true);
  return session;
}

TKxAbsSession* TKxAbsSessionList::GetSessions(int Index) const {
  // Index must lie in 0..count-1. For example, index 3 with three sessions raises EListError "List
  // index out of bounds (3)".
  if (Index < 0 || Index >= GetCount()) {
    throw host::EListError(host::Format("List index out of bounds (%d)", {host::FormatArg(Index)}));
  }
  return FSessions[static_cast<std::size_t>(Index)];
}

}  // namespace kx
