// SPDX-License-Identifier: MIT
// The generated application context against the built pages: lookups and
// fallbacks, the per-response security policy and nonces, the access table,
// and an independent check of every hash the generator emitted.
#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/app_context_access.hpp"
#include "core/app_context_protocol.hpp"

namespace tarvio::core::app_context {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The context is built on the first call and then shared by all the tests here. Returning a
// reference to one static object keeps the addresses of its assets stable, which the tests that
// compare asset pointers depend on.
const AppContext& ctx() {
  static const AppContext c = build_app_context();
  return c;
}

// Names are compared byte for byte, and the first match wins. A missing header gives an empty
// string, so the tests read an empty result as "this header was not sent".
std::string header(const platform::AssetResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

// Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also writes a
// closing NUL, hence the extra byte in the buffer. For a 32-byte digest that is 4 * 11 + 1 = 45
// bytes. The returned length, 44, leaves the NUL out, and the resize cuts it off.
std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Builds a source expression in the form a policy carries it. The single quotes belong to the
// expression, so the result can be compared directly with the emitted hashes and with the output
// of split_sources.
std::string csp_sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, len) + "'";
}

// Returns the sources of one directive in the order written. For "script-src 'self' 'x'; img-src
// data:" and "script-src" the result is 'self' and 'x', quotes included. A directive that is not
// there gives an empty list.
std::vector<std::string> split_sources(const std::string& policy, std::string_view directive) {
  std::vector<std::string> out;
  // The trailing space keeps a longer directive name from matching: "script-src " is not found in
  // "script-src-elem 'self'".
  const std::string key = std::string{directive} + " ";
  auto at = policy.find(key);
  if (at == std::string::npos) return out;
  const auto end = policy.find(';', at);
  // The list runs from just past the key to the next semicolon, or to the end of the text when the
  // directive is the last one.
  std::string part = policy.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  std::size_t pos = 0;
  while (pos < part.size()) {
    const auto sp = part.find(' ', pos);
    out.push_back(part.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  return out;
}

// Takes the digits from the first matching style tag, or gives an empty string when there is none.
// The raw string needs its own delimiter because the pattern itself contains a closing parenthesis
// followed by a quote, which would end a plain raw string early.
std::string style_nonce_in_body(const std::string& body) {
  static const std::regex re(R"re(<style nonce="([0-9]+)">)re");
  std::smatch m;
  return std::regex_search(body, m, re) ? m[1].str() : std::string{};
}

TEST(AppContext, IdentityWindowAndPlugins) {
  const AppContext& c = ctx();
  EXPECT_EQ(c.product_name, "Tarvio");
  EXPECT_EQ(c.main_binary_name, "tarvio_app");
  EXPECT_EQ(c.version, "0.14.1");
  EXPECT_EQ(c.identifier, "com.tarvio.app");
  EXPECT_EQ(c.window.label, "settings");
  EXPECT_EQ(c.window.url, "/settings/index.html");
  EXPECT_EQ(c.window.title, "Tarvio");
  EXPECT_EQ(c.window.width, 880);
  EXPECT_EQ(c.window.height, 640);
  EXPECT_EQ(c.window.min_width, 760);
  EXPECT_EQ(c.window.min_height, 520);
  EXPECT_FALSE(c.window.decorations);
  EXPECT_TRUE(c.window.skip_taskbar);
  EXPECT_FALSE(c.window.center);
  EXPECT_FALSE(c.window.transparent);
  EXPECT_EQ(c.deep_link_scheme, "tarvio");
  EXPECT_TRUE(c.updater_endpoint.ends_with("/updates/tarvio/latest.json"));
  // The feed base and the account origin come from the build's own settings, so they are compared
  // with c.build rather than with fixed text. The test then holds for a build that is set up with
  // other servers.
  EXPECT_TRUE(c.updater_endpoint.starts_with(c.build.update_feed_base));
  EXPECT_FALSE(c.updater_pubkey.empty());
  EXPECT_EQ(c.default_icon.width, 32);
  EXPECT_EQ(c.default_icon.height, 32);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(c.default_icon.rgba.size(), 4096u);
  EXPECT_EQ(c.csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "connect-src 'self' ipc: http://ipc.localhost " +
                std::string{c.build.account_origin} +
                "; font-src 'self' data:; object-src 'none'; base-uri 'self'");
}

TEST(AppContext, AssetHashIsFnv1aLikeTheGenerator) {
  // With seed 0 the hash is plain 32-bit FNV-1a, so empty input gives back the offset basis
  // unchanged. The generator and the runtime must agree on this function, or lookups by path would
  // miss.
  EXPECT_EQ(asset_hash(0, ""), 0x811c9dc5u);
  EXPECT_EQ(asset_hash(0, "a"), 0xe40c292cu);
  EXPECT_EQ(asset_hash(0, "foobar"), 0xbf9cf968u);
  // The seed has to change the result; otherwise trying another seed could never separate two
  // colliding paths.
  EXPECT_NE(asset_hash(1, "a"), asset_hash(0, "a"));
}

TEST(AppContext, EveryAssetIsFoundByItsOwnPathOnly) {
  for (const EmbeddedAsset& a : ctx().assets.assets) {
    // The address is compared, not the contents: the lookup must return the entry inside the
    // context's own table. One extra character must already give null, so a near miss may not
    // return a neighbouring entry.
    EXPECT_EQ(find_asset(ctx(), a.path), &a) << a.path;
    EXPECT_EQ(find_asset(ctx(), std::string{a.path} + "x"), nullptr) << a.path;
  }
  EXPECT_EQ(find_asset(ctx(), ""), nullptr);
}

// The rows show the steps of the lookup. A query or fragment is cut off, then the path is tried as
// it stands, with ".html" added, and as a directory with "index.html". So "/print" ends at
// "/print.html", "/overlay/index" at "/overlay/index.html", and "/settings/" works like
// "/settings". Case counts, the leading slash is required, and the bare root has no page.
TEST(AppContext, LookupFallbacks) {
  struct Case {
    std::string_view request;
    std::string_view served;  // empty: not found
  };
  const Case cases[] = {
      {"/overlay/index.html?displayId=3", "/overlay/index.html"},
      {"/overlay/index.html#top", "/overlay/index.html"},
      {"/overlay", "/overlay/index.html"},
      {"/settings", "/settings/index.html"},
      {"/settings/", "/settings/index.html"},
      {"/print", "/print.html"},
      {"/print.html", "/print.html"},
      {"/scroll-shade/index.html?r=1,2,3,4", "/scroll-shade/index.html"},
      {"/pin-host/", "/pin-host/index.html"},
      {"/icons/camera.png", ""},
      {"/", ""},
      {"", ""},
      {"index.html", ""},
      {"/overlay/index", "/overlay/index.html"},
      {"/overlay/main.js", ""},
      {"/OVERLAY/index.html", ""},
  };
  for (const Case& c : cases) {
    const EmbeddedAsset* a = lookup_asset(ctx(), c.request);
    if (c.served.empty()) {
      EXPECT_EQ(a, nullptr) << c.request;
    } else {
      // This must be an ASSERT because the next line dereferences the pointer. A failure here ends
      // the whole test, so later rows are not tried.
      ASSERT_NE(a, nullptr) << c.request;
      EXPECT_EQ(a->path, c.served) << c.request;
    }
  }
}

TEST(AppContext, MimeTypes) {
  // Only a dot in the last path segment starts an extension. In "/dir.v2/file" the dot belongs to
  // the directory, so the answer is the same general type as for a name without an extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a/index.html", "text/html"},     {"/assets/x-1.js", "text/javascript"},
      {"/assets/x.css", "text/css"},      {"/a.json", "application/json"},
      {"/i.png", "image/png"},            {"/f.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(AppContext, ResponsesCarryDecodedFilesAndTypes) {
  for (const EmbeddedAsset& a : ctx().assets.assets) {
    const platform::AssetResponse r = respond(ctx(), a.path);
    EXPECT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.mime_type, mime_type_for(a.path));
    const bool html = a.path.ends_with(".html");
    // The policy header goes with HTML pages and with nothing else: the header must be empty
    // exactly when the asset is not HTML.
    EXPECT_EQ(header(r, "Content-Security-Policy").empty(), !html) << a.path;
    if (!html) {
      // The size is checked only for files that are not HTML. In a page, nonces take the place of
      // placeholders of another length, so the body served need not have the decoded size.
      EXPECT_EQ(r.body.size(), a.decoded_size) << a.path;
    }
    // A placeholder left in a body would be a nonce that the policy header does not name, so
    // neither kind may survive in a response.
    EXPECT_THAT(r.body, Not(HasSubstr(ctx().style_nonce_placeholder))) << a.path;
    EXPECT_THAT(r.body, Not(HasSubstr(ctx().script_nonce_placeholder))) << a.path;
  }
}

// The message names the path without its query. The answer still carries the open CORS header but
// no policy, since it is plain text and not a page.
TEST(AppContext, MissingAssetAnswers500WithThePath) {
  const platform::AssetResponse r = respond(ctx(), "/icons/camera.png?x=1");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.mime_type, "text/plain");
  EXPECT_EQ(r.body, "asset not found: /icons/camera.png");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(header(r, "Content-Security-Policy").empty());
}

TEST(AppContext, PolicyOfPrintAndOverlay) {
  const std::vector<std::string> global(ctx().global_script_hashes.begin(), ctx().global_script_hashes.end());
  const EmbeddedAsset* print = find_asset(ctx(), "/print.html");
  ASSERT_NE(print, nullptr);
  // Exactly one hash is required here because the expected list below takes element 0.
  ASSERT_EQ(print->inline_script_hashes.size(), 1u);

  // The order is part of the check: first 'self' from the configured policy, then the global
  // script hashes in table order, then the page's own inline hashes. No script nonce is expected
  // in the list.
  std::vector<std::string> expected_print = {"'self'"};
  expected_print.insert(expected_print.end(), global.begin(), global.end());
  expected_print.emplace_back(print->inline_script_hashes[0]);
  const std::string print_policy = header(respond(ctx(), "/print"), "Content-Security-Policy");
  EXPECT_EQ(split_sources(print_policy, "script-src"), expected_print);

  // The overlay page has no inline script, so its list stops after the global hashes. The query in
  // the request must not change which page's hashes are used.
  std::vector<std::string> expected_overlay = {"'self'"};
  expected_overlay.insert(expected_overlay.end(), global.begin(), global.end());
  const std::string overlay_policy = header(respond(ctx(), "/overlay/index.html?displayId=3"), "Content-Security-Policy");
  EXPECT_EQ(split_sources(overlay_policy, "script-src"), expected_overlay);

  // Everything but script-src and style-src is the configured text.
  EXPECT_THAT(overlay_policy, HasSubstr("; img-src 'self' data: blob:; connect-src 'self' ipc: "));
  EXPECT_THAT(overlay_policy, HasSubstr("; object-src 'none'; base-uri 'self'"));
}

TEST(AppContext, OnlyScrollShadeAndPrintHaveInlineScripts) {
  std::set<std::string_view> with_inline;
  for (const EmbeddedAsset& a : ctx().assets.assets) {
    // Collecting the paths and comparing whole sets catches both directions: a page that gains an
    // inline script and one of these two that loses its own.
    if (!a.inline_script_hashes.empty()) with_inline.insert(a.path);
  }
  EXPECT_EQ(with_inline, (std::set<std::string_view>{"/print.html", "/scroll-shade/index.html"}));
}

TEST(AppContext, EachLoadGetsAFreshStyleNonceThatBodyAndHeaderShare) {
  for (std::string_view page : {"/overlay/index.html", "/settings/index.html", "/print.html", "/tray-menu/index.html"}) {
    const platform::AssetResponse first = respond(ctx(), page);
    const platform::AssetResponse second = respond(ctx(), page);
    const std::string n1 = style_nonce_in_body(first.body);
    const std::string n2 = style_nonce_in_body(second.body);
    // Without this check, a page lacking a style nonce would go on to be compared with the
    // meaningless source 'nonce-'.
    ASSERT_FALSE(n1.empty()) << page;
    EXPECT_NE(n1, n2) << page;
    const auto style1 = split_sources(header(first, "Content-Security-Policy"), "style-src");
    // The configured sources stay in front and the nonce is added last, which is why the second
    // response can be checked through back() alone.
    EXPECT_EQ(style1, (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-" + n1 + "'"})) << page;
    const auto style2 = split_sources(header(second, "Content-Security-Policy"), "style-src");
    EXPECT_EQ(style2.back(), "'nonce-" + n2 + "'") << page;
  }
}

TEST(AppContext, PolicyHeaderBuilding) {
  int next = 7;
  // A counting source makes the nonces predictable. It is asked once per placeholder, from left to
  // right, so two places get 7 and 8 and not one shared value. The text is changed in place and
  // the values used are returned for the header.
  const NonceSource counter = [&] { return static_cast<std::uint64_t>(next++); };
  std::string text = "<a nonce=\"PH\"></a><b nonce=\"PH\"></b>";
  const auto nonces = replace_nonce_placeholder(text, "PH", counter);
  EXPECT_EQ(nonces, (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(text, "<a nonce=\"7\"></a><b nonce=\"8\"></b>");

  struct Case {
    std::string_view policy;
    PolicySources sources;
    std::string_view header;
  };
  // The sources are given as script nonces, script hashes and style nonces. Empty sources leave
  // the policy as it is. The second row also shows the tidying: doubled spaces and the final
  // semicolon disappear, and nonces come before hashes. In the third row the policy lacks both
  // directives, so they are appended with only the added sources; 'self' is not copied from
  // default-src.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      {"script-src 'self';  style-src 'self' 'unsafe-inline' ;",
       {{"1"}, {"'sha256-A='"}, {"2"}},
       "script-src 'self' 'nonce-1' 'sha256-A='; style-src 'self' 'unsafe-inline' 'nonce-2'"},
      {"default-src 'self'", {{}, {"'sha256-A='"}, {"3"}}, "default-src 'self'; script-src 'sha256-A='; style-src 'nonce-3'"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_policy_header(c.policy, c.sources), c.header) << c.policy;
}

TEST(AppContext, EmbeddedAssetSourceServesTheTable) {
  // The same responses, reached through the interface: fallback, nonce and policy have to work
  // together there, and a missing path still answers with status 500.
  auto source = create_embedded_asset_source(ctx());
  const platform::AssetResponse r = source->resolve("/settings");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.mime_type, "text/html");
  EXPECT_THAT(header(r, "Content-Security-Policy"), HasSubstr("'nonce-" + style_nonce_in_body(r.body) + "'"));
  EXPECT_EQ(source->resolve("/nothing").status, 500);
}

// The generator check: every emitted hash is the SHA-256 of the decoded bytes.
TEST(AppContext, EmittedHashesMatchTheDecodedAssets) {
  // Script hashes are gathered in asset table order and compared as a vector, so the generator
  // must emit its global list in that same order.
  std::vector<std::string> scripts;
  for (const EmbeddedAsset& a : ctx().assets.assets) {
    auto body = decode_asset(a);
    ASSERT_TRUE(body.has_value()) << a.path;
    if (a.path.ends_with(".js")) scripts.push_back(csp_sha256(*body));
    std::vector<std::string> inline_hashes;
    if (a.path.ends_with(".html")) {
      // [\s\S] lets a script body span several lines, and the lazy repeat stops at the first
      // closing tag, so two scripts on a page are not taken as one. Group 1 holds the attributes
      // and group 2 the exact text that is hashed, whitespace included.
      static const std::regex re(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
      for (auto it = std::sregex_iterator(body->begin(), body->end(), re); it != std::sregex_iterator(); ++it) {
        // A tag with a src attribute loads a file, whose hash is in the global list, so only
        // scripts with their text in the page count here.
        if ((*it)[1].str().find("src=") == std::string::npos) inline_hashes.push_back(csp_sha256((*it)[2].str()));
      }
    }
    // For an asset that is not HTML the expected list stays empty, so this also proves that such
    // assets carry no inline hashes.
    EXPECT_EQ(std::vector<std::string>(a.inline_script_hashes.begin(), a.inline_script_hashes.end()), inline_hashes)
        << a.path;
  }
  EXPECT_EQ(std::vector<std::string>(ctx().global_script_hashes.begin(), ctx().global_script_hashes.end()), scripts);
  // A lower bound, so that two empty lists cannot pass as equal.
  EXPECT_GE(scripts.size(), 11u);
}

TEST(AppContext, GlobPatterns) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  // The pattern must cover the whole text. A star takes any run, even an empty one, and a question
  // mark takes one character. For "a*b*c" on "axxbyyc" the stars take "xx" and "yy"; on "axxbyy"
  // nothing is left to match the final c.
  const Case cases[] = {
      {"overlay-*", "overlay-2", true},  {"overlay-*", "overlay-", true},  {"overlay-*", "overlay", false},
      {"overlay-*", "pin-host", false},  {"settings", "settings", true},   {"settings", "settings2", false},
      {"*", "", true},                   {"a*b*c", "axxbyyc", true},       {"a*b*c", "axxbyy", false},
      {"o?erlay-1", "overlay-1", true},  {"", "", true},                   {"", "x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(AppContext, AccessDecisions) {
  struct Case {
    std::string_view plugin, command, window;
    bool allowed;
  };
  // Plugin, command and window label must fit together. An overlay may listen but not emit,
  // "overlay" without a dash and number is not an overlay window, and "Settings" is not
  // "settings". An unknown plugin or command is refused like any other that has no grant.
  const Case cases[] = {
      {"event", "listen", "pin-host", false},
      {"event", "listen", "overlay-2", true},
      {"event", "unlisten", "overlay-17", true},
      {"event", "listen", "settings", true},
      {"event", "emit", "overlay-2", false},
      {"event", "emit", "settings", true},
      {"window", "is_maximized", "settings", true},
      {"window", "toggle_maximize", "settings", true},
      {"window", "start_dragging", "settings", true},
      {"window", "minimize", "settings", true},
      {"window", "close", "settings", false},
      {"window", "is_maximized", "overlay-1", false},
      {"deep-link", "get_current", "settings", true},
      {"process", "restart", "settings", true},
      {"updater", "download_and_install", "settings", true},
      {"updater", "check", "tray-menu", false},
      {"app", "version", "print", false},
      {"event", "listen", "scroll-hud", false},
      {"event", "listen", "permission-notice", false},
      {"window", "start_dragging", "permission-notice", true},
      {"window", "minimize", "permission-notice", false},
      {"window", "start_dragging", "pin-host", false},
      {"nonexistent", "thing", "settings", false},
      {"window", "start_dragging", "settings", true},
      {"window", "minimize", "overlay-1", false},
      {"window", "minimize", "tray-menu", false},
      {"window", "minimize", "Settings", false},
      {"event", "listen", "overlay", false},
      {"event", "listen", "overlay-1", true},
      {"event", "emit", "overlay-1", false},
      {"clipboard", "write_text", "settings", false},
      {"opener", "open_url", "settings", false},
      {"process", "exit", "print", false},
  };
  for (const Case& c : cases) {
    const auto decision = check_plugin_access(ctx(), c.plugin, c.command, c.window);
    EXPECT_EQ(decision.has_value(), c.allowed) << c.plugin << "." << c.command << " from " << c.window;
    if (!decision) {
      // The refusal text is the same whether the command is unknown or merely not granted to this
      // window.
      EXPECT_EQ(decision.error().message, not_allowed_text(c.plugin, c.command, c.window));
    }
  }
  // A page that is not one of ours gets nothing, even from "settings".
  EXPECT_FALSE(check_plugin_access(ctx(), "event", "listen", "settings", false).has_value());
}

TEST(AppContext, ApplicationCommandsAreNotGated) {
  // An empty plugin name marks one of the application's own commands. These pass for any window
  // label, even an unknown one, as long as the page is ours; the false below takes that away. With
  // a plugin name the call is decided by the access table again.
  for (std::string_view w : {"print", "pin-host", "tray-menu", "scroll-shade", "overlay-3", "settings", "unknown"}) {
    EXPECT_TRUE(check_command_access(ctx(), "", "settings_get", w).has_value()) << w;
  }
  EXPECT_FALSE(check_command_access(ctx(), "", "settings_get", "print", false).has_value());
  EXPECT_FALSE(check_command_access(ctx(), "event", "listen", "pin-host").has_value());
  EXPECT_TRUE(check_command_access(ctx(), "event", "listen", "overlay-2").has_value());
}

TEST(AppContext, NoWindowReachesClipboardAutostartDialogShortcutOrOpener) {
  const std::set<std::string_view> closed = {"clipboard", "autostart", "dialog", "global-shortcut", "opener"};
  const std::string_view windows[] = {"settings", "overlay-1", "pin-host", "tray-menu", "scroll-hud",
                                      "scroll-shade", "permission-notice", "print"};
  for (const AccessEntry& e : ctx().access) {
    // Table keys have the form "plugin|command", so "event|listen" gives "event". This loop shows
    // that the table has no entry for the closed plugins; the one below shows that the decision
    // function refuses them as well.
    const std::string_view plugin = e.command.substr(0, e.command.find('|'));
    EXPECT_FALSE(closed.contains(plugin)) << e.command;
  }
  for (std::string_view cmd : {"read_text", "write_text", "read_image", "write_image", "clear"}) {
    for (std::string_view w : windows) EXPECT_FALSE(check_plugin_access(ctx(), "clipboard", cmd, w).has_value()) << w;
  }
}

TEST(AppContext, GrantsAreKeptPerCapabilityEntry) {
  // Gives the number of grants for an exact key, or 0 when there is no entry. Stopping at the
  // first match is enough because the keys are checked to be unique at the end of this test.
  auto grants_of = [](std::string_view command) -> std::size_t {
    for (const AccessEntry& e : ctx().access) {
      if (e.command == command) return e.grants.size();
    }
    return 0;
  };
  EXPECT_EQ(grants_of("event|listen"), 3u);
  EXPECT_EQ(grants_of("event|unlisten"), 3u);
  EXPECT_EQ(grants_of("event|emit"), 2u);
  EXPECT_EQ(grants_of("event|emit_to"), 2u);
  EXPECT_EQ(grants_of("window|is_maximized"), 2u);
  EXPECT_EQ(grants_of("window|minimize"), 1u);
  EXPECT_EQ(grants_of("window|start_dragging"), 2u);
  // Strictly ascending keys mean that the table is sorted and has no duplicates.
  for (std::size_t i = 1; i < ctx().access.size(); ++i) EXPECT_LT(ctx().access[i - 1].command, ctx().access[i].command);
}

}  // namespace
}  // namespace tarvio::core::app_context
