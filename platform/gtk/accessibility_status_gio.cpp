// SPDX-License-Identifier: MIT
#include <gio/gio.h>

#include "platform/accessibility_status.hpp"

namespace platform {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
// The bus answers at once, but starting it (the first call of a session
// without it) takes longer; the calls run off the main thread.
constexpr int kTimeoutMs = 3000;

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// Starts the bus when the session has none yet, as any application that
// publishes its tree would: the switch exists only while the bus runs.
VariantPtr call_properties(const char* method, GVariant* parameters, const GVariantType* reply_type) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kBusPath, "org.freedesktop.DBus.Properties", method,
                                                parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
                                                nullptr, &error);
  g_clear_error(&error);
  g_object_unref(bus);
  return VariantPtr(reply);
}

std::optional<bool> read_flag(const char* property) {
  auto reply = call_properties("Get", g_variant_new("(ss)", kStatusInterface, property), G_VARIANT_TYPE("(v)"));
  if (!reply) return std::nullopt;
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  VariantPtr value(boxed);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

class BusAccessibilityStatus final : public AccessibilityStatus {
 public:
  std::optional<bool> is_enabled() override { return read_flag("IsEnabled"); }

  bool set_enabled(bool on) override {
    auto reply = call_properties(
        "Set", g_variant_new("(ssv)", kStatusInterface, "IsEnabled", g_variant_new_boolean(on ? TRUE : FALSE)),
        nullptr);
    return reply != nullptr;
  }

  std::optional<bool> screen_reader_enabled() override { return read_flag("ScreenReaderEnabled"); }
};

}  // namespace

std::unique_ptr<AccessibilityStatus> create_accessibility_status() {
  return std::make_unique<BusAccessibilityStatus>();
}

}  // namespace platform
