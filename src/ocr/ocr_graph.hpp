// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A leaner form of an ONNX model, for the OCR sessions. The exporter writes
// every hard-swish as four elementwise passes (Add 3, Clip 0..6, Mul x, Div 6)
// and every conv and activation as followed by a scalar Mul and Add; each is a
// full pass over a feature map. The rewrite turns the hard-swish into
// HardSigmoid and Mul, and folds the scalar affines into the neighbouring
// convs' weights and biases, which is arithmetic the conv does anyway: the
// answers change by float rounding only.
//
// Only the protobuf wire format is read (no generated code): the model, its
// graph, the nodes, their attributes and the Constant tensors they carry. A
// pattern that is not exactly the expected one is left as it is; bytes that do
// not parse come back unchanged. Pure functions, any thread.
namespace tarvio::ocr::graph {

enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// One field as it sits on the wire: `value` for the numeric types, `bytes`
// for a length-delimited one (a string or a nested message).
struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::Varint;
  std::uint64_t value = 0;
  std::string bytes;
  bool operator==(const Field&) const = default;
};
using Message = std::vector<Field>;

// Fields in wire order; nullopt when the bytes are not a well-formed message
// (a truncated field, an unknown or group wire type, a varint over 64 bits).
std::optional<Message> parse_message(std::string_view wire);
std::string serialize(const Message& message);

Field varint_field(std::uint32_t number, std::uint64_t value);
Field bytes_field(std::uint32_t number, std::string bytes);
Field float_field(std::uint32_t number, float value);

// How many patterns each pass rewrote.
struct LeanCounts {
  int hard_swish = 0;
  int affine_after_conv = 0;   // Conv → Mul(s) → Add(t)
  int affine_before_conv = 0;  // Mul(s) → Add(t) → 1×1 Conv
  int total() const { return hard_swish + affine_after_conv + affine_before_conv; }
  bool operator==(const LeanCounts&) const = default;
};

struct LeanModel {
  std::string bytes;  // the original bytes when nothing was rewritten
  LeanCounts counts;
};

// Never fails: a model that does not parse, or has nothing to rewrite, comes
// back as it was.
LeanModel lean_model(std::string model);

}  // namespace tarvio::ocr::graph
