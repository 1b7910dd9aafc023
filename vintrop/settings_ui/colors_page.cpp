/*
 * Runs the settings page on which a user picks an entry in a tree of colours and edits it by
 * fields, trackbars, HEX text or a hue wheel. A selected entry is loaded into edited_ and
 * current_; edits change edited_ alone, and commit_edit writes it to the entry's colour slot and
 * announces the change. The commit has to come before the selection moves or a scheme or file is
 * written, or the pending edit would be missing there. Programmatic field updates raise updating_
 * so that their change notifications are not taken for typing. The drawing resources are made on
 * the first paint and again after they were dropped.
 */
#include "vintrop/settings_ui/colors_page.hpp"

#include <algorithm>
#include <cmath>

#include "platform/base/utf.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/comctl/trackbar.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/detail/tree_items.hpp"
#include "vintrop/settings_ui/theme_file.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/settings/settings_site_impl.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/theme/color_math.hpp"

namespace vorn::settings {

using detail::catalog_text;
using detail::site_interface;
using vorn::theme::color_channels;
using vorn::theme::color_group;

namespace {

// These ids are looked up in the string catalog together with an English text that is passed along
// at the place of use.
constexpr std::uint32_t themes_title_id = 0x5DA529F8;
constexpr std::uint32_t cue_banner_id = 0x399F44EA;
constexpr std::uint32_t override_question_id = 0x3F0406DF;
constexpr std::uint32_t filter_id = 0x10040D05;
constexpr GUID theme_dialog_client = make_guid("{77681B82-284D-4DD5-A04B-ABE22A7C2173}");

// Channel index → field and trackbar.
constexpr int channel_fields[7] = {IDC_COLORS_RED,      IDC_COLORS_GREEN, IDC_COLORS_BLUE,
                                   IDC_COLORS_ALPHA,    IDC_COLORS_HUE,   IDC_COLORS_SATURATION,
                                   IDC_COLORS_LIGHTNESS};
// Same order as channel_fields and channel_at, since one index addresses the field, the trackbar,
// the maximum and the value of a channel.
constexpr int channel_bars[7] = {IDC_COLORS_RED_BAR,      IDC_COLORS_GREEN_BAR, IDC_COLORS_BLUE_BAR,
                                 IDC_COLORS_ALPHA_BAR,    IDC_COLORS_HUE_BAR,   IDC_COLORS_SATURATION_BAR,
                                 IDC_COLORS_LIGHTNESS_BAR};
// The controls that are switched with the selection. The wheel is not among them; on_mouse ignores
// it by itself while no entry is selected.
constexpr int editor_controls[] = {IDC_COLORS_AUTOMATIC,     IDC_COLORS_RED,
                                   IDC_COLORS_GREEN,         IDC_COLORS_BLUE,
                                   IDC_COLORS_ALPHA,         IDC_COLORS_RED_BAR,
                                   IDC_COLORS_GREEN_BAR,     IDC_COLORS_BLUE_BAR,
                                   IDC_COLORS_ALPHA_BAR,     IDC_COLORS_HUE,
                                   IDC_COLORS_SATURATION,    IDC_COLORS_LIGHTNESS,
                                   IDC_COLORS_HUE_BAR,       IDC_COLORS_SATURATION_BAR,
                                   IDC_COLORS_LIGHTNESS_BAR, IDC_COLORS_HEX};

// Gives -1 for an id that is no channel field, which lets on_command go on to its other controls.
int field_index(int id) {
  for (int i = 0; i < 7; ++i)
    if (channel_fields[i] == id) return i;
  return -1;
}

int bar_index(int id) {
  for (int i = 0; i < 7; ++i)
    if (channel_bars[i] == id) return i;
  return -1;
}

// Tree item data: the group number (from 1) in the upper bits, the entry number (from 1) in the
// lower 12, 0 for the group's own item.
constexpr LPARAM item_data(std::size_t group, std::size_t entry) { return LPARAM((group + 1) << 12 | entry); }

// The buffer has one character more than the reported length for the terminator, and the result is
// then cut to the number of characters really copied, without the terminator.
std::u16string window_text(HWND window) {
  std::u16string text(std::size_t(std::max(0, GetWindowTextLengthW(window))) + 1, u'\0');
  text.resize(std::size_t(std::max(0, GetWindowTextW(window, text.data(), int(text.size())))));
  return text;
}

// The text of list item `index` of a combo box.
std::u16string combo_item_text(HWND combo, LRESULT index) {
  // The length is asked first because CB_GETLBTEXT takes no buffer size. An index the list does
  // not have answers CB_ERR, which is negative and gives an empty string here.
  const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
  if (length <= 0) return {};
  std::u16string item(std::size_t(length) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(item.data()));
  item.resize(std::size_t(length));
  return item;
}

// The layout rules of the page, in the order the layout keeps them.
struct colors_layout {
  color_page& page;

  static vorn::layout::edge_pair width_of(unsigned id) {
    return vorn::layout::layout_edge_pair::horizontal(id);
  }
  static vorn::layout::edge_pair height_of(unsigned id) {
    return vorn::layout::layout_edge_pair::vertical(id);
  }
  static vorn::layout::layout_constraint_node same_width(unsigned a, unsigned b) {
    return vorn::layout::equal_spans(width_of(a), width_of(b));
  }
  static vorn::layout::layout_constraint_node same_height(unsigned a, unsigned b) {
    return vorn::layout::equal_spans(height_of(a), height_of(b));
  }
  vorn::layout::scaled_value natural(std::initializer_list<int> ids) const {
    return vorn::layout::logical_length(page.measure_controls(ids), page.scale_pointer());
  }
  vorn::layout::scaled_value template_width(unsigned id) const {
    return vorn::layout::logical_length(page.control_size(id).cx, page.scale_pointer());
  }
  vorn::layout::layout_constraint_node natural_width(unsigned id) const {
    using namespace vorn::layout;
    return span(right_edge(id), left_edge(id), natural({int(id)}));
  }
  // The larger width is chosen while the rules are built and not by the layout itself: with a
  // minimum of 60 and a measured width of 75 the rule holds 75. A longer translation therefore
  // widens the control, and a short one does not shrink it below the minimum.
  static vorn::layout::layout_constraint_node wider_of(unsigned id, vorn::layout::scaled_value minimum,
                                                       vorn::layout::scaled_value measured) {
    using namespace vorn::layout;
    return span(right_edge(id), left_edge(id), minimum.value >= measured.value ? minimum : measured);
  }

