// SPDX-License-Identifier: MIT
#include "platform/plugin_requests.hpp"

#include <utility>

#include <fmt/format.h>

namespace platform {
namespace {

// Answers page requests named "plugin:", then a plug-in, a bar and a command.
// handle_plugin_request splits the name, asks the access function, and only then lets run_plugin
// pick the window, event, deep-link or process branch. The Result that comes back turns into one
// resolve or reject on the request's responder. Small helpers convert typed results to JSON and
// pass errors through unchanged, and a command that no branch knows ends as an Unavailable error.
constexpr std::string_view kPrefix = "plugin:";

// A void success has no value to convert, so the page gets JSON null for it; other types go
// through the JSON library's own conversion.
template <typename T>
Result<nlohmann::ordered_json> to_answer(const Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  if constexpr (std::is_void_v<T>) {
    return nlohmann::ordered_json(nullptr);
  } else {
    return nlohmann::ordered_json(*result);
  }
}

Result<nlohmann::ordered_json> not_in_build(std::string_view plugin, std::string_view command) {
  return fail(ErrorCode::Unavailable, fmt::format("{}.{} is not available in this build", plugin, command));
}

nlohmann::ordered_json position_json(const Position& p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::ordered_json size_json(const Size& s) { return {{"width", s.width}, {"height", s.height}}; }

// Three outcomes stay apart: a failed query is an error, a window on no known monitor is null, and
// a found monitor is an object.
Result<nlohmann::ordered_json> monitor_answer(const Result<std::optional<Monitor>>& monitor) {
  if (!monitor) return std::unexpected(monitor.error());
  if (!*monitor) return nlohmann::ordered_json(nullptr);
  const Monitor& m = **monitor;
  return nlohmann::ordered_json{{"name", m.name},
                                {"position", position_json(m.position)},
                                {"size", size_json(m.size)},
                                {"scaleFactor", m.scale_factor}};
}

// For types that need their own converter, such as position_json; to_json runs only on success.
template <typename T, typename F>
Result<nlohmann::ordered_json> mapped(const Result<T>& result, F to_json) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

// Each window request the access table can admit gets its own answer; what
// the window layer cannot do is refused by name, never answered with another
// request's value.
Result<nlohmann::ordered_json> run_window(App& app, Window& window, std::string_view command) {
  if (command == "minimize") return to_answer(window.minimize());
  if (command == "start_dragging") return to_answer(window.start_dragging());
  if (command == "toggle_maximize" || command == "internal_toggle_maximize") return to_answer(window.toggle_maximize());
  if (command == "is_maximized") return to_answer(window.is_maximized());
  if (command == "is_minimized") return to_answer(window.is_minimized());
  if (command == "is_focused") return to_answer(window.is_focused());
  if (command == "is_visible") return to_answer(window.is_visible());
  if (command == "is_always_on_top") return to_answer(window.is_always_on_top());
  if (command == "scale_factor") return to_answer(window.scale_factor());
  if (command == "outer_position") return mapped(window.outer_position(), position_json);
  if (command == "outer_size") return mapped(window.outer_size(), size_json);
  if (command == "current_monitor") return monitor_answer(window.current_monitor());
  if (command == "cursor_position") return mapped(app.cursor_position(), position_json);
  return not_in_build("window", command);
}

Result<nlohmann::ordered_json> run_event(App& app, std::string_view command, const nlohmann::json& args) {
  // Listeners live in the page; the back end only admits or refuses them, and
  // delivers events to the windows that may listen.
  if (command == "listen" || command == "unlisten") return nlohmann::ordered_json(nullptr);
  // emit_to would need a target filter that no page has asked for.
  if (command != "emit") return not_in_build("event", command);
  // value() throws when args is not an object or "event" is not a text; handle_plugin_request
  // catches that and rejects the request. A missing name becomes the empty text refused below.
  auto event = args.value("event", std::string());
  if (event.empty()) return fail(ErrorCode::InvalidArgument, "event name missing");
  // A missing payload is emitted as JSON null.
  return to_answer(app.emit(event, args.value("payload", nlohmann::json())));
}

Result<nlohmann::ordered_json> run_plugin(App& app, Window& window, std::string_view plugin,
                                          std::string_view command, const nlohmann::json& args) {
  if (plugin == "window") return run_window(app, window, command);
  if (plugin == "event") return run_event(app, command, args);
  if (plugin == "deep-link" && command == "get_current") {
    auto* deep_link = app.plugins().find<DeepLinkPlugin>();
    if (deep_link == nullptr) return fail(ErrorCode::Unavailable, "deep-link plug-in not registered");
    auto urls = deep_link->current_urls();
    if (!urls) return std::unexpected(urls.error());
    // The Result is already known to hold a value; the optional inside it says whether there are
    // URLs. None gives null, a list gives an array.
    return *urls ? nlohmann::ordered_json(**urls) : nlohmann::ordered_json(nullptr);
  }
  if (plugin == "process" && (command == "restart" || command == "exit")) {
    auto* process = app.plugins().find<ProcessPlugin>();
    if (process == nullptr) return fail(ErrorCode::Unavailable, "process plug-in not registered");
    if (command == "restart") {
      process->restart();
    } else {
      // Without a "code" argument the exit code is 0; one of the wrong type throws before exit is
      // called.
      process->exit(args.value("code", 0));
    }
    // Process in plugins.cpp only posts the exit or restart to the main thread, so control comes
    // back here and the request still gets an answer.
    return nlohmann::ordered_json(nullptr);
  }
  return not_in_build(plugin, command);
}

}  // namespace

bool is_plugin_request(std::string_view name) { return name.starts_with(kPrefix); }

// An unset access function admits nothing, and it is tested first because the call needs a target.
bool may_listen(const PluginAccess& access, std::string_view window_label) {
  return access && access(window_label, "event", "listen").has_value();
}

void handle_plugin_request(App& app, Window& window, const CommandRequest& request,
                           const PluginAccess& access) {
  // The name must already have passed is_plugin_request, as the prefix is cut off by length alone.
  // "plugin:window|minimize" leaves "window|minimize", with the bar at 6. The pieces are views
  // into request.name and are valid only as long as it is.
  std::string_view rest = std::string_view(request.name).substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    request.responder->reject(command_not_found_text(request.name));
    return;
  }
  auto plugin = rest.substr(0, bar);
  // Only the first bar separates; a further one stays part of the command.
  auto command = rest.substr(bar + 1);
  if (!access) {
    request.responder->reject(fmt::format("{}.{} not allowed on window `{}`", plugin, command, request.window_label));
    return;
  }
  // The access function sees the split names before any plug-in code runs, and its own message
  // goes to the page.
  if (auto admitted = access(request.window_label, plugin, command); !admitted) {
    request.responder->reject(admitted.error().message);
    return;
  }
  // Declared outside the try so that the handler can put an error in its place. Only JSON
  // exceptions are turned into answers; others pass on to the caller.
  Result<nlohmann::ordered_json> answer;
  try {
    answer = run_plugin(app, window, plugin, command, request.args);
  } catch (const nlohmann::json::exception& error) {
    // An argument of the wrong JSON type ("code" as a text, say).
    answer = fail(ErrorCode::InvalidArgument, fmt::format("invalid args for {}.{}: {}", plugin, command, error.what()));
  }
  if (answer) {
    request.responder->resolve(std::move(*answer));
  } else {
    request.responder->reject(answer.error().message);
  }
}

}  // namespace platform
