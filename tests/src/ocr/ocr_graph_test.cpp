// SPDX-License-Identifier: MIT
#include "ocr/ocr_graph.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "ocr/ocr_files.hpp"
#include "ocr/ocr_image.hpp"
#include "ocr/ocr_onnx.hpp"
#include "ocr/ocr_recognize.hpp"
#include "ocr/ocr_runtime.hpp"
#include "ocr_test_paths.hpp"

namespace tarvio::ocr::graph {
namespace {

// ---- small ONNX models written field by field ----

Field str(std::uint32_t number, const std::string& s) { return bytes_field(number, s); }
// A nested message has the same wire form as a string: a length followed by its serialized bytes.
Field sub(std::uint32_t number, const Message& m) { return bytes_field(number, serialize(m)); }

// Field 20 tells the reader which kind of value the attribute holds; each builder here pairs its
// own kind with the matching value field.
Message float_attr(const std::string& name, float v) {
  return {str(1, name), float_field(2, v), varint_field(20, 1)};
}
// Each number becomes a field of its own, in order. A negative one is written as its 64-bit two's
// complement pattern.
Message ints_attr(const std::string& name, const std::vector<std::int64_t>& v) {
  Message a{str(1, name)};
  for (auto x : v) a.push_back(varint_field(8, std::uint64_t(x)));
  a.push_back(varint_field(20, 7));
  return a;
}
Message int_attr(const std::string& name, std::int64_t v) {
  return {str(1, name), varint_field(3, std::uint64_t(v)), varint_field(20, 2)};
}

// The values are copied as they lie in memory, which matches ONNX raw data on a little-endian
// machine. The product of dims has to equal the number of values; nothing here checks it. The name
// is needed only for initializers, as a Constant node names its value through its output.
Message tensor(const std::vector<std::int64_t>& dims, const std::vector<float>& values,
               const std::string& name = {}) {
  Message t;
  for (auto d : dims) t.push_back(varint_field(1, std::uint64_t(d)));
  t.push_back(varint_field(2, 1));
  if (!name.empty()) t.push_back(str(8, name));
  t.push_back(str(9, std::string(reinterpret_cast<const char*>(values.data()),
                                 values.size() * sizeof(float))));
  return t;
}

// Inputs are positional: for a Conv the first is the data, the second the weights and the third
// the bias. Empty attrs write no attribute fields.
Message node(const std::string& op, const std::vector<std::string>& in,
             const std::vector<std::string>& out, const std::vector<Message>& attrs = {}) {
  Message n;
  for (const auto& i : in) n.push_back(str(1, i));
  for (const auto& o : out) n.push_back(str(2, o));
  n.push_back(str(4, op));
  for (const auto& a : attrs) n.push_back(sub(5, a));
  return n;
}

// A node without inputs whose output name is the name of the value, so other nodes refer to it
// like any computed result.
Message constant(const std::string& name, const std::vector<std::int64_t>& dims,
                 const std::vector<float>& values) {
  return node("Constant", {}, {name}, {{str(1, "value"), sub(5, tensor(dims, values)), varint_field(20, 4)}});
}

// Empty dims make a rank 0 tensor, which is not the same as a one-element tensor of shape {1, 1}:
// a case further down relies on that difference.
Message scalar(const std::string& name, float v) { return constant(name, {}, {v}); }

// The kernel is square, the padding is equal on all four sides and the stride is 1. The defaults
// give the plain 1×1 conv that can absorb an affine on its input.
Message conv(const std::string& in, const std::string& out, const std::string& w,
             const std::string& b, std::int64_t kernel = 1, std::int64_t pad = 0,
             std::int64_t group = 1) {
  return node("Conv", {in, w, b}, {out},
              {ints_attr("kernel_shape", {kernel, kernel}), ints_attr("pads", {pad, pad, pad, pad}),
               int_attr("group", group), ints_attr("strides", {1, 1})});
}

// The graph has a single declared input, "x", so test nodes must start from that name. Nodes are
// written in the order given and have to come after the nodes whose outputs they read. The opset
// is declared for the default domain, whose name is empty.
std::string model(const std::vector<Message>& nodes, const std::vector<std::string>& outputs,
                  const std::vector<Message>& initializers = {}, std::uint64_t opset = 9) {
  Message g;
  for (const auto& n : nodes) g.push_back(sub(1, n));
  g.push_back(str(2, "g"));
  for (const auto& t : initializers) g.push_back(sub(5, t));
  g.push_back(sub(11, {str(1, "x")}));
  for (const auto& o : outputs) g.push_back(sub(12, {str(1, o)}));
  return serialize({varint_field(1, 8), str(2, "test"), sub(7, g),
                    sub(8, {str(1, ""), varint_field(2, opset)})});
}

// ---- reading a model back ----

std::string_view text(const Field& f) { return f.bytes; }

// Attributes are kept as whole messages under their names, so a test picks out the value field it
// wants, as attr_float does.
struct ReadNode {
  std::string op;
  std::vector<std::string> in;
  std::vector<std::string> out;
  std::map<std::string, Message> attrs;
};

// constants maps the output name of a Constant node to its floats; a tensor stored in some form
// other than raw data gets no entry.
struct ReadModel {
  std::vector<ReadNode> nodes;
  std::map<std::string, std::vector<float>> constants;

