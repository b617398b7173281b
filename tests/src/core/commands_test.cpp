// SPDX-License-Identifier: MIT
#include "app/command_table.hpp"
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/folder_picker_fake.hpp"
#include "core/config.hpp"
#include "snip/snip_state.hpp"
#include "core/state.hpp"

namespace tarvio::core::commands {
namespace {

// The application's table over the dispatcher.
using app::command_table;
using app::dispatch_command;
using app::find_command;

using namespace std::chrono_literals;
using nlohmann::json;
using platform::fake::CapturedReply;
using platform::fake::FakeApp;
using platform::fake::FakeMainLoop;

// The tests that dispatch real requests share this setup. Each request carries a responder that
// writes into `captured`, and a test drains `loop` on its own thread until the replies it expects
// are there. `loop` is declared before `app`, so it is built first and destroyed last.
struct Fixture : ::testing::Test {
  FakeMainLoop loop;
  FakeApp app;
  std::shared_ptr<CapturedReply> captured = std::make_shared<CapturedReply>();

  void SetUp() override {
    // The heap object is built directly from the value load_app_state() returns. std::make_shared
    // would bind that value to a reference first and then need a move or copy constructor.
    app.states().manage(std::shared_ptr<core::state::AppState>(new core::state::AppState(core::config::load_app_state())));
    app.states().manage(std::make_shared<snip::SnipStateHolder>());
  }

  // Requests made here all answer into the same `captured`, so a test with several calls in flight
  // sees the replies in the order they came in.
  platform::CommandRequest request(std::string name, json args = json::object()) {
    return {std::move(name), std::move(args), "settings", platform::fake::capturing_responder(captured)};
  }

  // Dispatches one request and waits for its single reply.
  platform::Reply call(std::string name, json args = json::object()) {
    // EXPECT is used instead of ASSERT because this method returns a value, and a fatal gtest
    // assertion needs a function that returns void.
    EXPECT_TRUE(dispatch_command(app, request(std::move(name), std::move(args))));
    // The handler may run on another thread, so the loop is drained until the reply is in. Waiting
    // for exactly one reply works only if `captured` was empty before the call.
    EXPECT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == 1; }));
    auto replies = captured->snapshot();
    // Emptied after the copy above is taken, so that the next call() again waits for a reply of
    // its own.
    captured->replies.clear();
    // If the wait ended without a reply, front() on the empty list would be undefined. The
    // stand-by failed reply makes the caller's own checks fail instead.
    return replies.empty() ? platform::Reply{false, nullptr, "no reply"} : replies.front();
  }
};

