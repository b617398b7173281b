// SPDX-License-Identifier: MIT
#include "ocr/ocr_graph.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace tarvio::ocr::graph {
namespace {

// Rewrites the bytes of an ONNX model so that it computes the same, up to rounding, with fewer
// nodes. lean_model scans the wire format into views on the model's own bytes, read_graph collects
// the nodes, and run_pass tries one rewrite at each node in turn. Rewrites rename tensors, replace
// constants and mark nodes as dropped; write_model then puts the survivors back among the
// untouched fields. The views point into the model string and Graph's store, so both must live
// until write_model is done.
static_assert(std::endian::native == std::endian::little, "raw tensor data is little-endian");

// Field numbers of the ONNX messages we walk.
namespace model_field {
constexpr std::uint32_t kGraph = 7;
constexpr std::uint32_t kOpsetImport = 8;
}  // namespace model_field
namespace opset_field {
constexpr std::uint32_t kDomain = 1;
constexpr std::uint32_t kVersion = 2;
}  // namespace opset_field
namespace graph_field {
constexpr std::uint32_t kNode = 1;
constexpr std::uint32_t kOutput = 12;
}  // namespace graph_field
namespace value_info_field {
constexpr std::uint32_t kName = 1;
}  // namespace value_info_field
namespace node_field {
constexpr std::uint32_t kInput = 1;
constexpr std::uint32_t kOutput = 2;
constexpr std::uint32_t kName = 3;
constexpr std::uint32_t kOpType = 4;
constexpr std::uint32_t kAttribute = 5;
constexpr std::uint32_t kDomain = 7;
}  // namespace node_field
namespace attr_field {
constexpr std::uint32_t kName = 1;
constexpr std::uint32_t kFloat = 2;
constexpr std::uint32_t kInt = 3;
constexpr std::uint32_t kString = 4;
constexpr std::uint32_t kTensor = 5;
constexpr std::uint32_t kGraph = 6;
constexpr std::uint32_t kInts = 8;
constexpr std::uint32_t kGraphs = 11;
constexpr std::uint32_t kType = 20;
constexpr std::uint64_t kTypeFloat = 1;
}  // namespace attr_field
namespace tensor_field {
constexpr std::uint32_t kDims = 1;
constexpr std::uint32_t kDataType = 2;
constexpr std::uint32_t kSegment = 3;
constexpr std::uint32_t kFloatData = 4;
constexpr std::uint32_t kRawData = 9;
constexpr std::uint32_t kDataLocation = 14;
constexpr std::uint64_t kTypeFloat = 1;
}  // namespace tensor_field

// HardSigmoid exists from opset 6 on.
constexpr std::uint64_t kHardSigmoidOpset = 6;

// ---- wire format ----

std::optional<std::uint64_t> read_varint(std::string_view wire, std::size_t& at) {
  std::uint64_t out = 0;
  // Seven bits per byte, lowest first, and ten bytes at most (shifts 0 to 63). The bytes 0xAC 0x02
  // give 44 + (2 << 7) = 300.
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= wire.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(wire[at++]);
    out |= std::uint64_t(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return out;
  }
  // The tenth byte still asked for another one, and no 64-bit value is that long.
  return std::nullopt;
}

void write_varint(std::string& out, std::uint64_t value) {
  // 300 goes out as 0xAC, its low seven bits (44) with the continuation bit, and then 0x02.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::uint64_t read_fixed(std::string_view wire, std::size_t at, std::size_t width) {
  // Zeroed first, because a width of 4 fills only the low half. The caller has checked that width
  // bytes are left.
  std::uint64_t out = 0;
  std::memcpy(&out, wire.data() + at, width);
  return out;
}

void write_fixed(std::string& out, std::uint64_t value, std::size_t width) {
  char bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  out.append(bytes, width);
}

// A field whose bytes point into a buffer that outlives it: the model's own
// bytes, or text the graph keeps (Graph::keep). Reading a 10 MB model this way
// copies no weights.
struct View {
  std::uint32_t number = 0;
  WireType type = WireType::Varint;
  std::uint64_t value = 0;
  std::string_view bytes;
};
using Fields = std::vector<View>;

// Splits one message into its top-level fields, in wire order. Nested messages stay as bytes until
// they are scanned in turn. A malformed field gives nullopt for the whole message, not a partial
// list; an empty message gives an empty list.
template <typename F>
std::optional<std::vector<F>> scan(std::string_view wire) {
  std::vector<F> out;
  for (std::size_t at = 0; at < wire.size();) {
    auto key = read_varint(wire, at);
    // A key holds the field number above three type bits: 0x3A is 58, so number 7 and type 2.
    // Valid numbers run from 1 to 2^29 - 1.
    if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1fffffff) return std::nullopt;
    F f;
    f.number = static_cast<std::uint32_t>(*key >> 3);
    switch (*key & 7) {
      case 0: {
        auto v = read_varint(wire, at);
        if (!v) return std::nullopt;
        f.type = WireType::Varint;
        f.value = *v;
        break;
      }
      case 1:
      case 5: {
        const std::size_t width = (*key & 7) == 1 ? 8 : 4;
        if (wire.size() - at < width) return std::nullopt;
        f.type = width == 8 ? WireType::Fixed64 : WireType::Fixed32;
        f.value = read_fixed(wire, at, width);
        at += width;
        break;
      }
      case 2: {
        auto n = read_varint(wire, at);
        // Compared with what is left rather than as at + *n, which a huge length could overflow.
        if (!n || *n > wire.size() - at) return std::nullopt;
        f.type = WireType::Bytes;
        f.bytes = wire.substr(at, std::size_t(*n));
        at += std::size_t(*n);
        break;
      }
      // The group markers, wire types 3 and 4, land here too and make the whole message unreadable
      // for us.
      default:
        return std::nullopt;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::size_t varint_size(std::uint64_t value) {
  std::size_t n = 1;
  for (; value >= 0x80; value >>= 7) ++n;
  return n;
}

// Must count exactly what write_field emits. set_constant and write_model write these sums as
// length prefixes ahead of the bytes, and a wrong one would misplace everything after it.
template <typename F>
std::size_t wire_size(const std::vector<F>& fields) {
  std::size_t n = 0;
  for (const F& f : fields) {
    n += varint_size((std::uint64_t(f.number) << 3) | std::uint64_t(f.type));
    switch (f.type) {
      case WireType::Varint: n += varint_size(f.value); break;
      case WireType::Fixed64: n += 8; break;
      case WireType::Fixed32: n += 4; break;
      case WireType::Bytes: n += varint_size(f.bytes.size()) + f.bytes.size(); break;
    }
  }
  return n;
}

// The enumerator's own number goes into the low three bits, so WireType must keep the values of
// the wire format.
template <typename F>
void write_key(std::string& out, const F& f) {
  write_varint(out, (std::uint64_t(f.number) << 3) | std::uint64_t(f.type));
}

template <typename F>
void write_field(std::string& out, const F& f) {
  write_key(out, f);
  switch (f.type) {
    case WireType::Varint:
      write_varint(out, f.value);
      break;
    case WireType::Fixed64:
      write_fixed(out, f.value, 8);
      break;
    case WireType::Fixed32:
      write_fixed(out, f.value, 4);
      break;
    case WireType::Bytes:
      write_varint(out, f.bytes.size());
      out.append(f.bytes);
      break;
  }
}

template <typename F>
void write_fields(std::string& out, const std::vector<F>& fields) {
  for (const F& f : fields) write_field(out, f);
}

template <typename F>
std::string serialize_fields(const std::vector<F>& fields) {
  std::string out;
  out.reserve(wire_size(fields));
  write_fields(out, fields);
  return out;
}

// ---- message access ----

std::vector<std::string_view> strings(const Fields& fields, std::uint32_t number) {
  std::vector<std::string_view> out;
  for (const View& f : fields) {
    if (f.number == number && f.type == WireType::Bytes) out.push_back(f.bytes);
  }
  return out;
}

// When a field appears more than once the last one counts, as protobuf has it for singular fields.
// Missing and empty look the same to the caller.
std::string_view string_or_empty(const Fields& fields, std::uint32_t number) {
  auto all = strings(fields, number);
  return all.empty() ? std::string_view() : all.back();
}

// The wire type is not checked here; a caller that needs value or bytes has to look at it.
const View* last_field(const Fields& fields, std::uint32_t number) {
  const View* found = nullptr;
  for (const View& f : fields) {
    if (f.number == number) found = &f;
  }
  return found;
}

// The nth field `number` (a string), for renaming a node's input or output.
std::string_view* nth_string(Fields& fields, std::uint32_t number, std::size_t n) {
  for (View& f : fields) {
    if (f.number != number || f.type != WireType::Bytes) continue;
    // n counts down over string fields only. The pointer lets the caller swap the name in place,
    // and the new text must live as long as the graph.
    if (n-- == 0) return &f.bytes;
  }
  return nullptr;
}

// Repeated int64s, packed or not; nullopt when the field is malformed.
std::optional<std::vector<std::int64_t>> ints(const Fields& fields, std::uint32_t number) {
  // An absent field gives an empty list, not nullopt.
  std::vector<std::int64_t> out;
  for (const View& f : fields) {
    if (f.number != number) continue;
    if (f.type == WireType::Varint) {
      // Negative numbers travel as the varint of their 64-bit two's complement, which the cast
      // turns back.
      out.push_back(static_cast<std::int64_t>(f.value));
    } else if (f.type == WireType::Bytes) {
      for (std::size_t at = 0; at < f.bytes.size();) {
        auto v = read_varint(f.bytes, at);
        if (!v) return std::nullopt;
        out.push_back(static_cast<std::int64_t>(*v));
      }
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// ---- nodes ----

struct Node {
  Fields fields;
  // A dropped node keeps its slot: the index maps hold positions in Graph::nodes, and write_model
  // matches the nth node field to nodes[n].
  bool dropped = false;

  // Positions matter, so an omitted optional input stays in the list as an empty name.
  std::vector<std::string_view> inputs() const { return strings(fields, node_field::kInput); }
  std::vector<std::string_view> outputs() const { return strings(fields, node_field::kOutput); }
  bool is(std::string_view op) const {
    // An op of the same name in a custom domain may mean something else, so only the default
    // domain matches.
    const std::string_view domain = string_or_empty(fields, node_field::kDomain);
    return string_or_empty(fields, node_field::kOpType) == op &&
           (domain.empty() || domain == "ai.onnx");
  }
  // Empty for no output as well as for several, so callers refuse both with one test.
  std::string_view only_output() const {
    auto out = outputs();
    return out.size() == 1 ? out[0] : std::string_view();
  }
  // The parsed attribute `name`, or nullopt.
  std::optional<Fields> attribute(std::string_view name) const {
    for (const View& f : fields) {
      if (f.number != node_field::kAttribute || f.type != WireType::Bytes) continue;
      // Parsed anew on each call. The views in the result point into the bytes behind the node, so
      // they stay good after this returns.
      auto attr = scan<View>(f.bytes);
      if (attr && string_or_empty(*attr, attr_field::kName) == name) return attr;
    }
    return std::nullopt;
  }
  std::size_t attribute_count() const {
    std::size_t n = 0;
    for (const View& f : fields) n += f.number == node_field::kAttribute;
    return n;
  }
};

// An attribute that cannot be parsed counts as a subgraph, since it might hide one; read_graph
// then gives up on the model.
bool has_subgraph(const Node& node) {
  for (const View& f : node.fields) {
    if (f.number != node_field::kAttribute || f.type != WireType::Bytes) continue;
    auto attr = scan<View>(f.bytes);
    if (!attr || last_field(*attr, attr_field::kGraph) || last_field(*attr, attr_field::kGraphs)) {
      return true;
    }
  }
  return false;
}

std::optional<float> float_attribute(const Node& node, std::string_view name) {
  auto attr = node.attribute(name);
  if (!attr) return std::nullopt;
  const View* f = last_field(*attr, attr_field::kFloat);
  if (f == nullptr || f->type != WireType::Fixed32) return std::nullopt;
  // value holds the float's 32 bits, not its number: 6.0f arrives as 0x40C00000.
  return std::bit_cast<float>(static_cast<std::uint32_t>(f->value));
}

// A float tensor held in raw_data, as Constant nodes carry their weights.
struct FloatTensor {
  std::vector<std::int64_t> dims;
  std::vector<float> values;
};

std::optional<FloatTensor> float_tensor(const Fields& tensor) {
  const View* type = last_field(tensor, tensor_field::kDataType);
  const View* raw = last_field(tensor, tensor_field::kRawData);
  const View* location = last_field(tensor, tensor_field::kDataLocation);
  // Refuses whatever raw_data alone does not describe: another element type, values in float_data,
  // a segment of a larger tensor, or data kept outside the model.
  if (type == nullptr || type->type != WireType::Varint || type->value != tensor_field::kTypeFloat ||
      raw == nullptr || raw->type != WireType::Bytes || last_field(tensor, tensor_field::kFloatData) ||
      last_field(tensor, tensor_field::kSegment) || (location && location->value != 0)) {
    return std::nullopt;
  }
  auto dims = ints(tensor, tensor_field::kDims);
  if (!dims) return std::nullopt;
  // No dimensions at all leave count at 1, a scalar. Shape {2, 3} gives 6 and asks for 24 raw
  // bytes.
  std::int64_t count = 1;
  for (std::int64_t d : *dims) {
    // Tested by division before multiplying, so count stays at or below 2^40 and cannot overflow.
    // The d > 0 test keeps zero out of the divisor.
    if (d < 0 || (d > 0 && count > (std::int64_t(1) << 40) / d)) return std::nullopt;
    count *= d;
  }
  if (raw->bytes.size() != std::size_t(count) * sizeof(float)) return std::nullopt;
  FloatTensor out{std::move(*dims), std::vector<float>(std::size_t(count))};
  // Copied bytewise, because raw_data has no alignment to rely on.
  std::memcpy(out.values.data(), raw->bytes.data(), raw->bytes.size());
  return out;
}

// The "value" tensor of a Constant node, the only attribute it has.
bool is_value_attribute(const Fields& attr) {
  return string_or_empty(attr, attr_field::kName) == "value";
}

// ---- the graph ----

class Graph {
 public:
  std::vector<Node> nodes;
  std::unordered_set<std::string_view> graph_outputs;

  // Holds bytes the rewrite writes, for views to point at.
  std::string_view keep(std::string bytes) { return store_.emplace_back(std::move(bytes)); }

  // ONNX wants the type field beside the value. The name is copied into the store because the view
  // has to last as long as the graph.
  Fields make_float_attribute(std::string_view name, float value) {
    return {View{attr_field::kName, WireType::Bytes, 0, keep(std::string(name))},
            View{attr_field::kFloat, WireType::Fixed32, std::bit_cast<std::uint32_t>(value), {}},
            View{attr_field::kType, WireType::Varint, attr_field::kTypeFloat, {}}};
  }

  // Serialised at once, so later changes to fields do not reach the node that takes this view.
  View nested(std::uint32_t number, const Fields& fields) {
    return View{number, WireType::Bytes, 0, keep(serialize_fields(fields))};
  }

  // Recomputes who reads each tensor, who writes it and which Constant node makes it.
  void index() {
    consumers_.clear();
    producers_.clear();
    constants_.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // The reads of a dropped node no longer count, which is how its scalars come to be unread.
      if (nodes[i].dropped) continue;
      // One entry per input, not per node: Mul(x, x) counts as two readers of x and fails the
      // sole-reader tests.
      for (std::string_view in : nodes[i].inputs()) {
        if (!in.empty()) consumers_[in].push_back(i);
      }
      for (std::string_view out : nodes[i].outputs()) producers_[out] = i;
      // A Constant with further attributes is left out and so takes no part in the rewrites.
      if (nodes[i].is("Constant") && nodes[i].attribute_count() == 1) {
        const std::string_view out = nodes[i].only_output();
        if (!out.empty()) constants_[out] = i;
      }
    }
  }

  // The one node that reads `name`, when exactly one does and it is no graph output.
  std::optional<std::size_t> sole_consumer(std::string_view name) const {
    // Whoever runs the model reads a graph output too, so it must go on existing under its name.
    if (graph_outputs.contains(name)) return std::nullopt;
    auto it = consumers_.find(name);
    if (it == consumers_.end() || it->second.size() != 1) return std::nullopt;
    return it->second.front();
  }

  std::optional<std::size_t> producer(std::string_view name) const {
    auto it = producers_.find(name);
    return it == producers_.end() ? std::nullopt : std::optional(it->second);
  }

  std::size_t consumer_count(std::string_view name) const {
    auto it = consumers_.find(name);
    return it == consumers_.end() ? 0 : it->second.size();
  }

  bool is_constant(std::string_view name) const { return constants_.contains(name); }

  // The current value of a Constant's tensor (a conv folded twice reads what
  // the first fold wrote).
  std::optional<FloatTensor> constant(std::string_view name) const {
    auto it = constants_.find(name);
    if (it == constants_.end()) return std::nullopt;
    auto attr = nodes[it->second].attribute("value");
    if (!attr) return std::nullopt;
    const View* t = last_field(*attr, attr_field::kTensor);
    if (t == nullptr || t->type != WireType::Bytes) return std::nullopt;
    auto tensor = scan<View>(t->bytes);
    return tensor ? float_tensor(*tensor) : std::nullopt;
  }

  std::optional<float> scalar(std::string_view name) const {
    auto t = constant(name);
    // Takes the shapes {} and {1}. A single value of shape {1, 1, 1} could raise the other
    // operand's rank by broadcasting, so it is refused.
    if (!t || t->values.size() != 1 || t->dims.size() > 1) return std::nullopt;
    return t->values[0];
  }

  // A weight that only this conv reads, so rewriting it changes nothing else.
  std::optional<FloatTensor> own_weight(std::string_view name) const {
    if (consumer_count(name) != 1 || graph_outputs.contains(name)) return std::nullopt;
    return constant(name);
  }

  // Replaces the raw data of a Constant that `constant` read as floats,
  // writing the new attribute in one buffer (weights run to megabytes).
  bool set_constant(std::string_view name, const std::vector<float>& values) {
    auto it = constants_.find(name);
    if (it == constants_.end()) return false;
    // Borrows the caller's values; they are copied into out before this returns.
    const std::string_view raw(reinterpret_cast<const char*>(values.data()),
                               values.size() * sizeof(float));
    for (View& a : nodes[it->second].fields) {
      if (a.number != node_field::kAttribute || a.type != WireType::Bytes) continue;
      auto attr = scan<View>(a.bytes);
      if (!attr || !is_value_attribute(*attr)) continue;
      const View* t = last_field(*attr, attr_field::kTensor);
      auto tensor = t ? scan<View>(t->bytes) : std::nullopt;
      if (!tensor) return false;
      for (View& f : *tensor) {
        // Dims and type stay as they are, so values must have the length that constant returned.
        if (f.number == tensor_field::kRawData) f.bytes = raw;
      }
      const std::size_t tensor_size = wire_size(*tensor);
      std::string out;
      out.reserve(wire_size(*attr) + tensor_size + 16);
      for (const View& f : *attr) {
        // Compared by address, so only the tensor just read is replaced and the other fields pass
        // through in their order.
        if (&f != t) {
          write_field(out, f);
          continue;
        }
        write_key(out, f);
        write_varint(out, tensor_size);
        write_fields(out, *tensor);
      }
      // The old bytes are not touched; from now on the attribute's view points at the kept copy,
      // which is what constant reads next time.
      a.bytes = keep(std::move(out));
      return true;
    }
    return false;
  }

  // The input of a two-input node that is not constant, and the scalar
  // constant that the other one is; nullopt unless exactly that.
  std::optional<std::pair<std::string_view, float>> other_and_scalar(const Node& node) const {
    auto in = node.inputs();
    if (in.size() != 2) return std::nullopt;
    for (int k = 0; k < 2; ++k) {
      // Trying both orders suits Mul and Add, where the sides can be swapped; a Div needs its own
      // check of which side is the constant. Two constant inputs match neither way.
      if (is_constant(in[k]) && !is_constant(in[1 - k])) {
        if (auto s = scalar(in[k])) return std::pair(in[1 - k], *s);
      }
    }
    return std::nullopt;
  }

 private:
  // A deque, because adding at its end does not move the strings already there. In a vector,
  // growth would leave views into short strings dangling.
  std::deque<std::string> store_;
  // This map and the two below describe the graph as of the last index(); rewrites do not update
  // them.
  std::unordered_map<std::string_view, std::vector<std::size_t>> consumers_;
  std::unordered_map<std::string_view, std::size_t> producers_;
  std::unordered_map<std::string_view, std::size_t> constants_;
};

// Scalar Mul(s) whose only reader is a scalar Add(t): the affine s·x + t.
struct Affine {
  // mul and add are positions in Graph::nodes, the two nodes that a fold drops.
  std::size_t mul;
  std::size_t add;
  // The Mul's input that is not the constant; a fold before a conv makes the conv read it
  // directly.
  std::string_view x;
  float scale;
  float shift;
};

std::optional<Affine> affine_at(const Graph& g, std::size_t mul) {
  const Node& m = g.nodes[mul];
  if (m.dropped || !m.is("Mul")) return std::nullopt;
  auto scaled = g.other_and_scalar(m);
  const std::string_view m_out = m.only_output();
  if (!scaled || m_out.empty()) return std::nullopt;
  // The product must have no other reader, because a fold drops the node that makes it.
  auto add = g.sole_consumer(m_out);
  if (!add || !g.nodes[*add].is("Add") || g.nodes[*add].only_output().empty()) return std::nullopt;
  auto shifted = g.other_and_scalar(g.nodes[*add]);
  if (!shifted || shifted->first != m_out) return std::nullopt;
  return Affine{mul, *add, scaled->first, scaled->second, shifted->second};
}

// A Conv with weight and bias constants of its own.
struct ConvWeights {
  std::string_view w_name;
  std::string_view b_name;
  FloatTensor w;
  FloatTensor b;
  std::size_t per_output = 0;  // weights of one output channel
};

std::optional<ConvWeights> conv_weights(const Graph& g, const Node& conv) {
  if (conv.dropped || !conv.is("Conv") || conv.only_output().empty()) return std::nullopt;
  auto in = conv.inputs();
  // Only a conv with a bias is folded, since the shift has to go somewhere. The names must differ,
  // so that each constant plays a single part.
  if (in.size() != 3 || in[1] == in[2] || in[0] == in[1] || in[0] == in[2]) return std::nullopt;
  auto w = g.own_weight(in[1]);
  auto b = g.own_weight(in[2]);
  // Output channels, input channels and at least one spatial axis.
  if (!w || !b || w->dims.size() < 3 || w->dims[0] <= 0) return std::nullopt;
  const auto outputs = std::size_t(w->dims[0]);
  if (b->dims.size() != 1 || b->values.size() != outputs) return std::nullopt;
  // Weights lie one output channel after another: shape {8, 4, 1, 1} has 32 of them, 4 for each of
  // the 8 outputs.
  const std::size_t per = w->values.size() / outputs;
  return ConvWeights{in[1], in[2], std::move(*w), std::move(*b), per};
}

// ---- the passes ----

// A Clip's limits: attributes up to opset 10, constant inputs from opset 11 on.
std::optional<std::pair<float, float>> clip_limits(const Graph& g, const Node& clip) {
  const auto in = clip.inputs();
  std::optional<float> lo, hi;
  // Both limits must come in the same style. A Clip with only one of them, or with a limit
  // computed at run time, gives nullopt.
  if (in.size() == 1 && clip.attribute_count() == 2) {
    lo = float_attribute(clip, "min");
    hi = float_attribute(clip, "max");
  } else if (in.size() == 3 && clip.attribute_count() == 0) {
    lo = g.scalar(in[1]);
    hi = g.scalar(in[2]);
  }
  if (!lo || !hi) return std::nullopt;
  return std::pair(*lo, *hi);
}

// Add(x, 3) → Clip(0, 6) → Mul(x, ·) → Div(·, 6) becomes HardSigmoid(x) → Mul(x, ·):
// the HardSigmoid takes the Clip's output name and the Mul the Div's.
bool rewrite_hard_swish(Graph& g, std::size_t clip) {
  Node& c = g.nodes[clip];
  // Missing limits compare unequal too. Past this test the Clip has one or three inputs, so taking
  // the first is sound.
  if (c.dropped || !c.is("Clip") || clip_limits(g, c) != std::pair(0.0f, 6.0f)) return false;
  const std::string_view clip_in = c.inputs()[0];
  const std::string_view clip_out = c.only_output();
  const auto add = g.producer(clip_in);
  // The Add is going to be dropped, so only the Clip may read it. x may have other readers; the
  // Mul below is one.
  if (clip_out.empty() || !add || g.sole_consumer(clip_in) != clip || !g.nodes[*add].is("Add")) {
    return false;
  }
  auto plus = g.other_and_scalar(g.nodes[*add]);
  if (!plus || plus->second != 3.0f) return false;
  const std::string_view x = plus->first;
  auto mul = g.sole_consumer(clip_out);
  if (!mul || !g.nodes[*mul].is("Mul")) return false;
  auto mul_in = g.nodes[*mul].inputs();
  // The sides of a Mul can be swapped, so both orders are accepted.
  const bool reads_both = mul_in.size() == 2 && ((mul_in[0] == x && mul_in[1] == clip_out) ||
                                                 (mul_in[0] == clip_out && mul_in[1] == x));
  const std::string_view mul_out = g.nodes[*mul].only_output();
  if (!reads_both || mul_out.empty()) return false;
  auto div = g.sole_consumer(mul_out);
  if (!div || !g.nodes[*div].is("Div")) return false;
  auto div_in = g.nodes[*div].inputs();
  const std::string_view div_out = g.nodes[*div].only_output();
  // Order counts in a Div: the product must be on top and the 6 below.
  if (div_in.size() != 2 || div_in[0] != mul_out || g.scalar(div_in[1]) != 6.0f ||
      g.is_constant(div_in[0]) || div_out.empty()) {
    return false;
  }
  // The tests are done and the graph changes from here on; a false above left it as it was. The
  // Clip is rebuilt in its own slot, which lies after x is made and before the Mul reads the
  // result.
  Fields hard_sigmoid{View{node_field::kInput, WireType::Bytes, 0, x},
                      View{node_field::kOutput, WireType::Bytes, 0, clip_out}};
  if (auto name = strings(c.fields, node_field::kName); !name.empty()) {
    hard_sigmoid.push_back(View{node_field::kName, WireType::Bytes, 0, name.back()});
  }
  hard_sigmoid.push_back(View{node_field::kOpType, WireType::Bytes, 0, "HardSigmoid"});
  // (x + 3) / 6 is x · 1/6 + 0.5, which HardSigmoid clamps to 0..1 where the Clip clamped to 0..6
  // before the division. For x = 1 the old chain gives 4, 4, 4 and then 4/6; the new one gives 1/6
  // + 0.5, the same 0.667, times 1.
  hard_sigmoid.push_back(g.nested(node_field::kAttribute, g.make_float_attribute("alpha", 1.0f / 6.0f)));
  hard_sigmoid.push_back(g.nested(node_field::kAttribute, g.make_float_attribute("beta", 0.5f)));
  c.fields = std::move(hard_sigmoid);
  *nth_string(g.nodes[*mul].fields, node_field::kOutput, 0) = div_out;
  // With the Mul now writing the Div's output name, later readers need no change. The scalars of
  // both dropped nodes stay until drop_unread_constants.
  g.nodes[*add].dropped = true;
  g.nodes[*div].dropped = true;
  return true;
}

// Writes a conv's folded weights and takes the affine's two nodes out.
bool store_fold(Graph& g, const ConvWeights& cw, const Affine& affine) {
  // The nodes are dropped only once both constants are written; without them the affine still has
  // to run.
  if (!g.set_constant(cw.w_name, cw.w.values) || !g.set_constant(cw.b_name, cw.b.values)) return false;
  g.nodes[affine.mul].dropped = true;
  g.nodes[affine.add].dropped = true;
  return true;
}

// Conv(W, b) → Mul(s) → Add(t) becomes Conv(W·s, b·s + t).
bool fold_affine_after_conv(Graph& g, std::size_t conv) {
  if (!g.nodes[conv].is("Conv")) return false;
  const std::string_view out = g.nodes[conv].only_output();
  // If something else read the conv's plain output, scaling it in place would change that reader's
  // input.
  auto mul = g.sole_consumer(out);
  auto affine = mul ? affine_at(g, *mul) : std::nullopt;
  if (!affine || affine->x != out) return false;
  // Copies the weights, so it comes after the cheap checks on the chain.
  auto cw = conv_weights(g, g.nodes[conv]);
  if (!cw) return false;
  // Scaling an output works for any kernel, padding or grouping, since the affine treats each
  // output value alike. With W 3, b 1, s 2 and t 5 the conv gets W 6 and b 7; for x = 1 both ways
  // give 13. Doubles leave one rounding per value.
  for (float& w : cw->w.values) w = static_cast<float>(double(w) * affine->scale);
  for (float& b : cw->b.values) {
    b = static_cast<float>(double(b) * affine->scale + affine->shift);
  }
  // Once this has succeeded the conv takes over the Add's output name, so readers and graph
  // outputs find the tensor where they did before.
  if (!store_fold(g, *cw, *affine)) return false;
  *nth_string(g.nodes[conv].fields, node_field::kOutput, 0) = g.nodes[affine->add].only_output();
  return true;
}

bool all_equal(const std::optional<std::vector<std::int64_t>>& values, std::int64_t want) {
  // An empty list passes; a malformed one (nullopt) does not.
  return values && std::ranges::all_of(*values, [&](std::int64_t v) { return v == want; });
}

// A 1×1 kernel, no padding, one group: every output reads each input pixel
// once, so a scalar affine of the input moves into the weights exactly.
bool pointwise(const Node& conv, const FloatTensor& w) {
  // Spatial axes start at 2, after the output and input channels.
  for (std::size_t i = 2; i < w.dims.size(); ++i) {
    if (w.dims[i] != 1) return false;
  }
  auto kernel = conv.attribute("kernel_shape");
  auto pads = conv.attribute("pads");
  auto group = conv.attribute("group");
  auto auto_pad = conv.attribute("auto_pad");
  // A missing attribute has its ONNX default, which suits here: the kernel shape of the weights,
  // no pads, one group. Strides are not looked at, because skipping pixels does not change what
  // one output reads.
  if (kernel && !all_equal(ints(*kernel, attr_field::kInts), 1)) return false;
  // Padding puts in zeros after the Add, so they never got the shift t. With t in the bias, border
  // outputs would be shifted for them too.
  if (pads && !all_equal(ints(*pads, attr_field::kInts), 0)) return false;
  if (group) {
    const View* i = last_field(*group, attr_field::kInt);
    if (i == nullptr || i->type != WireType::Varint || i->value != 1) return false;
  }
  if (auto_pad) {
    const std::string_view mode = string_or_empty(*auto_pad, attr_field::kString);
    // The SAME modes may pad, so they are refused along with unknown ones.
    if (mode != "NOTSET" && mode != "VALID") return false;
  }
  return true;
}

// Mul(s) → Add(t) → Conv(W, b) with a 1×1 kernel becomes Conv(W·s, b + t·ΣW),
// the sum over each output channel's weights.
bool fold_affine_before_conv(Graph& g, std::size_t mul) {
  auto affine = affine_at(g, mul);
  if (!affine) return false;
  const std::string_view add_out = g.nodes[affine->add].only_output();
  auto conv = g.sole_consumer(add_out);
  // The conv must read the sum as its data input, not as weight or bias.
  if (!conv || !g.nodes[*conv].is("Conv") || g.nodes[*conv].inputs()[0] != add_out) return false;
  Node& c = g.nodes[*conv];
  auto cw = conv_weights(g, c);
  if (!cw || !pointwise(c, cw->w)) return false;
  // Uses the weights as they were, so it must run before the loop that scales them. With s 2, t 1,
  // weights 3 and 4 and b 5, the sum is 7, b becomes 12 and the weights become 6 and 8; inputs of
  // 1 give 26 either way.
  for (std::size_t o = 0; o < cw->b.values.size(); ++o) {
    const auto first = cw->w.values.begin() + std::ptrdiff_t(o * cw->per_output);
    const double sum = std::accumulate(first, first + std::ptrdiff_t(cw->per_output), 0.0);
    cw->b.values[o] = static_cast<float>(cw->b.values[o] + affine->shift * sum);
  }
  for (float& w : cw->w.values) w = static_cast<float>(double(w) * affine->scale);
  // Afterwards the conv reads x itself, which is made before the Mul, so the node order still
  // holds.
  if (!store_fold(g, *cw, *affine)) return false;
  *nth_string(c.fields, node_field::kInput, 0) = affine->x;
  return true;
}

int run_pass(Graph& g, bool (*rewrite)(Graph&, std::size_t)) {
  // Fresh maps for each pass, as the one before may have renamed outputs and dropped nodes. Within
  // a pass they are not refreshed, so a rewrite must check that the node it starts from is not
  // dropped.
  g.index();
  int count = 0;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) count += rewrite(g, i) ? 1 : 0;
  return count;
}

// Constant nodes nobody reads any more (the scalars of removed nodes).
void drop_unread_constants(Graph& g) {
  // Counts again without the reads of dropped nodes. One sweep is enough: a Constant reads
  // nothing, so dropping it frees no other.
  g.index();
  for (Node& n : g.nodes) {
    if (n.dropped || !n.is("Constant")) continue;
    const std::string_view out = n.only_output();
    // An unread Constant that is a graph output is still a result of the model and stays.
    if (!out.empty() && g.consumer_count(out) == 0 && !g.graph_outputs.contains(out)) {
      n.dropped = true;
    }
  }
}

std::uint64_t default_opset(const Fields& model) {
  // Stays 0 when no import of the default domain is found, which keeps lean_model from bringing in
  // HardSigmoid.
  std::uint64_t version = 0;
  for (const View& f : model) {
    if (f.number != model_field::kOpsetImport || f.type != WireType::Bytes) continue;
    auto opset = scan<View>(f.bytes);
    if (!opset) continue;
    const std::string_view domain = string_or_empty(*opset, opset_field::kDomain);
    const View* v = last_field(*opset, opset_field::kVersion);
    if ((domain.empty() || domain == "ai.onnx") && v && v->type == WireType::Varint) {
      version = v->value;
    }
  }
  return version;
}

// Keeps the nodes in wire order, which write_model relies on to pair them up again. Initializers
// are passed over, so a weight kept there is no constant to the passes and its conv is not folded.
// One node or output that cannot be parsed gives up the whole graph.
std::optional<Graph> read_graph(const Fields& graph) {
  Graph g;
  for (const View& f : graph) {
    if (f.type != WireType::Bytes) continue;
    if (f.number == graph_field::kNode) {
      auto node = scan<View>(f.bytes);
      if (!node) return std::nullopt;
      g.nodes.push_back(Node{std::move(*node)});
      // A subgraph may read any outer tensor: the consumer counts would be wrong.
      if (has_subgraph(g.nodes.back())) return std::nullopt;
    } else if (f.number == graph_field::kOutput) {
      auto output = scan<View>(f.bytes);
      if (!output) return std::nullopt;
      g.graph_outputs.insert(string_or_empty(*output, value_info_field::kName));
    }
  }
  return g;
}

// The model's bytes with the surviving nodes, every other field as it was,
// written into one buffer of the final size.
std::string write_model(const Fields& model, const View& graph_at, const Fields& graph,
                        const Graph& g) {
  // A length stands ahead of its message, so a first walk works out the sizes and a second one
  // writes them.
  std::vector<std::size_t> node_sizes(g.nodes.size());
  std::size_t graph_size = 0;
  std::size_t next = 0;
  for (const View& f : graph) {
    if (f.number == graph_field::kNode && f.type == WireType::Bytes) {
      // Counts dropped nodes as well, or each later field would be paired with the wrong node.
      const std::size_t i = next++;
      if (g.nodes[i].dropped) continue;
      node_sizes[i] = wire_size(g.nodes[i].fields);
      graph_size += varint_size((f.number << 3) | 2) + varint_size(node_sizes[i]) + node_sizes[i];
    } else {
      graph_size += wire_size(Fields{f});
    }
  }
  std::string out;
  out.reserve(wire_size(model) + graph_size);
  for (const View& f : model) {
    // Matched by address, so graph_at must be an element of model and not a copy of one.
    if (&f != &graph_at) {
      write_field(out, f);
      continue;
    }
    write_key(out, f);
    write_varint(out, graph_size);
    // The second walk pairs fields and nodes from the start again.
    next = 0;
    for (const View& gf : graph) {
      if (gf.number != graph_field::kNode || gf.type != WireType::Bytes) {
        write_field(out, gf);
        continue;
      }
      const std::size_t i = next++;
      if (g.nodes[i].dropped) continue;
      write_key(out, gf);
      write_varint(out, node_sizes[i]);
      write_fields(out, g.nodes[i].fields);
    }
  }
  return out;
}

}  // namespace

std::optional<Message> parse_message(std::string_view wire) { return scan<Field>(wire); }

// Fields go out in the order given and varints in their shortest form, so a message that was
// encoded with longer ones comes back shorter.
std::string serialize(const Message& message) { return serialize_fields(message); }

Field varint_field(std::uint32_t number, std::uint64_t value) {
  return Field{number, WireType::Varint, value, {}};
}

Field bytes_field(std::uint32_t number, std::string bytes) {
  return Field{number, WireType::Bytes, 0, std::move(bytes)};
}

// Stores the bit pattern, not the number: 1.0f becomes 0x3F800000, written as four bytes.
Field float_field(std::uint32_t number, float value) {
  return Field{number, WireType::Fixed32, std::bit_cast<std::uint32_t>(value), {}};
}

// Gives the model back byte for byte when it cannot be read or nothing matches. The views in
// fields, graph and g point into model, so it must not be moved or changed while they are still
// needed.
LeanModel lean_model(std::string model) {
  auto fields = scan<View>(model);
  if (!fields) return {std::move(model), {}};
  auto graph_at = std::ranges::find_if(*fields, [](const View& f) {
    return f.number == model_field::kGraph && f.type == WireType::Bytes;
  });
  if (graph_at == fields->end()) return {std::move(model), {}};
  auto graph = scan<View>(graph_at->bytes);
  auto g = graph ? read_graph(*graph) : std::nullopt;
  if (!g) return {std::move(model), {}};
  LeanCounts counts;
  if (default_opset(*fields) >= kHardSigmoidOpset) counts.hard_swish = run_pass(*g, rewrite_hard_swish);
  // Runs ahead of the next pass, so an affine between two convs goes into the first when both
  // could take it. The next pass gets what is left, such as an affine that follows some other
  // node.
  counts.affine_after_conv = run_pass(*g, fold_affine_after_conv);
  counts.affine_before_conv = run_pass(*g, fold_affine_before_conv);
  if (counts.total() == 0) return {std::move(model), counts};
  // Comes after the last pass, when the folds have settled which scalars are still read.
  drop_unread_constants(*g);
  return {write_model(*fields, *graph_at, *graph, *g), counts};
}

}  // namespace tarvio::ocr::graph
