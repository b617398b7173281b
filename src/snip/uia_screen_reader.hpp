// SPDX-License-Identifier: MIT
#pragma once
// The system screen-reader flag, on this desktop the accessibility bus's
// switch: while it is on, applications publish the trees that element
// picking walks. Qt and Chromium look at it only as they start, so the
// program holds it on from its start to its end (not only during a snip):
// every application started after the program offers its elements. At the
// end the user's own value goes back, once no other copy of the program
// holds it (platform::hold_accessibility_switch keeps that record). The
// marker tells whether this process holds it. Log target
// "tarvio_app_lib::snip".

#include <filesystem>
#include <memory>

#include "platform/accessibility_status.hpp"

namespace tarvio::snip {

// Holds the flag on, once; the record lives in folder. Blocks on the bus (up
// to a few seconds when the bus must start): call it off the main thread.
// Without a bus, or a folder that cannot be used, logs why and holds nothing.
void hold_screen_reader_flag(const std::filesystem::path& folder);
// Lets go: the user's value goes back when this was the last holder. Waits
// for a hold still under way. Any thread; a second call does nothing.
void release_screen_reader_flag();
// Whether this process holds the flag.
bool screen_reader_marker();

// Tests: the switch the next hold uses (by default the session's bus).
void set_screen_reader_status(std::shared_ptr<platform::AccessibilityStatus> status);

}  // namespace tarvio::snip
