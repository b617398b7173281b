// SPDX-License-Identifier: MIT
#include "platform/backdrop.hpp"

#include <algorithm>
#include <mutex>

#include "platform/idle_pages.hpp"

namespace platform {
namespace {

// A display or two of frames: enough for every overlay of one snip.
constexpr std::size_t kPooled = 4;

std::mutex g_pool_mutex;
std::vector<std::vector<std::uint32_t>>& pool() {
  static auto* buffers = new std::vector<std::vector<std::uint32_t>>;  // outlives late holders
  return *buffers;
}

// A pooled buffer of at least n words (the best fitting one), else a new one.
std::vector<std::uint32_t> take_buffer(std::size_t n) {
  {
    std::lock_guard lock(g_pool_mutex);
    auto& buffers = pool();
    auto best = buffers.end();
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
      if (it->size() >= n && (best == buffers.end() || it->size() < best->size())) best = it;
    }
    if (best != buffers.end()) {
      auto buffer = std::move(*best);
      buffers.erase(best);
      return buffer;
    }
  }
  return std::vector<std::uint32_t>(n);
}

}  // namespace

std::shared_ptr<const Backdrop> Backdrop::from_rgba(const std::uint8_t* rgba, std::uint32_t width,
                                                    std::uint32_t height) {
  const std::size_t n = std::size_t{width} * height;
  auto buffer = take_buffer(n);
  std::uint32_t* out = buffer.data();
  for (std::size_t i = 0; i < n; ++i, rgba += 4) {
    out[i] = std::uint32_t{rgba[0]} << 16 | std::uint32_t{rgba[1]} << 8 | rgba[2];
  }
  return std::shared_ptr<const Backdrop>(new Backdrop(std::move(buffer), width, height));
}

Backdrop::~Backdrop() {
  std::lock_guard lock(g_pool_mutex);
  auto& buffers = pool();
  if (buffers.size() < kPooled) {
    buffers.push_back(std::move(pixels_));
    return;
  }
  // Keep the largest buffers: a smaller frame fits in them, not the reverse.
  auto smallest = std::min_element(buffers.begin(), buffers.end(),
                                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  if (smallest->size() < pixels_.size()) *smallest = std::move(pixels_);
}

const ServerPicture* Backdrop::server_picture() const {
  std::lock_guard lock(server_mutex_);
  return server_.get();
}

void Backdrop::release_pooled_pages() {
  std::lock_guard lock(g_pool_mutex);
  // Ends too: a few megabytes the program keeps for nothing between snips,
  // for some 20 ms of the next reveal (within what a reveal may take).
  for (auto& buffer : pool()) release_idle_pages(buffer, IdleEnds::Release);
}

}  // namespace platform
