// The layout manager of a dialog window: answers the dialog's layout messages, measures the
// texts of controls that grow with their translation, moves the controls in one deferred batch,
// pins a size grip, keeps the tracking sizes and lays the dialog out again when its DPI changes.
// The host derives from it and from the dialog base, and calls install_layout_messages() before
// its own message table and update_layout(true) at the end of its WM_INITDIALOG. A host may cap
// a measured height with limit_multiline_height(index, pixels) and react to a new DPI with
// on_layout_dpi_changed().
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/size_grip.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"
#include "vorn/ui/layout/layout_blocks.hpp"
#include "vorn/ui/layout/layout_manager.hpp"
#include "vorn/ui/text/richview.hpp"

namespace vorn::layout::tags {
struct add_gripper {};                   // create a size grip when the dialog has none (bool, true)
struct capture_min_size {};              // the first layout's window size is the minimum (bool, true)
struct capture_max_height {};            // the first layout's window height is the maximum (bool, false)
struct localized_multiline_controls {};  // multiline controls measured into user variables (u64, 0)
struct dialog {};                        // the host is a dialog box (bool, true)
}  // namespace vorn::layout::tags

namespace vorn::layout::details {

// Width of a check-box or radio glyph plus its gap at `scale`.
inline int glyph_allowance(float scale) noexcept {
  // The product runs in unsigned integers and rounds down: a small icon of 16 pixels gives 24, one
  // of 17 gives 25.
  return int(unsigned(windows::small_icon_size_for_dpi(UINT(scale * tess::default_dpi))) * 3u / 2u);
}

// A layout runs through update_layout(): the first one captures the frame, proceed() filters out
// redundant requests, an optional measuring solve turns the solved widths into text heights, and
// the moving solve places the controls and may resize the window. That resize comes back as
// WM_WINDOWPOSCHANGED, which last_client and skip_count keep from starting another layout.
template <class Host, class... Options>
class dialog_layout_manager_winapi : public layout_manager<Host, unsigned, LONG, float, Options...> {
  using base = layout_manager<Host, unsigned, LONG, float, Options...>;

 public:
  static constexpr bool adds_gripper = params::get<tags::add_gripper, bool, true, Options...>;
  static constexpr bool captures_min_size = params::get<tags::capture_min_size, bool, true, Options...>;
  static constexpr bool captures_max_height = params::get<tags::capture_max_height, bool, false, Options...>;
  static constexpr std::uint64_t multiline_count =
      params::get<tags::localized_multiline_controls, std::uint64_t, 0, Options...>;

  // Filled by the host while it initialises; the control at index i owns user variable i.
  std::vector<int> localized_multiline;
  // Signed offsets from the client edges to the window edges, in client coordinates. A client area
  // of 400 by 300 with 8 pixel borders and 31 pixels above it gives {-8, -31, 8, 8}.
  RECT frame_margins{};
  RECT last_client{};
  // In these limits -1 means not captured, and WM_GETMINMAXINFO then leaves the system's value
  // alone.
  SIZE min_track{-1, -1};
  LONG max_track_width = -1;
  LONG max_track_height = -1;
  // Resizes still to be ignored because fit_window() caused them; a forced layout clears the
  // count.
  int skip_count = 0;
  bool captured = false;
  bool second_pass_pending = false;
  scaled_value zero_spacing{0.0f, this->scale_pointer()};
  // The values are lengths at scale 1 and stay 0 until WM_INITDIALOG; the pointer ties them to the
  // live scale, so a DPI change does not map the dialog units again.
  scaled_value dlu7_x{0.0f, this->scale_pointer()}, dlu7_y{0.0f, this->scale_pointer()};
  scaled_value dlu3_x{0.0f, this->scale_pointer()}, dlu3_y{0.0f, this->scale_pointer()};
  scaled_value dlu2_x{0.0f, this->scale_pointer()}, dlu2_y{0.0f, this->scale_pointer()};

