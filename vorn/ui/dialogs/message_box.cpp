/*
 * Shows a modal message box built from a dialog template whose buttons, check box, icon and text
 * view are chosen and laid out at run time. The entry function checks the button set and runs the
 * dialog on its stack; initialisation then measures the text, adds layout expressions, solves them
 * and centres the window. The button set index selects a table row that is used both to show the
 * buttons and to decide which commands close the box. Sizes come partly from the live controls, so
 * the order of the initialisation steps matters.
 */
#include "vorn/ui/dialogs/message_box.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/static_control.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/shell/stock_icons.hpp"
#include "platform/window/monitors.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/rc/message_box.rh"
#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"
#include "vorn/ui/text/richview.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace vorn::ui {
namespace {

using namespace vorn::layout;
using windows::impl::message_record;

// The buttons of one set from left to right; only the first `count` ids are used and the rest are
// zero.
struct button_set_entry {
  std::array<int, 3> ids;
  int count;
};
constexpr std::array<button_set_entry, 7> button_sets{{
    {{IDOK, 0, 0}, 1},
    {{IDOK, IDCANCEL, 0}, 2},
    {{IDABORT, IDRETRY, IDIGNORE}, 3},
    {{IDYES, IDNO, IDCANCEL}, 3},
    {{IDYES, IDNO, 0}, 2},
    {{IDRETRY, IDCANCEL, 0}, 2},
    {{IDCANCEL, 10, 11}, 3},
}};

// The shown buttons close the box, and Cancel always (Esc and the close button send it).
bool closes_box(const button_set_entry& set, int id) {
  // The search stops after `count` ids, so the zero padding never makes a command with id 0 close
  // the box.
  return id == IDCANCEL ||
         std::find(set.ids.begin(), set.ids.begin() + set.count, id) != set.ids.begin() + set.count;
}

SHSTOCKICONID stock_icon_for(std::int32_t icon) {
  switch (icon) {
    case 1:
      return SIID_ERROR;
    case 2:
      return SIID_HELP;
    case 3:
      return SIID_WARNING;
    default:
      return SIID_INFO;
  }
}

// The dialog owns the icon and the text view, and holds the text only until the view takes it
// over. It keeps a copy of the options, but show_again still points at the caller's flag, which
// must live until the box has closed.
class message_box_dialog : public windows::impl::dialog<message_box_dialog, IDD_MESSAGE_BOX>,
                           public vorn::layout::details::dialog_layout_manager_winapi<
                               message_box_dialog, params::value_impl<tags::add_gripper, bool, false>,
                               params::value_impl<tags::capture_min_size, bool, false>,
                               params::value_impl<tags::fit_to_content, bool, true>,
                               params::value_impl<tags::localized_multiline_controls, std::uint64_t, 1>,
                               params::value_impl<tags::variable_count, std::uint64_t, 1>> {
 public:
  message_box_dialog(std::u16string_view text, const message_box_options& options)
      : text_(text), options_(options) {
    install_layout_messages();
    const UINT process_command = QVX_WM_PROCESSCOMMAND;
    add_message_table({
        {WM_INITDIALOG,
         [this](message_record& m) {
           initialise();
           // With FALSE the dialog manager does not set the default keyboard focus itself.
           m.result = FALSE;
           return true;
         }},
        {WM_COMMAND, [this](message_record& m) { return close(m, 0); }},
        {process_command, [this](message_record& m) { return close(m, 1); }},
    });
  }
  ~message_box_dialog() {
    view_.reset();
    if (icon_ != nullptr) DestroyIcon(icon_);
  }
  message_box_dialog(const message_box_dialog&) = delete;
  message_box_dialog& operator=(const message_box_dialog&) = delete;

  // The text area's pixel height is never taller than the work area leaves room for; a taller
  // text scrolls.
  float limit_multiline_height(std::uint32_t, float height) const {
    // Zero means that the limit has not been worked out yet, and the height passes unchanged.
    return max_text_height_ > 0 ? std::min(height, float(max_text_height_)) : height;
  }

 private:
  // The text lies on the dialog's own face: the system face colour, or the dark table's face
  // when the dark-mode hook made the dialog dark. A text that does not fit the work area scrolls.
  static std::unique_ptr<richview> make_view(HWND dialog, bool scrolls) {
    richview_create_params p;
    // The scroll bar is settled when the view is created, so the caller must have measured the
    // text before.
    p.style = WS_CHILD | WS_VISIBLE | (scrolls ? WS_VSCROLL : 0);
    p.flags = richview_read_only;
    p.colors_given = true;
    const bool dark = theme::is_dark_window(dialog);
    const auto& table = dark ? theme::dark_mode_colors() : theme::details::light_color_table();
    const D2D1_COLOR_F face =
        dark ? table.defaults.control_background.effective : from_system_colour(GetSysColor(COLOR_BTNFACE));
    p.colors[1] = {face, true};
    if (dark) p.colors[0] = {table.defaults.text.effective, true};
    auto view = std::make_unique<richview>(std::move(p));
    view->set_color_table(&table);
    return view;
  }

  static D2D1_COLOR_F from_system_colour(COLORREF c) {
    // A COLORREF holds red in its lowest byte, then green and blue: 0x0000FF becomes {1, 0, 0, 1}.
    return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
            1.0f};
  }

