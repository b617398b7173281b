// SPDX-License-Identifier: MIT
// dav_peer USER PASSWORD: starts the lighttpd WebDAV peer of the tests and
// prints "PORT ROOT" (ROOT: the folder the server serves). Then it reads
// commands on standard input, one a line, and answers each on standard
// output: "stop" → "stopped", "start" → "started" or "failed". End of input
// stops the server and removes its folder.
#include <cstdio>
#include <iostream>
#include <string>

#include "test_support/lighttpd_peer.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dav_peer USER PASSWORD\n");
    return 2;
  }
  if (auto missing = sync_test::LighttpdPeer::missing(); !missing.empty()) {
    std::fprintf(stderr, "dav_peer: %s\n", missing.c_str());
    return 1;
  }
  sync_test::LighttpdPeer peer(argv[1], argv[2]);
  if (!peer.running()) {
    std::fprintf(stderr, "dav_peer: lighttpd did not start: %s\n", peer.error_log().c_str());
    return 1;
  }
  std::cout << peer.port() << ' ' << peer.root().string() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "stop") {
      peer.stop();
      std::cout << "stopped" << std::endl;
    } else if (line == "start") {
      peer.start();
      std::cout << (peer.running() ? "started" : "failed") << std::endl;
    }
  }
  return 0;
}
