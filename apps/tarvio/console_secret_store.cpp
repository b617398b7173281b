// SPDX-License-Identifier: MIT
// The console program's platform::create_user_data_protection: the module's,
// loaded on first use; when it cannot be loaded, a protection whose every
// call fails with the loader's text.
#include "console_secret_store.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include "program_files.hpp"

namespace {

class Unavailable final : public platform::UserDataProtection {
 public:
  explicit Unavailable(std::string why) : why_(std::move(why)) {}
  platform::Result<std::vector<std::uint8_t>> protect(std::string_view) override {
    return platform::fail(platform::ErrorCode::Unavailable, why_);
  }
  platform::Result<std::string> unprotect(std::span<const std::uint8_t>) override {
    return platform::fail(platform::ErrorCode::Unavailable, why_);
  }

 private:
  std::string why_;
};

}  // namespace

namespace platform {

std::unique_ptr<UserDataProtection> create_user_data_protection() {
  using namespace tarvio::console;
  const auto module = program_file(kSecretStoreModule, std::filesystem::path("apps/tarvio") / kSecretStoreModule);
  // Never closed: the objects' code lives in the module.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = UserDataProtection* (*)();
  auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, kSecretStoreEntry)) : nullptr;
  if (entry == nullptr) return std::make_unique<Unavailable>(fmt::format("cannot load the secret store: {}", ::dlerror()));
  return std::unique_ptr<UserDataProtection>(entry());
}

}  // namespace platform