  // The scheme combo box with Save, Delete and Reset All.
  vorn::layout::layout_expression scheme_row() const {
    using namespace vorn::layout;
    // The row is fixed at both ends: the label at the left edge, Reset All at the right, with
    // Delete and Save chained leftwards from it. The combo box lies between the label and Save and
    // so takes the width that is left.
    return layout_expr_combine(
        // Scheme row.
        span(left_edge(IDC_COLORS_THEME_LABEL), left_edge(parent_id), 0),
        centres_aligned({top_edge(IDC_COLORS_THEME_LABEL), bottom_edge(IDC_COLORS_THEME_LABEL)},
                        {top_edge(IDC_COLORS_SCHEME), bottom_edge(IDC_COLORS_SCHEME)}),
        span(left_edge(IDC_COLORS_SCHEME), right_edge(IDC_COLORS_THEME_LABEL), page.dlu3_x),
        span(right_edge(IDC_COLORS_RESET_ALL), right_edge(parent_id), 0),
        span(top_edge(IDC_COLORS_RESET_ALL), top_edge(parent_id), 0), natural_width(IDC_COLORS_SAVE),
        natural_width(IDC_COLORS_DELETE), natural_width(IDC_COLORS_RESET_ALL),
        layout_control_item::heights(page, {IDC_COLORS_SAVE, IDC_COLORS_DELETE, IDC_COLORS_RESET_ALL}),
        span(left_edge(IDC_COLORS_RESET_ALL), right_edge(IDC_COLORS_DELETE), page.dlu3_x),
        span(left_edge(IDC_COLORS_DELETE), right_edge(IDC_COLORS_SAVE), page.dlu3_x),
        span(left_edge(IDC_COLORS_SAVE), right_edge(IDC_COLORS_SCHEME), page.dlu3_x),
        span(top_edge(IDC_COLORS_SAVE), top_edge(IDC_COLORS_RESET_ALL), 0),
        span(top_edge(IDC_COLORS_DELETE), top_edge(IDC_COLORS_RESET_ALL), 0),
        span(top_edge(IDC_COLORS_SCHEME), top_edge(IDC_COLORS_RESET_ALL), 0));
  }

  // The tree over the upper half; the note at the bottom with Import and Export above it.
  vorn::layout::layout_expression tree_and_note() const {
    using namespace vorn::layout;
    // The tree ends at half the page height, and the note hangs from the bottom edge with the two
    // buttons above it. Import and Export share one width, taken from both texts, so that they
    // stay equal in a translation.
    return layout_expr_combine(
        // Tree over the upper half.
        span(top_edge(IDC_COLORS_ELEMENTS_LABEL), bottom_edge(IDC_COLORS_SCHEME), page.dlu3_y),
        span(left_edge(IDC_COLORS_ELEMENTS_LABEL), left_edge(parent_id), 0),
        span(top_edge(IDC_COLORS_TREE), bottom_edge(IDC_COLORS_ELEMENTS_LABEL), page.dlu3_y),
        span(left_edge(IDC_COLORS_TREE), left_edge(parent_id), 0),
        span(right_edge(IDC_COLORS_TREE), right_edge(parent_id), 0),
        edge_at_midpoint(bottom_edge(IDC_COLORS_TREE), {top_edge(parent_id), bottom_edge(parent_id)}),
        // Note at the bottom, Import and Export above it on the right.
        span(left_edge(IDC_COLORS_NOTE), left_edge(parent_id), 0),
        span(right_edge(IDC_COLORS_NOTE), right_edge(parent_id), 0),
        span(bottom_edge(IDC_COLORS_NOTE), bottom_edge(parent_id), 0),
        span_equals_column(bottom_edge(IDC_COLORS_NOTE), top_edge(IDC_COLORS_NOTE), user_variable(0)),
        span(right_edge(IDC_COLORS_EXPORT), right_edge(parent_id), 0),
        span(top_edge(IDC_COLORS_NOTE), bottom_edge(IDC_COLORS_EXPORT), page.dlu3_y),
        span(left_edge(IDC_COLORS_EXPORT), right_edge(IDC_COLORS_IMPORT), page.dlu3_x),
        span(top_edge(IDC_COLORS_EXPORT), top_edge(IDC_COLORS_IMPORT), 0),
        wider_of(IDC_COLORS_IMPORT, template_width(IDC_COLORS_IMPORT),
                 natural({IDC_COLORS_IMPORT, IDC_COLORS_EXPORT})),
        same_width(IDC_COLORS_EXPORT, IDC_COLORS_IMPORT),
        layout_control_item::heights(page, {IDC_COLORS_IMPORT, IDC_COLORS_EXPORT}));
  }

  // "Automatic", the wheel and the previews on the left.
  vorn::layout::layout_expression previews() const {
    using namespace vorn::layout;
    // The vertical chain runs from the tree through the check box, the wheel, the labels and the
    // previews down to the note. The other links have their own heights, so the wheel gets the
    // height that is left, and the equal spans make its width follow.
    return layout_expr_combine(
        // "Automatic", the wheel and the previews on the left.
        span(left_edge(IDC_COLORS_AUTOMATIC), left_edge(parent_id), 0),
        span(top_edge(IDC_COLORS_AUTOMATIC), bottom_edge(IDC_COLORS_TREE), page.dlu3_y),
        span(left_edge(IDC_COLORS_WHEEL), left_edge(parent_id), 0),
        span(top_edge(IDC_COLORS_WHEEL), bottom_edge(IDC_COLORS_AUTOMATIC), page.dlu3_y),
        equal_spans(width_of(IDC_COLORS_WHEEL), height_of(IDC_COLORS_WHEEL)),
        span(top_edge(IDC_COLORS_SELECTED_LABEL), bottom_edge(IDC_COLORS_WHEEL), page.dlu3_y),
        span(top_edge(IDC_COLORS_CURRENT_LABEL), top_edge(IDC_COLORS_SELECTED_LABEL), 0),
        span(left_edge(IDC_COLORS_CURRENT_LABEL), left_edge(IDC_COLORS_CURRENT_PREVIEW), 0),
        span(left_edge(IDC_COLORS_CURRENT_PREVIEW), left_edge(parent_id), 0),
        span(right_edge(IDC_COLORS_SELECTED_PREVIEW), right_edge(IDC_COLORS_WHEEL), 0),
        span(top_edge(IDC_COLORS_SELECTED_PREVIEW), bottom_edge(IDC_COLORS_SELECTED_LABEL), page.dlu3_y),
        span(left_edge(IDC_COLORS_SELECTED_PREVIEW), left_edge(IDC_COLORS_SELECTED_LABEL), 0),
        span(top_edge(IDC_COLORS_CURRENT_PREVIEW), top_edge(IDC_COLORS_SELECTED_PREVIEW), 0),
        span(bottom_edge(IDC_COLORS_CURRENT_PREVIEW), bottom_edge(IDC_COLORS_SELECTED_PREVIEW), 0),
        span(left_edge(IDC_COLORS_SELECTED_PREVIEW), right_edge(IDC_COLORS_CURRENT_PREVIEW), page.dlu3_x),
        same_width(IDC_COLORS_CURRENT_PREVIEW, IDC_COLORS_SELECTED_PREVIEW),
        layout_control_item::heights(page, {IDC_COLORS_CURRENT_PREVIEW}),
        span(top_edge(IDC_COLORS_NOTE), bottom_edge(IDC_COLORS_CURRENT_PREVIEW), page.dlu3_y),
        natural_width(IDC_COLORS_HEX_LABEL), natural_width(IDC_COLORS_ELEMENTS_LABEL),
        natural_width(IDC_COLORS_THEME_LABEL), natural_width(IDC_COLORS_CURRENT_LABEL),
        natural_width(IDC_COLORS_SELECTED_LABEL), natural_width(IDC_COLORS_AUTOMATIC),
        layout_control_item::heights(
            page, {IDC_COLORS_HEX_LABEL, IDC_COLORS_ELEMENTS_LABEL, IDC_COLORS_THEME_LABEL,
                   IDC_COLORS_CURRENT_LABEL, IDC_COLORS_SELECTED_LABEL, IDC_COLORS_AUTOMATIC,
                   IDC_COLORS_SCHEME, IDC_COLORS_GREEN, IDC_COLORS_BLUE, IDC_COLORS_ALPHA,
                   IDC_COLORS_SATURATION, IDC_COLORS_LIGHTNESS}));
  }

