// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/fake/updater_fake.hpp"
#include "platform/updater.hpp"
#include "test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

TEST(InstallLayout, NamesTheFoldersBesideTheInstall) {
  for (const char* dir : {"/opt/tarvio", "/opt/tarvio/", "/opt/./tarvio"}) {
    const auto layout = platform::install_layout_of(dir);
    EXPECT_EQ(layout.install_dir, "/opt/tarvio") << dir;
    EXPECT_EQ(layout.staged_dir, "/opt/.tarvio.update-new") << dir;
    EXPECT_EQ(layout.replaced_dir, "/opt/.tarvio.update-old") << dir;
    EXPECT_EQ(layout.program(), "/opt/tarvio/tarvio_app") << dir;
  }
}

class RestartPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(layout_.install_dir);
    fs::create_directories(layout_.staged_dir);
    write_file(layout_.install_dir / "tarvio_app", "old");
    write_file(layout_.staged_dir / "tarvio_app", "new");
    fs::permissions(layout_.staged_dir / "tarvio_app", fs::perms::owner_all);
  }

  // Records the order of the steps; exec "fails" as a missing binary would.
  platform::RestartSteps recording_steps() {
    return {[this] { steps_.push_back("release"); },
            [this](const fs::path& program, const std::vector<std::string>& argv) {
              steps_.push_back("exec " + program.string());
              argv_ = argv;
              program_at_exec_ = read_file(layout_.program());
              replaced_at_exec_ = read_file(layout_.replaced_dir / "tarvio_app");
              return platform::Error{platform::ErrorCode::Io, "exec failed"};
            }};
  }

  test_support::TempDir dir_;
  platform::InstallLayout layout_ = platform::install_layout_of(dir_ / "tarvio");
  std::vector<std::string> steps_;
  std::vector<std::string> argv_;
  std::string program_at_exec_, replaced_at_exec_;
};

TEST_F(RestartPolicy, SwapsReleasesTheLockThenStartsAndUndoesTheSwapWhenStartFails) {
  const auto failure = platform::restart_application(layout_, true, {"--updated"}, recording_steps());
  EXPECT_EQ(failure.message, "exec failed");
  EXPECT_EQ(steps_, (std::vector<std::string>{"release", "exec " + layout_.program().string()}));
  EXPECT_EQ(argv_, (std::vector<std::string>{layout_.program().string(), "--updated"}));
  EXPECT_EQ(program_at_exec_, "new");
  EXPECT_EQ(replaced_at_exec_, "old");
  // Back as before: the running install in place, the update still staged.
  EXPECT_EQ(read_file(layout_.program()), "old");
  EXPECT_EQ(read_file(layout_.staged_dir / "tarvio_app"), "new");
  EXPECT_FALSE(fs::exists(layout_.replaced_dir));
}

TEST_F(RestartPolicy, AStagedFolderWithoutAProgramChangesNothing) {
  fs::remove(layout_.staged_dir / "tarvio_app");
  const auto failure = platform::restart_application(layout_, true, {}, recording_steps());
  EXPECT_EQ(failure.code, platform::ErrorCode::NotFound);
  EXPECT_TRUE(steps_.empty()) << "neither the lock released nor anything started";
  EXPECT_EQ(read_file(layout_.program()), "old");
}

TEST_F(RestartPolicy, WithoutAnUpdateTheCurrentProgramStarts) {
  platform::restart_application(layout_, false, {}, recording_steps());
  EXPECT_EQ(steps_, (std::vector<std::string>{"release", "exec " + layout_.program().string()}));
  EXPECT_EQ(program_at_exec_, "old");
  EXPECT_EQ(read_file(layout_.staged_dir / "tarvio_app"), "new");
}

TEST_F(RestartPolicy, LeftoversOfAnEarlierUpdateAreRemoved) {
  fs::create_directories(layout_.replaced_dir / "resources");
  ASSERT_TRUE(platform::remove_update_leftovers(layout_).has_value());
  EXPECT_FALSE(fs::exists(layout_.staged_dir));
  EXPECT_FALSE(fs::exists(layout_.replaced_dir));
  EXPECT_EQ(read_file(layout_.program()), "old");
  EXPECT_TRUE(platform::remove_update_leftovers(layout_).has_value()) << "nothing left is fine";
}

TEST(FakeUpdater, DownloadAndInstallStopsAtAFailedDownload) {
  platform::FakeUpdater::Script script;
  script.content_length = 10;
  script.chunks = {4, 4};
  script.download_error = platform::Error{platform::ErrorCode::Io, "cut off"};
  platform::FakeUpdater updater(script);
  std::vector<platform::DownloadEvent::Kind> kinds;
  const auto got =
      updater.download_and_install({}, [&](const platform::DownloadEvent& e) { kinds.push_back(e.kind); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "cut off");
  using K = platform::DownloadEvent::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Started, K::Progress, K::Progress}));
  EXPECT_EQ(updater.calls().installs, 0);
}

}  // namespace
