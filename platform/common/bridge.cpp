// SPDX-License-Identifier: MIT
#include "platform/bridge.hpp"

#include <fmt/format.h>

#include "platform/main_thread.hpp"

namespace platform {

// Builds URLs for assets under one origin, carries the answer to a page's command, and writes the
// scripts that call into the page. resolve and reject both go through deliver, which hands the
// reply to the sink on the main thread; the destructor sends an error reply if neither was called.
// All of them share the answered_ flag, and whichever sets it first sends the one reply.
bool is_asset_url(std::string_view url) {
  if (!url.starts_with(kAssetOrigin)) return false;
  auto rest = url.substr(kAssetOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::string asset_url(std::string_view path_or_url) {
  // A colon anywhere marks a full URL, returned unchanged; otherwise logo.png and /logo.png give
  // the same URL.
  if (path_or_url.find(':') != std::string_view::npos) return std::string(path_or_url);
  if (path_or_url.starts_with('/')) return fmt::format("{}{}", kAssetOrigin, path_or_url);
  return fmt::format("{}/{}", kAssetOrigin, path_or_url);
}

std::string Reply::envelope() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ok"] = ok;
  if (ok) {
    out["value"] = value;
  } else {
    out["error"] = error;
  }
  // Bytes that are not valid UTF-8 become replacement characters; the default handler would throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Responder::Responder(std::function<void(Reply)> sink) : sink_(std::move(sink)) {}

Responder::~Responder() {
  if (!answered_.exchange(true)) {
    Reply reply;
    reply.ok = false;
    reply.error = "command dropped without an answer";
    auto sink = std::move(sink_);
    run_on_main([sink, reply] { sink(reply); });
  }
}

void Responder::resolve(nlohmann::ordered_json value) {
  Reply reply;
  reply.value = std::move(value);
  deliver(std::move(reply));
}

void Responder::reject(std::string error) {
  Reply reply;
  reply.ok = false;
  reply.error = std::move(error);
  deliver(std::move(reply));
}

void Responder::deliver(Reply reply) {
  if (answered_.exchange(true)) return;
  // The task holds its own copy of the sink and not this object, which may be destroyed before it
  // runs.
  auto sink = sink_;
  run_on_main([sink, reply = std::move(reply)] { sink(reply); });
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string page_function_script(std::string_view function,
                                 const std::optional<nlohmann::json>& argument) {
  // No argument gives an empty call, while a JSON null is passed as null. The guard skips a
  // function the page has not defined.
  if (!argument) return fmt::format("window.{0} && window.{0}();", function);
  return fmt::format("window.{0} && window.{0}({1});", function,
                     argument->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload) {
  nlohmann::json message = {{"event", event}, {"payload", payload}};
  return fmt::format("window.__TARVIO_IPC__ && window.__TARVIO_IPC__.__dispatchEvent({});",
                     message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace platform
