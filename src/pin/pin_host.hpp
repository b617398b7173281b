// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvio::pin::host {

// One pinned image; its fields arrive with the pin store.
struct PinRecord {
  std::string id;
  std::int64_t zIndex = 0;
};

// The pins and the pin-host window's state, all behind one mutex. Pins are
// not kept across runs.
struct PinStore {
  std::map<std::string, PinRecord> pins;
  std::vector<PinRecord> recently_closed;
  std::optional<std::string> host_label;
  std::optional<std::string> hovered_pin;
  std::int64_t z_counter = 1;
  std::uint64_t sequence = 0;
  bool hidden = false;
  bool click_through = false;
};

struct GuardedPinStore {
  std::mutex mutex;
  PinStore value;
};

// Managed state: shared handle on the mutex-guarded pin store, built empty.
struct PinStateHolder {
  std::shared_ptr<GuardedPinStore> store = std::make_shared<GuardedPinStore>();
};

}  // namespace tarvio::pin::host