  // Constants are left out so that tests can compare just the computing nodes, in graph order.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
      if (n.op != "Constant") out.push_back(n.op);
    }
    return out;
  }
  // Throws when there is no such node, which fails the test with the op's name. The reference
  // points into nodes and lasts only as long as they do.
  const ReadNode& first(const std::string& op) const {
    for (const auto& n : nodes) {
      if (n.op == op) return n;
    }
    throw std::runtime_error("no " + op);
  }
};

// The field keeps the float's 32 bits in an integer, so they are reinterpreted, not converted. A
// missing value gives NaN, which compares equal to nothing and so fails the expectation.
float attr_float(const Message& attr) {
  for (const auto& f : attr) {
    if (f.number == 2) return std::bit_cast<float>(std::uint32_t(f.value));
  }
  return NAN;
}

// A parse failure is recorded as a test failure, and an empty message lets the caller's loop end
// normally.
Message fields(std::string_view bytes) {
  auto m = parse_message(bytes);
  EXPECT_TRUE(m);
  return m.value_or(Message{});
}

// Descends from the model to its graph (field 7), its nodes (field 1), their attributes (field 5)
// and, for tensor attributes, the raw data (field 9). Other fields are skipped, so this reads just
// what the tests compare.
ReadModel read(const std::string& bytes) {
  ReadModel out;
  for (const auto& mf : fields(bytes)) {
    if (mf.number != 7) continue;
    for (const auto& gf : fields(mf.bytes)) {
      if (gf.number != 1) continue;
      ReadNode n;
      for (const auto& f : fields(gf.bytes)) {
        if (f.number == 1) n.in.emplace_back(text(f));
        if (f.number == 2) n.out.emplace_back(text(f));
        if (f.number == 4) n.op = text(f);
        if (f.number != 5) continue;
        const auto a = fields(f.bytes);
        // Takes the first field as the name, so an attribute must not be empty and must have its
        // name written first, as the builders above do.
        n.attrs[std::string(text(a.front()))] = a;
        for (const auto& af : a) {
          if (af.number != 5) continue;
          for (const auto& tf : fields(af.bytes)) {
            if (tf.number != 9) continue;
            std::vector<float> v(tf.bytes.size() / 4);
            std::memcpy(v.data(), tf.bytes.data(), tf.bytes.size());
            // Relies on a node's outputs standing before its attributes on the wire; with the
            // order reversed, at(0) would throw.
            out.constants[n.out.at(0)] = v;
          }
        }
      }
      out.nodes.push_back(std::move(n));
    }
  }
  return out;
}

using Floats = std::vector<float>;

// ---- wire format ----

