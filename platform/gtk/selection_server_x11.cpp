// SPDX-License-Identifier: MIT
#include "platform/gtk/selection_server_x11.hpp"

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/gtk/x11_connection.hpp"

namespace platform::x11 {
namespace {
// Serves the clipboard to other X11 clients from one small window. own claims the selection and
// stores shared content; pump then reads events, and each request goes through convert, which
// writes the data onto the requestor's property before the SelectionNotify reply is sent. Data
// larger than one chunk becomes an entry in the transfer map, moved forward each time the
// requestor deletes the property. The caller has to keep calling pump, and next_deadline tells it
// when a stalled transfer falls due, ten seconds after its last step.
constexpr auto kTransferIdle = std::chrono::seconds(10);
}

SelectionServer::SelectionServer(Display* display) : display_(display) {
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
  // server_time waits for a PropertyNotify on this window and would block for good without this
  // mask.
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = atom(display_, "CLIPBOARD");
  targets_ = atom(display_, "TARGETS");
  timestamp_ = atom(display_, "TIMESTAMP");
  multiple_ = atom(display_, "MULTIPLE");
  incr_ = atom(display_, "INCR");
  png_ = atom(display_, "image/png");
  utf8_ = atom(display_, "UTF8_STRING");
  string_ = XA_STRING;
  text_ = atom(display_, "TEXT");
  text_plain_ = atom(display_, "text/plain");
  text_plain_utf8_ = atom(display_, "text/plain;charset=utf-8");
  time_probe_ = atom(display_, "_TARVIO_TIME");
  // The extended size is 0 where the server lacks BIG-REQUESTS, so the plain limit steps in. With
  // 65535 units a chunk is 65535 * 4 - 1024 = 261116 bytes; with 4194303 units the cap of 1048576
  // applies.
  long max_request = XExtendedMaxRequestSize(display_);
  if (max_request == 0) max_request = XMaxRequestSize(display_);
  // A request is counted in 4-byte units; leave room for the header.
  chunk_ = std::min<std::size_t>(std::size_t(max_request) * 4 - 1024, 1 << 20);
}

SelectionServer::~SelectionServer() { XDestroyWindow(display_, window_); }

// The server's time, from the PropertyNotify of an empty append: ownership
// needs a real timestamp so that TIMESTAMP answers and ownership races are
// decided correctly.
Time SelectionServer::server_time() {
  XChangeProperty(display_, window_, time_probe_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  // Blocks until the matching event arrives and takes only that one off the queue; requests that
  // come in meanwhile stay there for pump.
  XIfEvent(
      display_, &event,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* self = reinterpret_cast<SelectionServer*>(arg);
        return e->type == PropertyNotify && e->xproperty.window == self->window_ &&
               e->xproperty.atom == self->time_probe_;
      },
      reinterpret_cast<XPointer>(this));
  return event.xproperty.time;
}

bool SelectionServer::own(std::shared_ptr<const ClipboardContent> content) {
  acquired_ = server_time();
  XSetSelectionOwner(display_, clipboard_, window_, acquired_);
  // The server ignores a claim dated before the last ownership change without reporting an error,
  // so only asking back shows whether it took effect.
  if (XGetSelectionOwner(display_, clipboard_) != window_) {
    content_.reset();
    return false;
  }
  content_ = std::move(content);
  return true;
}

void SelectionServer::pump() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
  auto now = std::chrono::steady_clock::now();
  // Runs after the queue is drained, so that a deletion already waiting renews its transfer's
  // deadline first.
  std::erase_if(transfers_, [&](const auto& entry) { return entry.second.deadline < now; });
}

std::optional<std::chrono::steady_clock::time_point> SelectionServer::next_deadline() const {
  std::optional<std::chrono::steady_clock::time_point> soonest;
  for (const auto& [key, transfer] : transfers_)
    if (!soonest || transfer.deadline < *soonest) soonest = transfer.deadline;
  return soonest;
}

