// SPDX-License-Identifier: MIT
#include "snip/snip_print.hpp"

#include <memory>
#include <mutex>

#include "platform/bridge.hpp"
#include "platform/main_thread.hpp"

#include "velmora/logging.hpp"
#include "core/e2e_report.hpp"
#include "core/image_data.hpp"

namespace tarvio::snip::print {
namespace {

constexpr std::string_view kTarget = "tarvio_app_lib::windows";

// The pending script and what is known of the relay page, behind one mutex
// that is held only to read or replace them.
struct PrintRelay {
  std::mutex mutex;
  std::string pending;
  // The window the last build made, and whether its page has finished
  // loading since: a script sent before that would reach no page function.
  std::weak_ptr<platform::Window> built;
  bool loaded = false;
};

PrintRelay& relay() {
  static PrintRelay state;
  return state;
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

bool relay_page_loading(const std::shared_ptr<platform::Window>& window) {
  std::lock_guard lock(relay().mutex);
  return relay().built.lock() == window && !relay().loaded;
}

// The window part of a print. Main thread.
nlohmann::ordered_json send_to_relay(platform::App& app, std::string script, const PrintOptions& options) {
  if (auto window = app.window(kPrintLabel)) {
    // The page that the first print is waiting for has not loaded yet; a
    // script sent now would find no page function and be lost.
    if (relay_page_loading(window)) return refused("print page still loading");
    if (auto sent = window->eval(script); !sent) {
      velmora::logging::error(kTarget, "print inject failed", {{"err", sent.error().message}});
      return refused(sent.error().message);
    }
    return printed();
  }
  set_pending_print_script(std::move(script));
  auto built = app.build_window(print_window_options(options));
  if (!built) {
    velmora::logging::error(kTarget, "print window build failed", {{"err", built.error().message}});
    return refused(built.error().message);
  }
  std::lock_guard lock(relay().mutex);
  relay().built = *built;
  relay().loaded = false;
  return printed();
}

}  // namespace

std::string print_script(std::string_view png_data_url) {
  return "window.injectAndPrint && window.injectAndPrint(" + nlohmann::json(png_data_url).dump() + ");";
}

void set_pending_print_script(std::string script) {
  std::lock_guard lock(relay().mutex);
  relay().pending = std::move(script);
}

std::string pending_print_script() {
  std::lock_guard lock(relay().mutex);
  return relay().pending;
}

void inject_print_image(platform::Window& window) {
  std::string script;
  {
    std::lock_guard lock(relay().mutex);
    if (relay().built.lock().get() == &window) relay().loaded = true;
    script = relay().pending;
  }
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
  // Decoded only to check it, on the calling (pool) thread: a large picture
  // takes a while.
  if (!core::image_data::decode_png_data_url(png_data_url)) return refused("invalid image");
  if (options.test_mode) {
    core::e2e_report::append({{"event", "print-requested"}, {"mode", "isolated"}});
    return printed();
  }
  // The page is told what happened: a print that never reached the relay is
  // not a print.
  return platform::call_on_main(
      [app, script = print_script(png_data_url), &options]() mutable { return send_to_relay(*app, std::move(script), options); });
}

}  // namespace tarvio::snip::print
