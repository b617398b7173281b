// SPDX-License-Identifier: MIT
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/temp_dir.hpp"

extern char** environ;

// Fixtures for the updater tests: minisign keys and signatures made by
// Debian's minisign at test time, and tar.gz packages written entry by entry
// (so hostile entries can be made too).
namespace updater_fixtures {

namespace fs = std::filesystem;

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                    nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

// Runs a program with its output discarded; its exit code.
inline int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void require_minisign() {
  if (run({"minisign", "-v"}) != 0) {
    throw std::runtime_error("minisign is missing: install the Debian package minisign (scripts/setup)");
  }
}

struct Key {
  fs::path pub;
  fs::path sec;
  std::string text;  // the build's form: base64 of the public key file
};

inline Key make_key(const fs::path& dir, const std::string& name) {
  require_minisign();
  Key key{dir / (name + ".pub"), dir / (name + ".key"), {}};
  if (run({"minisign", "-G", "-W", "-p", key.pub.string(), "-s", key.sec.string()}) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
  key.text = base64(test_support::read_file(key.pub));
  return key;
}

// The .minisig text of `file`; "ED" unless legacy.
inline std::string sign(const Key& key, const fs::path& file, bool legacy = false,
                        const std::string& trusted_comment = "tarvio test package") {
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S",         "-s", key.sec.string(), "-m", file.string(),
                                "-x",       sig.string(), "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run(argv) != 0) throw std::runtime_error("minisign -S failed");
  return test_support::read_file(sig);
}

struct Entry {
  enum class Type { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string name;
  Type type = Type::File;
  std::string data;  // file contents or link target
  int perm = 0644;
};

inline Entry file(std::string name, std::string data, int perm = 0644) {
  return {std::move(name), Entry::Type::File, std::move(data), perm};
}
inline Entry folder(std::string name) { return {std::move(name), Entry::Type::Folder, {}, 0755}; }
inline Entry symlink(std::string name, std::string target) {
  return {std::move(name), Entry::Type::Symlink, std::move(target), 0777};
}
inline Entry hardlink(std::string name, std::string target) {
  return {std::move(name), Entry::Type::Hardlink, std::move(target), 0644};
}

inline void write_tar_gz(const fs::path& out, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, out.c_str());
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.perm));
    switch (e.type) {
      case Entry::Type::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Type::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Type::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case Entry::Type::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case Entry::Type::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::Type::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.type == Entry::Type::File) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace updater_fixtures
