// A test-only SQLite VFS that hands every call to the real default VFS and, when armed, fails
// the n-th counted operation: reads, writes, syncs and truncates with an I/O error, or writes
// with a full disk. Registered as the default VFS, it is used by every connection the process
// opens afterwards with no VFS named, the engines' included, without a hook in them.
//
// Transient: the n-th operation alone fails (a disk that recovers). Persistent: every counted
// operation from the n-th on fails (a disk that is gone or full for good). Memory-mapped reads
// are declined so that every page read is a counted xRead.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace kxtest {

class FaultVfs {
 public:
  enum class Fault { ioError, diskFull };

  // Registers the VFS as the process's default on first use; it stays registered.
  static FaultVfs& instance();

  // From now on the n-th (from 1) counted operation fails, and with `persistent` every later one.
  void arm(Fault fault, std::uint64_t n, bool persistent);
  void disarm();
  // The operations counted since arm() and whether the failure was delivered.
  std::uint64_t counted() const { return counted_.load(); }
  bool injected() const { return injected_.load(); }

  // Called by the file methods: true when this operation must fail.
  bool failRead() { return count(false); }
  bool failWrite() { return count(true); }
  bool failSync() { return count(false); }
  bool failTruncate() { return count(false); }
  Fault fault() const { return fault_.load(); }
  sqlite3_vfs* realVfs() const { return real_; }

 private:
  FaultVfs();
  bool count(bool isWrite);

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  std::atomic<bool> armed_{false};
  std::atomic<bool> injected_{false};
  std::atomic<bool> persistent_{false};
  std::atomic<Fault> fault_{Fault::ioError};
  std::atomic<std::uint64_t> target_{0};
  std::atomic<std::uint64_t> counted_{0};
};

}  // namespace kxtest
