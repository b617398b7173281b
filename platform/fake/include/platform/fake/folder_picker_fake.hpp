// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

// The fake folder chooser answers "cancelled" at once. A test that sets
// `hold` keeps every chooser open instead: its answer callback waits in
// `open` until the test calls it. Main thread, like the chooser.
struct FolderPicks {
  bool hold = false;
  std::vector<std::function<void(std::optional<std::string>)>> open;
};
FolderPicks& folder_picks();

}  // namespace platform::fake
