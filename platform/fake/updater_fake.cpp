// SPDX-License-Identifier: MIT
#include "platform/fake/updater_fake.hpp"

namespace platform {

// Plays back one Script and counts the calls made, with mutex_ guarding both. A new script
// replaces the whole old one, while the counts carry on.
void FakeUpdater::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

FakeUpdater::Calls FakeUpdater::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Result<std::optional<UpdateOffer>> FakeUpdater::check() {
  std::lock_guard lock(mutex_);
  ++calls_.checks;
  return script_.check;
}

Result<DownloadedUpdate> FakeUpdater::download(const UpdateOffer& offer, const DownloadProgress& progress) {
  // The copy keeps one download consistent: a set_script from inside a progress callback affects
  // later calls, not this one.
  Script script;
  {
    std::lock_guard lock(mutex_);
    ++calls_.downloads;
    script = script_;
  }
  // Progress runs without the lock, as the caller's callback may ask us back.
  if (progress) progress({DownloadEvent::Kind::Started, script.content_length, 0});
  for (auto chunk : script.chunks) {
    if (progress) progress({DownloadEvent::Kind::Progress, std::nullopt, chunk});
  }
  // Started and the chunks have been reported by now, so a scripted error looks like a transfer
  // that broke off midway.
  if (script.download_error) return std::unexpected(*script.download_error);
  if (progress) progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
  return DownloadedUpdate{offer, {}, nullptr};
}

Result<void> FakeUpdater::install(const DownloadedUpdate&) {
  std::lock_guard lock(mutex_);
  ++calls_.installs;
  if (script_.install_error) return std::unexpected(*script_.install_error);
  return {};
}

Result<void> FakeUpdater::restart(const std::vector<std::string>& args,
                                  std::function<void()> release_instance_lock) {
  // Runs before mutex_ is taken, so the callback may call this updater. It runs even when
  // restart_error is set.
  if (release_instance_lock) release_instance_lock();
  std::lock_guard lock(mutex_);
  ++calls_.restarts;
  calls_.restart_args = args;
  if (script_.restart_error) return std::unexpected(*script_.restart_error);
  return {};
}

}  // namespace platform
