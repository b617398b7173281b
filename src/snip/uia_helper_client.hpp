// SPDX-License-Identifier: MIT
#pragma once
// The client of the element helper process tarvio_uia_helper: starts it,
// asks it for one window's elements at a time over its input and output,
// keeps the answers per window for the session and stops it. The session
// start restarts it and clears the answers; the finish stops it. Log target
// "tarvio_app_lib::element_helper" (helper stderr: "tarvio_app_lib::element_helper::stderr").
//
// Locks: the helper lock serialises all helper traffic and is held for a
// whole query; the cache lock is taken alone, or inside the helper lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_list.hpp"
#include "snip/automation_element.hpp"

namespace tarvio::snip {

// A list of elements in screen pixels, or a failure reason: "no-element",
// "invalid-bounds", "unavailable", "timeout" or "query-failed".
using UiaAnswer = std::expected<std::vector<AutomationElement>, std::string>;

// One `Wire` line: {"x","y","w","h","t"} or [x, y, w, h, t]; x to h numbers,
// t a string or absent. w and h round half away from zero and must lie in
// 1..32768; the label is cut to 120 characters.
std::optional<AutomationElement> parse_wire(std::string_view line);

struct UiaHelperSettings {
  std::string program;  // absolute path
  std::vector<std::string> args;
  std::function<std::optional<platform::WindowHandle>(std::int64_t x, std::int64_t y)> window_at;
  std::chrono::milliseconds ready_wait{2000};
  std::chrono::milliseconds rebuild_ready_wait{2500};
  std::chrono::milliseconds answer_limit{3000};
};

class UiaHelperClient {
 public:
  explicit UiaHelperClient(UiaHelperSettings settings);
  ~UiaHelperClient();
  UiaHelperClient(const UiaHelperClient&) = delete;
  UiaHelperClient& operator=(const UiaHelperClient&) = delete;

  // The elements of the top-level window at (sx, sy), screen pixels. Blocks
  // for up to about 5 s; never on the main thread.
  UiaAnswer query(std::int64_t sx, std::int64_t sy);
  // Session start: stops a running helper and starts a new one. Any thread.
  void restart();
  // Stops a running helper. Any thread; waits for a running query.
  void shutdown();
  void clear_cache();
  bool running();

 private:
  struct Running;
  bool spawn_locked();
  void wait_ready_locked(std::chrono::milliseconds limit);
  void kill_locked();
  std::optional<std::string> write_request_locked(platform::WindowHandle window);
  UiaAnswer read_answer_locked();

  UiaHelperSettings settings_;
  std::mutex helper_mutex_;
  std::unique_ptr<Running> running_;
  bool spawn_failed_ = false;
  bool ready_ = false;
  bool first_wait_ = false;
  std::mutex cache_mutex_;
  std::map<platform::WindowHandle, std::vector<AutomationElement>> cache_;
};

// The program's client: tarvio_uia_helper in the running program's folder
// with the walk limits 40, 30000 and 4, over the platform's window list.
// Created on first use. Any thread.
UiaHelperClient& uia_helper();
UiaAnswer query_uia_helper(std::int64_t sx, std::int64_t sy);
void restart_uia_helper();
void shutdown_uia_helper();
void clear_uia_cache();

}  // namespace tarvio::snip
