// SPDX-License-Identifier: MIT
#include "core/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "core/state.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace {

// Counts fsync calls made on threads that asked to be watched; every call
// still reaches the kernel. The test binary's own definition wins over libc's.
namespace fsync_probe {
// One flag per thread, false at first, so a sync made by a background thread is not counted
// against the thread under test.
thread_local bool watched = false;
// Atomic because several watched threads could call fsync at the same time.
std::atomic<int> calls{0};
void watch_this_thread(bool on) {
  watched = on;
  // Switching on starts a new count. Switching off keeps the old one, so a test can stop watching
  // first and read the result afterwards.
  if (on) calls = 0;
}
int calls_on_watched_threads() { return calls.load(); }
}  // namespace fsync_probe

}  // namespace

// Defined outside the namespaces with C linkage, so that callers of fsync are linked to it. It
// makes the system call directly, because calling fsync here would call this function again. The
// syscall wrapper returns -1 and sets errno on failure, so callers see errors as they would from
// libc.
extern "C" int fsync(int fd) {
  if (fsync_probe::watched) ++fsync_probe::calls;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using nlohmann::json;
using tarvio::core::config::Settings;

// Derived from the path of this source file, so the fixtures do not have to be copied beside the
// test binary.
const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

Settings from_text(std::string_view text) { return Settings::from_value(json::parse(text)); }

// `times` counts repeats of the unit, not bytes: repeat("图", 2) is two characters but six bytes.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The whole compact text is pinned, including the order of the keys, so adding, renaming or moving
// a setting shows up here.
TEST(Settings, DefaultsForEveryKey) {
  const Settings d = tarvio::core::config::default_settings();
  EXPECT_EQ(Settings::serialize(d),
            R"({"language":"en","theme":"system",)"
            R"("hotkeys":{"snip":"F1","pin":"F3","togglePins":"Shift+F3","toggleClickThrough":"Alt+Shift+X"},)"
            R"("output":{"jpegQuality":90,"namingTemplate":"Screenshot-{timestamp}","quickSavePath":""},)"
            R"("behavior":{"cancelOnBlur":true,"restorePinCount":1,"historyCount":50,"launchAtLogin":false,)"
            R"("ocrEnabled":true,"frameShot":false,"frameShotFrame":"macbook"},)"
            R"("sync":{"enabled":false,"serverUrl":"","username":"","remoteDir":"Tarvio"}})");
  // A root that is not an object, or a group of the wrong type, counts as empty: the full default
  // record comes back and nothing is thrown.
  for (auto root : {"[]", "3", "null", "\"x\"", "{}", R"({"hotkeys":[],"output":1,"sync":null})"}) {
    EXPECT_EQ(from_text(root), d) << root;
  }
}

// One candidate document and the single value to look at in the normalised result.
struct KeyCase {
  const char* json_text;     // the candidate document
  const char* pointer;       // where to read the result in to_value()
  json expected;
};

// A refused value takes its default and is not moved to the nearest limit: jpegQuality 100 stays,
// but 101 gives 90, and historyCount 201 gives 50, not 200. Numbers must be written as integers,
// so 80.0 and 8e1 are refused although they are whole. Booleans are not read from 0, 1 or "true".
// Most texts are trimmed and fall back when blank, but theme must match exactly, so " dark" gives
// "system". Hotkeys are only trimmed here, not checked for meaning.
TEST(Settings, AcceptedAndRefusedValuesPerKey) {
  const KeyCase cases[] = {
      {R"({"theme":"dark"})", "/theme", "dark"},
      {R"({"theme":"light"})", "/theme", "light"},
      {R"({"theme":"Dark"})", "/theme", "system"},
      {R"({"theme":" dark"})", "/theme", "system"},
      {R"({"theme":"system"})", "/theme", "system"},
      {R"({"theme":1})", "/theme", "system"},
      {R"({"output":{"jpegQuality":100}})", "/output/jpegQuality", 100},
      {R"({"output":{"jpegQuality":0}})", "/output/jpegQuality", 0},
      {R"({"output":{"jpegQuality":101}})", "/output/jpegQuality", 90},
      {R"({"output":{"jpegQuality":-1}})", "/output/jpegQuality", 90},
      {R"({"output":{"jpegQuality":80.5}})", "/output/jpegQuality", 90},
      {R"({"output":{"jpegQuality":80.0}})", "/output/jpegQuality", 90},
      {R"({"output":{"jpegQuality":8e1}})", "/output/jpegQuality", 90},
      {R"({"output":{"jpegQuality":"80"}})", "/output/jpegQuality", 90},
      {R"({"output":{"jpegQuality":18446744073709551615}})", "/output/jpegQuality", 90},
      {R"({"behavior":{"restorePinCount":20}})", "/behavior/restorePinCount", 20},
      {R"({"behavior":{"restorePinCount":21}})", "/behavior/restorePinCount", 1},
      {R"({"behavior":{"historyCount":0}})", "/behavior/historyCount", 0},
      {R"({"behavior":{"historyCount":200}})", "/behavior/historyCount", 200},
      {R"({"behavior":{"historyCount":201}})", "/behavior/historyCount", 50},
      {R"({"behavior":{"cancelOnBlur":false}})", "/behavior/cancelOnBlur", false},
      {R"({"behavior":{"cancelOnBlur":0}})", "/behavior/cancelOnBlur", true},
      {R"({"behavior":{"launchAtLogin":true}})", "/behavior/launchAtLogin", true},
      {R"({"behavior":{"launchAtLogin":"true"}})", "/behavior/launchAtLogin", false},
      {R"({"behavior":{"ocrEnabled":false}})", "/behavior/ocrEnabled", false},
      {R"({"behavior":{"frameShot":true}})", "/behavior/frameShot", true},
      {R"({"behavior":{"frameShotFrame":" pixel "}})", "/behavior/frameShotFrame", "pixel"},
      {R"({"behavior":{"frameShotFrame":"  "}})", "/behavior/frameShotFrame", "macbook"},
      {R"({"hotkeys":{"snip":"  Ctrl+K\t"}})", "/hotkeys/snip", "Ctrl+K"},
      {R"({"hotkeys":{"pin":""}})", "/hotkeys/pin", "F3"},
      {R"({"hotkeys":{"togglePins":"   "}})", "/hotkeys/togglePins", "Shift+F3"},
      {R"({"hotkeys":{"toggleClickThrough":7}})", "/hotkeys/toggleClickThrough", "Alt+Shift+X"},
      // Unicode white space (ideographic space, no-break space) is trimmed too.
      {"{\"hotkeys\":{\"snip\":\"\u3000F2\u00a0\"}}", "/hotkeys/snip", "F2"},
      {R"({"hotkeys":{"snip":"not validated here"}})", "/hotkeys/snip", "not validated here"},
      {R"({"output":{"namingTemplate":""}})", "/output/namingTemplate", "Screenshot-{timestamp}"},
      {R"({"output":{"quickSavePath":"  /tmp/a.png  "}})", "/output/quickSavePath", "/tmp/a.png"},
      {R"({"output":{"quickSavePath":5}})", "/output/quickSavePath", ""},
      {R"({"sync":{"enabled":true}})", "/sync/enabled", true},
      {R"({"sync":{"enabled":1}})", "/sync/enabled", false},
      {R"({"sync":{"serverUrl":" https://h/ "}})", "/sync/serverUrl", "https://h/"},
      {R"({"sync":{"username":" me "}})", "/sync/username", "me"},
      {R"({"sync":{"username":[]}})", "/sync/username", ""},
      {R"({"unknown":1,"hotkeys":{"other":2}})", "/hotkeys/snip", "F1"},
  };
  for (const auto& c : cases) {
    auto value = Settings::to_value(from_text(c.json_text));
    // Reading through to_value() checks the key names on the way out as well as on the way in.
    EXPECT_EQ(value.at(json::json_pointer(c.pointer)), c.expected) << c.json_text;
  }
}

// What took its default although the value held something: a writer of the
// file would lose it. Trimmed and shortened texts, missing and unknown keys
// and the legacy folder key lose nothing the rules keep.
TEST(Settings, RefusedKeysNameWhatTookItsDefault) {
  using Keys = std::vector<std::string>;
  // Keys come back in the order of the record, not of the document: `theme` before `language` in
  // the text is still reported as language, theme. A group of the wrong type is named once,
  // without its members, and a root that is not an object gives a single empty name. The
  // 100-character template is shortened, so it is not listed. The legacy folder key is listed only
  // when its own value is unusable, as with the number 3.
  const std::pair<std::string, Keys> cases[] = {
      {R"({})", {}},
      {R"({"theme":"system","hotkeys":{"snip":" Ctrl+K "},"sync":{"remoteDir":" Tarvio/ "}})", {}},
      {R"({"output":{"namingTemplate":")" + repeat("n", 100) + R"("},"unknown":[1]})", {}},
      {R"({"output":{"quickSaveDir":"/d"}})", {}},
      {R"({"theme":"Dark","language":"EN"})", {"language", "theme"}},
      {R"({"output":{"jpegQuality":101}})", {"output.jpegQuality"}},
      {R"({"output":{"jpegQuality":"80","quickSavePath":5,"quickSaveDir":3}})",
       {"output.jpegQuality", "output.quickSavePath", "output.quickSaveDir"}},
      {R"({"hotkeys":{"pin":"","snip":null}})", {"hotkeys.snip", "hotkeys.pin"}},
      {R"({"sync":{"remoteDir":"/abs","enabled":1,"username":[]}})",
       {"sync.enabled", "sync.username", "sync.remoteDir"}},
      {R"({"behavior":"x","hotkeys":[]})", {"hotkeys", "behavior"}},
      {R"([{"theme":"dark"}])", {""}},
      {R"(null)", {""}},
      {R"("text")", {""}},
  };
  for (const auto& [text, keys] : cases) {
    EXPECT_EQ(tarvio::core::config::refused_keys(json::parse(text)), keys) << text;
  }
}

// Limits count characters, not bytes, so a multi-byte text is not cut short or split inside a
// character. With "图" the limit of 80 leaves 240 bytes.
TEST(Settings, LimitsCountUnicodeScalarValues) {
  struct LimitCase {
    const char* group;
    const char* key;
    std::size_t limit;
  };
  const LimitCase cases[] = {
      {"output", "namingTemplate", 80}, {"output", "quickSavePath", 240},
      {"behavior", "frameShotFrame", 40}, {"sync", "serverUrl", 500},
      {"sync", "username", 120},
  };
  // One-, two-, three- and four-byte characters.
  for (std::string_view unit : {"a", "é", "图", "😀"}) {
    for (const auto& c : cases) {
      // Twenty characters too many: for namingTemplate 100 go in and the first 80 remain. Too long
      // a text is shortened, not replaced by its default.
      json candidate = {{c.group, {{c.key, repeat(unit, static_cast<int>(c.limit) + 20)}}}};
      auto value = Settings::to_value(Settings::from_value(candidate));
      EXPECT_EQ(value[c.group][c.key], repeat(unit, static_cast<int>(c.limit)))
          << c.key << " with " << unit;
      // A text of exactly the limit must come through unchanged, which catches a limit that is off
      // by one.
      json exact = {{c.group, {{c.key, repeat(unit, static_cast<int>(c.limit))}}}};
      EXPECT_EQ(Settings::to_value(Settings::from_value(exact))[c.group][c.key],
                exact[c.group][c.key]);
    }
  }
}

TEST(Settings, LanguageTags) {
  // The accepted shape is two or three lowercase letters, optionally followed by one hyphen and
  // two to eight ASCII letters or digits. "en-abcdefgh" is at the upper limit with eight.
  for (auto tag : {"en", "zh-CN", "zh-cn", "de", "pt-BR", "es-419", "fr", "haw", "en-abcdefgh"}) {
    EXPECT_EQ(Settings::from_value({{"language", tag}}).language, tag) << tag;
  }
  // Just outside that shape: nine characters after the hyphen, one letter, four letters, an
  // underscore, two hyphens, capitals in front. Spaces are not trimmed here, unlike in most other
  // texts, so " en" is refused.
  for (auto tag : {"EN", "zh_CN", "zh-Hans-CN", "en-", "-en", "zh--CN", " en", "en ", "e",
                   "engl", "en-a", "en-abcdefghi", "Zh-CN", "en-é1", ""}) {
    EXPECT_EQ(Settings::from_value({{"language", tag}}).language, "en") << tag;
  }
  EXPECT_EQ(Settings::from_value({{"language", 5}}).language, "en");
  // Compares whole records, so reading a language must leave every other field at its default.
  EXPECT_EQ(from_text(R"({"language":"zh-CN"})"),
            [] { Settings s; s.language = "zh-CN"; return s; }());
}

// The path is trimmed, then judged by its parts between slashes. Empty parts in the middle or at
// the end are dropped, so "Shots//2024/" becomes "Shots/2024". A leading slash, or a part that is
// exactly "." or "..", refuses the whole path instead of being resolved. A backslash is an
// ordinary character, spaces inside a part stay, and "..." is a valid name.
TEST(Settings, RemoteDirRule) {
  const std::pair<json, std::string> cases[] = {
      {"a/b/", "a/b"},         {"a//b", "a/b"},           {"Shots//2024/", "Shots/2024"},
      {"  team/shots  ", "team/shots"}, {"/a", "Tarvio"},  {"/abs", "Tarvio"},
      {".", "Tarvio"},         {"a/./b", "Tarvio"},       {"a/../b", "Tarvio"},
      {"..", "Tarvio"},        {"", "Tarvio"},            {"   ", "Tarvio"},
      {"a\\b", "a\\b"},        {"a/ b /c", "a/ b /c"},    {"x/...", "x/..."},
      {42, "Tarvio"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Settings::from_value({{"sync", {{"remoteDir", input}}}}).sync.remoteDir, expected)
        << input;
  }
}

// The old key named a folder; the new one holds a full path pattern. The folder is used only when
// quickSavePath is missing, blank or not a text, and it is joined with "/" and the default
// pattern, even after a trailing backslash. The limit of 240 applies to the joined text: 239
// characters plus the slash fill it, so nothing of the pattern is left.
TEST(Settings, LegacyQuickSaveDir) {
  const std::pair<json, std::string> cases[] = {
      {{{"quickSaveDir", "D:\\Shots"}}, "D:\\Shots/Screenshot-$yyyyMMdd-HHmmss$.png"},
      {{{"quickSaveDir", "D:\\Shots\\"}}, "D:\\Shots\\/Screenshot-$yyyyMMdd-HHmmss$.png"},
      {{{"quickSaveDir", " /home/u/Pictures "}}, "/home/u/Pictures/Screenshot-$yyyyMMdd-HHmmss$.png"},
      {{{"quickSaveDir", "/d"}, {"quickSavePath", "/p/x.png"}}, "/p/x.png"},
      {{{"quickSaveDir", "/d"}, {"quickSavePath", "  "}}, "/d/Screenshot-$yyyyMMdd-HHmmss$.png"},
      {{{"quickSaveDir", "/d"}, {"quickSavePath", 3}}, "/d/Screenshot-$yyyyMMdd-HHmmss$.png"},
      {{{"quickSaveDir", "   "}}, ""},
      {{{"quickSaveDir", 1}}, ""},
      {{{"quickSaveDir", repeat("d", 239)}}, repeat("d", 239) + "/"},
  };
  for (const auto& [output, expected] : cases) {
    auto record = Settings::from_value({{"output", output}});
    EXPECT_EQ(record.output.quickSavePath, expected) << output;
    // The old key is read but not written back, so a saved file holds only the new one.
    EXPECT_EQ(Settings::to_pretty_json(record).find("quickSaveDir"), std::string::npos);
  }
}

TEST(Settings, GoldenPrettyFile) {
  const auto golden = test_support::read_file(kFixtures / "settings_pretty.json");
  // Fatal, because parsing an empty text below would throw and hide the real cause, a fixture that
  // was not found.
  ASSERT_FALSE(golden.empty()) << "missing fixture settings_pretty.json";
  auto record = Settings::from_value(json::parse(golden));
  // The fixture's URL holds quotes, a backslash, a control character and a tab, which are the
  // characters that need escaping in JSON.
  EXPECT_EQ(record.sync.serverUrl, "https://dav.example/\"q\"\\x\x01\tz");
  // Reading the fixture and printing it again must give the same bytes, so the indentation, the
  // key order and the end of the file are pinned.
  EXPECT_EQ(Settings::to_pretty_json(record), golden);
  // The compact form carries the same escaping and no white space between tokens.
  EXPECT_NE(Settings::serialize(record).find(R"("serverUrl":"https://dav.example/\"q\"\\x\u0001\tz")"),
            std::string::npos);
  EXPECT_NE(Settings::serialize(record).find(R"("namingTemplate":"截图-{timestamp}")"),
            std::string::npos);
  EXPECT_EQ(tarvio::core::config::serialize_sync_config(record.sync),
            R"({"enabled":true,"serverUrl":"https://dav.example/\"q\"\\x\u0001\tz",)"
            R"("username":"ünï","remoteDir":"team/shots"})");
  EXPECT_EQ(Settings::from_value(Settings::to_value(record)), record);
}

TEST(Settings, StringOr) {
  using tarvio::core::config::string_or;
  EXPECT_EQ(string_or(" x ", "d"), "x");
  // Only the value is trimmed. The fallback comes back exactly as given, spaces included.
  EXPECT_EQ(string_or(" ", " d "), " d ");
  EXPECT_EQ(string_or(nullptr, "d"), "d");
}

// The steps build on each other: each one changes the environment left by the step before, going
// from the most specific source to the last resort.
TEST(ConfigPath, EnvironmentOverrideThenRoamingData) {
  test_support::EnvGuard env;
  env.set("HOME", "/home/u");
  env.unset("XDG_CONFIG_HOME");
  // The override is taken literally. Unlike the texts inside the settings, it keeps its outer
  // spaces, since they can be part of a file name.
  env.set("E2E_CONFIG_PATH", " /tmp/x/my settings ");
  EXPECT_EQ(tarvio::core::config::config_path(), " /tmp/x/my settings ");
  // An empty override counts as not set, so the path falls back to .config under HOME.
  env.set("E2E_CONFIG_PATH", "");
  EXPECT_EQ(tarvio::core::config::config_path(), "/home/u/.config/tarvio_app/config.json");
  env.set("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(tarvio::core::config::config_path(), "/xdg/tarvio_app/config.json");
  env.unset("XDG_CONFIG_HOME");
  // With neither variable left there is no base folder, and the result is a relative path.
  env.unset("HOME");
  EXPECT_EQ(tarvio::core::config::config_path(), "tarvio_app/config.json");
}

// Points the configuration at a file in a temporary folder. The two folders above the file do not
// exist at first, so a first save has to make them, and tests that write the file themselves must
// create them beforehand.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("E2E_CONFIG_PATH", path_.string()); }
  test_support::TempDir dir_;
  // Uses dir_, so it must stay declared after it; members are initialised in the order of their
  // declaration.
  std::filesystem::path path_ = dir_ / "nested/deeper/config.json";
  test_support::EnvGuard env_;
};

TEST_F(SettingsFile, LoadReadsOneJsonValueOrFallsBackToDefaults) {
  auto state = tarvio::core::config::load_app_state();
  EXPECT_EQ(state.config_path, path_);
  EXPECT_EQ(tarvio::core::config::settings_snapshot(state), tarvio::core::config::default_settings());
  EXPECT_FALSE(std::filesystem::exists(path_)) << "loading must never create the file";

  std::filesystem::create_directories(path_.parent_path());
  // The file must hold exactly one JSON value. White space may follow it, but text or a second
  // value makes the whole file unusable, so `theme` falls back even though the first value alone
  // would be valid. A byte that is not valid UTF-8 has the same effect.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"theme\":\"dark\"}\n\n \r\n\t", "dark"},
      {"{\"theme\":\"dark\"}\ntrailing text", "system"},
      {"{\"theme\":\"dark\"}{}", "system"},
      {"{\"theme\":\"da\xff\"}", "system"},
      // A byte-order mark before the value is accepted; anywhere else it is not JSON.
      {"\xEF\xBB\xBF{\"theme\":\"dark\"}", "dark"},
      {"\xEF\xBB\xBF\n{\"theme\":\"dark\"}\n", "dark"},
      {"{\"theme\":\"dark\"}\xEF\xBB\xBF", "system"},
      {"", "system"},
  };
  for (const auto& [text, theme] : cases) {
    test_support::write_file(path_, text);
    EXPECT_EQ(tarvio::core::config::settings_snapshot(tarvio::core::config::load_app_state()).theme, theme)
        << text;
  }
}

// Whatever the file holds, loading ends in a record (and a reason or the
// refused keys), never in an exception; a save after it neither.
TEST_F(SettingsFile, HostileFilesNeverEndTheProcess) {
  std::filesystem::create_directories(path_.parent_path());
  using Keys = std::vector<std::string>;
  // The expected outcome has three parts: what the record holds, why the file could not be read,
  // and which keys were refused. An unreadable file gives the full defaults and a reason. A
  // readable one loses only the keys that do not fit, so with a jpegQuality of 1e309, too large
  // for a double, `theme` is still taken from the file. The NUL cases give std::string its length,
  // 17, because a plain literal would end at the NUL; in the first, the 16 characters of the
  // object put it at offset 16.
  struct Case {
    const char* name;
    std::string text;
    std::string theme;           // what the record holds afterwards
    std::int64_t quality;
    std::string problem_start;   // empty: the file was read
    Keys refused;
  } cases[] = {
      {"number beyond a double", R"({"theme":"dark","output":{"jpegQuality":1e309}})", "dark", 90, "",
       {"output.jpegQuality"}},
      {"negative beyond a double", R"({"behavior":{"historyCount":-1e400},"output":{"jpegQuality":70}})", "system",
       70, "", {"behavior.historyCount"}},
      {"400 digits", R"({"output":{"jpegQuality":1)" + std::string(400, '0') + "}}", "system", 90, "",
       {"output.jpegQuality"}},
      {"huge number in an unknown key", R"({"theme":"light","x":[1e999,-1e999]})", "light", 90, "", {}},
      {"deep nesting", R"({"theme":"dark","x":)" + std::string(300, '[') + std::string(300, ']') + "}", "system", 90,
       "nested deeper than 256 levels", {}},
      {"half a million brackets", std::string(500000, '['), "system", 90, "nested deeper than 256 levels", {}},
      {"top-level array", R"([{"theme":"dark"}])", "system", 90, "", {""}},
      {"top-level number", "1e309", "system", 90, "", {""}},
      {"wrong types", R"({"theme":"dark","hotkeys":5,"output":{"jpegQuality":"80"}})", "dark", 90, "",
       {"hotkeys", "output.jpegQuality"}},
      {"invalid UTF-8", "{\"theme\":\"dark\",\"language\":\"\xc3\x28\"}", "system", 90, "parse error at line 1, column ", {}},
      {"a NUL byte after the value", std::string("{\"theme\":\"dark\"}\0", 17), "system", 90,
       "NUL byte at offset 16", {}},
      {"a NUL byte in a text", std::string("{\"theme\":\"da\0rk\"}", 17), "system", 90, "parse error at line 1, column ",
       {}},
  };
  for (const auto& c : cases) {
    // Adds the case's name to each failure message in this round.
    SCOPED_TRACE(c.name);
    test_support::write_file(path_, c.text);
    auto loaded = tarvio::core::config::load_app_state();
    const auto record = tarvio::core::config::settings_snapshot(loaded);
    EXPECT_EQ(record.theme, c.theme);
    EXPECT_EQ(record.output.jpegQuality, c.quality);
    if (c.problem_start.empty()) {
      EXPECT_EQ(loaded.load_problem, std::nullopt);
    } else {
      ASSERT_TRUE(loaded.load_problem.has_value());
      // Only the start is compared, because the rest of a parse message is the parser's own
      // wording.
      EXPECT_TRUE(loaded.load_problem->starts_with(c.problem_start)) << *loaded.load_problem;
    }
    EXPECT_EQ(loaded.refused_keys, c.refused);
    // A save reads the file again before it writes.
    const auto saved = tarvio::core::config::save(loaded, Settings::to_value(record));
    // A save is turned down exactly when the file could not be read. Refused keys alone do not
    // stop it.
    EXPECT_EQ(saved.written.has_value(), c.problem_start.empty());
  }
}

// Only a regular file of sane size is read: a link to /dev/zero would be read
// until memory runs out and a FIFO would hang the start. Each gives the
// defaults with a reason for the log, and the file itself is left alone, by
// a save too: it may hold the user's settings, which the defaults would
// replace.
TEST_F(SettingsFile, UnusableFilesGiveDefaultsAndAReasonAndStayUntouched) {
  std::filesystem::create_directories(path_.parent_path());
  // The folder exists here but the file does not, and that must not count as a problem.
  auto state = tarvio::core::config::load_app_state();
  EXPECT_EQ(state.load_problem, std::nullopt) << "a missing file is a first start, not a problem";

  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path_); }, "not a regular file"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, "not a regular file"},
      {"folder", [&] { std::filesystem::create_directory(path_); }, "not a regular file"},
      {"2 MiB file",
       [&] {
         test_support::write_file(path_, "{\"theme\":\"dark\"}");
         // Grows the file to 2097152 bytes, over the limit of 1048576. It starts with a valid
         // object, so defaults in the result show that this start was not used.
         std::filesystem::resize_file(path_, 2 * 1024 * 1024);
       },
       "larger than 1048576 bytes"},
      {"not JSON", [&] { test_support::write_file(path_, "{\"theme\":"); },
       "parse error at line 1, column 10: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      {"trailing comma", [&] { test_support::write_file(path_, "{\"theme\": \"dark\",\n}"); },
       "parse error at line 2, column 1: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
  };
  for (const auto& c : cases) {
    // Clears what the last case left, whatever its kind. For a link this removes the link and not
    // what it points to.
    std::filesystem::remove_all(path_);
    c.make();
    // symlink_status looks at the link itself instead of following it, so the link to /dev/zero is
    // recorded as a link. The size is asked for only when the path is a regular file, since the
    // other kinds have no meaningful one.
    const auto kind = std::filesystem::symlink_status(path_).type();
    const auto size = kind == std::filesystem::file_type::regular ? std::filesystem::file_size(path_) : 0;
    auto loaded = tarvio::core::config::load_app_state();
    EXPECT_EQ(tarvio::core::config::settings_snapshot(loaded), tarvio::core::config::default_settings()) << c.name;
    EXPECT_EQ(loaded.load_problem, c.reason) << c.name;

    auto saved = tarvio::core::config::save(loaded, {{"theme", "light"}});
    ASSERT_FALSE(saved.written.has_value()) << c.name;
    // The error names the file, says it is kept, and repeats the reason given on loading.
    EXPECT_EQ(saved.written.error().message, path_.string() + " cannot be read, so it is kept as it is: " + c.reason);
    // Writing a new file over the path would have turned the link, FIFO or folder into a regular
    // file.
    EXPECT_EQ(std::filesystem::symlink_status(path_).type(), kind) << c.name;
    if (kind == std::filesystem::file_type::regular) {
      EXPECT_EQ(std::filesystem::file_size(path_), size) << c.name;
    }
    // The refusal comes without leaving a temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nested/deeper/config.json.tmp")) << c.name;
  }

  // Mended by hand, the file is replaced again; an empty one holds nothing to lose.
  for (const char* text : {"{\"theme\": \"dark\"}", " \n"}) {
    std::filesystem::remove_all(path_);
    test_support::write_file(path_, text);
    auto loaded = tarvio::core::config::load_app_state();
    EXPECT_EQ(loaded.load_problem, std::nullopt) << text;
    EXPECT_TRUE(tarvio::core::config::save(loaded, {{"theme", "light"}}).written.has_value()) << text;
  }
}

