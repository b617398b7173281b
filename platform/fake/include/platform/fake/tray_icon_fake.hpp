// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

#include "platform/tray_icon.hpp"

namespace platform {

// In-memory notification area. Checks the image as far as the PNG header
// (signature, IHDR) so that a broken image fails as the real one does.
class FakeTrayIcon : public TrayIconFacility {
 public:
  struct Icon {
    std::string tooltip;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TrayEventHandler handler;
  };

  bool host_present() override { return host_present_; }
  void set_host_present(bool present) { host_present_ = present; }
  bool shown(std::string_view id) override { return host_present_ && contains(id); }
  // The next add is refused as a system failure would refuse it.
  void refuse_next_add() { refuse_next_ = true; }

  // The user acts on the icon; false when there is no such icon.
  bool emit(const std::string& id, const TrayIconEvent& event);

  const std::map<std::string, Icon>& icons() const { return icons_; }
  int adds() const { return adds_; }

 protected:
  Result<void> add_impl(const TrayIconSpec& spec, TrayEventHandler handler) override;
  void remove_impl(const std::string& id) override { icons_.erase(id); }

 private:
  std::map<std::string, Icon> icons_;
  bool host_present_ = true;
  bool refuse_next_ = false;
  int adds_ = 0;
};

}  // namespace platform
