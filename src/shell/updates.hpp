// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/updater.hpp"
#include "core/commands.hpp"

// The update commands of the preferences window: check the feed, download and
// install the offer with progress to the "settings" window, restart into it.
namespace tarvio::shell::updates {

inline constexpr std::string_view kProgressEvent = "update://progress";
// The answers of update_download_and_install for a package refused for what
// it is (platform::UpdateRefusal): the page shows their own texts and no
// retry, as a retry would be refused again.
inline constexpr std::string_view kRefusedSignature = "update_refused_signature";
inline constexpr std::string_view kRefusedVersion = "update_refused_version";
inline constexpr std::string_view kProgressWindow = "settings";

// What the commands need of the running program.
struct UpdatePorts {
  // Sends one progress event to the "settings" window only.
  std::function<void(const nlohmann::json& payload)> emit_progress;
  // Gives up the single-instance lock right before the new program starts.
  std::function<void()> release_instance_lock;
  // The arguments the new program gets after its path.
  std::vector<std::string> restart_args;
};

// The updater and the last offer it made. Commands run on the blocking pool,
// several at once: the offer is guarded, the updater serialises itself.
class UpdateService {
 public:
  UpdateService(std::shared_ptr<platform::Updater> updater, std::string unavailable_reason);

  // null when nothing newer is offered, else {version, body, date, currentVersion}.
  core::commands::Answer check();
  // Downloads, verifies and stages the offered `version`; null on success,
  // kRefusedSignature or kRefusedVersion for a refused package.
  core::commands::Answer download_and_install(const std::string& version, const UpdatePorts& ports);
  // Returns only when the restart failed.
  core::commands::Answer restart(const UpdatePorts& ports);

 private:
  std::shared_ptr<platform::Updater> updater_;
  std::string unavailable_reason_;
  std::mutex mutex_;
  std::optional<platform::UpdateOffer> offer_;
};

// Managed state: no service until set-up made it (on the main thread, while
// pool commands may already read it).
class UpdateState {
 public:
  std::shared_ptr<UpdateService> service() const {
    std::lock_guard lock(mutex_);
    return service_;
  }
  void set_service(std::shared_ptr<UpdateService> service) {
    std::lock_guard lock(mutex_);
    service_ = std::move(service);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<UpdateService> service_;
};

// The progress event payload the page's adapter reads.
nlohmann::json progress_payload(const platform::DownloadEvent& event);

// Passes a download's events on as progress payloads, with the received
// pieces summed into at most one "Progress" per interval (the first one at
// once). A package arrives in pieces of a few kilobytes: one event per piece
// would keep the main loop and the page re-rendering long after the download
// ended. What is left is sent before "Finished", so the chunk lengths the
// page adds up still make the whole package. Used on one thread.
class ProgressCoalescer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  ProgressCoalescer(std::function<void(const nlohmann::json& payload)> emit, std::chrono::milliseconds interval,
                    Clock clock = std::chrono::steady_clock::now);
  void operator()(const platform::DownloadEvent& event);

 private:
  void send_pending();
  std::function<void(const nlohmann::json& payload)> emit_;
  std::chrono::milliseconds interval_;
  Clock clock_;
  std::uint64_t pending_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_sent_;
};

inline constexpr std::chrono::milliseconds kProgressInterval{100};

// Whether this build lets the updater fetch plain http from loopback hosts
// (test builds only, a CMake cache setting).
bool loopback_http_allowed();

// The feed's address with its base replaced by http://127.0.0.1:<port>, so a
// test serves its feed on a port it chose when it ran (test builds only, from
// E2E_UPDATE_FEED_PORT). The endpoint as it is when the port is not a plain
// decimal in 1..65535 or the endpoint does not start with the base.
std::string endpoint_on_loopback_port(std::string_view endpoint, std::string_view feed_base,
                                      std::string_view port);

// Set-up: makes the real updater from the build's feed, key and version for
// the install folder of the running program, and removes what an earlier
// update left beside it (on the blocking pool). Main thread.
void setup_updater(platform::App& app, std::function<void()> release_instance_lock);

namespace handlers {
core::commands::Answer update_check(core::commands::Call& call);                 // blocking pool
core::commands::Answer update_download_and_install(core::commands::Call& call);  // blocking pool
core::commands::Answer update_restart(core::commands::Call& call);               // blocking pool
}  // namespace handlers

}  // namespace tarvio::shell::updates