// Settings, the upload queue and the logs are the user's own: other users on
// the machine may not read them.
TEST_F(SettingsFile, SavedFileAndTheFoldersItMadeArePrivate) {
  auto state = tarvio::core::config::load_app_state();
  ASSERT_TRUE(tarvio::core::config::save(state, {{"theme", "dark"}}).written.has_value());
  // Keeps only the read, write and execute bits for owner, group and others, so the result
  // compares directly with an octal mode.
  auto mode = [](const std::filesystem::path& p) {
    return static_cast<unsigned>(std::filesystem::status(p).permissions() & std::filesystem::perms::all);
  };
  EXPECT_EQ(mode(path_), 0600u);
  EXPECT_EQ(mode(dir_ / "nested/deeper"), 0700u);
  // Both folders the save made are checked, not only the one that holds the file.
  EXPECT_EQ(mode(dir_ / "nested"), 0700u);
  // A temporary left over from an earlier run does not pass its mode on.
  test_support::write_file(dir_ / "nested/deeper/config.json.tmp", "old");
  // The leftover is opened up to everyone. If a save wrote into it and kept its mode, the settings
  // file would end up readable by others.
  std::filesystem::permissions(dir_ / "nested/deeper/config.json.tmp", std::filesystem::perms::all);
  ASSERT_TRUE(tarvio::core::config::save(state, {{"theme", "light"}}).written.has_value());
  EXPECT_EQ(mode(path_), 0600u);
}

