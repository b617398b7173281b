// SPDX-License-Identifier: MIT
#pragma once
// The desktop's accessibility tree (AT-SPI on Linux), read from outside the
// applications that publish it, and what is needed to find a top-level
// window's place in it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/window_list.hpp"

namespace platform {

// Role ids of the AT-SPI protocol that the element walk names; the values are
// the protocol's own (the GTK build checks them against the library's
// constants). Append only.
enum class AccessibleRole : std::uint32_t {
  Alert = 2,
  Calendar = 5,
  Canvas = 6,
  CheckBox = 7,
  CheckMenuItem = 8,
  ColorChooser = 9,
  ColumnHeader = 10,
  ComboBox = 11,
  DateEditor = 12,
  Dial = 15,
  Dialog = 16,
  DirectoryPane = 17,
  DrawingArea = 18,
  FileChooser = 19,
  Filler = 20,
  FontChooser = 22,
  Frame = 23,
  GlassPane = 24,
  Icon = 26,
  Image = 27,
  InternalFrame = 28,
  Label = 29,
  LayeredPane = 30,
  List = 31,
  ListItem = 32,
  Menu = 33,
  MenuBar = 34,
  MenuItem = 35,
  OptionPane = 36,
  PageTab = 37,
  PageTabList = 38,
  Panel = 39,
  PasswordText = 40,
  PopupMenu = 41,
  ProgressBar = 42,
  PushButton = 43,
  RadioButton = 44,
  RadioMenuItem = 45,
  RootPane = 46,
  RowHeader = 47,
  ScrollBar = 48,
  ScrollPane = 49,
  Separator = 50,
  Slider = 51,
  SpinButton = 52,
  SplitPane = 53,
  StatusBar = 54,
  Table = 55,
  TableCell = 56,
  TableColumnHeader = 57,
  TableRowHeader = 58,
  TearoffMenuItem = 59,
  Terminal = 60,
  Text = 61,
  ToggleButton = 62,
  ToolBar = 63,
  ToolTip = 64,
  Tree = 65,
  TreeTable = 66,
  Unknown = 67,
  Viewport = 68,
  Window = 69,
  Extended = 70,
  Header = 71,
  Paragraph = 73,
  Application = 75,
  Autocomplete = 76,
  Editbar = 77,
  Entry = 79,
  Caption = 81,
  DocumentFrame = 82,
  Heading = 83,
  Page = 84,
  Section = 85,
  Form = 87,
  Link = 88,
  TableRow = 90,
  TreeItem = 91,
  DocumentSpreadsheet = 92,
  DocumentPresentation = 93,
  DocumentText = 94,
  DocumentWeb = 95,
  DocumentEmail = 96,
  ListBox = 98,
  Grouping = 99,
  ImageMap = 100,
  Notification = 101,
  InfoBar = 102,
  LevelBar = 103,
  TitleBar = 104,
  BlockQuote = 105,
  Article = 109,
  Landmark = 110,
  Static = 116,
  PushButtonMenu = 129,
};

// One accessible object: the bus name of the application that owns it and its
// object path there. Valid while the application keeps the object.
struct AccessibleId {
  std::string bus;
  std::string path;
  bool operator==(const AccessibleId&) const = default;
};

// An application registered on the accessibility bus, and its process when
// the bus can tell.
struct AccessibleApp {
  AccessibleId root;
  std::optional<std::int64_t> pid;
};

// What the walk reads of one object in one go. Extents are what the
// application answers for screen coordinates: screen pixels for most
// toolkits, pixels of its own window for some (GTK 4 cannot know where its
// window is). role is the protocol's role id (AccessibleRole or any other
// value). visible is the toolkit's "shown if its parents are" state; role
// and extents are read only for an object that is showing or visible.
struct AccessibleFacts {
  bool showing = false;
  WindowBounds extents;
  std::uint32_t role = 0;
  bool visible = false;
};

// Edges of a rectangle's inside, in pixels.
struct Margins {
  std::int64_t left = 0;
  std::int64_t right = 0;
  std::int64_t top = 0;
  std::int64_t bottom = 0;
  bool operator==(const Margins&) const = default;
};

// What the window system tells about a top-level window: the owning process
// (_NET_WM_PID), the outer frame (client plus the window manager's frame
// extents), the client area, the title, and the part of the client area that
// the application itself keeps for shadows around what it draws
// (_GTK_FRAME_EXTENTS; zero without).
struct WindowIdentity {
  std::optional<std::int64_t> pid;
  WindowBounds frame;
  WindowBounds client;
  std::string title;
  Margins client_shadow;
};

// Any thread; an implementation serialises its own bus traffic. Each call is
// one or a few bus round trips with a short time limit, so an application that
// hangs costs that limit and answers nothing.
class AccessibilityTree {
 public:
  virtual ~AccessibilityTree() = default;
  // Fails (NotFound) when the window is gone or cannot be read.
  virtual Result<WindowIdentity> window_identity(WindowHandle window) = 0;
  // The applications on the bus; fails (Unavailable) when there is no bus.
  virtual Result<std::vector<AccessibleApp>> applications() = 0;
  // Nothing when the object cannot be asked (gone, or its application hangs).
  virtual std::optional<std::vector<AccessibleId>> children(const AccessibleId& node) = 0;
  virtual std::optional<AccessibleFacts> facts(const AccessibleId& node) = 0;
  // The facts of several objects, in their order; an implementation may ask
  // for them all at once, so a wide tree costs one round trip per level
  // rather than per object.
  virtual std::vector<std::optional<AccessibleFacts>> facts_of(const std::vector<AccessibleId>& nodes) {
    std::vector<std::optional<AccessibleFacts>> out;
    out.reserve(nodes.size());
    for (const auto& node : nodes) out.push_back(facts(node));
    return out;
  }
  virtual std::optional<std::string> name(const AccessibleId& node) = 0;
};

// The session's accessibility bus and X display; the test build's double is
// an in-memory tree (platform/fake/accessibility_tree_fake.hpp).
std::unique_ptr<AccessibilityTree> create_accessibility_tree();

}  // namespace platform
