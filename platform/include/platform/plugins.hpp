// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// A framework plug-in: one facility the application registers at start-up.
// Each facility below is an interface; its Linux implementation lives in
// platform/gtk, and facilities not built yet are registered as "pending"
// objects whose operations fail with ErrorCode::Unavailable.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
};

// Plug-in names, in the order the application registers them.
inline constexpr std::string_view kSingleInstancePlugin = "single-instance";
inline constexpr std::string_view kAutostartPlugin = "autostart";
inline constexpr std::string_view kDialogPlugin = "dialog";
inline constexpr std::string_view kOpenerPlugin = "opener";
inline constexpr std::string_view kProcessPlugin = "process";
inline constexpr std::string_view kUpdaterPlugin = "updater";
inline constexpr std::string_view kClipboardPlugin = "clipboard";
inline constexpr std::string_view kDeepLinkPlugin = "deep-link";
inline constexpr std::string_view kGlobalShortcutPlugin = "global-shortcut";

// Second-start hand-over. The callback runs on the main thread with the later
// start's working folder and arguments (program path first).
class SingleInstancePlugin : public Plugin {
 public:
  using Callback = std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
  std::string_view name() const override { return kSingleInstancePlugin; }
};

// Launch at login. Any thread.
class AutostartPlugin : public Plugin {
 public:
  std::string_view name() const override { return kAutostartPlugin; }
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

class DialogPlugin : public Plugin {
 public:
  std::string_view name() const override { return kDialogPlugin; }
};

// Opens a URL or file with the desktop's default handler; never a shell.
class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return kOpenerPlugin; }
  virtual Result<void> open_url(const std::string& url) = 0;
};

// Process exit and restart. Any thread: the work is posted to the main
// thread, which leaves the event loop (exit) or re-executes the program
// with its original arguments (restart).
class ProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return kProcessPlugin; }
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const override { return kUpdaterPlugin; }
};

class ClipboardPlugin : public Plugin {
 public:
  std::string_view name() const override { return kClipboardPlugin; }
};

// Deep links of the application's scheme. Main thread.
class DeepLinkPlugin : public Plugin {
 public:
  using Listener = std::function<void(const std::vector<std::string>& urls)>;
  std::string_view name() const override { return kDeepLinkPlugin; }
  virtual Result<void> register_scheme(const std::string& scheme) = 0;
  // The links this process was started with; nothing when there were none.
  virtual Result<std::optional<std::vector<std::string>>> current_urls() = 0;
  // "deep-link://new-url": listener runs on the main thread.
  virtual void on_new_urls(Listener listener) = 0;
};

class GlobalShortcutPlugin : public Plugin {
 public:
  std::string_view name() const override { return kGlobalShortcutPlugin; }
};

// The registered plug-ins, in registration order. Registration happens on the
// main thread before the application is built; lookups from any thread after.
class PluginRegistry {
 public:
  void add(std::shared_ptr<Plugin> plugin);
  std::vector<std::string> names() const;

  // Null when no plug-in of that kind is registered.
  template <typename T>
  T* find() const {
    for (const auto& plugin : plugins_) {
      if (auto* typed = dynamic_cast<T*>(plugin.get())) return typed;
    }
    return nullptr;
  }
  // Aborts when missing: a plug-in the start-up registers is looked up.
  template <typename T>
  T& get() const {
    if (auto* typed = find<T>()) return *typed;
    abort_missing(typeid(T).name());
  }

 private:
  [[noreturn]] static void abort_missing(const char* type);
  std::vector<std::shared_ptr<Plugin>> plugins_;
};

// Facilities whose Linux implementation has not landed yet: registered so the
// start-up order holds, every operation fails with ErrorCode::Unavailable.
std::shared_ptr<SingleInstancePlugin> create_pending_single_instance();
std::shared_ptr<AutostartPlugin> create_pending_autostart();
std::shared_ptr<DialogPlugin> create_pending_dialog();
std::shared_ptr<OpenerPlugin> create_pending_opener();
std::shared_ptr<UpdaterPlugin> create_pending_updater();
std::shared_ptr<ClipboardPlugin> create_pending_clipboard();
std::shared_ptr<DeepLinkPlugin> create_pending_deep_link();
std::shared_ptr<GlobalShortcutPlugin> create_pending_global_shortcut();

}  // namespace platform

namespace platform {

// The real process plug-in. exit posts the exit to the main thread, where the
// running application's exit hook leaves the event loop; restart re-executes
// /proc/self/exe with args (program path first).
std::shared_ptr<ProcessPlugin> create_process_plugin(std::vector<std::string> args);

// Installed by the running application: how exit(code) leaves the loop.
// Main thread. Without a hook, exit ends the process with std::exit.
void set_process_exit_hook(std::function<void(int)> hook);

}  // namespace platform
