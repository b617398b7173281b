// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugins.hpp"
#include "platform/single_instance.hpp"

// The real plug-ins of the shell: single instance, launch at login, opener
// and deep links, over the platform facilities.
namespace tarvio::shell::plugins {

// Holds hand-overs back until the set-up function has run: the socket listens
// from the claim on, before the event loop exists and before the handlers a
// hand-over reaches are in place. Any thread.
class MainGate {
 public:
  void post(std::function<void()> task);
  // Main thread, at the end of set-up: posts what was held, in order, and
  // every later task straight away.
  void open();

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::vector<std::function<void()>> held_;
};

// The single-instance plug-in. `claim` runs once in run(), before the state
// objects are built: a start that hands over opens nothing shared.
class SingleInstanceShell final : public platform::SingleInstancePlugin {
 public:
  SingleInstanceShell();
  // Over another facility (tests); its hand-overs must go through `gate()`.
  explicit SingleInstanceShell(std::function<std::unique_ptr<platform::SingleInstance>(platform::PostToMain)> make);
  platform::Result<platform::InstanceRole> claim(const platform::HandOver& mine, Callback callback);
  MainGate& gate() { return gate_; }
  // Why this start runs without the single instance (a lock folder that is
  // not private, an unusable socket): claim fails before logging runs, so
  // set-up logs it. Nothing when the claim worked.
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  // Unlocks so that a following start becomes the primary (update restart).
  void release() { facility_->release(); }

 private:
  MainGate gate_;
  std::unique_ptr<platform::SingleInstance> facility_;
  std::optional<std::string> unavailable_;
};

// The real single instance, its hand-overs going through the plug-in's gate.
std::shared_ptr<SingleInstanceShell> create_single_instance_plugin();

std::shared_ptr<platform::AutostartPlugin> create_autostart_plugin();
std::shared_ptr<platform::OpenerPlugin> create_opener_plugin();

// The deep-link plug-in. Besides the framework's operations it takes a later
// start's arguments (before on_second_instance sees them): exactly two
// entries, the second a "tarvio:" link, make that link current and reach the
// listener; take_forwarded_args then answers true. Main thread.
class DeepLinkShell final : public platform::DeepLinkPlugin {
 public:
  DeepLinkShell(std::vector<std::string> args);
  platform::Result<void> register_scheme(const std::string& scheme) override;
  platform::Result<std::optional<std::vector<std::string>>> current_urls() override;
  void on_new_urls(Listener listener) override;
  bool take_forwarded_args(const std::vector<std::string>& argv);

 private:
  std::vector<std::string> current_;
  std::vector<Listener> listeners_;
};

std::shared_ptr<DeepLinkShell> create_deep_link_plugin(std::vector<std::string> args);

}  // namespace tarvio::shell::plugins
