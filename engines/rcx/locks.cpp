// Record, table and database locks between sessions and processes: open-file-description locks
// on bytes of <database file>-kxlock.
#include "engines/rcx/core.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace rcx {

// ---- Locks ---------------------------------------------------------------------------------------

namespace locks {

namespace {
off_t hash30(std::string_view t) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return off_t(h & ((1u << 30) - 1));
}
}  // namespace

off_t tableByte(std::string_view table) { return (off_t(1) << 61) + hash30(table); }

off_t recordByte(std::string_view table, std::int64_t rowid) {
  return (off_t(1) << 62) + (hash30(table) << 31) + off_t(rowid & 0x7FFFFFFF);
}

void LockFile::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LockFile openLockFile(const std::string& dbFile) {
  std::string f = dbFile + "-kxlock";
  int fd = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
  return LockFile(fd);
}

bool lock(int fd, short type, off_t byte, int waitMs) {
  if (fd < 0) return true;  // no lock file (read-only folder): nothing to coordinate
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EBADF && type == F_WRLCK) return true;  // a read-only lock file: the data is read-only too
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace locks

}  // namespace rcx
