// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/upload_queue.hpp"
#include "platform/app.hpp"

namespace tarvio::app {

// Test mode: the value of E2E is exactly "1".
bool test_mode_from(const std::optional<std::string>& e2e);

// The log's filter: the application library and the pages at info, and the
// sync engine's warnings (a WebDAV upload that failed: a status, a redirect,
// a connection cut off) so that they are in the log a user sends.
inline constexpr std::string_view kLogFilter = "tarvio_app_lib=info,frontend=info,velmora::sync=warn";

// Where the sync engine keeps its outbox and history. No folder means the
// memory-only engine of test mode.
struct SyncDataChoice {
  std::optional<std::filesystem::path> folder;
};

// SYNC_DATA_DIR when set and not empty; else memory-only (no folder) in test
// mode; else <roaming data>/tarvio_app/sync, relative to the working folder
// when there is no roaming folder. Pure.
SyncDataChoice choose_sync_data_dir(const std::optional<std::string>& sync_data_dir,
                                                   bool test_mode,
                                                   const std::filesystem::path& roaming_data);

// How the ONNX Runtime library was bound before any thread started.
struct OrtBinding {
  enum class Kind { Preset, Bound, NotFound, NoResourceDir } kind = Kind::NotFound;
  std::filesystem::path path;  // Bound: the library; NotFound: the folder searched
};

inline constexpr std::string_view kOrtLibraryName = "libonnxruntime.so.1";

// The first regular file named libonnxruntime.so.1 in <dir>/resources, then
// in <dir>; a folder of that name does not count.
std::optional<std::filesystem::path> find_onnxruntime(const std::filesystem::path& resource_dir);

// The folder of the running program. Any thread.
std::filesystem::path executable_dir();

// Decides ORT_DYLIB_PATH once, in main, before any thread exists (setenv
// racing another thread's getenv is undefined behaviour). Kept any value
// already present, else sets it to find_onnxruntime(exe_dir), else to the
// first find_onnxruntime of more_dirs (the build folder, whose resources/
// holds the library while the program sits deeper). Set-up logs the outcome.
OrtBinding bind_onnxruntime(const std::filesystem::path& exe_dir,
                            const std::vector<std::filesystem::path>& more_dirs = {});

// The program's module for its web processes: find_web_process_modules
// keeps the first <dir>/resources/web-process of dirs that holds it, once, in
// main (the program's folder, then the build folder); web_process_modules
// answers what it kept, for the context to name to the web engine.
inline constexpr std::string_view kWebProcessModule = "tarvio_web_process.so";
void find_web_process_modules(const std::vector<std::filesystem::path>& dirs);
std::optional<std::filesystem::path> web_process_modules();

// The builder as run assembles it: plug-ins in registration order (no single
// instance in test mode unless E2E_SINGLE_INSTANCE is "1"), the four state
// objects, the handlers. The single instance is claimed first: when another
// instance runs, nothing is built or opened and the answer is the exit code
// (0 once that instance took the arguments, 1 with a message on standard
// error when it did not). Reads E2E and SYNC_DATA_DIR, and the settings file.
// Main thread.
std::expected<platform::AppBuilder, int> make_builder(const std::vector<std::string>& args);

// The library entry: builds and runs the application; returns only with the
// exit code of the event loop. Main thread.
int run(std::vector<std::string> args);

// Set-up, once, on the main thread when the event loop is ready.
platform::Result<void> setup(platform::App& app);

// The application handle once set-up stored it; null before. Only the top
// reaches it: the action dispatcher and the second-instance hand-over, which
// start outside any call that carries the application. Any thread.
platform::App* app_handle();
platform::App* pin_host_app_handle();
// First set wins; also marks set-up as run for the command dispatcher. Main
// thread (set-up).
void set_app_handle(platform::App* app);
void set_pin_host_app_handle(platform::App* app);

// The sync engine on the chosen folder, or the memory-only engine.
std::shared_ptr<velmora::sync_engine::SyncEngine> open_sync_engine(const SyncDataChoice& choice);

// Window events of every window: the minimize-on-close of "settings", then
// the tray menu's, then the shell's reactions. Main thread.
void on_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event);

// The application context: identity, the "settings" window and the access
// decision from the generated record; the pages embedded in the program, or,
// in test mode (E2E=1), the folder in TARVIO_PAGES_DIR when that is set (tests
// and page development serve pages of their own that way), under the same
// security policy.
platform::AppContext build_app_context();

}  // namespace tarvio::app
