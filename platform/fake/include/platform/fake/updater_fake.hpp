// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>

#include "platform/updater.hpp"

namespace platform {

// In-memory updater for command and page tests: answers from a script, sends
// the scripted progress, records what was asked. Any thread.
class FakeUpdater : public Updater {
 public:
  struct Script {
    Result<std::optional<UpdateOffer>> check = std::optional<UpdateOffer>{};
    std::optional<std::uint64_t> content_length;  // announced in Started
    std::vector<std::uint64_t> chunks;            // one Progress each
    std::optional<Error> download_error;          // after the chunks, instead of Finished
    std::optional<Error> install_error;
    std::optional<Error> restart_error;
  };
  struct Calls {
    int checks = 0;
    int downloads = 0;
    int installs = 0;
    int restarts = 0;
    std::vector<std::string> restart_args;
  };

  explicit FakeUpdater(Script script) : script_(std::move(script)) {}
  void set_script(Script script);
  Calls calls() const;

  Result<std::optional<UpdateOffer>> check() override;
  Result<DownloadedUpdate> download(const UpdateOffer& offer, const DownloadProgress& progress) override;
  Result<void> install(const DownloadedUpdate& update) override;
  // Releases the lock and records the restart; answers restart_error or success.
  Result<void> restart(const std::vector<std::string>& args,
                       std::function<void()> release_instance_lock) override;

 private:
  mutable std::mutex mutex_;
  Script script_;
  Calls calls_;
};

}  // namespace platform
