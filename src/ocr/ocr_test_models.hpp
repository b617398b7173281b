// SPDX-License-Identifier: MIT
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ocr/ocr_models.hpp"

// Test mode only (E2E exactly "1"): end-to-end runs serve small models from a
// loopback server. E2E_OCR_MODEL_BASE names the base URL, and
// E2E_OCR_MODEL_MANIFEST a JSON file listing the files:
//   [{"file": "det.onnx", "remote": "det.onnx", "digest": "<sha-256>", "size": 123, "kind": "det"}, …]
// with kind one of "det", "rec", "cls", "dict". Outside test mode both are ignored.
namespace tarvio::ocr::models {

struct ModelStoreOverride {
  std::string base_url;
  std::vector<ModelManifestEntry> manifest;
};

// Nothing outside test mode, when either variable is unset, or when the
// manifest cannot be read (logged as a warning).
std::optional<ModelStoreOverride> test_model_store(
    const std::function<std::optional<std::string>(const char* name)>& env);

// The manifest file's entries, or the reason it was refused.
std::expected<std::vector<ModelManifestEntry>, std::string> parse_test_manifest(const std::string& text);

}  // namespace tarvio::ocr::models
