// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "shell/probes.hpp"
#include "shell/second_instance.hpp"

namespace tarvio::shell::setup {

// The application's deep-link schemes.
inline constexpr std::string_view kDeepLinkSchemes[] = {"tarvio"};

// What the last part of the set-up function reaches; the framework provides
// it. Main thread; the probe starters spawn detached threads (failing to
// spawn one is fatal inside them).
class SetupPorts {
 public:
  virtual ~SetupPorts() = default;
  virtual void set_launch_at_login(bool enabled) = 0;  // outcome ignored
  virtual platform::Result<void> register_scheme(std::string_view scheme) = 0;
  // Installs on_deep_link_urls for "deep-link://new-url".
  virtual void listen_for_deep_links() = 0;
  virtual std::vector<std::string> startup_deep_links() = 0;
  virtual void emit_account_callback(const std::string& url) = 0;  // failures dropped inside
  virtual void emit_login_request() = 0;                           // failures dropped inside
  virtual std::optional<std::string> find_auth_callback_arg(const std::vector<std::string>& args) = 0;
  // cli::parse_forwarded_args mapped as shell::second_instance::ForwardedCommand documents.
  virtual shell::second_instance::ForwardedCommand classify_forwarded(const std::vector<std::string>& args) = 0;
  virtual void show_settings_window() = 0;
  virtual void start_probe(shell::probes::Probe probe) = 0;
  // The "settings" window, when it exists: context-menu guard script, then
  // show; failures ignored.
  virtual void guard_and_show_settings_window() = 0;
  virtual void start_snip_probe() = 0;
  virtual void start_ocr_probe(std::string value) = 0;
};

// Set-up from launch at login to the diagnostic probes, in order:
// autostart by the snapshot's launchAtLogin; scheme registration (the first
// failure ends it with a WARN); the deep-link listener; start-up links; the
// process arguments (a callback link wins, else only "auth login" acts); the
// end-to-end probes; the settings window; SNIP_PROBE; OCR_PROBE.
void run_shell_steps(SetupPorts& ports, bool launch_at_login, const std::vector<std::string>& args,
                     const shell::probes::EnvReader& env);

}  // namespace tarvio::shell::setup
