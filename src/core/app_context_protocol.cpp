// SPDX-License-Identifier: MIT
#include "core/app_context_protocol.hpp"

#include <sys/random.h>

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace tarvio::core::app_context {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

struct Directive {
  std::string name;
  std::string sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const std::string_view part = trim(policy.substr(0, end));
    policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
    if (part.empty()) continue;
    const auto space = part.find_first_of(" \t");
    Directive d;
    d.name = std::string{part.substr(0, space)};
    if (space != std::string_view::npos) d.sources = std::string{trim(part.substr(space))};
    out.push_back(std::move(d));
  }
  return out;
}

void extend(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& extra) {
  if (extra.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) it = directives.insert(directives.end(), Directive{std::string{name}, {}});
  for (const std::string& source : extra) {
    if (!it->sources.empty()) it->sources += ' ';
    it->sources += source;
  }
}

std::vector<std::string> quoted_nonces(const std::vector<std::string>& nonces) {
  std::vector<std::string> out;
  out.reserve(nonces.size());
  for (const std::string& n : nonces) out.push_back(fmt::format("'nonce-{}'", n));
  return out;
}

class EmbeddedAssetSource final : public platform::AssetSource {
 public:
  explicit EmbeddedAssetSource(AppContext ctx) : ctx_(ctx) {}
  platform::AssetResponse resolve(std::string_view request_path) override { return respond(ctx_, request_path); }

 private:
  const AppContext ctx_;
};

}  // namespace

std::uint64_t random_nonce() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(out + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // getrandom cannot fail on a kernel that has it once the pool is ready;
      // a nonce we cannot draw must not silently become predictable.
      std::abort();
    }
  }
  return value;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"woff2", "font/woff2"},
      {"ico", "image/x-icon"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = path.substr(dot + 1);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

platform::Result<std::string> decode_asset(const EmbeddedAsset& asset) {
  std::string out(asset.decoded_size, '\0');
  std::size_t size = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.decoded_size) {
    return platform::fail(platform::ErrorCode::Failed, fmt::format("asset {} failed to decode", asset.path));
  }
  return out;
}

std::string build_policy_header(std::string_view policy, const PolicySources& sources) {
  std::vector<Directive> directives = parse_policy(policy);
  std::vector<std::string> script = quoted_nonces(sources.script_nonces);
  script.insert(script.end(), sources.script_hashes.begin(), sources.script_hashes.end());
  extend(directives, "script-src", script);
  extend(directives, "style-src", quoted_nonces(sources.style_nonces));
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    if (!d.sources.empty()) {
      out += ' ';
      out += d.sources;
    }
  }
  return out;
}

std::vector<std::string> replace_nonce_placeholder(std::string& text, std::string_view placeholder,
                                                   const NonceSource& draw) {
  std::vector<std::string> nonces;
  if (placeholder.empty()) return nonces;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    std::string nonce = fmt::format("{}", draw());
    text.replace(at, placeholder.size(), nonce);
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

platform::AssetResponse not_found_response(std::string_view path) {
  platform::AssetResponse r;
  r.status = 500;
  r.mime_type = "text/plain";
  r.body = fmt::format("asset not found: {}", path);
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  return r;
}

platform::AssetResponse respond(const AppContext& ctx, std::string_view request_path, const NonceSource& draw) {
  const EmbeddedAsset* asset = lookup_asset(ctx, request_path);
  if (asset == nullptr) return not_found_response(request_path.substr(0, request_path.find_first_of("?#")));
  auto body = decode_asset(*asset);
  if (!body) {
    platform::AssetResponse r = not_found_response(asset->path);
    r.body = body.error().message;
    return r;
  }
  platform::AssetResponse r;
  r.mime_type = std::string{mime_type_for(asset->path)};
  r.body = std::move(*body);
  if (r.mime_type == "text/html") {
    PolicySources sources;
    sources.script_hashes.assign(ctx.global_script_hashes.begin(), ctx.global_script_hashes.end());
    sources.script_hashes.insert(sources.script_hashes.end(), asset->inline_script_hashes.begin(),
                                 asset->inline_script_hashes.end());
    sources.script_nonces = replace_nonce_placeholder(r.body, ctx.script_nonce_placeholder, draw);
    sources.style_nonces = replace_nonce_placeholder(r.body, ctx.style_nonce_placeholder, draw);
    r.headers.emplace_back("Content-Security-Policy", build_policy_header(ctx.csp, sources));
  }
  return r;
}

std::unique_ptr<platform::AssetSource> create_embedded_asset_source(AppContext ctx) {
  return std::make_unique<EmbeddedAssetSource>(ctx);
}

}  // namespace tarvio::core::app_context
