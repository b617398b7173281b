// SPDX-License-Identifier: MIT
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "core/capture.hpp"
#include "core/config.hpp"
#include "core/e2e_report.hpp"
#include "core/saving.hpp"
#include "app/scroll_wiring.hpp"
#include "scroll/scroll_windows.hpp"
#include "app/lib.hpp"
#include "app/actions.hpp"
#include "app/shell_wiring.hpp"
#include "shell/shell_plugins.hpp"
#include "shell/updates.hpp"
#include "core/state.hpp"
#include "shell/shell_plugins.hpp"
#include "snip/snip.hpp"
#include "snip/snip_save_session.hpp"
#include "snip/uia_screen_reader.hpp"
#include "snip/windows.hpp"
#include "tray/hotkeys.hpp"
#include "tray/tray_host.hpp"
#include "tray/tray_window.hpp"

namespace tarvio::app {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib";

[[noreturn]] void fatal_stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

// Decided in main before any thread exists; set-up only logs it.
OrtBinding g_ort_binding;


void log_ort_binding() {
  switch (g_ort_binding.kind) {
    case OrtBinding::Kind::Preset:
      velmora::logging::info(kTarget, "ORT_DYLIB_PATH preset, keep it");
      break;
    case OrtBinding::Kind::Bound:
      velmora::logging::info(kTarget, "onnxruntime dylib bound", {{"path", g_ort_binding.path.string()}});
      break;
    case OrtBinding::Kind::NotFound:
      velmora::logging::warn(kTarget, "onnxruntime runtime not found; OCR will fall back to system engine",
                             {{"dir", g_ort_binding.path.string()}, {"runtime", kOrtLibraryName}});
      break;
    case OrtBinding::Kind::NoResourceDir:
      velmora::logging::warn(kTarget, "resource_dir unavailable; OCR will fall back to system engine");
      break;
  }
}

// Test hook: with E2E=1, E2E_TEST_PAGES lists pages ("|" between them) that
// open in windows labelled "e2e-page-0", "e2e-page-1", …: asset paths, or
// data: URLs whose messages the bridge must refuse.
void open_e2e_test_pages(platform::App& app) {
  if (!platform::env_switch_on("E2E")) return;
  const auto pages = platform::env_value("E2E_TEST_PAGES");
  if (!pages || pages->empty()) return;
  std::string_view rest = *pages;
  for (int index = 0; !rest.empty(); ++index) {
    auto cut = rest.find('|');
    platform::WindowOptions options;
    options.label = fmt::format("e2e-page-{}", index);
    options.url = std::string(rest.substr(0, cut));
    options.title = options.label;
    options.width = 400;
    options.height = 300;
    if (auto built = app.build_window(options); !built) {
      velmora::logging::error(kTarget, "e2e test page failed", {{"err", built.error().message}});
    }
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  }
}

}  // namespace

std::optional<std::filesystem::path> find_onnxruntime(const std::filesystem::path& resource_dir) {
  for (const auto& candidate :
       {resource_dir / "resources" / kOrtLibraryName, resource_dir / kOrtLibraryName}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

namespace {
std::optional<std::filesystem::path> g_web_process_modules;
}  // namespace

void find_web_process_modules(const std::vector<std::filesystem::path>& dirs) {
  for (const auto& dir : dirs) {
    const auto folder = dir / "resources" / "web-process";
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / kWebProcessModule, error)) {
      g_web_process_modules = folder;
      return;
    }
  }
}

std::optional<std::filesystem::path> web_process_modules() { return g_web_process_modules; }

OrtBinding bind_onnxruntime(const std::filesystem::path& exe_dir,
                            const std::vector<std::filesystem::path>& more_dirs) {
  auto found = exe_dir.empty() ? std::nullopt : find_onnxruntime(exe_dir);
  for (auto dir = more_dirs.begin(); !found && !exe_dir.empty() && dir != more_dirs.end(); ++dir) {
    found = find_onnxruntime(*dir);
  }
  if (std::getenv("ORT_DYLIB_PATH") != nullptr) {
    g_ort_binding = {OrtBinding::Kind::Preset, {}};
  } else if (exe_dir.empty()) {
    g_ort_binding = {OrtBinding::Kind::NoResourceDir, {}};
  } else if (found) {
    ::setenv("ORT_DYLIB_PATH", found->c_str(), 1);
    g_ort_binding = {OrtBinding::Kind::Bound, *found};
  } else {
    g_ort_binding = {OrtBinding::Kind::NotFound, exe_dir};
  }
  return g_ort_binding;
}

