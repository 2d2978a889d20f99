// Support for the dialogs' tests: a scripted driver for the test's lifetime, a snapshot of a
// form's controls, and whether a dialog of some class is still alive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/forms/forms.h"

namespace kxtest {

class DialogTest : public ::testing::Test {
 protected:
  std::shared_ptr<host::TScriptedFormDriver> script = std::make_shared<host::TScriptedFormDriver>();
  host::TScopedFormDriver useScript{script};
};

// Where a control sits and what it shows: "Name@parent left,top widthxheight 'caption'"
// (the size only for controls placed with one).
inline std::string Placement(const host::TControl& Control) {
  std::string parent = "?";
  if (const auto* p = dynamic_cast<const host::TComponent*>(Control.Parent())) parent = p->Name();
  return Control.Name() + "@" + parent + " " + std::to_string(Control.Left()) + "," + std::to_string(Control.Top()) +
         " " + std::to_string(Control.Width()) + "x" + std::to_string(Control.Height()) + " '" + Control.Caption() +
         "'" + (Control.Enabled() ? "" : " disabled");
}

template <class T>
bool DialogAlive() {
  return host::FindLiveComponent<T>([](T*) { return true; }) != nullptr;
}

}  // namespace kxtest
