// SPDX-License-Identifier: MIT
#pragma once
// The account snapshot: the preferences page's sign-in store, kept on disk
// for it (and for the console program's status and logout). The text holds
// the account service's tokens: it is stored only protected for the current
// user (platform::UserDataProtection), in a file 0600 inside a folder 0700,
// and never logged. Log target "tarvio_app_lib::account". Any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/commands.hpp"
#include "platform/data_protection.hpp"

namespace tarvio::sync::account {

// A text, none (no snapshot), or a failure text.
using SnapshotRead = std::expected<std::optional<std::string>, std::string>;
using Written = std::expected<void, std::string>;

inline constexpr std::string_view kNoSnapshotPathText = "无法解析快照目录(APPDATA/HOME 均缺失)且环境变量未覆盖";
inline constexpr std::string_view kNoParentText = "快照路径缺少目录";

// TARVIO_APP_ACCOUNT_SNAPSHOT when set, valid UTF-8 and not empty (used as
// it is); otherwise "tarvio_app/account-snapshot.json" in the roaming data
// folder ($XDG_CONFIG_HOME, else ~/.config); none when neither is known.
// Read anew at every call.
std::optional<std::filesystem::path> snapshot_path();

// None when the file's metadata cannot be read. Protected data of this user
// gives its text; anything else is read as plain UTF-8 text (a snapshot an
// older version stored in clear); bytes that are neither fail.
SnapshotRead read_snapshot_file(const std::filesystem::path& path, platform::UserDataProtection& protection);
// Protects the text and stores it with write_file_atomic. The application's
// own folder is narrowed to 0700 on the way.
Written write_snapshot_file(const std::filesystem::path& path, std::string_view text,
                            platform::UserDataProtection& protection);
// snapshot_path, then read_snapshot_file; without a path it logs a warning
// and answers none.
SnapshotRead load_snapshot(platform::UserDataProtection& protection);

// Writes "<name>.tmp" beside the target (0600) and renames it over the
// target. Missing folders are created 0700. On a failed rename the
// temporary stays behind; the old target is untouched until the rename.
Written write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

namespace handlers {
using core::commands::Answer;
using core::commands::Call;
Answer read_snapshot(Call& call);
Answer write_snapshot(Call& call);
}  // namespace handlers

}  // namespace tarvio::sync::account