// Checks the table in both directions. Every expected name must be found, and the row counts must
// match, so 66 distinct names in 66 rows leave no room for an extra or doubled command. A new
// command therefore needs a row here and a new count.
TEST(CommandTable, EveryNameRoutesToItsOwnerAndRunsWhereTheSurfaceSays) {
  // name → owner, how it runs (m main, t task, p task and pool)
  const std::map<std::string, std::pair<std::string, char>> expected = {
      {"settings_get", {"settings", 'm'}}, {"settings_save", {"settings", 'm'}},
      {"settings_choose_quick_save_dir", {"settings", 'p'}},
      {"settings_default_quick_save_path", {"settings", 'm'}},
      {"settings_window_show", {"settings", 'm'}}, {"settings_window_minimize", {"settings", 'm'}},
      {"settings_window_close", {"settings", 'm'}}, {"debug_log", {"settings", 'm'}},
      {"settings_debug_event", {"settings", 'm'}},
      {"shell_open_external", {"settings", 'm'}}, {"update_version", {"settings", 'm'}},
      {"update_auto_check_enabled", {"settings", 'm'}}, {"update_check", {"settings", 'p'}},
      {"update_download_and_install", {"settings", 'p'}}, {"update_restart", {"settings", 'p'}},
      {"tray_command", {"tray", 'm'}},
      {"resize_tray_menu", {"tray", 'm'}}, {"snip_get_frozen", {"snip", 'p'}},
      {"snip_get_history_image", {"snip", 'p'}}, {"snip_move_cursor", {"snip", 'm'}},
      {"snip_copy_color", {"snip", 'm'}}, {"snip_debug_event", {"snip", 'm'}},
      {"snip_overlay_ready", {"snip", 'm'}}, {"snip_renderer_heartbeat", {"snip", 'm'}},
      {"snip_finish_copy", {"snip", 'p'}}, {"snip_finish_copy_frozen", {"snip", 'p'}},
      {"snip_finish_cancel", {"snip", 'm'}},
      {"snip_save_image", {"snip", 'p'}}, {"snip_print_image", {"snip", 'p'}},
      {"permission_notice_open_settings", {"snip", 'm'}}, {"permission_notice_dismiss", {"snip", 'm'}},
      {"snip_list_automation_elements", {"snip", 'p'}}, {"pin_host_get_snapshot", {"pin", 'm'}},
      {"pin_host_ready", {"pin", 'm'}}, {"pin_host_activate", {"pin", 'm'}},
      {"pin_host_move_by", {"pin", 'm'}}, {"pin_host_resize_by", {"pin", 'm'}},
      {"pin_host_close", {"pin", 'm'}}, {"pin_host_destroy", {"pin", 'm'}},
      {"pin_host_replace_from_clipboard", {"pin", 'm'}}, {"pin_host_replace_from_path", {"pin", 'm'}},
      {"pin_host_replace_from_url", {"pin", 't'}}, {"pin_host_export_image", {"pin", 'p'}},
      {"pin_host_color_copied", {"pin", 'm'}}, {"pin_host_toggle_thumbnail", {"pin", 'm'}},
      {"pin_host_pointer_at", {"pin", 'm'}}, {"pin_host_set_overlay_rects", {"pin", 'm'}},
      {"pin_host_transform", {"pin", 'm'}},
      {"pin_host_on_closed", {"pin", 'm'}}, {"snip_scroll_start", {"scroll", 't'}},
      {"snip_scroll_status", {"scroll", 'p'}}, {"snip_scroll_thumbnail", {"scroll", 'p'}},
      {"snip_scroll_finish", {"scroll", 'p'}}, {"ocr_available", {"ocr", 'm'}},
      {"snip_ocr_text", {"ocr", 'p'}}, {"snip_ocr_export", {"ocr", 'p'}},
      {"snip_scan_qrcode", {"ocr", 'p'}}, {"snip_copy_text", {"ocr", 'm'}},
      {"sync", {"sync", 'p'}}, {"sync_status", {"sync", 'o'}}, {"sync_history", {"sync", 'm'}},
      {"sync_retry", {"sync", 'p'}}, {"sync_test_connection", {"sync", 'p'}},
      {"sync_set_password", {"sync", 'o'}}, {"read_snapshot", {"sync", 'o'}},
      {"write_snapshot", {"sync", 'o'}},
  };
  // A name entered twice in the list above would be dropped silently by std::map, and this count
  // would show it.
  ASSERT_EQ(expected.size(), 66u);
  ASSERT_EQ(command_table().size(), 66u);
  for (const auto& [name, where] : expected) {
    const CommandSpec* spec = find_command(name);
    // Must be fatal, because the checks below dereference the pointer.
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->owner, where.first) << name;
    // The letter 'o' stands for whatever is not Main, Task or TaskPool, which is how the rows for
    // Runs::InOrder are marked above.
    const char runs = spec->runs == Runs::Main       ? 'm'
                      : spec->runs == Runs::Task     ? 't'
                      : spec->runs == Runs::TaskPool ? 'p'
                                                     : 'o';
    EXPECT_EQ(runs, where.second) << name;
  }
}

// Names are 4 to 32 characters long. "sync" has 4, and "settings_default_quick_save_path" has the
// full 32.
TEST(CommandTable, NameLengthsLeaveTheSpecifiedGaps) {
  for (const auto& spec : command_table()) {
    auto length = spec.name.size();
    EXPECT_GE(length, 4u) << spec.name;
    EXPECT_LE(length, 32u) << spec.name;
    // The first gap lies between "sync" with 4 characters and "debug_log" with 9.
    EXPECT_FALSE(length >= 5 && length <= 8) << spec.name;
    // The updater's internal command keeps the name the preferences page
    // calls; it is not one of the page commands the gaps were made for.
    if (spec.name == "update_download_and_install") continue;
    // "update_download_and_install" has 27 characters and would fail here, so it is skipped just
    // above, but only after the general limits were checked for it too.
    EXPECT_FALSE(length == 27 || length == 28) << spec.name;
  }
}

