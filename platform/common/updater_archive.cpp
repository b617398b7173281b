// SPDX-License-Identifier: MIT
// Package extraction. libarchive only reads; every write is ours, relative to
// folder descriptors opened with O_NOFOLLOW, so no entry can be written
// through a link or outside the destination whatever the archive holds.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/updater.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Parts = std::vector<std::string>;

// Unpacks a gzip-compressed tar package into a new folder in two passes. survey reads the headers
// alone and holds them against the limits; then the destination is made and Extractor writes the
// entries, counting again as it goes. Each entry's folder is reached step by step from the root
// descriptor, and the entry is created relative to it. Symbolic links are recorded as they are
// made and resolved once the tree is complete. A failed extraction removes the destination again.
std::unexpected<Error> refused(std::string_view entry, std::string_view why) {
  return fail(ErrorCode::InvalidArgument, fmt::format("update package entry \"{}\": {}", entry, why));
}

// Reads errno, so it has to be called straight after the failing system call, before another call
// can overwrite the cause.
std::unexpected<Error> io_error(std::string_view what) {
  return fail(ErrorCode::Io, fmt::format("update package: {}: {}", what, std::strerror(errno)));
}

// Owns one file descriptor and closes it on destruction; -1 means it holds none. It can be moved
// but not copied, so two objects never close the same one.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The swap leaves the old descriptor with the moved-from object, whose destructor closes it. In
  // open_parent that is how `next` closes the previous folder after each step.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The entry name as parts below the root: "./a//b" is {"a", "b"}; the root
