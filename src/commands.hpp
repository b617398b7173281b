// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/include/app.hpp"
#include "platform/include/bridge.hpp"

namespace tarvio::commands {

// Where a command's handler runs: on the main thread inside the dispatcher,
// as an async task, or as an async task whose work goes to the blocking pool.
enum class Runs { Main, Task, TaskPool };

// How an argument is read from the page's JSON object.
enum class ArgKind {
  String,   // a JSON string
  Number,   // any JSON number, as a 64-bit float
  Integer,  // a JSON integer that fits a signed 64-bit value
  Boolean,  // a JSON boolean
  Value,    // any JSON value, unparsed
  Object,   // a JSON object; the handler's own record reads its fields
  Rect,     // {x, y, width, height}, each an Integer
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional = false;  // missing or null gives no value
  std::string_view record = {};  // record name for Object (used in errors)
};

// One read argument: nothing (optional and absent), or its value. Rect and
// Object arguments are kept as their JSON.
using ArgValue = std::variant<std::monostate, std::string, double, std::int64_t, bool, nlohmann::json>;

// A handler's answer: the JSON value for the page, or the error text that
// rejects the call.
using Answer = std::expected<nlohmann::ordered_json, std::string>;

// What a handler gets: the application, the calling window and its arguments
// in table order. Task handlers get it on a pool thread.
struct Call {
  platform::App& app;
  std::string_view command;
  std::string window_label;
  std::vector<ArgValue> args;
  // JSON pointers inside the arguments of keys sent more than once.
  std::vector<std::string> duplicate_keys = {};
};

using Handler = std::function<Answer(Call&)>;

struct CommandSpec {
  std::string_view name;
  std::string_view owner;  // the subsystem whose handler answers
  Runs runs;
  std::vector<ArgSpec> args;
  Handler handler;  // empty while the owning subsystem is not in the build
};

// The 60 page commands. Built once; any thread.
const std::vector<CommandSpec>& command_table();

// Exact, case-sensitive match; null when nothing matches. Any thread.
const CommandSpec* find_command(std::string_view name);

// Reads the arguments in table order; the first fault ends the reading with
// "invalid args `{key}` for command `{command}`: {reason}".
std::expected<std::vector<ArgValue>, std::string> extract_args(const CommandSpec& spec,
                                                               const nlohmann::json& args);

// The answer of a command whose owning subsystem is not in this build.
std::string not_available_text(std::string_view command);

// The command handler given to the framework. Main thread. True when the name
// matched (the request is answered now or by a task); false leaves the
// "Command {name} not found" rejection to the framework.
bool dispatch_command(platform::App& app, platform::CommandRequest request);
bool invoke_handler(platform::App& app, platform::CommandRequest request);

// Runs one matched command per its Runs column. Main thread. Exposed so tests
// can run a row with their own handler.
void run_command(platform::App& app, const CommandSpec& spec, platform::CommandRequest request);

}  // namespace tarvio::commands