  // The steps depend on each other. first_button_ must be set before the rows and sizes are worked
  // out, the text must be measured before it moves into the view, the height limit decides whether
  // the view scrolls, and add_text asks the finished view for its height. Centring comes last
  // because it reads the final window size.
  void initialise() {
    const std::u16string caption(options_.caption);
    SetWindowTextW(hwnd, caption.c_str());

    const button_set_entry& set = button_sets[std::size_t(options_.button_set)];
    for (int i = 0; i < set.count; ++i) {
      HWND button = GetDlgItem(hwnd, set.ids[std::size_t(i)]);
      ShowWindow(button, SW_SHOWNA);
      // shown_ equals the zero-based position of this button, so with Yes and No a default_button
      // of 1 marks No. A value outside the set marks none.
      if (shown_ == options_.default_button) {
        const LONG style = GetWindowLongW(button, GWL_STYLE);
        if ((style & BS_DEFPUSHBUTTON) == 0)
          SetWindowLongW(button, GWL_STYLE, style | LONG(BS_DEFPUSHBUTTON));
      }
      // The first button is the reference for the row height, the check box and the text's lower
      // edge.
      if (shown_++ == 0) first_button_ = set.ids[0];
    }
    add_button_row(set);
    if (options_.has_check_box) {
      const int check = IDC_MESSAGE_BOX_DONT_SHOW;
      const int width = measure_controls({check});
      check_width_ = width;
      // span(a, b, d) puts edge a at b + d. The check box starts two dlu7_x units from the
      // dialog's left edge, level with the first button.
      add(layout_expr_combine(
          span(left_edge(check), left_edge(parent_id), 2 * dlu7_x),
          centred_vertically(check, unsigned(first_button_)),
          layout_control_item::heights(*this, {unsigned(check)}),
          span(right_edge(check), left_edge(check), logical_length(width, scale_pointer()))));
      ShowWindow(GetDlgItem(hwnd, check), SW_SHOWNA);
    }
    float natural_height = 0;
    // Must run while text_ still holds the text, which moves into the view further down.
    const int width = text_width(set, natural_height);
    limit_text_height();
    view_ = make_view(hwnd, natural_height > float(max_text_height_));
    view_->create(hwnd);
    // The layout expressions name controls by id, so the view needs its id before add_text and
    // update_layout.
    SetWindowLongW(view_->hwnd, GWL_ID, IDC_MESSAGE_BOX_TEXT);
    if (options_.tab_stop != 0.0f) view_->set_tab_stop(options_.tab_stop);
    view_->set_text(std::move(text_));
    text_.clear();
    // Registers the view as a multiline control, whose height the layout then finds for the given
    // width.
    localized_multiline.push_back(IDC_MESSAGE_BOX_TEXT);
    add_text(width);
    update_layout(true);
    centre();
  }

  void add_button_row(const button_set_entry& set) {
    std::vector<unsigned> ids(set.ids.begin(), set.ids.begin() + set.count);
    const scaled_value common = common_width(std::span<const int>(set.ids.data(), std::size_t(set.count)));
    const scaled_value template_width =
        logical_length(control_size(unsigned(first_button_)).cx, scale_pointer());
    // The buttons share one width: the common width measured for the set, but no less than the
    // first button has in the template. A common width of 60 against 75 in the template gives 75.
    const scaled_value w = common.value > template_width.value ? common : template_width;
    layout_expression e;
    for (const unsigned id : ids) {
      e.append(layout_control_item::heights(*this, {id}));
      e.append(span(right_edge(id), left_edge(id), w));
    }
    const unsigned last = ids.back();
    // A single button is centred in the dialog; two or three are anchored at the right edge, where
    // the last one is fixed and the others follow to its left.
    if (ids.size() == 1) {
      e.append(span(bottom_edge(last), bottom_edge(parent_id), -dlu7_y));
      e.append(centred_horizontally(last, parent_id));
    } else {
      e.append(span(right_edge(last), right_edge(parent_id), -(2 * dlu7_x)));
      e.append(span(bottom_edge(last), bottom_edge(parent_id), -dlu7_y));
      e.append(ids.size() == 2 ? right_of(ids[1], ids[0], dlu7_x)
                               : row_of_three(ids[0], ids[1], ids[2], dlu7_x));
    }
    // With the check box beside the buttons, the row starts after it.
    if (options_.has_check_box)
      e.append(span(left_edge(ids.front()), right_edge(IDC_MESSAGE_BOX_DONT_SHOW), dlu7_x));
    add(std::move(e));
  }

