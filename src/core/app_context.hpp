// SPDX-License-Identifier: MIT
#pragma once

// The application context: one read-only record generated at build time from
// tools/asset_gen/config and the built pages (see pages/CMakeLists.txt). It
// holds the identity, the configured "settings" window, the security policy,
// the plug-in configuration, the access table for plug-in commands, the
// embedded pages and the default window icon. Everything points into static
// storage, so copies are cheap and the record is safe to read from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvio::core::app_context {

// One page file, Brotli-compressed. inline_script_hashes is empty except for
// HTML files with inline scripts.
struct EmbeddedAsset {
  std::string_view path;  // "/overlay/index.html"
  std::span<const unsigned char> brotli;
  std::size_t decoded_size = 0;
  std::span<const std::string_view> inline_script_hashes;
};

// A perfect-hash map from path to asset: slots[fnv1a(seed, path) % size] holds
// the asset's index or -1.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::int16_t> slots;
  std::uint32_t seed = 0;
};

// One capability entry that admits a command: local pages of windows whose
// label matches one of the glob patterns. No webview patterns, no scope.
struct Grant {
  std::string_view capability;
  std::span<const std::string_view> windows;
};

// A plug-in command ("event|listen") with every grant that admits it. The
// table is sorted by command.
struct AccessEntry {
  std::string_view command;
  std::span<const Grant> grants;
};

struct WindowConfig {
  std::string_view label;
  bool create = true;
  std::string_view url;  // application path
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool shadow = true;
  bool transparent = false;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
};

// Values the build passes in (CMake cache variables), not user settings.
struct BuildSettings {
  std::string_view site_domain;
  std::string_view support_address;
  std::string_view account_origin;
  std::string_view update_feed_base;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes
};

struct AppContext {
  std::string_view product_name;
  std::string_view main_binary_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view authors;
  std::string_view description;
  WindowConfig window;
  // The configured policy, directives separated by "; ".
  std::string_view csp;
  std::string_view style_nonce_placeholder;
  std::string_view script_nonce_placeholder;
  std::string_view deep_link_scheme;
  std::string_view updater_endpoint;  // feed base URL + "/updates/tarvio/latest.json"
  std::string_view updater_pubkey;    // base64 of a minisign public key file
  BuildSettings build;
  // 'sha256-…' of every script file of the asset table, in path order.
  std::span<const std::string_view> global_script_hashes;
  AssetTable assets;
  std::span<const AccessEntry> access;
  Icon default_icon;
};

// The generated record. Cannot fail: the generator validated its data.
AppContext build_app_context();

// Exact lookup in the perfect-hash table: one hash, one comparison.
const EmbeddedAsset* find_asset(const AppContext& ctx, std::string_view path);

// Lookup for a request path: the query and fragment are dropped, then the
// path, path + ".html" and path + "/index.html" are tried in order.
const EmbeddedAsset* lookup_asset(const AppContext& ctx, std::string_view request_path);

// The hash function of the asset table (FNV-1a from seed); the generator
// computes the same.
std::uint32_t asset_hash(std::uint32_t seed, std::string_view key);

}  // namespace tarvio::core::app_context
