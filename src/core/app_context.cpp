// SPDX-License-Identifier: MIT
// Lookups in the generated asset table. The record itself comes from the
// generated source (build_app_context in <build>/generated/).
#include "core/app_context.hpp"

#include <string>

namespace tarvio::core::app_context {

std::uint32_t asset_hash(std::uint32_t seed, std::string_view key) {
  std::uint32_t h = 0x811c9dc5u ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x01000193u;
  }
  return h;
}

const EmbeddedAsset* find_asset(const AppContext& ctx, std::string_view path) {
  const AssetTable& table = ctx.assets;
  if (table.slots.empty()) return nullptr;
  const std::int16_t index = table.slots[asset_hash(table.seed, path) % table.slots.size()];
  if (index < 0 || static_cast<std::size_t>(index) >= table.assets.size()) return nullptr;
  const EmbeddedAsset& asset = table.assets[static_cast<std::size_t>(index)];
  return asset.path == path ? &asset : nullptr;
}

const EmbeddedAsset* lookup_asset(const AppContext& ctx, std::string_view request_path) {
  // The query (an overlay's display id, say) and any fragment are the page's
  // business, not part of the key.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (const EmbeddedAsset* found = find_asset(ctx, path)) return found;
  std::string candidate{path};
  candidate += ".html";
  if (const EmbeddedAsset* found = find_asset(ctx, candidate)) return found;
  candidate.assign(path);
  candidate += path.ends_with('/') ? "index.html" : "/index.html";
  return find_asset(ctx, candidate);
}

}  // namespace tarvio::core::app_context
