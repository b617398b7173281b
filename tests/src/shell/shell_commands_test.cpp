// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/placeholders.hpp"
#include "shell/shell_commands.hpp"

namespace {

namespace sc = tarvio::shell::commands;

TEST(ExternalUrlAllowList, KeepsEveryListedAnswerAndRefusesBypasses) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://tarvio.app/", true},
      {"https://tarvio.app/docs?x=1", true},
      {"https://tarvio.app", false},
      {"https://www.tarvio.app", true},
      {"https://www.tarvio.app/pricing", true},
      {"https://a.b.tarvio.app/x?q", true},
      {"https://a.b.tarvio.app?q", false},
      {"https://www.tarvio.app#top", false},
      {"https://.tarvio.app/", true},
      {"http://tarvio.app/", false},
      {"HTTPS://tarvio.app/", false},
      {"https://TARVIO.app/", false},
      {"https://www.TARVIO.APP/", false},
      {"https://www.tarvio.app:8443/", false},
      {"https://example.com/", false},
      {"https://tarvio.app.evil.example/", false},
      {"https://eviltarvio.app/", false},
      {" https://tarvio.app/", false},
      {"mailto:support@tarvio.app?subject=Hi", true},
      {"mailto:support@tarvio.app", false},
      {"mailto:support@tarvio.app.evil?x", false},
      {"mailto:other@tarvio.app?subject=x", false},
      // The host ends at "?" and "#" too, and user info or backslashes are refused.
      {"https://evil.example?.tarvio.app", false},
      {"https://evil.example#.tarvio.app", false},
      {"https://evil.example?x=.tarvio.app/", false},
      {"https://evil.example@x.tarvio.app", false},
      {"https://user@www.tarvio.app/", false},
      {"https://evil.example\\.tarvio.app", false},
      {"https://evil.example\\x.tarvio.app/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sc::external_url_allowed(c.url), c.allowed) << c.url;
}

class RecordingOpener : public platform::Opener {
 public:
  platform::Result<void> open_url(std::string_view url) override {
    opened.emplace_back(url);
    if (!fail_with.empty()) return platform::fail(platform::ErrorCode::Failed, fail_with);
    return {};
  }
  std::vector<std::string> opened;
  std::string fail_with;
};

// The browser must open the text that was checked: controls are cut or
// dropped on the way, spaces and non-ASCII text are rewritten by URL parsers.
TEST(ShellOpenExternal, RefusesTextTheBrowserWouldReadDifferently) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "https://evil.example\0.tarvio.app/"s,
      "https://tarvio.app/\0"s,
      "https://evil.example\t.tarvio.app/",
      "https://evil.example\n.tarvio.app/",
      "https://evil.example\r.tarvio.app/",
      "https://www.tarvio.app/\x7f",
      "https://www.tarvio.app/\x1b",
      "https://www.tarvio.app/a b",
      "https://evil.example\xEF\xBC\x8F.tarvio.app/",  // a full-width solidus
      "https://www.tarvio.app/caf\xC3\xA9",
      "mailto:support@tarvio.app?subject=\r\nBcc:x",
  };
  RecordingOpener opener;
  for (const auto& url : cases) {
    auto answer = sc::shell_open_external(url, opener);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error(), "blocked external url: " + url);
  }
  EXPECT_TRUE(opener.opened.empty());
  // What is allowed reaches the opener byte for byte.
  const std::string allowed = "https://www.tarvio.app/docs?q=a%20b#top";
  ASSERT_TRUE(sc::shell_open_external(allowed, opener));
  EXPECT_EQ(opener.opened, std::vector<std::string>{allowed});
}

TEST(ShellOpenExternal, OpensAllowedRefusesOthersAndPassesOpenerErrors) {
  RecordingOpener opener;
  EXPECT_TRUE(sc::shell_open_external("https://tarvio.app/help", opener));
  auto blocked = sc::shell_open_external("https://evil.example?.tarvio.app", opener);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "blocked external url: https://evil.example?.tarvio.app");
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://tarvio.app/help"});
  opener.fail_with = "No application is registered as handling this file";
  auto failed = sc::shell_open_external("mailto:support@tarvio.app?subject=x", opener);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No application is registered as handling this file");
}

