// SPDX-License-Identifier: MIT
// Loopback HTTP/1.1 servers for tests: 127.0.0.1 on a free port, one
// connection at a time, on a thread of their own that the destructor joins.
// HttpLoopback is the one mechanism (accept, read a request with its body,
// answer or hold the connection); ScriptedHttpServer and LoopbackHttpServer
// are the two ways tests script the answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::string> headers;  // "Name: value" as received
  std::string body;

  // The value of the first header of this name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& line : headers) {
      auto colon = line.find(':');
      if (colon == std::string::npos || colon != name.size()) continue;
      if (strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
      auto value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
    return std::nullopt;
  }
};

class HttpLoopback {
 public:
  struct Answer {
    std::string bytes;  // the whole response as sent, or its start
    bool close = false;  // close the connection after it
    // Sends more after `bytes`, piece by piece through the given function
    // (false once the peer is gone); the connection closes after it.
    std::function<void(const std::function<bool(std::string_view)>&)> stream;
  };
  using Responder = std::function<Answer(const RecordedRequest&)>;
  enum class Mode { Answer, NeverAnswer };

  // `read_limit`: how long a request may take to arrive before the
  // connection is dropped.
  HttpLoopback(Responder responder, Mode mode, std::chrono::milliseconds read_limit)
      : responder_(std::move(responder)), mode_(mode), read_limit_(read_limit) {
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

  ~HttpLoopback() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  HttpLoopback(const HttpLoopback&) = delete;
  HttpLoopback& operator=(const HttpLoopback&) = delete;

  std::string url(std::string_view path = "") const { return fmt::format("http://127.0.0.1:{}/{}", port_, path); }

 private:
  void serve() {
    std::vector<int> held;  // connections left unanswered
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      if (mode_ == Mode::NeverAnswer) {
        held.push_back(connection);
        continue;
      }
      handle(connection);
      ::close(connection);
    }
    for (int connection : held) ::close(connection);
  }

