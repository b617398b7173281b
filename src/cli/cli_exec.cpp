// SPDX-License-Identifier: MIT
#include "cli/cli_exec.hpp"

#include <unistd.h>

#include <exception>
#include <ostream>
#include <span>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "platform/utf8.hpp"
#include "core/config.hpp"
#include "core/state.hpp"
#include "core/image_data.hpp"
#include "core/image_codec.hpp"
#include "sync/account_logout.hpp"
#include "sync/account_snapshot.hpp"
#include "sync/session_view.hpp"

namespace tarvio::cli_exec {

const std::string_view kUsage =
    "Tarvio CLI — 用法: tarvio <command> [options]\n"
    "\n"
    "commands:\n"
    "  snip --rect x,y,w,h [--out file.png] [--format png|jpg] [--quality 1-100(仅 jpg 生效,默认 90)] [--clipboard]\n"
    "  settings get | settings set --key <dotted.path> --value <value>\n"
    "  pin <imagefile>\n"
    "  unpin --all\n"
    "  auth status | login | logout\n"
    "  help\n"
    "\n"
    "(独立 CLI exe 与 GUI 主程序同目录安装;旧写法 tarvio_app --cli <command> 仍兼容)";

namespace {

using core::capture::DisplayArea;
using core::image_codec::RgbaImage;

// How long the clipboard child serves a console snip or pin after this
// process ends, unless another program takes the clipboard first.
constexpr std::chrono::seconds kClipboardServeTime{3600};

int fail_with(Console& console, std::string_view text) {
  console.err << text << '\n';
  return 1;
}

// The cut-out of a display image, in its own pixels.
struct CutOut {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

CutOut cut_out_of(const DisplayArea& display, const cli::Snip& snip) {
  const std::int64_t w = display.width;
  const std::int64_t h = display.height;
  const cli::SnipRect requested = snip.rect.value_or(cli::SnipRect{display.x, display.y, w, h});
  CutOut cut;
  cut.left = std::clamp(requested.x - display.x, std::int64_t{0}, std::max<std::int64_t>(w, 0));
  cut.top = std::clamp(requested.y - display.y, std::int64_t{0}, std::max<std::int64_t>(h, 0));
  cut.width = std::min(w - cut.left, requested.w);
  cut.height = std::min(h - cut.top, requested.h);
  return cut;
}

// The cut-out, read from the screen in one request: the server answers it
// whole, so the picture is one moment of a changing screen. The encoders
// then work from this grab. Null when the read fails.
std::unique_ptr<const platform::ScreenGrab> grab_cut_out(const DisplayArea& display, CutOut cut,
                                                         const Services& services) {
  auto screen = services.open_screen();
  if (!screen) return nullptr;
  auto grab = screen->grab(display.x + cut.left, display.y + cut.top, std::uint32_t(cut.width),
                           std::uint32_t(cut.height), platform::ScreenCapture::OffScreen::Black);
  if (!grab) return nullptr;
  return std::move(*grab);
}

// The grab as one RGBA picture, for JPEG and the clipboard.
RgbaImage picture_of(const platform::ScreenGrab& grab) {
  RgbaImage image{grab.width(), grab.height(), {}};
  grab.rows(0, grab.height(), image.rgba);
  return image;
}

// The encoder's band threads take their rows from the grab as they go, so
// no RGBA copy of the whole picture is made. A screen is opaque: RGB.
std::optional<std::vector<std::uint8_t>> encode_png_of(const platform::ScreenGrab& grab) {
  const auto rows = [&grab](unsigned, std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& rgba) {
    grab.rows(first, count, rgba);
    return true;
  };
  std::vector<std::uint8_t> png;
  const auto collect = [&png](std::span<const std::uint8_t> piece) {
    png.insert(png.end(), piece.begin(), piece.end());
    return true;
  };
  if (!core::image_codec::encode_png_streamed(grab.width(), grab.height(), {core::image_codec::PngColour::Rgb, 0},
                                              rows, collect))
    return std::nullopt;
  return png;
}

bool is_jpeg_format(const std::string& format) { return format == "jpg" || format == "jpeg"; }

std::optional<std::vector<std::uint8_t>> encode_for_file(const platform::ScreenGrab& grab, const cli::Snip& snip) {
  if (!is_jpeg_format(snip.format)) return encode_png_of(grab);
  auto jpeg = core::image_codec::encode_jpeg(picture_of(grab), snip.quality.value_or(90));
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

// Writes the file at the path as typed, beside it and renamed over it
// (platform::save_user_file); missing folders are not created. The error is
// the system's text.
std::optional<std::string> write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto saved = platform::save_user_file(path, contents); !saved) return saved.error().text();
  return std::nullopt;
}

std::string saved_path(const std::string& path, const Services& services) {
  if (!path.empty() && path.front() == '/') return path;
  auto cwd = services.current_dir();
  if (!cwd) return path_as_given(path);
  return absolute_out_path(path, *cwd);
}

template <typename Json>
std::string json_line(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What the snip reads and where the result goes.
struct SnipPlan {
  DisplayArea display;
  CutOut cut;
  bool to_file = false;
  std::string path;
};

int snip_result(const cli::Snip& snip, const CutOut& cut, const std::string& saved, Console& console) {
  nlohmann::ordered_json line{{"clipboard", snip.clipboard}, {"height", cut.height}, {"ok", true},
                              {"saved", saved}, {"width", cut.width}};
  console.out << json_line(line) << '\n';
  return 0;
}

int run_snip(const cli::Snip& snip, Console& console, const Services& services) {
  auto displays = capture_thread(services.list_displays);
  if (displays.empty()) return fail_with(console, "snip 失败: 无法捕获屏幕");
  SnipPlan plan{displays.front(), cut_out_of(displays.front(), snip), false, ""};
  if (plan.cut.width <= 0 || plan.cut.height <= 0) return fail_with(console, "snip 失败: 区域超出屏幕");

  const bool neither = snip.out && snip.out->empty() && !snip.clipboard;
  // Without --out the file is "screenshot.png", unless only the clipboard was asked for.
  plan.to_file = snip.out ? !snip.out->empty() : !snip.clipboard;
  plan.path = snip.out.value_or("screenshot.png");
  // The capture's failure comes before the conflict of the outputs.
  auto grab = grab_cut_out(plan.display, plan.cut, services);
  if (!grab) return fail_with(console, "snip 失败: 无法捕获屏幕");
  if (neither) return fail_with(console, "snip: --out 与 --clipboard 至少给一个");
  std::string saved;
  if (plan.to_file) {
    auto bytes = encode_for_file(*grab, snip);
    if (!bytes) return fail_with(console, "snip 失败: 编码失败");
    if (auto error = write_file(plan.path, *bytes)) {
      return fail_with(console, fmt::format("snip 失败: 写文件 {}: {}", plan.path, *error));
    }
    saved = saved_path(plan.path, services);
  }
  if (snip.clipboard) {
    auto image = picture_of(*grab);
    grab.reset();  // the clipboard's serving child is to carry no pixels
    auto clipboard = services.clipboard();
    if (auto error = write_clipboard_image(*clipboard, std::move(image))) {
      return fail_with(console, fmt::format("snip 失败: 写剪贴板: {}", *error));
    }
  }
  return snip_result(snip, plan.cut, saved, console);
}

// One line naming the settings file and why it gave no settings.
std::string unreadable_settings_text(const core::state::AppState& state) {
  return fmt::format("设置文件无法读取 {}: {}", state.config_path.string(), *state.load_problem);
}

// What of the file the settings model did not take, or nothing when it took
// all of it. `except` is left out of the account (the key being set).
std::optional<std::string> refused_settings_text(const core::state::AppState& state, std::string_view except = {}) {
  std::string keys;
  for (const auto& key : state.refused_keys) {
    if (key.empty()) return fmt::format("设置文件 {} 不是 JSON 对象", state.config_path.string());
    if (key == except) continue;
    keys += keys.empty() ? key : ", " + key;
  }
  if (keys.empty()) return std::nullopt;
  return fmt::format("设置文件 {} 中 {} 的值无效", state.config_path.string(), keys);
}

int run_settings_get(Console& console) {
  const auto state = core::config::load_app_state();
  if (state.load_problem) console.err << "settings get: " << unreadable_settings_text(state) << ",显示默认设置\n";
  if (auto refused = refused_settings_text(state)) console.err << "settings get: " << *refused << ",显示默认值\n";
  console.out << core::config::Settings::to_pretty_json(core::config::settings_snapshot(state)) << '\n';
  return 0;
}

std::vector<std::string> split_key(const std::string& key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

nlohmann::json parse_value(const std::string& text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return text;
  return parsed;
}

// A value the settings model refuses comes back as its default; one it only
// tidies (a trimmed text) comes back as something else.
bool refused_by_model(const nlohmann::json& parsed, const nlohmann::json::json_pointer& where,
                      const nlohmann::json& stored) {
  const nlohmann::json& kept = stored.at(where);
  if (kept == parsed) return false;
  const auto defaults = core::config::Settings::to_value(core::config::default_settings());
  return kept == defaults.at(where);
}

int run_settings_set(const cli::SettingsSet& command, Console& console) {
  auto state = core::config::load_app_state();
  // Saving now would put the defaults over whatever the user had in the file.
  if (state.load_problem) {
    return fail_with(console, fmt::format("settings set 失败: {},未保存", unreadable_settings_text(state)));
  }
  // Likewise for values the model put defaults in place of (a wrong type, a
  // number out of range, a root that is no object): only the key being set
  // may replace one.
  if (auto refused = refused_settings_text(state, command.key)) {
    return fail_with(console, fmt::format("settings set 失败: {},未保存", *refused));
  }
  auto candidate = core::config::Settings::to_value(core::config::settings_snapshot(state));
  const auto parts = split_key(command.key);
  if (parts.size() < 2) return fail_with(console, "settings set: key 需要形如 output.jpegQuality");
  nlohmann::json* current = &candidate;
  nlohmann::json::json_pointer where;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!current->is_object() || !current->contains(parts[i])) {
      return fail_with(console, fmt::format("settings set: 未知分组 {}", parts[i]));
    }
    current = &(*current)[parts[i]];
    where /= parts[i];
  }
  if (!current->is_object() || !current->contains(parts.back())) {
    return fail_with(console, fmt::format("settings set: 未知字段 {}", parts.back()));
  }
  where /= parts.back();
  const auto value = parse_value(command.value);
  (*current)[parts.back()] = value;

  // Checked before anything is written: a refused value leaves the file as
  // it was and is reported, instead of silently storing the default.
  const auto normalised = core::config::Settings::from_value(candidate);
  if (refused_by_model(value, where, core::config::Settings::to_value(normalised))) {
    return fail_with(console, fmt::format("settings set: {} 的值无效,未保存: {}", command.key, command.value));
  }
  const auto outcome = core::config::save(state, candidate);
  if (!outcome.written) {
    return fail_with(console, fmt::format("settings set 失败: 写文件 {}: {}", state.config_path.string(),
                                          outcome.written.error().reason));
  }
  console.out << core::config::Settings::to_pretty_json(outcome.record) << '\n';
  return 0;
}

int run_auth(const cli::Auth& auth, Console& console, const Services& services) {
  if (auth.action == "status") {
    std::optional<std::string> snapshot;
    if (auto path = sync::account::snapshot_path()) {
      auto protection = services.protection();
      if (auto read = sync::account::read_snapshot_file(*path, *protection)) snapshot = *read;
    }
    console.out << json_line(sync::account::session_view(snapshot), 2) << '\n';
    return 0;
  }
  if (auth.action == "logout") {
    auto protection = services.protection();
    auto cleared = sync::account::clear_local_session(sync::account::snapshot_path(), *protection);
    if (!cleared) return fail_with(console, fmt::format("auth logout 失败: {}", cleared.error()));
    console.out << (*cleared ? "未登录。" : "已清除本地登录态。") << '\n';
    return 0;
  }
  return fail_with(console, fmt::format("auth 未知动作: {}(支持 status | login | logout)", auth.action));
}

std::optional<std::filesystem::path> process_current_dir() {
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return cwd;
}

}  // namespace

Services system_services() {
  return Services{
      [] { return core::capture::cli_capturable_displays(); },
      [] { return platform::create_screen_capture(); },
      [] { return platform::create_clipboard(); },
      [] { return platform::create_user_data_protection(); },
      process_current_dir,
  };
}

int execute(const cli::CliCommand& command, Console& console, const Services& services) {
  return std::visit(
      [&](const auto& c) -> int {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cli::Snip>) {
          return run_snip(c, console, services);
        } else if constexpr (std::is_same_v<T, cli::SettingsGet>) {
          return run_settings_get(console);
        } else if constexpr (std::is_same_v<T, cli::SettingsSet>) {
          return run_settings_set(c, console);
        } else if constexpr (std::is_same_v<T, cli::Auth>) {
          return run_auth(c, console, services);
        } else if constexpr (std::is_same_v<T, cli::Help>) {
          console.out << kUsage << '\n';
          return 0;
        } else {
          return 0;  // pin and unpin go to the application
        }
      },
      command);
}

std::vector<DisplayArea> capture_thread(const std::function<std::vector<DisplayArea>()>& list) {
  std::vector<DisplayArea> displays;
  try {
    std::thread worker([&] {
      try {
        displays = list();
      } catch (...) {
        displays.clear();
      }
    });
    worker.join();
  } catch (const std::system_error&) {
    return {};
  }
  return displays;
}

std::string absolute_out_path(const std::string& path, const std::filesystem::path& current_dir) {
  return platform::utf8_lossy((current_dir / path).string());
}

std::string path_as_given(const std::string& path) { return path; }

std::optional<std::string> write_clipboard_image(platform::Clipboard& clipboard, RgbaImage image) {
  auto written = core::image_data::copy_image_to_clipboard(clipboard, image);
  if (!written) return "Unknown error while interacting with the clipboard: " + written.error();
  // The serving child is a copy of this process that may live for an hour:
  // it should not carry the picture's pixels along, only the coded PNG.
  image = RgbaImage{};
  auto handed = clipboard.hand_off_before_exit(kClipboardServeTime);
  if (!handed) return "Unknown error while interacting with the clipboard: " + handed.error().message;
  return std::nullopt;
}

}  // namespace tarvio::cli_exec
