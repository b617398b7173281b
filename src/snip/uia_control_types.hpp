// SPDX-License-Identifier: MIT
#pragma once
// The element labels the overlay shows: "ControlType." and a control type
// name, chosen from the accessible role.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/accessibility_tree.hpp"

namespace tarvio::snip {

struct ControlTypeRow {
  std::string_view name;  // "Button", …, "Separator"
  std::span<const platform::AccessibleRole> roles;
};

// The 39 control types in their fixed order, each with the roles that it
// names. A role appears in at most one row.
std::span<const ControlTypeRow> control_type_table();

// "ControlType.<name>", or "ControlType.Unknown" for a role no row lists.
std::string control_type_label(std::uint32_t role);

}  // namespace tarvio::snip
