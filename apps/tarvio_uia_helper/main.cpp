// SPDX-License-Identifier: MIT
// tarvio_uia_helper: lists the user-interface elements of top-level windows
// for tarvio_app, one request per input line. Arguments: max depth, max
// elements, min size and optionally the walk budget in milliseconds.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/accessibility_tree.hpp"
#include "snip/uia_helper_program.hpp"

int main(int argc, char** argv) {
  auto options = tarvio::snip::parse_helper_args(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fputs("usage: tarvio_uia_helper [max-depth max-elements min-size [budget-ms]]\n", stderr);
    return 2;
  }
  std::ios::sync_with_stdio(false);
  auto tree = platform::create_accessibility_tree();
  tarvio::snip::serve_helper_requests(std::cin, std::cout, *tree, *options,
                                      [] { return std::chrono::steady_clock::now(); });
  return 0;
}