void SelectionServer::handle(XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      answer_request(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == clipboard_ && event.xselectionclear.window == window_)
        content_.reset();  // running INCR transfers keep their own reference
      break;
    case PropertyNotify:
      // Our own writes to the requestor raise PropertyNotify too, as PropertyNewValue; acting on
      // those would overwrite a chunk before it is read.
      if (event.xproperty.state == PropertyDelete)
        continue_transfer(event.xproperty.window, event.xproperty.atom);
      break;
    case DestroyNotify:
      std::erase_if(transfers_,
                    [&](const auto& entry) { return entry.first.first == event.xdestroywindow.window; });
      break;
    default:
      break;
  }
}

void SelectionServer::answer_request(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  // Obsolete clients name no property: the target doubles as one.
  Atom property = request.property == None ? request.target : request.property;
  reply.property = None;
  // A request dated before we took ownership was meant for an earlier owner; CurrentTime carries
  // no date and passes. A refused request still gets its reply, with property None, so the
  // requestor is not left waiting.
  bool ours = content_ && request.selection == clipboard_ &&
              (request.time == CurrentTime || request.time >= acquired_);
  if (ours) {
    ErrorTrap trap(display_);
    reply.property = convert(request, request.requestor, property);
    if (trap.sync_error() != 0) reply.property = None;  // requestor vanished
  }
  ErrorTrap trap(display_);
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

// Writes the answer for one target onto the requestor; the property on
// success, None when the target is not offered.
Atom SelectionServer::convert(const XSelectionRequestEvent& request, Window requestor, Atom property) {
  const Atom target = request.target;
  const bool has_text = content_->text.has_value();
  const bool has_png = content_->png.has_value();
  if (target == targets_) {
    std::vector<Atom> list = {targets_, timestamp_};
    if (has_png) list.push_back(png_);
    if (has_text) list.insert(list.end(), {utf8_, string_, text_, text_plain_utf8_, text_plain_});
    XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
    return property;
  }
  if (target == timestamp_) {
    // Xlib takes format 32 data as an array of long, even where long has 64 bits.
    long time = long(acquired_);
    XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
    return property;
  }
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  Atom type = target;
  if (target == png_ && has_png) {
    data = content_->png->data();
    size = content_->png->size();
  } else if (has_text && (target == utf8_ || target == string_ || target == text_ || target == text_plain_ ||
                          target == text_plain_utf8_)) {
    data = reinterpret_cast<const std::uint8_t*>(content_->text->data());
    size = content_->text->size();
    // TEXT leaves the encoding to the owner, so the reply has to name a concrete type.
    type = target == text_ ? utf8_ : target;
  } else {
    return None;
  }
  if (size <= chunk_) {
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace, data, int(size));
    return property;
  }
  // Too large for one request: announce INCR and send chunks each time the
  // requestor deletes the property.
  XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
  // Property events were selected before this write, so the deletion of the announcement, which
  // calls for the first chunk, cannot be missed.
  long announced = long(size);
  XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&announced), 1);
  // The raw data pointer stays valid only through the content reference stored beside it, since
  // own may replace content_ midway. A repeated request for the same window and property starts
  // over from byte 0.
  transfers_[{requestor, property}] =
      Transfer{content_, data, size, 0, type, std::chrono::steady_clock::now() + kTransferIdle};
  return property;
}

void SelectionServer::continue_transfer(Window requestor, Atom property) {
  auto it = transfers_.find({requestor, property});
  if (it == transfers_.end()) return;
  Transfer& t = it->second;
  // With chunks of 1048576, a text of 2500000 bytes goes out as 1048576, 1048576, 402848 and
  // finally 0 bytes, one write per deletion.
  std::size_t n = std::min(chunk_, t.size - t.sent);
  ErrorTrap trap(display_);
  XChangeProperty(display_, requestor, property, t.type, 8, PropModeReplace, t.data + t.sent, int(n));
  t.deadline = std::chrono::steady_clock::now() + kTransferIdle;
  bool done = n == 0;  // the empty chunk ends the transfer
  t.sent += n;
  if (done || trap.sync_error() != 0) {
    transfers_.erase(it);
    bool still_used = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const auto& e) { return e.first.first == requestor; });
    // The event mask belongs to the window, not to one property: clearing it while another
    // transfer to this window runs would stall that one.
    if (!still_used) XSelectInput(display_, requestor, NoEventMask);
  }
  XFlush(display_);
}

}  // namespace platform::x11
