// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/bridge.hpp"

namespace tarvio::core::commands {

// Where a command's handler runs: on the main thread inside the dispatcher,
// as an async task, as an async task whose work goes to the blocking pool, or
// on the blocking pool one call at a time in the order the calls arrived
// (InOrder: work that may wait on the user, such as a keyring prompt, and
// whose effects must keep the page's order, such as whole-file rewrites).
enum class Runs { Main, Task, TaskPool, InOrder };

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
  // Set-up had run when the dispatcher took the call (see mark_setup_done):
  // handlers that must not act before it read this, never a global.
  bool setup_done = false;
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

// The rows of a command table, as the application lists them
// (app/command_table.cpp).
using CommandTable = std::vector<CommandSpec>;

// Ready-made argument rows for tables.
constexpr ArgSpec str(std::string_view key) { return {key, ArgKind::String}; }
constexpr ArgSpec num(std::string_view key) { return {key, ArgKind::Number}; }
constexpr ArgSpec integer(std::string_view key) { return {key, ArgKind::Integer}; }
constexpr ArgSpec boolean(std::string_view key) { return {key, ArgKind::Boolean}; }
constexpr ArgSpec value(std::string_view key) { return {key, ArgKind::Value}; }
constexpr ArgSpec object(std::string_view key, std::string_view record) {
  return {key, ArgKind::Object, false, record};
}
constexpr ArgSpec rect(std::string_view key) { return {key, ArgKind::Rect, false, "Rect"}; }
constexpr ArgSpec optional(ArgSpec spec) {
  spec.optional = true;
  return spec;
}

// Exact, case-sensitive lookup over a table that outlives the index. Built
// once; any thread.
class CommandIndex {
 public:
  explicit CommandIndex(const CommandTable& table);
  const CommandTable& table() const { return table_; }
  // Null when nothing matches.
  const CommandSpec* find(std::string_view name) const;

 private:
  const CommandTable& table_;
  std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

// The one record that set-up has run: the application's set-up marks it,
// the dispatcher copies it into every Call. Any thread.
void mark_setup_done();
bool setup_done();

// Reads the arguments in table order; the first fault ends the reading with
// "invalid args `{key}` for command `{command}`: {reason}".
std::expected<std::vector<ArgValue>, std::string> extract_args(const CommandSpec& spec,
                                                               const nlohmann::json& args);

// The answer of a command whose owning subsystem is not in this build.
std::string not_available_text(std::string_view command);

// Finds the request's row and runs it. Main thread. True when the name
// matched (the request is answered now or by a task); false leaves the
// "Command {name} not found" rejection to the framework.
bool dispatch(platform::App& app, const CommandIndex& index, platform::CommandRequest request);

// Runs one matched command per its Runs column. Main thread. Exposed so tests
// can run a row with their own handler.
void run_command(platform::App& app, const CommandSpec& spec, platform::CommandRequest request);

}  // namespace tarvio::core::commands
