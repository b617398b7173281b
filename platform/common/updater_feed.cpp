// SPDX-License-Identifier: MIT
#include <nlohmann/json.hpp>

#include "platform/updater.hpp"

namespace platform {
namespace {

using nlohmann::json;

// Turns the JSON text of an update feed into an offer, or into an empty optional when there is
// nothing to install. parse_update_feed checks the versions and texts, read_package adds the entry
// for the running platform, and the version comparison comes last. A malformed member it reads is
// therefore an error even when the feed offers nothing newer.
std::unexpected<Error> feed_error(std::string_view what) {
  return fail(ErrorCode::InvalidArgument, "update feed: " + std::string(what));
}

// A text member: required ones must be present; optional ones may be absent
// or null and then read as empty.
Result<std::string> text_member(const json& object, const char* key, bool required) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) return feed_error(std::string("missing \"") + key + "\"");
    return std::string();
  }
  if (!it->is_string()) return feed_error(std::string("\"") + key + "\" is not text");
  return it->get<std::string>();
}

// Success with `found` false means that the feed has no entry for this platform, which the caller
// turns into an empty result and not an error. The offer gets its url and signature only once both
// have passed.
Result<void> read_package(const json& feed, UpdateOffer& offer, bool& found) {
  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) {
    return feed_error("missing \"platforms\" object");
  }
  const auto entry = platforms->find(std::string(kUpdatePlatformKey));
  found = entry != platforms->end();
  if (!found) return {};
  if (!entry->is_object()) return feed_error("platform entry is not an object");
  auto url = text_member(*entry, "url", true);
  if (!url) return std::unexpected(url.error());
  auto signature = text_member(*entry, "signature", true);
  if (!signature) return std::unexpected(signature.error());
  // text_member lets an empty string through even for a required member.
  if (url->empty() || signature->empty()) return feed_error("empty package url or signature");
  offer.url = std::move(*url);
  offer.signature = std::move(*signature);
  return {};
}

}  // namespace

Result<std::optional<UpdateOffer>> parse_update_feed(std::string_view text,
                                                     std::string_view current_version) {
  const auto current = parse_semantic_version(current_version);
  if (!current) return fail(ErrorCode::InvalidArgument, "running version is not a semantic version");
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line tests.
  const json feed = json::parse(text, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return feed_error("not a JSON object");
  auto version = text_member(feed, "version", true);
  if (!version) return std::unexpected(version.error());
  const auto offered = parse_semantic_version(*version);
  if (!offered) return feed_error("\"version\" is not a semantic version");
  auto notes = text_member(feed, "notes", false);
  if (!notes) return std::unexpected(notes.error());
  auto pub_date = text_member(feed, "pub_date", false);
  if (!pub_date) return std::unexpected(pub_date.error());

  UpdateOffer offer{*version, std::move(*notes), std::move(*pub_date), std::string(current_version), {}, {}};
  bool found = false;
  if (auto package = read_package(feed, offer, found); !package) return std::unexpected(package.error());
  // Only a strictly newer version is offered: with 1.4.0 running, a feed at 1.4.0 or 1.3.9 gives
  // the empty optional and 1.5.0 gives the offer.
  if (!found || compare_versions(*offered, *current) != std::strong_ordering::greater) {
    return std::optional<UpdateOffer>{};
  }
  return std::optional<UpdateOffer>{std::move(offer)};
}

}  // namespace platform
