// SPDX-License-Identifier: MIT
#include "app/scroll_wiring.hpp"

#include <mutex>

#include "core/image_codec.hpp"
#include "scroll/scroll_commands.hpp"
#include "scroll/scroll_windows.hpp"
#include "snip/snip.hpp"
#include "snip/snip_save_session.hpp"
#include "snip/snip_state.hpp"

namespace tarvio::app::wiring {
namespace {

// Lets the scrolling capture act on the snip session through a narrow port. The adapter forwards
// port calls to the snip functions and looks the registered snip state up again on each use, so it
// keeps only a reference to the application, which must outlive it. install_scroll_services stores
// this adapter and the platform machine in the registered holder, then gives the snip state a hook
// for warming up the HUD.
class SnipScrollPort final : public scroll::SnipPort {
 public:
  explicit SnipScrollPort(platform::App& app) : app_(app) {}
  bool session_active() override { return snip::snip_session_active(state()); }
  std::shared_ptr<core::ScrollSession> scroll_session() override { return snip::scroll_session(state()); }
  void set_scroll_mode(bool on) override { snip::set_scroll_mode(state(), on); }
  std::vector<std::string> overlay_labels() override { return snip::overlay_labels(state()); }
  bool finish_copy(scroll::FinishCopyRequest copy) override {
    return snip::finish_snip_session(controller(), app_,
                                     snip::FinishCopyPng{std::move(copy.png), copy.rect, copy.display_id});
  }
  void finish_cancel() override { snip::finish_snip_session(controller(), app_, snip::FinishCancel{}); }
  core::saving::SaveImageResult save_image(const core::saving::SaveImageRequest& request) override {
    return snip::save::save_image(holder(), app_, request);
  }
  void heartbeat() override { snip::try_renderer_heartbeat(controller()); }
  // Cut from the display's frozen pixels, which the window already holds:
  // its PNG may still be being coded.
  std::optional<core::image_codec::RgbaImage> frozen_region(const platform::Rect& rect) override {
    // Frame and rectangle are taken out under the lock so that the cut itself runs without it; the
    // shared pointer keeps the pixels alive if the session ends meanwhile.
    std::shared_ptr<const platform::Backdrop> frame;
    platform::Rect display;
    {
      std::lock_guard lock(state().mutex);
      for (const auto& screen : state().value.frozen_screens) {
        const platform::Rect r{screen.x, screen.y, screen.physicalWidth, screen.physicalHeight};
        // The selection must lie wholly on one screen. On a screen at x 1920 and 1920 wide, x 3800
        // with width 40 ends at 3840 and fits, while width 41 does not.
        if (rect.x >= r.x && rect.y >= r.y && rect.x + rect.width <= r.x + r.width &&
            rect.y + rect.height <= r.y + r.height) {
          frame = screen.backdrop;
          display = r;
          break;
        }
      }
    }
    // An empty rectangle can pass the containment test, so its size is checked separately. The
    // frame is null when no screen matched or the matching one holds no backdrop.
    if (!frame || rect.width <= 0 || rect.height <= 0) return std::nullopt;
    core::image_codec::RgbaImage cut;
    // The frame's pixels start at 0,0 whatever the display's position: x 2000 on a display at 1920
    // becomes 80.
    const platform::Rect inside{rect.x - display.x, rect.y - display.y, rect.width, rect.height};
    if (!snip::cut_frozen_selection(*frame, inside, std::nullopt, cut)) return std::nullopt;
    return cut;
  }

 private:
  snip::SnipStateHolder& holder() { return app_.states().state<snip::SnipStateHolder>(); }
  snip::SnipController& controller() { return *holder().controller; }
  snip::GuardedSnipState& state() { return *controller().state; }
  platform::App& app_;
};

}  // namespace

std::shared_ptr<scroll::SnipPort> snip_port_for_scroll(platform::App& app) {
  return std::make_shared<SnipScrollPort>(app);
}

void install_scroll_services(platform::App& app) {
  auto services = std::make_shared<scroll::ScrollServices>();
  services->snip = snip_port_for_scroll(app);
  services->machine = scroll::platform_machine(app);
  auto& states = app.states();
  // A holder that is already registered stays in place and only gets new services.
  if (states.try_state<scroll::ScrollServicesHolder>() == nullptr) {
    states.manage(std::make_shared<scroll::ScrollServicesHolder>());
  }
  states.state<scroll::ScrollServicesHolder>().services = std::move(services);
  // Without a registered snip state the services are still installed, just without the hook.
  if (auto* snip = states.try_state<snip::SnipStateHolder>()) {
    snip->controller->state->prewarm_scroll_hud = [](platform::App& app, const std::string& language) {
      scroll::prewarm_scroll_hud(app, language);
    };
  }
}

}  // namespace tarvio::app::wiring
