// SPDX-License-Identifier: MIT
#include "platform/plugin_requests.hpp"

#include <utility>

#include <fmt/format.h>

namespace platform {
namespace {

constexpr std::string_view kPrefix = "plugin:";

template <typename T>
Result<nlohmann::ordered_json> to_answer(const Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return nlohmann::ordered_json(nullptr);
  } else {
    return nlohmann::ordered_json(*result);
  }
}

Result<nlohmann::ordered_json> run_window(Window& window, std::string_view command) {
  if (command == "minimize") return to_answer(window.minimize());
  if (command == "start_dragging") return to_answer(window.start_dragging());
  if (command == "toggle_maximize") return to_answer(window.toggle_maximize());
  return to_answer(window.is_maximized());
}

Result<nlohmann::ordered_json> run_event(App& app, std::string_view command, const nlohmann::json& args) {
  // Listeners live in the page; the back end only admits or refuses them, and
  // delivers events to the windows that may listen.
  if (command == "listen" || command == "unlisten") return nlohmann::ordered_json(nullptr);
  auto event = args.value("event", std::string());
  if (event.empty()) return fail(ErrorCode::InvalidArgument, "event name missing");
  return to_answer(app.emit(event, args.value("payload", nlohmann::json())));
}

Result<nlohmann::ordered_json> run_plugin(App& app, Window& window, std::string_view plugin,
                                          std::string_view command, const nlohmann::json& args) {
  if (plugin == "window") return run_window(window, command);
  if (plugin == "event") return run_event(app, command, args);
  if (plugin == "deep-link") {
    auto* deep_link = app.plugins().find<DeepLinkPlugin>();
    if (deep_link == nullptr) return fail(ErrorCode::Unavailable, "deep-link plug-in not registered");
    auto urls = deep_link->current_urls();
    if (!urls) return std::unexpected(urls.error());
    return *urls ? nlohmann::ordered_json(**urls) : nlohmann::ordered_json(nullptr);
  }
  if (plugin == "process") {
    auto* process = app.plugins().find<ProcessPlugin>();
    if (process == nullptr) return fail(ErrorCode::Unavailable, "process plug-in not registered");
    if (command == "restart") {
      process->restart();
    } else {
      process->exit(args.value("code", 0));
    }
    return nlohmann::ordered_json(nullptr);
  }
  return fail(ErrorCode::Unavailable, fmt::format("{} is not available in this build", plugin));
}

}  // namespace

bool is_plugin_request(std::string_view name) { return name.starts_with(kPrefix); }

bool may_listen(const PluginAccess& access, std::string_view window_label) {
  return access && access(window_label, "event", "listen").has_value();
}

void handle_plugin_request(App& app, Window& window, const CommandRequest& request,
                           const PluginAccess& access) {
  std::string_view rest = std::string_view(request.name).substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    request.responder->reject(command_not_found_text(request.name));
    return;
  }
  auto plugin = rest.substr(0, bar);
  auto command = rest.substr(bar + 1);
  if (!access) {
    request.responder->reject(fmt::format("{}.{} not allowed on window `{}`", plugin, command, request.window_label));
    return;
  }
  if (auto admitted = access(request.window_label, plugin, command); !admitted) {
    request.responder->reject(admitted.error().message);
    return;
  }
  auto answer = run_plugin(app, window, plugin, command, request.args);
  if (answer) {
    request.responder->resolve(std::move(*answer));
  } else {
    request.responder->reject(answer.error().message);
  }
}

}  // namespace platform
