// SPDX-License-Identifier: MIT
// The built console program as a script meets it: exit codes and the exact
// texts on each stream, with no display and no session bus.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_exec.hpp"
#include "core/config.hpp"
#include "test_support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

std::string slurp(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

class Console : public ::testing::Test {
 protected:
  Console() {
    // Readable by an unprivileged user too (the read-only folder case).
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(config_home());
  }

  fs::path config_home() const { return dir / "config"; }
  fs::path settings_file() const { return config_home() / "tarvio_app" / "config.json"; }
  fs::path snapshot_file() const { return config_home() / "tarvio_app" / "account-snapshot.json"; }

  // No DISPLAY, no session bus, a private home; as `as_uid` when given.
  Outcome run(std::vector<std::string> args, std::optional<uid_t> as_uid = {}) {
    std::vector<std::string> env = {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + config_home().string(),
                                    "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    args.insert(args.begin(), TARVIO_CONSOLE);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      if (as_uid && (::setgroups(0, nullptr) != 0 || ::setgid(*as_uid) != 0 || ::setuid(*as_uid) != 0)) ::_exit(125);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome outcome;
    outcome.out = slurp(out[0]);
    outcome.err = slurp(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  // As run(), in a mount namespace of the run's own: `prepare` mounts there
  // first (the mounts end with the run), and what the settings folder holds
  // afterwards is read there too. `prepare` answers why it failed, or "".
  struct Private {
    std::string setup;  // why the namespace or `prepare` failed
    Outcome outcome;
    std::string listing;  // the settings folder's names, sorted
    std::string settings;
  };
  Private run_with_private_mounts(std::vector<std::string> args, const std::function<std::string()>& prepare,
                                  std::optional<uid_t> as_uid = {}) {
    int report[2];
    EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      nlohmann::json seen;
      std::string setup = enter_private_mounts();
      if (setup.empty()) setup = prepare();
      seen["setup"] = setup;
      if (setup.empty()) {
        const Outcome outcome = run(std::move(args), as_uid);
        seen["code"] = outcome.code;
        seen["out"] = outcome.out;
        seen["err"] = outcome.err;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(settings_file().parent_path())) {
          names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::string listing;
        for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
        seen["listing"] = listing;
        seen["settings"] = read_file(settings_file());
      }
      const std::string text = seen.dump();
      const bool sent = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    const std::string text = slurp(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Private got;
    const auto seen = nlohmann::json::parse(text, nullptr, false);
    if (seen.is_discarded() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      got.setup = "the run in its own mount namespace ended without a report: " + text;
      return got;
    }
    got.setup = seen["setup"];
    if (!got.setup.empty()) return got;
    got.outcome = {seen["code"], seen["out"], seen["err"]};
    got.listing = seen["listing"];
    got.settings = seen["settings"];
    return got;
  }

  // A mount namespace for this process alone; as an ordinary user inside a
  // user namespace that keeps its uid, so the console runs without rights
  // it did not have.
  static std::string enter_private_mounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("cannot make a mount namespace (needs root or user namespaces): ") + std::strerror(errno);
    }
    if (uid != 0) {
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return {};
  }

  test_support::TempDir dir;
};

// Why a mount failed, or "".
std::string mounted(const char* what, int result) {
  return result == 0 ? std::string() : std::string(what) + ": " + std::strerror(errno);
}

const std::string kUsage = std::string(tarvio::cli_exec::kUsage) + "\n";
const std::string kHint = "用 tarvio help 查看用法。\n";

TEST_F(Console, UsageAndParseErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{}, 2, kUsage, ""},
      {{"help"}, 0, kUsage, ""},
      {{"bogus"}, 2, "", "参数错误: 未知子命令: bogus\n" + kHint},
      {{"--cli"}, 2, "", "参数错误: --cli 需要一个子命令\n" + kHint},
      {{"snip", "--rect", "1,2,3"}, 2, "", "参数错误: --rect 需要格式 x,y,w,h(数字),收到:「1,2,3」\n" + kHint},
      {{"unpin"}, 2, "", "参数错误: unpin 需要 --all(单图 unpin 暂不支持)\n" + kHint},
      {{"auth", "foo"}, 1, "", "auth 未知动作: foo(支持 status | login | logout)\n"},
      {{"pin", "photo"}, 1, "", "无法读取图片:photo: The image format could not be determined\n"},
      {{"pin", "missing.png"}, 1, "", "无法读取图片:missing.png: No such file or directory\n"},
      {{"snip"}, 1, "", "snip 失败: 无法捕获屏幕\n"},
      {{"snip", "\xff"}, 2, "", "参数错误: 参数不是有效的 UTF-8 文本\n" + kHint},
  };
  for (const auto& c : cases) {
    const auto got = run(c.args);
    const std::string name = c.args.empty() ? "<none>" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(got.code, c.code) << name;
    EXPECT_EQ(got.out, c.out) << name;
    EXPECT_EQ(got.err, c.err) << name;
  }
  EXPECT_EQ(std::count(tarvio::cli_exec::kUsage.begin(), tarvio::cli_exec::kUsage.end(), '\n'), 10);
}

// A console start loads the console's libraries only: no toolkit, web view
// or Secret Service client (that one is a module loaded for account commands).
TEST(ConsoleProgram, LoadsNoToolkitLibraries) {
  std::FILE* ldd = ::popen((std::string("ldd ") + TARVIO_CONSOLE).c_str(), "r");
  ASSERT_NE(ldd, nullptr);
  std::string listing;
  char line[512];
  while (std::fgets(line, sizeof line, ldd)) listing += line;
  ASSERT_EQ(::pclose(ldd), 0) << listing;
  for (const char* heavy : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libsecret", "libglib", "libtesseract"}) {
    EXPECT_EQ(listing.find(heavy), std::string::npos) << heavy << " in\n" << listing;
  }
}

TEST_F(Console, PinOfAnUnreadableFileStartsNothing) {
  write_file(dir / "anim.gif", "GIF89a");
  write_file(dir / "broken.PNG", "not a png");
  auto got = run({"pin", "anim.gif"});
  EXPECT_EQ(got.code, 1);
  EXPECT_TRUE(got.err.starts_with("无法读取图片:anim.gif: ")) << got.err;
  got = run({"pin", "broken.PNG"});
  EXPECT_EQ(got.code, 1);
  EXPECT_TRUE(got.err.starts_with("无法读取图片:broken.PNG: ")) << got.err;
  EXPECT_TRUE(got.out.empty());
}

TEST_F(Console, SettingsGetAndSet) {
  auto got = run({"--cli", "settings", "get"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.out, tarvio::core::config::Settings::to_pretty_json(tarvio::core::config::default_settings()) + "\n");

  got = run({"settings", "set", "--key", "output.jpegQuality", "--value", "80"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(nlohmann::json::parse(got.out)["output"]["jpegQuality"], 80);
  EXPECT_EQ(nlohmann::json::parse(read_file(settings_file()))["output"]["jpegQuality"], 80);
  got = run({"settings", "set", "--key", "hotkeys.snip", "--value", "F2"});
  ASSERT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(nlohmann::json::parse(got.out)["hotkeys"]["snip"], "F2");

  // A value the settings model refuses changes nothing and is reported.
  const std::string before = read_file(settings_file());
  got = run({"settings", "set", "--key", "output.jpegQuality", "--value", "500"});
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.err, "settings set: output.jpegQuality 的值无效,未保存: 500\n");
  EXPECT_EQ(read_file(settings_file()), before);

  const std::pair<std::string, std::string> refused[] = {
      {"output", "settings set: key 需要形如 output.jpegQuality\n"},
      {"nope.x", "settings set: 未知分组 nope\n"},
      {"output.nope", "settings set: 未知字段 nope\n"},
      {"language.x", "settings set: 未知字段 x\n"},
      {"output.jpegQuality.x", "settings set: 未知字段 x\n"},
  };
  for (const auto& [key, text] : refused) {
    got = run({"settings", "set", "--key", key, "--value", "1"});
    EXPECT_EQ(got.code, 1) << key;
    EXPECT_EQ(got.err, text) << key;
  }
  EXPECT_EQ(read_file(settings_file()), before);
}

// A settings file the user broke by hand is theirs: `set` refuses and keeps
// it byte for byte, `get` shows the defaults but says why.
TEST_F(Console, UnreadableSettingsFileIsKept) {
  fs::create_directories(settings_file().parent_path());
  const std::string path = settings_file().string();
  struct Case {
    std::string name, contents, reason;
  } cases[] = {
      {"trailing comma", "{\n  \"output\": {\"jpegQuality\": 70},\n}\n", "parse error at line 3, column 1: "},
      {"not UTF-8", "{\"theme\": \"\xff\"}", "parse error at line 1, column 12: "},
  };
  for (const auto& c : cases) {
    write_file(settings_file(), c.contents);
    auto got = run({"settings", "set", "--key", "output.jpegQuality", "--value", "80"});
    EXPECT_EQ(got.code, 1) << c.name;
    EXPECT_TRUE(got.out.empty()) << c.name;
    EXPECT_TRUE(got.err.starts_with("settings set 失败: 设置文件无法读取 " + path + ": " + c.reason)) << got.err;
    EXPECT_TRUE(got.err.ends_with(",未保存\n")) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
    EXPECT_EQ(read_file(settings_file()), c.contents) << c.name;

    got = run({"settings", "get"});
    EXPECT_EQ(got.code, 0) << c.name;
    EXPECT_EQ(got.out, tarvio::core::config::Settings::to_pretty_json(tarvio::core::config::default_settings()) + "\n");
    EXPECT_TRUE(got.err.starts_with("settings get: 设置文件无法读取 " + path + ": " + c.reason)) << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
    EXPECT_EQ(read_file(settings_file()), c.contents) << c.name;
  }
}

// Whatever the settings file holds, `get` shows settings and says what it
// could not use, and `set` either stores or refuses (exit 1) and keeps the
// file byte for byte: what the model cannot keep (a wrong type, a number out
// of range, a root that is no object) is the user's to mend, except by
// setting that very key. No run ends by a signal.
TEST_F(Console, HostileSettingsFilesAreNeverFatalNorOverwritten) {
  fs::create_directories(settings_file().parent_path());
  const std::string path = settings_file().string();
  struct Case {
    std::string name, contents;
    std::string set_error;  // the line `set hotkeys.snip F2` refuses with
    std::string get_note;   // the line `get` adds on standard error
  } cases[] = {
      {"number beyond a double", R"({"output":{"jpegQuality":1e309}})",
       "settings set 失败: 设置文件 " + path + " 中 output.jpegQuality 的值无效,未保存\n",
       "settings get: 设置文件 " + path + " 中 output.jpegQuality 的值无效,显示默认值\n"},
      {"top-level array", R"([{"hotkeys":{"snip":"F4"}}])",
       "settings set 失败: 设置文件 " + path + " 不是 JSON 对象,未保存\n",
       "settings get: 设置文件 " + path + " 不是 JSON 对象,显示默认值\n"},
      {"wrong types", R"({"hotkeys":{"pin":7},"output":"big","behavior":{"historyCount":-1e400}})",
       "settings set 失败: 设置文件 " + path + " 中 hotkeys.pin, output, behavior.historyCount 的值无效,未保存\n",
       "settings get: 设置文件 " + path + " 中 hotkeys.pin, output, behavior.historyCount 的值无效,显示默认值\n"},
      {"deep nesting", "{\"x\":" + std::string(300, '[') + std::string(300, ']') + "}",
       "settings set 失败: 设置文件无法读取 " + path + ": nested deeper than 256 levels,未保存\n",
       "settings get: 设置文件无法读取 " + path + ": nested deeper than 256 levels,显示默认设置\n"},
      {"half a million brackets", std::string(500000, '['),
       "settings set 失败: 设置文件无法读取 " + path + ": nested deeper than 256 levels,未保存\n",
       "settings get: 设置文件无法读取 " + path + ": nested deeper than 256 levels,显示默认设置\n"},
      {"NUL bytes", std::string("{\"theme\":\"dark\"}\0\0", 18), "", ""},
      {"invalid UTF-8", "{\"hotkeys\":{\"snip\":\"\xed\xa0\x80\"}}", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(settings_file(), c.contents);
    auto got = run({"settings", "get"});
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, tarvio::core::config::Settings::to_pretty_json(tarvio::core::config::default_settings()) + "\n");
    if (!c.get_note.empty()) {
      EXPECT_EQ(got.err, c.get_note);
    }
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;

    got = run({"settings", "set", "--key", "hotkeys.snip", "--value", "F2"});
    ASSERT_EQ(got.code, 1) << got.out;
    EXPECT_TRUE(got.out.empty());
    if (!c.set_error.empty()) {
      EXPECT_EQ(got.err, c.set_error);
    }
    EXPECT_TRUE(got.err.starts_with("settings set 失败: 设置文件")) << got.err;
    EXPECT_EQ(read_file(settings_file()), c.contents);
  }

  // Setting the key that holds the refused value mends the file.
  write_file(settings_file(), R"({"theme":"dark","output":{"jpegQuality":1e309}})");
  const auto got = run({"settings", "set", "--key", "output.jpegQuality", "--value", "80"});
  ASSERT_EQ(got.code, 0) << got.err;
  const auto stored = nlohmann::json::parse(read_file(settings_file()));
  EXPECT_EQ(stored["output"]["jpegQuality"], 80);
  EXPECT_EQ(stored["theme"], "dark");
}

// `settings set` that cannot write the file says so in one line with the
// system's reason and exits 1: the file stays as it was, and no temporary
// is left beside it (a full disk would otherwise keep an empty one).
TEST_F(Console, SettingsSetThatCannotWriteFails) {
  const fs::path folder = settings_file().parent_path();
  fs::create_directories(folder);
  tarvio::core::config::Settings stored;
  stored.output.jpegQuality = 70;
  const std::string before = tarvio::core::config::Settings::to_pretty_json(stored);
  write_file(settings_file(), before);
  ::chmod(settings_file().c_str(), 0644);
  ::chmod(config_home().c_str(), 0755);

  struct Case {
    std::string name;
    std::function<std::string()> prepare;  // in the run's mount namespace
    bool as_nobody;                        // root ignores folder modes
    std::string reason;
    std::string listing;
  } cases[] = {
      {"read-only folder", [&] { return mounted("chmod", ::chmod(folder.c_str(), 0555)); }, true,
       "Permission denied", "config.json"},
      {"read-only mount",
       [&] {
         auto bound = mounted("bind", ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr));
         if (!bound.empty()) return bound;
         return mounted("remount read-only",
                        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
       },
       false, "Read-only file system", "config.json"},
      {"full tmpfs",
       [&] {
         auto made = mounted("tmpfs", ::mount("tarvio-full", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755"));
         if (!made.empty()) return made;
         write_file(settings_file(), before);
         std::ofstream filler(folder / "filler", std::ios::binary);
         const std::string block(4096, 'x');
         while (filler.write(block.data(), block.size()) && filler.flush()) {
         }
         return std::string();
       },
       false, "No space left on device", "config.json filler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<uid_t> as = c.as_nobody && ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
    const auto got = run_with_private_mounts({"settings", "set", "--key", "output.jpegQuality", "--value", "80"},
                                             c.prepare, as);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(got.setup, "") << "this test needs its own mounts";
    EXPECT_EQ(got.outcome.code, 1);
    EXPECT_EQ(got.outcome.out, "");
    EXPECT_EQ(got.outcome.err, "settings set 失败: 写文件 " + settings_file().string() + ": " + c.reason + "\n");
    EXPECT_EQ(got.settings, before);
    EXPECT_EQ(got.listing, c.listing);
  }
}

TEST_F(Console, AuthStatusAndLogout) {
  auto got = run({"auth", "status"});
  EXPECT_EQ(got.code, 0);
  const auto signed_out = nlohmann::json::parse(got.out);
  EXPECT_EQ(signed_out["loggedIn"], false);
  EXPECT_EQ(got.out, signed_out.dump(2) + "\n");

  got = run({"auth", "logout"});
  EXPECT_EQ(got.out, "未登录。\n");
  EXPECT_FALSE(fs::exists(snapshot_file()));

  // A snapshot an older version stored in clear is read without the keyring.
  fs::create_directories(snapshot_file().parent_path());
  write_file(snapshot_file(), R"({"account.pkce.verifier":"v","account.session":"{\"email\":\"a@b.c\"}"})");
  got = run({"auth", "logout"});
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.out, "已清除本地登录态。\n");
  EXPECT_FALSE(fs::exists(snapshot_file()));
  EXPECT_EQ(run({"auth", "logout"}).out, "未登录。\n");
}

// A snapshot in clear is a file anyone can hand the program: nesting too
// deep to write back, numbers out of range or a root that is no object read
// as no sign-in, and logout clears them, without a signal.
TEST_F(Console, HostileSnapshotsAreReadAsSignedOut) {
  fs::create_directories(snapshot_file().parent_path());
  const std::string deep = std::string(400000, '[') + std::string(400000, ']');
  const std::string snapshots[] = {
      R"({"access_token":"a.b.c","expires_in":1,"obtained_at":1,"x":)" + deep + "}",
      R"({"account.session":)" + deep + "}",
      R"({"account.session":"x","other":)" + deep + "}",
      R"({"account.session":{"access_token":"a.b.c","expires_in":1e309,"obtained_at":1}})",
      R"([{"account.session":"x"}])",
  };
  for (const auto& snapshot : snapshots) {
    SCOPED_TRACE(snapshot.substr(0, 60));
    write_file(snapshot_file(), snapshot);
    auto got = run({"auth", "status"});
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(nlohmann::json::parse(got.out)["loggedIn"], false);
    got = run({"auth", "logout"});
    ASSERT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(run({"auth", "status"}).code, 0);
  }
}

// Without a keyring (no session bus here) a protected snapshot cannot be
// opened, and a damaged one never can: logout removes either all the same.
TEST_F(Console, LogoutRemovesASnapshotItCannotOpen) {
  fs::create_directories(snapshot_file().parent_path());
  const std::pair<std::string, std::string> snapshots[] = {
      {"protected", std::string("TVSD\x01", 5).append(12, '\x7f').append("\xff\xfe sealed text and its tag......")},
      {"damaged", "{\"account.session\":\"\xff\xfe"},
  };
  for (const auto& [name, bytes] : snapshots) {
    write_file(snapshot_file(), bytes);
    EXPECT_EQ(run({"auth", "status"}).code, 0) << name;
    const auto got = run({"auth", "logout"});
    EXPECT_EQ(got.code, 0) << name;
    EXPECT_EQ(got.out, "已清除本地登录态。\n") << name;
    EXPECT_EQ(got.err, "") << name;
    EXPECT_FALSE(fs::exists(snapshot_file())) << name;
  }
}

TEST_F(Console, LogoutThatCannotDeleteTheSnapshotFails) {
  const auto folder = snapshot_file().parent_path();
  fs::create_directories(folder);
  write_file(snapshot_file(), R"({"account.session":"{}"})");
  ::chmod(snapshot_file().c_str(), 0644);
  ::chmod(config_home().c_str(), 0755);
  ::chmod(folder.c_str(), 0555);
  // root ignores folder modes: run as nobody then.
  const std::optional<uid_t> as = ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
  const auto got = run({"auth", "logout"}, as);
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(got.code, 1);
  EXPECT_TRUE(got.err.starts_with("auth logout 失败: ")) << got.err;
  EXPECT_TRUE(got.out.empty());
  EXPECT_TRUE(fs::exists(snapshot_file()));
}

}  // namespace