// settings_save runs on the main thread: the save must not wait for the disk.
TEST_F(SettingsFile, SaveDoesNotSyncTheDiskOnTheCallingThread) {
  auto state = tarvio::core::config::load_app_state();
  // Switched on after loading and off right after the save, so only syncs made by save() on this
  // thread are counted. One made on another thread is not counted and is allowed.
  fsync_probe::watch_this_thread(true);
  auto outcome = tarvio::core::config::save(state, {{"theme", "dark"}});
  fsync_probe::watch_this_thread(false);
  ASSERT_TRUE(outcome.written.has_value());
  EXPECT_EQ(fsync_probe::calls_on_watched_threads(), 0);
  // The content must be complete when save() returns, even though this thread did not wait for the
  // disk.
  EXPECT_EQ(test_support::read_file(path_), Settings::to_pretty_json(outcome.record));
}

// The returned record, the record in memory, the file and a later load must all agree. The input
// uses the legacy folder key, so what they agree on is the normalised record and not the candidate
// as it was passed in.
TEST_F(SettingsFile, SaveCreatesFoldersWritesPrettyFileAndUpdatesRecord) {
  auto state = tarvio::core::config::load_app_state();
  auto outcome = tarvio::core::config::save(state, {{"theme", "light"}, {"output", {{"quickSaveDir", "/d"}}}});
  ASSERT_TRUE(outcome.written.has_value()) << outcome.written.error().message;
  EXPECT_EQ(outcome.record.theme, "light");
  EXPECT_EQ(tarvio::core::config::settings_snapshot(state), outcome.record);
  EXPECT_EQ(test_support::read_file(path_), Settings::to_pretty_json(outcome.record));
  // The temporary file must be gone after a successful save.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nested/deeper/config.json.tmp"));
  EXPECT_EQ(tarvio::core::config::settings_snapshot(tarvio::core::config::load_app_state()), outcome.record);
}

