// SPDX-License-Identifier: MIT
#pragma once
// Until the logging module is linked into these tests, events go nowhere. The
// definition is weak so that the real one wins once it is there.
#include "kit/logging.hpp"

namespace velmora::logging {
__attribute__((weak)) void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}
}  // namespace velmora::logging
