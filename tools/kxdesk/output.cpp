#include "tools/kxdesk/output.h"

namespace kxdesk {}
