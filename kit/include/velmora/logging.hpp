// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmora::logging {

enum class Level { Trace, Debug, Info, Warn, Error };

// A named field of a log event; the value is formatted on the emitting thread.
struct Field {
  template <typename T>
  Field(std::string_view field_name, const T& field_value)
      : name(field_name), value(fmt::format("{}", field_value)) {}
  std::string name;
  std::string value;
};

// Starts the process-wide log: daily files "app.log.YYYY-MM-DD" in log_folder,
// old files removed, filter from a directive list such as
// "tarvio_app_lib=info,frontend=info". Main thread, once; later calls only
// touch the folder.
void init(const std::filesystem::path& log_folder, std::string_view filter);

// Any thread. Never waits for file I/O; dropped before init or when filtered.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

// Waits up to limit until the lines emitted before the call are in their
// file: the writer thread does not outlive the program, so its end calls this.
// Any thread; returns at once before init.
void flush(std::chrono::milliseconds limit);

// Logs a fatal programming error ("panic: " and the description: where, a
// line break, what) at ERROR on the thread that failed. init installs it as a
// std::terminate handler that then calls the handler installed before it.
void fatal_error_hook(std::string_view description);

inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  emit(Level::Error, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  emit(Level::Debug, target, message, fields);
}

}  // namespace velmora::logging
