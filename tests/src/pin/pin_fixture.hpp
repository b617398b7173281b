// SPDX-License-Identifier: MIT
#pragma once
// A pin back end on the fakes: the fake main loop and application, a holder
// whose ports the test sets, and the end-to-end report read back as records.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/image_data.hpp"
#include "pin/pin_cursor_poll.hpp"
#include "pin/pin_host.hpp"
#include "platform/fake/capture_fakes.hpp"
#include "platform/fake/fake_app.hpp"
#include "test_support/env_guard.hpp"
#include "test_support/temp_dir.hpp"

namespace tarvio::pin::host::testing {

// Builds a pin back end on fakes and gives tests direct access to its state. The test changes a
// shared set of port values, the ports made from it answer the holder's questions, and the fixture
// reads results back from the store, the report file and the fake window. The values sit behind a
// mutex and are shared by pointer, so the ports can outlast the test's own reference. Scripts
// appear only once the loop has been drained.
struct PortValues {
  std::mutex mutex;
  core::config::Settings settings;
  std::optional<LastCapture> last_capture;
  std::vector<core::capture::MonitorInfo> monitors{{0, 0, 1920, 1080, 1, 1.0}};
  std::vector<Rect> windows;
  bool app_ready = true;
  std::optional<std::string> chosen_path;
  int dialogs = 0;
};

// The lambdas keep the values alive through the shared pointer, but app is a bare pointer and must
// outlive the ports. Values are read on each call, so a test can change them after the holder is
// built.
inline PinPorts fake_ports(std::shared_ptr<PortValues> v, platform::App* app) {
  PinPorts ports;
  ports.settings = [v] {
    std::lock_guard lock(v->mutex);
    return v->settings;
  };
  ports.last_capture = [v] {
    std::lock_guard lock(v->mutex);
    return v->last_capture;
  };
  ports.monitors = [v] {
    std::lock_guard lock(v->mutex);
    return v->monitors;
  };
  ports.windows = [v] {
    std::lock_guard lock(v->mutex);
    return v->windows;
  };
  ports.clipboard = [] { return platform::create_clipboard(); };
  ports.app_handle = [v, app]() -> platform::App* { return v->app_ready ? app : nullptr; };
  // Ignores the request, counts the call and answers with the path the test set, or with none.
  ports.choose_save_path = [v](const core::saving::SaveDialogRequest&) {
    std::lock_guard lock(v->mutex);
    ++v->dialogs;
    return v->chosen_path;
  };
  return ports;
}

class PinTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the holder already exists when the fakes are reset and
  // the environment is set. The unset calls keep variables inherited from the shell from steering
  // a test.
  PinTest() {
    platform::fake::reset();
    env.set("E2E_REPORT", (dir / "report.jsonl").string());
    env.unset("E2E");
    env.unset("E2E_PIN_CURSOR");
    env.unset("E2E_PIN_TEXT");
    env.unset("E2E_EMPTY_CLIPBOARD");
    env.unset("E2E_SAVE_DIR");
    env.unset("E2E_PIN_HOST_ON_SCREEN");
    holder.poll->set_interval(std::chrono::milliseconds(1));
  }
  ~PinTest() override {
    // The poll must stop first so that it can queue nothing more. Draining then runs leftover
    // tasks while the holder and the app still exist, since members are destroyed after this body.
    holder.poll->stop_and_join();
    loop.drain();
  }

  // Every report line, in order.
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    // The file is read afresh on each call. If nothing has been reported it may not exist, and the
    // result is then empty.
    std::ifstream in(dir / "report.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::vector<nlohmann::json> records(std::string_view event) const {
    std::vector<nlohmann::json> out;
    for (auto& r : records()) {
      if (r["event"] == event) out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (auto& r : records()) out.push_back(r["event"]);
    return out;
  }

  PinStore store() const {
    std::lock_guard lock(holder.store->mutex);
    return holder.store->value;
  }
  template <typename Edit>
  void edit_store(Edit edit) {
    // The edit runs while the store's lock is held, so it should work only on the value it is
    // given and not call store() or edit_store().
    std::lock_guard lock(holder.store->mutex);
    edit(holder.store->value);
  }

  // A live pin, with a host window when `with_window`.
  PinRecord add_pin(const std::string& id, Rect bounds, std::int64_t z, bool with_window = true) {
    PinRecord pin;
    pin.id = id;
    pin.dataUrl = SharedText("data:image/png;base64,AAAA");
    pin.width = bounds.width;
    pin.height = bounds.height;
    pin.language = "en";
    pin.bounds = bounds;
    pin.zIndex = z;
    pin.transformOrigin = {bounds.width / 2.0, bounds.height / 2.0};
    edit_store([&](PinStore& s) {
      s.pins[id] = pin;
      // Keeps the next number above every zIndex added here, so a later raise lands on top: adding
      // z 4 makes next_z at least 5.
      s.next_z = std::max(s.next_z, z + 1);
      // Later pins share the first window. Its instance id is stored beside the label because a
      // replacement window can carry the same label.
      if (with_window && !s.host_label) {
        platform::WindowOptions options;
        options.label = "pin-host";
        auto window = app.build_window(options);
        s.host_label = "pin-host";
        s.host_instance = (*window)->instance_id();
      }
    });
    return pin;
  }

  // Null when no window was built or after it has been destroyed.
  std::shared_ptr<platform::fake::FakeWindow> host_window() { return app.fake_window("pin-host"); }

  // The scripts pushed to the page, after running what is queued.
  std::vector<std::string> pushed() {
    // Pushes wait in the loop's queue. The list returned is cumulative, so tests compare sizes or
    // take the last entry.
    loop.drain();
    auto window = host_window();
    return window ? window->scripts : std::vector<std::string>{};
  }

  test_support::TempDir dir;
  test_support::EnvGuard env;
  platform::fake::FakeMainLoop loop;
  platform::fake::FakeApp app;
  std::shared_ptr<PortValues> values = std::make_shared<PortValues>();
  // Declared last because it is built from values and app, and so it is also destroyed before
  // them.
  PinStateHolder holder{fake_ports(values, &app)};
};

// A solid w × h picture as PNG bytes.
inline std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h, std::uint8_t r = 10, std::uint8_t g = 20,
                                        std::uint8_t b = 30, std::uint8_t a = 255) {
  core::image_codec::RgbaImage image{w, h, {}};
  // Appends four bytes per pixel, so a 2 × 3 picture holds 24 bytes.
  for (std::uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
  std::vector<std::uint8_t> out;
  (void)core::image_codec::encode_png_into(image.rgba.data(), w, h, {core::image_codec::PngColour::Rgba, 1}, out);
  return out;
}

}  // namespace tarvio::pin::host::testing
