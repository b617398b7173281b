// SPDX-License-Identifier: MIT
#include "snip/uia_command.hpp"

#include <exception>

#include "velmora/logging.hpp"
#include "core/e2e_report.hpp"

namespace tarvio::snip {
namespace {

using ojson = nlohmann::ordered_json;
constexpr std::string_view kTarget = "tarvio_app_lib::snip_commands";

// Members in ascending byte order of their names; the rectangle is a record
// and keeps its declared order.
ojson element_json(const AutomationElement& e) {
  // The JSON type keeps insertion order, so the order of these assignments is the order the page
  // receives: x, y, width, height, where sorting by name would put height first.
  ojson rect = ojson::object();
  rect["x"] = e.x;
  rect["y"] = e.y;
  rect["width"] = e.width;
  rect["height"] = e.height;
  ojson out = ojson::object();
  out["controlType"] = e.controlType;
  out["rect"] = std::move(rect);
  return out;
}

// Passes the dump's own answer through, elements or reason, and turns a thrown exception into an
// error value, so the caller has a single failure shape to handle.
UiaAnswer joined_dump(GuardedSnipState& state, std::int64_t display_id, std::optional<PagePoint> point,
                      const ElementBackends& backends) {
  try {
    return dump_automation_elements(state, display_id, point, backends);
  } catch (const std::exception& error) {
    velmora::logging::warn(kTarget, "automation dump join error", {{"err", error.what()}});
  } catch (...) {
    velmora::logging::warn(kTarget, "automation dump join error", {{"err", "unknown"}});
  }
  // Both handlers log and then fall through to here; the exception text stays in the log and the
  // page sees just this reason.
  return std::unexpected("thread-error");
}

}  // namespace

ojson list_automation_elements(GuardedSnipState& state, std::int64_t display_id,
                               std::optional<PagePoint> point, const ElementBackends& backends) {
  auto found = joined_dump(state, display_id, point, backends);
  ojson out = ojson::object();
  if (found) {
    ojson elements = ojson::array();
    for (const auto& element : *found) elements.push_back(element_json(element));
    // Inserted before "ok" to keep the names in byte order; the failure branch does the same with
    // "ok" before "reason".
    out["elements"] = std::move(elements);
    out["ok"] = true;
    return out;
  }
  core::e2e_report::append({{"event", "automation-element-fallback"}, {"displayId", display_id}, {"reason", found.error()}});
  out["ok"] = false;
  out["reason"] = found.error();
  return out;
}

// Each key is a JSON pointer, and the first direct member of "point" wins: "/point/x" gives "x",
// while "/point/x/y" is nested too deep and "/other/x" lacks the prefix.
std::optional<std::string> repeated_point_field(const std::vector<std::string>& duplicate_keys) {
  constexpr std::string_view kPrefix = "/point/";
  for (const auto& pointer : duplicate_keys) {
    if (!pointer.starts_with(kPrefix)) continue;
    auto field = pointer.substr(kPrefix.size());
    // This has to look at the still escaped text: a slash belonging to a name arrives as "~1", so
    // a raw one can only separate levels.
    if (field.find('/') != std::string::npos) continue;
    std::string name;
    // A single pass decodes each escape once: "a~1b" becomes "a/b" and "~01" becomes "~1", not
    // "/". The inner increment consumes the digit, and a lone "~" at the end is copied unchanged.
    for (std::size_t i = 0; i < field.size(); ++i) {  // undo the pointer's escapes
      if (field[i] == '~' && i + 1 < field.size()) {
        name += field[++i] == '1' ? '/' : '~';
      } else {
        name += field[i];
      }
    }
    return name;
  }
  return std::nullopt;
}

}  // namespace tarvio::snip
