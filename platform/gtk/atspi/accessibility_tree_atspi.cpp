// SPDX-License-Identifier: MIT
// The accessibility tree over the AT-SPI D-Bus protocol, on a private GDBus
// connection to the accessibility bus. Not libatspi: its bus connection is a
// process-wide singleton that GTK's own accessibility bridge shares and that
// the GTK main loop dispatches, so a walk from a pool thread would race the
// main thread inside the library. A private connection shares nothing; the
// window identity comes from a private X connection per call.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "platform/gtk/x11_connection.hpp"
#include "platform/accessibility_tree.hpp"
#include "platform/env.hpp"

namespace platform {
namespace {

// The role ids the element walk names are the protocol's.
static_assert(static_cast<int>(AccessibleRole::PushButton) == ATSPI_ROLE_PUSH_BUTTON);
// facts_from stores the role number from the bus unconverted, so a value that drifted from the
// protocol would silently match the wrong role. These checks stop the build instead.
static_assert(static_cast<int>(AccessibleRole::Frame) == ATSPI_ROLE_FRAME);
static_assert(static_cast<int>(AccessibleRole::Text) == ATSPI_ROLE_TEXT);
static_assert(static_cast<int>(AccessibleRole::Entry) == ATSPI_ROLE_ENTRY);
static_assert(static_cast<int>(AccessibleRole::Unknown) == ATSPI_ROLE_UNKNOWN);
static_assert(static_cast<int>(AccessibleRole::Application) == ATSPI_ROLE_APPLICATION);
static_assert(static_cast<int>(AccessibleRole::Static) == ATSPI_ROLE_STATIC);
static_assert(static_cast<int>(AccessibleRole::TitleBar) == ATSPI_ROLE_TITLE_BAR);
static_assert(static_cast<int>(AccessibleRole::PushButtonMenu) == ATSPI_ROLE_PUSH_BUTTON_MENU);

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
// An object reference with this path stands for "no object"; read_references drops it.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
// A bus round trip answers in well under a millisecond; an application that
// takes longer than this is treated as hung for that object.
constexpr int kCallTimeoutMs = 500;
// Objects whose facts are asked for at once; the bus limits the replies a
// connection may wait for.
constexpr std::size_t kBatchNodes = 256;
// Starting the registry takes longer than a call.
constexpr int kRegistryStartMs = 2000;

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectDeleter>;

// Copies the message before freeing the error and leaves the pointer null, so a later
// g_clear_error on it does nothing.
std::string take_error(GError*& error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Only the registry may be started by the call: it is a service of the
// accessibility bus that the first application normally starts.
VariantPtr call_sync(GDBusConnection* bus, const char* dest, const char* path, const char* iface,
                     const char* method, GVariant* params, const GVariantType* reply, std::string* failure = nullptr,
                     GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START, int timeout_ms = kCallTimeoutMs) {
  // A floating params is consumed by the call, whether it succeeds or not. The result is null on
  // an error, a timeout or a reply of another type than asked for; failure is written just in
  // those cases and may be null when the reason does not matter.
  GError* error = nullptr;
  GVariant* out =
      g_dbus_connection_call_sync(bus, dest, path, iface, method, params, reply, flags, timeout_ms, nullptr, &error);
  if (out == nullptr && failure != nullptr) *failure = take_error(error);
  g_clear_error(&error);
  return VariantPtr(out);
}

// Turns an array of (bus name, object path) pairs into ids. The & in the format borrows both
// strings from the array, so nothing is freed in the loop, and the array must outlive it.
std::vector<AccessibleId> read_references(GVariant* array) {
  std::vector<AccessibleId> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* bus = nullptr;
  const char* path = nullptr;
  while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path)) {
    if (std::strcmp(path, kNullPath) != 0) out.push_back({bus, path});
  }
  return out;
}

// ---- X11 ------------------------------------------------------------------

std::string text_property(Display* d, Window w, Atom property, Atom type) {
  // The length of 1024 counts 32-bit units, so at most 4096 bytes are read and a longer text is
  // cut there. A missing property, or one of another type than asked for, gives an empty string.
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && format == 8) {
    out.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return out;
}

Result<WindowIdentity> read_window(WindowHandle handle) {
  // X window ids fit in 32 bits; a larger handle is refused here, so that it cannot reach the
  // server as some other window's id.
  if (handle == 0 || handle > 0xFFFFFFFFu) return fail(ErrorCode::NotFound, fmt::format("no window {}", handle));
  auto display = x11::open_display();
  if (!display) return fail(ErrorCode::Unavailable, "no X display");
  Display* d = display.get();
  // Without a trap, Xlib's default error handler ends the process when the window has gone away. A
  // window that closes during the reads becomes NotFound instead.
  x11::ErrorTrap trap(d);
  const auto w = static_cast<Window>(handle);
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be the window manager's
  // frame. Translating the window's own (0, 0) to the root gives its place on the screen.
  if (!XGetWindowAttributes(d, w, &attributes) ||
      !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) || trap.sync_error() != 0) {
    return fail(ErrorCode::NotFound, fmt::format("window {} cannot be read", handle));
  }
  WindowIdentity identity;
  identity.client = {x, y, attributes.width, attributes.height};
  // Without usable frame extents the frame equals the client area.
  identity.frame = identity.client;
  auto extents = x11::long_property(d, w, x11::atom(d, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  // For example, a client at (100, 130) of 800x600 with extents 4, 4, 30, 4 has its frame at (96,
  // 100), sized 808x634.
  if (extents.size() == 4) {  // left, right, top, bottom
    identity.frame.x -= std::int64_t(extents[0]);
    identity.frame.y -= std::int64_t(extents[2]);
    identity.frame.width += std::int64_t(extents[0] + extents[1]);
    identity.frame.height += std::int64_t(extents[2] + extents[3]);
  }
  // These extents describe the shadow margin that a window draws inside its own area, so they are
  // passed on separately and change neither rectangle.
  auto shadow = x11::long_property(d, w, x11::atom(d, "_GTK_FRAME_EXTENTS"), XA_CARDINAL);
  if (shadow.size() == 4) {  // left, right, top, bottom
    identity.client_shadow = {std::int64_t(shadow[0]), std::int64_t(shadow[1]), std::int64_t(shadow[2]),
                              std::int64_t(shadow[3])};
  }
  auto pid = x11::long_property(d, w, x11::atom(d, "_NET_WM_PID"), XA_CARDINAL);
  if (!pid.empty()) identity.pid = std::int64_t(pid[0]);
  identity.title = text_property(d, w, x11::atom(d, "_NET_WM_NAME"), x11::atom(d, "UTF8_STRING"));
  // The older WM_NAME is read just when the UTF-8 name is missing or empty.
  if (identity.title.empty()) identity.title = text_property(d, w, XA_WM_NAME, XA_STRING);
  (void)trap.sync_error();
  return identity;
}

// The accessibility bus's address: the environment, the session bus's
// launcher, then the root window property the launcher sets.
std::optional<std::string> bus_address() {
  // A variable that is set but empty counts as unset.
  if (auto env = env_value("AT_SPI_BUS_ADDRESS"); env && !env->empty()) return env;
  GError* error = nullptr;
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    // This call goes out with NO_AUTO_START, so a launcher that is not running is not started; the
    // lookup falls through to the root window property.
    auto reply = call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"));
    // Drops our reference to the shared session connection. The reply holds its own data and stays
    // valid.
    g_object_unref(session);
    if (reply) {
      const char* address = nullptr;
      g_variant_get(reply.get(), "(&s)", &address);
      // An empty address is no answer either, so the root window is still tried.
      if (address != nullptr && *address != '\0') return std::string(address);
    }
  }
  g_clear_error(&error);
  auto display = x11::open_display();
  if (!display) return std::nullopt;
  x11::ErrorTrap trap(display.get());
  auto address = text_property(display.get(), DefaultRootWindow(display.get()), x11::atom(display.get(), "AT_SPI_BUS"),
                               XA_STRING);
  if (address.empty()) return std::nullopt;
  return address;
}

// Reads objects of other applications by bus name and object path. mutex_ guards the connection
// and stays locked during the bus calls, so reads from several threads run one after another.
// window_identity uses neither and can run beside them.
class AtspiTree final : public AccessibilityTree {
 public:
  Result<WindowIdentity> window_identity(WindowHandle window) override { return read_window(window); }

