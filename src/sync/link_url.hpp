// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvio::sync::account {

// The URL Standard's serialisation of an absolute URL (scheme lower-cased,
// tabs and newlines dropped, dot segments of a hierarchical path resolved,
// characters outside each component's set percent-encoded), or nullopt when
// the text is not a valid absolute URL. Links of special schemes (http, …)
// are checked and passed on as given: deep links are of our own scheme.
std::optional<std::string> serialize_absolute_url(std::string_view input);

}  // namespace tarvio::sync::account