// The sign-in page lives on the account service's own origin, which need not
// be one of the site's hosts (a loopback service in test builds).
TEST(ShellOpenExternal, AdmitsPagesOfTheAccountOriginOnly) {
  constexpr std::string_view origin = "http://127.0.0.1:47312";
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47312/login/?state=x", true},
      {"http://127.0.0.1:47312/", true},
      {"http://127.0.0.1:47312", false},
      {"http://127.0.0.1:473120/login", false},
      {"http://127.0.0.1:47312@evil.example/", false},
      {"http://127.0.0.1:47312.evil.example/", false},
      {"http://127.0.0.1:47312?x", false},
      {"HTTP://127.0.0.1:47312/login", false},
      {"http://127.0.0.1:9/login", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sc::account_page_allowed(c.url, origin), c.allowed) << c.url;
  EXPECT_FALSE(sc::account_page_allowed("/login", ""));
  RecordingOpener opener;
  EXPECT_TRUE(sc::shell_open_external("http://127.0.0.1:47312/login/?a=1", opener, origin));
  EXPECT_FALSE(sc::shell_open_external("http://127.0.0.1:47312/login/?a=1", opener));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"http://127.0.0.1:47312/login/?a=1"});
}

TEST(FillPlaceholders, FillsInOrderWithoutRescanningInsertedText) {
  using tarvio::core::placeholders::fill_placeholders;
  EXPECT_EQ(fill_placeholders("Failed: {key}", {{"key", "Ctrl+"}}), "Failed: Ctrl+");
  EXPECT_EQ(fill_placeholders("{a}{a}-{b}", {{"a", "1"}, {"b", "2"}}), "11-2");
  EXPECT_EQ(fill_placeholders("{a} {missing}", {{"a", "x"}}), "x {missing}");
  // An inserted "{a}" is not filled again by the same pair…
  EXPECT_EQ(fill_placeholders("{a}", {{"a", "{a}{a}"}}), "{a}{a}");
  // …but a later pair fills what an earlier one inserted.
  EXPECT_EQ(fill_placeholders("{a}", {{"a", "<{b}>"}, {"b", "B"}}), "<B>");
  EXPECT_EQ(fill_placeholders("{b}{a}", {{"a", "{b}"}, {"b", "x"}}), "xx");
  EXPECT_EQ(fill_placeholders("{{key}}", {{"key", "k"}}), "{k}");
  EXPECT_EQ(fill_placeholders("", {{"a", "b"}}), "");
  EXPECT_EQ(fill_placeholders("{}", {{"", "empty"}}), "empty");
}

TEST(DefaultQuickSavePath, JoinsTheDesktopWithASlash) {
  EXPECT_EQ(sc::settings_default_quick_save_path("/home/u/Desktop"), "/home/u/Desktop/Screenshot-$yyyyMMdd-HHmmss$.png");
  EXPECT_EQ(sc::settings_default_quick_save_path("/home/u/Schreibtisch"),
            "/home/u/Schreibtisch/Screenshot-$yyyyMMdd-HHmmss$.png");
  EXPECT_EQ(sc::settings_default_quick_save_path(""), "Screenshot-$yyyyMMdd-HHmmss$.png");
}

class ScriptedPicker : public platform::FolderPicker {
 public:
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    on_main = std::this_thread::get_id() == main_id;
    done(answer);
  }
  std::thread::id main_id;
  bool on_main = false;
  std::optional<std::string> answer;
};

TEST(ChooseQuickSaveDir, PicksOnTheMainThreadAndWaitsForTheAnswer) {
  ScriptedPicker picker;
  picker.main_id = std::this_thread::get_id();
  picker.answer = "/home/u/Bilder";
  std::mutex m;
  std::condition_variable cv;
  std::function<void()> posted;
  const platform::PostToMain post = [&](std::function<void()> fn) {
    std::lock_guard lock(m);
    posted = std::move(fn);
    cv.notify_all();
  };
  std::optional<std::string> got;
  std::thread worker([&] { got = sc::settings_choose_quick_save_dir(picker, post); });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return bool(posted); }));
  }
  posted();  // the "main thread" runs the picker
  worker.join();
  EXPECT_TRUE(picker.on_main);
  EXPECT_EQ(got, "/home/u/Bilder");
}

TEST(ChooseQuickSaveDir, DroppedTaskAnswersNull) {
  ScriptedPicker picker;
  EXPECT_EQ(sc::settings_choose_quick_save_dir(picker, [](std::function<void()>) {}), std::nullopt);
}

TEST(UpdateAutoCheck, OffOnlyInTestMode) {
  EXPECT_FALSE(sc::update_auto_check_enabled("1"));
  for (const char* v : {"true", "01", "", " 1", "1 "}) EXPECT_TRUE(sc::update_auto_check_enabled(v)) << v;
  EXPECT_TRUE(sc::update_auto_check_enabled(nullptr));
}

}  // namespace
