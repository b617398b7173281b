// SPDX-License-Identifier: MIT
#include "shell/shell_plugins.hpp"

#include "platform/autostart.hpp"
#include "platform/deep_link.hpp"
#include "platform/main_thread.hpp"
#include "platform/opener.hpp"
#include "shell/second_instance.hpp"

namespace tarvio::shell::plugins {
namespace {

// Adapts the platform's autostart, opener, single-instance and deep-link facilities to the plug-in
// interfaces the application registers. Autostart and opener calls are plainly forwarded.
// Single-instance work passes through MainGate, which holds tasks until open() is called and then
// sends them to the main thread. DeepLinkShell keeps the latest link, first from the start-up
// arguments and later from forwarded ones, and tells its listeners about each forwarded link.
class AutostartShell final : public platform::AutostartPlugin {
 public:
  platform::Result<void> enable() override { return facility_->enable(); }
  platform::Result<void> disable() override { return facility_->disable(); }
  platform::Result<bool> is_enabled() override { return facility_->is_enabled(); }

 private:
  // The command is the program alone: no extra launch arguments.
  std::unique_ptr<platform::Autostart> facility_ = platform::create_autostart();
};

class OpenerShell final : public platform::OpenerPlugin {
 public:
  platform::Result<void> open_url(const std::string& url) override { return facility_->open_url(url); }

 private:
  std::unique_ptr<platform::Opener> facility_ = platform::create_opener();
};

}  // namespace

// Callable from several threads, as the mutex covers both the flag and the queue. The lock is
// released before post_to_main, so that call never runs under it.
void MainGate::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      held_.push_back(std::move(task));
      return;
    }
  }
  platform::post_to_main(std::move(task));
}

// The flag and the swap share one lock, so a task is either in the swapped queue or sees the gate
// open, and none is left behind. Held tasks go out in arrival order; a second call finds the queue
// empty and posts nothing.
void MainGate::open() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    held.swap(held_);
  }
  for (auto& task : held) platform::post_to_main(std::move(task));
}

// The lambda takes its arguments by value and hands them on to the stored callback. On failure the
// message is kept in unavailable_ and the error is still returned to the caller.
platform::Result<platform::InstanceRole> SingleInstanceShell::claim(const platform::HandOver& mine,
                                                                    Callback callback) {
  auto role = facility_->claim(mine, [callback = std::move(callback)](std::vector<std::string> argv, std::string cwd) {
    callback(argv, cwd);
  });
  if (!role) unavailable_ = role.error().message;
  return role;
}

SingleInstanceShell::SingleInstanceShell()
    : SingleInstanceShell([](platform::PostToMain post) {
        platform::SingleInstanceOptions options;
        options.post = std::move(post);
        return platform::create_single_instance(std::move(options));
      }) {}

// Whatever the facility posts goes through gate_, so a hand-over arriving before open() waits
// instead of being lost. The factory parameter lets a caller supply another facility.
SingleInstanceShell::SingleInstanceShell(
    std::function<std::unique_ptr<platform::SingleInstance>(platform::PostToMain)> make) {
  // The facility lives inside this plug-in, so `this` outlives its posts.
  facility_ = make([this](std::function<void()> task) { gate_.post(std::move(task)); });
}

std::shared_ptr<SingleInstanceShell> create_single_instance_plugin() {
  return std::make_shared<SingleInstanceShell>();
}

std::shared_ptr<platform::AutostartPlugin> create_autostart_plugin() { return std::make_shared<AutostartShell>(); }
std::shared_ptr<platform::OpenerPlugin> create_opener_plugin() { return std::make_shared<OpenerShell>(); }

DeepLinkShell::DeepLinkShell(std::vector<std::string> args)
    : current_(shell::second_instance::startup_deep_links(args)) {}

platform::Result<void> DeepLinkShell::register_scheme(const std::string& scheme) {
  return platform::create_deep_link_registry()->register_scheme(scheme);
}

// Having no link is a success holding nullopt, not an error and not an empty list.
platform::Result<std::optional<std::vector<std::string>>> DeepLinkShell::current_urls() {
  if (current_.empty()) return std::optional<std::vector<std::string>>{};
  return std::optional<std::vector<std::string>>{current_};
}

void DeepLinkShell::on_new_urls(Listener listener) { listeners_.push_back(std::move(listener)); }

bool DeepLinkShell::take_forwarded_args(const std::vector<std::string>& argv) {
  auto link = shell::second_instance::forwarded_deep_link(argv);
  if (!link) return false;
  current_ = {*link};
  for (const auto& listener : listeners_) listener(current_);
  return true;
}

std::shared_ptr<DeepLinkShell> create_deep_link_plugin(std::vector<std::string> args) {
  return std::make_shared<DeepLinkShell>(std::move(args));
}

}  // namespace tarvio::shell::plugins
