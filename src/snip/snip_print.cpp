// SPDX-License-Identifier: MIT
#include "snip/snip_print.hpp"

#include "platform/bridge.hpp"
#include <mutex>

#include "velmora/logging.hpp"
#include "core/e2e_report.hpp"
#include "core/image_data.hpp"

namespace tarvio::snip::print {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib::windows";

struct PendingScript {
  std::mutex mutex;
  std::string text;
};

PendingScript& pending() {
  static PendingScript slot;
  return slot;
}

nlohmann::ordered_json refused(std::string_view error) {
  nlohmann::ordered_json out;
  out["printed"] = false;
  out["error"] = error;
  return out;
}

nlohmann::ordered_json printed() {
  nlohmann::ordered_json out;
  out["printed"] = true;
  return out;
}

}  // namespace

std::string print_script(std::string_view png_data_url) {
  return "window.injectAndPrint && window.injectAndPrint(" + nlohmann::json(png_data_url).dump() + ");";
}

void set_pending_print_script(std::string script) {
  std::lock_guard lock(pending().mutex);
  pending().text = std::move(script);
}

std::string pending_print_script() {
  std::lock_guard lock(pending().mutex);
  return pending().text;
}

void inject_print_image(platform::Window& window) {
  std::string script = pending_print_script();
  if (script.empty()) return;
  if (auto sent = window.eval(script); !sent) {
    velmora::logging::error(kTarget, "print inject failed", {{"err", sent.error().message}});
  }
}

platform::WindowOptions print_window_options(const PrintOptions& options) {
  platform::WindowOptions window;
  window.label = std::string(kPrintLabel);
  window.url = "/print.html";
  window.title = "print";
  window.width = 800;
  window.height = 600;
  window.visible = false;
  window.decorations = false;
  window.init_scripts.emplace_back(platform::kContextMenuGuardScript);
  window.on_load_finished = inject_print_image;
  window.on_print = options.on_print;
  return window;
}

nlohmann::ordered_json snip_print_image(platform::App* app, std::string_view png_data_url,
                                        const PrintOptions& options) {
  if (app == nullptr) return refused("app not ready");
  if (!core::image_data::decode_png_data_url(png_data_url)) return refused("invalid image");
  if (options.test_mode) {
    core::e2e_report::append({{"event", "print-requested"}, {"mode", "isolated"}});
    return printed();
  }
  std::string script = print_script(png_data_url);
  // The page is told what happened: a print that never reached the relay is
  // not a print.
  if (auto window = app->window(kPrintLabel)) {
    if (auto sent = window->eval(script); !sent) {
      velmora::logging::error(kTarget, "print inject failed", {{"err", sent.error().message}});
      return refused(sent.error().message);
    }
    return printed();
  }
  set_pending_print_script(std::move(script));
  if (auto built = app->build_window(print_window_options(options)); !built) {
    velmora::logging::error(kTarget, "print window build failed", {{"err", built.error().message}});
    return refused(built.error().message);
  }
  return printed();
}

}  // namespace tarvio::snip::print
