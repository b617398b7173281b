// SPDX-License-Identifier: MIT
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/gtk/display_loss.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/input_order.hpp"
#include "platform/json_keys.hpp"
#include "platform/plugin_requests.hpp"
#include "platform/user_dirs.hpp"
#include "platform/window_list.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kScheme = "tarvio-app";

// Holds the page's reply handle and its script context until the answer is
// delivered; both are released on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ~PendingReply() {
    auto* r = reply;
    auto* c = context;
    run_on_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

std::shared_ptr<Responder> responder_for(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::shared_ptr<PendingReply>(new PendingReply{
      webkit_script_message_reply_ref(reply),
      JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  return std::make_shared<Responder>([pending](Reply answer) {
    assert_main_thread("reply");
    std::string envelope = answer.envelope();
    JSCValue* text = jsc_value_new_string(pending->context, envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, text);
    g_object_unref(text);
  });
}

// What keep_gl_out_of_this_process found in the GL vendor list variable:
// written by main before any thread starts, read once by the main thread.
constexpr const char* kGlVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
bool g_gl_vendors_held = false;
std::optional<std::string> g_gl_vendors_before;

// Overwriting or removing a variable that is set never moves the
// environment's array, so threads reading it meanwhile stay safe.
void give_gl_vendors_back() {
  if (!g_gl_vendors_held) return;
  g_gl_vendors_held = false;
  if (g_gl_vendors_before) {
    ::setenv(kGlVendorFiles, g_gl_vendors_before->c_str(), 1);
  } else {
    ::unsetenv(kGlVendorFiles);
  }
}

// The web process gives back what a snip left (decoded screens, caches)
// once it sits above a modest footprint, instead of holding it until the
// system runs short: a light release above 100 MB, the full one only above
// what a 4K snip in progress holds. Never killed for its size.
WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 400);  // MB
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 3);  // seconds
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

class GtkApplication final : public Application, public WindowHost {
 public:
  GtkApplication(AppBuilder builder, AppContext context, std::vector<std::string> args)
      : builder_(std::move(builder)), context_(std::move(context)), args_(std::move(args)) {}

  ~GtkApplication() override {
    // The threads reaching into this application end before any of it goes.
    owned_threads_.stop_and_join();
    if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
    // Windows still open close without reporting to this (dying) host.
    std::map<std::string, std::shared_ptr<WebWindow>> closing;
    {
      std::lock_guard lock(windows_mutex_);
      closing.swap(windows_);
    }
    closing.clear();
    set_process_exit_hook({});
    install_main_executor(nullptr);
  }