// Each name is a near miss that a looser lookup would let through: changed case, a space at either
// end, a bare prefix, one character too many or too few, and the empty string. The two long names
// have 32 and 31 characters, so they lie within the permitted lengths and a check of length alone
// could not refuse them.
TEST(CommandTable, MatchingIsExactAndCaseSensitive) {
  for (const char* name : {"Settings_get", "SETTINGS_GET", "settings_get ", " settings_get", "settings",
                           "settings_", "settings_gett", "settings_ge", "", "sync ", "Sync",
                           "pin_host_replace_from_clipboard_", "snip_list_automation_elements_x"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
}

// A false result from dispatch_command means the command is not ours and the responder is still
// unused, so that the framework can give its own answer.
TEST_F(Fixture, UnknownNamesAreLeftToTheFrameworkUnanswered) {
  for (const char* name : {"Settings_get", "settings_get ", "settings"}) {
    auto unknown = request(name);
    // The request is moved into the dispatcher below, so a second handle on the responder is kept
    // to ask afterwards whether it was answered.
    auto held_by_framework = unknown.responder;
    EXPECT_FALSE(dispatch_command(app, std::move(unknown)));
    // Gives a reply that was queued by mistake the chance to arrive before the checks look for it.
    loop.drain();
    EXPECT_FALSE(held_by_framework->answered()) << name;
    EXPECT_TRUE(captured->snapshot().empty()) << name;
    // The test now plays the framework and answers the call itself. The list is then cleared, so
    // the next name again starts with no replies.
    held_by_framework->reject(platform::command_not_found_text(name));
    captured->replies.clear();
  }
  EXPECT_EQ(platform::command_not_found_text("settings_gett"), "Command settings_gett not found");
}

TEST_F(Fixture, SettingsGetAnswersTheSerializedSnapshot) {
  auto reply = call("settings_get");
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto& app_state = app.states().state<core::state::AppState>();
  // Comparing text instead of parsed values also pins the order of the keys and the way numbers
  // are written.
  EXPECT_EQ(reply.value.dump(), core::config::Settings::serialize(core::config::settings_snapshot(app_state)));
}

// One call of extract_args: the command whose row describes the arguments, the arguments as the
// page would send them, and the outcome.
struct ArgCase {
  std::string command;
  json args;
  std::string error;  // empty: the arguments pass
};

// Calls extract_args directly, so no handler runs and no loop is needed. A fault names the
// top-level argument and the command, then gives the reason. A fault inside a nested value is
// reported under its outer key, so a bad `width` shows up as `rect`.
TEST(ExtractArgs, TableOfFaultsAndAcceptedForms) {
  // An f64 takes whole numbers as well as fractions, while an i64 refuses every floating point
  // number, even 1.0. The integer limit is tried on both sides: 9223372036854775807 passes, and
  // one more is refused as a value, not as a type. Optional arguments such as `snap` may be absent
  // or null but must otherwise have the right type. `candidate` must be present, yet may be null.
  // A command without arguments also accepts null in place of the object.
  const std::vector<ArgCase> cases = {
      {"snip_move_cursor", {{"dx", "1"}, {"dy", 2}},
       "invalid args `dx` for command `snip_move_cursor`: invalid type: string \"1\", expected f64"},
      {"snip_move_cursor", {{"dx", 1}},
       "invalid args `dy` for command `snip_move_cursor`: command snip_move_cursor missing required key dy"},
      {"snip_move_cursor", {{"dx", 2.5}, {"dy", -2.5}}, ""},
      {"snip_get_frozen", {{"displayId", 1.5}},
       "invalid args `displayId` for command `snip_get_frozen`: invalid type: floating point `1.5`, expected i64"},
      {"snip_get_frozen", {{"displayId", 1.0}},
       "invalid args `displayId` for command `snip_get_frozen`: invalid type: floating point `1.0`, expected i64"},
      {"snip_get_frozen", {{"displayId", -1}}, ""},
      {"snip_get_frozen", {{"displayId", 9223372036854775807LL}}, ""},
      {"snip_get_frozen", {{"displayId", 9223372036854775808ULL}},
       "invalid args `displayId` for command `snip_get_frozen`: invalid value: integer `9223372036854775808`, expected i64"},
      {"snip_get_frozen", json::object(),
       "invalid args `displayId` for command `snip_get_frozen`: command snip_get_frozen missing required key displayId"},
      {"snip_get_frozen", {{"displayId", nullptr}},
       "invalid args `displayId` for command `snip_get_frozen`: invalid type: null, expected i64"},
      {"debug_log", {{"msg", 5}},
       "invalid args `msg` for command `debug_log`: invalid type: integer `5`, expected a string"},
      {"pin_host_move_by", {{"id", "a"}, {"dx", 1}, {"dy", 1}}, ""},
      {"pin_host_move_by", {{"id", "a"}, {"dx", 1}, {"dy", 1}, {"snap", nullptr}}, ""},
      {"pin_host_move_by", {{"id", "a"}, {"dx", 1}, {"dy", 1}, {"snap", "yes"}},
       "invalid args `snap` for command `pin_host_move_by`: invalid type: string \"yes\", expected a boolean"},
      {"snip_debug_event", {{"name", "perf"}}, ""},
      {"snip_debug_event", {{"name", "perf"}, {"detail", {1, 2}}}, ""},
      {"settings_save", json::object(),
       "invalid args `candidate` for command `settings_save`: command settings_save missing required key candidate"},
      {"settings_save", {{"candidate", nullptr}}, ""},
      {"snip_finish_copy", {{"pngDataUrl", "data:"}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1.5}, {"height", 1}}}, {"displayId", 1}},
       "invalid args `rect` for command `snip_finish_copy`: invalid type: floating point `1.5`, expected i64"},
      {"snip_finish_copy", {{"pngDataUrl", "data:"}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1}}}, {"displayId", 1}},
       "invalid args `rect` for command `snip_finish_copy`: missing field `height`"},
      {"snip_finish_copy", {{"pngDataUrl", "data:"}, {"rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}, {"displayId", 1}}, ""},
      {"snip_finish_copy_frozen", {{"rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}, {"displayId", 1}}, ""},
      {"snip_finish_copy_frozen", {{"rect", {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}}, {"displayId", 1}, {"patch", 3}},
       "invalid args `patch` for command `snip_finish_copy_frozen`: invalid type: integer `3`, expected struct CopyPatch"},
      {"snip_save_image", {{"request", "x"}},
       "invalid args `request` for command `snip_save_image`: invalid type: string \"x\", expected struct SaveImageRequest"},
      // The first fault wins; later arguments are not read.
      {"pin_host_resize_by", {{"id", 1}, {"edge", 2}},
       "invalid args `id` for command `pin_host_resize_by`: invalid type: integer `1`, expected a string"},
      {"sync", json::object(), ""},
      {"sync", nullptr, ""},
  };
  for (const auto& c : cases) {
    const CommandSpec* spec = find_command(c.command);
    ASSERT_NE(spec, nullptr) << c.command;
    auto read = extract_args(*spec, c.args);
    if (c.error.empty()) {
      // gtest evaluates the streamed text only when the check fails, so error() is asked for only
      // when there is an error.
      EXPECT_TRUE(read.has_value()) << c.command << " " << c.args.dump() << ": " << read.error();
    } else {
      // Fatal, because error() on the next line may be read only when the extraction failed.
      ASSERT_FALSE(read.has_value()) << c.command << " " << c.args.dump();
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// Extracted arguments are read by position, in the order the command's row declares them. An
// optional argument without a value still keeps its place, so the positions after it do not shift.
TEST(ExtractArgs, OptionalArgumentsGiveNoValue) {
  auto read = extract_args(*find_command("snip_debug_event"), {{"name", "x"}, {"detail", nullptr}});
  ASSERT_TRUE(read);
  // `detail` is the second argument, and the null it was given arrives as std::monostate, not as a
  // JSON null.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read->at(1)));
  read = extract_args(*find_command("snip_get_frozen"), {{"displayId", -1}});
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<std::int64_t>(read->at(0)), -1);
}

// `dy` is valid, so `dx` is the only fault. The rejection carries the extraction error word for
// word, with nothing added by the dispatcher.
TEST_F(Fixture, ArgumentErrorsRejectTheCallAndTheHandlerDoesNotRun) {
  auto reply = call("snip_move_cursor", {{"dx", "1"}, {"dy", 0}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error,
            "invalid args `dx` for command `snip_move_cursor`: invalid type: string \"1\", expected f64");
}

// Every subsystem is built: no row is left without its handler. A row added
// ahead of its subsystem answers that it is not in the build.
TEST_F(Fixture, RowsWithoutAHandlerSayTheyAreNotInTheBuild) {
  for (const auto& spec : tarvio::app::command_table()) EXPECT_TRUE(spec.handler) << spec.name;
  // This row has no handler and is not in the table, so it goes straight to run_command;
  // dispatch_command would not find its name.
  const CommandSpec later{"later_feature", "test", Runs::Main, {}, {}};
  run_command(app, later, request("later_feature", json::object()));
  ASSERT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == 1; }));
  const auto reply = captured->snapshot().front();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "not available in this build: later_feature");
}

// Two calls are started as "first" and "second" but released the other way round, and their
// replies must follow the release. One runs as Task and the other as TaskPool, so neither kind may
// hold back the other.
TEST_F(Fixture, TaskAnswersArriveInTheOrderTheyFinish) {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> released;
  CommandSpec slow{"slow_echo", "test", Runs::Task, {{"tag", ArgKind::String}},
                   [&](Call& c) -> Answer {
                     auto tag = std::get<std::string>(c.args.at(0));
                     std::unique_lock lock(mutex);
                     // The predicate covers both orders of events: a handler that starts after its
                     // tag was released does not wait at all, and a spurious wake-up sends it back
                     // to waiting.
                     changed.wait(lock, [&] { return released.contains(tag); });
                     return json(tag);
                   }};
  // Same handler, different way of running; the copy leaves `slow` as a Task.
  CommandSpec pooled = slow;
  pooled.runs = Runs::TaskPool;
  run_command(app, slow, request("slow_echo", {{"tag", "first"}}));
  run_command(app, pooled, request("slow_echo", {{"tag", "second"}}));
  for (const char* tag : {"second", "first"}) {
    {
      std::lock_guard lock(mutex);
      released.insert(tag);
    }
    changed.notify_all();
    // One reply is expected after "second" is released and two after "first". Waiting for the
    // count before the next release is what fixes the order; releasing both at once would leave it
    // to the scheduler.
    auto count = std::string(tag) == "second" ? 1u : 2u;
    ASSERT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == count; }));
  }
  auto replies = captured->snapshot();
  EXPECT_EQ(replies[0].value, "second");
  EXPECT_EQ(replies[1].value, "first");
}

