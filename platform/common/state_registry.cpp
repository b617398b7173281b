// SPDX-License-Identifier: MIT
#include "platform/state_registry.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

// Falls back to the mangled name when demangling fails, so the caller gets a printable name either
// way.
std::string StateRegistry::demangle(const char* mangled) {
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && readable != nullptr) ? readable : mangled;
  // __cxa_demangle allocates its result with malloc; on failure this frees null, which does
  // nothing.
  std::free(readable);
  return name;
}

void StateRegistry::insert(std::type_index type, const std::string& name,
                           std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  // emplace keeps the first value when the type is already present, and that duplicate ends the
  // process.
  if (!values_.emplace(type, std::move(value)).second) {
    std::fprintf(stderr, "state for type '%s' is already being managed\n", name.c_str());
    std::abort();
  }
}

void* StateRegistry::lookup(std::type_index type, const std::string& name,
                            bool abort_if_missing) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(type);
  // The raw pointer shares no ownership, so it is valid only while a shared_ptr, such as the one
  // in values_, holds the object.
  if (found != values_.end()) return found->second.get();
  if (abort_if_missing) {
    std::fprintf(stderr, "state() called before manage() for %s\n", name.c_str());
    std::abort();
  }
  return nullptr;
}

}  // namespace platform