  // Width of the text area in pixels: the text's natural width within 132...433 DIPs, or the
  // button row when that is wider.
  // Also gives the text's pixel height at that width.
  int text_width(const button_set_entry& set, float& height) {
    // The same factory and format as the view's own.
    const auto factory = d2d::get_dwrite_factory(true);
    const auto format = create_system_font_format(hwnd, {&NONCLIENTMETRICSW::lfMessageFont, factory, 1.0f});
    float width = 0;
    // Without a format the width stays 0 and the height keeps the caller's 0, so the text area
    // gets its minimum width and no scroll bar.
    if (format) {
      format->SetIncrementalTabStop(options_.tab_stop != 0.0f ? options_.tab_stop : 12.0f);
      d2d::rich_text_layout layout;
      // The huge limits keep lines from wrapping, so the result is the width of the longest line
      // as written.
      d2d::build_text_layout(layout, factory.get(), text_, format.get(), 100000.0f, 100000.0f, {});
      DWRITE_TEXT_METRICS tm{};
      if (layout.layout && SUCCEEDED(layout.layout->GetMetrics(&tm))) width = tm.width;
    }
    const float view_scale = tess::scale_of(windows::dpi_for_window(hwnd));
    // Ten DIPs are added before clamping: a text 200 wide gives 210, one of 50 gives 132 and one
    // of 600 gives 433. At a scale of 1.5, 210 DIPs become 315 pixels.
    const float text_dips = std::clamp(width + 4.0f + 4.0f + 2.0f, 132.0f, 433.0f);
    const int text = int(text_dips * view_scale);
    if (format) {
      d2d::rich_text_layout wrapped;
      // The second pass wraps at the chosen width less 4 DIPs on either side, which gives the
      // height the text really needs.
      d2d::build_text_layout(wrapped, factory.get(), text_, format.get(), text_dips - 8.0f, 100000.0f, {});
      DWRITE_TEXT_METRICS tm{};
      if (wrapped.layout && SUCCEEDED(wrapped.layout->GetMetrics(&tm)))
        height = (tm.height + 10.0f) * view_scale;
    }
    RECT first{};
    GetWindowRect(GetDlgItem(hwnd, first_button_), &first);
    // The gaps between the buttons plus their widths: three buttons of 75 pixels with gaps of 10
    // need 245.
    const int buttons =
        int(float(set.count - 1) * dlu7_x.value * view_scale) + set.count * (first.right - first.left);
    // The check box stands left of the buttons on their row.
    const int check = options_.has_check_box ? check_width_ + int(dlu7_x.value * view_scale) : 0;
    return std::max(text, buttons + check);
  }

