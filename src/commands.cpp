// SPDX-License-Identifier: MIT
#include "src/commands.hpp"

#include <exception>
#include <future>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "src/command_handlers.hpp"
#include "src/ocr/ocr_commands.hpp"
#include "src/save_print_commands.hpp"
#include "src/settings_commands.hpp"
#include "src/snip_session_commands.hpp"
#include "src/tray_commands.hpp"

namespace tarvio::commands {
namespace {

using json = nlohmann::json;

constexpr ArgSpec str(std::string_view key) { return {key, ArgKind::String}; }
constexpr ArgSpec num(std::string_view key) { return {key, ArgKind::Number}; }
constexpr ArgSpec integer(std::string_view key) { return {key, ArgKind::Integer}; }
constexpr ArgSpec value(std::string_view key) { return {key, ArgKind::Value}; }
// The record name serves the error text alone ("expected struct SaveImageRequest"). The fields
// inside the object are not checked against it, so the handler has to cope with missing or
// mistyped ones.
constexpr ArgSpec object(std::string_view key, std::string_view record) {
  return {key, ArgKind::Object, false, record};
}
constexpr ArgSpec rect(std::string_view key) { return {key, ArgKind::Rect, false, "Rect"}; }
// Works on its own copy of the spec, so it can wrap any of the helpers above, as in
// optional(value("point")).
constexpr ArgSpec optional(ArgSpec spec) {
  spec.optional = true;
  return spec;
}

// The order of a row's arguments is a contract with its handler, which reads them by position:
// "dx" of snip_move_cursor arrives at index 0 and "dy" at index 1. Reordering a row means changing
// the handler too. Names must be unique, as find_command keeps just the first row of a name.
std::vector<CommandSpec> build_table() {
  using handlers::debug_log;
  using handlers::settings_get;
  using handlers::settings_window_minimize;
  using handlers::settings_window_show;
  namespace snip_h = snip_commands::handlers;
  // Main runs on the thread that dispatches, Task on the async pool, and TaskPool reads the
  // arguments on the async pool but runs the handler on the blocking pool. A handler's row
  // therefore decides which thread it may assume.
  const auto main = Runs::Main;
  const auto task = Runs::Task;
  const auto pool = Runs::TaskPool;
  // Handlers stay empty until their subsystem is in the build; the row (name,
  // owner, arguments, how it runs) is fixed by the page surface.
  return {
      {"settings_get", "settings", main, {}, settings_get},
      {"settings_save", "settings", main, {value("candidate")}, settings_commands::settings_save},
      {"settings_choose_quick_save_dir", "settings", pool, {}, settings_commands::settings_choose_quick_save_dir},
      {"settings_default_quick_save_path", "settings", main, {}, settings_commands::settings_default_quick_save_path},
      {"settings_window_show", "settings", main, {}, settings_window_show},
      {"settings_window_minimize", "settings", main, {}, settings_window_minimize},
      {"settings_window_close", "settings", main, {}, settings_window_minimize},
      {"debug_log", "settings", main, {str("msg")}, debug_log},
      {"shell_open_external", "settings", main, {str("url")}, settings_commands::shell_open_external},
      {"update_version", "settings", main, {}, settings_commands::update_version},
      {"update_auto_check_enabled", "settings", main, {}, settings_commands::update_auto_check_enabled},
      {"tray_command", "tray", main, {str("action")}, handlers::tray_command},
      {"resize_tray_menu", "tray", main, {num("width"), num("height")}, handlers::resize_tray_menu},
      {"snip_get_frozen", "snip", pool, {integer("displayId")}, snip_h::snip_get_frozen},
      {"snip_get_history_image", "snip", pool, {integer("displayId"), integer("index")}, snip_h::snip_get_history_image},
      {"snip_move_cursor", "snip", main, {num("dx"), num("dy")}, snip_h::snip_move_cursor},
      {"snip_copy_color", "snip", main, {str("text")}, snip_h::snip_copy_color},
      {"snip_debug_event", "snip", main, {str("name"), optional(value("detail"))}, snip_h::snip_debug_event},
      {"snip_overlay_ready", "snip", main, {integer("displayId"), optional(value("detail"))}, snip_h::snip_overlay_ready},
      {"snip_renderer_heartbeat", "snip", main, {}, snip_h::snip_renderer_heartbeat},
      {"snip_finish_copy", "snip", main,
       {str("pngDataUrl"), rect("rect"), integer("displayId"), optional(object("probe", "PixelProbe"))},
       snip_h::snip_finish_copy},
      {"snip_finish_cancel", "snip", main, {}, snip_h::snip_finish_cancel},
      {"snip_save_image", "snip", pool, {object("request", "SaveImageRequest")}, handlers::snip_save_image},
      {"snip_print_image", "snip", main, {str("pngDataUrl")}, handlers::snip_print_image},
      {"permission_notice_open_settings", "snip", main, {}, snip_h::permission_notice_open_settings},
      {"permission_notice_dismiss", "snip", main, {}, snip_h::permission_notice_dismiss},
      {"snip_list_automation_elements", "snip", pool,
       {integer("displayId"), optional(value("point"))}, snip_h::snip_list_automation_elements},
      {"pin_host_get_snapshot", "pin", main, {}, {}},
      {"pin_host_ready", "pin", main, {}, {}},
      {"pin_host_activate", "pin", main, {str("id")}, {}},
      {"pin_host_move_by", "pin", main,
       {str("id"), num("dx"), num("dy"), optional({"snap", ArgKind::Boolean})}, {}},
      {"pin_host_resize_by", "pin", main, {str("id"), str("edge"), num("dx"), num("dy")}, {}},
      {"pin_host_close", "pin", main, {str("id")}, {}},
      {"pin_host_destroy", "pin", main, {str("id")}, {}},
      {"pin_host_replace_from_clipboard", "pin", main, {str("id")}, {}},
      {"pin_host_replace_from_path", "pin", main, {str("id"), str("path")}, {}},
      {"pin_host_replace_from_url", "pin", task, {str("id"), str("url")}, {}},
      {"pin_host_export_image", "pin", pool, {str("id"), str("pngDataUrl"), str("mode")}, {}},
      {"pin_host_color_copied", "pin", main, {str("text")}, {}},
      {"pin_host_toggle_thumbnail", "pin", main, {str("id")}, {}},
      {"pin_host_pointer_at", "pin", main, {num("x"), num("y")}, {}},
      {"pin_host_transform", "pin", main, {str("id"), value("action")}, {}},
      {"pin_host_on_closed", "pin", main, {}, {}},
      {"snip_scroll_start", "scroll", task, {object("request", "ScrollStartRequest")}, {}},
      {"snip_scroll_status", "scroll", pool, {}, {}},
      {"snip_scroll_thumbnail", "scroll", pool, {}, {}},
      {"snip_scroll_finish", "scroll", pool, {str("action")}, {}},
      {"ocr_available", "ocr", main, {}, ocr::handlers::ocr_available},
      {"snip_ocr_text", "ocr", pool, {str("pngDataUrl")}, ocr::handlers::snip_ocr_text},
      {"snip_ocr_export", "ocr", pool, {str("format"), str("content")}, ocr::handlers::snip_ocr_export},
      {"snip_scan_qrcode", "ocr", pool, {str("pngDataUrl")}, ocr::handlers::snip_scan_qrcode},
      {"snip_copy_text", "ocr", main, {str("text")}, ocr::handlers::snip_copy_text},
      {"sync", "sync", main, {}, {}},
      {"sync_status", "sync", main, {}, {}},
      {"sync_history", "sync", main, {}, {}},
      {"sync_retry", "sync", pool, {str("remotePath")}, {}},
      {"sync_test_connection", "sync", main, {}, {}},
      {"sync_set_password", "sync", main, {str("password")}, {}},
      {"read_snapshot", "sync", main, {}, {}},
      {"write_snapshot", "sync", main, {str("data")}, {}},
  };
}

// How the JSON reader names a value it did not expect.
std::string describe(const json& value) {
  // The JSON library stores a parsed 5 as unsigned and a parsed -5 as signed; both are worded as
  // "integer" so the user of the text sees no difference.
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // dump adds the quotes and escapes line breaks and quotes inside the text, which keeps the
    // message on one line.
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    // dump keeps the fraction, so 3.0 is shown as `3.0` and cannot be mistaken for an integer in
    // the message.
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string wrong_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// Takes JSON integers only. A float is refused even when it is whole: 3.0 gives "invalid type:
// floating point `3.0`, expected i64".
std::expected<std::int64_t, std::string> read_i64(const json& value) {
  // Has to come before the is_number_integer test, which is also true for unsigned values; there a
  // value above the signed range would turn negative. 9223372036854775807 is the largest value
  // accepted, and one more is refused.
  if (value.is_number_unsigned()) {
    auto raw = value.get<std::uint64_t>();
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", raw));
    }
    return static_cast<std::int64_t>(raw);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::unexpected(wrong_type(value, "i64"));
}

// Stops at the first bad field, in the order x, y, width, height. Only presence and the 64-bit
// integer range are checked: a zero or negative width passes, and extra fields are ignored, so any
// rule on the size is left to the handler.
std::expected<void, std::string> check_rect(const json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "struct Rect"));
  for (const char* field : {"x", "y", "width", "height"}) {
    auto found = value.find(field);
    if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", field));
    if (auto read = read_i64(*found); !read) return std::unexpected(read.error());
  }
  return {};
}

// The kind fixes which alternative of ArgValue comes out: string, double, 64-bit integer, bool, or
// the JSON itself for Value, Object and Rect. Handlers fetch that alternative by type, so a change
// of kind in the table must be matched in the handler.
std::expected<ArgValue, std::string> read_arg(const ArgSpec& spec, const json& value) {
  switch (spec.kind) {
    case ArgKind::String:
      if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
      return value.get<std::string>();
    case ArgKind::Number:
      if (!value.is_number()) return std::unexpected(wrong_type(value, "f64"));
      // Integers are welcome here and become doubles, 5 turning into 5.0; beyond 2^53 they may be
      // rounded.
      return value.get<double>();
    case ArgKind::Integer: {
      auto read = read_i64(value);
      if (!read) return std::unexpected(read.error());
      return *read;
    }
    case ArgKind::Boolean:
      if (!value.is_boolean()) return std::unexpected(wrong_type(value, "a boolean"));
      return value.get<bool>();
    // No check at all: a required Value that is present as null reaches the handler as JSON null.
    case ArgKind::Value:
      return value;
    case ArgKind::Object:
      if (!value.is_object()) {
        return std::unexpected(wrong_type(value, fmt::format("struct {}", spec.record)));
      }
      return value;
    case ArgKind::Rect:
      if (auto checked = check_rect(value); !checked) return std::unexpected(checked.error());
      // The rectangle is handed on as JSON, not as a struct, but its four fields are now known to
      // be integers that fit 64 bits.
      return value;
  }
  return std::unexpected(std::string("unknown argument kind"));
}

Answer run_handler(const CommandSpec& spec, Call& call) {
  // Rows with an empty handler are still found and have their arguments checked; the refusal comes
  // only here. Calling an empty std::function-like handler must not be reached.
  if (!spec.handler) return std::unexpected(not_available_text(spec.name));
  // Handlers report failures as values; an exception escaping one is a fault
  // of that handler, answered like a failed worker instead of ending the
  // process.
  try {
    return spec.handler(call);
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("join-error: {}", error.what()));
  }
}

