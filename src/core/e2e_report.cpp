// SPDX-License-Identifier: MIT
#include "platform/env.hpp"
#include "core/e2e_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"

namespace tarvio::core::e2e_report {
namespace {

std::mutex& report_lock() {
  static std::mutex lock;
  return lock;
}

// Opened and closed on every call so a harness may read, rotate or delete the
// file at any moment. Returns the errno of a failed open or write, else 0.
int append_to_file(const char* path, const std::string& line) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int failure = 0;
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return failure;
}

}  // namespace

std::string format_at(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto nanos = floor<nanoseconds>(when);
  const auto day = floor<days>(nanos);
  const year_month_day ymd{day};
  const hh_mm_ss time{nanos - day};
  const long long fraction = time.subseconds().count();
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  if (fraction % 1'000'000 == 0) {
    if (fraction != 0) text += fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0) {
    text += fmt::format(".{:06}", fraction / 1'000);
  } else {
    text += fmt::format(".{:09}", fraction);
  }
  return text + "+00:00";
}

std::string report_line(const nlohmann::json& payload, std::chrono::system_clock::time_point when) {
  // nlohmann::json keeps objects in a std::map, so members at every depth come
  // out sorted by the bytes of their names.
  nlohmann::json line = {{"at", format_at(when)}};
  if (payload.is_object()) {
    for (const auto& [name, value] : payload.items()) line[name] = value;
  }
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append(nlohmann::json payload) {
  const auto path = platform::env_value("E2E_REPORT");
  if (!path || path->empty()) return;
  const std::string line = report_line(payload, std::chrono::system_clock::now()) + "\n";
  std::lock_guard lock(report_lock());
  if (const int failure = append_to_file(path->c_str(), line); failure != 0) {
    velmora::logging::error("tarvio_app_lib::e2e_report", "e2e report append failed",
                            {{"err", std::system_category().message(failure)}});
  }
}

}  // namespace tarvio::core::e2e_report
