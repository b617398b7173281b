// SPDX-License-Identifier: MIT
// The frozen screens on the asset scheme: a session's pictures answer under
// their own paths, without a copy and never cached, until the session's
// finish takes them down; every other path is the pages'.
#include <gtest/gtest.h>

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

std::string header(const platform::AssetResponse& r, std::string_view name) {
  for (const auto& [key, value] : r.headers)
    if (key == name) return value;
  return {};
}

TEST(FrozenPictures, ASessionsPicturesAnswerUntilItsFinish) {
  auto one = std::make_shared<const std::string>("\x89PNG one");
  auto two = std::make_shared<const std::string>("\x89PNG two");
  shelve(5, {{1, one}, {-3, two}});
  EXPECT_EQ(url_for(5, -3), "tarvio-app://localhost/frozen/5/-3");
  EXPECT_EQ(find(path_for(5, 1)), one);
  EXPECT_EQ(find(path_for(5, -3)), two);
  EXPECT_EQ(find("/frozen/5/1?x=1"), one) << "a query is not part of the name";
  for (const char* path : {"/frozen/4/1", "/frozen/5/2", "/frozen/5/", "/frozen/5", "/frozen/x/1", "/frozen/5/1x",
                           "/frozen//1", "/frozen/-5/1", "/other/5/1"})
    EXPECT_FALSE(find(path)) << path;

  take_down(4);
  EXPECT_EQ(find(path_for(5, 1)), one) << "an older session's finish leaves a newer session's pictures";
  shelve(6, {{1, two}});
  EXPECT_FALSE(find(path_for(5, 1))) << "a new session replaces the last one's";
  take_down(6);
  EXPECT_FALSE(find(path_for(6, 1)));
}

TEST(FrozenPictures, TheAssetSourceAnswersFrozenPathsAndPassesTheRestOn) {
  auto png = std::make_shared<const std::string>(std::string(3 << 20, 'p'));
  shelve(9, {{2, png}});
  auto source = with_frozen_pictures(std::make_shared<PagesStandIn>());

  auto picture = source->resolve(path_for(9, 2));
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.mime_type, "image/png");
  EXPECT_EQ(picture.shared_body, png) << "served from the program's own copy";
  EXPECT_TRUE(picture.body.empty());
  EXPECT_EQ(header(picture, "Cache-Control"), "no-store");
  EXPECT_EQ(header(picture, "Access-Control-Allow-Origin"), "") << "for the application's own pages only";

  take_down(9);
  auto gone = source->resolve(path_for(9, 2));
  EXPECT_EQ(gone.status, 404);
  EXPECT_FALSE(gone.shared_body);
  EXPECT_EQ(header(gone, "Cache-Control"), "no-store");

  auto page = source->resolve("/overlay/index.html?displayId=2");
  EXPECT_EQ(page.body, "/overlay/index.html?displayId=2");
  EXPECT_EQ(source->resolve("/frozenx/9/2").body, "/frozenx/9/2");
}

}  // namespace
}  // namespace tarvio::core::frozen_pictures