TEST(OcrGraphWire, EveryWireTypeRoundTripsAndMalformedBytesAreRefused) {
  // Covers the edges of the format: a zero and an all-ones varint, both fixed widths, a 300-byte
  // string whose length takes two varint bytes, and an empty payload under the largest field
  // number, 2^29 - 1.
  const Message m{varint_field(1, 0), varint_field(2, ~std::uint64_t(0)), float_field(3, -1.5f),
                  Field{4, WireType::Fixed64, 0x0102030405060708ull, {}},
                  bytes_field(5, std::string(300, 'a')), bytes_field(536870911, "")};
  const std::string wire = serialize(m);
  EXPECT_EQ(parse_message(wire), m);
  EXPECT_EQ(parse_message(""), Message{});
  // The first entry loses the length byte of its last field. The second announces 5 bytes and has
  // 3, the third is a tag without a value, and the last is a varint that runs past ten bytes. The
  // entry with field number 0 passes its length because it begins with a NUL.
  for (const std::string& bad : {wire.substr(0, wire.size() - 1), std::string("\x0a\x05" "abc"),
                                std::string("\x08"), std::string("\x0b"),  // group start
                                std::string("\x00\x01", 2),  // field number 0
                                std::string("\x08") + std::string(10, '\xff') + "\x01"}) {
    EXPECT_EQ(parse_message(bad), std::nullopt) << testing::PrintToString(bad);
  }
}

// ---- the passes ----

std::vector<Message> hard_swish(float plus = 3, float lo = 0, float hi = 6, float div = 6) {
  // With the defaults this computes y = x·clip(x + 3, 0, 6) / 6: x = 1 gives 4/6, and x = -4 gives
  // 0. Each parameter lets a case put one constant off.
  return {scalar("three", plus), scalar("six", div), node("Add", {"x", "three"}, {"a"}),
          node("Clip", {"a"}, {"c"}, {float_attr("max", hi), float_attr("min", lo)}),
          node("Mul", {"x", "c"}, {"m"}), node("Div", {"m", "six"}, {"y"})};
}

// The opset 11 form: the limits are constant inputs.
std::vector<Message> hard_swish_11(float lo = 0, float hi = 6) {
  // The operands of Add and Mul are swapped compared with hard_swish(), so the pattern has to be
  // found in either order.
  return {scalar("three", 3), scalar("six", 6), scalar("lo", lo), scalar("hi", hi),
          node("Add", {"three", "x"}, {"a"}), node("Clip", {"a", "lo", "hi"}, {"c"}),
          node("Mul", {"c", "x"}, {"m"}), node("Div", {"m", "six"}, {"y"})};
}

