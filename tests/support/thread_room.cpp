// SPDX-License-Identifier: MIT
#include "test_support/thread_room.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace test_support {

// Reads the current VmSize in KiB and sets the address-space limit 1 MiB above it, aborting if
// either step fails.
void leave_no_room_for_new_threads() {
  std::ifstream status("/proc/self/status");
  unsigned long long kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  if (kib == 0) {
    std::fprintf(stderr, "leave_no_room_for_new_threads: no VmSize in /proc/self/status\n");
    std::abort();
  }
  // A VmSize of 20480 kB gives 21504 * 1024 = 22020096 bytes.
  const rlim_t cap = static_cast<rlim_t>((kib + 1024) * 1024);
  // Lowering the hard limit too keeps an unprivileged process from raising it again.
  const rlimit limit{cap, cap};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) {
    std::perror("leave_no_room_for_new_threads: setrlimit");
    std::abort();
  }
}

}  // namespace test_support
