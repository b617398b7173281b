// SPDX-License-Identifier: MIT
// Root-window capture. The object is confined to the thread that uses it: its
// X connection and its shared-memory segment live as long as it does, so a
// repeated capture touches no fresh memory. The root's size is asked for on
// every capture, because it changes under the kept connection.
#include "platform/gtk/screen_capture_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "platform/gtk/x11_connection.hpp"
#include "platform/gtk/x11_image_request.hpp"
#include "platform/huge_page_buffer.hpp"

namespace platform {
namespace {

struct Clip {
  int x, y;                  // root coordinates of the visible part
  unsigned width, height;    // its size; 0 when nothing is on screen
  std::uint32_t out_x, out_y;  // where it lands in the result
};

Clip clip_to_root(std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h, std::int64_t root_w,
                  std::int64_t root_h) {
  std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
  std::int64_t right = std::min<std::int64_t>(x + w, root_w), bottom = std::min<std::int64_t>(y + h, root_h);
  if (right <= left || bottom <= top) return {0, 0, 0, 0, 0, 0};
  return {int(left), int(top), unsigned(right - left), unsigned(bottom - top), std::uint32_t(left - x),
          std::uint32_t(top - y)};
}

unsigned shift_of(unsigned long mask) {
  unsigned s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

void bgrx_to_rgba(const std::uint8_t* src, unsigned pixels, std::uint8_t* dst) {
  for (unsigned col = 0; col < pixels; ++col, src += 4, dst += 4) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = 255;
  }
}

// Converts the server image into its place in the RGBA result.
void copy_pixels(XImage* image, const Clip& clip, std::uint32_t out_width, std::uint8_t* out) {
  const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                    image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
  for (unsigned row = 0; row < clip.height; ++row) {
    std::uint8_t* dst = out + (std::size_t(clip.out_y + row) * out_width + clip.out_x) * 4;
    if (bgrx) {
      bgrx_to_rgba(reinterpret_cast<const std::uint8_t*>(image->data) + std::size_t(row) * image->bytes_per_line,
                   clip.width, dst);
      continue;
    }
    // Any other visual: slow but correct, through the masks.
    const unsigned rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    auto scale = [](unsigned long v, unsigned long mask_at_zero) {
      return mask_at_zero ? std::uint8_t(v * 255 / mask_at_zero) : std::uint8_t(0);
    };
    for (unsigned col = 0; col < clip.width; ++col, dst += 4) {
      unsigned long p = XGetPixel(image, int(col), int(row));
      dst[0] = scale((p & image->red_mask) >> rs, image->red_mask >> rs);
      dst[1] = scale((p & image->green_mask) >> gs, image->green_mask >> gs);
      dst[2] = scale((p & image->blue_mask) >> bs, image->blue_mask >> bs);
      dst[3] = 255;
    }
  }
}

// A grab read straight from the server as B G R X words, the visible part
// only; rows() makes RGBA of them and black of the rest.
class BgrxGrab final : public ScreenGrab {
 public:
  BgrxGrab(std::uint32_t width, std::uint32_t height, const Clip& clip, HugePageBuffer pixels)
      : ScreenGrab(width, height), clip_(clip), pixels_(std::move(pixels)) {}

  void rows(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t>& rgba) const override {
    static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
    const std::size_t row_bytes = std::size_t{width()} * 4;
    rgba.resize(count * row_bytes);
    for (std::uint32_t row = first; row < first + count; ++row) {
      std::uint8_t* dst = rgba.data() + (row - first) * row_bytes;
      const bool shown = row >= clip_.out_y && row - clip_.out_y < clip_.height;
      const std::size_t left = shown ? std::size_t{clip_.out_x} * 4 : row_bytes;
      const std::size_t right = shown ? left + std::size_t{clip_.width} * 4 : row_bytes;
      for (std::size_t at = 0; at < left; at += 4) std::memcpy(dst + at, kBlack, 4);
      for (std::size_t at = right; at < row_bytes; at += 4) std::memcpy(dst + at, kBlack, 4);
      if (shown)
        bgrx_to_rgba(pixels_.data() + std::size_t{row - clip_.out_y} * clip_.width * 4, clip_.width, dst + left);
    }
  }

 private:
  Clip clip_;
  HugePageBuffer pixels_;
};

class X11ScreenCapture final : public ScreenCapture {
 public:
  explicit X11ScreenCapture(bool use_shm) : want_shm_(use_shm) {}
  ~X11ScreenCapture() override { release_shm(); }

 protected:
  // The root window's geometry, from the server: Xlib's own copy in the
  // Screen record keeps the size the connection was opened with unless RandR
  // events are read and applied, and this connection reads no events.
  Result<Extent> screen_extent_impl() override {
    if (!connect()) return fail(ErrorCode::Unavailable, "cannot open the X display");
    Display* dpy = display_.get();
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, DefaultRootWindow(dpy), &root_return, &x, &y, &width, &height, &border, &depth))
      return fail(ErrorCode::Failed, "cannot read the root window's size");
    return Extent{0, 0, width, height};
  }

