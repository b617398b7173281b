// SPDX-License-Identifier: MIT
#include <fmt/format.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/updater.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Swaps a staged update into the install folder by renaming and then replaces the running process
// with the program there. install_layout_of derives the folder names the other functions work on,
// and restart_application drives the sequence: check, swap, release the instance lock, exec. Since
// exec returns only on failure, whatever follows it is recovery, and swap_back restores the
// earlier folders.
Error rename_error(const fs::path& from, const fs::path& to, const std::error_code& error) {
  return Error{ErrorCode::Io, fmt::format("update restart: cannot rename {} to {}: {}", from.string(),
                                          to.string(), error.message())};
}

// install → replaced, staged → install; the first rename is undone when the
// second fails, so the install folder is never missing on return.
std::optional<Error> swap_in(const InstallLayout& layout) {
  std::error_code error;
  // A failure here is not reported on its own, because the next rename overwrites error; that
  // rename fails in turn if a non-empty folder is still in the way.
  fs::remove_all(layout.replaced_dir, error);
  fs::rename(layout.install_dir, layout.replaced_dir, error);
  if (error) return rename_error(layout.install_dir, layout.replaced_dir, error);
  fs::rename(layout.staged_dir, layout.install_dir, error);
  if (!error) return std::nullopt;
  // Built before the undo below, which reuses error and would wipe out the reason.
  Error failure = rename_error(layout.staged_dir, layout.install_dir, error);
  fs::rename(layout.replaced_dir, layout.install_dir, error);
  return failure;
}

void swap_back(const InstallLayout& layout) {
  std::error_code error;
  // The new version returns to the staged name, so a later restart can try it again. The old one
  // moves back only once its place is free.
  fs::rename(layout.install_dir, layout.staged_dir, error);
  if (!error) fs::rename(layout.replaced_dir, layout.install_dir, error);
}

}  // namespace

InstallLayout install_layout_of(const fs::path& install_dir) {
  fs::path dir = install_dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "/opt/tarvio/" names the same folder
  const std::string name = dir.filename().string();
  // Both side folders are siblings of the install, which lets a rename do the move without
  // copying. For /opt/tarvio they are /opt/.tarvio.update-new and /opt/.tarvio.update-old.
  return {dir, dir.parent_path() / ("." + name + ".update-new"),
          dir.parent_path() / ("." + name + ".update-old")};
}

Result<void> remove_update_leftovers(const InstallLayout& layout) {
  for (const auto& dir : {layout.staged_dir, layout.replaced_dir}) {
    std::error_code error;
    // A missing folder is no error for remove_all. A call between install and restart would delete
    // the staged update.
    fs::remove_all(dir, error);
    if (error) return fail(ErrorCode::Io, fmt::format("cannot remove {}: {}", dir.string(), error.message()));
  }
  return {};
}

Error restart_application(const InstallLayout& layout, bool swap, const std::vector<std::string>& args,
                          const RestartSteps& steps) {
  if (swap) {
    // Checked before any rename, so a staged folder without its program leaves the install
    // untouched.
    if (::access((layout.staged_dir / kUpdateProgramName).c_str(), X_OK) != 0) {
      return Error{ErrorCode::NotFound, "update restart: the staged install holds no program"};
    }
    if (auto failed = swap_in(layout)) return *failed;
  }
  std::vector<std::string> argv{layout.program().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Released after the swap and just before exec, so the new program can take the lock; a failed
  // swap returns earlier with the lock still held.
  if (steps.release_instance_lock) steps.release_instance_lock();
  Error failure = steps.exec(layout.program(), argv);
  if (swap) swap_back(layout);
  return failure;
}

Error exec_program(const fs::path& program, const std::vector<std::string>& argv) {
  // Best effort: a kernel without CLOSE_RANGE_CLOEXEC leaves descriptors as
  // they are, and the ones we open carry O_CLOEXEC anyway.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The pointers refer to the strings in argv, which outlive the call. execv wants a null pointer
  // at the end of the list.
  std::vector<char*> pointers;
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  ::execv(program.c_str(), pointers.data());
  return Error{ErrorCode::Io, fmt::format("cannot start {}: {}", program.string(), std::strerror(errno))};
}

}  // namespace platform
