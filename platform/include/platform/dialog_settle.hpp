// SPDX-License-Identifier: MIT
// How long the keyboard focus takes to settle after one of the program's own
// dialogs closed. The window layer keeps taking the keys back for the window
// the dialog belonged to for that long, and a focus loss within it is the
// window manager's doing, not the user's.
#pragma once

#include <chrono>

namespace platform {

// As a dialog goes the window manager hands the focus on within a few turns
// of its loop (xfwm4: to the window beneath), and the window the dialog
// belonged to takes it back. A constant: any thread.
inline constexpr std::chrono::milliseconds kDialogFocusSettle{1000};

}  // namespace platform
