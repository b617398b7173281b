// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A loopback HTTP/1.1 server for download tests: 127.0.0.1 on a free port,
// one connection at a time, "Connection: close". Each path answers from a
// queue of canned responses; the last one repeats.
class LoopbackHttpServer {
 public:
  struct Reply {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The constructor lets a reply be built from a status and body alone; declared_length starts
    // empty and is assigned afterwards where needed.
    Reply(int status_code, std::string reply_body = {}, bool chunked_coding = false,
          Headers extra_headers = {})
        : status(status_code),
          body(std::move(reply_body)),
          chunked(chunked_coding),
          headers(std::move(extra_headers)) {}
    int status;
    std::string body;
    bool chunked;  // no Content-Length; chunked transfer coding
    Headers headers;
    // A Content-Length beyond the body: the connection closes early.
    std::optional<std::size_t> declared_length;
  };

  LoopbackHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttpServer() {
    // The order matters: the flag ends the accept loop, the join waits for it, and only then may
    // the listener be closed, since serve() still polls it. A silent client can delay the join by
    // the five-second read wait.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string base_url() const { return fmt::format("http://127.0.0.1:{}/", port_); }

  void route(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    // Replaces any queue already set for this path; the request counts are kept.
    routes_[path] = std::deque<Reply>(replies.begin(), replies.end());
  }

  int requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }

  int total_requests() const {
    std::lock_guard lock(mutex_);
    int sum = 0;
    for (const auto& [path, n] : counts_) sum += n;
    return sum;
  }

  // One entry per request in arrival order, over all paths; a request without the header adds an
  // empty string.
  std::vector<std::string> user_agents() const {
    std::lock_guard lock(mutex_);
    return agents_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit lets the loop notice stop_ even when no client connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    std::string request;
    char buffer[4096];
    // The head may arrive in several reads, so bytes pile up until the blank line that ends it.
    // Silence for five seconds, an error or an early close drops the connection before it is
    // counted.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes two characters from 4: "/a".
    const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
    Reply reply = next_reply(path, agent_of(request));
    send_all(fd, render(reply));
  }

  static std::string agent_of(const std::string& request) {
    const auto at = request.find("User-Agent: ");
    if (at == std::string::npos) return {};
    const auto end = request.find("\r\n", at);
    return request.substr(at + 12, end - at - 12);
  }

  Reply next_reply(const std::string& path, std::string agent) {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so requests that end in the 404 show up too.
    ++counts_[path];
    agents_.push_back(std::move(agent));
    auto it = routes_.find(path);
    if (it == routes_.end() || it->second.empty()) return Reply{404, "not found"};
    // A copy, so rendering and sending can happen after the lock is released, even if route()
    // replaces the queue meanwhile.
    Reply reply = it->second.front();
    // The last reply stays in place: a queue of A, B answers A, B, B and so on.
    if (it->second.size() > 1) it->second.pop_front();
    return reply;
  }

  static std::string render(const Reply& r) {
    std::string out = fmt::format("HTTP/1.1 {} X\r\nConnection: close\r\n", r.status);
    for (const auto& [name, value] : r.headers) out += fmt::format("{}: {}\r\n", name, value);
    if (!r.chunked) {
      out += fmt::format("Content-Length: {}\r\n\r\n", r.declared_length.value_or(r.body.size()));
      return out + r.body;
    }
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are in hex: a 2500-byte body goes out as 3e8, 3e8 and 1f4. An empty body skips
    // the loop and sends just the closing zero chunk.
    for (std::size_t at = 0; at < r.body.size(); at += 1000) {
      const std::string piece = r.body.substr(at, 1000);
      out += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
    }
    return out + "0\r\n\r\n";
  }

  static void send_all(int fd, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
      // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that could
      // end the test process.
      const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Guards the three containers below, which the server thread and the tests share; mutable so
  // that const getters can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Reply>> routes_;
  std::map<std::string, int> counts_;
  std::vector<std::string> agents_;
  std::thread thread_;
};

}  // namespace test_support
