// SPDX-License-Identifier: MIT
#include "shell/updates.hpp"

#include <fmt/format.h>

#include "velmora/logging.hpp"
#include "core/app_context.hpp"
#include "platform/env.hpp"

namespace tarvio::shell::updates {
namespace {

// Serves the page's three update commands. Each handler takes the shared UpdateService out of
// UpdateState; check() stores the offer that download_and_install() then demands by version, so an
// install needs a check before it. Download events go through a ProgressCoalescer to the settings
// window. setup_updater() puts the service in place: before it the handlers answer that the
// updater is not ready, and when no updater can be made the service answers every command with the
// reason.
constexpr std::string_view kTarget = "tarvio_app_lib::updater";

using nlohmann::json;

// The restart needs the lock release the set-up was given; the ports are
// built per call from the running program.
std::function<void()> g_release_instance_lock;

std::string error_text(const platform::Error& error) { return error.message; }

// The progress callback keeps a reference to app, so the ports must not outlive it. The first
// argument is left out of the restart arguments: {"tarvio", "--x"} gives {"--x"}.
UpdatePorts ports_of(platform::App& app) {
  UpdatePorts ports;
  // The result is dropped on purpose: a progress event that cannot be delivered must not stop the
  // download.
  ports.emit_progress = [&app](const json& payload) { (void)app.emit_to(kProgressWindow, kProgressEvent, payload); };
  ports.release_instance_lock = g_release_instance_lock;
  auto args = app.args();
  if (!args.empty()) ports.restart_args.assign(args.begin() + 1, args.end());
  return ports;
}

// Null until set-up has stored a service, so each handler tests it. The shared pointer keeps the
// service alive for the whole command.
std::shared_ptr<UpdateService> service_of(core::commands::Call& call) {
  return call.app.states().state<UpdateState>().service();
}

// The build's feed; a test build asks the loopback port its test chose.
std::string feed_endpoint(const core::app_context::AppContext& context) {
  std::string endpoint(context.updater_endpoint);
  // A build without the loopback switch leaves here and never reads the environment variable.
  if (!loopback_http_allowed()) return endpoint;
  const auto port = platform::env_value("E2E_UPDATE_FEED_PORT");
  if (!port) return endpoint;
  return endpoint_on_loopback_port(endpoint, context.build.update_feed_base, *port);
}

}  // namespace

// A null updater is a valid state: each command then answers unavailable_reason. With an updater
// the reason is not read.
UpdateService::UpdateService(std::shared_ptr<platform::Updater> updater, std::string unavailable_reason)
    : updater_(std::move(updater)), unavailable_reason_(std::move(unavailable_reason)) {}

core::commands::Answer UpdateService::check() {
  if (!updater_) return std::unexpected(unavailable_reason_);
  // The feed is asked before the lock is taken, so a slow check does not hold up a command that
  // needs the offer.
  auto found = updater_->check();
  if (!found) {
    velmora::logging::warn(kTarget, "update check failed", {{"err", found.error().message}});
    // Returns before offer_ is touched: after a failed check the earlier offer can still be
    // installed.
    return std::unexpected(error_text(found.error()));
  }
  std::lock_guard lock(mutex_);
  // An empty result is stored too, so a check that finds nothing newer withdraws the earlier
  // offer.
  offer_ = *found;
  if (!offer_) return nullptr;
  velmora::logging::info(kTarget, "update offered", {{"version", offer_->version}});
  nlohmann::ordered_json answer;
  answer["version"] = offer_->version;
  answer["body"] = offer_->notes;
  answer["date"] = offer_->pub_date;
  answer["currentVersion"] = offer_->current_version;
  return answer;
}

core::commands::Answer UpdateService::download_and_install(const std::string& version, const UpdatePorts& ports) {
  if (!updater_) return std::unexpected(unavailable_reason_);
  // A copy taken under the lock: the long download runs without the mutex, and a check made
  // meanwhile can replace offer_ without changing what is being installed.
  std::optional<platform::UpdateOffer> offer;
  {
    std::lock_guard lock(mutex_);
    offer = offer_;
  }
  // Only what the last check offered: the page names a version, never a URL.
  if (!offer || offer->version != version) return std::unexpected(fmt::format("no update {} is offered", version));
  ProgressCoalescer progress(ports.emit_progress, kProgressInterval);
  // std::ref keeps the byte count and the send time in this one object; passed by value, the
  // functor would be copied.
  auto done = updater_->download_and_install(*offer, std::ref(progress));
  if (!done) {
    velmora::logging::warn(kTarget, "update install failed", {{"version", version}, {"err", done.error().message}});
    // A refused package answers with a fixed code the page can compare; other failures answer with
    // the error's own message.
    if (auto refusal = platform::update_refusal_of(done.error())) {
      return std::unexpected(std::string(*refusal == platform::UpdateRefusal::Signature ? kRefusedSignature
                                                                                          : kRefusedVersion));
    }
    return std::unexpected(error_text(done.error()));
  }
  velmora::logging::info(kTarget, "update installed", {{"version", version}});
  return nullptr;
}

core::commands::Answer UpdateService::restart(const UpdatePorts& ports) {
  if (!updater_) return std::unexpected(unavailable_reason_);
  velmora::logging::info(kTarget, "restarting for the update");
  // Calling an empty std::function throws, so a missing lock release is replaced by one that does
  // nothing.
  auto restarted = updater_->restart(ports.restart_args, ports.release_instance_lock ? ports.release_instance_lock
                                                                                      : std::function<void()>([] {}));
  if (!restarted) {
    velmora::logging::error(kTarget, "restart failed", {{"err", restarted.error().message}});
    return std::unexpected(error_text(restarted.error()));
  }
  return nullptr;
}

// "Started" carries an empty data object when the length is unknown, and "Finished" carries no
// data at all. A piece of 4096 bytes becomes {"event": "Progress", "data": {"chunkLength": 4096}}.
json progress_payload(const platform::DownloadEvent& event) {
  using Kind = platform::DownloadEvent::Kind;
  switch (event.kind) {
    case Kind::Started: {
      json data = json::object();
      if (event.content_length) data["contentLength"] = *event.content_length;
      return {{"event", "Started"}, {"data", data}};
    }
    case Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case Kind::Finished:
      break;
  }
  return {{"event", "Finished"}};
}

ProgressCoalescer::ProgressCoalescer(std::function<void(const json& payload)> emit,
                                     std::chrono::milliseconds interval, Clock clock)
    : emit_(std::move(emit)), interval_(interval), clock_(std::move(clock)) {}

// With an interval of 100 ms and pieces of 4 KB at 0, 40 and 110 ms, the first is sent at once,
// the second is held, and the third goes out together with it as 8 KB.
void ProgressCoalescer::operator()(const platform::DownloadEvent& event) {
  using Kind = platform::DownloadEvent::Kind;
  if (event.kind == Kind::Progress) {
    pending_ += event.chunk_length;
    if (!last_sent_ || clock_() - *last_sent_ >= interval_) send_pending();
    return;
  }
  // Tested against zero so that no empty "Progress" comes before "Finished".
  if (event.kind == Kind::Finished && pending_ > 0) send_pending();
  emit_(progress_payload(event));
}

void ProgressCoalescer::send_pending() {
  emit_(progress_payload({platform::DownloadEvent::Kind::Progress, std::nullopt, pending_}));
  pending_ = 0;
  // The clock is read again after the send, so the time emit_ took does not count towards the next
  // interval.
  last_sent_ = clock_();
}

bool loopback_http_allowed() {
#if defined(TARVIO_UPDATER_ALLOW_LOOPBACK_HTTP) && TARVIO_UPDATER_ALLOW_LOOPBACK_HTTP
  return true;
#else
  return false;
#endif
}

// With base "B", endpoint "B/latest.json" and port "8123", the result is the loopback address on
// port 8123 followed by "/latest.json".
std::string endpoint_on_loopback_port(std::string_view endpoint, std::string_view feed_base,
                                      std::string_view port) {
  // At most five digits keeps std::stoul in range. Refusing a leading zero rules out "0" as well
  // as "080"; "70000" passes here and fails the range test below.
  const bool decimal = !port.empty() && port.size() <= 5 &&
                       port.find_first_not_of("0123456789") == std::string_view::npos && port.front() != '0';
  // The order matters: std::stoul throws on text without digits, so it runs only once the port is
  // known to be decimal.
  if (!decimal || std::stoul(std::string(port)) > 65535 || feed_base.empty() || !endpoint.starts_with(feed_base)) {
    return std::string(endpoint);
  }
  return fmt::format("http://127.0.0.1:{}{}", port, endpoint.substr(feed_base.size()));
}

void setup_updater(platform::App& app, std::function<void()> release_instance_lock) {
  // Stored before any service is published: a restart command on the pool reads it only after it
  // got a service, and the mutex in UpdateState makes this write visible to it.
  g_release_instance_lock = std::move(release_instance_lock);
  auto& state = app.states().state<UpdateState>();
  const auto context = core::app_context::build_app_context();
  auto install_dir = app.resource_dir();
  if (!install_dir) {
    state.set_service(std::make_shared<UpdateService>(nullptr, "the install folder is unknown"));
    return;
  }
  platform::UpdaterConfig config;
  config.endpoint = feed_endpoint(context);
  config.pubkey = std::string(context.updater_pubkey);
  config.current_version = std::string(context.version);
  config.install_dir = *install_dir;
  config.allow_loopback_http = loopback_http_allowed();
  auto updater = platform::create_updater(std::move(config));
  if (!updater) {
    velmora::logging::error(kTarget, "updater unavailable", {{"err", updater.error().message}});
    state.set_service(std::make_shared<UpdateService>(nullptr, updater.error().message));
    return;
  }
  state.set_service(std::make_shared<UpdateService>(*updater, ""));
  velmora::logging::info(kTarget, "updater ready",
                         {{"version", std::string(context.version)}, {"install", install_dir->string()}});
  // The layout is captured by value, as the task can run after this function has returned. A
  // failed removal is only logged and leaves the updater usable.
  app.blocking_pool().submit([layout = platform::install_layout_of(*install_dir)] {
    if (auto removed = platform::remove_update_leftovers(layout); !removed) {
      velmora::logging::warn(kTarget, "update leftovers not removed", {{"err", removed.error().message}});
    }
  });
}

namespace handlers {

core::commands::Answer update_check(core::commands::Call& call) {
  auto service = service_of(call);
  if (!service) return std::unexpected("the updater is not ready");
  return service->check();
}

core::commands::Answer update_download_and_install(core::commands::Call& call) {
  auto service = service_of(call);
  if (!service) return std::unexpected("the updater is not ready");
  // Needs a string as the first argument: at() throws when it is absent, std::get when it has
  // another type.
  return service->download_and_install(std::get<std::string>(call.args.at(0)), ports_of(call.app));
}

core::commands::Answer update_restart(core::commands::Call& call) {
  auto service = service_of(call);
  if (!service) return std::unexpected("the updater is not ready");
  return service->restart(ports_of(call.app));
}

}  // namespace handlers

}  // namespace tarvio::shell::updates
