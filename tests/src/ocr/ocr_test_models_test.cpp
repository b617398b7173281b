// SPDX-License-Identifier: MIT
#include "ocr/ocr_test_models.hpp"

#include <gtest/gtest.h>

#include <map>

#include "test_support/temp_dir.hpp"

namespace tarvio::ocr::models {
namespace {

// The first entry's file and remote differ, so mixing up the two would show. The store test spells
// out the same values and must change along with these.
const std::string kManifest =
    R"([{"file":"d.onnx","remote":"m/d.onnx","digest":"aa","size":12,"kind":"det"},)"
    R"({"file":"k.txt","remote":"k.txt","digest":"bb","size":3,"kind":"dict"}])";

TEST(TestModelStore, OnlyTestModeWithBothVariablesAndAReadableManifest) {
  test_support::TempDir dir;
  test_support::write_file(dir.path() / "good.json", kManifest);
  // This is valid JSON, but its entry has only one of the five required keys.
  test_support::write_file(dir.path() / "bad.json", R"([{"file":"d.onnx"}])");
  const std::string good = (dir.path() / "good.json").string();
  const std::string bad = (dir.path() / "bad.json").string();
  using Env = std::map<std::string, std::string>;
  struct Row {
    Env env;
    bool used;
  } rows[] = {
      {{{"E2E", "1"}, {"E2E_OCR_MODEL_BASE", "http://127.0.0.1:9/"}, {"E2E_OCR_MODEL_MANIFEST", good}}, true},
      // Normal runs never honour the switch, nor a test mode spelt otherwise.
      {{{"E2E_OCR_MODEL_BASE", "http://127.0.0.1:9/"}, {"E2E_OCR_MODEL_MANIFEST", good}}, false},
      {{{"E2E", "true"}, {"E2E_OCR_MODEL_BASE", "http://127.0.0.1:9/"}, {"E2E_OCR_MODEL_MANIFEST", good}}, false},
      {{{"E2E", "1"}, {"E2E_OCR_MODEL_MANIFEST", good}}, false},
      {{{"E2E", "1"}, {"E2E_OCR_MODEL_BASE", "http://127.0.0.1:9/"}}, false},
      {{{"E2E", "1"}, {"E2E_OCR_MODEL_BASE", "http://127.0.0.1:9/"}, {"E2E_OCR_MODEL_MANIFEST", bad}}, false},
      {{{"E2E", "1"}, {"E2E_OCR_MODEL_BASE", "http://127.0.0.1:9/"}, {"E2E_OCR_MODEL_MANIFEST", good + ".none"}},
       false},
  };
  for (const auto& row : rows) {
    // Variables come from the row's map and not from the process, so the environment the tests run
    // in cannot change the outcome. A name not in the map reads as unset.
    auto store = test_model_store([&](const char* name) -> std::optional<std::string> {
      auto found = row.env.find(name);
      return found == row.env.end() ? std::nullopt : std::optional(found->second);
    });
    // A mismatch has to stop the test here, since the lines below read the store; the printed
    // variables tell which row failed.
    ASSERT_EQ(store.has_value(), row.used) << testing::PrintToString(row.env);
    if (!store) continue;
    EXPECT_EQ(store->base_url, "http://127.0.0.1:9/");
    // The manifest's file name fills both the first and the third field of an entry.
    EXPECT_EQ(store->manifest,
              (std::vector<ModelManifestEntry>{{"d.onnx", "m/d.onnx", "d.onnx", "aa", 12, ModelKind::Det},
                                               {"k.txt", "k.txt", "k.txt", "bb", 3, ModelKind::Dict}}));
  }
}

TEST(TestModelStore, ManifestRefusals) {
  // The reasons are compared whole. Text that does not parse, an empty array and a lone object
  // share one reason, and a key with an unusable value, such as size −1 or an empty file name, is
  // refused in the same words as a missing key.
  struct Row {
    std::string text;
    std::string reason;
  } rows[] = {
      {"not json", "not a non-empty JSON array"},
      {"[]", "not a non-empty JSON array"},
      {R"({"file":"d"})", "not a non-empty JSON array"},
      {"[1]", "an entry is not an object"},
      {R"([{"file":"d","remote":"d","digest":"a","size":-1,"kind":"det"}])",
       "an entry lacks file, remote, digest, size or kind"},
      {R"([{"file":"","remote":"d","digest":"a","size":1,"kind":"det"}])",
       "an entry lacks file, remote, digest, size or kind"},
      {R"([{"file":"d","remote":"d","digest":"a","size":1,"kind":"tokenizer"}])", "unknown kind tokenizer"},
  };
  for (const auto& row : rows) {
    auto parsed = parse_test_manifest(row.text);
    // The error may only be read when there is no value, so an accepted manifest must end the test
    // before the next line.
    ASSERT_FALSE(parsed.has_value()) << row.text;
    EXPECT_EQ(parsed.error(), row.reason) << row.text;
  }
}

}  // namespace
}  // namespace tarvio::ocr::models
