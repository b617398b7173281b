// SPDX-License-Identifier: MIT
#pragma once
// Helpers for tests that talk to the private X session of the display tier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace x11_test {

// Fails the test loudly when a program of the session is missing.
inline void require_program(const char* program, const char* package) {
  std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(probe.c_str()), 0) << program << " is missing: install the Debian package " << package;
}

// Runs a shell command; its standard output as bytes, exit status in status.
inline std::string run(const std::string& command, int* status = nullptr, const std::string& input = {}) {
  std::string out;
  std::string full = command;
  if (!input.empty()) {
    std::string file = std::string("/tmp/x11-test-input-") + std::to_string(::getpid());
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    full = command + " < " + file + "; rc=$?; rm -f " + file + "; exit $rc";
  }
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace x11_test
