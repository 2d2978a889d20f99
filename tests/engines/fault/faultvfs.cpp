// The fault-injecting VFS: a pass-through shim over the default VFS. Each open file is our
// header followed by the real VFS's file object (szOsFile covers both), so the real methods
// run on their own storage and the shim adds nothing but the counting.
#include "tests/engines/fault/faultvfs.h"

#include <cstdlib>
#include <cstring>

namespace kxtest {
namespace {

// The header SQLite sees for each open file. SQLite allocates szOsFile bytes per file, and the
// constructor sizes that to hold this header and the real VFS's file object together.
struct ShimFile {
  sqlite3_file base;  // first: SQLite sees a ShimFile as a sqlite3_file
  // Set by shimOpen to the bytes just past this header, inside the same allocation. The real VFS's
  // methods run on that object.
  sqlite3_file* real;
};

sqlite3_vfs* realVfs() { return FaultVfs::instance().realVfs(); }
// Every file these methods receive was opened by shimOpen, so the cast back to ShimFile holds.
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

int shimClose(sqlite3_file* f) {
  sqlite3_file* r = real(f);
  // The real object is closed only when the real VFS gave it methods; a real file without them is
  // simply reported closed.
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int shimRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  // Counts as a non-write, so under a diskFull fault reads pass without advancing the count.
  if (FaultVfs::instance().failRead()) return SQLITE_IOERR_READ;
  return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}
int shimWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  FaultVfs& v = FaultVfs::instance();
  // The same counted write gives SQLITE_FULL under diskFull and SQLITE_IOERR_WRITE under ioError.
  if (v.failWrite()) return v.fault() == FaultVfs::Fault::diskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (FaultVfs::instance().failTruncate()) return SQLITE_IOERR_TRUNCATE;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int shimSync(sqlite3_file* f, int flags) {
  if (FaultVfs::instance().failSync()) return SQLITE_IOERR_FSYNC;
  return real(f)->pMethods->xSync(real(f), flags);
}
// Size, locking, sector size, device characteristics and shared memory go straight through
// uncounted. They never fail by injection and never move the count toward its target.
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int shimLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int shimUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int shimCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int shimFileControl(sqlite3_file* f, int op, void* arg) {
  // The real file's VFS name would tell SQLite that another VFS owns the file.
  if (op == SQLITE_FCNTL_VFSNAME) return SQLITE_NOTFOUND;
  // Every other file control reaches the real file unchanged.
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int shimDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int shimShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
// Declining every mapping makes SQLite read pages with xRead, where faults are counted.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  return SQLITE_OK;
}
// Nothing is ever handed out by shimFetch, so there is nothing to release.
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 is what makes SQLite consult xFetch and xUnfetch, so the shim's refusal to map is
// seen. One table serves every open file.
const sqlite3_io_methods kMethods = {
    3,           shimClose,       shimRead,        shimWrite,        shimTruncate,
    shimSync,    shimFileSize,    shimLock,        shimUnlock,       shimCheckReservedLock,
    shimFileControl, shimSectorSize, shimDeviceCharacteristics, shimShmMap, shimShmLock,
    shimShmBarrier, shimShmUnmap, shimFetch,       shimUnfetch,
};

int shimOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  ShimFile* shim = reinterpret_cast<ShimFile*>(f);
  // Stays null until the real open succeeds, so SQLite does not call shimClose on a failed open.
  shim->base.pMethods = nullptr;
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  // Zeroing leaves the real pMethods null, which is how the failure path below tells whether the
  // real VFS made a file.
  std::memset(shim->real, 0, static_cast<std::size_t>(realVfs()->szOsFile));
  const int rc = realVfs()->xOpen(realVfs(), name, shim->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // A failed open leaves no file for SQLite to close: close the real one if it made one.
    if (shim->real->pMethods) shim->real->pMethods->xClose(shim->real);
    return rc;
  }
  shim->base.pMethods = &kMethods;
  return SQLITE_OK;
}
// The VFS-level calls below are forwarded uncounted, so deleting, probing, naming files,
// randomness, sleeping and time never fail by injection.
int shimDelete(sqlite3_vfs*, const char* name, int syncDir) { return realVfs()->xDelete(realVfs(), name, syncDir); }
int shimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return realVfs()->xAccess(realVfs(), name, flags, out);
}
int shimFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return realVfs()->xFullPathname(realVfs(), name, n, out);
}
void* shimDlOpen(sqlite3_vfs*, const char* name) { return realVfs()->xDlOpen(realVfs(), name); }
void shimDlError(sqlite3_vfs*, int n, char* out) { realVfs()->xDlError(realVfs(), n, out); }
void (*shimDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return realVfs()->xDlSym(realVfs(), h, sym); }
void shimDlClose(sqlite3_vfs*, void* h) { realVfs()->xDlClose(realVfs(), h); }
int shimRandomness(sqlite3_vfs*, int n, char* out) { return realVfs()->xRandomness(realVfs(), n, out); }
int shimSleep(sqlite3_vfs*, int micro) { return realVfs()->xSleep(realVfs(), micro); }
int shimCurrentTime(sqlite3_vfs*, double* out) { return realVfs()->xCurrentTime(realVfs(), out); }
int shimGetLastError(sqlite3_vfs*, int n, char* out) { return realVfs()->xGetLastError(realVfs(), n, out); }
int shimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return realVfs()->xCurrentTimeInt64(realVfs(), out);
}

}  // namespace