  Result<void> init() {
    install_main_executor(&executor_);
    input_order::install();
    display_loss::install(builder_.on_display_lost);
    set_process_exit_hook([this](int code) { exit(code); });
    web_context_ = new_web_context();
    give_gl_vendors_back();
    if (!context_.web_process_modules.empty()) {
      webkit_web_context_set_web_extensions_directory(web_context_, context_.web_process_modules.c_str());
    }
    webkit_web_context_register_uri_scheme(web_context_, kScheme, &serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    for (const auto& options : context_.windows) {
      if (auto built = create_window(options); !built) return std::unexpected(built.error());
    }
    if (GdkScreen* screen = gdk_screen_get_default()) {
      g_signal_connect(screen, "composited-changed", G_CALLBACK(&on_composited_changed), this);
    }
    return {};
  }

  StateRegistry& states() override { return *builder_.states; }
  PluginRegistry& plugins() override { return builder_.plugins; }
  ThreadPool& async_pool() override { return async_pool_; }
  ThreadPool& blocking_pool() override { return blocking_pool_; }
  OwnedThreads& owned_threads() override { return owned_threads_; }

  std::shared_ptr<Window> window(std::string_view label) override {
    std::lock_guard lock(windows_mutex_);
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second;
  }

  std::vector<std::string> window_labels() override {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }

  Result<std::shared_ptr<Window>> build_window(const WindowOptions& options) override {
    return call_on_main([this, options]() -> Result<std::shared_ptr<Window>> {
      auto built = create_window(options);
      if (!built) return std::unexpected(built.error());
      return std::shared_ptr<Window>(*built);
    });
  }

  Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
    std::string script = event_dispatch_script(event, payload);
    std::vector<std::shared_ptr<WebWindow>> targets;
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& [label, window] : windows_) {
        if (may_listen(context_.plugin_access, label)) targets.push_back(window);
      }
    }
    run_on_main([targets, script] {
      for (const auto& window : targets) (void)window->eval(script);
    });
    return {};
  }

  Result<void> emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override {
    std::shared_ptr<WebWindow> target;
    {
      std::lock_guard lock(windows_mutex_);
      auto found = windows_.find(std::string(label));
      if (found != windows_.end() && may_listen(context_.plugin_access, found->first)) target = found->second;
    }
    if (!target) return {};
    run_on_main([target, script = event_dispatch_script(event, payload)] { (void)target->eval(script); });
    return {};
  }

  Result<std::filesystem::path> app_log_dir() override {
    return user_dirs::local_data_dir() / context_.identifier / "logs";
  }

  Result<std::filesystem::path> resource_dir() override {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(ErrorCode::NotFound, error.message());
    return exe.parent_path();
  }

  std::vector<std::string> args() override { return args_; }

  Result<Position> cursor_position() override {
    return call_on_main([]() -> Result<Position> {
      GdkDisplay* display = gdk_display_get_default();
      GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) return fail(ErrorCode::Unavailable, "no pointer device");
      int x = 0;
      int y = 0;
      GdkScreen* screen = nullptr;
      gdk_device_get_position(pointer, &screen, &x, &y);
      int scale = screen != nullptr ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
      return Position{x * scale, y * scale};
    });
  }

  bool screen_is_composited() override {
    return call_on_main([] {
      GdkScreen* screen = gdk_screen_get_default();
      return screen != nullptr && gdk_screen_is_composited(screen) != FALSE;
    });
  }

  void watch_compositing(std::function<void(bool)> handler) override {
    std::lock_guard lock(watchers_mutex_);
    compositing_watchers_.push_back(std::move(handler));
  }

  // Windows close a moment after destroy() was asked; the pool is tried once
  // they have, and kept if a new snip is drawing by then.
  void release_idle_drawing_memory() override {
    post_after(std::chrono::milliseconds(1500), [] { release_idle_upload_pool(); });
  }

  int run() override {
    assert_main_thread("Application::run");
    quit_on_signals();
    post_to_main([this] {
      if (!builder_.setup) return;
      if (auto done = builder_.setup(*this); !done) {
        std::fprintf(stderr, "Failed to setup app: %s\n", done.error().message.c_str());
        std::fflush(stderr);
        std::_Exit(101);
      }
    });
    gtk_main();
    return exit_code_;
  }

  // SIGTERM, SIGINT and SIGHUP end the event loop as a quit does (code 128 +
  // the signal, as a shell reports it), so the program's own end runs and
  // puts back what it changed on the desktop. Each watch goes with its first
  // signal: a second one ends the process at once.
  void quit_on_signals() {
    struct Watch {
      GtkApplication* app;
      int signal;
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add_full(
          G_PRIORITY_HIGH, signal,
          [](gpointer data) -> gboolean {
            auto* watch = static_cast<Watch*>(data);
            watch->app->exit(128 + watch->signal);
            return G_SOURCE_REMOVE;
          },
          new Watch{this, signal}, [](gpointer data) { delete static_cast<Watch*>(data); });
    }
  }

  void exit(int code) override {
    post_to_main([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }

  void on_script_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) override {
    assert_main_thread("on_script_message");
    auto responder = responder_for(value, reply);
    // A page from another origin could call nothing: only our asset pages
    // reach the command handler.
    auto url = window.url().value_or("");
    if (!is_asset_url(url)) {
      std::fprintf(stderr, "bridge: message refused from %s\n", url.substr(0, 64).c_str());
      responder->reject("command refused: the page is not an application page");
      return;
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    auto message = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
    auto repeated = duplicate_keys(text != nullptr ? text : "");
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      responder->reject("malformed command message");
      return;
    }
    CommandRequest request;
    request.name = message["cmd"].get<std::string>();
    if (auto args = message.find("args"); args != message.end() && !args->is_null()) request.args = *args;
    request.window_label = window.label();
    request.responder = responder;
    for (auto& pointer : repeated) {
      if (pointer.starts_with("/args/")) request.duplicate_keys.push_back(pointer.substr(5));
    }
    if (is_plugin_request(request.name)) {
      handle_plugin_request(*this, window, request, context_.plugin_access);
      return;
    }
    std::string name = request.name;
    bool taken = builder_.command_handler && builder_.command_handler(*this, std::move(request));
    if (!taken) responder->reject(command_not_found_text(name));
  }

  void on_window_event(Window& window, const WindowEvent& event) override {
    for (const auto& handler : builder_.window_event_handlers) handler(*this, window, event);
  }

  void on_window_destroyed(const std::string& label) override {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
  }

 private:
  Result<std::shared_ptr<WebWindow>> create_window(const WindowOptions& options) {
    assert_main_thread("create_window");
    if (options.label.empty()) return fail(ErrorCode::InvalidArgument, "window label is empty");
    WebKitWebView* related = nullptr;
    {
      std::lock_guard lock(windows_mutex_);
      if (windows_.contains(options.label)) {
        return fail(ErrorCode::InvalidArgument,
                    fmt::format("a webview with label `{}` already exists", options.label));
      }
      for (const auto& [label, window] : windows_) {
        if ((related = window->shared_view()) != nullptr) break;
      }
    }
    // Built without the lock: GTK may run our signal handlers meanwhile.
    auto window = WebWindow::create(*this, web_context_, related, options);
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(options.label, window);
    return window;
  }

  static void release_shared_body(gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }

  // A compositing manager started or stopped: the windows follow first (a
  // transparent window takes a visual with alpha), then the back end.
  static void on_composited_changed(GdkScreen* screen, gpointer self) {
    auto* app = static_cast<GtkApplication*>(self);
    const bool composited = gdk_screen_is_composited(screen) != FALSE;
    std::vector<std::shared_ptr<WebWindow>> windows;
    {
      std::lock_guard lock(app->windows_mutex_);
      for (const auto& [label, window] : app->windows_) windows.push_back(window);
    }
    for (const auto& window : windows) window->follow_compositing(composited);
    std::vector<std::function<void(bool)>> watchers;
    {
      std::lock_guard lock(app->watchers_mutex_);
      watchers = app->compositing_watchers_;
    }
    for (const auto& watcher : watchers) watcher(composited);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkApplication*>(self);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse response;
    if (!is_asset_url(uri) || !app->context_.assets) {
      response.status = 404;
      response.mime_type = "text/plain";
      response.body = "not found";
    } else {
      std::string path = uri.substr(kAssetOrigin.size());
      response = app->context_.assets->resolve(path.empty() ? "/" : path);
    }
    if (response.answer_later) {
      // The request waits, held, for its answer; the answer is sent on the
      // main loop whichever thread it comes from.
      g_object_ref(request);
      response.answer_later([request](AssetResponse answer) {
        post_to_main([request, answer = std::move(answer)] {
          finish_asset(request, answer);
          g_object_unref(request);
        });
      });
      return;
    }
    finish_asset(request, response);
  }

  static void finish_asset(WebKitURISchemeRequest* request, const AssetResponse& response) {
    GBytes* bytes = nullptr;
    if (response.shared_body) {
      // The stream reads the program's own copy; the last reference goes
      // when WebKit has read it.
      const auto& body = *response.shared_body;
      bytes = g_bytes_new_with_free_func(body.data(), body.size(), &release_shared_body,
                                         new std::shared_ptr<const std::string>(response.shared_body));
    } else {
      bytes = g_bytes_new(response.body.data(), response.body.size());
    }
    const auto length = static_cast<gssize>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);
    webkit_uri_scheme_request_finish_with_response(request, answer);
    g_object_unref(answer);
    g_object_unref(stream);
  }

  GtkMainExecutor executor_;
  AppBuilder builder_;
  AppContext context_;
  std::vector<std::string> args_;
  WebKitWebContext* web_context_ = nullptr;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>> windows_;
  std::mutex watchers_mutex_;
  std::vector<std::function<void(bool)>> compositing_watchers_;
  ThreadPool async_pool_{"async-worker", std::max(2u, std::thread::hardware_concurrency())};
  ThreadPool blocking_pool_{"blocking-pool", 4, ThreadPool::kBlockingMax};
  OwnedThreads owned_threads_{std::chrono::seconds(2)};
  int exit_code_ = 0;
};

}  // namespace

}  // namespace platform::gtk

namespace platform {

void keep_gl_out_of_this_process() {
  ::setenv("GDK_GL", "disable", 0);
  if (const char* before = std::getenv(gtk::kGlVendorFiles)) gtk::g_gl_vendors_before = before;
  ::setenv(gtk::kGlVendorFiles, "", 1);
  gtk::g_gl_vendors_held = true;
}

Result<std::unique_ptr<Application>> build_application(AppBuilder builder, AppContext context,
                                                       std::vector<std::string> args) {
  // Windows without a title of their own (the file chooser) and the window
  // list show this name, not the process name.
  g_set_application_name(context.product_name.c_str());
  // GDK names every window's WM_CLASS after the program name ("tarvio",
  // class "Tarvio"), which would otherwise be the file name tarvio_app:
  // desktops match it with the link handler's StartupWMClass, and the
  // window list knows our windows by it.
  g_set_prgname(kOwnWindowClass);
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(ErrorCode::Unavailable, "failed to initialise GTK: no X display");
  }
  auto app = std::make_unique<gtk::GtkApplication>(std::move(builder), std::move(context), std::move(args));
  if (auto ready = app->init(); !ready) return std::unexpected(ready.error());
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace platform