  // The channel labels and fields, the HEX field.
  vorn::layout::layout_expression channel_labels() const {
    using namespace vorn::layout;
    // Two columns stand to the right of the wheel. The first starts at the Red label, the second
    // at the Hue label behind the red trackbar and ends at the page edge. As the trackbars have
    // equal widths, the two columns share the free space.
    return layout_expr_combine(
        // Channel rows.
        span(left_edge(IDC_COLORS_RED_LABEL), right_edge(IDC_COLORS_WHEEL), 2 * page.dlu7_x),
        span(left_edge(IDC_COLORS_GREEN_LABEL), left_edge(IDC_COLORS_RED_LABEL), 0),
        span(left_edge(IDC_COLORS_BLUE_LABEL), left_edge(IDC_COLORS_RED_LABEL), 0),
        span(left_edge(IDC_COLORS_ALPHA_LABEL), left_edge(IDC_COLORS_RED_LABEL), 0),
        wider_of(IDC_COLORS_RED_LABEL, template_width(IDC_COLORS_RED_LABEL),
                 natural({IDC_COLORS_RED_LABEL, IDC_COLORS_GREEN_LABEL, IDC_COLORS_BLUE_LABEL,
                          IDC_COLORS_ALPHA_LABEL, IDC_COLORS_HUE_LABEL, IDC_COLORS_SATURATION_LABEL,
                          IDC_COLORS_LIGHTNESS_LABEL})),
        layout_control_item::heights(
            page,
            {IDC_COLORS_RED_LABEL, IDC_COLORS_GREEN_LABEL, IDC_COLORS_BLUE_LABEL, IDC_COLORS_ALPHA_LABEL,
             IDC_COLORS_HUE_LABEL, IDC_COLORS_SATURATION_LABEL, IDC_COLORS_LIGHTNESS_LABEL}),
        layout_control_item::size(page, IDC_COLORS_RED), layout_control_item::size(page, IDC_COLORS_HUE),
        layout_control_item::size(page, IDC_COLORS_HEX),
        equal_spans(height_of(IDC_COLORS_RED_BAR), height_of(IDC_COLORS_RED)),
        span(left_edge(IDC_COLORS_HUE_LABEL), right_edge(IDC_COLORS_RED_BAR), page.dlu3_x),
        span(top_edge(IDC_COLORS_HUE_LABEL), top_edge(IDC_COLORS_RED_LABEL), 0),
        span(right_edge(IDC_COLORS_HUE_BAR), right_edge(parent_id), 0),
        span(top_edge(IDC_COLORS_RED), top_edge(IDC_COLORS_AUTOMATIC), 0),
        span(left_edge(IDC_COLORS_HEX), left_edge(IDC_COLORS_ALPHA), 0),
        span(top_edge(IDC_COLORS_HEX), bottom_edge(IDC_COLORS_ALPHA), page.dlu3_y),
        span(left_edge(IDC_COLORS_HEX), right_edge(IDC_COLORS_HEX_LABEL), page.dlu2_x),
        span(top_edge(IDC_COLORS_HEX), top_edge(IDC_COLORS_HEX_LABEL), -1 * page.dlu2_y));
  }

