// SPDX-License-Identifier: MIT
#include "shell/setup_shell.hpp"

#include "velmora/logging.hpp"

namespace tarvio::shell::setup {
namespace {

// Runs the last set-up steps in a fixed order through SetupPorts, which does all the outside work.
// Links and arguments are turned into account events before the settings window gets its guard
// script and is shown, while the snip and OCR probes start only after that.
void register_schemes(SetupPorts& ports) {
  for (const auto scheme : kDeepLinkSchemes) {
    if (auto registered = ports.register_scheme(scheme); !registered) {
      velmora::logging::warn("tarvio_app_lib", "deep-link scheme register failed (tarvio:// callback may not work)",
                             {{"err", registered.error().message}});
      return;
    }
  }
}

void act_on_arguments(SetupPorts& ports, const std::vector<std::string>& args) {
  // The link is looked for first and ends the function, so arguments holding both a callback link
  // and a login request emit only the callback.
  if (auto link = ports.find_auth_callback_arg(args)) {
    ports.emit_account_callback(*link);
    ports.show_settings_window();
    return;
  }
  // pin and unpin --all mean nothing to a fresh instance; only a sign-in
  // request does.
  if (ports.classify_forwarded(args) == shell::second_instance::ForwardedCommand::auth_login) ports.emit_login_request();
}

}  // namespace

void run_shell_steps(SetupPorts& ports, bool launch_at_login, const std::vector<std::string>& args,
                     const shell::probes::EnvReader& env) {
  ports.set_launch_at_login(launch_at_login);
  register_schemes(ports);
  ports.listen_for_deep_links();
  for (const auto& url : ports.startup_deep_links()) ports.emit_account_callback(url);
  act_on_arguments(ports, args);
  for (const auto probe : shell::probes::e2e_probes_to_start(env)) ports.start_probe(probe);
  ports.guard_and_show_settings_window();
  if (shell::probes::snip_probe_requested(env)) ports.start_snip_probe();
  // An absent value starts no OCR probe; a present one is moved out, as nothing reads it
  // afterwards.
  if (auto value = shell::probes::ocr_probe_value(env)) ports.start_ocr_probe(std::move(*value));
}

}  // namespace tarvio::shell::setup
