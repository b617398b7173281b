// SPDX-License-Identifier: MIT
#include "platform/plugins.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/main_thread.hpp"

namespace platform {

// Keeps plug-ins in the order they were added and builds plug-in objects through factory
// functions. The Pending classes either add nothing to their base class, answer Unavailable, or
// report that there is nothing to deliver. Process does real work: exit and restart are posted to
// the main thread, and exit first looks for a process-wide hook guarded by a mutex.
void PluginRegistry::add(std::shared_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& plugin : plugins_) out.emplace_back(plugin->name());
  return out;
}

// Does not return: a missing plug-in of the wanted type ends the process.
void PluginRegistry::abort_missing(const char* type) {
  std::fprintf(stderr, "plug-in not registered: %s\n", type);
  std::abort();
}

namespace {

Error unavailable(std::string_view plugin) {
  return Error{ErrorCode::Unavailable, std::string(plugin) + " is not available in this build"};
}

// This class and the four after it override nothing, so their behaviour is wholly that of their
// base classes.
class PendingSingleInstance final : public SingleInstancePlugin {};
class PendingDialog final : public DialogPlugin {};
class PendingUpdater final : public UpdaterPlugin {};
class PendingClipboard final : public ClipboardPlugin {};
class PendingGlobalShortcut final : public GlobalShortcutPlugin {};

class PendingAutostart final : public AutostartPlugin {
 public:
  Result<void> enable() override { return std::unexpected(unavailable(name())); }
  Result<void> disable() override { return std::unexpected(unavailable(name())); }
  Result<bool> is_enabled() override { return std::unexpected(unavailable(name())); }
};

class PendingOpener final : public OpenerPlugin {
 public:
  Result<void> open_url(const std::string&) override { return std::unexpected(unavailable(name())); }
};

class PendingDeepLink final : public DeepLinkPlugin {
 public:
  Result<void> register_scheme(const std::string&) override {
    return std::unexpected(unavailable(name()));
  }
  // Succeeds with an empty optional instead of failing, which run_plugin answers as null.
  Result<std::optional<std::vector<std::string>>> current_urls() override {
    return std::optional<std::vector<std::string>>{};
  }
  // The listener is dropped and will not be called.
  void on_new_urls(Listener) override {}
};

// Guards g_exit_hook, which set_process_exit_hook may replace while the main thread is about to
// read it.
std::mutex g_exit_hook_mutex;
std::function<void(int)> g_exit_hook;

class Process final : public ProcessPlugin {
 public:
  explicit Process(std::vector<std::string> args) : args_(std::move(args)) {}

  void exit(int code) override {
    post_to_main([code] {
      // The hook is copied under the lock and called after its release. Called with the lock held,
      // a hook that itself used set_process_exit_hook would deadlock.
      std::function<void(int)> hook;
      {
        std::lock_guard lock(g_exit_hook_mutex);
        hook = g_exit_hook;
      }
      if (hook) {
        // With a hook set, ending the process is left to the hook; std::exit is not called after
        // it.
        hook(code);
      } else {
        std::exit(code);
      }
    });
  }

  void restart() override {
    // The task carries its own copy, so it does not depend on this object still being alive when
    // it runs.
    auto args = args_;
    post_to_main([args] {
      // These pointers lead into the task's args, which must stay unchanged until execv. The list
      // has to end in a null pointer.
      std::vector<char*> argv;
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv("/proc/self/exe", argv.data());
      // Reached only when execv failed, since success replaces the running program.
      std::perror("restart: execv");
      std::exit(1);
    });
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

void set_process_exit_hook(std::function<void(int)> hook) {
  std::lock_guard lock(g_exit_hook_mutex);
  g_exit_hook = std::move(hook);
}

// args becomes the whole argv of a restarted process, so its first entry is argv[0].
std::shared_ptr<ProcessPlugin> create_process_plugin(std::vector<std::string> args) {
  return std::make_shared<Process>(std::move(args));
}

std::shared_ptr<SingleInstancePlugin> create_pending_single_instance() {
  return std::make_shared<PendingSingleInstance>();
}
std::shared_ptr<AutostartPlugin> create_pending_autostart() {
  return std::make_shared<PendingAutostart>();
}
std::shared_ptr<DialogPlugin> create_pending_dialog() { return std::make_shared<PendingDialog>(); }
std::shared_ptr<OpenerPlugin> create_pending_opener() { return std::make_shared<PendingOpener>(); }
std::shared_ptr<UpdaterPlugin> create_pending_updater() {
  return std::make_shared<PendingUpdater>();
}
std::shared_ptr<ClipboardPlugin> create_pending_clipboard() {
  return std::make_shared<PendingClipboard>();
}
std::shared_ptr<DeepLinkPlugin> create_pending_deep_link() {
  return std::make_shared<PendingDeepLink>();
}
std::shared_ptr<GlobalShortcutPlugin> create_pending_global_shortcut() {
  return std::make_shared<PendingGlobalShortcut>();
}

}  // namespace platform