  // Puts the five layout handlers into the host's message chain.
  void install_layout_messages() {
    host().add_message_table({
        {WM_INITDIALOG, [this](windows::impl::message_record&) { return on_init_dialog(); }},
        {WM_WINDOWPOSCHANGED,
         [this](windows::impl::message_record&) {
           // Until a first layout has captured the frame, moves and resizes start no layout, so a
           // half-initialised dialog is not solved.
           if (captured) update_layout(false);
           return false;
         }},
        {WM_DPICHANGED,
         [this](windows::impl::message_record& m) {
           const UINT dpi = LOWORD(m.wparam) != 0 ? LOWORD(m.wparam) : windows::dpi_for_window(window());
           // change_scale() comes before the resize so that the window takes its new rectangle
           // with the new scale in force; an unchanged scale skips both the resize and the layout.
           if (change_scale(dpi)) {
             const RECT* r = reinterpret_cast<const RECT*>(m.lparam);
             if (r != nullptr)
               SetWindowPos(window(), nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                            SWP_NOZORDER | SWP_NOACTIVATE);
             after_dpi_change();
           }
           return false;
         }},
        {WM_DPICHANGED_AFTERPARENT,
         [this](windows::impl::message_record&) {
           if (change_scale(windows::dpi_for_window(window()))) after_dpi_change();
           return false;
         }},
        {WM_GETMINMAXINFO, [this](windows::impl::message_record& m) { return on_get_min_max_info(m); }},
    });
  }

  // One layout request; `force` lays out even when the client rectangle did not change.
  void update_layout(bool force) {
    RECT client{};
    // An empty client area, as in a minimised window, returns before any state changes, so the
    // first real layout can still capture the frame.
    if (!GetClientRect(window(), &client) || client.right <= client.left || client.bottom <= client.top)
      return;
    // Kept in a local because capture_frame() sets `captured`; the nested call below then has
    // captured_now false, and the tracking sizes are taken once, after any fitting of the window.
    const bool captured_now = !captured;
    if (captured_now) capture_frame(client);
    if (proceed(client, force)) {
      // The measuring solve finds the heights that the solved widths need; the nested call then
      // passes proceed() through second_pass_pending although the client is unchanged, and reaches
      // the moving solve.
      if (multiline_count > 0 && !second_pass_pending) {
        measuring_solve(client);
        second_pass_pending = true;
        update_layout(false);
      } else {
        moving_solve(client);
      }
    }
    if (captured_now) capture_tracking_sizes();
  }

  // The largest natural text width of the controls, in pixels.
  int measure_controls(std::initializer_list<int> ids) {
    return measure_controls(std::span<const int>(ids.begin(), ids.size()));
  }
  int measure_controls(std::span<const int> ids) {
    HDC dc = GetDC(window());
    if (dc == nullptr) return 0;
    // Measuring selects the fonts of the controls into the DC, so the original is remembered and
    // put back before release.
    HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
    const int allowance = glyph_allowance(this->scale());
    int widest = 0;
    for (const int id : ids) widest = std::max(widest, measure_control_text(dc, id, allowance));
    SelectObject(dc, font);
    ReleaseDC(window(), dc);
    return widest;
  }

  // The common width of a group of controls: their largest natural text width as a length that
  // follows the scale.
  scaled_value common_width(std::span<const int> ids) {
    return logical_length(measure_controls(ids), this->scale_pointer());
  }

