// SPDX-License-Identifier: MIT
#include "core/app_context_protocol.hpp"

#include <sys/random.h>

#include <brotli/decode.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/base64.hpp"

namespace tarvio::core::app_context {
namespace {

// Serves pages with a Content-Security-Policy header fitted to each HTML response. respond finds a
// path in the embedded table, decompresses the asset and, for HTML, swaps nonce placeholders for
// drawn numbers that the header then lists beside the script hashes; EmbeddedAssetSource puts this
// behind the AssetSource interface. PolicyAssetSource does the same to pages from another source,
// but works out the inline script hashes from the body. In both, the placeholders must be replaced
// before the header is built, because the replacement returns the nonces it needs.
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

// Splits a policy into directives in their written order. "default-src 'self';; sandbox" gives
// two: default-src with 'self', and sandbox with empty sources; the blank piece between the
// semicolons is dropped.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    const auto end = policy.find(';');
    const std::string_view part = trim(policy.substr(0, end));
    // The last piece has no semicolon, so the rest becomes empty and the loop ends.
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

// Adds sources to the first directive of that name, or appends a new directive when the policy has
// none. An empty extra list leaves the policy untouched, so no directive without sources is
// created.
void extend(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& extra) {
  if (extra.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  // The insertion may move the vector's storage, so the iterator is taken afresh from its result.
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

// Case-insensitive search for an ASCII needle.
std::size_t find_ascii_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  // Just the text is lowered, so the needle must be given in lower case.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Comparing the sum with the size avoids an unsigned subtraction that would wrap when the needle
  // is longer than the text.
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < needle.size() && lower(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// An opening tag's attribute text names a src (src followed by "=").
bool names_src(std::string_view attributes) {
  for (std::size_t at = find_ascii_nocase(attributes, "src", 0); at != std::string_view::npos;
       at = find_ascii_nocase(attributes, "src", at + 1)) {
    const bool word_start = at == 0 || !std::isalnum(static_cast<unsigned char>(attributes[at - 1]));
    std::size_t next = at + 3;
    while (next < attributes.size() && is_blank(attributes[next])) ++next;
    if (word_start && next < attributes.size() && attributes[next] == '=') return true;
  }
  return false;
}

// The policy syntax wants the raw digest bytes in base64, not their hexadecimal form. The text
// must be exactly what stands between the tags, since a browser hashes whitespace and line breaks
// too.
std::string csp_hash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return fmt::format("'sha256-{}'", platform::base64_encode(
                                         std::string_view(reinterpret_cast<const char*>(digest), length)));
}

class PolicyAssetSource final : public platform::AssetSource {
 public:
  // pages must not be null, because resolve calls it without a test. Ownership of it is shared
  // with the caller.
  PolicyAssetSource(AppContext ctx, std::shared_ptr<platform::AssetSource> pages, NonceSource draw)
      : ctx_(ctx), pages_(std::move(pages)), draw_(std::move(draw)) {}

  platform::AssetResponse resolve(std::string_view request_path) override {
    platform::AssetResponse r = pages_->resolve(request_path);
    // Errors and non-HTML responses pass through with body and headers unchanged.
    if (r.status != 200 || r.mime_type != "text/html") return r;
    PolicySources sources;
    sources.script_hashes.assign(ctx_.global_script_hashes.begin(), ctx_.global_script_hashes.end());
    for (auto& hash : inline_script_hashes(r.body)) sources.script_hashes.push_back(std::move(hash));
    sources.script_nonces = replace_nonce_placeholder(r.body, ctx_.script_nonce_placeholder, draw_);
    sources.style_nonces = replace_nonce_placeholder(r.body, ctx_.style_nonce_placeholder, draw_);
    // A browser enforces every policy it receives, so one left over from the inner source would
    // restrict the page on top of the new one.
    std::erase_if(r.headers, [](const auto& header) { return header.first == "Content-Security-Policy"; });
    r.headers.emplace_back("Content-Security-Policy", build_policy_header(ctx_.csp, sources));
    return r;
  }

 private:
  const AppContext ctx_;
  std::shared_ptr<platform::AssetSource> pages_;
  NonceSource draw_;
};

class EmbeddedAssetSource final : public platform::AssetSource {
 public:
  explicit EmbeddedAssetSource(AppContext ctx) : ctx_(ctx) {}
  platform::AssetResponse resolve(std::string_view request_path) override { return respond(ctx_, request_path); }

 private:
  const AppContext ctx_;
};

}  // namespace

// Fills all eight bytes from the kernel's random source, so any 64-bit value, zero included, can
// result.
std::uint64_t random_nonce() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    // A call may return fewer bytes than asked for, so each round requests just the remainder. One
    // interrupted by a signal is repeated.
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
  // A dot before the last slash belongs to a directory name: "/v1.2/readme" has no extension and
  // gets the general binary type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = path.substr(dot + 1);
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

// The buffer is allocated at the recorded size before decoding, so decoded_size must be the exact
// length of the decompressed data.
platform::Result<std::string> decode_asset(const EmbeddedAsset& asset) {
  std::string out(asset.decoded_size, '\0');
  std::size_t size = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // size enters as the buffer's capacity and leaves as the number of bytes written. A shorter
  // result is refused as well, as it would leave trailing zero bytes in the body.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.decoded_size) {
    return platform::fail(platform::ErrorCode::Failed, fmt::format("asset {} failed to decode", asset.path));
  }
  return out;
}

// Joins the configured policy with the sources of one response. The policy "script-src 'self'"
// with script nonce 7 and no hashes becomes "script-src 'self' 'nonce-7'". Nonces come before
// hashes, and other directives keep their place and sources.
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

// Edits text in place and returns the nonces in order of appearance. Each occurrence draws its own
// number, so two placeholders give two entries for the header.
std::vector<std::string> replace_nonce_placeholder(std::string& text, std::string_view placeholder,
                                                   const NonceSource& draw) {
  std::vector<std::string> nonces;
  // An empty placeholder would be found at every position, and the loop would keep inserting
  // without end.
  if (placeholder.empty()) return nonces;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    std::string nonce = fmt::format("{}", draw());
    text.replace(at, placeholder.size(), nonce);
    // The search goes on behind the inserted digits, so a nonce is not itself searched for the
    // placeholder.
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

// Answers one request from the embedded table. A path without an asset and an asset that doesn't
// decode both end in the not_found_response form, the latter with the decoder's message as its
// body.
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
  // The type comes from the asset's own path, not the request: a request for "/overlay" may be
  // answered by "/overlay/index.html" and must still count as HTML.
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

// Collects the hashes of scripts written directly in the page, in page order. Elements naming a
// src are skipped, as their code lies elsewhere. An opening tag that isn't finished, or a script
// without a closing tag, ends the scan with the hashes found so far.
std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  std::size_t at = 0;
  while ((at = find_ascii_nocase(html, "<script", at)) != std::string_view::npos) {
    const std::size_t name_end = at + 7;
    at = name_end;
    // "<scripts>" or "<script-x>" is another element.
    if (name_end < html.size() && !is_blank(html[name_end]) && html[name_end] != '>' && html[name_end] != '/')
      continue;
    const std::size_t open_end = html.find('>', name_end);
    if (open_end == std::string_view::npos) break;
    const std::size_t body = open_end + 1;
    std::size_t close = body;
    std::size_t after = std::string_view::npos;
    while ((close = find_ascii_nocase(html, "</script", close)) != std::string_view::npos) {
      std::size_t next = close + 8;
      while (next < html.size() && is_blank(html[next])) ++next;
      // Blanks may stand before the closing bracket, as in "</script >". Text such as "</scripts>"
      // doesn't close the element, so the search moves on by one character.
      if (next < html.size() && html[next] == '>') {
        after = next + 1;
        break;
      }
      ++close;
    }
    if (after == std::string_view::npos) break;
    if (!names_src(html.substr(name_end, open_end - name_end))) hashes.push_back(csp_hash(html.substr(body, close - body)));
    // Resuming behind the closing tag keeps a "<script" inside a script's own text from being
    // taken for a new element.
    at = after;
  }
  return hashes;
}

std::unique_ptr<platform::AssetSource> create_policy_asset_source(AppContext ctx,
                                                                  std::shared_ptr<platform::AssetSource> pages,
                                                                  NonceSource draw) {
  return std::make_unique<PolicyAssetSource>(ctx, std::move(pages), std::move(draw));
}

}  // namespace tarvio::core::app_context