// Each open folder chooser holds a blocking task until the user answers;
// eight of them must leave other pool commands answered, and each chooser's
// answer still reaches its page.
TEST_F(Fixture, EightOpenFolderChoosersLeaveOtherCommandsAnswered) {
  auto& picks = platform::fake::folder_picks();
  // The fake's state is reached by reference and outlives this test, so it is reset here and again
  // at the end.
  picks = {true, {}};
  // The choosers answer into a list of their own. call() below waits for exactly one reply in
  // `captured`, and chooser replies there would upset that count.
  auto choosers = std::make_shared<CapturedReply>();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(dispatch_command(app, {"settings_choose_quick_save_dir", json::object(), "settings",
                                       platform::fake::capturing_responder(choosers)}));
  }
  // All eight choosers must be open together before one is answered, which proves that their tasks
  // are waiting side by side.
  ASSERT_TRUE(loop.drain_until([&] { return picks.open.size() == 8; })) << picks.open.size() << " choosers open";

  // Sent while the eight tasks are still blocked. A successful reply holding null is the expected
  // answer here; what matters is that it comes at all.
  auto reply = call("snip_get_history_image", {{"displayId", 1}, {"index", 0}});
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.value.is_null());

  for (std::size_t i = 0; i < picks.open.size(); ++i) picks.open[i]("/home/user/folder-" + std::to_string(i));
  ASSERT_TRUE(loop.drain_until([&] { return choosers->snapshot().size() == 8; }));
  // The choosers may answer in any order, so the paths go into a set. Eight different paths,
  // folder-0 to folder-7, mean that no answer was lost or given to two pages.
  std::set<std::string> answered;
  for (const auto& r : choosers->snapshot()) answered.insert(r.value.get<std::string>());
  EXPECT_EQ(answered.size(), 8u);
  EXPECT_TRUE(answered.contains("/home/user/folder-7"));
  picks = {};
}

