// Scoped setters for the global switches tests change: an environment variable, or any value
// read and written through a getter and a setter (code pages, locales, format settings). Each
// puts back what it found when it goes, also when the test fails half-way.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kxtest {

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Sets a value through `set` for the scope and restores the one `get` gave before.
template <class Get, class Set>
class ScopedValue {
 public:
  template <class V>
  ScopedValue(Get get, Set set, V&& value) : set_(std::move(set)), saved_(get()) {
    set_(std::forward<V>(value));
  }
  ~ScopedValue() { set_(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  Set set_;
  decltype(std::declval<Get&>()()) saved_;
};

template <class Get, class Set, class V>
ScopedValue(Get, Set, V&&) -> ScopedValue<Get, Set>;

}  // namespace kxtest
