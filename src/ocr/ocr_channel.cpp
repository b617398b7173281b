// SPDX-License-Identifier: MIT
#include "ocr/ocr_channel.hpp"

namespace tarvio::ocr {

OcrSender::~OcrSender() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  state_->sender_open = false;
  state_->changed.notify_all();
}

bool OcrSender::send(OcrResult result) {
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_open || !state_->sender_open || state_->value) return false;
  state_->value = std::move(result);
  state_->changed.notify_all();
  return true;
}

OcrReceiver::~OcrReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_open = false;
}

OcrReceiver::Wait OcrReceiver::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  const bool settled = state_->changed.wait_until(
      lock, deadline, [this] { return state_->value.has_value() || !state_->sender_open; });
  if (state_->value) return {Outcome::Received, std::move(state_->value)};
  // Past the deadline nothing is taken any more: a later send fails, so the
  // sender learns its result came too late.
  if (!settled) state_->receiver_open = false;
  return {settled ? Outcome::Closed : Outcome::TimedOut, std::nullopt};
}

std::pair<OcrSender, OcrReceiver> make_ocr_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {OcrSender(state), OcrReceiver(state)};
}

}  // namespace tarvio::ocr
