// SPDX-License-Identifier: MIT
// The single-instance double: a process-wide table of primaries by name.
// A later claim goes through the wire form, so tests see what the real one
// delivers (lossy UTF-8).

#include <map>
#include <mutex>

#include "platform/single_instance.hpp"

namespace platform {
namespace {

struct Primary {
  PostToMain post;
  OnHandOver on_hand_over;
};

std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Primary>& table() {
  static std::map<std::string, Primary> t;
  return t;
}

class MemorySingleInstance final : public SingleInstance {
 public:
  MemorySingleInstance(std::string name, PostToMain post) : name_(std::move(name)), post_(std::move(post)) {}

  ~MemorySingleInstance() override { release(); }

  void release() override {
    if (!primary_) return;
    primary_ = false;
    std::lock_guard lock(table_mutex());
    table().erase(name_);
  }

  Result<InstanceRole> claim(const HandOver& mine, OnHandOver on_hand_over) override {
    Primary target;
    {
      std::lock_guard lock(table_mutex());
      auto it = table().find(name_);
      if (it == table().end()) {
        table().emplace(name_, Primary{post_, std::move(on_hand_over)});
        primary_ = true;
        return InstanceRole::primary;
      }
      target = it->second;
    }
    HandOver decoded = *decode_hand_over(encode_hand_over(mine));
    target.post([cb = target.on_hand_over, m = std::move(decoded)]() mutable { cb(std::move(m.argv), std::move(m.cwd)); });
    return InstanceRole::handed_over;
  }

 private:
  std::string name_;
  PostToMain post_;
  bool primary_ = false;
};

}  // namespace

std::unique_ptr<SingleInstance> create_memory_single_instance(std::string name, PostToMain post) {
  return std::make_unique<MemorySingleInstance>(std::move(name), std::move(post));
}

}  // namespace platform
