// SPDX-License-Identifier: MIT
#pragma once

#ifndef TARVIO_GTK_LAYER
#error "platform/gtk headers belong to the GTK layer: include platform/<name>.hpp instead"
#endif
// Serves the CLIPBOARD selection from one X connection: TARGETS, TIMESTAMP,
// image/png and the text targets, with INCR for data larger than one request.
// Used by the clipboard thread and by the hand-off child of an exiting
// process; confined to the thread that runs it.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

struct ClipboardContent {
  std::optional<std::vector<std::uint8_t>> png;
  std::optional<std::string> text;
};

class SelectionServer {
 public:
  explicit SelectionServer(Display* display);
  ~SelectionServer();

  // Takes the clipboard with this content; false when the server refused.
  bool own(std::shared_ptr<const ClipboardContent> content);
  bool owns() const { return content_ != nullptr; }

  // Handles every queued event; owns() turns false once another program
  // takes the clipboard.
  void pump();
  // Until when the caller may sleep before pump() is due (running transfers
  // time out).
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const;

 private:
  struct Transfer {
    std::shared_ptr<const ClipboardContent> content;  // keeps the bytes alive
    const std::uint8_t* data;
    std::size_t size;
    std::size_t sent = 0;
    Atom type;
    std::chrono::steady_clock::time_point deadline;
  };

  void handle(XEvent& event);
  void answer_request(const XSelectionRequestEvent& request);
  Atom convert(const XSelectionRequestEvent& request, Window requestor, Atom property);
  void continue_transfer(Window requestor, Atom property);
  Time server_time();

  Display* display_;
  Window window_;
  Atom clipboard_, targets_, timestamp_, multiple_, incr_, png_, utf8_, string_, text_, text_plain_,
      text_plain_utf8_, time_probe_;
  std::size_t chunk_;
  Time acquired_ = CurrentTime;
  std::shared_ptr<const ClipboardContent> content_;
  std::map<std::pair<Window, Atom>, Transfer> transfers_;
};

}  // namespace platform::x11
