// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// Reading a small file that the user (or another program) may have replaced
// by anything: a link to /dev/zero is never read to the end, a FIFO never
// holds the caller.
namespace platform {

// The whole text of a regular file of at most `limit` bytes; nothing when it
// does not exist. Otherwise the reason it was not read: "not a regular file",
// "larger than <limit> bytes" or the system's message. Any thread.
std::expected<std::optional<std::string>, std::string> read_regular_file(const std::filesystem::path& file,
                                                                         std::size_t limit);

}  // namespace platform