  Result<std::vector<AccessibleApp>> applications() override {
    std::lock_guard lock(mutex_);
    std::string failure;
    GDBusConnection* bus = connection_locked(failure);
    if (bus == nullptr) return fail(ErrorCode::Unavailable, failure);
    // The children of the registry's root object are the running applications. This uses call_sync
    // directly, since call() would lock mutex_ a second time.
    auto reply = call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", kAccessible,
                           "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"), &failure, G_DBUS_CALL_FLAGS_NONE,
                           kRegistryStartMs);
    if (!reply) return fail(ErrorCode::Unavailable, fmt::format("accessibility registry: {}", failure));
    VariantPtr list(g_variant_get_child_value(reply.get(), 0));
    std::vector<AccessibleApp> apps;
    for (auto& root : read_references(list.get())) {
      AccessibleApp app{std::move(root), std::nullopt};
      auto pid = call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", app.root.bus.c_str()),
                           G_VARIANT_TYPE("(u)"));
      // An application whose process id cannot be read stays in the list, without a pid.
      if (pid) {
        guint32 value = 0;
        g_variant_get(pid.get(), "(u)", &value);
        app.pid = value;
      }
      apps.push_back(std::move(app));
    }
    return apps;
  }

  // No value means the object could not be asked; an empty list means it answered and has no
  // children.
  std::optional<std::vector<AccessibleId>> children(const AccessibleId& node) override {
    auto reply = call(node, kAccessible, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"));
    if (!reply) return std::nullopt;
    VariantPtr list(g_variant_get_child_value(reply.get(), 0));
    return read_references(list.get());
  }

  // facts_of returns one entry per node, so front() exists even when the read failed.
  std::optional<AccessibleFacts> facts(const AccessibleId& node) override { return facts_of({node}).front(); }

  // The result has the length and order of nodes, with an empty entry where a read failed. 600
  // nodes go out in batches of 256, 256 and 88, so at most 768 calls wait for a reply at a time.
  std::vector<std::optional<AccessibleFacts>> facts_of(const std::vector<AccessibleId>& nodes) override {
    std::vector<std::optional<AccessibleFacts>> out;
    out.reserve(nodes.size());
    std::lock_guard lock(mutex_);
    std::string failure;
    GDBusConnection* bus = connection_locked(failure);
    for (std::size_t first = 0; first < nodes.size(); first += kBatchNodes) {
      const std::size_t count = std::min(kBatchNodes, nodes.size() - first);
      if (bus == nullptr) {
        // Without a bus the batch still gets its empty entries, which keeps results lined up with
        // nodes.
        out.resize(out.size() + count);
        continue;
      }
      auto replies = ask_together(bus, nodes.data() + first, count);
      for (std::size_t i = 0; i < count; ++i) out.push_back(facts_from(replies[i * 3], replies[i * 3 + 1], replies[i * 3 + 2]));
    }
    return out;
  }

  std::optional<std::string> name(const AccessibleId& node) override {
    auto reply = call(node, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"),
                      G_VARIANT_TYPE("(v)"));
    if (!reply) return std::nullopt;
    // The value is wrapped twice: the reply is a tuple holding a variant, and the variant holds
    // the string.
    VariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    VariantPtr value(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
  }

 private:
  // The three reads of one object's facts.
  struct Read {
    const char* iface;
    const char* method;
    const char* reply;
  };
  // The order is relied on elsewhere: facts_of hands the replies to facts_from by position, and
  // ask_together passes a parameter to the third read alone.
  static constexpr Read kReads[3] = {{kAccessible, "GetState", "(au)"},
                                     {kAccessible, "GetRole", "(u)"},
                                     {kComponent, "GetExtents", "((iiii))"}};

  // One per call in flight, freed by on_reply. Both pointers lead into ask_together's locals,
  // which stay alive because that function waits until outstanding is 0.
  struct Pending {
    VariantPtr* slot;
    int* outstanding;
  };
  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    // A failed call finishes with null, which leaves the slot empty. The count below must drop in
    // that case too, or ask_together would wait forever.
    pending->slot->reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    g_clear_error(&error);
    --*pending->outstanding;
    delete pending;
  }

  // Every read of count objects in flight at once, answered on a private
  // main context of this thread; each call ends by its time limit at the
  // latest. Replies: three per object, in kReads order, null when failed.
  static std::vector<VariantPtr> ask_together(GDBusConnection* bus, const AccessibleId* nodes, std::size_t count) {
    // Sized in full before the first call: the pending calls hold pointers to the slots, and
    // growing the vector would move them.
    std::vector<VariantPtr> replies(count * 3);
    GMainContext* context = g_main_context_new();
    // GDBus delivers a reply to the context that was the thread's default when the call was made,
    // so the push must come before the calls. Otherwise the loop below would wait on a context
    // that receives nothing.
    g_main_context_push_thread_default(context);
    int outstanding = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t r = 0; r < 3; ++r) {
        // GetExtents takes the coordinate system as its argument; screen coordinates match those
        // of read_window. The other two reads take none.
        GVariant* params = r == 2 ? g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)) : nullptr;
        ++outstanding;
        g_dbus_connection_call(bus, nodes[i].bus.c_str(), nodes[i].path.c_str(), kReads[r].iface, kReads[r].method,
                               params, G_VARIANT_TYPE(kReads[r].reply), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               kCallTimeoutMs, nullptr, on_reply, new Pending{&replies[i * 3 + r], &outstanding});
      }
    }
    while (outstanding > 0) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return replies;
  }

  static std::optional<AccessibleFacts> facts_from(const VariantPtr& state, const VariantPtr& role,
                                                   const VariantPtr& extents) {
    // The state decides first. An object neither showing nor visible has valid facts even if its
    // role or extents failed; for any other object a failure of either gives no facts.
    if (!state) return std::nullopt;
    AccessibleFacts facts;
    facts.showing = state_bit(state.get(), ATSPI_STATE_SHOWING);
    facts.visible = state_bit(state.get(), ATSPI_STATE_VISIBLE);
    if (!facts.showing && !facts.visible) return facts;  // the walk reads nothing else of it
    if (!role || !extents) return std::nullopt;
    g_variant_get(role.get(), "(u)", &facts.role);
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(extents.get(), "((iiii))", &x, &y, &w, &h);
    facts.extents = {x, y, w, h};
    return facts;
  }

  // The states arrive as an array of 32-bit words, lowest bits first: bit 37 is bit 5 of word 1. A
  // word that the reply does not contain reads as unset.
  static bool state_bit(GVariant* reply, int bit) {
    VariantPtr words(g_variant_get_child_value(reply, 0));
    gsize count = 0;
    const auto* data = static_cast<const guint32*>(g_variant_get_fixed_array(words.get(), &count, sizeof(guint32)));
    const auto word = static_cast<gsize>(bit / 32);
    return word < count && (data[word] >> (bit % 32)) & 1u;
  }

  // One connection, opened on first use and again after the bus went away.
  GDBusConnection* connection_locked(std::string& failure) {
    // The caller holds mutex_. The returned pointer is borrowed from bus_, so it must not be
    // unreferenced or used after the lock is released.
    if (bus_ && !g_dbus_connection_is_closed(bus_.get())) return bus_.get();
    bus_.reset();
    // Looked up again for each new connection, as a restarted bus may have another address.
    auto address = bus_address();
    if (!address) {
      failure = "no accessibility bus";
      return nullptr;
    }
    GError* error = nullptr;
    // The message bus flag makes GDBus register with the bus by its Hello call, without which the
    // bus would not route calls to applications.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    bus_.reset(g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, &error));
    if (!bus_) failure = fmt::format("accessibility bus: {}", take_error(error));
    g_clear_error(&error);
    return bus_.get();
  }

  VariantPtr call(const AccessibleId& node, const char* iface, const char* method, GVariant* params,
                  const GVariantType* reply) {
    std::lock_guard lock(mutex_);
    std::string failure;
    GDBusConnection* bus = connection_locked(failure);
    if (bus == nullptr) {
      // No call will consume the floating parameters here; taking the reference and dropping it
      // frees them.
      if (params != nullptr) g_variant_unref(g_variant_ref_sink(params));
      return nullptr;
    }
    return call_sync(bus, node.bus.c_str(), node.path.c_str(), iface, method, params, reply);
  }

  std::mutex mutex_;
  ConnectionPtr bus_;
};

}  // namespace

std::unique_ptr<AccessibilityTree> create_accessibility_tree() { return std::make_unique<AtspiTree>(); }

}  // namespace platform