  // Works out how tall the text may get before the box outgrows the monitor's work area. The
  // monitor is the owner's when there is one, the same that centre uses.
  void limit_text_height() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(parent_or_self(), MONITOR_DEFAULTTONEAREST), &info);
    RECT w{}, c{};
    GetWindowRect(hwnd, &w);
    GetClientRect(hwnd, &c);
    // The caption and borders: the part of the window's height outside its client area.
    const int frame = (w.bottom - w.top) - (c.bottom - c.top);
    const int button = control_size(unsigned(first_button_)).cy;
    const int icon_top = options_.icon != 0 ? int(2 * dlu7_y.pixels()) : 0;
    // With a work area of 1040, a frame of 39, a button of 23 and a dlu7_y of 11 pixels, 945 are
    // left, or 923 with an icon. The minimum of 1 matters because 0 would mean no limit to
    // limit_multiline_height.
    max_text_height_ = std::max(
        1, int(info.rcWork.bottom - info.rcWork.top) - frame - button - int(3 * dlu7_y.pixels()) - icon_top);
  }

  // Ties the text to the dialog's edges and to the button below it, and creates the icon control
  // if one is wanted. It needs view_ to hold its text already, since the icon case depends on the
  // text's height.
  void add_text(int width) {
    const unsigned text = IDC_MESSAGE_BOX_TEXT;
    const unsigned button = unsigned(first_button_);
    layout_expression e =
        layout_expr_combine(span(right_edge(text), left_edge(text), width),
                            span_equals_column(bottom_edge(text), top_edge(text), user_variable(0)));
    if (options_.icon == 0) {
      e.append(layout_expr_combine(span(left_edge(text), left_edge(parent_id), 2 * dlu7_x),
                                   span(right_edge(text), right_edge(parent_id), -(2 * dlu7_x)),
                                   span(top_edge(text), top_edge(parent_id), dlu7_y),
                                   span(bottom_edge(text), top_edge(button), -dlu7_y)));
      add(std::move(e));
      return;
    }
    const unsigned icon = IDC_MESSAGE_BOX_ICON;
    if (icon_ != nullptr) DestroyIcon(std::exchange(icon_, nullptr));
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    // The caller owns an icon obtained this way, so the destructor frees it. On failure icon_
    // stays null and the control is laid out without a picture.
    if (SUCCEEDED(SHGetStockIconInfo(stock_icon_for(options_.icon), SHGSI_ICON, &info))) icon_ = info.hIcon;
    HWND control = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 10, 10, hwnd,
                                   nullptr, nullptr, nullptr);
    // A static with SS_ICON resizes itself to its icon, so the 10 by 10 it was created with is
    // temporary and its client size is read only after this.
    SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon_), 0);
    SetWindowLongW(control, GWL_ID, LONG(icon));
    RECT icon_client{};
    GetClientRect(control, &icon_client);
    const int h = std::min(view_->height_for_width(width), max_text_height_);
    // A text of 16 pixels beside an icon of 32 is centred on it, and the icon keeps the distance
    // to the buttons. From the icon's height upwards the text hangs from the top edge and keeps
    // that distance itself.
    if (h < icon_client.bottom - icon_client.top) {
      e.append(layout_expr_combine(centred_vertically(text, icon),
                                   span(bottom_edge(icon), top_edge(button), -dlu7_y)));
    } else {
      e.append(layout_expr_combine(span(top_edge(text), top_edge(parent_id), dlu7_y),
                                   span(bottom_edge(text), top_edge(button), -dlu7_y)));
    }
    e.append(layout_expr_combine(span(right_edge(text), right_edge(parent_id), -(2 * dlu7_x)),
                                 span(left_edge(icon), left_edge(parent_id), 2 * dlu7_x),
                                 span(top_edge(icon), top_edge(parent_id), 2 * dlu7_y),
                                 span(left_edge(text), right_edge(icon), dlu7_x),
                                 layout_control_item::size(*this, icon)));
    add(std::move(e));
  }

  HWND parent_or_self() const {
    HWND owner = GetWindow(hwnd, GW_OWNER);
    return owner != nullptr ? owner : hwnd;
  }

  // Over the owner when it is visible and not minimised, else over the work area; kept inside
  // the work area either way.
  void centre() {
    HWND owner = GetWindow(hwnd, GW_OWNER);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : hwnd, MONITOR_DEFAULTTONEAREST), &info);
    const RECT work = info.rcWork;
    RECT area = work;
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
    RECT self{};
    GetWindowRect(hwnd, &self);
    const LONG width = self.right - self.left, height = self.bottom - self.top;
    // An owner from 100 to 900 and a box 300 wide give 100 + (800 - 300) / 2 = 350.
    LONG x = area.left + (area.right - area.left - width) / 2;
    LONG y = area.top + (area.bottom - area.top - height) / 2;
    // The left and top limits are applied last, so a box larger than the work area keeps its upper
    // left corner in view.
    x = std::max(std::min(x, work.right - width), work.left);
    y = std::max(std::min(y, work.bottom - height), work.top);
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }

  // Returns false for a command that does not close the box, which leaves the message unhandled
  // here. The check box's own clicks take this path.
  bool close(message_record& m, LRESULT result) {
    const int id = LOWORD(m.wparam);
    if (!closes_box(button_sets[std::size_t(options_.button_set)], id)) return false;
    // The flag is only ever cleared, and by whichever button closes the box, Cancel included. With
    // the box unchecked the caller's value stays as it was.
    if (options_.has_check_box && options_.show_again != nullptr &&
        IsDlgButtonChecked(hwnd, IDC_MESSAGE_BOX_DONT_SHOW) == BST_CHECKED)
      *options_.show_again = false;
    // EndDialog only marks the dialog for closing, so this handler still finishes and returns its
    // result.
    EndDialog(hwnd, id);
    m.result = result;
    return true;
  }

  std::u16string text_;
  message_box_options options_;
  HICON icon_ = nullptr;
  // Counts the buttons shown so far.
  int shown_ = 0;
  int first_button_ = 0;
  // In pixels; 0 until limit_text_height has run.
  int max_text_height_ = 0;
  // In pixels, measured in initialise and used again by text_width to make room beside the
  // buttons.
  int check_width_ = 0;
  std::unique_ptr<richview> view_;
};

}  // namespace

std::int32_t run_message_box(HWND parent, std::u16string_view text, const message_box_options& options) {
  // Only 0 to 6 are valid. The dialog indexes the table without a check of its own, so a bad value
  // must be turned away here, with -1 and no window shown.
  if (options.button_set < 0 || options.button_set >= std::int32_t(button_sets.size())) return -1;
  message_box_dialog box(text, options);
  return std::int32_t(box.run_modal(parent));
}

}  // namespace vorn::ui
