// A program that leaves the record manager with everything open when it exits: two sessions,
// cursors on a table, a catalogue list, a prepared insert and an uncommitted transaction. The
// reliability tests run it (with MALLOC_PERTURB_ set) and expect a clean exit.
//
//   rcx_exit_child return   returns from main with everything open
//   rcx_exit_child throw    leaves through a caught exception, as an application's error path does
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engines/rcx/rcx.h"

namespace {

void check(std::int32_t status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string(what) + " answered " + std::to_string(status));
}

void insert(std::uint32_t s, std::uint32_t t, std::int32_t id) {
  check(VoskInitUpdate(s, t, RCX_INIT_INSERT), "InitUpdate");
  check(VoskSetColumn(s, t, 1, &id, 4, 0, 0, nullptr), "SetColumn");
  check(VoskUpdateRecord(s, t), "UpdateRecord");
}

// Leaves everything open. The table T (ID INTEGER) exists; record 1 is committed, record 2 is
// written inside a transaction that never ends.
void leaveOpen() {
  std::uint32_t s1 = 0, s2 = 0, d1 = 0, d2 = 0, t1 = 0, t2 = 0, t3 = 0;
  check(VoskBeginSession(&s1, "", "", ""), "BeginSession");
  check(VoskOpenDatabase(s1, "TESTDB", &d1, 0, "", ""), "OpenDatabase");
  check(VoskOpenTable(s1, d1, "T", 0, 0, &t1), "OpenTable");
  insert(s1, t1, 1);
  check(VoskSetTransact(s1, RCX_LOGGING_ON, "Pending"), "SetTransact");
  insert(s1, t1, 2);
  check(VoskOpenTable(s1, d1, "T", 0, 0, &t2), "OpenTable");
  check(VoskMove(s1, t2, RCX_MoveFirst), "Move");
  check(VoskInitUpdate(s1, t2, RCX_INIT_INSERT), "InitUpdate");  // a prepared insert, never posted
  RCX_TABLELIST list{};
  list.Struct = sizeof list;
  check(VoskGetDatabaseTableInfo(s1, d1, &list), "GetDatabaseTableInfo");

  check(VoskBeginSession(&s2, "", "", ""), "BeginSession");
  check(VoskOpenDatabase(s2, "TESTDB", &d2, 0, "", ""), "OpenDatabase");
  check(VoskOpenTable(s2, d2, "T", 0, 0, &t3), "OpenTable");
  check(VoskMove(s2, t3, RCX_MoveFirst), "Move");
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "return";
  try {
    leaveOpen();
    if (mode == "throw") throw std::runtime_error("leaving on an error path");
  } catch (const std::runtime_error& e) {
    if (mode != "throw" || std::strcmp(e.what(), "leaving on an error path") != 0) return 3;
  }
  return 0;
}
