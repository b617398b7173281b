// SPDX-License-Identifier: MIT
// The log can be started once per process; tests that read it share one
// folder, so they also pass when several run in one process.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "velmora/logging.hpp"
#include "test_support/temp_dir.hpp"

namespace process_log {

// The program's own filter (the application's set-up passes the same).
inline constexpr std::string_view kFilter = "tarvio_app_lib=info,frontend=info,velmora::sync=warn";

inline std::filesystem::path folder() {
  static test_support::TempDir dir;
  static const bool started = [] {
    velmora::logging::init(dir / "logs", kFilter);
    return true;
  }();
  (void)started;
  return dir / "logs";
}

// The log text once it holds `needle` (the writer thread owns the timing), or
// what it holds after ten seconds.
inline std::string wait_for(std::string_view needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text.clear();
    if (std::filesystem::exists(folder())) {
      for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        text += test_support::read_file(entry.path());
      }
    }
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return text;
}

}  // namespace process_log
