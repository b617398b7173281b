// SPDX-License-Identifier: MIT
// Launch at login through the XDG autostart folder: the desktop session starts
// every entry of <config>/autostart at login.

#include <system_error>

#include <fmt/format.h>

#include "platform/autostart.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/user_dirs.hpp"

namespace platform {
namespace {

// Switches launch at login on and off through the presence of one desktop entry file. enable
// writes it, disable deletes it and is_enabled looks for it, all at the path built by file().
// Nothing is cached, so each call acts on what is on disk at that moment.
class XdgAutostart final : public Autostart {
 public:
  explicit XdgAutostart(AutostartOptions options) : options_(std::move(options)) {
    // Without a command the entry starts the running program itself, so Exec gets at least one
    // word.
    if (options_.command.empty()) options_.command = {desktop_entry::current_executable()};
  }

  Result<void> enable() override {
    const std::string text = fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Tarvio\n"
        "Exec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        desktop_entry::exec_value(options_.command));
    return desktop_entry::write_file_atomically(file(), text);
  }

  Result<void> disable() override {
    std::error_code ec;
    // A missing file sets no error here, so disabling twice succeeds.
    std::filesystem::remove(file(), ec);
    if (ec) return fail(ErrorCode::Io, fmt::format("remove {}: {}", file().string(), ec.message()));
    return {};
  }

  Result<bool> is_enabled() override {
    std::error_code ec;
    const bool found = std::filesystem::is_regular_file(file(), ec);
    // A missing file or folder just means "off"; other errors are reported, since they leave the
    // answer unknown.
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ErrorCode::Io, ec.message());
    return found;
  }

 private:
  std::filesystem::path file() const {
    const auto home = options_.config_home.empty() ? user_dirs::roaming_data_dir() : options_.config_home;
    return home / "autostart" / kAutostartFileName;
  }

  AutostartOptions options_;
};

}  // namespace

std::unique_ptr<Autostart> create_autostart(AutostartOptions options) {
  return std::make_unique<XdgAutostart>(std::move(options));
}

}  // namespace platform
