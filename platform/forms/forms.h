// The forms layer in one include: controls, forms, and the drivers that show them.
#pragma once

#include "platform/forms/controls.h"
#include "platform/forms/driver.h"
#include "platform/forms/form.h"
#include "platform/forms/scripted.h"
#include "platform/forms/stdctrls.h"
#include "platform/forms/terminal.h"
