// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Replacing a file so that readers see the old content or the new, never a
// part: the bytes go to a temporary file beside it, which is then renamed
// over the target. The one implementation; callers word their own errors.
namespace platform {

struct ReplaceOptions {
  // Written first, then renamed over the target; same folder as the target.
  std::filesystem::path temporary;
  // fsync before the rename, so that a crash right after cannot leave an
  // empty file (the settings file asks for it; caches and indexes do not).
  bool sync = false;
  // Refuse to open the temporary through a symbolic link.
  bool no_follow = false;
  // Remove the temporary when a step fails.
  bool remove_temporary_on_failure = true;
  // The temporary gets exactly this mode before anything is written; private
  // data passes kPrivateFileMode. Without it, files are created 0644 (less
  // the umask).
  std::optional<unsigned> mode = std::nullopt;
  // `temporary` is only the start of the name: a random ending is added and
  // the file must not exist yet, so writers of one target at the same time
  // never share a temporary, and nothing planted under the name is opened.
  bool unique_temporary = false;
};

struct ReplaceFailure {
  enum class Step { Open, Write, Finish, Rename };
  Step step = Step::Open;
  // errno of the failed call (Finish: fsync or close).
  int error_number = 0;
  std::string text() const;
};

// Any thread; blocking file I/O.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view contents,
                                                 const ReplaceOptions& options);

// A file the user names (a capture, an export): the bytes go to a hidden
// temporary beside it (".<name>.tmp.<random>"), which is then renamed over
// it. A failed write leaves no file under the name, or the old file as it
// was; a symbolic link there is replaced, not written through. A device, FIFO
// or socket named as the target (/dev/null) is written into: renaming over it
// would replace the node itself. Missing folders are not made. Every save the
// programs make goes through here. Any thread; blocking file I/O.
std::expected<void, ReplaceFailure> save_user_file(const std::filesystem::path& target, std::string_view contents);

}  // namespace platform