// The function-local static is built on the first call, once, even with concurrent callers; that
// first call also registers the VFS.
FaultVfs& FaultVfs::instance() {
  static FaultVfs v;
  return v;
}

FaultVfs::FaultVfs() {
  sqlite3_initialize();
  // A null name gives the current default VFS. It is looked up before this VFS registers itself as
  // default, so real_ is never the shim.
  real_ = sqlite3_vfs_find(nullptr);
  if (real_ == nullptr) std::abort();
  // Version 2 carries xCurrentTimeInt64; the version-3 system-call fields are left unset.
  vfs_.iVersion = 2;
  // For a 64-bit build ShimFile takes 16 bytes (two pointers). A real szOsFile of N therefore
  // makes SQLite allocate 16 + N bytes per file, and the real object starts at byte 16.
  vfs_.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_->szOsFile;
  vfs_.mxPathname = real_->mxPathname;
  vfs_.zName = "kxfault";
  vfs_.xOpen = shimOpen;
  vfs_.xDelete = shimDelete;
  vfs_.xAccess = shimAccess;
  vfs_.xFullPathname = shimFullPathname;
  vfs_.xDlOpen = shimDlOpen;
  vfs_.xDlError = shimDlError;
  vfs_.xDlSym = shimDlSym;
  vfs_.xDlClose = shimDlClose;
  vfs_.xRandomness = shimRandomness;
  vfs_.xSleep = shimSleep;
  vfs_.xCurrentTime = shimCurrentTime;
  vfs_.xGetLastError = shimGetLastError;
  vfs_.xCurrentTimeInt64 = shimCurrentTimeInt64;
  // The 1 makes this the default VFS, so connections naming no VFS open files through shimOpen.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) std::abort();
}

// The count and injected flag are reset before armed_ is set last, so count() does not run against
// a new target with the old tally. For example, arm(ioError, 3, false) passes counted operations 1
// and 2, fails 3, and passes 4 on.
void FaultVfs::arm(Fault fault, std::uint64_t n, bool persistent) {
  fault_ = fault;
  persistent_ = persistent;
  target_ = n;
  counted_ = 0;
  injected_ = false;
  armed_ = true;
}

// Leaves counted_ and injected_ as they were, so a test can still read them after disarming.
void FaultVfs::disarm() { armed_ = false; }

bool FaultVfs::count(bool isWrite) {
  if (!armed_.load()) return false;
  // A full disk refuses writes only; the other operations pass uncounted.
  if (fault_.load() == Fault::diskFull && !isWrite) return false;
  // Pre-increment makes the first counted operation number 1, matching n counted from 1.
  const std::uint64_t at = ++counted_;
  // With target 3: at 1 and 2 pass; at 3 fails; at 4 and on fail only when persistent. With target
  // 0, no at is below it, so a transient fault never fires and a persistent one fires from the
  // first operation.
  if (at < target_.load() || (at > target_.load() && !persistent_.load())) return false;
  // Stays true until the next arm(), even if later operations pass.
  injected_ = true;
  return true;
}

}  // namespace kxtest
