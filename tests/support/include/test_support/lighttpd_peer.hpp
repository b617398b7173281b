// SPDX-License-Identifier: MIT
// A real WebDAV server for tests: lighttpd with mod_webdav and Basic
// authentication (plain user file) on a free loopback port, in a private
// folder. Started by the constructor, stopped by its pid; restartable on the
// same port. The access log lines read "METHOD PATH STATUS". Depends on
// nothing but the standard library and fmt, so benchmarks can use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

// Runs one lighttpd process per object: the constructor prepares a temporary folder, picks a port,
// writes the configuration and spawns the server, then polls until a connection succeeds. The
// process id is the state the methods share: it is positive once the server has accepted a
// connection and -1 before that and after a stop. A test can stop the server to read a complete
// access log and start it again on the same port, since folder and configuration stay until
// destruction.
extern char** environ;

namespace sync_test {

// Owns the process and the folder, which is why it cannot be copied: two destructors would stop
// and delete the same things.
class LighttpdPeer {
 public:
  static constexpr const char* kBinary = "/usr/sbin/lighttpd";
  static constexpr const char* kModules = "/usr/lib/lighttpd";

  // Empty when the server is there; otherwise what to install.
  static std::string missing() {
    if (!std::filesystem::exists(kBinary)) return "lighttpd is missing: install the Debian package lighttpd";
    if (!std::filesystem::exists(std::string(kModules) + "/mod_webdav.so")) {
      return "mod_webdav is missing: install the Debian package lighttpd-mod-webdav";
    }
    return {};
  }

  // When all five tries fail the object still exists without a server, so callers check running()
  // first.
  LighttpdPeer(const std::string& user, const std::string& password) {
    // mkdtemp writes the final name over the six X characters, so it needs a string it can change.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvio-dav-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir_ = pattern;
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(dir_ / "uploads");
    write_text(dir_ / "users", user + ":" + password + "\n");
    // Another process can take the port between the probe and the server's own bind, so each try
    // picks a new one. The port is part of the configuration, which must be rewritten before
    // start().
    for (int tries = 0; tries < 5 && pid_ < 0; ++tries) {
      port_ = free_port();
      write_config();
      start();
    }
  }

  ~LighttpdPeer() {
    // The server must be gone before its folder is deleted. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  LighttpdPeer(const LighttpdPeer&) = delete;
  LighttpdPeer& operator=(const LighttpdPeer&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::filesystem::path root() const { return dir_ / "dav"; }
  // Adds the slash itself, so the path is passed without a leading one.
  std::string url(std::string_view path = "") const { return fmt::format("http://127.0.0.1:{}/{}", port_, path); }

  // Starts the server on its port and waits until it accepts connections.
  void start() {
    std::string conf = (dir_ / "lighttpd.conf").string();
    // -D keeps lighttpd in the foreground, so the spawned pid is the server itself and can be
    // waited for. The array points into conf, which must live until the spawn.
    const char* argv[] = {"lighttpd", "-D", "-f", conf.c_str(), "-m", kModules, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = (dir_ / "stderr.log").string();
    // Both streams append to one file, so neither overwrites the other and the output from before
    // a restart is kept.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, kBinary, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A server that exits early ends the wait at once; one that neither exits nor accepts within
    // five seconds is killed and reaped below, and pid_ stays -1.
    while (std::chrono::steady_clock::now() < deadline) {
      if (accepts()) {
        pid_ = pid;
        return;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // exited: port taken?
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  // Stops the server; its access log is complete afterwards.
  void stop() {
    // Without this check, kill would get -1, which signals every process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Makes a second stop harmless, such as the destructor's after a test has stopped the server.
    pid_ = -1;
  }

  std::string access_log() const {
    std::error_code error;
    if (!std::filesystem::exists(dir_ / "access.log", error)) return {};
    return read_text(dir_ / "access.log");
  }
  std::string error_log() const { return read_text(dir_ / "stderr.log"); }

 private:
  static void write_text(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The zeroed address asks for port 0, so the kernel picks a free port, which getsockname then
  // reads back.
  static int free_port() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
  }

  // A refused connection means not ready yet; the probe is closed either way, so polling does not
  // pile up sockets.
  bool accepts() const {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    bool ok = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return ok;
  }

  void write_config() const {
    auto path = [&](const char* name) { return (dir_ / name).string(); };
    // Single braces are fmt fields here, so a literal brace added to the configuration must be
    // doubled.
    write_text(dir_ / "lighttpd.conf", fmt::format(R"(
server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{errorlog}"
server.upload-dirs = ( "{uploads}" )
server.modules = ( "mod_webdav", "mod_auth", "mod_authn_file", "mod_accesslog" )
accesslog.filename = "{accesslog}"
accesslog.format = "%m %U %>s"
webdav.activate = "enable"
webdav.is-readonly = "disable"
auth.backend = "plain"
auth.backend.plain.userfile = "{users}"
auth.require = ( "/" => ( "method" => "basic", "realm" => "dav", "require" => "valid-user" ) )
)",
        fmt::arg("root", root().string()), fmt::arg("port", port_), fmt::arg("errorlog", path("error.log")),
        fmt::arg("uploads", path("uploads")), fmt::arg("accesslog", path("access.log")),
        fmt::arg("users", path("users"))));
  }

  std::filesystem::path dir_;
  int port_ = 0;
  // The constructor's retry loop runs as long as this is negative.
  pid_t pid_ = -1;
};

}  // namespace sync_test
