// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "ocr/ocr_result.hpp"

// A one-shot channel carrying one OcrResult from the "ocr-worker" thread to
// the command that waits for it. Either end may go away first: a send into a
// channel whose receiver left fails, and a receiver learns when the sender
// left without sending. Each end belongs to one thread.
namespace tarvio::ocr {

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<OcrResult> value;  // guarded by mutex
  bool sender_open = true;         // guarded by mutex
  bool receiver_open = true;       // guarded by mutex
};
}  // namespace detail

class OcrSender {
 public:
  explicit OcrSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  OcrSender(OcrSender&&) noexcept = default;
  OcrSender& operator=(OcrSender&&) = delete;
  OcrSender(const OcrSender&) = delete;
  ~OcrSender();
  // False (and the result dropped) when the receiver is gone or a result was
  // already sent.
  bool send(OcrResult result);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class OcrReceiver {
 public:
  explicit OcrReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  OcrReceiver(OcrReceiver&&) noexcept = default;
  OcrReceiver(const OcrReceiver&) = delete;
  ~OcrReceiver();

  // A wait that times out closes this end: nothing sent later is taken.
  enum class Outcome { Received, TimedOut, Closed };
  struct Wait {
    Outcome outcome;
    std::optional<OcrResult> result;
  };
  Wait wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<OcrSender, OcrReceiver> make_ocr_channel();

}  // namespace tarvio::ocr