TEST_F(SettingsFile, FailedSaveReturnsErrorKeepsOldFileAndStillReplacesRecord) {
  auto state = tarvio::core::config::load_app_state();
  ASSERT_TRUE(tarvio::core::config::save(state, {{"theme", "dark"}}).written.has_value());
  // The first save gives the file known content, so the failed one can be shown to have changed
  // nothing.
  const auto before = test_support::read_file(path_);
  // A folder where the temporary file should go makes the write fail, even as root.
  std::filesystem::create_directory(dir_ / "nested/deeper/config.json.tmp");

  auto outcome = tarvio::core::config::save(state, {{"theme", "light"}});
  ASSERT_FALSE(outcome.written.has_value());
  // The error carries the I/O code and names the temporary file, which is the path that could not
  // be written.
  EXPECT_EQ(outcome.written.error().code, platform::ErrorCode::Io);
  EXPECT_NE(outcome.written.error().message.find("config.json.tmp"), std::string::npos);
  EXPECT_EQ(test_support::read_file(path_), before);
  // The record in memory is replaced even when writing fails, so the new theme applies while the
  // file still holds the old one. Until a later save succeeds, a reload would bring back "dark".
  EXPECT_EQ(tarvio::core::config::settings_snapshot(state).theme, "light");
  EXPECT_EQ(outcome.record.theme, "light");
}

// Finds out the temporary name indirectly: a folder is placed at the expected path, and the save
// fails only if that is the path it tries to write.
TEST(SettingsTempPath, ExtensionReplacedByJsonTmp) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  // Only the last extension is replaced, so "a.b.conf" gives "a.b.json.tmp", and a name without an
  // extension simply gets the ending added.
  for (auto [name, tmp] : {std::pair{"settings", "settings.json.tmp"},
                           std::pair{"a.b.conf", "a.b.json.tmp"}}) {
    env.set("E2E_CONFIG_PATH", (dir / name).string());
    auto state = tarvio::core::config::load_app_state();
    std::filesystem::create_directory(dir / tmp);
    EXPECT_FALSE(tarvio::core::config::save(state, json::object()).written.has_value()) << tmp;
    // The failed save must not have created the settings file by some other way.
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
}

}  // namespace
