// SPDX-License-Identifier: MIT
#include "src/ocr/ocr_commands.hpp"

#include <cstdlib>
#include <mutex>

#include "kit/logging.hpp"
#include "platform/include/clipboard.hpp"
#include "platform/include/main_thread.hpp"
#include "platform/include/qr_reader.hpp"
#include "platform/include/user_dirs.hpp"
#include "src/config.hpp"
#include "src/e2e_report.hpp"
#include "src/lib.hpp"
#include "src/ocr/ocr_worker.hpp"
#include "src/ocr/qr_scan.hpp"
#include "src/save_dialog_wait.hpp"
#include "src/snip.hpp"
#include "src/state.hpp"

namespace tarvio::ocr::handlers {
namespace {

std::string ui_language(platform::App& app) {
  auto* app_state = app.states().try_state<state::AppState>();
  return app_state != nullptr ? config::settings_snapshot(*app_state).language : std::string("en");
}

std::expected<void, std::string> write_clipboard_text(const std::string& text) {
  auto written = platform::create_clipboard()->write_text(text);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::shared_ptr<platform::Window> first_overlay_window(platform::App& app) {
  auto* holder = app.states().try_state<snip_state::SnipStateHolder>();
  if (holder == nullptr) return nullptr;
  for (const auto& label : snip::overlay_labels(*holder->controller->state)) {
    if (auto window = app.window(label)) return window;
  }
  return nullptr;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

OcrJobDeps app_job_deps(platform::App& app) {
  OcrJobDeps deps;
  deps.env = env_value;
  deps.local_data_dir = [] { return platform::user_dirs::local_data_dir(); };
  deps.ensure_model_file = [](const auto& entry, const auto& folder, unsigned index, const auto& progress) {
    return ocr_models::ensure_model_file(entry, folder, index, progress);
  };
  deps.run_pipeline = ocr_onnx::get_or_build_pipeline;
  deps.system_engine = [language = ui_language(app)](std::span<const std::uint8_t> png) {
    return recognize_with_system_engine(platform::system_ocr(), png, language);
  };
  deps.write_clipboard = write_clipboard_text;
  deps.report = [](const nlohmann::json& payload) { e2e_report::append(payload); };
  if (platform::App* handle = lib::app_handle()) {
    // Send failures are ignored: progress is a courtesy to the page.
    deps.send_event = [handle](std::string_view event, const nlohmann::ordered_json& payload) {
      (void)handle->emit(event, nlohmann::json(payload));
    };
  }
  return deps;
}

OcrExportDeps app_export_deps(platform::App& app) {
  OcrExportDeps deps;
  deps.choose_path = save_dialog_wait::choose_save_path_on_main;
  deps.write_file = write_whole_file;
  deps.owner_window = [&app] { return first_overlay_window(app); };
  deps.local_now = local_now;
  return deps;
}

commands::Answer snip_ocr_text(commands::Call& call) {
  return to_json(ocr::snip_ocr_text(std::get<std::string>(call.args.at(0)), app_job_deps(call.app)));
}

commands::Answer snip_copy_text(commands::Call& call) {
  const auto& text = std::get<std::string>(call.args.at(0));
  if (lib::app_handle() == nullptr) return nullptr;
  if (auto written = write_clipboard_text(text); !written) {
    velmora::logging::error(kLogTarget, "copy text failed", {{"err", written.error()}});
  }
  return nullptr;
}

commands::Answer ocr_available(commands::Call& call) {
  // The language data folder is read once per process: the answer is asked
  // for on the main thread each time the preferences page opens.
  static std::once_flag probed;
  static std::vector<std::string> installed;
  std::call_once(probed, [] { installed = platform::system_ocr().installed_languages(); });
  return !recognition_languages(ui_language(call.app), installed).empty();
}

commands::Answer snip_ocr_export(commands::Call& call) {
  try {
    return to_json(ocr::snip_ocr_export(std::get<std::string>(call.args.at(0)),
                                        std::get<std::string>(call.args.at(1)), app_export_deps(call.app)));
  } catch (const std::exception&) {
    return to_json(OcrExportResult{});
  }
}

commands::Answer snip_scan_qrcode(commands::Call& call) {
  try {
    return to_json(qr_scan_task(std::get<std::string>(call.args.at(0)), {platform::qr_reader(), write_clipboard_text}));
  } catch (const std::exception&) {
    // A scan that broke down answers like one that found nothing.
    return to_json(QrScanResult{});
  }
}

}  // namespace tarvio::ocr::handlers