  // Each channel's label, field and trackbar in a row.
  void add_channel_rows(vorn::layout::layout_expression& e) const {
    using namespace vorn::layout;
    // In channel order, so that labels[i] belongs to the field and trackbar with the same index.
    const unsigned labels[7] = {
        IDC_COLORS_RED_LABEL, IDC_COLORS_GREEN_LABEL,      IDC_COLORS_BLUE_LABEL,     IDC_COLORS_ALPHA_LABEL,
        IDC_COLORS_HUE_LABEL, IDC_COLORS_SATURATION_LABEL, IDC_COLORS_LIGHTNESS_LABEL};
    for (int i = 0; i < 7; ++i) {
      const unsigned label = labels[i], field = unsigned(channel_fields[i]), bar = unsigned(channel_bars[i]);
      e.append(layout_expr_combine(span(left_edge(field), right_edge(label), page.dlu2_x),
                                   span(top_edge(field), top_edge(label), -1 * page.dlu2_y),
                                   span(left_edge(bar), right_edge(field), page.dlu2_x),
                                   span(top_edge(bar), top_edge(field), 0)));
      // The Red row is the measure for label width and trackbar size, so it gets no rule that
      // compares it with itself.
      if (i > 0) {
        e.append(layout_expr_combine(same_width(label, labels[0]), same_width(bar, unsigned(channel_bars[0])),
                                     same_height(bar, unsigned(channel_bars[0]))));
      }
      // Red and Hue head the two columns and have no field above them; their places come from
      // channel_labels. The other fields line up under the one before, for example Green, index 1,
      // under Red.
      if (i != 0 && i != 4) {
        const unsigned previous = unsigned(channel_fields[i - 1]);
        e.append(layout_expr_combine(span(top_edge(field), bottom_edge(previous), page.dlu3_y),
                                     span(left_edge(field), left_edge(previous), 0),
                                     span(right_edge(field), right_edge(previous), 0)));
      }
    }
  }
};

}  // namespace

// Starts with the built-in extension and lets a service replace it. The result of the query is not
// looked at: an answer that stays empty means the built-in one remains.
theme_file_filter make_theme_file_filter(const vorn::string_catalog* catalog) {
  theme_file_filter f{catalog_text(catalog, filter_id, u"Theme Files (*.qvxtheme)|*.qvxtheme||"),
                      u"qvxtheme"};
  std::u16string answer;
  if (auto* services = vorn::services::process_services)
    services->query_service(theme_file_extension_query, nullptr, &answer);
  if (!answer.empty()) {
    static constexpr std::u16string_view own = u"qvxtheme";
    // The search goes on behind the inserted text. An answer that itself contains qvxtheme, such
    // as qvxtheme2, would otherwise be found and replaced without end.
    for (std::size_t at = f.filter.find(own); at != std::u16string::npos;
         at = f.filter.find(own, at + answer.size()))
      f.filter.replace(at, own.size(), answer);
    f.extension = answer;
  }
  return f;
}

// Takes over the groups by move. Their entries point to colour slots outside the page, and edits
// are written through these pointers.
color_page::color_page(vorn::string_catalog* catalog, vorn::theme::IThemeSite* site,
                       std::vector<color_group> groups)
    : basic_settings_page(catalog), site_(site), groups_(std::move(groups)) {
  const HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory_.put());
  // A page without a Direct2D factory could not draw its wheel, so construction fails here;
  // make_color_page turns the exception into an empty page.
  if (FAILED(hr)) throw std::system_error(int(hr), std::system_category(), "D2D1CreateFactory");
  install_layout_messages();
  const UINT process_command = vorn::QVX_WM_PROCESSCOMMAND;
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         on_init();
         // FALSE tells the dialog manager not to set the keyboard focus itself.
         m.result = FALSE;
         return true;
       }},
      {WM_ERASEBKGND,
       [](vorn::windows::impl::message_record& m) {
         // Reports the background as erased without doing it. paint clears the whole target
         // anyway, and an erase before it would flicker.
         m.result = 1;
         return true;
       }},
      {WM_PAINT,
       [this](vorn::windows::impl::message_record&) {
         paint();
         return true;
       }},
      {WM_SIZE,
       [this](vorn::windows::impl::message_record&) {
         on_size();
         return true;
       }},
      {WM_HSCROLL,
       [this](vorn::windows::impl::message_record& m) {
         // For a trackbar lparam is its window handle. It is null when a window's own scroll bar
         // sends the message, which on_trackbar checks.
         on_trackbar(reinterpret_cast<HWND>(m.lparam));
         return true;
       }},
      {WM_MOUSEMOVE,
       [this](vorn::windows::impl::message_record& m) {
         on_mouse(m.lparam, false);
         return true;
       }},
      {WM_LBUTTONDOWN,
       [this](vorn::windows::impl::message_record& m) {
         on_mouse(m.lparam, true);
         return true;
       }},
      {WM_NOTIFY,
       [this](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr) return false;
         if (header->code == UINT(PSN_HELP)) {
           show_help();
           return true;
         }
         // Other notifications return false and so stay open for further handling.
         if (header->idFrom == IDC_COLORS_TREE && header->code == TVN_SELCHANGEDW) {
           on_selection_changed();
           return true;
         }
         return false;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         on_command(LOWORD(m.wparam), HIWORD(m.wparam));
         m.result = 0;
         return true;
       }},
      {process_command,
       [this](vorn::windows::impl::message_record& m) {
         // Takes the same path as WM_COMMAND but answers 1 where that one answers 0.
         on_command(LOWORD(m.wparam), HIWORD(m.wparam));
         m.result = 1;
         return true;
       }},
      {WM_HELP,
       [this](vorn::windows::impl::message_record& m) {
         show_help();
         m.result = TRUE;
         return true;
       }},
  });
}

color_page::~color_page() = default;

std::u16string color_page::get_title() { return catalog_text(catalog_, themes_title_id, u"Themes"); }

std::u16string color_page::text(std::u16string_view english) const {
  if (catalog_ != nullptr) {
    // A failed lookup must not stop a message from being shown, so an exception ends in the
    // English text just as an empty entry does.
    try {
      const auto& entry = lookup_source_text_utf8(*catalog_, tess::utf16_to_utf8(english));
      if (!entry.text.empty()) return std::u16string(entry.text);
    } catch (...) {
    }
  }
  return std::u16string(english);
}

// Called after colour slots were written, so that listeners read the new values. Without process
// services it does nothing.
void color_page::publish_colors_changed() {
  if (auto* services = vorn::services::process_services)
    services->query_service(theme_colors_changed, nullptr, nullptr);
}

bool color_page::apply() {
  // Earlier edits reached their slots when the selection moved on, so just the edit still in the
  // controls has to be written here.
  commit_edit();
  return true;
}

void color_page::cancel() {
  // Puts back the saved slot of entries that commit_edit marked as changed. An edit still in the
  // controls needs no undoing, as it never reached a slot. Listeners are told once, after the
  // loop.
  for (auto& group : groups_)
    for (auto& entry : group.entries)
      if (entry.changed) *entry.color = entry.saved;
  publish_colors_changed();
}

// Selects the group's own tree item, whose entry number is 0, so on_selection_changed then leaves
// the editor disabled. An unknown key changes nothing.
void color_page::select_item(std::u16string_view key) {
  const std::string wanted = tess::utf16_to_utf8(key);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (groups_[g].key != wanted) continue;
    // Before the tree is filled there are no items to select, so a call that comes too early is
    // ignored.
    if (g < group_items_.size() && tree_ != nullptr)
      SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(group_items_[g]));
    return;
  }
}

// ---- initialisation -------------------------------------------------------------------------

void color_page::on_init() {
  // The order matters: the handles are needed by the fill steps, the trackbar ranges by the first
  // selection, and the tree must be full before an entry can be selected.
  prepare_window();
  tree_ = GetDlgItem(hwnd, IDC_COLORS_TREE);
  combo_ = GetDlgItem(hwnd, IDC_COLORS_SCHEME);
  for (int i = 0; i < 7; ++i) bars_[std::size_t(i)] = GetDlgItem(hwnd, channel_bars[i]);
  get_dpi_scale(hwnd, factory_.get());
  const std::u16string cue =
      catalog_text(catalog_, cue_banner_id, u"Enter the scheme name and press the Save button");
  SendMessageW(combo_, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(cue.c_str()));
  fill_scheme_list();
  // Set before any colour is loaded. A trackbar keeps its position within its range, and the
  // default range ends at 100, so a hue of 300 would be cut.
  for (int i = 0; i < 7; ++i)
    SendMessageW(bars_[std::size_t(i)], TBM_SETRANGE, TRUE, MAKELPARAM(0, vorn::theme::channel_max(i)));
  fill_tree();
  // When only the texts are wanted, the filled controls are enough; no colour is loaded and no
  // layout is built.
  if (indexing()) return;
  // The first colour of the first group is loaded through the selection change.
  if (HTREEITEM root = detail::next_tree_item(tree_, TVGN_CHILD, TVI_ROOT))
    if (HTREEITEM first = detail::next_tree_item(tree_, TVGN_CHILD, root))
      SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));

  add_layout();
}

