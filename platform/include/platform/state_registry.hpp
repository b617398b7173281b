// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace platform {

// One value per type, registered before the application runs and alive until
// it ends. Registering a type twice, or asking for a type that is not
// registered, is a programming error and aborts with the framework's message.
// Any thread.
class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    insert(std::type_index(typeid(T)), readable_name<T>(), std::move(value));
  }

  template <typename T>
  T& state() const {
    return *static_cast<T*>(lookup(std::type_index(typeid(T)), readable_name<T>(), true));
  }

  // Null when T is not registered; for callers that answer an error instead
  // of aborting (the command dispatcher).
  template <typename T>
  T* try_state() const {
    return static_cast<T*>(lookup(std::type_index(typeid(T)), readable_name<T>(), false));
  }

  template <typename T>
  static std::string readable_name() {
    return demangle(typeid(T).name());
  }

 private:
  static std::string demangle(const char* mangled);
  void insert(std::type_index type, const std::string& name, std::shared_ptr<void> value);
  void* lookup(std::type_index type, const std::string& name, bool abort_if_missing) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace platform
