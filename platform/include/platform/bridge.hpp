// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// The one origin whose pages may send commands ("tarvio" alone is the
// deep-link scheme, never this one).
inline constexpr std::string_view kAssetScheme = "tarvio-app";
inline constexpr std::string_view kAssetOrigin = "tarvio-app://localhost";

// True when url is a page of the application's own assets.
bool is_asset_url(std::string_view url);

// Turns an asset path ("/settings/index.html") into the URL to load; a text
// that already has a scheme is returned unchanged.
std::string asset_url(std::string_view path_or_url);

// The page's answer to one command: a JSON value or an error text.
struct Reply {
  bool ok = true;
  nlohmann::ordered_json value;   // when ok; records keep their member order
  std::string error;      // when !ok
  // The envelope handed to the page script: {"ok":true,"value":…} or
  // {"ok":false,"error":"…"}; built by the JSON library, parsed by the page.
  std::string envelope() const;
};

// Answers one page command exactly once. resolve/reject may be called from
// any thread; the first call wins and later ones are ignored. The answer is
// delivered to the page on the main thread (the responder hops there). A
// responder dropped without an answer rejects with "command dropped without
// an answer", so no page promise waits forever.
class Responder {
 public:
  // sink receives the reply on the main thread, once.
  explicit Responder(std::function<void(Reply)> sink);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(nlohmann::ordered_json value);
  void reject(std::string error);
  bool answered() const { return answered_.load(); }

 private:
  void deliver(Reply reply);
  std::function<void(Reply)> sink_;
  std::atomic<bool> answered_{false};
};

// One command from a page, as the bridge hands it to the application.
struct CommandRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;   // the calling window
  std::shared_ptr<Responder> responder;
  // JSON pointers inside args of keys the page sent more than once (args
  // holds the last value of each).
  std::vector<std::string> duplicate_keys = {};
};

// The framework's rejection of a name that no handler took.
std::string command_not_found_text(std::string_view name);

// The guarded one-line call of a page function: the page is left alone when
// it has not defined the function. With no argument: "window.f && window.f();".
std::string page_function_script(std::string_view function,
                                 const std::optional<nlohmann::json>& argument);

// The script that hands a back-end event to the page bridge's listeners.
std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload);

// The page script that keeps the browser's context menu off everything but
// editable elements, for windows that install it at document start (the
// overlays, the print relay, the permission notice; the settings window runs
// it at set-up). Its source is pages/assets/bridge/context-menu-guard.js.
extern const std::string_view kContextMenuGuardScript;

}  // namespace platform
