// SPDX-License-Identifier: MIT
#include "ocr/ocr_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/fake/fake_app.hpp"
#include "test_support/process_log.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::ocr {
namespace {

using test_support::TempDir;

// Runs snip_ocr_export against a scripted save dialog, owner window and clock, while files are
// really written into a temporary folder. A test sets the dialog's answer or the overlay first,
// passes deps() to the export, then compares the result, the bytes on disk, the recorded dialog
// options and the log. The callbacks capture the fixture and read its members when called, so a
// value changed after deps() still counts.
struct OcrExport : ::testing::Test {
  // The log drops lines written before it starts.
  void SetUp() override { process_log::folder(); }
  TempDir dir;
  // An empty value is how the dialog reports that the user cancelled.
  std::optional<std::string> chosen;
  std::vector<platform::SaveDialogOptions> dialogs;
  std::shared_ptr<platform::Window> overlay;

  // Leaves hold_saving and release_saving unassigned; the test of the saving flag adds them and
  // swaps in its own dialog and writer.
  OcrExportDeps deps() {
    OcrExportDeps d;
    d.choose_path = [this](const platform::SaveDialogOptions& options) {
      dialogs.push_back(options);
      return chosen;
    };
    d.write_file = write_whole_file;
    d.owner_window = [this] { return overlay; };
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and the suggested name
    // carries 20260307-090503.
    d.local_now = [] {
      std::tm t{};
      t.tm_year = 2026 - 1900;
      t.tm_mon = 2;
      t.tm_mday = 7;
      t.tm_hour = 9;
      t.tm_min = 5;
      t.tm_sec = 3;
      return t;
    };
    return d;
  }
};

TEST_F(OcrExport, TheFileHoldsTheContentWithABomOnlyForCsv) {
  struct Case {
    const char* format;
    const char* content;
    std::string bytes;
    const char* filter;
  };
  // The BOM literal is split from "a,b" because a hex escape takes every hex digit that follows:
  // joined, the a would be read as part of \xBF.
  const Case cases[] = {
      {"csv", "a,b", "\xEF\xBB\xBF" "a,b", "CSV"},
      {"txt", "line 1\r\nzwei \u00fc", "line 1\r\nzwei \u00fc", "Text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    chosen = (dir / (std::string("out.") + c.format)).string();
    // The old text is longer than either new content, so a write that did not truncate would leave
    // its tail behind and fail the byte comparison.
    test_support::write_file(*chosen, "an older, longer file that is replaced");
    const auto result = snip_ocr_export(c.format, c.content, deps());
    EXPECT_EQ(result, (OcrExportResult{true, chosen, std::nullopt, std::nullopt}));
    EXPECT_EQ(test_support::read_file(*chosen), c.bytes);
    const auto& dialog = dialogs.back();
    EXPECT_EQ(dialog.suggested_name, std::string("Tarvio-OCR-20260307-090503.") + c.format);
    // Stops the test here if the list is empty, since the next lines index its first entry.
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, c.filter);
    EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{c.format});
  }
  EXPECT_EQ(to_json(OcrExportResult{true, "/x/y.csv", std::nullopt, std::nullopt}).dump(), R"({"saved":true,"path":"/x/y.csv"})");
}

TEST_F(OcrExport, AnUnknownFormatShowsNoDialog) {
  // "TXT" is refused although "txt" is accepted: the format is matched with its case.
  for (const char* format : {"TXT", "pdf", ""}) {
    EXPECT_EQ(snip_ocr_export(format, "abc", deps()), OcrExportResult{});
  }
  EXPECT_TRUE(dialogs.empty());
  EXPECT_NE(process_log::wait_for("ocr export: unsupported format").find("TXT"), std::string::npos);
  EXPECT_EQ(to_json(OcrExportResult{}).dump(), R"({"saved":false,"path":null})");
}