// itself is no parts. Absolute names and ".." are refused.
Result<Parts> entry_parts(std::string_view name) {
  if (name.starts_with('/')) return refused(name, "absolute path");
  Parts parts;
  // The bound is <= so that a name ending in a slash gets one last pass with an empty part, which
  // is dropped: "a/" gives {"a"}. An empty name gives no parts.
  for (std::size_t start = 0; start <= name.size();) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const auto part = name.substr(start, end - start);
    if (part == "..") return refused(name, "\"..\" in path");
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// A link target read from the link's own folder must stay inside the tree.
bool target_stays_inside(const Parts& link_parts, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  // Depth counts the folders between the root and the link, so link_parts must not be empty. For a
  // link a/b/l it starts at 2: the target "../../x" goes 1, 0, 1 and passes, while "../../../x"
  // meets ".." at 0 and is refused.
  std::size_t depth = link_parts.size() - 1;
  for (std::size_t start = 0; start <= target.size();) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const auto part = target.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

class Extractor {
 public:
  Extractor(Fd root, const ExtractLimits& limits) : root_(std::move(root)), limits_(limits) {}

  Result<void> entry(archive* a, archive_entry* e) {
    const char* raw = archive_entry_pathname(e);
    if (raw == nullptr) return refused("?", "no name");
    name_ = raw;
    if (++entries_ > limits_.max_entries) return refused(name_, "too many entries");
    auto parts = entry_parts(name_);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty()) return {};  // the root folder itself
    auto parent = open_parent(*parts);
    if (!parent) return std::unexpected(parent.error());
    const std::string& leaf = parts->back();
    // Tested before the file type, so an entry with a hard link target never reaches write_file,
    // whatever type it reports.
    if (const char* target = archive_entry_hardlink(e)) return hard_link(parent->get(), leaf, target);
    switch (archive_entry_filetype(e)) {
      case AE_IFDIR:
        return make_folder(parent->get(), leaf);
      case AE_IFREG:
        return write_file(a, parent->get(), leaf, archive_entry_perm(e));
      case AE_IFLNK:
        return sym_link(parent->get(), *parts, archive_entry_symlink(e));
      default:
        return refused(name_, "not a file, folder or link");
    }
  }

  const std::vector<Parts>& links() const { return links_; }

 private:
  // Walks (and makes) the folders above the entry without following links.
  Result<Fd> open_parent(const Parts& parts, bool create = true) {
    // A duplicate lets the walk replace and close `at` while root_ stays open for the next entry.
    // A top-level entry has no folder above it and gets this duplicate back.
    Fd at(::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      // EEXIST is accepted for whatever has the name, even a link; the openat below is what
      // insists on a real folder.
      if (create && ::mkdirat(at.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
        return io_error(name_);
      }
      Fd next(::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) return refused(name_, "its folder is a link or a file");
      at = std::move(next);
    }
    return at;
  }

  // An existing real folder is accepted, since open_parent may have made it for an earlier entry
  // beneath it or the archive may list it twice. A link to a folder does not count as one.
  Result<void> make_folder(int parent, const std::string& leaf) {
    if (::mkdirat(parent, leaf.c_str(), 0755) == 0) return {};
    struct stat st {};
    if (errno == EEXIST && ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      return {};
    }
    return refused(name_, "clashes with an earlier entry");
  }

  // Creates the file, copies its blocks, then sets the mode with fchmod, which the umask does not
  // affect. A perm of 0444 becomes 0644, and 04777 becomes 0755.
  Result<void> write_file(archive* a, int parent, const std::string& leaf, mode_t perm) {
    // O_EXCL makes a repeated name fail instead of overwriting an earlier entry, and it fails on
    // an existing link too.
    Fd out(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
      if (errno == EEXIST) return refused(name_, "clashes with an earlier entry");
      return io_error(name_);
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int rc;
    while ((rc = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
      // Counted from the blocks themselves, across all files and before the write, because a
      // header may give no size for survey to add up.
      bytes_ += size;
      if (bytes_ > limits_.max_bytes) return refused(name_, "the package unpacks beyond its size limit");
      if (::pwrite(out.get(), block, size, offset) != static_cast<ssize_t>(size)) return io_error(name_);
    }
    if (rc != ARCHIVE_EOF)
      return fail(ErrorCode::InvalidArgument, fmt::format("update package: {}", archive_error_string(a)));
    // Owner read and write so the folder can be replaced later; never set-id.
    if (::fchmod(out.get(), (perm & 0755) | 0600) != 0) return io_error(name_);
    return {};
  }

  Result<void> sym_link(int parent, const Parts& parts, const char* target) {
    if (target == nullptr || !target_stays_inside(parts, target))
      return refused(name_, "link leaves the package");
    if (::symlinkat(target, parent, parts.back().c_str()) != 0) {
      if (errno == EEXIST) return refused(name_, "clashes with an earlier entry");
      return io_error(name_);
    }
    links_.push_back(parts);
    return {};
  }

  // The target is named from the archive's root, not from the link's own folder as with a symbolic
  // link, so it is split by entry_parts like an entry name. The file it names must already have
  // been unpacked.
  Result<void> hard_link(int parent, const std::string& leaf, const char* target) {
    auto target_parts = entry_parts(target);
    if (!target_parts) return std::unexpected(target_parts.error());
    if (target_parts->empty()) return refused(name_, "hard link to the root");
    // With `create` off a missing folder is an error, so looking up a target adds no folders to
    // the tree.
    auto target_parent = open_parent(*target_parts, false);
    if (!target_parent) return std::unexpected(target_parent.error());
    struct stat st {};
    if (::fstatat(target_parent->get(), target_parts->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      return refused(name_, "hard link to something other than an earlier file");
    }
    if (::linkat(target_parent->get(), target_parts->back().c_str(), parent, leaf.c_str(), 0) != 0) {
      if (errno == EEXIST) return refused(name_, "clashes with an earlier entry");
      return io_error(name_);
    }
    return {};
  }

  Fd root_;
  ExtractLimits limits_;
  std::string name_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
  std::vector<Parts> links_;
};

// Each link's target, resolved through every link of the finished tree, must
// land inside it; a chain of links can climb where no single one does.
Result<void> check_links_resolve_inside(const fs::path& root, const std::vector<Parts>& links) {
  const fs::path base = fs::canonical(root);
  for (const auto& parts : links) {
    fs::path link = root;
    for (const auto& part : parts) link /= part;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(link, error);
    // Compares whole path components: with a base of /d/out, /d/out/a uses up the base completely,
    // while /d/outer differs at the last component and is refused.
    const auto [end, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    if (error || end != base.end())
      return refused(link.lexically_relative(root).string(), "link leaves the package");
  }
  return {};
}

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

Result<Archive> open_archive(const fs::path& archive_path) {
  Archive a(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return fail(ErrorCode::InvalidArgument, fmt::format("update package: {}", archive_error_string(a.get())));
  }
  return a;
}

// Calls `each` for every header; a warning (an ignored pax keyword, say)
// still yields a usable one.
Result<void> for_each_header(archive* a, const std::function<Result<void>(archive_entry*)>& each) {
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    if (auto done = each(e); !done) return done;
  }
  if (rc != ARCHIVE_EOF) return fail(ErrorCode::InvalidArgument, fmt::format("update package: {}", archive_error_string(a)));
  return {};
}

// The headers alone, against the limits: what unpacking would cost is known
// before any of it is done. Contents are skipped, never written.
Result<void> survey(const fs::path& archive_path, const ExtractLimits& limits) {
  auto a = open_archive(archive_path);
  if (!a) return std::unexpected(a.error());
  std::uint64_t entries = 0, parts = 0, bytes = 0;
  return for_each_header(a->get(), [&](archive_entry* e) -> Result<void> {
    const char* raw = archive_entry_pathname(e);
    const std::string_view name = raw == nullptr ? "?" : raw;
    if (++entries > limits.max_entries) return refused(name, "too many entries");
    auto name_parts = entry_parts(name);
    if (!name_parts) return std::unexpected(name_parts.error());
    const std::uint64_t depth = name_parts->size();
    if (depth > limits.max_depth) return refused(name, fmt::format("deeper than {} folders", limits.max_depth));
    // Summed over the package because each name can cost a folder for nearly every part: 1000
    // entries of ten parts each count as 10000 here.
    parts += depth;
    if (parts > limits.max_name_parts) return refused(name, "the package's names are too many folders deep in all");
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0) bytes += static_cast<std::uint64_t>(archive_entry_size(e));
    if (bytes > limits.max_bytes) return refused(name, "the package unpacks beyond its size limit");
    return {};
  });
}

Result<void> extract_into(const fs::path& archive_path, const fs::path& destination,
                          const ExtractLimits& limits) {
  auto a = open_archive(archive_path);
  if (!a) return std::unexpected(a.error());
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return io_error(destination.string());
  Extractor extractor(std::move(root), limits);
  if (auto done = for_each_header(a->get(), [&](archive_entry* e) { return extractor.entry(a->get(), e); }); !done)
    return done;
  // Has to wait for the last entry, as a later link can change where an earlier one leads.
  return check_links_resolve_inside(destination, extractor.links());
}

}  // namespace

Result<void> extract_update_archive(const fs::path& archive, const fs::path& destination,
                                    const ExtractLimits& limits) {
  if (auto within = survey(archive, limits); !within) return within;
  // mkdir fails if the path is already taken, so the remove_all below deletes only a folder that
  // this call made. As survey comes first, a package refused by its headers leaves nothing on
  // disk.
  if (::mkdir(destination.c_str(), 0755) != 0) return io_error(destination.string());
  auto done = extract_into(archive, destination, limits);
  if (!done) {
    std::error_code ignored;
    fs::remove_all(destination, ignored);
  }
  return done;
}

}  // namespace platform
