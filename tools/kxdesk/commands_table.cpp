#include <CLI/CLI.hpp>

#include "tools/kxdesk/desk.h"

namespace kxdesk {

void AddTableCommands(CLI::App& App, Desk& /*Desk*/) { (void)App; }

}  // namespace kxdesk
