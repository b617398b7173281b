// SPDX-License-Identifier: MIT
#pragma once
// The fake wheel: tests turn it; every listener reads the same count.

#include <chrono>
#include <cstdint>

#include "platform/wheel_clicks.hpp"

namespace platform::fake {

void turn_wheel(std::int64_t clicks, std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
void reset_wheel();

}  // namespace platform::fake
