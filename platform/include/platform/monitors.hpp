// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One display as the system reports it, in physical pixels of the virtual
// screen. dpi is the effective horizontal DPI, 0 when unknown.
struct MonitorRecord {
  std::string device_name;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double dpi = 0;
};

// Lists the displays. Any thread; every call asks the display server anew and
// keeps no state, so an empty list is a valid answer (no server, no outputs).
class Monitors {
 public:
  virtual ~Monitors() = default;
  virtual std::vector<MonitorRecord> enumerate() = 0;
};

std::unique_ptr<Monitors> create_monitors();

// The integer window scale of the desktop ("GDK_SCALE", default 1). The one
// source of scale for displays and windows.
int window_scale();
int window_scale_from(std::string_view gdk_scale_value);

}  // namespace platform
