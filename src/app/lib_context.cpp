// SPDX-License-Identifier: MIT
// The framework's view of the generated application context. Runs once, on
// the context-creation thread, before the application is built.
#include <cstdlib>
#include <string>

#include "platform/env.hpp"
#include "platform/folder_assets.hpp"
#include "core/app_context.hpp"
#include "core/app_context_access.hpp"
#include "core/app_context_protocol.hpp"
#include "core/frozen_pictures.hpp"
#include "app/lib.hpp"

namespace tarvio::app {
namespace {

platform::WindowOptions window_options(const core::app_context::WindowConfig& config) {
  platform::WindowOptions options;
  options.label = std::string(config.label);
  options.url = std::string(config.url);
  options.title = std::string(config.title);
  options.width = config.width;
  options.height = config.height;
  if (config.min_width > 0) options.min_width = config.min_width;
  if (config.min_height > 0) options.min_height = config.min_height;
  options.visible = config.visible;
  options.transparent = config.transparent;
  options.decorations = config.decorations;
  options.always_on_top = config.always_on_top;
  options.focused = config.focus;
  options.skip_taskbar = config.skip_taskbar;
  options.resizable = config.resizable;
  options.shadow = config.shadow;
  options.fullscreen = config.fullscreen;
  return options;
}

}  // namespace

platform::AppContext build_app_context() {
  const core::app_context::AppContext generated = core::app_context::build_app_context();
  platform::AppContext context;
  context.product_name = std::string(generated.product_name);
  context.version = std::string(generated.version);
  context.identifier = std::string(generated.identifier);
  if (generated.window.create) context.windows.push_back(window_options(generated.window));
  context.plugin_access = core::app_context::plugin_access(generated);
  if (auto modules = web_process_modules()) context.web_process_modules = *modules;
  // Test pages replace the embedded ones in test mode only: pages from any
  // folder would otherwise drive the whole command surface of a normal run.
  const auto pages = platform::env_value("TARVIO_PAGES_DIR");
  if (platform::e2e_test_mode() && pages && !pages->empty()) {
    context.assets = core::app_context::create_policy_asset_source(generated,
                                                                   platform::create_folder_asset_source(*pages));
  } else {
    context.assets = core::app_context::create_embedded_asset_source(generated);
  }
  context.assets = core::frozen_pictures::with_frozen_pictures(std::move(context.assets));
  return context;
}

}  // namespace tarvio::app
