// SPDX-License-Identifier: MIT
// The console program. It carries the console commands only: what must reach
// the application (pin, unpin, sign-in) goes to the running instance over
// the single-instance socket, or, when none runs, this process becomes
// tarvio_app by exec with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "program_files.hpp"
#include "platform/env.hpp"
#include "platform/single_instance.hpp"

namespace {

// The same rule as the application's: under test every start is a full
// instance unless a test of the hand-over asks for it.
bool single_instance_wanted() { return !platform::e2e_test_mode() || platform::env_switch_on("E2E_SINGLE_INSTANCE"); }

// The exit code when a running instance was found: 0 once it took the
// arguments over (and has acted), 1 when it did not take them.
std::optional<int> handed_to_running_instance(const std::vector<std::string>& args) {
  if (!single_instance_wanted()) return std::nullopt;
  platform::SingleInstanceOptions options;
  options.post = [](std::function<void()>) {};
  auto instance = platform::create_single_instance(std::move(options));
  auto role = instance->claim(platform::hand_over_of_this_process(args), [](auto, auto) {});
  if (!role) return std::nullopt;
  switch (*role) {
    case platform::InstanceRole::handed_over:
      return 0;
    case platform::InstanceRole::not_taken:
      std::fprintf(stderr, "tarvio_app 正在运行，但没有确认收到这次的命令。\n");
      return 1;
    case platform::InstanceRole::too_long:
      std::fprintf(stderr, "tarvio_app 正在运行，但这次的参数超过 %zu KiB，没有转交。\n",
                   platform::kHandOverMaxBytes / 1024);
      return 1;
    case platform::InstanceRole::primary:
      // Nobody ran: give the lock up again for the application started next.
      instance->release();
      return std::nullopt;
    case platform::InstanceRole::unguarded:
      return std::nullopt;
  }
  return std::nullopt;
}

int run_application(const std::vector<std::string>& args) {
  if (auto code = handed_to_running_instance(args)) return *code;
  const auto app = tarvio::console::program_file("tarvio_app", "apps/tarvio_app/tarvio_app");
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::cout.flush();
  ::execv(app.c_str(), argv.data());
  std::fprintf(stderr, "无法启动 %s: %s\n", app.c_str(), std::strerror(errno));
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  platform::read_switches();  // before any thread starts
  const std::vector<std::string> args(argv, argv + argc);
  tarvio::cli_exec::Console console{std::cout, std::cerr};
  const auto services = tarvio::cli_exec::system_services();
  return tarvio::cli::console_main(args, [&args] { return run_application(args); }, console, services);
}
