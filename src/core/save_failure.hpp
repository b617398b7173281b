// SPDX-License-Identifier: MIT
#pragma once
// What the user is told when a save of theirs wrote nothing (a capture, a
// scrolling capture, an OCR export): which file and why, in the language of
// the settings. The texts are copies of the page catalogue's (the
// "toolbar.save…" entries of backend-texts.json); a unit test keeps them
// equal. Pure; any thread.

#include <string>
#include <string_view>

namespace tarvio::core::save_failure {

struct SaveFailureTexts {
  std::string_view failed;       // "{path}" and "{reason}"
  std::string_view no_space;     // ENOSPC, EDQUOT
  std::string_view denied;       // EACCES, EPERM
  std::string_view read_only;    // EROFS
  std::string_view no_folder;    // ENOENT, ENOTDIR
  std::string_view write_error;  // any other: "{error}", the system's text
};

// "zh-CN", "de", "ja" and "es" have their own texts; every other language
// reads English.
const SaveFailureTexts& save_failure_texts(std::string_view language);

// The message for a save to `path` whose write failed with `error_number`.
std::string save_failed_text(std::string_view language, std::string_view path, int error_number);

}  // namespace tarvio::core::save_failure
