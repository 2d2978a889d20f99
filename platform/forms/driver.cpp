// The current form driver: one process-wide slot under a mutex, holding either a chosen driver
// (possibly none) or nothing, which means the automatic choice. The automatic terminal driver
// is made once, on the first modal form shown on a terminal, and kept.
#include "platform/forms/driver.h"

#include <unistd.h>

#include <mutex>

#include "platform/forms/terminal.h"

namespace host {

namespace {

struct DriverSlot {
  std::mutex Lock;
  // Empty: the automatic choice.
  std::optional<std::shared_ptr<TFormDriver>> Chosen;
  std::shared_ptr<TFormDriver> Terminal;
};

// Never freed: a form may be shown from an exit handler of another library.
DriverSlot& Slot() {
  static auto* slot = new DriverSlot();
  return *slot;
}

std::optional<std::shared_ptr<TFormDriver>> Exchange(std::optional<std::shared_ptr<TFormDriver>> Value) {
  DriverSlot& slot = Slot();
  std::lock_guard guard(slot.Lock);
  std::swap(slot.Chosen, Value);
  return Value;
}

}  // namespace

std::shared_ptr<TFormDriver> SetFormDriver(std::shared_ptr<TFormDriver> Driver) {
  return Exchange(std::move(Driver)).value_or(nullptr);
}

void ResetFormDriver() { Exchange(std::nullopt); }

std::shared_ptr<TFormDriver> CurrentFormDriver() {
  DriverSlot& slot = Slot();
  std::lock_guard guard(slot.Lock);
  if (slot.Chosen) return *slot.Chosen;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return nullptr;
  if (!slot.Terminal) slot.Terminal = std::make_shared<TTerminalFormDriver>(STDIN_FILENO, STDOUT_FILENO);
  return slot.Terminal;
}

TScopedFormDriver::TScopedFormDriver(std::shared_ptr<TFormDriver> Driver) : FPrevious(Exchange(std::move(Driver))) {}

TScopedFormDriver::~TScopedFormDriver() { Exchange(std::move(FPrevious)); }

}  // namespace host