  Result<void> capture_impl(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                            const Extent& screen, std::vector<std::uint8_t>& rgba) override {
    Clip clip = clip_to_root(x, y, width, height, screen.width, screen.height);
    if (clip.width == 0) return {};
    Window root = DefaultRootWindow(display_.get());
    if (shm_ok_ && capture_shm(root, clip, width, rgba.data())) return {};
    return capture_plain(root, clip, width, rgba.data());
  }

  // The visible part straight from the server into memory of the grab's
  // own; where the screen's pixels are not B G R X words, or nothing of the
  // rectangle is on it, capture()'s RGBA picture.
  Result<std::unique_ptr<const ScreenGrab>> grab_impl(std::int64_t x, std::int64_t y, std::uint32_t width,
                                                      std::uint32_t height, const Extent& screen) override {
    const Clip clip = clip_to_root(x, y, width, height, screen.width, screen.height);
    if (clip.width == 0) return ScreenCapture::grab_impl(x, y, width, height, screen);
    auto read = x11::read_root_bgrx(clip.x, clip.y, clip.width, clip.height);
    if (!read && read.error().code == ErrorCode::Unavailable) return ScreenCapture::grab_impl(x, y, width, height, screen);
    if (!read) return std::unexpected(read.error());
    return std::make_unique<BgrxGrab>(width, height, clip, std::move(*read));
  }

 public:
  Result<Position> pointer_position() override {
    if (!connect()) return fail(ErrorCode::Unavailable, "cannot open the X display");
    Display* dpy = display_.get();
    Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask))
      return fail(ErrorCode::Failed, "the pointer is on another screen");
    return Position{root_x, root_y};
  }

 private:
  bool connect() {
    if (display_) return true;
    display_ = x11::open_display();
    if (!display_) return false;
    shm_ok_ = want_shm_ && XShmQueryExtension(display_.get());
    return true;
  }

  bool capture_shm(Window root, const Clip& clip, std::uint32_t out_width, std::uint8_t* out) {
    Display* dpy = display_.get();
    if (!prepare_shm(clip.width, clip.height)) return false;
    x11::ErrorTrap trap(dpy);
    Bool got = XShmGetImage(dpy, root, image_, clip.x, clip.y, AllPlanes);
    if (!got || trap.sync_error() != 0) return false;
    copy_pixels(image_, clip, out_width, out);
    return true;
  }

  Result<void> capture_plain(Window root, const Clip& clip, std::uint32_t out_width, std::uint8_t* out) {
    Display* dpy = display_.get();
    x11::ErrorTrap trap(dpy);
    XImage* image = XGetImage(dpy, root, clip.x, clip.y, clip.width, clip.height, AllPlanes, ZPixmap);
    int code = trap.sync_error();
    if (!image) {
      return fail(ErrorCode::Failed, code ? fmt::format("XGetImage failed: {}", x11::error_text(dpy, code))
                                          : std::string("XGetImage failed"));
    }
    copy_pixels(image, clip, out_width, out);
    XDestroyImage(image);
    return {};
  }

  // One segment, grown when a larger rectangle is asked for; the XImage header
  // is rebuilt for every size.
  bool prepare_shm(unsigned width, unsigned height) {
    Display* dpy = display_.get();
    if (image_ && image_->width == int(width) && image_->height == int(height)) return true;
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    Screen* screen = DefaultScreenOfDisplay(dpy);
    XImage* image = XShmCreateImage(dpy, DefaultVisualOfScreen(screen), DefaultDepthOfScreen(screen), ZPixmap,
                                    nullptr, &shm_, width, height);
    if (!image) return shm_ok_ = false;
    std::size_t bytes = std::size_t(image->bytes_per_line) * height;
    if (bytes > segment_size_) {
      release_segment();
      if (!attach_segment(bytes)) {
        image->data = nullptr;
        XDestroyImage(image);
        return shm_ok_ = false;
      }
    }
    image->data = shm_.shmaddr;
    image_ = image;
    return true;
  }

  bool attach_segment(std::size_t bytes) {
    Display* dpy = display_.get();
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    shm_.shmid = id;
    shm_.shmaddr = static_cast<char*>(address);
    shm_.readOnly = False;
    x11::ErrorTrap trap(dpy);
    Bool attached = XShmAttach(dpy, &shm_);
    bool ok = attached && trap.sync_error() == 0;
    // Marked for removal at once: the kernel frees it when both sides detach,
    // even if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!ok) {
      shmdt(shm_.shmaddr);
      shm_ = {};
      return false;
    }
    segment_size_ = bytes;
    return true;
  }

  void release_segment() {
    if (!segment_size_) return;
    XShmDetach(display_.get(), &shm_);
    XSync(display_.get(), False);
    shmdt(shm_.shmaddr);
    shm_ = {};
    segment_size_ = 0;
  }

  void release_shm() {
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (display_) release_segment();
  }

  bool want_shm_;
  bool shm_ok_ = false;
  x11::DisplayPtr display_;
  XShmSegmentInfo shm_{};
  std::size_t segment_size_ = 0;
  XImage* image_ = nullptr;
};

}  // namespace

std::unique_ptr<ScreenCapture> create_x11_screen_capture(bool use_shared_memory) {
  return std::make_unique<X11ScreenCapture>(use_shared_memory);
}

std::unique_ptr<ScreenCapture> create_screen_capture() { return create_x11_screen_capture(true); }

}  // namespace platform
