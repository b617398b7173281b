// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/plugins.hpp"

// The updater: a signed-package updater of our own.
//
// Feed. One JSON document at the configured endpoint (the build's feed base
// URL + kUpdateFeedPath):
//   {"version": "1.2.0", "notes": "…", "pub_date": "2025-05-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/tarvio-1.2.0-linux-x86_64.tar.gz",
//                                   "signature": "<base64 of the package's .minisig file>"}}}
// `signature` is the whole text of the minisign signature file (four lines)
// encoded once more in base64, so the feed stays one-line JSON strings;
// scripts/package writes it that way.
//
// Package. A tar.gz of the folder `cmake --install` produces (tarvio_app at
// its top, resources/ beside it), entries relative to that folder.
//
// Trust. The package is verified with the build's public key only (the
// application context's `updater_pubkey`): the feed carries no key, and
// nothing is written next to the install folder before the signature holds.
//
// Install folder swap. Install extracts the package to a folder beside the
// install folder; restart renames the install folder aside, renames the new
// one into its place and starts the new program. Until restart, the running
// install is untouched; every failed step removes only what it made.
namespace platform {

inline constexpr std::string_view kUpdateFeedPath = "/updates/tarvio/latest.json";
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";
inline constexpr std::string_view kUpdateProgramName = "tarvio_app";

// ---- Semantic versions ------------------------------------------------------

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The dot-separated pre-release identifiers; empty for a release. Build
  // metadata ("+…") is accepted when parsing and plays no part in ordering.
  std::vector<std::string> pre_release;
};

// Semantic Versioning 2.0.0 text: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+exp.7".
// Nothing for anything else (a leading "v", leading zeros, empty identifiers,
// numbers beyond 64 bits). Any thread.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: major, minor, patch as numbers; a pre-release is lower than its
// release; identifiers compare numerically when both are numbers, numbers are
// lower than words, words compare by ASCII; a shorter list that is a prefix
// of the other is lower. Any thread.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// ---- Feed ---------------------------------------------------------------------

struct UpdateOffer {
  std::string version;
  std::string notes;     // empty when the feed has none
  std::string pub_date;  // as the feed states it; empty when absent
  std::string current_version;
  std::string url;        // the package
  std::string signature;  // the feed's `signature` field, as it stands
};

// The update the feed offers to `current_version`: nothing when the feed's
// version is not greater (an equal version or a downgrade) or when the feed
// has no package for kUpdatePlatformKey. Errors (InvalidArgument): text that
// is not a JSON object, a missing or ill-typed field, a version that is not
// semantic, a platform entry without a `url` or `signature` text. Any thread.
Result<std::optional<UpdateOffer>> parse_update_feed(std::string_view json, std::string_view current_version);

// Where the updater may connect: https URLs; plain http only when
// `allow_loopback_http` is set and the host is a loopback address
// (127.0.0.0/8, [::1], localhost). Error InvalidArgument otherwise. Any thread.
Result<void> check_update_url(const std::string& url, bool allow_loopback_http);

// ---- Minisign signatures ---------------------------------------------------------

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

enum class MinisignAlgorithm {
  Prehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the file
  Legacy,     // "Ed": Ed25519 over the file itself
};

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// The build's key text: base64 of a minisign public key file (a comment line,
// then the key line: base64 of "Ed", the 8-byte key id and the 32-byte
// Ed25519 key). The bare key line is accepted too. Any thread.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The text of a .minisig file: "untrusted comment: …", the signature line
// (base64 of the algorithm, the key id and 64 signature bytes), "trusted
// comment: …" and the global signature line. Any thread.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The feed's form: base64 of the .minisig text.
Result<MinisignSignature> parse_feed_signature(std::string_view base64_text);

// Checks the key id, the signature over the file and the global signature
// over the signature bytes and the trusted comment. Reads the file (whole
// for the legacy algorithm). Error Failed names the check that did not hold.
// Any thread; blocking.
Result<void> verify_minisign(const std::filesystem::path& file, const MinisignSignature& signature,
                             const MinisignPublicKey& key);

