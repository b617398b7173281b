// SPDX-License-Identifier: MIT
#pragma once
// The frozen screens of the running snip as the overlay pages load them:
// "tarvio-app://localhost/frozen/<session>/<display>" answers the display's
// PNG from the program's own copy, so the picture never travels through the
// page bridge as text. The capture worker shelves a session's pictures when
// they land, usually before their PNGs are coded: a request for one still
// being coded is answered once it is. The finish takes them down. Any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/asset_source.hpp"
#include "core/pending_png.hpp"

namespace tarvio::core::frozen_pictures {

using Png = core::Png;

// The asset path of one display's picture in a session.
std::string path_for(std::uint64_t session, std::int64_t display_id);
// The whole URL the page loads.
std::string url_for(std::uint64_t session, std::int64_t display_id);

// Replaces whatever was shelved by the session's pictures.
void shelve(std::uint64_t session, std::vector<std::pair<std::int64_t, Png>> pictures);
// Takes down the pictures of that session (a later session's stay).
void take_down(std::uint64_t session);

// The picture a path names, or null: an unknown path, a session taken down.
Png find(std::string_view request_path);

// The pages' source with the frozen pictures in front of it: a path under
// "/frozen/" is answered here (404 when nothing is shelved under it, 500
// when its PNG could not be coded; later when it is still being coded),
// every other path by pages.
std::unique_ptr<platform::AssetSource> with_frozen_pictures(std::shared_ptr<platform::AssetSource> pages);

}  // namespace tarvio::core::frozen_pictures
