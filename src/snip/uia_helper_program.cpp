// SPDX-License-Identifier: MIT
#include "snip/uia_helper_program.hpp"

#include <unistd.h>

#include <charconv>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarvio::snip {
namespace {

// Runs the helper's side of the exchange, one answer for each request line and strictly in turn.
// Numbers in arguments and requests go through parse_decimal, which accepts the whole text or
// nothing. A bad request is answered like an unreadable window, so the client gets its END either
// way. Each request's walk has a deadline of its own, counted from when that request is handled.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes a minus but no plus, so "+40" reads as 40 only because the sign is dropped
  // here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The last test refuses trailing text: "40px" stops after the 40. A number too large for T sets
  // error.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void answer_null(std::ostream& out) { out << "null\nEND\n" << std::flush; }

}  // namespace

std::optional<HelperOptions> parse_helper_args(const std::vector<std::string>& args) {
  HelperOptions options;
  if (args.empty()) return options;
  if (args.size() != 3 && args.size() != 4) return std::nullopt;
  auto depth = parse_decimal<int>(args[0]);
  auto elements = parse_decimal<std::uint64_t>(args[1]);
  auto min_size = parse_decimal<std::int64_t>(args[2]);
  if (!depth || !elements || !min_size || *depth < 0) return std::nullopt;
  options.limits.max_depth = *depth;
  options.limits.max_elements = *elements;
  options.limits.min_size = *min_size;
  if (args.size() == 4) {
    auto budget = parse_decimal<std::uint32_t>(args[3]);
    if (!budget) return std::nullopt;
    options.budget = std::chrono::milliseconds(*budget);
  }
  return options;
}

std::optional<platform::WindowHandle> parse_dump_request(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto comma = line.find(',');
  if (comma == std::string_view::npos || line.substr(0, comma) != "dump") return std::nullopt;
  auto rest = line.substr(comma + 1);
  // Further fields are ignored: "dump,77,x" gives 77.
  rest = rest.substr(0, rest.find(','));
  auto id = parse_decimal<std::int64_t>(rest);
  if (!id || *id <= 0) return std::nullopt;
  return static_cast<platform::WindowHandle>(*id);
}

std::string wire_line(const AutomationElement& e) {
  // dump adds the quotes and escapes line breaks, which keeps an element on one line; replace
  // substitutes invalid UTF-8 where the default would throw.
  const auto label = nlohmann::json(e.controlType).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return fmt::format(R"({{"x":{},"y":{},"w":{},"h":{},"t":{}}})", e.x, e.y, e.width, e.height, label);
}

void serve_helper_requests(std::istream& in, std::ostream& out, platform::AccessibilityTree& tree,
                           const HelperOptions& options, const WalkClock& now) {
  out << "READY\n" << std::flush;
  const std::int64_t own_pid = ::getpid();
  std::string line;
  while (std::getline(in, line)) {
    auto window = parse_dump_request(line);
    if (!window) {
      answer_null(out);
      continue;
    }
    auto elements = dump_window_elements(tree, *window, options.limits, deadline_after(options.budget, now), own_pid);
    if (!elements) {
      answer_null(out);
      continue;
    }
    // An empty list sends END alone, which the client reports as "no-element".
    for (const auto& element : *elements) out << wire_line(element) << '\n';
    out << "END\n" << std::flush;
  }
}

}  // namespace tarvio::snip