// Consumes the result and settles the request one way or the other. Each path through run_command
// must settle a responder once, either here or by rejecting bad arguments.
void answer(platform::Responder& responder, Answer result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(std::move(result.error()));
  }
}

// Reads the arguments and runs the handler on the calling thread.
void run_inline(platform::App& app, const CommandSpec& spec, const platform::CommandRequest& request) {
  // Arguments are read first, so a handler never starts with a list that is incomplete or of the
  // wrong types.
  auto args = extract_args(spec, request.args);
  if (!args) {
    request.responder->reject(std::move(args.error()));
    return;
  }
  Call call{app, spec.name, request.window_label, std::move(*args)};
  answer(*request.responder, run_handler(spec, call));
}

}  // namespace

// Built on the first call, which the language makes safe between threads, and constant from then
// on. Pointers and references to its rows stay good for the rest of the process; find_command and
// the pool tasks depend on that.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  // The keys and pointers refer into the table's own rows, which never move because the table is
  // not changed after it is built. With a repeated name emplace would keep the earlier row.
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> built;
    for (const auto& spec : command_table()) built.emplace(spec.name, &spec);
    return built;
  }();
  auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

// On success there is exactly one value for each declared argument, in the row's order. The first
// argument that fails ends the reading and its text is the whole error. Keys the row does not
// declare are ignored.
std::expected<std::vector<ArgValue>, std::string> extract_args(const CommandSpec& spec,
                                                               const json& args) {
  std::vector<ArgValue> values;
  values.reserve(spec.args.size());
  for (const auto& arg : spec.args) {
    const json* present = nullptr;
    // Arguments that are no object, such as null, count as an object without keys: settings_get
    // succeeds with an empty list, while tray_command reports its "action" as missing.
    if (args.is_object()) {
      auto found = args.find(std::string(arg.key));
      if (found != args.end()) present = &*found;
    }
    // Absent and null mean the same for an optional argument. The empty value holds its place, so
    // positions do not shift: snip_finish_copy without "probe" still gets four values, the last
    // one being monostate.
    if (arg.optional && (present == nullptr || present->is_null())) {
      values.emplace_back(std::monostate{});
      continue;
    }
    // This covers absence alone. A required argument given as null goes on to read_arg, which
    // refuses it for each kind but Value.
    if (present == nullptr) {
      return std::unexpected(fmt::format(
          "invalid args `{0}` for command `{1}`: command {1} missing required key {0}", arg.key,
          spec.name));
    }
    auto read = read_arg(arg, *present);
    if (!read) {
      // With the number 5 as "action", tray_command answers "invalid args `action` for command
      // `tray_command`: invalid type: integer `5`, expected a string".
      return std::unexpected(
          fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, read.error()));
    }
    values.push_back(std::move(*read));
  }
  return values;
}