void color_page::add_layout() {
  localized_multiline.push_back(IDC_COLORS_NOTE);
  const colors_layout rules{*this};
  vorn::layout::layout_expression e = vorn::layout::layout_expr_combine(
      rules.scheme_row(), rules.tree_and_note(), rules.previews(), rules.channel_labels());
  rules.add_channel_rows(e);
  add(e);
  update_layout(true);
}

void color_page::fill_tree() {
  group_items_.clear();
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    // The first group's own item carries 0x1000 and its first entry 0x1001. The group number
    // starts at 1, so that 0 can stand for no item.
    const HTREEITEM root =
        detail::insert_tree_item(tree_, TVI_ROOT, groups_[g].title, item_data(g, 0), -1, TVIS_EXPANDED);
    // Kept in the order of groups_, so select_item can use the same index for both.
    group_items_.push_back(root);
    // The entry number has 12 bits. The last index let through is 0xFFE, which is stored as 0xFFF;
    // one more would run into the group number.
    for (std::size_t e = 0; e < groups_[g].entries.size() && e < 0xFFF; ++e)
      detail::insert_tree_item(tree_, root, groups_[g].entries[e].title, item_data(g, e + 1));
  }
}

// Empties the list first, so it can be called again after an import without doubling the names.
// Without a site the list stays empty.
void color_page::fill_scheme_list() {
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  if (!site_) return;
  for (const std::u16string& name : site_->scheme_names())
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

// ---- selection, edits and commits ----------------------------------------------------------

void color_page::enable_editor(bool enable) {
  for (int id : editor_controls) EnableWindow(GetDlgItem(hwnd, id), enable);
}

void color_page::on_selection_changed() {
  const HTREEITEM item = detail::next_tree_item(tree_, TVGN_CARET, nullptr);
  const LPARAM data = item != nullptr ? detail::tree_item_data(tree_, item) : 0;
  // Takes item_data apart again: 0x2003 gives group 2 and entry 3, which is groups_[1].entries[2].
  // Both numbers are checked against the lists before they are used as indexes.
  const std::size_t g = std::size_t(data >> 12), e = std::size_t(data & 0xFFF);
  if (g == 0 || g > groups_.size() || e == 0 || e > groups_[g - 1].entries.size()) {
    selected_ = nullptr;
    hovering_ = false;
    enable_editor(false);
    return;
  }
  enable_editor(true);
  // Must run while selected_ still names the old entry, because it writes edited_ into that
  // entry's slot, and before the load below overwrites edited_.
  commit_edit();
  // Points into the vectors held by groups_, so these must not grow or shrink while an entry is
  // selected.
  selected_ = &groups_[g - 1].entries[e - 1];
  hovering_ = false;
  load_entry_channels();
  edited_flag_ = false;
}

void color_page::load_entry_channels() {
  edited_.set_from_color(selected_->color->effective);
  // The colour as loaded stays in current_, both for the preview beside the edited one and for
  // on_automatic, which goes back to it.
  current_ = edited_;
  // Automatic is the absence of a custom colour. The effective colour loaded above is shown in
  // either case.
  CheckDlgButton(hwnd, IDC_COLORS_AUTOMATIC, selected_->color->has_custom ? BST_UNCHECKED : BST_CHECKED);
  refresh_all();
}

void color_page::set_save_delete(bool save, bool remove) {
  EnableWindow(GetDlgItem(hwnd, IDC_COLORS_SAVE), save);
  EnableWindow(GetDlgItem(hwnd, IDC_COLORS_DELETE), remove);
}

// An edit cuts the tie to a named scheme: the name is blanked and both buttons go off. Typing a
// name turns Save on again through CBN_EDITCHANGE.
void color_page::mark_edited() {
  set_modified();
  edited_flag_ = true;
  SetWindowTextW(combo_, u"");
  set_save_delete(false, false);
}

// Writes the pending edit to the entry's slot; with no edit or no entry it does nothing. The flag
// stays set, so a second call stores the same colour again; on_selection_changed and reload_entry
// clear it.
void color_page::commit_edit() {
  if (!edited_flag_ || selected_ == nullptr) return;
  auto& slot = *selected_->color;
  if (IsDlgButtonChecked(hwnd, IDC_COLORS_AUTOMATIC) == BST_CHECKED) {
    // Both members are reset together, so that no old custom colour stays behind a slot marked as
    // automatic.
    slot.custom = {};
    slot.has_custom = false;
  } else {
    slot.custom = edited_.to_color();
    slot.has_custom = true;
  }
  // This mark is what makes cancel restore the entry.
  selected_->changed = true;
  publish_colors_changed();
}

// Called after the colours were replaced from outside, by a scheme, a reset or an import. It reads
// the entry again and drops the pending edit, which belonged to the old colours. The page counts
// as modified even when no entry is selected.
void color_page::reload_entry() {
  if (selected_ != nullptr) {
    hovering_ = false;
    load_entry_channels();
  }
  edited_flag_ = false;
  set_modified();
}

void color_page::on_automatic() {
  mark_edited();
  if (IsDlgButtonChecked(hwnd, IDC_COLORS_AUTOMATIC) == BST_CHECKED) {
    // Switching Automatic on takes the edit back to the loaded colour. Switching it off leaves
    // edited_ alone, and the next commit stores that as the custom colour.
    edited_ = current_;
    refresh_all();
  }
}

// ---- fields -----------------------------------------------------------------------------------

void color_page::refresh_all() {
  refresh_fields(0, 3);
  refresh_fields(3, 4);
  refresh_fields(4, 7);
  refresh_hex();
  update_wheel_lightness();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void color_page::refresh_fields(int first, int end) {
  // Setting a field's text sends EN_CHANGE before the call returns, and on_field_typed would take
  // it for typing and mark an edit. A counter is used and not a flag because on_hex_typed raises
  // it around calls that raise it again.
  ++updating_;
  const color_channels& c = shown();
  for (int i = first; i < end; ++i) {
    const std::int32_t v = vorn::theme::channel_at(c, i);
    SetDlgItemTextW(hwnd, channel_fields[i], tess::utf8_to_utf16(std::to_string(v)).c_str());
    SendMessageW(bars_[std::size_t(i)], TBM_SETPOS, TRUE, v);
  }
  --updating_;
}

void color_page::refresh_hex() {
  ++updating_;
  SetDlgItemTextW(hwnd, IDC_COLORS_HEX, vorn::theme::hex_text(shown()).c_str());
  --updating_;
}

void color_page::update_wheel_lightness() {
  // The wheel does not exist before the first paint; layout_wheel passes the lightness on when it
  // makes one.
  if (!wheel_) return;
  const float l = float(edited_.lightness) * 0.01f;
  wheel_->set_value(vorn::theme::hue_wheel::luminance_property, &l, 4);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void color_page::set_channel(int index, std::int32_t value) {
  mark_edited();
  // An edited colour is a custom one. With the box left ticked, commit_edit would store automatic
  // and drop the edit.
  CheckDlgButton(hwnd, IDC_COLORS_AUTOMATIC, BST_UNCHECKED);
  // An RGB edit can change the lightness as well, so the old value is kept to see whether the
  // wheel needs a new one.
  const std::int32_t lightness = edited_.lightness;
  vorn::theme::set_channel(edited_, index, value);
  // Alpha has no other half and refreshes itself. Otherwise the half that was not edited is
  // rewritten, which leaves the text of the field being typed in untouched.
  if (index == 3)
    refresh_fields(3, 4);
  else if (index < 3)
    refresh_fields(4, 7);
  else
    refresh_fields(0, 3);
  if (edited_.lightness != lightness) update_wheel_lightness();
  InvalidateRect(hwnd, nullptr, FALSE);
  refresh_hex();
}

void color_page::on_field_typed(int index) {
  if (updating_ > 0) return;
  const int id = channel_fields[index];
  // Has room for one character beyond the limit and the terminator. A text of 261 characters is
  // thus seen as too long and refused, where a smaller buffer would cut it to a valid one.
  char16_t buffer[vorn::theme::editor_text_limit + 2]{};
  const UINT length = GetDlgItemTextW(hwnd, id, buffer, int(std::size(buffer)));
  auto value = vorn::theme::parse_channel_text(std::u16string_view(buffer, length));
  // Text that is no number yet, such as an empty field or a lone minus sign, leaves the colour
  // alone and lets the user type on.
  if (!value) return;
  const std::int32_t max = vorn::theme::channel_max(index);
  if (*value < 0 || *value > max) {
    // Typing 300 into the red field puts 255 there, and -5 becomes 0.
    value = std::clamp(*value, 0, max);
    // Not guarded: the field's own change notification applies the corrected value too.
    SetDlgItemTextW(hwnd, id, tess::utf8_to_utf16(std::to_string(*value)).c_str());
  }
  // Setting the position by message sends no WM_HSCROLL, so this does not come back through
  // on_trackbar.
  SendMessageW(bars_[std::size_t(index)], TBM_SETPOS, TRUE, *value);
  set_channel(index, *value);
}

void color_page::on_hex_typed() {
  if (updating_ > 0) return;
  char16_t buffer[vorn::theme::editor_text_limit + 2]{};
  const UINT length = GetDlgItemTextW(hwnd, IDC_COLORS_HEX, buffer, int(std::size(buffer)));
  // Comes before mark_edited: while the text is incomplete, for example ab, neither the colour nor
  // the scheme name changes.
  if (!vorn::theme::set_hex(edited_, std::u16string_view(buffer, length))) return;
  mark_edited();
  CheckDlgButton(hwnd, IDC_COLORS_AUTOMATIC, BST_UNCHECKED);
  ++updating_;  // the HEX field keeps what was typed
  refresh_fields(0, 3);
  refresh_fields(3, 4);
  refresh_fields(4, 7);
  --updating_;
  update_wheel_lightness();
  InvalidateRect(hwnd, nullptr, FALSE);
}

void color_page::on_trackbar(HWND bar) {
  if (bar == nullptr) return;
  const int index = bar_index(GetWindowLongW(bar, GWL_ID));
  // Scrolling from a control that is no channel trackbar is ignored.
  if (index < 0) return;
  const auto position = std::int32_t(SendMessageW(bar, TBM_GETPOS, 0, 0));
  // The text is set without the guard, so on_field_typed already runs inside this call. The
  // set_channel below then applies the same position once more, with the same result.
  SetDlgItemTextW(hwnd, channel_fields[index], tess::utf8_to_utf16(std::to_string(position)).c_str());
  set_channel(index, position);
}

void color_page::on_command(WORD id, WORD code) {
  if (const int index = field_index(id); index >= 0) {
    if (code == EN_CHANGE) on_field_typed(index);
    // Other codes from a channel field, such as focus changes, end here and do not reach the
    // switch.
    return;
  }
  switch (id) {
    case IDC_COLORS_AUTOMATIC:
      on_automatic();
      break;
    case IDC_COLORS_HEX:
      if (code == EN_CHANGE) on_hex_typed();
      break;
    case IDC_COLORS_RESET_ALL:
      reset_all();
      break;
    case IDC_COLORS_DELETE:
      delete_scheme();
      break;
    case IDC_COLORS_SCHEME:
      if (code == CBN_SELCHANGE) {
        select_scheme();
      } else if (code == CBN_EDITCHANGE) {
        // A typed name can be saved if it is not empty. Delete stays off until a scheme is picked
        // from the list or has been saved.
        set_save_delete(!combo_text().empty(), false);
      }
      break;
    case IDC_COLORS_SAVE:
      save_scheme();
      break;
    case IDC_COLORS_IMPORT:
      import_theme();
      break;
    case IDC_COLORS_EXPORT:
      export_theme();
      break;
    case IDHELP:
      show_help();
      break;
    default:
      break;
  }
}

// ---- wheel hover and pick ------------------------------------------------------------------

void color_page::on_mouse(LPARAM point, bool pick) {
  if (selected_ == nullptr) return;
  // The cast to a signed 16-bit value keeps positions left of or above the window negative.
  // Dividing by the scale turns pixels into DIPs, the unit of box_: at a scale of 1.5, pixel 150
  // becomes 100.
  const float x = float(std::int16_t(LOWORD(point))) / scale_x;
  const float y = float(std::int16_t(HIWORD(point))) / scale_y;
  if (!box_.contains(x, y)) {
    // When the pointer leaves the box, the preview goes back to the edited colour once; further
    // moves outside do nothing. A click outside is ignored.
    if (!pick && hovering_) {
      hovering_ = false;
      refresh_all();
    }
    return;
  }
  // The whole square counts, corners included, as wheel_color_at treats points beyond the rim as
  // fully saturated.
  const color_channels picked =
      vorn::theme::picked_channels(vorn::theme::wheel_color_at(box_, edited_, x, y), edited_);
  if (pick) {
    // A click replaces the edited colour and counts as an edit, while a move fills only hover_ and
    // leaves the page unmodified.
    edited_ = picked;
    hovering_ = false;
    mark_edited();
    CheckDlgButton(hwnd, IDC_COLORS_AUTOMATIC, BST_UNCHECKED);
  } else {
    hover_ = picked;
    hovering_ = true;
  }
  refresh_all();
}

// ---- schemes, reset, files --------------------------------------------------------------------

std::u16string color_page::combo_text() const { return window_text(combo_); }

void color_page::select_scheme() {
  const auto index = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
  // CBN_SELCHANGE arrives before the edit part shows the new choice, so the name is read from the
  // list item. The typed text is used when no item is selected.
  const std::u16string name = index >= 0 ? combo_item_text(combo_, index) : combo_text();
  // If the site refuses the name, nothing on the page changes.
  if (name.empty() || !site_ || !site_->select_scheme(name)) return;
  // Runs after the site has switched its colours, so the editor shows the selected entry as the
  // scheme has it.
  reload_entry();
  set_save_delete(false, true);
  publish_colors_changed();
}

void color_page::save_scheme() {
  const std::u16string name = combo_text();
  if (name.empty() || !site_) return;
  // The pending edit has to be in its slot before the site saves its colours. It stays there even
  // if the user then declines to replace the scheme.
  commit_edit();
  // Schemes are named byte for byte: a name that differs only in case is a new scheme.
  const auto names = site_->scheme_names();
  if (std::find(names.begin(), names.end(), name) != names.end()) {
    vorn::ui::message_box_options options;
    options.button_set = 4;
    options.icon = 2;
    const std::u16string question = catalog_text(catalog_, override_question_id,
                                                 u"Color scheme already exists. Do you want to override it?");
    if (vintrop::sites::show_message_box(hwnd, question, options) != IDYES) return;
  } else {
    // Added only for a new name, so replacing a scheme does not list it twice.
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  site_->save_scheme(name);
  set_save_delete(false, true);
}

void color_page::delete_scheme() {
  const std::u16string name = combo_text();
  // The site deletes first; if it refuses, the list and the name stay as they are.
  if (name.empty() || !site_ || !site_->delete_scheme(name)) return;
  // The list item of exactly that name (the list's own search ignores case).
  const auto count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (combo_item_text(combo_, i) == name) {
      SendMessageW(combo_, CB_DELETESTRING, WPARAM(i), 0);
      // Deleting moves the later items up, so the loop must not go on with the old count.
      break;
    }
  }
  SetWindowTextW(combo_, u"");
}

void color_page::reset_all() {
  // The site must be reset before reload_entry reads the slot, or the editor would show the old
  // colour.
  if (site_) site_->reset_colors();
  SetWindowTextW(combo_, u"");
  set_save_delete(false, false);
  reload_entry();
  publish_colors_changed();
}

void color_page::export_theme() {
  if (!site_) return;
  const theme_file_filter filter = make_theme_file_filter(catalog_);
  std::optional<std::u16string> path;
  // When choose_file is set it stands in for the dialog, with true for saving and false for
  // opening.
  if (choose_file) {
    path = choose_file(true);
  } else if (auto chosen = vorn::ui::show_save_file_dialog(hwnd, filter.filter, filter.extension,
                                                           theme_dialog_client, {})) {
    path = chosen->path;
  }
  // A cancelled choice and an empty path both end here, before the pending edit is committed.
  if (!path || path->empty()) return;
  // Lets the file include the edit still in the controls.
  commit_edit();
  const std::error_code error = vorn::theme::export_theme_file(*site_, tess::utf16_to_utf8(*path));
  if (!error) return;
  vorn::ui::message_box_options options;
  const std::u16string caption = text(u"Error");
  options.caption = caption;
  options.icon = 1;
  vintrop::sites::show_message_box(hwnd, vorn::theme::theme_export_message(catalog_, error), options);
}

void color_page::import_theme() {
  if (!site_) return;
  const theme_file_filter filter = make_theme_file_filter(catalog_);
  std::optional<std::u16string> path;
  if (choose_file) {
    path = choose_file(false);
  } else if (auto chosen = vorn::ui::show_open_file_dialog(hwnd, filter.filter, theme_dialog_client, {})) {
    path = chosen->path;
  }
  if (!path || path->empty()) return;
  const auto result = vorn::theme::import_theme_file(*site_, tess::utf16_to_utf8(*path));
  // After a failed import the scheme list, the editor and its pending edit stay as they were, and
  // listeners are not told of a change.
  if (!result.ok()) {
    vorn::ui::message_box_options options;
    options.icon = 1;
    vintrop::sites::show_message_box(hwnd, vorn::theme::theme_import_message(catalog_, result), options);
    return;
  }
  fill_scheme_list();
  // Unlike the export, an import commits nothing: the pending edit is given up in favour of the
  // colours from the file.
  edited_flag_ = false;
  reload_entry();
  publish_colors_changed();
  set_save_delete(false, false);
  SetWindowTextW(combo_, u"");
}

void color_page::show_help() {
  // Help is an extra, and an exception must not leave the window procedure, so a failure shows
  // nothing.
  try {
    vorn::help::show_help_topic(vorn::help::help_file_path(), "Themes Settings Page");
  } catch (...) {
  }
}

// ---- drawing ----------------------------------------------------------------------------------

D2D1_RECT_F color_page::control_rect_dips(int id) const {
  RECT r{};
  GetWindowRect(GetDlgItem(hwnd, id), &r);
  // Turns screen into client coordinates, treating the rectangle as two points. The division after
  // it gives DIPs, as the drawing code and box_ use.
  MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
  return {float(r.left) / scale_x, float(r.top) / scale_y, float(r.right) / scale_x,
          float(r.bottom) / scale_y};
}

void color_page::layout_wheel() {
  const D2D1_RECT_F r = control_rect_dips(IDC_COLORS_WHEEL);
  // The height is taken from the width, so the box stays square even if the control is not quite.
  box_ = {r.left, r.top, r.right, r.top + (r.right - r.left)};
  if (!wheel_) wheel_ = std::make_unique<vorn::theme::hue_wheel>();
  // The full width is passed as the radius, so the wheel image is twice as large as the box. At a
  // width of 100 DIPs and a scale of 1.5 this is 150 pixels, and paint draws the image at half
  // size.
  const float radius = (box_.right - box_.left) * scale_x;
  wheel_->set_value(vorn::theme::hue_wheel::radius_property, &radius, 4);
  update_wheel_lightness();
}

// Both go together, and paint takes the missing target as the sign to build them again.
void color_page::release_device_resources() {
  wheel_.reset();
  discard_render_target();
}

void color_page::on_size() {
  // Before the first paint there is nothing to resize; paint creates the target and then places
  // the wheel.
  if (!render_target) return;
  auto* target = static_cast<ID2D1HwndRenderTarget*>(render_target.get());
  RECT client{};
  GetClientRect(hwnd, &client);
  if (FAILED(target->Resize(D2D1::SizeU(UINT32(client.right), UINT32(client.bottom))))) {
    release_device_resources();
    return;
  }
  // Dropped so that layout_wheel makes a new wheel for the new size.
  wheel_.reset();
  layout_wheel();
}

// Draws the ground on which a translucent preview is seen. It uses the shared brush and so has to
// run between BeginDraw and EndDraw, with the brush colour set again afterwards.
void color_page::fill_checkerboard(ID2D1RenderTarget* target, const D2D1_RECT_F& rect) {
  const auto* colors = site_ ? site_->current_colors() : nullptr;
  const D2D1_COLOR_F a = colors != nullptr ? colors->defaults.background.effective : D2D1_COLOR_F{1, 1, 1, 1};
  const bool dark = colors != nullptr && colors->dark;
  // The second tone moves away from the background, lighter in a dark theme and darker in a light
  // one, so the squares show in both.
  const D2D1_COLOR_F b = dark ? vorn::theme::lighten_color(a, 0.15f) : vorn::theme::darken_color(a, 0.15f);
  // 10-DIP squares from the rectangle's corner, A where row and column have the same parity.
  for (float y = rect.top; y < rect.bottom; y += 10) {
    for (float x = rect.left; x < rect.right; x += 10) {
      // At 20 DIPs across and 10 down the sum is 2 + 1 = 3, which is odd and takes the second
      // tone.
      const bool first = (int((x - rect.left) / 10) + int((y - rect.top) / 10)) % 2 == 0;
      brush->SetColor(first ? a : b);
      // The last square of a row or column is cut at the edge, so nothing is painted outside the
      // preview.
      target->FillRectangle({x, y, std::min(x + 10, rect.right), std::min(y + 10, rect.bottom)}, brush.get());
    }
  }
}

void color_page::paint() {
  PAINTSTRUCT ps;
  // Begin and end are called even when nothing can be drawn. They mark the area as valid; without
  // them Windows would keep sending WM_PAINT.
  BeginPaint(hwnd, &ps);
  if (!render_target) {
    get_dpi_scale(hwnd, factory_.get());
    if (create_render_target(factory_.get(), nullptr, hwnd)) layout_wheel();
  }
  if (render_target && brush) {
    auto* target = static_cast<ID2D1DeviceContext*>(render_target.get());
    target->BeginDraw();
    const auto* colors = site_ ? site_->current_colors() : nullptr;
    target->Clear(colors != nullptr ? colors->defaults.control_background.effective
                                    : D2D1_COLOR_F{1, 1, 1, 1});
    if (wheel_) {
      // Drawing the double-sized image at half scale smooths the rim of the wheel.
      target->SetTransform(D2D1::Scale(0.5f, 0.5f));
      vorn::d2d::com_ptr<ID2D1Bitmap> image;
      if (SUCCEEDED(wheel_->get_bitmap(target, image.put()))) {
        // Position and size are doubled because the transform halves them: a left edge of 10 is
        // given as 20 and lands on 10.
        const D2D1_POINT_2F at{2 * box_.left, 2 * box_.top};
        const D2D1_RECT_F part{0, 0, 2 * (box_.right - box_.left), 2 * (box_.bottom - box_.top)};
        target->DrawImage(image.get(), &at, &part, D2D1_INTERPOLATION_MODE_HIGH_QUALITY_CUBIC,
                          D2D1_COMPOSITE_MODE_SOURCE_OVER);
      }
      // Without the reset, the marker and the previews would be drawn at half size and in the
      // wrong place.
      target->SetTransform(D2D1::IdentityMatrix());
    }
    if (selected_ != nullptr) {
      // The reverse of wheel_color_at, from degrees to radians with hue 0 at the top. Hue 90 gives
      // -π/2, whose sine is -1, so the marker moves right from the centre by saturation times
      // radius.
      const float theta = float(edited_.hue) * 0.017453294f - 3.14159265f;
      const float r = (box_.right - box_.left) / 2, s = float(edited_.saturation) * 0.01f;
      const float cx = (box_.left + box_.right) / 2, cy = (box_.top + box_.bottom) / 2;
      D2D1_COLOR_F marker = edited_.to_color();
      if (marker.a != 1) {
        const float ground = colors != nullptr && colors->dark ? 0.0f : 1.0f;
        // Mixes the colour with black in a dark theme and white in a light one, so the contrast is
        // chosen for the colour as it appears. A channel of 0 at alpha 0.25 over white becomes (0
        // - 1) * 0.25 + 1 = 0.75.
        for (float* c : {&marker.r, &marker.g, &marker.b}) *c = (*c - ground) * marker.a + ground;
        marker.a = 1;
      }
      brush->SetColor(vorn::theme::contrast_color(marker));
      target->DrawEllipse(D2D1::Ellipse({cx - std::sin(theta) * s * r, cy + std::cos(theta) * s * r}, 4, 4),
                          brush.get(), 3.0f);
      const D2D1_RECT_F current_rect = control_rect_dips(IDC_COLORS_CURRENT_PREVIEW);
      const D2D1_RECT_F selected_rect = control_rect_dips(IDC_COLORS_SELECTED_PREVIEW);
      // The squares must be drawn before the preview that covers them, and an opaque colour would
      // hide them. Testing edited_ is enough for the second preview, as a hovered colour takes its
      // alpha from there.
      if (current_.alpha != 100) fill_checkerboard(target, current_rect);
      if (edited_.alpha != 100) fill_checkerboard(target, selected_rect);
      brush->SetColor(current_.to_color());
      target->FillRectangle(current_rect, brush.get());
      brush->SetColor(shown().to_color());
      target->FillRectangle(selected_rect, brush.get());
    }
    // For this result the target and the wheel are dropped and another paint is requested, which
    // builds both again.
    if (target->EndDraw() == HRESULT(0x8899000C)) {
      release_device_resources();
      InvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  EndPaint(hwnd, &ps);
}

page_ptr make_color_page(vorn::string_catalog* catalog) {
  auto site = site_interface<vorn::theme::IThemeSite>();
  // The list of colours comes from the implementation class and not from the interface. Without a
  // site, or with a different implementation, there is no page.
  auto* impl = dynamic_cast<vorn::theme::theme_site_impl*>(site.get());
  if (impl == nullptr) return {};
  try {
    // Listing the colours or building the page can throw, for instance when the Direct2D factory
    // fails; the caller then gets an empty pointer and no exception.
    return page_ptr(
        vorn::com::details::make_value<color_page>(catalog, site.get(), impl->enumerate_all_colors(catalog))
            .get());
  } catch (...) {
    return {};
  }
}

}  // namespace vorn::settings
