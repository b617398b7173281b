// SPDX-License-Identifier: MIT
#include "core/commands.hpp"

#include <atomic>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace tarvio::core::commands {
namespace {

using json = nlohmann::json;

std::atomic<bool> g_setup_done{false};

// How the JSON reader names a value it did not expect.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string: return fmt::format("string {}", value.dump());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    default: return "value";
  }
}

std::string wrong_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::expected<std::int64_t, std::string> read_i64(const json& value) {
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

std::expected<void, std::string> check_rect(const json& value) {
  if (!value.is_object()) return std::unexpected(wrong_type(value, "struct Rect"));
  for (const char* field : {"x", "y", "width", "height"}) {
    auto found = value.find(field);
    if (found == value.end()) return std::unexpected(fmt::format("missing field `{}`", field));
    if (auto read = read_i64(*found); !read) return std::unexpected(read.error());
  }
  return {};
}

std::expected<ArgValue, std::string> read_arg(const ArgSpec& spec, const json& value) {
  switch (spec.kind) {
    case ArgKind::String:
      if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
      return value.get<std::string>();
    case ArgKind::Number:
      if (!value.is_number()) return std::unexpected(wrong_type(value, "f64"));
      return value.get<double>();
    case ArgKind::Integer: {
      auto read = read_i64(value);
      if (!read) return std::unexpected(read.error());
      return *read;
    }
    case ArgKind::Boolean:
      if (!value.is_boolean()) return std::unexpected(wrong_type(value, "a boolean"));
      return value.get<bool>();
    case ArgKind::Value:
      return value;
    case ArgKind::Object:
      if (!value.is_object()) {
        return std::unexpected(wrong_type(value, fmt::format("struct {}", spec.record)));
      }
      return value;
    case ArgKind::Rect:
      if (auto checked = check_rect(value); !checked) return std::unexpected(checked.error());
      return value;
  }
  return std::unexpected(std::string("unknown argument kind"));
}

Answer run_handler(const CommandSpec& spec, Call& call) {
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

void answer(platform::Responder& responder, Answer result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(std::move(result.error()));
  }
}

// The InOrder calls waiting to run, and whether a blocking task is running
// them. One for the process: the calls of every window keep one order.
struct InOrderQueue {
  std::mutex mutex;
  std::deque<platform::Task> waiting;
  bool draining = false;
};

InOrderQueue& in_order_queue() {
  static InOrderQueue queue;
  return queue;
}

// Runs the waiting calls one after another on the blocking thread that
// started draining; a call added meanwhile joins the same run.
void drain_in_order(InOrderQueue& queue) {
  for (;;) {
    platform::Task next;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.waiting.empty()) {
        queue.draining = false;
        return;
      }
      next = std::move(queue.waiting.front());
      queue.waiting.pop_front();
    }
    next();
  }
}

void submit_in_order(platform::ThreadPool& pool, platform::Task task) {
  auto& queue = in_order_queue();
  {
    std::lock_guard lock(queue.mutex);
    queue.waiting.push_back(std::move(task));
    if (queue.draining) return;
    queue.draining = true;
  }
  pool.submit([&queue] { drain_in_order(queue); });
}

// The call a request makes; null when its arguments are refused, which
// answers the request.
std::shared_ptr<Call> call_for(platform::App& app, const CommandSpec& spec, const platform::CommandRequest& request) {
  auto args = extract_args(spec, request.args);
  if (!args) {
    request.responder->reject(std::move(args.error()));
    return nullptr;
  }
  return std::make_shared<Call>(
      Call{app, spec.name, request.window_label, std::move(*args), setup_done(), request.duplicate_keys});
}

// Reads the arguments and runs the handler on the calling thread.
void run_inline(platform::App& app, const CommandSpec& spec, const platform::CommandRequest& request) {
  if (auto call = call_for(app, spec, request)) answer(*request.responder, run_handler(spec, *call));
}

}  // namespace

CommandIndex::CommandIndex(const CommandTable& table) : table_(table) {
  for (const auto& spec : table_) by_name_.emplace(spec.name, &spec);
}

const CommandSpec* CommandIndex::find(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

void mark_setup_done() { g_setup_done.store(true); }
bool setup_done() { return g_setup_done.load(); }

std::expected<std::vector<ArgValue>, std::string> extract_args(const CommandSpec& spec,
                                                               const json& args) {
  std::vector<ArgValue> values;
  values.reserve(spec.args.size());
  for (const auto& arg : spec.args) {
    const json* present = nullptr;
    if (args.is_object()) {
      auto found = args.find(std::string(arg.key));
      if (found != args.end()) present = &*found;
    }
    if (arg.optional && (present == nullptr || present->is_null())) {
      values.emplace_back(std::monostate{});
      continue;
    }
    if (present == nullptr) {
      return std::unexpected(fmt::format(
          "invalid args `{0}` for command `{1}`: command {1} missing required key {0}", arg.key,
          spec.name));
    }
    auto read = read_arg(arg, *present);
    if (!read) {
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

void run_command(platform::App& app, const CommandSpec& spec, platform::CommandRequest request) {
  switch (spec.runs) {
    case Runs::Main:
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
      // The async worker reads the arguments and hands the work on; the
      // blocking task answers when it is done. No worker waits on another, so
      // commands that hold their blocking thread (an open dialog) cannot
      // starve the async runtime.
      app.async_pool().submit([&app, &spec, request = std::move(request)] {
        auto call = call_for(app, spec, request);
        if (!call) return;
        app.blocking_pool().submit(
            [&spec, call, responder = request.responder] { answer(*responder, run_handler(spec, *call)); });
      });
      return;
    case Runs::InOrder: {
      // The arguments are read here, on the main thread, so the queue takes
      // the calls in the order the page sent them.
      auto call = call_for(app, spec, request);
      if (!call) return;
      submit_in_order(app.blocking_pool(),
                      [&spec, call, responder = request.responder] { answer(*responder, run_handler(spec, *call)); });
      return;
    }
  }
}

bool dispatch(platform::App& app, const CommandIndex& index, platform::CommandRequest request) {
  const CommandSpec* spec = index.find(request.name);
  if (spec == nullptr) return false;
  run_command(app, *spec, std::move(request));
  return true;
}

}  // namespace tarvio::core::commands
