// SPDX-License-Identifier: MIT
// A loopback HTTP/1.1 server for tests that need exact answers: it records
// every request (method, target, header lines, body) and answers each with
// the next scripted status, or never answers at all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace sync_test {

// Accepts loopback connections on a background thread, parses each request into a record and
// answers it with the next status queued by the test. A connection stays open for further
// requests, and others wait in the listen backlog until it ends. The script and the recorded
// requests are shared between the test and the server thread under one mutex. In the mode without
// answers, connections are accepted and held open, and nothing is read or recorded.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::string> headers;  // "Name: value" as received
  std::string body;

  // The value of the first header of this name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& line : headers) {
      auto colon = line.find(':');
      // Requiring the colon right after name.size() characters makes the prefix comparison below a
      // match of the whole name, so "Content" does not match "Content-Length".
      if (colon == std::string::npos || colon != name.size()) continue;
      if (strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
      auto value = line.substr(colon + 1);
      // A value of nothing but spaces becomes empty, because npos erases the whole string.
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    return std::nullopt;
  }
};

class ScriptedHttpServer {
 public:
  enum class Mode { Answer, NeverAnswer };

  explicit ScriptedHttpServer(Mode mode = Mode::Answer) : mode_(mode) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      std::abort();
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~ScriptedHttpServer() {
    // The thread must be joined before the listener closes, as serve() still polls it. An idle
    // kept-alive connection can hold this up for the two-second read wait.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(std::string_view path = "") const { return fmt::format("http://127.0.0.1:{}/{}", port_, path); }

  // Statuses for the next requests, in order; 200 once the script runs out.
  void script(std::vector<int> statuses) {
    // The new list replaces whatever was left of the previous script.
    std::lock_guard lock(mutex_);
    statuses_.assign(statuses.begin(), statuses.end());
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    std::vector<int> held;  // connections left unanswered
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // Waking every 20 ms lets the loop see stop_ without a client connecting.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      if (mode_ == Mode::NeverAnswer) {
        // Kept open so the client sees a live connection with no reply rather than a close;
        // released when the server stops.
        held.push_back(connection);
        continue;
      }
      handle(connection);
      ::close(connection);
    }
    for (int connection : held) ::close(connection);
  }

  // Reads until the socket has nothing more within a short wait.
  bool read_more(int connection, std::string& buffer) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 2000) <= 0) return false;
    char chunk[65536];
    // One receive per call; handle() loops until it has the bytes it needs.
    ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  void handle(int connection) {
    std::string buffer;
    while (!stop_) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!read_more(connection, buffer)) return;
      }
      RecordedRequest request = parse_head(buffer.substr(0, head_end));
      // Bytes past the head stay in the buffer: they are the start of the body, or of the next
      // request if the client sent it early.
      buffer.erase(0, head_end + 4);
      std::size_t length = 0;
      if (auto value = request.header("Content-Length")) length = std::stoul(*value);
      while (buffer.size() < length) {
        if (!read_more(connection, buffer)) return;
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      // Taking the status and recording the request under one lock keeps the two in step, and the
      // record is in place before the client can see the answer.
      int status = 200;
      {
        std::lock_guard lock(mutex_);
        if (!statuses_.empty()) {
          status = statuses_.front();
          statuses_.pop_front();
        }
        requests_.push_back(std::move(request));
      }
      // The zero length tells the client the answer is complete, so the connection can be reused.
      std::string answer = fmt::format("HTTP/1.1 {} Scripted\r\nContent-Length: 0\r\n", status);
      if (status >= 300 && status < 400) answer += "Location: /elsewhere/\r\n";
      answer += "\r\n";
      if (::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  static RecordedRequest parse_head(const std::string& head) {
    RecordedRequest request;
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
      std::size_t end = head.find("\r\n", start);
      std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (first) {
        auto space = line.find(' ');
        request.method = line.substr(0, space);
        // For "PUT /a HTTP/1.1" the first space is at 3 and the last at 6, so the target is two
        // characters from 4: "/a".
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        first = false;
      } else if (!line.empty()) {
        request.headers.push_back(line);
      }
      // The head was cut before its blank line, so its last line has no line break and ends the
      // loop here.
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return request;
  }

  const Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::deque<int> statuses_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace sync_test
