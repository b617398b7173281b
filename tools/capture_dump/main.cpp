// SPDX-License-Identifier: MIT
// Developer tool and test helper:
//   capture_dump monitors         the sorted display list as JSON
//   capture_dump windows          candidate window rectangles, topmost first
//   capture_dump freeze <folder>  every display as display-<id>.png
#include <cstdio>
#include <fstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"
#include "core/capture.hpp"
#include "core/image_codec.hpp"
#include "snip/windows.hpp"

// Log events go to standard error until the logging module is linked in;
// weak, so the real one wins then.
namespace velmora::logging {
__attribute__((weak)) void emit(Level, std::string_view target, std::string_view message,
                                std::initializer_list<Field> fields) {
  std::string line = fmt::format("{}: {}", target, message);
  for (const auto& f : fields) line += fmt::format(" {}={}", f.name, f.value);
  std::fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace velmora::logging

namespace {

int usage() {
  std::fputs("usage: capture_dump monitors | windows | freeze <folder>\n", stderr);
  return 2;
}

int freeze(const char* folder) {
  auto frozen = tarvio::core::capture::freeze_displays();
  if (frozen.empty()) {
    std::fputs("capture_dump: nothing captured\n", stderr);
    return 1;
  }
  for (const auto& display : frozen) {
    const auto png = display.png ? display.png->wait() : nullptr;
    if (!png) return 1;
    std::ofstream out(std::string(folder) + "/display-" + std::to_string(display.id) + ".png", std::ios::binary);
    out.write(png->data(), std::streamsize(png->size()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  if (command == "monitors") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& m : tarvio::core::capture::list_monitors()) list.push_back(m);
    std::puts(list.dump().c_str());
    return 0;
  }
  if (command == "windows") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : tarvio::snip::windows::enumerate_windows())
      list.push_back({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    std::puts(list.dump().c_str());
    return 0;
  }
  if (command == "freeze" && argc == 3) return freeze(argv[2]);
  return usage();
}