// Rests on clip(x + 3, 0, 6) / 6 being equal to clip(x/6 + 0.5, 0, 1), which is what HardSigmoid
// computes with alpha 1/6 and beta 0.5.
TEST(OcrGraph, HardSwishBecomesHardSigmoidTimesX) {
  for (const auto& [bytes, mul_in] :
       {std::pair(model(hard_swish(), {"y"}), std::vector<std::string>{"x", "c"}),
        std::pair(model(hard_swish_11(), {"y"}, {}, 11), std::vector<std::string>{"c", "x"})}) {
    const auto lean = lean_model(bytes);
    EXPECT_EQ(lean.counts, (LeanCounts{.hard_swish = 1}));
    const auto m = read(lean.bytes);
    EXPECT_EQ(m.ops(), (std::vector<std::string>{"HardSigmoid", "Mul"}));
    EXPECT_TRUE(m.constants.empty());  // the 3, the 6 and the limits went with their readers
    const auto& hs = m.first("HardSigmoid");
    EXPECT_EQ(hs.in, std::vector<std::string>{"x"});
    // HardSigmoid keeps the Clip's output name, and the Mul below takes over the Div's, so neither
    // the Mul's input nor the graph output has to be renamed.
    EXPECT_EQ(hs.out, std::vector<std::string>{"c"});
    EXPECT_FLOAT_EQ(attr_float(hs.attrs.at("alpha")), 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(attr_float(hs.attrs.at("beta")), 0.5f);
    EXPECT_EQ(m.first("Mul").in, mul_in);
    EXPECT_EQ(m.first("Mul").out, std::vector<std::string>{"y"});
  }
}

// W is 2 outputs × 2 inputs, 1×1.
const Floats kW{1, 2, 3, 4};
// One bias per output channel.
const Floats kB{10, 20};

std::vector<Message> conv_weights(const Floats& w = kW, const std::vector<std::int64_t>& dims = {2, 2, 1, 1}) {
  return {constant("W", dims, w), constant("B", {2}, kB)};
}

TEST(OcrGraph, ScalarAffinesFoldIntoTheConvOnBothSides) {
  // y = 3·conv(2·x + 1) + 0.5: the conv is folded twice, the second fold
  // reading the weights the first one wrote.
  std::vector<Message> nodes = conv_weights();
  // The scalar stands first in some of these nodes and second in others, so both operand orders
  // are covered on both sides of the conv.
  for (auto n : {scalar("s_in", 2), scalar("t_in", 1), scalar("s_out", 3), scalar("t_out", 0.5f),
                 node("Mul", {"s_in", "x"}, {"xm"}), node("Add", {"xm", "t_in"}, {"xa"}),
                 conv("xa", "c", "W", "B"), node("Mul", {"c", "s_out"}, {"cm"}),
                 node("Add", {"t_out", "cm"}, {"y"})}) {
    nodes.push_back(n);
  }
  const auto lean = lean_model(model(nodes, {"y"}));
  EXPECT_EQ(lean.counts, (LeanCounts{.affine_after_conv = 1, .affine_before_conv = 1}));
  const auto m = read(lean.bytes);
  EXPECT_EQ(m.ops(), std::vector<std::string>{"Conv"});
  EXPECT_EQ(m.first("Conv").in, (std::vector<std::string>{"x", "W", "B"}));
  EXPECT_EQ(m.first("Conv").out, std::vector<std::string>{"y"});
  // W' = 3·2·W; b' = 3·(b + 1·ΣW) + 0.5 with ΣW = 3 and 7.
  EXPECT_EQ(m.constants.at("W"), (Floats{6, 12, 18, 24}));
  // The first bias goes 10 + 1·3 = 13, then 3·13 + 0.5 = 39.5; the second goes 20 + 7 = 27, then
  // 81.5.
  EXPECT_EQ(m.constants.at("B"), (Floats{3 * 13 + 0.5f, 3 * 27 + 0.5f}));
  // The four scalars have no reader left after the folds, so only the weights and the bias remain.
  EXPECT_EQ(m.constants.size(), 2u);
}

TEST(OcrGraph, AnAffineAfterAPaddedGroupedConvStillFolds) {
  // Scaling a conv's output is the same for any kernel, padding or groups.
  std::vector<Message> nodes{constant("W", {2, 1, 3, 3}, Floats(18, 1.0f)), constant("B", {2}, kB),
                             scalar("s", -2), scalar("t", 4), conv("x", "c", "W", "B", 3, 1, 2),
                             node("Mul", {"s", "c"}, {"cm"}), node("Add", {"cm", "t"}, {"y"})};
  const auto lean = lean_model(model(nodes, {"y"}));
  EXPECT_EQ(lean.counts, (LeanCounts{.affine_after_conv = 1}));
  const auto m = read(lean.bytes);
  EXPECT_EQ(m.constants.at("W"), Floats(18, -2.0f));
  // The biases are scaled and shifted: -2·10 + 4 = -16 and -2·20 + 4 = -36.
  EXPECT_EQ(m.constants.at("B"), (Floats{-16, -36}));
}

// Models in which every pattern is off in one way: each is left exactly as it was.
struct Untouched {
  // Printed when a case fails, as the cases share one loop.
  const char* why;
  std::vector<Message> nodes;
  std::vector<std::string> outputs{"y"};
  std::vector<Message> initializers{};
  std::uint64_t opset = 9;
};

// Appends b after a, so whatever b reads must be defined in a or earlier in b.
std::vector<Message> plus(std::vector<Message> a, const std::vector<Message>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The conv passed in has to read "xa" and write "y" for the chain to be complete.
std::vector<Message> affine_before(const Message& the_conv, const Message& s = scalar("s", 2)) {
  return {s, scalar("t", 1), node("Mul", {"x", "s"}, {"xm"}), node("Add", {"xm", "t"}, {"xa"}),
          the_conv};
}

// Defines neither "W" nor "B": the caller supplies them, which lets a case choose how the weights
// are stored.
std::vector<Message> affine_after(const Message& s = scalar("s", 2)) {
  return {s, scalar("t", 1), conv("x", "c", "W", "B"), node("Mul", {"c", "s"}, {"cm"}),
          node("Add", {"cm", "t"}, {"y"})};
}

// A fold is valid only if nobody else sees what it changes. A second reader of "c", or "c" as a
// graph output, would receive a different value, and a second conv on the same weights would
// compute with the scaled ones.
TEST(OcrGraph, PatternsThatAreNotExactlyThemAreLeftAlone) {
  const Message relu_of_c = node("Relu", {"c"}, {"r"});
  // Padding blocks the fold in front of a conv because the zeros are added after the affine: with
  // 2·x + 1 moved into the conv, a padded 0 would count as 1. A scale of shape {2} broadcasts
  // along the last axis, not over the channels. In the last case the affine feeds the weight input
  // instead of the data input.
  const std::vector<Untouched> cases{
      {"clip 0..5 is no hard-swish", hard_swish(3, 0, 5)},
      {"clip -1..6", hard_swish(3, -1, 6)},
      {"clip inputs 0..5", hard_swish_11(0, 5), {"y"}, {}, 11},
      {"add 2", hard_swish(2)},
      {"divide by 5", hard_swish(3, 0, 6, 5)},
      {"HardSigmoid needs opset 6", hard_swish(), {"y"}, {}, 5},
      {"clip output read twice", plus(hard_swish(), {node("Relu", {"c"}, {"r"})}), {"y", "r"}},
      {"clip output is a graph output", hard_swish(), {"y", "c"}},
      {"conv output read twice", plus(plus(conv_weights(), affine_after()), {relu_of_c}),
       {"y", "r"}},
      {"conv output is a graph output", plus(conv_weights(), affine_after()), {"y", "c"}},
      {"scale is no scalar",
       plus(conv_weights(), affine_after(constant("s", {2}, {2, 3})))},
      {"scale of rank 2", plus(conv_weights(), affine_after(constant("s", {1, 1}, {2})))},
      {"weights shared with another conv",
       plus(plus(conv_weights(), affine_after()), {conv("x", "y2", "W", "B")}), {"y", "y2"}},
      {"weights in an initializer", plus({constant("B", {2}, kB)}, affine_after()), {"y"},
       {tensor({2, 2, 1, 1}, kW, "W")}},
      {"weights not in raw data",
       plus({node("Constant", {}, {"W"},
                  {{str(1, "value"),
                    sub(5, {varint_field(1, 4), varint_field(2, 1),
                            str(4, std::string(16, '\0'))}),
                    varint_field(20, 4)}}),
             constant("B", {2}, kB)},
            affine_after())},
      {"padded conv after an affine",
       plus(conv_weights(), affine_before(conv("xa", "y", "W", "B", 1, 1)))},
      {"grouped conv after an affine",
       plus(conv_weights({1, 2}, {2, 1, 1, 1}), affine_before(conv("xa", "y", "W", "B", 1, 0, 2)))},
      {"3x3 conv after an affine",
       plus(conv_weights(Floats(36, 1), {2, 2, 3, 3}), affine_before(conv("xa", "y", "W", "B", 3, 0)))},
      {"conv reads the affine as its weight",
       plus(conv_weights(), affine_before(node("Conv", {"x", "xa", "B"}, {"y"})))},
  };
  for (const auto& c : cases) {
    const std::string bytes = model(c.nodes, c.outputs, c.initializers, c.opset);
    const auto lean = lean_model(bytes);
    EXPECT_EQ(lean.counts, LeanCounts{}) << c.why;
    // Compares the whole byte string, so even a rewrite with the same meaning but another encoding
    // would fail.
    EXPECT_EQ(lean.bytes, bytes) << c.why;
  }
}

TEST(OcrGraph, BytesThatAreNoModelComeBackUnchanged) {
  const std::string good = model(hard_swish(), {"y"});
  // Half of a good model ends inside the graph, whose announced length then overruns. The last
  // entry is a well-formed outer field of 2 bytes whose inner node claims 127 bytes with none
  // left, so the error shows up only one level down.
  for (const std::string& bad :
       {std::string(), std::string("not a model at all"), good.substr(0, good.size() / 2),
        std::string("\x3a\x02\x0a\x7f", 4) /* a graph whose node overruns */}) {
    const auto lean = lean_model(bad);
    EXPECT_EQ(lean.bytes, bad);
    EXPECT_EQ(lean.counts, LeanCounts{});
  }
}

// ---- the real recognition model ----

namespace paths = test_support::ocr;

// Returns the flat output and puts its shape into dims. When the session fails, the result is
// empty and dims keeps what the caller passed in.
std::vector<float> run(const runtime::Session& session, const image::RgbImage& line,
                       std::vector<std::int64_t>& dims) {
  const auto size = onnx::rec_input_size(line.width, line.height);
  auto input = onnx::rec_input_tensor(line, size);
  const std::int64_t shape[] = {1, 3, onnx::kRecHeight, size.tensor_width};
  auto names = session.input_names();
  EXPECT_TRUE(names && !names->empty());
  auto out = session.run_float(names->front(), shape, input);
  EXPECT_TRUE(out) << out.error().message;
  if (!out) return {};
  dims = out->dims;
  // Copies the values, so they outlive the session's output object.
  return {out->data.begin(), out->data.end()};
}

TEST(OcrGraphRuntime, TheLeanRecognitionModelReadsWhatTheOriginalReads) {
  const std::string missing = paths::missing_runtime_or_models();
  // A missing runtime or model fails the test instead of skipping it.
  ASSERT_TRUE(missing.empty()) << missing;
  auto lib = runtime::Library::open(paths::runtime_library());
  ASSERT_TRUE(lib) << lib.error();
  auto env = runtime::Env::create(**lib, "tarvio_ocr_graph_test");
  ASSERT_TRUE(env) << env.error();
  const auto rec_path = paths::model_assets() / "ch_PP-OCRv4_rec_infer.onnx";
  auto bytes = files::read_whole_file(rec_path);
  ASSERT_TRUE(bytes);
  const auto lean = lean_model(*bytes);
  // What the exporter wrote: a hard-swish per activation, an affine after
  // every conv with a bias, and the 1×1 convs after an activation.
  EXPECT_EQ(lean.counts, (LeanCounts{.hard_swish = 28, .affine_after_conv = 28,
                                     .affine_before_conv = 12}));
  // Both sessions get the same tuning, so the rewrite is the only intended difference between
  // them.
  const runtime::SessionTuning one_thread{.intra_op_threads = 1};
  auto original = runtime::Session::create(**lib, **env, rec_path, one_thread);
  ASSERT_TRUE(original) << original.error();
  auto rewritten = runtime::Session::create_from_bytes(**lib, **env, lean.bytes, one_thread);
  ASSERT_TRUE(rewritten) << rewritten.error();
  auto labels = onnx::load_labels(paths::model_assets() / "ppocr_keys_v1.txt");
  ASSERT_TRUE(labels);

  for (const char* name : {"en_small_line.png", "en_green_line.png", "en_on_blue.png", "zh_line.png"}) {
    auto png = files::read_whole_file(paths::fixture(name));
    ASSERT_TRUE(png) << name;
    auto line = image::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()));
    ASSERT_TRUE(line) << name;
    std::vector<std::int64_t> dims_a, dims_b;
    const auto a = run(**original, *line, dims_a);
    const auto b = run(**rewritten, *line, dims_b);
    // Shapes and sizes must agree before the values are compared index by index.
    ASSERT_EQ(dims_a, dims_b) << name;
    ASSERT_EQ(a.size(), b.size()) << name;
    ASSERT_EQ(dims_a.size(), 3u) << name;
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    // Folded constants round differently from the separate steps, so the outputs are held to a
    // small tolerance and not to equality.
    EXPECT_LT(worst, 1e-4f) << name;
    // The output is one batch of time steps by classes; the decoder needs both sizes to walk the
    // flat array.
    const auto t = std::size_t(dims_a[1]), c = std::size_t(dims_a[2]);
    const std::string text = onnx::ctc_greedy_decode(a, t, c, *labels);
    // Without this, two models that both read nothing would pass the comparison below.
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(onnx::ctc_greedy_decode(b, t, c, *labels), text) << name;
  }
}

}  // namespace
}  // namespace tarvio::ocr::graph
