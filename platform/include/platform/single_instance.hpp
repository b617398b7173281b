// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace platform {

// What a later start hands to the running instance: its working folder and its
// arguments, program path first.
struct HandOver {
  std::string cwd;
  std::vector<std::string> argv;
};

// The hand-over message: tag 1542, then the working folder and each argument
// as one item: its length (u32, little endian) and its bytes. Every byte of an
// argument stays in that argument; no character separates anything.
inline constexpr std::uint32_t kHandOverTag = 1542;
// The receiver refuses anything longer, so a peer cannot make it buffer at will.
inline constexpr std::size_t kHandOverMaxBytes = 64 * 1024;

// This process's hand-over: the working folder (empty when it cannot be read
// or is not valid UTF-8) and the arguments as given.
HandOver hand_over_of_this_process(std::vector<std::string> argv);

// The items, bytes unchanged.
std::string encode_hand_over(const HandOver& message);
// The items back, each with invalid UTF-8 replaced by U+FFFD; nothing when the
// bytes are not whole items (a length running past the end, no working
// folder), so a damaged message is refused rather than half read.
std::optional<HandOver> decode_hand_over(std::string_view bytes);

// Runs a closure on the main thread later; supplied by the framework.
using PostToMain = std::function<void(std::function<void()>)>;
// Receives a later start's hand-over, on the main thread. The later start is
// released (it exits) once this returns, or once it has waited ack_timeout_ms.
using OnHandOver = std::function<void(std::vector<std::string> argv, std::string cwd)>;

enum class InstanceRole {
  // This process holds the lock and listens for later starts.
  primary,
  // Another instance took the arguments: end this process with exit code 0.
  handed_over,
  // Another instance runs but did not confirm that it took the arguments (it
  // did not answer in time): end this process with an error and a message,
  // as nothing may have been done.
  not_taken,
  // Another instance runs, but the arguments are longer than a hand-over may
  // be (kHandOverMaxBytes; a link of that size is no sign-in's): nothing was
  // sent. End this process with an error that says so.
  too_long,
  // The lock is taken but nobody listens yet (the other start is still
  // starting), or the lock folder is unusable: run as a full instance without
  // receiving hand-overs.
  unguarded,
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Called once, early in start-up. `mine` is sent when another instance
  // runs; `on_hand_over` is kept for later starts when this one becomes the
  // primary. Any thread; the callback always runs through `post`.
  virtual Result<InstanceRole> claim(const HandOver& mine, OnHandOver on_hand_over) = 0;
  // Gives the primary role up while the process lives on: stops listening,
  // removes the socket and unlocks, so a start that follows (the updater's
  // restart) becomes the primary. Later hand-overs are no longer received.
  // Nothing when this instance is not the primary; safe to call twice. Any
  // thread but the one that runs the hand-over callbacks' posts.
  virtual void release() = 0;
};

struct SingleInstanceOptions {
  // Folder of the lock and the socket; empty: runtime_folder().
  std::filesystem::path folder;
  PostToMain post;
  // How long a later start waits for the primary to confirm that it has the
  // arguments, and then again for the main thread to have acted on them.
  std::uint32_t ack_timeout_ms = 3000;
  // How long the primary gives one connection to deliver its whole message;
  // a slower peer is dropped, and it never holds up another.
  std::uint32_t peer_deadline_ms = 1000;
  // The user whose starts are heard (by SO_PEERCRED); empty: this process's.
  std::optional<std::uint32_t> accepted_uid = std::nullopt;
};

// Where the lock and the socket live: `xdg_runtime_dir` when it is absolute;
// else private_runtime_folder(shared_base, uid); and when another account
// holds that name there (or it is open to others), private_runtime_folder of
// the user's own `cache_dir`, which nobody else can make for them, so a
// squatted shared folder cannot split the single instance in two.
Result<std::filesystem::path> choose_runtime_folder(std::string_view xdg_runtime_dir,
                                                    const std::filesystem::path& shared_base,
                                                    const std::filesystem::path& cache_dir, std::uint32_t uid);

// choose_runtime_folder with $XDG_RUNTIME_DIR, /tmp, user_dirs::cache_dir()
// and this process's user.
Result<std::filesystem::path> runtime_folder();

// <base>/tarvio-<uid>, created 0700 when missing, and refused with an error
// naming its owner and mode unless it is a folder (not a link) of `uid` that
// no one else may enter.
Result<std::filesystem::path> private_runtime_folder(const std::filesystem::path& base, std::uint32_t uid);

inline constexpr std::string_view kLockFileName = "com.tarvio.app-sim.lock";
inline constexpr std::string_view kSocketFileName = "com.tarvio.app-siw.sock";

// The real one: flock on the lock file and a Unix stream socket beside it. The
// primary accepts on its own thread ("single-inst") and reads every connection
// at once, each within its own deadline; a message passes the checks there
// (peer of our own uid by SO_PEERCRED, tag, size cap, whole items), is
// confirmed to the sender at once and posted to the main thread, which calls
// the callback and then acknowledges.
std::unique_ptr<SingleInstance> create_single_instance(SingleInstanceOptions options);

// In-memory double: instances made by one process share one "machine", keyed
// by name; a claim after a primary delivers straight through the primary's
// post. Tests only.
std::unique_ptr<SingleInstance> create_memory_single_instance(std::string name, PostToMain post);

}  // namespace platform
