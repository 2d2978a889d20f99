// Scope guards: each undoes, when its scope is left normally or by an exception, what its
// constructor did. They replace hand-written try / catch (...) / undo / throw blocks.
//
// On an exception path an undo that fails itself is dropped: the first error is the one the
// caller needs. On the normal path the undo's own exception propagates, as it did from the
// statement after the block.
#pragma once

#include <exception>
#include <utility>

namespace host {

// Sets a variable for the scope and puts back the value it had (also for flags: pass true).
template <class T>
class TValueRestorer {
 public:
  TValueRestorer(T& Variable, T Value) : FVariable(Variable), FSaved(std::exchange(Variable, std::move(Value))) {}
  ~TValueRestorer() { FVariable = std::move(FSaved); }
  TValueRestorer(const TValueRestorer&) = delete;
  TValueRestorer& operator=(const TValueRestorer&) = delete;

 private:
  T& FVariable;
  T FSaved;
};

// BeginUpdate for the scope, EndUpdate when it is left: string lists, collections, definition
// lists, anything with BeginUpdate and EndUpdate.
template <class T>
class TUpdateScope {
 public:
  explicit TUpdateScope(T& Object) : FObject(Object), FExceptions(std::uncaught_exceptions()) { FObject.BeginUpdate(); }
  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() == FExceptions) {
      FObject.EndUpdate();
      return;
    }
    try {
      FObject.EndUpdate();
    } catch (...) {
      // dropped: see the top of this file
    }
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  T& FObject;
  int FExceptions;
};

// Acquire for the scope, Release when it is left: critical sections and other locks with those
// two operations.
template <class T>
class TLockScope {
 public:
  explicit TLockScope(T& Lock) : FLock(Lock) { FLock.Acquire(); }
  ~TLockScope() { FLock.Release(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

 private:
  T& FLock;
};

// Runs an action when the scope is left, normally or by an exception: the "finally" part of
// an operation that must always end the same way (put a position back, close what was opened).
template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F Action) : FAction(std::move(Action)), FExceptions(std::uncaught_exceptions()) {}
  ~TScopeExit() noexcept(false) {
    if (std::uncaught_exceptions() == FExceptions) {
      FAction();
      return;
    }
    try {
      FAction();
    } catch (...) {
      // dropped: see the top of this file
    }
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FAction;
  int FExceptions;
};

// Runs an action only when the scope is left by an exception: the undo of a step that must not
// stay half-done (cancel an insert, drop a table just made). Nothing happens on the normal path.
template <class F>
class TScopeFail {
 public:
  explicit TScopeFail(F Action) : FAction(std::move(Action)), FExceptions(std::uncaught_exceptions()) {}
  ~TScopeFail() {
    if (std::uncaught_exceptions() == FExceptions) return;
    try {
      FAction();
    } catch (...) {
      // dropped: see the top of this file
    }
  }
  TScopeFail(const TScopeFail&) = delete;
  TScopeFail& operator=(const TScopeFail&) = delete;

 private:
  F FAction;
  int FExceptions;
};

}  // namespace host
