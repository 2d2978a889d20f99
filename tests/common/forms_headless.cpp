// In this program a modal form that no test scripts ends cancelled, also when the program is
// started from a terminal: a test never waits for a person.
#include "platform/forms/driver.h"

namespace {

const struct NoFormDriver {
  NoFormDriver() { host::SetFormDriver(nullptr); }
} noFormDriver;

}  // namespace
