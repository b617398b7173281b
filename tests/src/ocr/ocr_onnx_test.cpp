// SPDX-License-Identifier: MIT
#include "ocr/ocr_onnx.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ocr/ocr_cache_lock.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::ocr::onnx {
namespace {

using Labels = std::vector<std::string>;

TEST(LoadLabels, BlankFirstSpaceLastAndLineEndingsIgnored) {
  // Three lines give five labels: a blank is put at index 0 and a space after the last line. The
  // model's class indices depend on these positions.
  const Labels expected{"", "a", "b", "c", " "};
  EXPECT_EQ(*labels_from_text("a\nb\nc\n"), expected);
  EXPECT_EQ(*labels_from_text("a\nb\nc"), expected);
  EXPECT_EQ(*labels_from_text("a\r\nb\r\nc\r\n"), expected);
  // Inner empty lines are labels too; only one final empty piece goes.
  EXPECT_EQ(*labels_from_text("a\n\nb\n\n"), (Labels{"", "a", "", "b", "", " "}));
  // Only one "\r" is removed.
  EXPECT_EQ(*labels_from_text("a\r\r\n"), (Labels{"", "a\r", " "}));
}

TEST(LoadLabels, RefusesEmptyAndNonUtf8Dictionaries) {
  auto empty = labels_from_text("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "ocr-dict: 字典为空");
  // A lone line break is one empty line: the final empty piece goes, the line stays.
  EXPECT_EQ(*labels_from_text("\n"), (Labels{"", "", " "}));
  EXPECT_EQ(*labels_from_text("\r\n"), (Labels{"", "", " "}));
  // 0xff can never begin a UTF-8 sequence, so the error is "invalid" and names the offset after
  // the two good bytes.
  EXPECT_EQ(labels_from_text("ab\xff\n").error().message,
            "字典不是 UTF-8:invalid utf-8 sequence of 1 bytes from index 2");
  // 0xe6 opens a three-byte sequence and the text ends after two, so this counts as incomplete
  // rather than invalid.
  EXPECT_EQ(labels_from_text("ab\xe6\x96").error().message,
            "字典不是 UTF-8:incomplete utf-8 byte sequence from index 2");
}

TEST(LoadLabels, ReadsTheFileAndReportsReadFailures) {
  test_support::TempDir dir;
  test_support::write_file(dir / "dict.txt", "你\r\n好\r\n");
  // The line ending goes here too, so a file gives the same labels as the same text in memory.
  EXPECT_EQ(*load_labels(dir / "dict.txt"), (Labels{"", "你", "好", " "}));
  auto missing = load_labels(dir / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "ocr-dict: 读字典 " + (dir / "missing.txt").string() +
                                        " 失败:No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().code(), "dict_failed");
}

TEST(OcrPipelineErrorTest, TextsAndCodes) {
  // Only session and inference errors carry a stage, shown in parentheses; the code depends on the
  // kind alone.
  struct Case {
    OcrPipelineError error;
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {decode_error("bad"), "ocr-decode-image: bad", "decode_failed"},
      {dict_error("d"), "ocr-dict: d", "dict_failed"},
      {runtime_error("r"), "ocr-runtime: r", "runtime_failed"},
      {session_error("det:/m.onnx", "s"), "ocr-session(det:/m.onnx): s", "session_failed"},
      {inference_error("rec-run", "i"), "ocr-inference(rec-run): i", "inference_failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.code(), c.code);
  }
}

TEST(PipelineEntry, UndecodableOrEmptyImagesFailBeforeTheRuntime) {
  const std::uint8_t not_png[] = {1, 2, 3};
  // The model paths are empty, so building first would give a different error. Getting DecodeImage
  // shows that the image is decoded before the models are needed.
  auto result = get_or_build_pipeline(not_png, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, OcrPipelineError::Kind::DecodeImage);
  EXPECT_TRUE(result.error().text().starts_with("ocr-decode-image: ")) << result.error().text();
}

TEST(PoisonableMutexTest, AHolderLeavingByExceptionPoisonsTheLock) {
  PoisonableMutex mutex;
  {
    // Leaving this block normally releases the lock without poisoning it, which the next lock()
    // confirms.
    auto guard = mutex.lock();
    ASSERT_TRUE(guard);
  }
  EXPECT_TRUE(mutex.lock().has_value());
  try {
    // The guard is destroyed while the exception unwinds the stack. That is what marks the mutex,
    // and the lock is still released on the way out.
    auto guard = mutex.lock();
    throw std::runtime_error("fatal");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.lock().has_value());
  EXPECT_FALSE(mutex.lock().has_value());  // stays poisoned, and is not left locked
}

}  // namespace
}  // namespace tarvio::ocr::onnx
