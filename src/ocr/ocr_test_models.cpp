// SPDX-License-Identifier: MIT
#include "ocr/ocr_test_models.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/logging.hpp"

namespace tarvio::ocr::models {
namespace {

// Builds a replacement model store for end-to-end runs out of three environment values.
// test_model_store looks them up through the function it is given, reads the manifest file and
// passes its text to parse_test_manifest, which turns each array element into a record with
// entry_of. A manifest is taken whole or not at all: the first bad entry stops the parse, and its
// reason travels up as the error until test_model_store logs it and answers nothing.
constexpr std::string_view kTarget = "tarvio_app_lib::snip_commands";

std::optional<ModelKind> kind_named(const std::string& name) {
  if (name == "det") return ModelKind::Det;
  if (name == "rec") return ModelKind::Rec;
  if (name == "cls") return ModelKind::Cls;
  if (name == "dict") return ModelKind::Dict;
  return std::nullopt;
}

std::expected<ModelManifestEntry, std::string> entry_of(const nlohmann::json& item) {
  if (!item.is_object()) return std::unexpected("an entry is not an object");
  // A missing key, a value that is no string and an empty string all come back as nothing, so one
  // test per key covers them below.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
  };
  auto file = text("file"), remote = text("remote"), digest = text("digest"), kind = text("kind");
  auto size = item.find("size");
  // The size must be a non-negative whole number: 0 passes, while -1, 12.5 and "123" in quotes are
  // refused.
  if (!file || !remote || !digest || !kind || size == item.end() || !size->is_number_unsigned()) {
    return std::unexpected("an entry lacks file, remote, digest, size or kind");
  }
  auto parsed_kind = kind_named(*kind);
  if (!parsed_kind) return std::unexpected(fmt::format("unknown kind {}", *kind));
  // The file name fills both the first and the third field.
  return ModelManifestEntry{*file, *remote, *file, *digest, size->get<std::uint64_t>(), *parsed_kind};
}

}  // namespace

std::expected<std::vector<ModelManifestEntry>, std::string> parse_test_manifest(const std::string& text) {
  // With exceptions off, malformed JSON yields a discarded value, which is no array, so the next
  // test catches it too.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array() || json.empty()) return std::unexpected("not a non-empty JSON array");
  std::vector<ModelManifestEntry> entries;
  for (const auto& item : json) {
    auto entry = entry_of(item);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<ModelStoreOverride> test_model_store(
    const std::function<std::optional<std::string>(const char* name)>& env) {
  if (env("E2E") != std::optional<std::string>("1")) return std::nullopt;
  auto base = env("E2E_OCR_MODEL_BASE");
  auto manifest_path = env("E2E_OCR_MODEL_MANIFEST");
  if (!base || !manifest_path) return std::nullopt;
  std::ifstream in(*manifest_path, std::ios::binary);
  std::stringstream content;
  // An empty file leaves the text empty and is refused by the parser; only a file that did not
  // open gets "cannot be read".
  if (in) content << in.rdbuf();
  auto entries = in ? parse_test_manifest(content.str())
                    : std::expected<std::vector<ModelManifestEntry>, std::string>(std::unexpected("cannot be read"));
  if (!entries) {
    velmora::logging::warn(kTarget, "test model manifest refused",
                           {{"path", *manifest_path}, {"reason", entries.error()}});
    return std::nullopt;
  }
  // The count is logged before the entries are moved into the answer.
  velmora::logging::info(kTarget, "test model store", {{"base", *base}, {"files", entries->size()}});
  return ModelStoreOverride{*base, std::move(*entries)};
}

}  // namespace tarvio::ocr::models
