// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/sync_http.hpp"
#include "velmora/sync_target.hpp"

namespace velmora::sync_engine {

// WebDAV over HTTP(S) with Basic authentication sent on the first request.
class WebDavTarget final : public SyncTarget {
 public:
  WebDavTarget(std::string base_url, std::string username, std::string password,
               std::unique_ptr<sync_http::Client> client);

  SyncResult<void> stat() override;
  SyncResult<void> ensure_dir(const std::string& dir) override;
  SyncResult<void> put_file(const std::string& remote_path, std::span<const std::uint8_t> bytes) override;
  SyncResult<std::vector<std::string>> list(const std::string& dir) override;

  // base_url followed by the path's segments, each percent-encoded; empty
  // segments are kept.
  std::string url_for(std::string_view path) const;
  const std::string& base_url() const { return base_url_; }

 private:
  SyncResult<sync_http::Response> send(std::string_view method, const std::string& url,
                                       std::vector<std::string> headers, std::span<const std::uint8_t> body,
                                       bool has_body, bool read_body);

  std::string base_url_;  // trimmed as written, always ending in "/"
  std::string username_;  // exactly as stored
  std::string password_;
  std::string authorization_;
  std::unique_ptr<sync_http::Client> client_;
};

// Letters, digits and "-._~" stay; every other byte becomes %XX (upper case).
std::string percent_encode_segment(std::string_view segment);

// Adds the "Depth" header line to a request's headers.
void set_depth_header(std::vector<std::string>& headers, std::string_view depth);

// The file names in a PROPFIND multistatus body: every "href" element's text,
// percent-decoded, folders (ending in "/") skipped, the part after the last
// "/". A body that is not XML gives an empty list.
std::vector<std::string> parse_multistatus_names(std::string_view body);

std::string base64_encode(std::string_view bytes);

}  // namespace velmora::sync_engine
