// SPDX-License-Identifier: MIT
#include "velmora/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>

#include "velmora/logging_files.hpp"
#include "velmora/logging_format.hpp"
#include "velmora/logging_writer.hpp"
#include "platform/private_files.hpp"

namespace velmora::logging {
namespace {

constexpr std::string_view kOwnTarget = "velmora::logging";

// Built once by init and never destroyed: the writer thread runs until the
// process ends, and emitters on other threads may still hold the pointer.
struct Logger {
  Filter filter;
  std::chrono::seconds utc_offset;
  std::unique_ptr<DailyFileWriter> writer;
};

std::atomic<const Logger*> g_logger{nullptr};
std::once_flag g_started;
std::terminate_handler g_previous_terminate = nullptr;

Millis now_millis() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::chrono::sys_days utc_day(Millis when) { return std::chrono::floor<std::chrono::days>(when); }

// The local offset of this moment, fixed for the run; UTC when unknown.
std::chrono::seconds local_utc_offset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::chrono::seconds{0};
  return std::chrono::seconds{local.tm_gmtoff};
}

void touch(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, platform::kPrivateFileMode);
  if (fd >= 0) ::close(fd);
}

std::string describe_current_exception() {
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      return fmt::format("uncaught exception\n{}", e.what());
    } catch (...) {
      return "uncaught exception\nunknown exception type";
    }
  }
  return "std::terminate\ncalled without an active exception";
}

[[noreturn]] void on_terminate() {
  fatal_error_hook(describe_current_exception());
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void start(const std::filesystem::path& log_folder, std::string_view filter) {
  const auto now = now_millis();
  remove_expired_files(log_folder, utc_day(now));
  auto writer = DailyFileWriter::start(log_folder, utc_day(now), kQueueCapacity);
  if (!writer) {
    std::fprintf(stderr, "initializing rolling file appender failed: %s\n",
                 writer.error().message.c_str());
    std::abort();
  }
  auto* logger = new Logger{Filter::parse(filter), local_utc_offset(), std::move(*writer)};
  g_logger.store(logger, std::memory_order_release);
  g_previous_terminate = std::set_terminate(on_terminate);
  info(kOwnTarget, "app start version=0.1.1");
}

}  // namespace

void init(const std::filesystem::path& log_folder, std::string_view filter) {
  // The log is the user's own: a failure here shows when the writer starts.
  (void)platform::create_private_folders(log_folder);
  // Touched on every call. The writer dates its files by UTC, so near midnight
  // this can leave an empty file for the local day beside the one in use.
  const auto local_day = utc_day(now_millis() + local_utc_offset());
  touch(log_folder / daily_file_name(local_day));
  std::call_once(g_started, [&] { start(log_folder, filter); });
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr || !logger->filter.admits(level, target)) return;
  const auto now = now_millis();
  logger->writer->push(utc_day(now),
                       format_line(now, logger->utc_offset, level, target, message, fields));
}

void flush(std::chrono::milliseconds limit) {
  if (const Logger* logger = g_logger.load(std::memory_order_acquire)) (void)logger->writer->wait_written(limit);
}

void fatal_error_hook(std::string_view description) {
  error(kOwnTarget, fmt::format("panic: {}", description));
}

}  // namespace velmora::logging
