// SPDX-License-Identifier: MIT
#include "snip/uia_control_types.hpp"

#include <array>

#include <fmt/format.h>

namespace tarvio::snip {
namespace {

using R = platform::AccessibleRole;

// The rows of kRows hold spans into these arrays, not copies, so the arrays need static storage. A
// role added to one of them must not already stand in another, or the later row would never be
// chosen for it.
constexpr std::array kButton{R::PushButton, R::ToggleButton};
constexpr std::array kCalendar{R::Calendar, R::DateEditor};
constexpr std::array kCheckBox{R::CheckBox};
constexpr std::array kComboBox{R::ComboBox, R::Autocomplete};
// The Text role belongs here, with the entry fields; the row named "Text" is made of labels,
// captions, headings and paragraphs instead.
constexpr std::array kEdit{R::Text, R::Entry, R::PasswordText, R::Editbar};
constexpr std::array kHyperlink{R::Link};
constexpr std::array kImage{R::Image, R::Icon, R::ImageMap, R::Canvas};
constexpr std::array kListItem{R::ListItem};
constexpr std::array kList{R::List, R::ListBox};
constexpr std::array kMenu{R::Menu, R::PopupMenu};
constexpr std::array kMenuBar{R::MenuBar};
constexpr std::array kMenuItem{R::MenuItem, R::CheckMenuItem, R::RadioMenuItem, R::TearoffMenuItem};
constexpr std::array kProgressBar{R::ProgressBar, R::LevelBar};
constexpr std::array kRadioButton{R::RadioButton};
constexpr std::array kScrollBar{R::ScrollBar};
constexpr std::array kSlider{R::Slider, R::Dial};
constexpr std::array kSpinner{R::SpinButton};
constexpr std::array kStatusBar{R::StatusBar};
constexpr std::array kTab{R::PageTabList};
constexpr std::array kTabItem{R::PageTab};
constexpr std::array kText{R::Label, R::Static, R::Caption, R::Heading, R::Paragraph};
constexpr std::array kToolBar{R::ToolBar};
constexpr std::array kToolTip{R::ToolTip};
constexpr std::array kTree{R::Tree};
constexpr std::array kTreeItem{R::TreeItem};
constexpr std::array kCustom{R::Extended};
constexpr std::array kGroup{R::Grouping, R::Section, R::Form, R::BlockQuote, R::Article, R::Landmark};
// No accessible role is a scroll bar's thumb.
constexpr std::array<R, 0> kThumb{};
// Only a table that is also a tree is a data grid; the plain Table role has its own row further
// down.
constexpr std::array kDataGrid{R::TreeTable};
// Ordinary rows and cells share this label, whichever kind of table they sit in, while row and
// column headers go to kHeaderItem.
constexpr std::array kDataItem{R::TableRow, R::TableCell};
// A terminal is labelled as a document, not as an edit field or a pane.
constexpr std::array kDocument{R::DocumentFrame, R::DocumentWeb,          R::DocumentText, R::DocumentSpreadsheet,
                               R::DocumentPresentation, R::DocumentEmail, R::Terminal};
// A button that opens a menu is kept out of kButton, so it reads as "SplitButton" and not
// "Button".
constexpr std::array kSplitButton{R::PushButtonMenu};
constexpr std::array kWindow{R::Frame,       R::Window,       R::Dialog,      R::Alert,
                             R::FileChooser, R::ColorChooser, R::FontChooser, R::Notification};
// Containers and layout helpers end up here. InternalFrame is among them, so a frame nested inside
// a window reads as "Pane", while the Frame role reads as "Window".
constexpr std::array kPane{R::Panel,     R::ScrollPane,    R::Viewport,      R::Filler,
                           R::SplitPane, R::LayeredPane,   R::RootPane,      R::GlassPane,
                           R::OptionPane, R::InternalFrame, R::DirectoryPane, R::DrawingArea,
                           R::Page,      R::InfoBar};
constexpr std::array kHeader{R::Header};
constexpr std::array kHeaderItem{R::ColumnHeader, R::RowHeader, R::TableColumnHeader, R::TableRowHeader};
constexpr std::array kTable{R::Table};
constexpr std::array kTitleBar{R::TitleBar};
constexpr std::array kSeparator{R::Separator};

// The size is written out, so a fortieth entry does not compile, but a missing one would leave a
// last row with an empty name and no roles. Change the number together with the entries.
constexpr std::array<ControlTypeRow, 39> kRows{{
    {"Button", kButton},       {"Calendar", kCalendar},       {"CheckBox", kCheckBox},
    {"ComboBox", kComboBox},   {"Edit", kEdit},               {"Hyperlink", kHyperlink},
    {"Image", kImage},         {"ListItem", kListItem},       {"List", kList},
    {"Menu", kMenu},           {"MenuBar", kMenuBar},         {"MenuItem", kMenuItem},
    {"ProgressBar", kProgressBar}, {"RadioButton", kRadioButton}, {"ScrollBar", kScrollBar},
    {"Slider", kSlider},       {"Spinner", kSpinner},         {"StatusBar", kStatusBar},
    {"Tab", kTab},             {"TabItem", kTabItem},         {"Text", kText},
    {"ToolBar", kToolBar},     {"ToolTip", kToolTip},         {"Tree", kTree},
    {"TreeItem", kTreeItem},   {"Custom", kCustom},           {"Group", kGroup},
    {"Thumb", kThumb},         {"DataGrid", kDataGrid},       {"DataItem", kDataItem},
    {"Document", kDocument},   {"SplitButton", kSplitButton}, {"Window", kWindow},
    {"Pane", kPane},           {"Header", kHeader},           {"HeaderItem", kHeaderItem},
    {"Table", kTable},         {"TitleBar", kTitleBar},       {"Separator", kSeparator},
}};

}  // namespace

// The span looks at constant data with static storage, so callers may keep it for the life of the
// program.
std::span<const ControlTypeRow> control_type_table() { return kRows; }

// Walks the rows from the top and returns at the first listed role that matches. The number of
// R::Dial, for example, passes every row before "Slider", matches the second role there and gives
// "ControlType.Slider".
std::string control_type_label(std::uint32_t role) {
  for (const auto& row : kRows) {
    for (auto listed : row.roles) {
      // The listed role is cast to a number, not the argument to a role, so a number that names no
      // role simply fails to match.
      if (static_cast<std::uint32_t>(listed) == role) return fmt::format("ControlType.{}", row.name);
    }
  }
  // "Thumb" has an empty role list, so no role can produce that label; whatever else is unlisted
  // ends here.
  return "ControlType.Unknown";
}

}  // namespace tarvio::snip
