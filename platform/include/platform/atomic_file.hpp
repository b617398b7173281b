// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// While replace_file writes a temporary, it holds an exclusive flock on it
// until the rename: a later start tells a leftover of a crash or a kill from
// a file that another copy of the program is writing.

// A file the user names (a capture, an export): the bytes go to a hidden
// temporary beside it (".<name>.tmp.<random>"), which is then renamed over
// it. A failed write leaves no file under the name, or the old file as it
// was; a symbolic link there is replaced, not written through. A device, FIFO
// or socket named as the target (/dev/null) is written into: renaming over it
// would replace the node itself. Missing folders are not made. Every save the
// programs make goes through here. Any thread; blocking file I/O.
std::expected<void, ReplaceFailure> save_user_file(const std::filesystem::path& target, std::string_view contents);

// save_user_file's temporaries end their names in this and a random ending.
inline constexpr std::string_view kSaveTemporaryMark = ".tmp";

// Whether a file name is one that save_user_file gives its temporaries: a
// dot, the target's name, ".tmp." and eight letters or digits.
bool is_save_temporary_name(std::string_view name);

// Removes `file` when it is a leftover temporary: a regular file (not a
// link) of this user that no writer holds locked. True when it was removed.
// Any thread; blocking file I/O.
bool remove_abandoned_temporary(const std::filesystem::path& file);

// Removes save_user_file's leftover temporaries directly inside `folder`
// (a save cut short by a crash or a kill leaves one); files of every other
// name stay. Returns those removed; a folder that cannot be read gives none.
// Any thread; blocking file I/O.
std::vector<std::filesystem::path> remove_abandoned_save_temporaries(const std::filesystem::path& folder);

}  // namespace platform
