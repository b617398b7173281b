// SPDX-License-Identifier: MIT
#include "platform/accessibility_status.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

// Starts the session's accessibility bus (as a GTK application would) so the
// switch can be read and written; our code itself never starts it.
bool start_accessibility_bus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    ADD_FAILURE() << "no D-Bus session bus (run inside scripts/xsession): " << (error ? error->message : "");
    g_clear_error(&error);
    return false;
  }
  // The bus daemon also replies with success when the service is already running, so a repeated
  // start is fine. The call waits at most 5000 ms.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "StartServiceByName",
                                                g_variant_new("(su)", "org.a11y.Bus", 0u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    ADD_FAILURE() << "org.a11y.Bus cannot be started: install at-spi2-core (" << (error ? error->message : "")
                  << ")";
    g_clear_error(&error);
  } else {
    g_variant_unref(reply);
  }
  // Gives back the reference g_bus_get_sync returned, on the failed call's path too.
  g_object_unref(bus);
  // The reply may already be released here; its pointer is only compared with null, not read.
  return reply != nullptr;
}

TEST(AccessibilityStatus, SwitchIsReadAndWrittenOnTheAccessibilityBus) {
  ASSERT_TRUE(start_accessibility_bus());
  auto status = platform::create_accessibility_status();
  const auto before = status->is_enabled();
  // Must hold before going on, as the lines below dereference the value.
  ASSERT_TRUE(before.has_value());

  // Flipping and then writing back tests both directions and leaves the session's switch as it was
  // found. These are EXPECTs so that a failed check does not skip the write that restores it.
  EXPECT_TRUE(status->set_enabled(!*before));
  EXPECT_EQ(status->is_enabled(), !*before);
  EXPECT_TRUE(status->set_enabled(*before));
  EXPECT_EQ(status->is_enabled(), *before);
  EXPECT_EQ(status->screen_reader_enabled(), false) << "no screen reader runs in the test session";
}

}  // namespace
