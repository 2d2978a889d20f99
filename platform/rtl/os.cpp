/*
 * Maps Windows-style runtime calls onto POSIX: OS failures become EOSError with formatted text,
 * host name and OS version come from gethostname, uname and /etc/os-release, libraries load
 * through dlopen, and a nanosecond counter can be swapped by SetPerformanceCounterOverride. The
 * library functions leave their failure text in a per-thread buffer that LibraryErrorText and
 * RaiseLibraryError read, so those must run on the same thread before the next failing loader call
 * overwrites it. Environment calls share one mutex, the counter override has its own, and
 * TTextFileWriter owns one raw descriptor from Open to Close.
 */
#include "platform/rtl/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/rtl/classesconsts.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace host {

namespace {

// Strips bytes at or below space, so control characters go too; the unsigned cast keeps bytes
// above 127 from counting as blanks, and an all-blank string gives "".
std::string TrimBlanks(std::string s) {
  std::size_t first = 0;
  while (first < s.size() && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  std::size_t last = s.size();
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

}  // namespace

// Returns "" only when strerror_r gives null.
std::string SysErrorMessage(int ErrorCode) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(ErrorCode, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

// Reads errno when called, so call it right after the failing system call, before anything else
// can change errno.
void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int ErrorCode) {
  // Code 0 carries no system text, so a generic message is raised instead.
  if (ErrorCode == 0) throw EOSError(rtlconsts::SUnkOSError, 0);
  throw EOSError(Format(rtlconsts::SOSError, {ErrorCode, SysErrorMessage(ErrorCode)}), ErrorCode);
}

std::string GetComputerName() {
  // Passing one byte less than the buffer leaves a zero at the end even when gethostname truncates
  // without terminating.
  char buffer[HOST_NAME_MAX + 2] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) RaiseLastOSError();
  return TrimBlanks(buffer);
}

// Example: "Debian GNU/Linux 12", "Linux", "6.1.0-18-amd64", "x86_64" give "Debian GNU/Linux 12,
// Linux 6.1.0-18-amd64 (x86_64)"; an empty Distribution drops the leading part and comma.
std::string TOSVersion::ToString() const {
  std::string text = Distribution.empty() ? std::string() : Distribution + ", ";
  text += Name + " " + Release;
  if (!Architecture.empty()) text += " (" + Architecture + ")";
  return text;
}

// If uname fails or /etc/os-release cannot be read, those fields stay as constructed and no error
// is raised.
TOSVersion GetOSVersion() {
  TOSVersion version;
  struct utsname names {};
  if (::uname(&names) == 0) {
    version.Name = names.sysname;
    version.Release = names.release;
    version.Architecture = names.machine;
    // "6.1.0-18-amd64": the leading numbers.
    const char* p = names.release;
    // Parsing stops at the first non-number or missing dot: "6.1.0-18" sets 6, 1, 0; "5.15" leaves
    // Build untouched.
    int* parts[] = {&version.Major, &version.Minor, &version.Build};
    for (int* part : parts) {
      char* end = nullptr;
      long n = std::strtol(p, &end, 10);
      if (end == p) break;
      *part = static_cast<int>(n);
      if (*end != '.') break;
      p = end + 1;
    }
  }
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    // A prefix test; the first PRETTY_NAME line wins, and quotes are removed only when both ends
    // carry the same quote character.
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      version.Distribution = value;
      break;
    }
  }
  return version;
}

// ---------------------------------------------------------------------------------------------
// Dynamic libraries

namespace {

// A plain buffer, not a std::string: exit handlers may load libraries after the main thread's
// thread-local objects were destroyed, and a buffer has nothing to destroy.
thread_local char tLibraryError[512];

// Text goes in as an argument, never as the format; snprintf cuts it to 511 bytes and always
// terminates.
void SetLibraryError(const char* text) {
  std::snprintf(tLibraryError, sizeof tLibraryError, "%s", text);
}

void NoteLibraryError() {
  const char* text = ::dlerror();
  SetLibraryError(text != nullptr ? text : "unknown loader error");
}

}  // namespace

// Clearing dlerror first makes NoteLibraryError report this call's failure, not a stale one;
// RTLD_NOW makes unresolved symbols fail here rather than at first use.
HMODULE LoadLibrary(const std::string& FileName) {
  ::dlerror();
  void* handle = ::dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) NoteLibraryError();
  return handle;
}

void* GetProcAddress(HMODULE Module, const std::string& ProcName) {
  if (Module == nullptr) {
    SetLibraryError("no library");
    return nullptr;
  }
  ::dlerror();
  // A null symbol value is treated as failure too; dlerror then has no text, so "unknown loader
  // error" is stored.
  void* address = ::dlsym(Module, ProcName.c_str());
  if (address == nullptr) NoteLibraryError();
  return address;
}

bool FreeLibrary(HMODULE Module) {
  // Null returns false without changing the stored error text.
  if (Module == nullptr) return false;
  ::dlerror();
  if (::dlclose(Module) != 0) {
    NoteLibraryError();
    return false;
  }
  return true;
}

// Successful calls never clear the text, so it reflects the last failure on this thread, or ""
// before any.
std::string LibraryErrorText() { return tLibraryError; }

void RaiseLibraryError(const std::string& FileName) {
  throw EOSError(Format(rtlconsts::SLibraryError, {FileName, tLibraryError}), 0);
}

