// SPDX-License-Identifier: MIT
#pragma once

// The asset protocol's answers: decoded page files with their MIME type and,
// for HTML, the Content-Security-Policy header with a fresh style nonce per
// response. Any thread: nothing here touches shared mutable state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_source.hpp"
#include "platform/error.hpp"
#include "core/app_context.hpp"

namespace tarvio::core::app_context {

// Draws one nonce. The default reads the system's random source.
using NonceSource = std::function<std::uint64_t()>;
std::uint64_t random_nonce();

// "text/html", "text/javascript", "text/css", … by extension;
// "application/octet-stream" for anything unknown.
std::string_view mime_type_for(std::string_view path);

// The asset's bytes, decoded from its Brotli stream into a new buffer.
platform::Result<std::string> decode_asset(const EmbeddedAsset& asset);

// What one HTML response adds to the configured policy.
struct PolicySources {
  std::vector<std::string> script_nonces;
  std::vector<std::string> script_hashes;  // 'sha256-…', as stored
  std::vector<std::string> style_nonces;
};

// The configured policy with nonce sources, then hashes, appended to
// script-src and the style nonces to style-src (a directive that is missing
// is added). Directives keep their configured order.
std::string build_policy_header(std::string_view policy, const PolicySources& sources);

// Replaces every occurrence of placeholder in text by its own fresh nonce, in
// decimal; returns the nonces in order of appearance.
std::vector<std::string> replace_nonce_placeholder(std::string& text, std::string_view placeholder,
                                                   const NonceSource& draw);

// The answer to a request path ("/overlay/index.html?displayId=3").
platform::AssetResponse respond(const AppContext& ctx, std::string_view request_path,
                                const NonceSource& draw = random_nonce);

// Status 500, text/plain, Access-Control-Allow-Origin, naming the path.
platform::AssetResponse not_found_response(std::string_view path);

// The asset source the framework's scheme handler serves: the embedded pages
// of ctx, computed per request, nothing cached.
std::unique_ptr<platform::AssetSource> create_embedded_asset_source(AppContext ctx);

// The CSP hash sources ('sha256-…') of the inline (src-less) script elements
// of an HTML text, in order, as the build computes them for embedded pages.
std::vector<std::string> inline_script_hashes(std::string_view html);

// Pages from another source (a folder of test pages) under the same policy
// as the embedded ones: each HTML answer gets the configured header with the
// global script hashes, its own inline-script hashes and fresh nonces.
std::unique_ptr<platform::AssetSource> create_policy_asset_source(AppContext ctx,
                                                                  std::shared_ptr<platform::AssetSource> pages,
                                                                  NonceSource draw = random_nonce);

}  // namespace tarvio::core::app_context
