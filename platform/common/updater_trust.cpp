// SPDX-License-Identifier: MIT
// What ties a verified package to the offer it was downloaded for: the
// signed comment, the running version and the package's own manifest.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/regular_file.hpp"
#include "platform/updater.hpp"

namespace platform {
namespace {

// Decides whether an offer, its signature and the unpacked package all speak of one and the same
// newer version. check_offer_is_signed_as compares the offer with the running version and the
// signed comment, and check_package_manifest compares it with the manifest inside the package.
// Refusals go through refuse_update, which marks the kind by a message prefix, and
// update_refusal_of reads that prefix back. The two prefixes must therefore stay distinct and at
// the start of the message.
constexpr std::string_view kSignatureRefused = "update signature refused: ";
constexpr std::string_view kVersionRefused = "update version refused: ";
constexpr std::size_t kManifestLimit = 4096;

// A missing key and a value of another type both give an empty text, so a malformed manifest ends
// as a mismatch and not as an exception.
std::string text_of(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::unexpected<Error> refuse_update(UpdateRefusal why, std::string_view detail) {
  const auto prefix = why == UpdateRefusal::Signature ? kSignatureRefused : kVersionRefused;
  return fail(ErrorCode::Failed, fmt::format("{}{}", prefix, detail));
}

std::optional<UpdateRefusal> update_refusal_of(const Error& error) {
  if (error.message.starts_with(kSignatureRefused)) return UpdateRefusal::Signature;
  if (error.message.starts_with(kVersionRefused)) return UpdateRefusal::Version;
  return std::nullopt;
}

std::string update_trusted_comment(std::string_view version) {
  return fmt::format("tarvio {} {}", version, kUpdatePlatformKey);
}

Result<void> check_offer_is_signed_as(const UpdateOffer& offer, const MinisignSignature& signature,
                                      std::string_view current_version) {
  const auto offered = parse_semantic_version(offer.version);
  const auto current = parse_semantic_version(current_version);
  // Only a strictly higher version passes. With 1.4.0 running, 1.4.1 is accepted, while 1.4.0,
  // 1.4.0+2 and 1.4.0-rc.1 are refused.
  if (!offered || !current || compare_versions(*offered, *current) != std::strong_ordering::greater) {
    return refuse_update(UpdateRefusal::Version,
                         fmt::format("{} is not newer than the running {}", offer.version, current_version));
  }
  // Compared as exact text, not by rank: an offer of 1.5.0 does not match a comment signed for
  // 1.5.0+7, although the two versions compare equal.
  if (signature.trusted_comment != update_trusted_comment(offer.version)) {
    return refuse_update(UpdateRefusal::Version, fmt::format("offered as {}, signed as \"{}\"", offer.version,
                                                             signature.trusted_comment));
  }
  return {};
}

Result<void> check_package_manifest(const std::filesystem::path& folder, std::string_view version) {
  const auto file = folder / kPackageManifestName;
  auto text = read_regular_file(file, kManifestLimit);
  if (!text) return refuse_update(UpdateRefusal::Version, fmt::format("{}: {}", kPackageManifestName, text.error()));
  // The outer result holds a read error and the inner optional tells whether there was a file, so
  // the two cases get separate messages.
  if (!*text) return refuse_update(UpdateRefusal::Version, fmt::format("the package holds no {}", kPackageManifestName));
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // catches.
  const auto manifest = nlohmann::json::parse(**text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return refuse_update(UpdateRefusal::Version, fmt::format("{} is not a JSON object", kPackageManifestName));
  const std::string named = text_of(manifest, "version");
  const std::string platform = text_of(manifest, "platform");
  if (named != version || platform != kUpdatePlatformKey) {
    return refuse_update(UpdateRefusal::Version, fmt::format("offered as {} {}, the package is \"{}\" \"{}\"", version,
                                                             kUpdatePlatformKey, named, platform));
  }
  return {};
}

}  // namespace platform
