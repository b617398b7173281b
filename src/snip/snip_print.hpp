// SPDX-License-Identifier: MIT
#pragma once
// Printing a composed selection through the hidden "print" relay window,
// whose page shows the image and asks the web view for the print dialog.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/app.hpp"

namespace tarvio::snip::print {

inline constexpr std::string_view kPrintLabel = "print";

// "window.injectAndPrint && window.injectAndPrint(<JSON string>);"
std::string print_script(std::string_view png_data_url);

// The process-wide pending print script: the image of the print that built
// the window, read by its page-load handler. Any thread.
void set_pending_print_script(std::string script);
std::string pending_print_script();

// The page-load handler of the print window: evaluates the pending script
// when there is one. Main thread.
void inject_print_image(platform::Window& window);

struct PrintOptions {
  bool test_mode = false;
  // The print window's print handler (tests catch the print here instead of
  // opening the system dialog); unset in the program.
  std::function<bool(platform::Window&)> on_print;
};

// The print window: hidden, undecorated, 800 × 600, "/print.html".
platform::WindowOptions print_window_options(const PrintOptions& options);

// The body of snip_print_image. {"printed": true}, or {"printed": false,
// "error": …} when refused or when the relay could not be reached. Main
// thread.
nlohmann::ordered_json snip_print_image(platform::App* app, std::string_view png_data_url,
                                        const PrintOptions& options);

}  // namespace tarvio::snip::print