TEST_F(OcrExport, CancellingAndFailedWritesSaveNothing) {
  chosen.reset();
  EXPECT_EQ(snip_ocr_export("txt", "abc", deps()), OcrExportResult{});
  process_log::wait_for("ocr export: cancelled by user");

  // The parent folder is never created, so the real writer fails with the system's own error text.
  chosen = (dir / "missing-folder" / "out.txt").string();
  const auto failed = snip_ocr_export("txt", "abc", deps());
  // A failed write carries two texts: the raw system error, and this sentence with the path in it.
  const std::string told = "Could not save " + *chosen + ": the folder does not exist";
  EXPECT_EQ(failed, (OcrExportResult{false, std::nullopt, "No such file or directory (os error 2)", told}));
  // The raw string needs the x delimiter because the error text contains a parenthesis followed by
  // a quote, which would end a plain raw string early.
  EXPECT_EQ(to_json(failed).dump(),
            R"x({"saved":false,"path":null,"error":"No such file or directory (os error 2)","message":")x" + told +
                "\"}");
  EXPECT_NE(process_log::wait_for("ocr export: write failed").find("missing-folder"), std::string::npos);
}

// The dialog takes the focus from the overlay: the session's saving flag keeps
// cancel on blur away until the export has ended, however it ends.
TEST_F(OcrExport, TheSessionCountsAsSavingFromTheDialogToTheEndOfTheWrite) {
  enum class Ending { Saved, Cancelled, WriteFailed, DialogThrew };
  struct Case {
    const char* name;
    Ending ending;
    bool flag_free;  // no save holds the flag already
  };
  const Case cases[] = {
      {"saved", Ending::Saved, true},
      {"cancelled", Ending::Cancelled, true},
      {"write failed", Ending::WriteFailed, true},
      {"dialog wait threw", Ending::DialogThrew, true},
      {"a save already holds the flag", Ending::Saved, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at true plays the part of another save that already owns the flag.
    bool saving = !c.flag_free;
    int releases = 0;
    std::vector<bool> seen;  // the flag while the dialog is open, then while writing
    auto d = deps();
    // The exchange sets the flag and yields its old value, so this answers true only when the flag
    // was free and this export now owns it.
    d.hold_saving = [&] { return !std::exchange(saving, true); };
    d.release_saving = [&] {
      ++releases;
      saving = false;
    };
    d.choose_path = [&](const platform::SaveDialogOptions&) -> std::optional<std::string> {
      seen.push_back(saving);
      if (c.ending == Ending::DialogThrew) throw std::runtime_error("dialog gone");
      if (c.ending == Ending::Cancelled) return std::nullopt;
      return (dir / (c.ending == Ending::WriteFailed ? "missing/out.txt" : "out.txt")).string();
    };
    d.write_file = [&](const std::string& path, const std::string& bytes) {
      seen.push_back(saving);
      return write_whole_file(path, bytes);
    };
    // The dialog's exception passes through the export to its caller; the catch confirms that no
    // other ending throws.
    try {
      (void)snip_ocr_export("txt", "abc", d);
    } catch (const std::runtime_error&) {
      EXPECT_EQ(c.ending, Ending::DialogThrew);
    }
    EXPECT_TRUE(std::ranges::all_of(seen, [](bool held) { return held; }));
    // The export releases exactly once what it took, and never a flag owned by another save, which
    // must still be set afterwards.
    EXPECT_EQ(releases, c.flag_free ? 1 : 0);
    EXPECT_EQ(saving, !c.flag_free);
  }
}

TEST_F(OcrExport, TheDialogIsOwnedByTheOverlayWindow) {
  platform::WindowOptions options;
  options.label = "overlay-1";
  overlay = std::make_shared<platform::fake::FakeWindow>(options);
  // Cancelling is enough here, because the parent window is already recorded when the dialog
  // answers.
  chosen.reset();
  snip_ocr_export("csv", "a", deps());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].parent, overlay);
}

}  // namespace
}  // namespace tarvio::ocr
