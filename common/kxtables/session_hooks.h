// The installed dialog procedures as the sessions read them (private to the sessions' units).
#pragma once

#include "common/kxtables/session.h"

namespace kx::detail {

TMgiLoginDialogProc CurrentMgiLoginDialog();
TPasswordDialogProc CurrentPasswordDialog();

}  // namespace kx::detail