// ---- What ties a package to its offer ------------------------------------------

// A package refused for what it is, not for a network or a disk that failed:
// trying again is refused again. Signature: not signed with the build's key,
// or the signature is not over these bytes. Version: not the update that was
// offered (the signed comment or the package's own manifest names another
// version or platform), or not newer than the running program.
enum class UpdateRefusal { Signature, Version };

// An error of that kind: "update signature refused: <detail>" or "update
// version refused: <detail>". Any thread.
std::unexpected<Error> refuse_update(UpdateRefusal why, std::string_view detail);
// The refusal an updater error stands for; nothing for any other error.
std::optional<UpdateRefusal> update_refusal_of(const Error& error);

// The trusted comment a package is signed with (scripts/package):
// "tarvio <version> linux-x86_64".
std::string update_trusted_comment(std::string_view version);

// Whether `offer` may replace the running `current_version`: its version is
// newer, and the signature's trusted comment is exactly
// update_trusted_comment of that version. The feed's version alone is
// nobody's word; the comment is the signer's once verify_minisign held.
// Refusal Version otherwise. Any thread.
Result<void> check_offer_is_signed_as(const UpdateOffer& offer, const MinisignSignature& signature,
                                      std::string_view current_version);

// The manifest an install folder carries at its top, written by the build's
// install step from the version the program reports:
//   {"name": "tarvio", "platform": "linux-x86_64", "version": "1.2.0"}
inline constexpr std::string_view kPackageManifestName = "tarvio-package.json";

// Reads the manifest of `folder` (a regular file of at most 4 KiB) and
// refuses (Version) unless it names `version` and kUpdatePlatformKey.
// Blocking file I/O; any thread.
Result<void> check_package_manifest(const std::filesystem::path& folder, std::string_view version);

// ---- Package extraction ----------------------------------------------------------

struct ExtractLimits {
  std::uint64_t max_bytes = 2ull << 30;  // file contents in all
  std::uint64_t max_entries = 100000;
  // Parts of one entry's name ("a/b/c" has 3), and of all names together:
  // each part is a folder walked (and perhaps made) while unpacking, so these
  // bound the work before any of it starts.
  std::uint64_t max_depth = 64;
  std::uint64_t max_name_parts = 250000;
};

// Extracts a tar.gz into `destination`, which must not exist; it is made
// 0755. First the headers alone are read and the archive is refused when it
// is beyond the limits (entries, depth, name parts, declared sizes), before
// anything is written. Refused as well: absolute entry names, ".."
// components, entries that would be written through a link, links whose
// target leaves the tree (checked again on the finished tree), hard links to
// anything but an earlier file, device files, FIFOs and sockets, and
// duplicate files. Modes keep at most 0755. On failure `destination` is
// removed. Any thread; blocking.
Result<void> extract_update_archive(const std::filesystem::path& archive,
                                    const std::filesystem::path& destination,
                                    const ExtractLimits& limits = {});

// ---- Install folder and restart --------------------------------------------------

// The folders of one install: the install folder holds kUpdateProgramName;
// the staged and replaced folders sit beside it (same file system, so the
// swap is two renames).
struct InstallLayout {
  std::filesystem::path install_dir;   // /opt/tarvio
  std::filesystem::path staged_dir;    // /opt/.tarvio.update-new
  std::filesystem::path replaced_dir;  // /opt/.tarvio.update-old
  std::filesystem::path program() const { return install_dir / kUpdateProgramName; }
};

// Any thread; names only, touches nothing.
InstallLayout install_layout_of(const std::filesystem::path& install_dir);

// Removes the staged and the replaced folder an earlier run left. Call once
// at start-up, before anything checks for updates: after an update restart
// it frees the previous install. Any thread; blocking.
Result<void> remove_update_leftovers(const InstallLayout& layout);

// Both steps run on the thread that called restart_application.
struct RestartSteps {
  // Given by the caller: releases the single-instance lock so the new
  // process can take it.
  std::function<void()> release_instance_lock;
  // Replaces the process with `program`; returns only on failure. The real
  // one is exec_program.
  std::function<Error(const std::filesystem::path& program, const std::vector<std::string>& argv)> exec;
};