namespace {

// The first snip would open the capture connection and its shared segment,
// size the capture, backdrop and PNG buffers, page in the encoder and ask
// the window list for the first time: done once here, on the blocking pool
// once the tray is up, and the pages given back as after a snip. Nothing
// captured is kept.
void warm_first_snip(platform::App& app) {
  app.blocking_pool().submit([] {
    // The PNGs are coded on a thread of their own: waited for, so that the
    // encoder is warm too before the pages are given back.
    for (const auto& display : core::capture::freeze_displays()) {
      if (display.png) (void)display.png->wait();
    }
    (void)snip::windows::enumerate_windows();
    malloc_trim(0);
    snip::release_kept_buffer_pages();
  });
}

// A save or a settings write cut short by a crash or a kill leaves its
// temporary behind; each start removes those in the folders saves go to and
// beside the settings file. One that another running copy is writing is
// locked, and stays.
void remove_leftover_temporaries(platform::App& app, core::config::Settings settings,
                                 std::filesystem::path config_path) {
  app.blocking_pool().submit([env = snip::save::app_save_environment(app), settings = std::move(settings),
                              config_path = std::move(config_path)] {
    const auto folders = core::saving::save_folders(settings, env);
    std::vector<std::filesystem::path> removed;
    for (const auto& folder : folders) {
      for (auto& file : platform::remove_abandoned_save_temporaries(folder)) removed.push_back(std::move(file));
    }
    const auto settings_temporary = core::config::temporary_path(config_path);
    if (platform::remove_abandoned_temporary(settings_temporary)) removed.push_back(settings_temporary);
    for (const auto& file : removed) {
      velmora::logging::info(kTarget, "leftover temporary removed", {{"path", file.string()}});
    }
    std::string looked;
    for (const auto& folder : folders) looked += (looked.empty() ? "" : ", ") + folder.string();
    velmora::logging::info(kTarget, "leftover temporaries swept",
                           {{"folders", looked}, {"removed", removed.size()}});
  });
}

}  // namespace

platform::Result<void> setup(platform::App& app) {
  // 1–3: the handle slots and the watchdog, before anything can dispatch.
  // Without the watchdog a snip whose page dies would hold every display
  // frozen: no start at all is better.
  set_app_handle(&app);
  if (!snip::start_snip_watchdog(app)) fatal_stop("spawn snip watchdog thread");
  set_pin_host_app_handle(&app);
  wiring::install_scroll_services(app);

  // 4–5: logging; nothing can be logged before this.
  auto log_dir = app.app_log_dir();
  if (!log_dir) return std::unexpected(log_dir.error());
  velmora::logging::init(*log_dir, kLogFilter);
  // The accessibility switch, held for the program's life: Qt and Chromium
  // look at it once, as they start, so every application started from now on
  // offers its elements. Starting the bus can take a moment: off the main
  // thread. run() lets go after the main loop.
  app.blocking_pool().submit([folder = log_dir->parent_path() / "accessibility-switch"] {
    snip::hold_screen_reader_flag(folder);
  });

  // 6: ORT_DYLIB_PATH was settled in main; report it now that logging runs.
  log_ort_binding();
  scroll::log_capture_exclusion_note();
  // The single instance was claimed before logging ran.
  if (auto* single = app.plugins().find<shell::plugins::SingleInstanceShell>(); single && single->unavailable()) {
    velmora::logging::warn(kTarget, "single instance unavailable; later starts will not hand over",
                           {{"err", *single->unavailable()}});
  }

  // 7–8
  velmora::logging::info(kTarget, "config store path", {{"path", core::config::config_path().string()}});
  const auto& app_state = app.states().state<core::state::AppState>();
  // The file was read before logging ran; saves leave such a file alone.
  if (app_state.load_problem) {
    velmora::logging::warn(kTarget, "settings file unreadable, using defaults",
                           {{"path", app_state.config_path.string()}, {"err", *app_state.load_problem}});
  }
  if (!app_state.refused_keys.empty()) {
    std::string keys;
    for (const auto& key : app_state.refused_keys) keys += (keys.empty() ? "" : ", ") + (key.empty() ? "(root)" : key);
    velmora::logging::warn(kTarget, "settings file values not taken, using their defaults",
                           {{"path", app_state.config_path.string()}, {"keys", keys}});
  }
  auto snapshot = core::config::settings_snapshot(app_state);
  core::e2e_report::append({{"event", "main-ready"}});

  // The subsystems below get what they ask of the application through this.
  const core::Actions actions = actions_port(app);

  // 9
  tray::hotkeys::register_at_startup(tray::host::global_shortcuts(), snapshot.hotkeys, actions.dispatch);

  // 10–11; the tray-menu window stays open when the reference goes.
  if (auto built = tray::window::build_window(app, tray::window::kTrayMenuSpec); !built) {
    velmora::logging::error(kTarget, "tray-menu window build failed", {{"err", built.error().message}});
  }
  if (auto icon = tray::host::build_tray_icon(app, actions); !icon) return std::unexpected(icon.error());
  warm_first_snip(app);
  remove_leftover_temporaries(app, snapshot, app_state.config_path);

  // 12–20: launch at login, deep links, process arguments, probes and the
  // settings window.
  wiring::run_setup_steps(app, snapshot);
  shell::updates::setup_updater(app, [&app] {
    if (auto* single = app.plugins().find<shell::plugins::SingleInstanceShell>()) single->release();
  });
  open_e2e_test_pages(app);
  return {};
}

}  // namespace tarvio::app
