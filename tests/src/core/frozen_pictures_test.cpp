// SPDX-License-Identifier: MIT
// The frozen screens on the asset scheme: a session's pictures answer under
// their own paths, without a copy and never cached, until the session's
// finish takes them down; every other path is the pages'.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/frozen_pictures.hpp"

namespace tarvio::core::frozen_pictures {
namespace {

class PagesStandIn final : public platform::AssetSource {
 public:
  platform::AssetResponse resolve(std::string_view path) override {
    platform::AssetResponse r;
    r.mime_type = "text/html";
    r.body = std::string(path);
    return r;
  }
};

// A missing header and an empty one both give an empty string. Names are compared exactly,
// including case.
std::string header(const platform::AssetResponse& r, std::string_view name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return value;
  return {};
}

TEST(FrozenPictures, ASessionsPicturesAnswerUntilItsFinish) {
  auto one = PendingPng::ready(std::make_shared<const std::string>("\x89PNG one"));
  auto two = PendingPng::ready(std::make_shared<const std::string>("\x89PNG two"));
  // Picture numbers may be negative, and the sign must survive the trip through the path.
  shelve(5, {{1, one}, {-3, two}});
  EXPECT_EQ(url_for(5, -3), "tarvio-app://localhost/frozen/5/-3");
  EXPECT_EQ(find(path_for(5, 1)), one);
  EXPECT_EQ(find(path_for(5, -3)), two);
  EXPECT_EQ(find("/frozen/5/1?x=1"), one) << "a query is not part of the name";
  // These cover another session, an unknown picture, missing parts, a part that is not a number,
  // trailing characters, a negative session and a foreign prefix. Numbers must be read in full: 1x
  // is not taken as 1.
  for (const char* path : {"/frozen/4/1", "/frozen/5/2", "/frozen/5/", "/frozen/5", "/frozen/x/1", "/frozen/5/1x",
                           "/frozen//1", "/frozen/-5/1", "/other/5/1"})
    EXPECT_FALSE(find(path)) << path;

  // Finishes may arrive late, so taking down session 4 must not touch session 5.
  take_down(4);
  EXPECT_EQ(find(path_for(5, 1)), one) << "an older session's finish leaves a newer session's pictures";
  shelve(6, {{1, two}});
  EXPECT_FALSE(find(path_for(5, 1))) << "a new session replaces the last one's";
  take_down(6);
  EXPECT_FALSE(find(path_for(6, 1)));
}

TEST(FrozenPictures, TheAssetSourceAnswersFrozenPathsAndPassesTheRestOn) {
  // 3 << 20 is 3 MiB, a size at which copying the picture for a request would cost something.
  auto bytes = std::make_shared<const std::string>(std::string(3 << 20, 'p'));
  shelve(9, {{2, PendingPng::ready(bytes)}});
  auto source = with_frozen_pictures(std::make_shared<PagesStandIn>());

  auto picture = source->resolve(path_for(9, 2));
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.mime_type, "image/png");
  // Compares pointers, not contents, so an equal copy would fail here.
  EXPECT_EQ(picture.shared_body, bytes) << "served from the program's own copy";
  EXPECT_TRUE(picture.body.empty());
  EXPECT_EQ(header(picture, "Cache-Control"), "no-store");
  EXPECT_EQ(header(picture, "Access-Control-Allow-Origin"), "") << "for the application's own pages only";

  take_down(9);
  // A frozen path whose picture is gone is answered with 404 by the wrapper itself and does not
  // fall through to the pages.
  auto gone = source->resolve(path_for(9, 2));
  EXPECT_EQ(gone.status, 404);
  EXPECT_FALSE(gone.shared_body);
  EXPECT_EQ(header(gone, "Cache-Control"), "no-store");

  auto page = source->resolve("/overlay/index.html?displayId=2");
  EXPECT_EQ(page.body, "/overlay/index.html?displayId=2");
  // The prefix has to match as a whole path segment, so /frozenx belongs to the pages.
  EXPECT_EQ(source->resolve("/frozenx/9/2").body, "/frozenx/9/2");
}

// A page that loads its picture while the PNG is still being coded gets it
// once it is; one whose coding failed gets an error, never an empty picture.
TEST(FrozenPictures, APictureStillBeingCodedIsAnsweredOnceItIs) {
  auto source = with_frozen_pictures(std::make_shared<PagesStandIn>());
  for (const bool coded : {true, false}) {
    SCOPED_TRACE(coded ? "coded" : "coding failed");
    auto png = PendingPng::pending();
    // Shelved before its bytes exist, so the path is already known while the coding goes on.
    shelve(11, {{1, png}});
    auto asked = source->resolve(path_for(11, 1));
    ASSERT_TRUE(asked.answer_later) << "no answer before the PNG is there";
    std::optional<platform::AssetResponse> sent;
    // Registers who is to get the answer. Nothing is sent yet, as the next check shows.
    asked.answer_later([&](platform::AssetResponse answer) { sent = std::move(answer); });
    EXPECT_FALSE(sent);
    // A null pointer is how a failed coding is reported.
    auto bytes = coded ? std::make_shared<const std::string>("\x89PNG late") : nullptr;
    // The waiting callback runs inside this call, which is why the answer can be checked right
    // after it without any waiting.
    png->fulfil(bytes);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, coded ? 200 : 500);
    // After a failure both sides are null, so the error answer carries no shared picture.
    EXPECT_EQ(sent->shared_body, bytes);
    EXPECT_EQ(sent->mime_type, coded ? "image/png" : "text/plain");
    EXPECT_EQ(header(*sent, "Cache-Control"), "no-store");
    auto again = source->resolve(path_for(11, 1));
    EXPECT_FALSE(again.answer_later) << "answered at once now";
    EXPECT_EQ(again.shared_body, bytes);
    // Clears the shelf for the second round, which uses the same session and picture numbers.
    take_down(11);
  }
}

}  // namespace
}  // namespace tarvio::core::frozen_pictures