// ---------------------------------------------------------------------------------------------
// Counters

namespace {

struct CounterOverride {
  std::mutex lock;
  bool active = false;
  std::int64_t frequency = 0;
  std::function<std::int64_t()> counter;
};

// Allocated once and never freed, so calls made during static destruction still find a live mutex.
CounterOverride& Override() {
  static auto* o = new CounterOverride();
  return *o;
}

std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool QueryPerformanceCounter(std::int64_t& Counter) {
  CounterOverride& o = Override();
  // The function is copied under the lock and called after it is released, so a slow counter does
  // not block other threads, and a counter that calls back into these functions does not deadlock.
  std::function<std::int64_t()> counter;
  {
    std::lock_guard<std::mutex> guard(o.lock);
    if (o.active) {
      if (o.frequency == 0 || !o.counter) {
        Counter = 0;
        return false;
      }
      counter = o.counter;
    }
  }
  // Without an override, counter values are nanoseconds, matching the frequency of 1000000000.
  Counter = counter ? counter() : SteadyNanoseconds();
  return true;
}

bool QueryPerformanceFrequency(std::int64_t& Frequency) {
  CounterOverride& o = Override();
  std::lock_guard<std::mutex> guard(o.lock);
  Frequency = o.active ? o.frequency : 1000000000;
  return Frequency != 0;
}

void SetPerformanceCounterOverride(std::int64_t Frequency, std::function<std::int64_t()> Counter) {
  CounterOverride& o = Override();
  std::lock_guard<std::mutex> guard(o.lock);
  o.active = true;
  // A negative frequency is stored as 0, which makes both queries fail until
  // ResetPerformanceCounter.
  o.frequency = Frequency < 0 ? 0 : Frequency;
  o.counter = std::move(Counter);
}

void ResetPerformanceCounter() {
  CounterOverride& o = Override();
  std::lock_guard<std::mutex> guard(o.lock);
  o.active = false;
  o.frequency = 0;
  o.counter = nullptr;
}

std::uint64_t GetTickCount64() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Keeps the low 32 bits, so the value wraps about every 49.7 days (2^32 ms).
std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

// ---------------------------------------------------------------------------------------------
// Environment

namespace {

// Never freed, like Override; the lock orders only callers that go through these functions.
std::mutex& EnvironmentLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

}  // namespace

bool FindEnvironmentVariable(const std::string& Name, std::string& Value) {
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  const char* value = std::getenv(Name.c_str());
  if (value == nullptr) return false;
  // Copied under the lock because a later setenv may invalidate the pointer getenv returned.
  Value = value;
  return true;
}

// An unset variable and one set to "" both give "".
std::string GetEnvironmentVariable(const std::string& Name) {
  std::string value;
  FindEnvironmentVariable(Name, value);
  return value;
}

void SetEnvironmentVariable(const std::string& Name, const std::string& Value) {
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  if (::setenv(Name.c_str(), Value.c_str(), 1) != 0) RaiseLastOSError();
}

void UnsetEnvironmentVariable(const std::string& Name) {
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  if (::unsetenv(Name.c_str()) != 0) RaiseLastOSError();
}

// ---------------------------------------------------------------------------------------------
// TTextFileWriter

TTextFileWriter::~TTextFileWriter() {
  // Errors are ignored here; call Close to have them raised.
  if (FHandle >= 0) ::close(FHandle);
}

void TTextFileWriter::Open(const std::string& FileName, int Flags) {
  // A failed Close of the previous file throws before the new one is opened.
  Close();
  int fd = -1;
  do {
    // Retried on EINTR; 0666 is reduced by the umask, and O_CLOEXEC keeps the descriptor out of
    // executed child programs.
    fd = ::open(FileName.c_str(), Flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EInOutError(Format(rtlconsts::SFCreateErrorEx, {FileName, SysErrorMessage(errno)}));
  FHandle = fd;
  FFileName = FileName;
}

void TTextFileWriter::Rewrite(const std::string& FileName) { Open(FileName, O_TRUNC); }

void TTextFileWriter::Append(const std::string& FileName) { Open(FileName, O_APPEND); }

void TTextFileWriter::Write(std::string_view Text) {
  if (FHandle < 0) throw EInOutError(rtlconsts::SFileNotOpen);
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop continues from where the last call
  // stopped.
  while (done < Text.size()) {
    ssize_t n = ::write(FHandle, Text.data() + done, Text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(Format(rtlconsts::SFileWriteError, {FFileName, SysErrorMessage(errno)}));
    }
    done += static_cast<std::size_t>(n);
  }
}

void TTextFileWriter::WriteLine(std::string_view Line) {
  // One write per line, so lines of a crashing program are whole.
  std::string text;
  text.reserve(Line.size() + FLineBreak.size());
  text.append(Line);
  text.append(FLineBreak);
  Write(text);
}

void TTextFileWriter::Close() {
  if (FHandle < 0) return;
  int fd = FHandle;
  // Cleared before close, so even if close throws, neither a second Close nor the destructor
  // closes the descriptor again.
  FHandle = -1;
  // EINTR is not raised or retried: after an interrupted close the descriptor's state is
  // unspecified, and retrying could close an unrelated reused descriptor.
  if (::close(fd) != 0 && errno != EINTR) {
    throw EInOutError(Format(rtlconsts::SFileWriteError, {FFileName, SysErrorMessage(errno)}));
  }
}

}  // namespace host
