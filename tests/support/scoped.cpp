/*
 * ScopedEnv records the variable's previous value or its absence, then sets or unsets it;
 * destruction puts back exactly that state.
 */
#include "tests/support/scoped.h"

#include <cstdlib>

namespace kxtest {

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

}  // namespace kxtest
