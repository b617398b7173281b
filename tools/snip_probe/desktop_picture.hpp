// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

namespace snip_probe {

// A desktop as busy as a user's: a photo-like wallpaper, overlapping windows
// with title bars, lines of text-like words and pictures, and a panel with
// icons. The same picture for the same size, one 0x00RRGGBB word a pixel,
// rows top down. A flat or two-colour desktop would flatter every step that
// encodes or compares pixels.
std::vector<std::uint32_t> busy_desktop(int width, int height);

}  // namespace snip_probe