  // The natural width of one control's text in pixels, frame and glyph included.
  int measure_control_text(HDC dc, int id, int allowance) {
    HWND control = GetDlgItem(window(), id);
    select_font_of(dc, control);
    RECT client{}, frame{};
    if (!GetClientRect(control, &client)) client = {};
    if (!GetWindowRect(control, &frame)) frame = {};
    int frame_width = (frame.right - frame.left) - (client.right - client.left);
    if (windows::class_name_is(control, u"BUTTON")) {
      frame_width += text_margins(control) + allowance;
    } else if (windows::class_name_is(control, u"COMBOBOX")) {
      // The box must hold its longest item, so the items are measured and the box's own text is
      // not. With a widest item of 80, an allowance of 24 and a frame of 4 the result is 80 + 36 +
      // 4 = 120.
      int widest = 0;
      const int count = int(SendMessageW(control, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i)
        widest = std::max(widest, single_line_width(dc, windows::combo_item_text(control, i), RECT{}));
      return widest + (3 * allowance) / 2 + frame_width;
    } else if (windows::class_name_is(control, u"STATIC")) {
      frame_width += allowance / 2;
    }
    return single_line_width(dc, windows::window_text(control), client) + frame_width;
  }

  // The control's current pixel size (its template size until the first layout).
  SIZE layout_control_size(unsigned id) const {
    RECT r{};
    if (!GetWindowRect(GetDlgItem(window(), int(id)), &r)) return {};
    return {r.right - r.left, r.bottom - r.top};
  }

  // Called by rebuild(): the next layout captures the frame and the tracking sizes again.
  void reset_layout_state() {
    captured = false;
    second_pass_pending = false;
    last_client = {};
    min_track = {-1, -1};
    max_track_width = -1;
    max_track_height = -1;
  }

 protected:
  HWND window() const { return static_cast<const Host&>(*this).hwnd; }

 private:
  Host& host() { return static_cast<Host&>(*this); }

  bool on_init_dialog() {
    // The scale has to be set first because set_spacing() divides by it.
    this->set_scale(tess::scale_of(windows::dpi_for_window(window())));
    set_spacing(7, dlu7_x, dlu7_y);
    set_spacing(3, dlu3_x, dlu3_y);
    set_spacing(2, dlu2_x, dlu2_y);
    if constexpr (adds_gripper) {
      if (!IsWindow(GetDlgItem(window(), int(size_grip_id)))) {
        RECT client{};
        GetClientRect(window(), &client);
        // The rectangle is the whole client area, but SBS_SIZEBOXBOTTOMRIGHTALIGN gives the grip
        // its system size in the lower right corner.
        CreateWindowExW(0, u"SCROLLBAR", u"",
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP | SBS_SIZEBOX |
                            SBS_SIZEBOXBOTTOMRIGHTALIGN,
                        client.left, client.top, client.right - client.left, client.bottom - client.top,
                        window(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(size_grip_id)), nullptr,
                        nullptr);
      }
    }
    // Reporting the message unhandled lets the host's own WM_INITDIALOG entry, later in the chain,
    // run with the scale and spacings already set.
    return false;
  }

  void set_spacing(int units, scaled_value& x, scaled_value& y) {
    RECT r{0, 0, units, units};
    MapDialogRect(window(), &r);
    // MapDialogRect returns pixels for the dialog's current font; 21 pixels at scale 1.5 are
    // stored as 14.
    x.value = float(r.right) / this->scale();
    y.value = float(r.bottom) / this->scale();
  }

  bool change_scale(UINT dpi) {
    const float scale = tess::scale_of(dpi);
    if (scale == this->scale()) return false;
    this->set_scale(scale);
    this->rebuild();
    return true;
  }

  void after_dpi_change() {
    update_layout(true);
    if constexpr (requires(Host & h) { h.on_layout_dpi_changed(); }) host().on_layout_dpi_changed();
  }

  bool on_get_min_max_info(windows::impl::message_record& m) {
    auto* info = reinterpret_cast<MINMAXINFO*>(m.lparam);
    bool set = false;
    if (min_track.cx != -1 && min_track.cy != -1) {
      info->ptMinTrackSize = {min_track.cx, min_track.cy};
      set = true;
    }
    if (max_track_width != -1) {
      info->ptMaxTrackSize.x = max_track_width;
      set = true;
    }
    if (max_track_height != -1) {
      info->ptMaxTrackSize.y = max_track_height;
      set = true;
    }
    if (set) m.result = 0;
    // Handled only when a limit was written; otherwise later tables and the default procedure
    // still see the message.
    return set;
  }

  void capture_frame(const RECT& client) {
    RECT w{};
    if (!GetWindowRect(window(), &w)) w = {};
    POINT tl{w.left, w.top}, br{w.right, w.bottom};
    ScreenToClient(window(), &tl);
    ScreenToClient(window(), &br);
    frame_margins = {tl.x - client.left, tl.y - client.top, br.x - client.right, br.y - client.bottom};
    // The grip's expression is stored once; a rebuild keeps it.
    if (!grip_pinned_ && GetDlgItem(window(), int(size_grip_id)) != nullptr) {
      this->add(layout_expr_combine(layout_control_item::size(*this, size_grip_id),
                                    span(right_edge(size_grip_id), right_edge(parent_id), 0),
                                    span(bottom_edge(size_grip_id), bottom_edge(parent_id), 0)));
      grip_pinned_ = true;
    }
    captured = true;
  }

  bool proceed(const RECT& client, bool force) {
    // A forced request is accepted in any case and drops pending skips. The second pass is
    // accepted with an unchanged client too, unless a skip is still owed.
    if (force || second_pass_pending) {
      last_client = client;
      if (force) {
        skip_count = 0;
      } else if (skip_count > 0) {
        --skip_count;
        return false;
      }
      return true;
    }
    // An unchanged client needs no layout, and after fit_window() it also means that the resize
    // arrived as asked, so no skip is left owing.
    if (client == last_client) {
      skip_count = 0;
      return false;
    }
    last_client = client;
    if (skip_count > 0) {
      --skip_count;
      return false;
    }
    return true;
  }

  void capture_tracking_sizes() {
    if constexpr (!captures_min_size && !captures_max_height) return;
    // The client is read again because the layout may have resized the window. With the margins
    // {-8, -31, 8, 8} a client of 400 by 300 gives 416 by 339.
    RECT client{};
    if (!GetClientRect(window(), &client)) client = {};
    const LONG width = client.right - client.left + frame_margins.right - frame_margins.left;
    const LONG height = client.bottom - client.top + frame_margins.bottom - frame_margins.top;
    if constexpr (captures_min_size) min_track = {width, height};
    if constexpr (captures_max_height) max_track_height = height;
  }

  void measuring_solve(const RECT& client) {
    HDC dc = GetDC(window());
    HGDIOBJ font = dc ? GetCurrentObject(dc, OBJ_FONT) : nullptr;
    const int allowance = glyph_allowance(this->scale());
    this->solve_layout(client,
                       [&](unsigned id, const RECT& r) { measure_multiline_control(dc, allowance, id, r); });
    if (dc != nullptr) {
      SelectObject(dc, font);
      ReleaseDC(window(), dc);
    }
  }

  void measure_multiline_control(HDC dc, int allowance, unsigned id, const RECT& r) {
    const auto it = std::find(localized_multiline.begin(), localized_multiline.end(), int(id));
    if (it == localized_multiline.end()) return;
    const auto index = std::uint32_t(it - localized_multiline.begin());
    HWND control = GetDlgItem(window(), int(id));
    float height = 0.0f;
    // A rich view attached through the window property computes its own height, taken as at least
    // 1 pixel; other controls are measured as wrapped text.
    if (auto* view = static_cast<ui::richview*>(GetPropW(control, ui::richview_property))) {
      height = float(std::max(view->height_for_width(r.right - r.left), 1));
    } else if (dc != nullptr) {
      RECT calc{0, 0, r.right - r.left, 1};
      // The glyph and the margins narrow the wrapping width of a button: 200 solved pixels less 24
      // and 4 leave 172.
      if (windows::class_name_is(control, u"BUTTON")) calc.right -= allowance + text_margins(control);
      select_font_of(dc, control);
      const std::u16string text = windows::window_text(control);
      DrawTextW(dc, text.c_str(), int(text.size()), &calc, DT_CALCRECT | DT_WORDBREAK);
      height = float(calc.bottom - calc.top);
    }
    if constexpr (requires(const Host& h) { h.limit_multiline_height(index, height); })
      height = static_cast<const Host&>(*this).limit_multiline_height(index, height);
    // The cap works in pixels, the user variable at scale 1: 45 pixels at scale 1.5 become 30.
    this->set_user_variable(index, height / this->scale());
  }

  void moving_solve(const RECT& client) {
    // Cleared before anything moves, so the WM_WINDOWPOSCHANGED from fit_window() is judged as an
    // ordinary request.
    second_pass_pending = false;
    // The callback queues nothing for the parent, hence one less; the number is only a starting
    // size, which DeferWindowPos enlarges when needed.
    HDWP batch = BeginDeferWindowPos(int(this->control_count()) - 1);
    RECT solved_parent{};
    bool parent_reported = false;
    this->solve_layout(client, [&](unsigned id, const RECT& rect) {
      // A failed DeferWindowPos returns null; the remaining controls are then passed over and the
      // batch is not ended.
      if (batch == nullptr) return;
      RECT r = rect;
      // A collapsed or inverted rectangle becomes 5 pixels wide or high: left 40 and right 38 give
      // right 45.
      if (r.right <= r.left) r.right = r.left + 5;
      if (r.bottom <= r.top) r.bottom = r.top + 5;
      if (id == parent_id) {
        solved_parent = r;
        parent_reported = true;
        return;
      }
      HWND control = GetDlgItem(window(), int(id));
      if (current_rect(control) == r) return;
      batch = DeferWindowPos(batch, control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    });
    if (batch != nullptr) EndDeferWindowPos(batch);
    if constexpr (base::fitted_to_content) {
      if (parent_reported) fit_window(solved_parent);
    }
  }

  void fit_window(const RECT& solved) {
    // Recording the target first lets proceed() recognise the resulting client rectangle as
    // already laid out.
    if (solved != last_client) last_client = solved;
    POINT tl{solved.left + frame_margins.left, solved.top + frame_margins.top};
    POINT br{solved.right + frame_margins.right, solved.bottom + frame_margins.bottom};
    ClientToScreen(window(), &tl);
    ClientToScreen(window(), &br);
    // SetWindowPos takes screen coordinates for a top-level window but the parent's client
    // coordinates for a child.
    if (GetWindowLongW(window(), GWL_STYLE) & WS_CHILD) {
      HWND parent = GetParent(window());
      ScreenToClient(parent, &tl);
      ScreenToClient(parent, &br);
    }
    // Raised before the call because SetWindowPos sends WM_WINDOWPOSCHANGED before it returns; the
    // skip covers a client that comes out different from the solved one.
    ++skip_count;
    SetWindowPos(window(), nullptr, tl.x, tl.y, br.x - tl.x, br.y - tl.y, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  RECT current_rect(HWND control) const {
    RECT r{};
    if (!GetWindowRect(control, &r)) return {};
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(window(), &tl);
    ScreenToClient(window(), &br);
    return {tl.x, tl.y, br.x, br.y};
  }

  static void select_font_of(HDC dc, HWND control) {
    if (auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)))
      SelectObject(dc, font);
  }
  static int text_margins(HWND control) {
    RECT margins{};
    SendMessageW(control, BCM_GETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&margins));
    return margins.left + margins.right;
  }
  // DT_CALCRECT measures without drawing; with no DT_WORDBREAK only line breaks in the text split
  // it, so the result is its widest line.
  static int single_line_width(HDC dc, const std::u16string& text, RECT calc) {
    DrawTextW(dc, text.c_str(), int(text.size()), &calc, DT_CALCRECT);
    return calc.right - calc.left;
  }
  bool grip_pinned_ = false;
};

}  // namespace vorn::layout::details