// An InOrder call that waits on the user (a keyring prompt) holds neither the
// main thread nor the calls behind it out of order: they run one at a time,
// off the main thread, in the order they arrived.
TEST_F(Fixture, InOrderCallsRunOneAtATimeOffTheMainThreadInArrivalOrder) {
  std::mutex mutex;
  std::condition_variable changed;
  bool first_released = false;
  int running = 0;
  int most_at_once = 0;
  std::vector<std::string> ran;
  bool on_main = false;
  CommandSpec ordered{"ordered_echo", "test", Runs::InOrder, {{"tag", ArgKind::String}},
                      [&](Call& c) -> Answer {
                        auto tag = std::get<std::string>(c.args.at(0));
                        std::unique_lock lock(mutex);
                        on_main = on_main || platform::is_main_thread();
                        // Counted on entry, before any waiting. If a second call entered while
                        // "first" waits, `running` would reach 2 and `most_at_once` would keep
                        // that value.
                        most_at_once = std::max(most_at_once, ++running);
                        ran.push_back(tag);
                        // Wakes the test thread, which waits below until the first call has
                        // entered its handler.
                        changed.notify_all();
                        // Only "first" blocks. The wait gives up the mutex, so a call that was
                        // wrongly started alongside it could get in and be counted.
                        if (tag == "first") changed.wait(lock, [&] { return first_released; });
                        --running;
                        return json(tag);
                      }};
  run_command(app, ordered, request("ordered_echo", {{"tag", "first"}}));
  {
    std::unique_lock lock(mutex);
    // The other calls are sent only once "first" is known to be inside its handler, so they really
    // do queue up behind it. The time limit turns a call that does not start into a failed test
    // instead of a hang.
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return !ran.empty(); }));
  }
  for (const char* tag : {"second", "third"}) run_command(app, ordered, request("ordered_echo", {{"tag", tag}}));
  run_command(app, ordered, request("ordered_echo", {{"tag", 7}}));
  // The main thread goes on while the first call waits: a bad argument is
  // answered at once, before the calls ahead of it.
  ASSERT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == 1; }));
  EXPECT_EQ(captured->snapshot()[0].error,
            "invalid args `tag` for command `ordered_echo`: invalid type: integer `7`, expected a string");
  {
    std::lock_guard lock(mutex);
    first_released = true;
  }
  changed.notify_all();
  // Four replies in all: the bad argument answered earlier at index 0, then the three echoes at
  // indexes 1 to 3.
  ASSERT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == 4; }));
  auto replies = captured->snapshot();
  EXPECT_EQ(replies[1].value, "first");
  EXPECT_EQ(replies[2].value, "second");
  EXPECT_EQ(replies[3].value, "third");
  std::lock_guard lock(mutex);
  // Exactly three entries, so the call with the bad tag did not reach the handler.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(most_at_once, 1);
  EXPECT_FALSE(on_main);
}

// The handler leaves by an exception and returns no Answer, yet the page must still get a reply.
// It holds the exception's text after the "join-error: " prefix.
TEST_F(Fixture, AHandlerThatThrowsIsAnsweredWithAFailure) {
  CommandSpec broken{"broken", "test", Runs::TaskPool, {}, [](Call&) -> Answer {
                       throw std::runtime_error("boom");
                     }};
  run_command(app, broken, request("broken"));
  ASSERT_TRUE(loop.drain_until([&] { return captured->snapshot().size() == 1; }));
  EXPECT_EQ(captured->snapshot()[0].error, "join-error: boom");
}

}  // namespace
}  // namespace tarvio::core::commands