// The restart policy. With `swap`: the staged folder must hold the program;
// the install folder is renamed to the replaced folder and the staged one
// into its place (a failed second rename puts the first back). Then the lock
// is released and the program of the install folder is executed with argv =
// program path, then `args`. When exec fails, the swap is undone and the
// error returned; the lock stays released. Any thread.
Error restart_application(const InstallLayout& layout, bool swap, const std::vector<std::string>& args,
                          const RestartSteps& steps);

// execv with every descriptor above stderr marked close-on-exec first, so the
// new process inherits no lock, socket or X connection. Returns only on failure.
Error exec_program(const std::filesystem::path& program, const std::vector<std::string>& argv);

// ---- The plug-in -------------------------------------------------------------------

// One event of a download, in order: Started once (with the length the server
// announced, when it did), Progress per received piece, Finished once when
// every byte is in (before verification).
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};

// Runs on the thread that called download.
using DownloadProgress = std::function<void(const DownloadEvent&)>;

// A downloaded package whose signature held, in its own 0700 folder; the
// folder is removed when the last copy of this value goes.
struct DownloadedUpdate {
  UpdateOffer offer;
  std::filesystem::path package;
  std::shared_ptr<const void> staging;  // owns the staging folder
};

struct UpdaterConfig {
  std::string endpoint;  // the full feed URL
  std::string pubkey;    // the build's key text; never the feed's, the environment's or settings'
  std::string current_version;
  std::filesystem::path install_dir;  // the folder of the running tarvio_app
  // Parent of the 0700 download folders; empty: the system temp folder.
  std::filesystem::path download_root;
  std::string user_agent = "tarvio-updater";
  // Plain http to loopback hosts, for test builds and tests only.
  bool allow_loopback_http = false;
  std::uint64_t max_feed_bytes = 1u << 20;
  std::uint64_t max_package_bytes = 512ull << 20;
  ExtractLimits extract_limits;
  long connect_timeout_s = 30;
  // A feed or package transfer slower than 1 KiB/s for this long (waiting
  // for the answer included) fails as a network error.
  long floor_window_s = 30;
};

// Every operation blocks on the network or the disk: call them from a worker
// (the blocking pool), never from the main thread. They may run on different
// threads one after the other; install and restart are serialised inside.
class Updater : public UpdaterPlugin {
 public:
  // Fetches the feed (at most max_feed_bytes, status 200) and compares.
  virtual Result<std::optional<UpdateOffer>> check() = 0;
  // Downloads the package into a new 0700 folder (at most max_package_bytes)
  // and verifies it against the build's key and the offer
  // (check_offer_is_signed_as); a signature that cannot hold is refused
  // before any byte is fetched. Nothing is installed.
  virtual Result<DownloadedUpdate> download(const UpdateOffer& offer, const DownloadProgress& progress) = 0;
  // Verifies the package again, extracts it into the staged folder beside
  // the install folder and checks that it holds kUpdateProgramName and a
  // manifest naming the offered version; otherwise the staged folder goes.
  // The running install is not touched.
  virtual Result<void> install(const DownloadedUpdate& update) = 0;
  // Download, then install; stops at the first failure.
  Result<void> download_and_install(const UpdateOffer& offer, const DownloadProgress& progress);
  // Starts the program again: from the staged folder, swapped into place,
  // when install succeeded in this process; else the current program. `args`
  // follow the program path. `release_instance_lock` runs on this thread
  // right before the new program starts. The real updater returns only on
  // failure; the install folder is then as it was (the lock stays released).
  // Use this, not the process plug-in's restart: after the swap,
  // /proc/self/exe names the replaced program.
  virtual Result<void> restart(const std::vector<std::string>& args,
                               std::function<void()> release_instance_lock) = 0;
};

// The real updater. Fails (InvalidArgument) on a malformed public key or an
// endpoint the URL rules refuse, so a bad build is found at start-up.
Result<std::shared_ptr<Updater>> create_updater(UpdaterConfig config);

}  // namespace platform
