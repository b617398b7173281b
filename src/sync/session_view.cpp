// SPDX-License-Identifier: MIT
#include "sync/session_view.hpp"

#include <array>
#include <cstdint>
#include <set>

#include "platform/base64.hpp"
#include "platform/json_text.hpp"

namespace tarvio::sync::account {
namespace {

using nlohmann::json;

// Derives the account status from the snapshot text in a chain: parse_object, session_text,
// parse_session, then email_of on the access token. A step before the email that yields nothing
// ends in signed_out, while an unreadable email only makes that member null and leaves loggedIn
// true. loggedIn therefore means that a well-formed session record is present; expires_in is
// checked for its type and not compared with a clock.
struct Session {
  std::string access_token;
  std::int64_t obtained_at = 0;
};

json signed_out() {
  return json{{"configured", true}, {"email", nullptr}, {"lastSyncAt", nullptr}, {"loggedIn", false}};
}

// The snapshot is a file: its text may nest deeper than the writer below
// (which recurses once per level) can go, so such text counts as no snapshot.
std::optional<json> parse_object(const std::string& text) {
  auto value = platform::parse_json_text(text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

// The text that holds the session record, per the snapshot's shape.
std::optional<std::string> session_text(const json& snapshot) {
  // The session may be JSON text in a string, an object, or the snapshot itself. All three leave
  // as text so that parse_session applies one set of checks. Only the string form can still carry
  // a repeated member, since a parsed object holds one value per key.
  auto session = snapshot.find("account.session");
  if (session == snapshot.end()) {
    // A snapshot holding the token response itself.
    if (snapshot.contains("access_token")) return snapshot.dump();
    return std::nullopt;
  }
  if (session->is_string()) return session->get<std::string>();
  if (session->is_object()) return session->dump();
  return std::nullopt;
}

// The parser stores non-negative integers as unsigned, so 9223372036854775808 counts as an integer
// but does not fit and is refused here. A float such as 1.0 is refused too.
bool is_i64(const json& value) {
  return value.is_number_integer() && (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT64_MAX : true);
}

// The record's three members are required, each once, with their types;
// other members are skipped.
std::optional<Session> parse_session(const std::string& text) {
  static const std::set<std::string> kMembers = {"access_token", "expires_in", "obtained_at"};
  // Counts open objects only. Keys of the outermost object are seen at depth 1, so an
  // "access_token" inside a nested object is not taken for a repeat.
  int depth = 0;
  bool repeated = false;
  std::set<std::string> seen;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) ++depth;
    if (event == json::parse_event_t::object_end) --depth;
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      // The parsed object would keep just one of two equal keys, so repeats have to be caught
      // while parsing.
      if (kMembers.contains(key) && !seen.insert(key).second) repeated = true;
    }
    return true;
  };
  // With false as the last argument a syntax error gives a discarded value instead of an
  // exception.
  auto value = json::parse(text, watch, false);
  if (repeated || value.is_discarded() || !value.is_object()) return std::nullopt;
  auto token = value.find("access_token");
  auto expires = value.find("expires_in");
  auto obtained = value.find("obtained_at");
  if (token == value.end() || expires == value.end() || obtained == value.end()) return std::nullopt;
  if (!token->is_string() || !is_i64(*expires) || !is_i64(*obtained)) return std::nullopt;
  return Session{token->get<std::string>(), obtained->get<std::int64_t>()};
}

// Base64 with the URL- and file-name-safe alphabet, without padding.
std::optional<std::string> decode_base64url(std::string_view text) {
  // One character left over after groups of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard;
  standard.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '-') {
      standard.push_back('+');
    } else if (c == '_') {
      standard.push_back('/');
    } else if (c == '+' || c == '/' || c == '=') {
      // Refused here because the translated text could no longer be told from one written in the
      // standard alphabet.
      return std::nullopt;
    } else {
      standard.push_back(c);
    }
  }
  // Restores the padding: 6 characters get two '=', 7 get one, 8 get none.
  standard.append((4 - standard.size() % 4) % 4, '=');
  auto bytes = platform::base64_decode(standard);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

json email_of(const std::string& token) {
  const auto first = token.find('.');
  if (first == std::string::npos) return nullptr;
  const auto second = token.find('.', first + 1);
  // Takes the part between the first two dots: in "aa.bbb.c" they are at 2 and 6, so 3 characters
  // from index 3. Without a second dot the count is huge and substr stops at the end of the token.
  auto claims_text = decode_base64url(std::string_view(token).substr(first + 1, second - first - 1));
  if (!claims_text) return nullptr;
  auto claims = parse_object(*claims_text);
  if (!claims) return nullptr;
  auto email = claims->find("email");
  if (email == claims->end() || !email->is_string()) return nullptr;
  const auto& text = email->get_ref<const std::string&>();
  if (text.find('@') == std::string::npos) return nullptr;
  return text;
}

}  // namespace

json session_view(const std::optional<std::string>& snapshot) {
  if (!snapshot) return signed_out();
  auto object = parse_object(*snapshot);
  if (!object) return signed_out();
  auto text = session_text(*object);
  if (!text) return signed_out();
  auto session = parse_session(*text);
  if (!session) return signed_out();
  return json{{"configured", true},
              {"email", email_of(session->access_token)},
              {"lastSyncAt", session->obtained_at},
              {"loggedIn", true}};
}

}  // namespace tarvio::sync::account
