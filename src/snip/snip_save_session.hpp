// SPDX-License-Identifier: MIT
#pragma once
// The save routine bound to the running program: the snip state, the
// settings, the save dialog on the main thread and the upload queue.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "core/saving.hpp"
#include "snip/snip_state.hpp"

namespace tarvio::snip::save {

using core::saving::SaveDialogRequest;
using core::saving::SaveEnvironment;
using core::saving::SaveImageRequest;
using core::saving::SaveImageResult;
using core::saving::SaveSessionPort;
using core::saving::SavedCapture;

// The session's saving flag: set only on an active session that is not
// saving yet (true when this call set it); cleared unconditionally, noting
// when a set flag was cleared (the dialog closed). A save and the text
// export's dialog hold it while they run; cancel on blur leaves a saving
// session alone, and one whose dialog has just closed. Any thread; each
// locks the state briefly.
bool set_saving_flag(GuardedSnipState& state);
void clear_saving_flag(GuardedSnipState& state);

// SaveSessionPort over the snip state holder.
//
// What it needs of the snip session: `active`, `saving` and `overlay_labels`
// of SnipState under its mutex, and the Saved finish. Until the session
// finish is part of the build, finish_session ends the session itself (the
// Saved branch of the finish: last region, state cleared, overlay windows then
// "scroll-hud" and "scroll-shade" destroyed after the lock is released);
// once finish_snip_session exists, its body becomes that one call.
class SnipSessionPort final : public SaveSessionPort {
 public:
  SnipSessionPort(snip::SnipStateHolder& holder, platform::App& app) : holder_(holder), app_(app) {}
  bool set_saving() override;
  std::optional<std::vector<std::string>> active_overlay_labels() override;
  void clear_saving_flag() override;
  void finish_session(const SavedCapture& saved) override;

 private:
  snip::SnipStateHolder& holder_;
  platform::App& app_;
};

// Shows the save dialog on the main thread and waits for it. Worker threads
// only; never with a lock held.
std::optional<std::string> choose_path_on_main(platform::App& app, const SaveDialogRequest& request);

// The environment of the running program.
SaveEnvironment app_save_environment(platform::App& app);

// save_image with the program's own state, settings and dialog. Blocking;
// worker threads only (scrolling capture and pins call it too).
SaveImageResult save_image(snip::SnipStateHolder& holder, platform::App& app, const SaveImageRequest& request);

}  // namespace tarvio::snip::save
