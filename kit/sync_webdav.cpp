// SPDX-License-Identifier: MIT
#include "velmora/sync_webdav.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>

#include "platform/base64.hpp"
#include "platform/utf8.hpp"

namespace velmora::sync_engine {
namespace {

// Runs sync operations against a WebDAV server: probing it, creating folders, uploading files and
// listing names. Each operation builds its address from the base URL and percent-encoded path
// segments, then goes through one send step that adds the Basic authorization header. Transport
// failures become network errors there, while each operation judges the HTTP status itself.
// Listings come back as XML, from which the last path segment of each file's href is taken.
// Uploading does not create parent folders, so these must be made first.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Returns -1 for anything that is not a hex digit, which percent_decode_href uses as its test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every invalid sequence becomes U+FFFD, one per invalid lead byte and the
// continuation bytes after it.
std::string utf8_lossy(std::string_view text) {
  return platform::utf8_lossy(text, platform::Utf8Replace::PerSequence);
}

std::string percent_decode_href(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  // If the decoded bytes are not valid UTF-8, the text is returned undecoded: "%FF" stays "%FF",
  // while "a%20b" becomes "a b".
  return platform::is_valid_utf8(decoded) ? decoded : std::string(text);
}

// Walks siblings in the loop and children by recursion, so hrefs are found at any depth and kept
// in document order. A null node ends the walk.
void collect_hrefs(xmlNode* node, std::vector<std::string>& names) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && node->name &&
        std::string_view(reinterpret_cast<const char*>(node->name)) == "href") {
      xmlNode* first = node->children;
      if (first && (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE) && first->content) {
        std::string href = percent_decode_href(reinterpret_cast<const char*>(first->content));
        // An href ending in a slash names a folder and is skipped, which normally also drops the
        // listed folder itself. From "/dav/notes/a%20b.txt" the name "a b.txt" is kept.
        if (!href.ends_with('/')) {
          auto slash = href.rfind('/');
          std::string name = slash == std::string::npos ? href : href.substr(slash + 1);
          if (!name.empty()) names.push_back(std::move(name));
        }
      }
    }
    collect_hrefs(node->children, names);
  }
}

}  // namespace

// Works byte by byte, so a two-byte character such as C3 A9 becomes "%C3%A9". A slash is encoded
// too, which is why url_for splits the path first.
std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

void set_depth_header(std::vector<std::string>& headers, std::string_view depth) {
  headers.push_back("Depth: " + std::string(depth));
}

std::string base64_encode(std::string_view bytes) { return platform::base64_encode(bytes); }

std::vector<std::string> parse_multistatus_names(std::string_view body) {
  // libxml2 has to be initialized before several threads use it, and call_once makes sure this
  // happens a single time.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // Invalid bytes are replaced first, because the parser would reject the document over one badly
  // encoded name.
  std::string text = utf8_lossy(body);
  // The explicit encoding overrides the one the document declares. The options forbid network
  // access and keep parser messages off stderr.
  xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  std::vector<std::string> names;
  // A body that cannot be parsed yields no names, the same result as an empty folder.
  if (!document) return names;
  collect_hrefs(xmlDocGetRootElement(document), names);
  xmlFreeDoc(document);
  return names;
}

// The header is built from the members because the parameters have already been moved from.
// Members are initialized in declaration order, so username_ and password_ must be declared before
// authorization_.
WebDavTarget::WebDavTarget(std::string base_url, std::string username, std::string password,
                           std::unique_ptr<sync_http::Client> client)
    : base_url_(std::move(base_url)),
      username_(std::move(username)),
      password_(std::move(password)),
      authorization_("Authorization: Basic " + base64_encode(username_ + ":" + password_)),
      client_(std::move(client)) {}

// Encodes each segment but keeps the slashes between them, so "a b/c" is added to the base as
// "a%20b/c". The base has to end in a slash, which build_target ensures; an empty path gives the
// base itself.
std::string WebDavTarget::url_for(std::string_view path) const {
  std::string url = base_url_;
  if (path.empty()) return url;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    url += percent_encode_segment(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    url.push_back('/');
    start = slash + 1;
  }
  return url;
}

SyncResult<sync_http::Response> WebDavTarget::send(std::string_view method, const std::string& url,
                                                   std::vector<std::string> headers,
                                                   std::span<const std::uint8_t> body, bool has_body,
                                                   bool read_body) {
  headers.insert(headers.begin(), authorization_);
  auto answer = client_->send({method, url, headers, body, has_body, read_body});
  // Only a request without an answer is an error here. An answer such as 404 is returned as a
  // success, so callers must check the status.
  if (!answer) return std::unexpected(SyncError::network(answer.error()));
  return std::move(*answer);
}

SyncResult<void> WebDavTarget::stat() {
  std::vector<std::string> headers;
  // Depth 0 asks about the base folder alone, without its contents.
  set_depth_header(headers, "0");
  auto answer = send("PROPFIND", base_url_, std::move(headers), {}, false, false);
  if (!answer) return std::unexpected(answer.error());
  return check_status(answer->status);
}

// Creates the folders from the top down, since MKCOL fails when the parent is missing. For "a//b"
// it requests "a" and then "a/b", skipping the empty segment.
SyncResult<void> WebDavTarget::ensure_dir(const std::string& dir) {
  std::string prefix;
  std::size_t start = 0;
  while (start <= dir.size()) {
    std::size_t slash = dir.find('/', start);
    std::string_view segment =
        std::string_view(dir).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // After the last segment, start moves past size() and ends the loop. This comes before the
    // empty-segment check, whose continue would otherwise repeat forever.
    start = slash == std::string::npos ? dir.size() + 1 : slash + 1;
    if (segment.empty()) continue;
    if (!prefix.empty()) prefix.push_back('/');
    prefix.append(segment);
    auto answer = send("MKCOL", url_for(prefix), {}, {}, false, false);
    if (!answer) return std::unexpected(answer.error());
    // 405: the folder exists already.
    if (answer->status == 405) continue;
    if (auto ok = check_status(answer->status); !ok) return ok;
  }
  return {};
}

SyncResult<void> WebDavTarget::put_file(const std::string& remote_path, std::span<const std::uint8_t> bytes) {
  // The body flag is set even for an empty span, so a zero-length file is still sent as an upload
  // with a body.
  auto answer = send("PUT", url_for(remote_path), {}, bytes, true, false);
  if (!answer) return std::unexpected(answer.error());
  return check_status(answer->status);
}

SyncResult<std::vector<std::string>> WebDavTarget::list(const std::string& dir) {
  std::vector<std::string> headers;
  // Depth 1 covers the folder and its direct children, not deeper levels.
  set_depth_header(headers, "1");
  auto answer = send("PROPFIND", url_for(dir), std::move(headers), {}, false, true);
  if (!answer) return std::unexpected(answer.error());
  if (auto ok = check_status(answer->status); !ok) return std::unexpected(ok.error());
  return parse_multistatus_names(answer->body);
}

}  // namespace velmora::sync_engine