  bool read_more(int connection, std::string& buffer) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(read_limit_.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t got = ::recv(connection, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  static bool send_all(int connection, std::string_view data) {
    while (!data.empty()) {
      const ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Requests on one connection, each with its body, until the peer or an
  // answer closes it.
  void handle(int connection) {
    std::string buffer;
    while (!stop_) {
      std::size_t head_end;
      while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!read_more(connection, buffer)) return;
      }
      RecordedRequest request = parse_head(buffer.substr(0, head_end));
      buffer.erase(0, head_end + 4);
      std::size_t length = 0;
      if (auto value = request.header("Content-Length")) length = std::stoul(*value);
      while (buffer.size() < length) {
        if (!read_more(connection, buffer)) return;
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      const Answer answer = responder_(request);
      if (!send_all(connection, answer.bytes)) return;
      if (answer.stream) {
        answer.stream([this, connection](std::string_view piece) { return !stop_ && send_all(connection, piece); });
        return;
      }
      if (answer.close) return;
    }
  }

  static RecordedRequest parse_head(const std::string& head) {
    RecordedRequest request;
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
      const std::size_t end = head.find("\r\n", start);
      std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (first) {
        const auto space = line.find(' ');
        request.method = line.substr(0, space);
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        first = false;
      } else if (!line.empty()) {
        request.headers.push_back(line);
      }
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return request;
  }

  Responder responder_;
  const Mode mode_;
  const std::chrono::milliseconds read_limit_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Exact answers in order: records every request and answers each with the
// next scripted status (200 once the script runs out, a redirect to
// "/elsewhere/" for 3xx), on a kept-alive connection; or never answers.
class ScriptedHttpServer {
 public:
  using Mode = HttpLoopback::Mode;

  explicit ScriptedHttpServer(Mode mode = Mode::Answer)
      : loopback_([this](const RecordedRequest& request) { return answer(request); }, mode,
                  std::chrono::milliseconds(2000)) {}

  std::string url(std::string_view path = "") const { return loopback_.url(path); }

  // Statuses for the next requests, in order; 0 closes the connection
  // without an answer (an exchange cut off).
  void script(std::vector<int> statuses) {
    std::lock_guard lock(mutex_);
    statuses_.assign(statuses.begin(), statuses.end());
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  HttpLoopback::Answer answer(const RecordedRequest& request) {
    int status = 200;
    {
      std::lock_guard lock(mutex_);
      if (!statuses_.empty()) {
        status = statuses_.front();
        statuses_.pop_front();
      }
      requests_.push_back(request);
    }
    if (status == 0) return {"", true, {}};
    std::string bytes = fmt::format("HTTP/1.1 {} Scripted\r\nContent-Length: 0\r\n", status);
    if (status >= 300 && status < 400) bytes += "Location: /elsewhere/\r\n";
    return {bytes + "\r\n", false, {}};
  }

  mutable std::mutex mutex_;
  std::deque<int> statuses_;
  std::vector<RecordedRequest> requests_;
  HttpLoopback loopback_;  // last: its thread stops before the state above goes
};

// Canned answers per path, for download tests: "Connection: close", each path
// answers from a queue whose last reply repeats; unknown paths get 404.
class LoopbackHttpServer {
 public:
  struct Reply {
    using Headers = std::vector<std::pair<std::string, std::string>>;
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
    // The body two bytes at a time at this pace (a server that drips), until
    // it is all sent, the client goes away or a minute has passed.
    std::optional<std::chrono::milliseconds> drip;
  };

  LoopbackHttpServer()
      : loopback_([this](const RecordedRequest& request) { return answer(request); }, HttpLoopback::Mode::Answer,
                  std::chrono::milliseconds(5000)) {}

  std::string base_url() const { return loopback_.url(); }

  void route(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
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

  std::vector<std::string> user_agents() const {
    std::lock_guard lock(mutex_);
    return agents_;
  }

 private:
  HttpLoopback::Answer answer(const RecordedRequest& request) {
    const Reply reply = next_reply(request.target, request.header("User-Agent").value_or(""));
    if (!reply.drip) return {render(reply), true, {}};
    Reply head = reply;
    head.declared_length = reply.declared_length.value_or(reply.body.size());
    head.body.clear();
    HttpLoopback::Answer out{render(head), true, {}};
    out.stream = [body = reply.body, pace = *reply.drip](const std::function<bool(std::string_view)>& send) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      for (std::size_t at = 0; at < body.size() && std::chrono::steady_clock::now() < deadline; at += 2) {
        if (!send(std::string_view(body).substr(at, 2))) return;
        std::this_thread::sleep_for(pace);
      }
    };
    return out;
  }

  Reply next_reply(const std::string& path, std::string agent) {
    std::lock_guard lock(mutex_);
    ++counts_[path];
    agents_.push_back(std::move(agent));
    auto it = routes_.find(path);
    if (it == routes_.end() || it->second.empty()) return Reply{404, "not found"};
    Reply reply = it->second.front();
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
    for (std::size_t at = 0; at < r.body.size(); at += 1000) {
      const std::string piece = r.body.substr(at, 1000);
      out += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
    }
    return out + "0\r\n\r\n";
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Reply>> routes_;
  std::map<std::string, int> counts_;
  std::vector<std::string> agents_;
  HttpLoopback loopback_;  // last: its thread stops before the state above goes
};

// A server whose body never ends: every request gets 200 without a length,
// then 64 KiB pieces until the client goes away. Bounded all the same: a
// connection ends after `limit` bytes or 30 s, whichever comes first.
class EndlessBodyServer {
 public:
  explicit EndlessBodyServer(std::uint64_t limit = std::uint64_t(256) << 20)
      : limit_(limit),
        loopback_([this](const RecordedRequest&) { return answer(); }, HttpLoopback::Mode::Answer,
                  std::chrono::milliseconds(5000)) {}

  std::string base_url() const { return loopback_.url(); }
  int requests() const { return requests_; }
  // Over all connections.
  std::uint64_t bytes_sent() const { return sent_; }

 private:
  HttpLoopback::Answer answer() {
    ++requests_;
    HttpLoopback::Answer out{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", true, {}};
    out.stream = [this](const std::function<bool(std::string_view)>& send) {
      const std::string piece(64 * 1024, 'x');
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (std::uint64_t connection_sent = 0; connection_sent < limit_; connection_sent += piece.size()) {
        if (std::chrono::steady_clock::now() > deadline || !send(piece)) return;
        sent_ += piece.size();
      }
    };
    return out;
  }

  const std::uint64_t limit_;
  std::atomic<int> requests_{0};
  std::atomic<std::uint64_t> sent_{0};
  HttpLoopback loopback_;  // last: its thread stops before the state above goes
};

}  // namespace test_support
