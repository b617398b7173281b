// SPDX-License-Identifier: MIT
#include "platform/json_keys.hpp"

#include <set>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

// Lists keys that occur more than once in the same object of a JSON text, each as a JSON Pointer.
// The parser reports its events to DuplicateFinder, whose stack of frames holds the path, the keys
// seen and the current position of each open container. Keys are escaped one character at a time,
// so a/b~c becomes a~1b~0c. Malformed text gives an empty list, the same as text without repeats.
std::string pointer_token(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

// Follows the nesting of objects and arrays to name each repeated key.
class DuplicateFinder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    auto& frame = frames_.back();
    // A key that occurs three times in one object is listed twice.
    if (!frame.keys.insert(name).second) found.push_back(frame.path + "/" + pointer_token(name));
    frame.pending_key = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Drops what was found before the error, so duplicate_keys need not look at the parse result.
    found.clear();
    return false;
  }

 private:
  struct Frame {
    std::string path;
    bool object = false;
    std::set<std::string> keys;
    std::string pending_key;
    std::size_t next_index = 0;
  };

  // The token of the value that starts now, inside the innermost container.
  std::string token() {
    if (frames_.empty()) return {};
    auto& frame = frames_.back();
    if (frame.object) return pointer_token(frame.pending_key);
    return std::to_string(frame.next_index++);
  }
  // Scalars take a token too: in an array this advances the index for the next element.
  bool value() {
    (void)token();
    return true;
  }
  // In {"a":[1,{"b":1,"b":2}]} the array opens as /a, the 1 uses up index 0, the inner object
  // opens as /a/1, and the second b is listed as /a/1/b.
  bool open(bool object) {
    const std::string path = frames_.empty() ? std::string() : frames_.back().path + "/" + token();
    frames_.push_back({path, object, {}, {}, 0});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
};

}  // namespace

std::vector<std::string> duplicate_keys(std::string_view json_text) {
  DuplicateFinder finder;
  nlohmann::json::sax_parse(json_text, &finder);
  return std::move(finder.found);
}

}  // namespace platform
