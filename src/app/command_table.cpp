// SPDX-License-Identifier: MIT
#include "app/command_table.hpp"

#include "app/settings_save_ports.hpp"
#include "scroll/scroll_commands.hpp"
#include "ocr/ocr_commands.hpp"
#include "pin/pin_commands.hpp"
#include "pin/pin_image.hpp"
#include "shell/settings_commands.hpp"
#include "shell/settings_window.hpp"
#include "shell/updates.hpp"
#include "snip/save_print_commands.hpp"
#include "snip/snip_commands.hpp"
#include "sync/account_snapshot.hpp"
#include "sync/sync_commands.hpp"
#include "tray/tray_commands.hpp"

namespace tarvio::app {
namespace {

core::commands::CommandTable build_table() {
  using namespace core::commands;
  namespace settings_h = shell::settings_commands;
  namespace ocr_h = ocr::handlers;
  namespace snip_h = snip::handlers;
  namespace tray_h = tray::handlers;
  namespace sync_h = sync::handlers;
  namespace account_h = sync::account::handlers;
  namespace scroll_h = scroll::handlers;
  namespace pin_h = pin::handlers;
  const auto main = Runs::Main;
  const auto task = Runs::Task;
  const auto pool = Runs::TaskPool;
  const auto in_order = Runs::InOrder;
  // A handler stays empty until its subsystem is in the build: the row (name,
  // owner, arguments, how it runs) is fixed by the page surface, and the
  // dispatcher answers "not available in this build: {name}". A subsystem
  // that lands fills in its rows' handlers and changes nothing else.
  return {
      {"settings_get", "settings", main, {}, settings_h::settings_get},
      {"settings_save", "settings", main, {value("candidate")}, app::settings_save},
      {"settings_choose_quick_save_dir", "settings", pool, {}, settings_h::settings_choose_quick_save_dir},
      {"settings_default_quick_save_path", "settings", main, {}, settings_h::settings_default_quick_save_path},
      {"settings_window_show", "settings", main, {}, settings_h::settings_window_show},
      {"settings_window_minimize", "settings", main, {}, settings_h::settings_window_minimize},
      {"settings_window_close", "settings", main, {}, settings_h::settings_window_minimize},
      {"debug_log", "settings", main, {str("msg")}, settings_h::debug_log},
      {"settings_debug_event", "settings", main, {str("name"), value("detail")}, settings_h::settings_debug_event},
      {"shell_open_external", "settings", main, {str("url")}, settings_h::shell_open_external},
      {"update_version", "settings", main, {}, settings_h::update_version},
      {"update_auto_check_enabled", "settings", main, {}, settings_h::update_auto_check_enabled},
      // The feed and the package come over the network: the blocking pool.
      {"update_check", "settings", pool, {}, shell::updates::handlers::update_check},
      {"update_download_and_install", "settings", pool, {str("version")},
       shell::updates::handlers::update_download_and_install},
      {"update_restart", "settings", pool, {}, shell::updates::handlers::update_restart},
      {"tray_command", "tray", main, {str("action")}, tray_h::tray_command},
      {"resize_tray_menu", "tray", main, {num("width"), num("height")}, tray_h::resize_tray_menu},
      {"snip_get_frozen", "snip", pool, {integer("displayId")}, snip_h::snip_get_frozen},
      {"snip_get_history_image", "snip", pool, {integer("displayId"), integer("index")}, snip_h::snip_get_history_image},
      {"snip_move_cursor", "snip", main, {num("dx"), num("dy")}, snip_h::snip_move_cursor},
      {"snip_copy_color", "snip", main, {str("text")}, snip_h::snip_copy_color},
      {"snip_debug_event", "snip", main, {str("name"), optional(value("detail"))}, snip_h::snip_debug_event},
      {"snip_overlay_ready", "snip", main, {integer("displayId"), optional(value("detail"))}, snip_h::snip_overlay_ready},
      {"snip_renderer_heartbeat", "snip", main, {}, snip_h::snip_renderer_heartbeat},
      // Runs on the pool, off the main thread: the page's picture is decoded
      // and encoded again for the clipboard, which takes a while when large.
      {"snip_finish_copy", "snip", pool,
       {str("pngDataUrl"), rect("rect"), integer("displayId"), optional(object("probe", "PixelProbe"))},
       snip_h::snip_finish_copy},
      // The same finish, the picture cut from the frozen display here.
      {"snip_finish_copy_frozen", "snip", pool,
       {rect("rect"), integer("displayId"), optional(object("patch", "CopyPatch"))}, snip_h::snip_finish_copy_frozen},
      {"snip_finish_cancel", "snip", main, {}, snip_h::snip_finish_cancel},
      {"snip_save_image", "snip", pool, {object("request", "SaveImageRequest")}, snip_h::snip_save_image},
      // The picture is checked by decoding it on the pool; the relay window
      // is reached on the main thread.
      {"snip_print_image", "snip", pool, {str("pngDataUrl")}, snip_h::snip_print_image},
      {"permission_notice_open_settings", "snip", main, {}, snip_h::permission_notice_open_settings},
      {"permission_notice_dismiss", "snip", main, {}, snip_h::permission_notice_dismiss},
      {"snip_list_automation_elements", "snip", pool,
       {integer("displayId"), optional(value("point"))}, snip_h::snip_list_automation_elements},
      {"pin_host_get_snapshot", "pin", main, {}, pin_h::pin_host_get_snapshot},
      {"pin_host_ready", "pin", main, {}, pin_h::pin_host_ready},
      {"pin_host_activate", "pin", main, {str("id")}, pin_h::pin_host_activate},
      {"pin_host_move_by", "pin", main,
       {str("id"), num("dx"), num("dy"), optional(boolean("snap"))}, pin_h::pin_host_move_by},
      {"pin_host_resize_by", "pin", main, {str("id"), str("edge"), num("dx"), num("dy")}, pin_h::pin_host_resize_by},
      {"pin_host_close", "pin", main, {str("id")}, pin_h::pin_host_close},
      {"pin_host_destroy", "pin", main, {str("id")}, pin_h::pin_host_destroy},
      {"pin_host_replace_from_clipboard", "pin", main, {str("id")}, pin_h::pin_host_replace_from_clipboard},
      {"pin_host_replace_from_path", "pin", main, {str("id"), str("path")}, pin_h::pin_host_replace_from_path},
      {"pin_host_replace_from_url", "pin", task, {str("id"), str("url")}, pin_h::pin_host_replace_from_url},
      {"pin_host_export_image", "pin", pool, {str("id"), str("pngDataUrl"), str("mode")}, pin_h::pin_host_export_image},
      {"pin_host_color_copied", "pin", main, {str("text")}, pin_h::pin_host_color_copied},
      {"pin_host_toggle_thumbnail", "pin", main, {str("id")}, pin_h::pin_host_toggle_thumbnail},
      {"pin_host_pointer_at", "pin", main, {num("x"), num("y")}, pin_h::pin_host_pointer_at},
      {"pin_host_set_overlay_rects", "pin", main, {value("rects")}, pin_h::pin_host_set_overlay_rects},
      {"pin_host_transform", "pin", main, {str("id"), value("action")}, pin_h::pin_host_transform},
      {"pin_host_on_closed", "pin", main, {}, pin_h::pin_host_on_closed},
      {"snip_scroll_start", "scroll", task, {value("request")}, scroll_h::snip_scroll_start},
      {"snip_scroll_status", "scroll", pool, {}, scroll_h::snip_scroll_status},
      {"snip_scroll_thumbnail", "scroll", pool, {}, scroll_h::snip_scroll_thumbnail},
      {"snip_scroll_finish", "scroll", pool, {str("action")}, scroll_h::snip_scroll_finish},
      {"ocr_available", "ocr", main, {}, ocr_h::ocr_available},
      {"snip_ocr_text", "ocr", pool, {str("pngDataUrl")}, ocr_h::snip_ocr_text},
      {"snip_ocr_export", "ocr", pool, {str("format"), str("content")}, ocr_h::snip_ocr_export},
      {"snip_scan_qrcode", "ocr", pool, {str("pngDataUrl")}, ocr_h::snip_scan_qrcode},
      {"snip_copy_text", "ocr", main, {str("text")}, ocr_h::snip_copy_text},
      // The two commands that wait for the WebDAV server run on the blocking
      // pool: the main loop never waits on the network.
      {"sync", "sync", pool, {}, sync_h::sync},
      // The Secret Service may hold a call for as long as its unlock or
      // new-keyring prompt is up: the keyring's commands never run on the
      // main thread. In order, so two snapshot writes or a password store
      // and its removal land as the page sent them.
      {"sync_status", "sync", in_order, {}, sync_h::sync_status},
      {"sync_history", "sync", main, {}, sync_h::sync_history},
      {"sync_retry", "sync", pool, {str("remotePath")}, sync_h::sync_retry},
      {"sync_test_connection", "sync", pool, {}, sync_h::sync_test_connection},
      {"sync_set_password", "sync", in_order, {str("password")}, sync_h::sync_set_password},
      {"read_snapshot", "sync", in_order, {}, account_h::read_snapshot},
      {"write_snapshot", "sync", in_order, {str("data")}, account_h::write_snapshot},
  };
}

const core::commands::CommandIndex& command_index() {
  static const core::commands::CommandIndex index(command_table());
  return index;
}

}  // namespace

const core::commands::CommandTable& command_table() {
  static const core::commands::CommandTable table = build_table();
  return table;
}

const core::commands::CommandSpec* find_command(std::string_view name) { return command_index().find(name); }

bool dispatch_command(platform::App& app, platform::CommandRequest request) {
  return core::commands::dispatch(app, command_index(), std::move(request));
}

bool invoke_handler(platform::App& app, platform::CommandRequest request) {
  return dispatch_command(app, std::move(request));
}

}  // namespace tarvio::app