std::string not_available_text(std::string_view command) {
  return fmt::format("not available in this build: {}", command);
}

// spec must outlive the call, because the pool tasks keep a reference to it after this function
// has returned. The same holds for app.
void run_command(platform::App& app, const CommandSpec& spec, platform::CommandRequest request) {
  switch (spec.runs) {
    case Runs::Main:
      // No thread switch takes place: the handler has finished and the request is answered before
      // this returns.
      run_inline(app, spec, request);
      return;
    case Runs::Task:
      // spec points into a table that lives for the process (or the test);
      // the request is owned by the task.
      app.async_pool().submit([&app, &spec, request = std::move(request)] {
        run_inline(app, spec, request);
      });
      return;
    case Runs::TaskPool:
      app.async_pool().submit([&app, &spec, request = std::move(request)] {
        // Reading the arguments in this first task means that bad ones are rejected without taking
        // a place in the blocking pool.
        auto args = extract_args(spec, request.args);
        if (!args) {
          request.responder->reject(std::move(args.error()));
          return;
        }
        // Shared by the waiting task and the worker job, so neither can destroy the promise while
        // the other uses it: the waiter may wake and finish while set_value is still returning.
        auto done = std::make_shared<std::promise<Answer>>();
        auto result = done->get_future();
        auto call = std::make_shared<Call>(Call{app, spec.name, request.window_label, std::move(*args)});
        // run_handler turns a std::exception into an error answer, so a handler that throws one
        // still fulfils the promise and the waiter gets a text to reject with.
        app.blocking_pool().submit([&spec, call, done] { done->set_value(run_handler(spec, *call)); });
        // Blocks this async pool thread until the handler is done, so a TaskPool command occupies
        // a thread in both pools while it runs. The responder is called from here, not from the
        // worker.
        answer(*request.responder, result.get());
      });
      return;
  }
}

// True means that the name was known and the request was taken, not that the command succeeded;
// with a pool command the handler may not even have started.
bool dispatch_command(platform::App& app, platform::CommandRequest request) {
  const CommandSpec* spec = find_command(request.name);
  // The responder has not been called at this point, so the false result is the caller's only sign
  // that nobody answered the request.
  if (spec == nullptr) return false;
  run_command(app, *spec, std::move(request));
  return true;
}

bool invoke_handler(platform::App& app, platform::CommandRequest request) {
  return dispatch_command(app, std::move(request));
}

}  // namespace tarvio::commands
