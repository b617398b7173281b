// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "updater_http.hpp"
#include "platform/updater.hpp"

namespace platform {

// Fetches an update feed, downloads the offered package and unpacks it beside the install, where a
// later restart swaps it in. create_updater checks the configuration before it builds the updater.
// From there check yields an offer, download turns it into a verified package in a private folder,
// install verifies that package again and extracts it, and restart hands over to the new program.
// staged_ carries the outcome of install to restart, and mutex_ keeps those two from overlapping.
// This function joins download and install, and a failed download returns before install starts.
Result<void> Updater::download_and_install(const UpdateOffer& offer, const DownloadProgress& progress) {
  auto downloaded = download(offer, progress);
  if (!downloaded) return std::unexpected(downloaded.error());
  return install(*downloaded);
}

namespace {

namespace fs = std::filesystem;

// A 0700 folder of our own for one download, removed with what it holds.
struct StagingFolder {
  explicit StagingFolder(fs::path made) : path(std::move(made)) {}
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path path;
  ~StagingFolder() {
    // The error_code overload reports a failed removal instead of throwing, as an exception must
    // not leave a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

Result<std::shared_ptr<StagingFolder>> make_staging_folder(const fs::path& root) {
  std::error_code error;
  const fs::path parent = root.empty() ? fs::temp_directory_path(error) : root;
  if (error) return fail(ErrorCode::Io, "no temp folder: " + error.message());
  // mkdtemp needs the name to end in six X characters and overwrites them in place, so after the
  // call pattern holds the name of the real folder.
  std::string pattern = (parent / "tarvio-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // mkdtemp makes it 0700
    return fail(ErrorCode::Io, fmt::format("cannot make a download folder in {}: {}", parent.string(),
                                           std::strerror(errno)));
  }
  return std::make_shared<StagingFolder>(pattern);
}

// Keeps the code and puts the context in front of the message. update_refusal_of looks for its
// prefix at the very start, so a refusal passed through here would no longer be recognised; only
// transfer errors go this way.
std::unexpected<Error> with_context(std::string_view context, const Error& error) {
  return fail(error.code, fmt::format("{}: {}", context, error.message));
}

class RealUpdater final : public Updater {
 public:
  RealUpdater(UpdaterConfig config, MinisignPublicKey key)
      : config_(std::move(config)), key_(key), layout_(install_layout_of(config_.install_dir)) {}

  Result<std::optional<UpdateOffer>> check() override {
    std::string body;
    const updater_http::Sink sink{[](std::optional<std::uint64_t>) {},
                                  [&body](std::string_view piece) {
                                    body.append(piece);
                                    return true;
                                  }};
    if (auto got = updater_http::get(config_.endpoint, http_options(config_.max_feed_bytes), sink); !got) {
      return with_context("update feed", got.error());
    }
    return parse_update_feed(body, config_.current_version);
  }

  Result<DownloadedUpdate> download(const UpdateOffer& offer, const DownloadProgress& progress) override {
    // A signature we could never accept is refused before any byte is fetched.
    auto signature = offered_signature(offer);
    if (!signature) return std::unexpected(signature.error());
    auto staging = make_staging_folder(config_.download_root);
    if (!staging) return std::unexpected(staging.error());
    // The file name is fixed, so nothing in the offer shapes the local path.
    const fs::path package = (*staging)->path / "package.tar.gz";
    // On this and the next early return the last reference to staging goes away, and the folder is
    // deleted with the partial or refused package in it.
    if (auto fetched = fetch_package(offer.url, package, progress); !fetched) {
      return std::unexpected(fetched.error());
    }
    if (auto verified = verify_as_offered(package, offer, *signature); !verified) {
      return std::unexpected(verified.error());
    }
    // The shared pointer travels with the result, so the package stays on disk until the last copy
    // of the DownloadedUpdate is gone.
    return DownloadedUpdate{offer, package, *staging};
  }

  Result<void> install(const DownloadedUpdate& update) override {
    // Held for the whole install, so restart cannot swap in a folder that is still being cleared
    // or filled.
    std::lock_guard lock(mutex_);
    // The caller's value is checked again: only a package signed with the
    // build's key, as the version offered, reaches the folder beside the
    // install.
    auto signature = offered_signature(update.offer);
    if (!signature) return std::unexpected(signature.error());
    if (auto verified = verify_as_offered(update.package, update.offer, *signature); !verified) {
      return std::unexpected(verified.error());
    }
    // Cleared before the staged folder is touched: if a later step fails, restart runs the present
    // install and does not swap in a half-written one.
    staged_ = false;
    std::error_code error;
    fs::remove_all(layout_.staged_dir, error);
    if (error)
      return fail(ErrorCode::Io, "cannot clear " + layout_.staged_dir.string() + ": " + error.message());
    if (auto extracted = extract_update_archive(update.package, layout_.staged_dir, config_.extract_limits);
        !extracted) {
      return std::unexpected(extracted.error());
    }
    // The signature covers the archive, while this looks at what came out of it. A folder that
    // fails is removed again and staged_ stays false.
    if (auto holds = check_staged_folder(update.offer.version); !holds) {
      fs::remove_all(layout_.staged_dir, error);
      return holds;
    }
    staged_ = true;
    return {};
  }

  Result<void> restart(const std::vector<std::string>& args,
                       std::function<void()> release_instance_lock) override {
    std::lock_guard lock(mutex_);
    // A successful exec replaces this process, so control comes back here only with an error, and
    // restart has no success value to return.
    Error failure =
        restart_application(layout_, staged_, args, {std::move(release_instance_lock), exec_program});
    return std::unexpected(std::move(failure));
  }

 private:
  // The offer's signature, refused (Signature) when it is malformed or made
  // with another key, and (Version) when it does not name the offer.
  Result<MinisignSignature> offered_signature(const UpdateOffer& offer) const {
    auto signature = parse_feed_signature(offer.signature);
    // The parse error is wrapped anew, so that its message starts with the prefix
    // update_refusal_of recognises.
    if (!signature) return refuse_update(UpdateRefusal::Signature, signature.error().message);
    // A cheap comparison that spares a pointless download; the proof that the key made the
    // signature comes later, from verify_minisign.
    if (signature->key_id != key_.key_id) return refuse_update(UpdateRefusal::Signature, "signed with another key");
    if (auto named = check_offer_is_signed_as(offer, *signature, config_.current_version); !named) {
      return std::unexpected(named.error());
    }
    return signature;
  }

  // The package verified, and then what the signature says of it (its
  // trusted comment, now the signer's word) checked against the offer.
  Result<void> verify_as_offered(const fs::path& package, const UpdateOffer& offer,
                                 const MinisignSignature& signature) const {
    if (auto verified = verify_minisign(package, signature, key_); !verified) return verified;
    return check_offer_is_signed_as(offer, signature, config_.current_version);
  }

  // The staged folder is the program of the offered version.
  Result<void> check_staged_folder(std::string_view version) const {
    const fs::path program = layout_.staged_dir / kUpdateProgramName;
    // symlink_status does not follow links, so a link under the program's name is refused even
    // when it points to an executable. access alone would follow it.
    if (!fs::is_regular_file(fs::symlink_status(program)) || ::access(program.c_str(), X_OK) != 0) {
      return fail(ErrorCode::InvalidArgument, fmt::format("update package holds no {}", kUpdateProgramName));
    }
    return check_package_manifest(layout_.staged_dir, version);
  }

  updater_http::GetOptions http_options(std::uint64_t max_bytes) const {
    updater_http::GetOptions options;
    options.allow_loopback_http = config_.allow_loopback_http;
    options.user_agent = config_.user_agent;
    options.connect_timeout_s = config_.connect_timeout_s;
    options.floor_window_s = config_.floor_window_s;
    options.max_bytes = max_bytes;
    return options;
  }

  Result<void> fetch_package(const std::string& url, const fs::path& file, const DownloadProgress& progress) {
    // O_EXCL makes the open fail if the name already exists, so an existing file is never written
    // over, and mode 0600 keeps the package to this user.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      return fail(ErrorCode::Io, fmt::format("cannot write {}: {}", file.string(), std::strerror(errno)));
    const updater_http::Sink sink{
        [&progress](std::optional<std::uint64_t> length) {
          if (progress) progress({DownloadEvent::Kind::Started, length, 0});
        },
        [&progress, fd](std::string_view piece) {
          if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) return false;
          // Reports the size of this piece, not a running total: pieces of 1000 and 500 bytes
          // arrive as 1000 and 500, and the receiver adds them up.
          if (progress) progress({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
          return true;
        }};
    auto got = updater_http::get(url, http_options(config_.max_package_bytes), sink);
    // Closed before either result is looked at, so the descriptor is released on failure too. The
    // result of close matters because a delayed write error can surface there; a transfer error is
    // still reported first.
    const bool closed = ::close(fd) == 0;
    if (!got) return with_context("update package", got.error());
    if (!closed) return fail(ErrorCode::Io, "cannot write " + file.string());
    // Finished means that the bytes have arrived. Verification comes afterwards, so download can
    // still fail once this event is sent.
    if (progress) progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
    return {};
  }

  // Must stay declared before layout_: members are initialised in this order, and layout_ is
  // computed from config_.install_dir.
  const UpdaterConfig config_;
  const MinisignPublicKey key_;
  const InstallLayout layout_;
  std::mutex mutex_;  // install and restart
  bool staged_ = false;
};

}  // namespace

Result<std::shared_ptr<Updater>> create_updater(UpdaterConfig config) {
  auto key = parse_minisign_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  if (auto allowed = check_update_url(config.endpoint, config.allow_loopback_http); !allowed) {
    return std::unexpected(allowed.error());
  }
  // check_offer_is_signed_as refuses every offer when the running version does not parse, so such
  // a configuration is turned down at the start.
  if (!parse_semantic_version(config.current_version)) {
    return fail(ErrorCode::InvalidArgument, "updater: the running version is not a semantic version");
  }
  // An empty folder would make install_layout_of name its side folders relative to the working
  // directory.
  if (config.install_dir.empty()) return fail(ErrorCode::InvalidArgument, "updater: no install folder");
  return std::make_shared<RealUpdater>(std::move(config), *key);
}

}  // namespace platform
