// SPDX-License-Identifier: MIT
#include "core/frozen_pictures.hpp"

#include <charconv>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "platform/bridge.hpp"

namespace tarvio::core::frozen_pictures {
namespace {

// Both path_for and find use this prefix, so built paths parse back; a bare "/frozen" lacks the
// final slash and goes to pages.
constexpr std::string_view kPrefix = "/frozen/";

// Holds one session at a time. The mutex guards the number and the list together, so find never
// matches a new session against the previous one's pictures.
struct Shelf {
  std::mutex mutex;
  std::uint64_t session = 0;
  std::vector<std::pair<std::int64_t, Png>> pictures;
};

Shelf& shelf() {
  static Shelf* s = new Shelf;  // never destroyed: pool threads may outlive main
  return *s;
}

// from_chars stops at the first character it can't use, so the end check refuses "12x"; overflow
// comes back as an error. "-1" parses as a display id but not as the unsigned session.
template <typename T>
bool parse_whole(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
  return err == std::errc{} && end == text.data() + text.size();
}

platform::AssetResponse picture_response(const PendingPng::Bytes& bytes) {
  platform::AssetResponse r;
  // A screen picture is never kept by the engine's caches beyond its page.
  r.headers.emplace_back("Cache-Control", "no-store");
  if (bytes) {
    r.mime_type = "image/png";
    r.shared_body = bytes;
  } else {
    r.status = 500;
    r.mime_type = "text/plain";
    r.body = "frozen screen not coded";
  }
  return r;
}

platform::AssetResponse no_picture() {
  platform::AssetResponse r;
  r.headers.emplace_back("Cache-Control", "no-store");
  r.status = 404;
  r.mime_type = "text/plain";
  r.body = "no frozen screen";
  return r;
}

class FrozenFirst final : public platform::AssetSource {
 public:
  explicit FrozenFirst(std::shared_ptr<platform::AssetSource> pages) : pages_(std::move(pages)) {}

  platform::AssetResponse resolve(std::string_view request_path) override {
    if (!request_path.starts_with(kPrefix)) return pages_->resolve(request_path);
    auto png = find(request_path);
    if (!png) return no_picture();
    if (png->done()) return picture_response(png->peek());
    // Still being coded: the answer goes once it is, from the coding thread.
    platform::AssetResponse later;
    // The lambda keeps its own Png, so a take_down before coding ends doesn't pull the picture
    // from under the waiting request.
    later.answer_later = [png](std::function<void(platform::AssetResponse)> send) {
      png->when_done([send = std::move(send)](const PendingPng::Bytes& bytes) { send(picture_response(bytes)); });
    };
    return later;
  }

 private:
  std::shared_ptr<platform::AssetSource> pages_;
};

}  // namespace

std::string path_for(std::uint64_t session, std::int64_t display_id) {
  return fmt::format("{}{}/{}", kPrefix, session, display_id);
}

std::string url_for(std::uint64_t session, std::int64_t display_id) {
  return platform::asset_url(path_for(session, display_id));
}

void shelve(std::uint64_t session, std::vector<std::pair<std::int64_t, Png>> pictures) {
  auto& s = shelf();
  std::lock_guard lock(s.mutex);
  s.session = session;
  s.pictures = std::move(pictures);
}

void take_down(std::uint64_t session) {
  std::vector<std::pair<std::int64_t, Png>> gone;
  {
    auto& s = shelf();
    std::lock_guard lock(s.mutex);
    if (s.session != session) return;
    // The session number stays behind; find then searches an empty list and answers null.
    gone.swap(s.pictures);
  }
  // The pictures' memory goes back outside the lock.
}

Png find(std::string_view request_path) {
  if (!request_path.starts_with(kPrefix)) return nullptr;
  auto rest = request_path.substr(kPrefix.size());
  // "/frozen/7/2?x=1" leaves "7/2", giving session 7 and display 2. With no "?" or "#",
  // find_first_of returns npos and substr keeps everything.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return nullptr;
  std::uint64_t session = 0;
  std::int64_t display = 0;
  // The split is at the first slash, so "7/2/1" fails here: "2/1" is not a whole number.
  if (!parse_whole(rest.substr(0, slash), session) || !parse_whole(rest.substr(slash + 1), display)) return nullptr;
  auto& s = shelf();
  std::lock_guard lock(s.mutex);
  if (s.session != session) return nullptr;
  for (const auto& [id, png] : s.pictures) {
    // The Png is copied while the lock is held, so the caller can use it after the shelf changes.
    // With duplicate ids the first one wins.
    if (id == display) return png;
  }
  return nullptr;
}

// pages must not be null, because resolve calls it for every path outside the prefix.
std::unique_ptr<platform::AssetSource> with_frozen_pictures(std::shared_ptr<platform::AssetSource> pages) {
  return std::make_unique<FrozenFirst>(std::move(pages));
}

}  // namespace tarvio::core::frozen_pictures
