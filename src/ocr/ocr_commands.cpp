// SPDX-License-Identifier: MIT
#include "ocr/ocr_commands.hpp"

#include <mutex>

#include "velmora/logging.hpp"
#include "platform/clipboard.hpp"
#include "platform/env.hpp"
#include "platform/main_thread.hpp"
#include "platform/qr_reader.hpp"
#include "platform/user_dirs.hpp"
#include "core/config.hpp"
#include "core/e2e_report.hpp"
#include "core/overlay_windows.hpp"
#include "core/save_dialog_wait.hpp"
#include "core/state.hpp"
#include "ocr/ocr_test_models.hpp"
#include "ocr/ocr_worker.hpp"
#include "ocr/qr_scan.hpp"

namespace tarvio::ocr::handlers {
namespace {

// Binds the page commands to the real platform services: app_job_deps and app_export_deps fill
// structs of callbacks, and the handlers unpack positional arguments, run a job, an export or a
// scan with those callbacks and shape the result as an answer. Application state is looked up by
// type when it is needed, and a missing one gives a neutral value such as the language "en" or no
// window. Several callbacks hold the App by reference, so it must outlive the deps.
std::string ui_language(platform::App& app) {
  auto* app_state = app.states().try_state<core::state::AppState>();
  return app_state != nullptr ? core::config::settings_snapshot(*app_state).language : std::string("en");
}

std::expected<void, std::string> write_clipboard_text(const std::string& text) {
  auto written = platform::create_clipboard()->write_text(text);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

// Takes the labels in their given order and skips one whose window is already gone. Null also when
// the overlay state or its labels callback is absent.
std::shared_ptr<platform::Window> first_overlay_window(platform::App& app) {
  auto* overlays = app.states().try_state<core::OverlayWindows>();
  if (overlays == nullptr || !overlays->labels) return nullptr;
  for (const auto& label : overlays->labels()) {
    if (auto window = app.window(label)) return window;
  }
  return nullptr;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct; localtime would share one static buffer between
  // threads.
  localtime_r(&now, &local);
  return local;
}

}  // namespace

OcrJobDeps app_job_deps(platform::App& app, bool running) {
  OcrJobDeps deps;
  deps.env = [](const char* name) { return platform::env_value(name); };
  deps.local_data_dir = [] { return platform::user_dirs::local_data_dir(); };
  ocr::models::DownloadSource source;
  // A test store replaces address and manifest together, so the listed files match the server they
  // come from; without one, the manifest OcrJobDeps starts with stays.
  if (auto test_store = ocr::models::test_model_store(deps.env)) {
    source.base_url = std::move(test_store->base_url);
    deps.manifest = std::move(test_store->manifest);
  }
  deps.ensure_model_file = [source](const auto& entry, const auto& folder, unsigned index, const auto& progress) {
    return ocr::models::ensure_model_file(entry, folder, index, progress, source);
  };
  deps.run_pipeline = ocr::onnx::get_or_build_pipeline;
  // The language is read once, while the deps are built, so a job keeps it to its end; the
  // fingerprint below reads the settings anew at each call.
  deps.system_engine = [language = ui_language(app)](std::span<const std::uint8_t> png) {
    return recognize_with_system_engine(platform::system_ocr(), png, language);
  };
  deps.write_clipboard = write_clipboard_text;
  deps.report = [](const nlohmann::json& payload) { core::e2e_report::append(payload); };
  deps.settings_fingerprint = [&app] {
    auto* app_state = app.states().try_state<core::state::AppState>();
    if (app_state == nullptr) return std::string();
    // The settings are compared as one serialized string, so a change that has nothing to do with
    // the network also makes a different fingerprint.
    return core::config::Settings::to_value(core::config::settings_snapshot(*app_state)).dump();
  };
  if (running) {
    // Send failures are ignored: progress is a courtesy to the page.
    deps.send_event = [handle = &app](std::string_view event, const nlohmann::json& payload) {
      (void)handle->emit(event, payload);
    };
  }
  return deps;
}

OcrExportDeps app_export_deps(platform::App& app) {
  OcrExportDeps deps;
  deps.choose_path = core::save_dialog_wait::choose_save_path_on_main;
  deps.write_file = write_whole_file;
  deps.owner_window = [&app] { return first_overlay_window(app); };
  deps.local_now = local_now;
  deps.language = ui_language(app);
  if (auto* overlays = app.states().try_state<core::OverlayWindows>()) {
    deps.hold_saving = overlays->hold_saving;
    deps.release_saving = overlays->release_saving;
  }
  return deps;
}

Answer snip_ocr_text(Call& call) {
  return to_json(ocr::snip_ocr_text(std::get<std::string>(call.args.at(0)), app_job_deps(call.app, call.setup_done)));
}

Answer snip_copy_text(Call& call) {
  // Read before the set-up check: a missing or non-string argument throws whether or not the
  // application is running yet.
  const auto& text = std::get<std::string>(call.args.at(0));
  if (!call.setup_done) return nullptr;
  if (auto written = write_clipboard_text(text); !written) {
    velmora::logging::error(kLogTarget, "copy text failed", {{"err", written.error()}});
  }
  return nullptr;
}

Answer ocr_available(Call& call) {
  // The language data folder is read once per process: the answer is asked
  // for on the main thread each time the preferences page opens.
  static std::once_flag probed;
  static std::vector<std::string> installed;
  // The list is written inside call_once and merely read afterwards, so later calls need no lock.
  // The interface language is read anew below and can change the answer without another probe.
  std::call_once(probed, [] { installed = platform::system_ocr().installed_languages(); });
  return !recognition_languages(ui_language(call.app), installed).empty();
}

Answer snip_ocr_export(Call& call) {
  // The argument access is inside the try as well, so a malformed call answers with a default
  // result instead of an exception.
  try {
    return to_json(ocr::snip_ocr_export(std::get<std::string>(call.args.at(0)),
                                        std::get<std::string>(call.args.at(1)), app_export_deps(call.app)));
  } catch (const std::exception&) {
    return to_json(OcrExportResult{});
  }
}

Answer snip_scan_qrcode(Call& call) {
  try {
    return to_json(qr_scan_task(std::get<std::string>(call.args.at(0)), {platform::qr_reader(), write_clipboard_text}));
  } catch (const std::exception&) {
    // A scan that broke down answers like one that found nothing.
    return to_json(QrScanResult{});
  }
}

}  // namespace tarvio::ocr::handlers
