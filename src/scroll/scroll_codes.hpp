// SPDX-License-Identifier: MIT
#pragma once
// The fixed codes of a scrolling capture and their texts, as the status JSON
// and the HUD page read them. They live with the session record in core/.

#include "core/scroll_session.hpp"

namespace tarvio::scroll {

using core::ScrollEndReason;
using core::ScrollPhase;
using core::scroll_end_reason_text;
using core::scroll_phase_text;

}  // namespace tarvio::scroll
