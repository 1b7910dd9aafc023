/*
 * Keeps a range, a position and a marquee state for one window and draws them with the theme.
 * Messages reach handle through progress_proc; those that alter what is shown change the fields
 * and invalidate the window, and the drawing itself happens in paint. The marquee runs only while
 * both the PBS_MARQUEE style and the PBM_SETMARQUEE flag are on, so a change to either goes
 * through update_timer.
 */
#include "platform/comctl/progress.hpp"

#include <algorithm>

#include "platform/base/display_units.hpp"
#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"

namespace {

constexpr UINT_PTR marquee_timer = 1;
constexpr UINT default_marquee_interval = 30;  // ms
constexpr int marquee_steps = 50;              // ticks for the block to cross the bar once

class progress_bar {
 public:
  explicit progress_bar(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_PAINT:
        paint();
        return 0;
      case WM_ERASEBKGND:
        // Claims the erase as done, since paint draws the bar's background over the whole client
        // area.
        return 1;
      case WM_TIMER:
        if (wp != marquee_timer) break;
        // The cycle has 50 + 16 = 66 steps: from step 50 on the block is past the right end, which
        // leaves a short pause before it enters again.
        step_ = (step_ + 1) % (marquee_steps + marquee_steps / 3);
        InvalidateRect(self_, nullptr, FALSE);
        return 0;
      case WM_STYLECHANGED:
        if (static_cast<int>(wp) == GWL_STYLE) {
          update_timer();
          InvalidateRect(self_, nullptr, TRUE);
        }
        break;
      case WM_THEMECHANGED:
        InvalidateRect(self_, nullptr, TRUE);
        return 0;
      case PBM_SETRANGE:
        return set_range(LOWORD(lp), HIWORD(lp));
      case PBM_SETRANGE32:
        return set_range(static_cast<int>(wp), static_cast<int>(lp));
      case PBM_GETRANGE:
        // The structure is optional; the return value carries one end of the range either way, the
        // low one for a nonzero wp.
        if (lp != 0) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{low_, high_};
        return wp ? low_ : high_;
      case PBM_SETPOS:
        return set_pos(static_cast<int>(wp));
      case PBM_DELTAPOS:
        return set_pos(pos_ + static_cast<int>(wp));
      case PBM_GETPOS:
        return pos_;
      case PBM_SETMARQUEE:
        // The flag is kept even without the style, so adding PBS_MARQUEE later starts the motion
        // through WM_STYLECHANGED.
        marquee_ = wp != 0;
        interval_ = lp > 0 ? static_cast<UINT>(lp) : default_marquee_interval;
        update_timer();
        InvalidateRect(self_, nullptr, TRUE);
        return marquee_;
      default:
        break;
    }
    return DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  bool marquee_style() const { return (GetWindowLongPtrW(self_, GWL_STYLE) & PBS_MARQUEE) != 0; }
  bool animating() const { return marquee_ && marquee_style(); }

  void update_timer() {
    // Setting a timer with the same id replaces the running one, so a new interval takes effect at
    // once.
    if (animating())
      SetTimer(self_, marquee_timer, interval_, nullptr);
    else
      KillTimer(self_, marquee_timer);
  }

  // The previous range, 16 bits each, as the message answers it.
  LRESULT set_range(int low, int high) {
    // Wider limits lose their upper bits here: an old high of 70000 is answered as 4464.
    const LRESULT before = MAKELRESULT(static_cast<WORD>(low_), static_cast<WORD>(high_));
    low_ = low;
    high_ = high;
    // The ends may come in reverse order, and std::clamp needs the smaller one first. With
    // position 80, a new range of 0 to 50 pulls it to 50.
    pos_ = std::clamp(pos_, std::min(low_, high_), std::max(low_, high_));
    InvalidateRect(self_, nullptr, TRUE);
    return before;
  }

  LRESULT set_pos(int pos) {
    const int before = pos_;
    pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_));
    if (pos_ != before) InvalidateRect(self_, nullptr, TRUE);
    return before;
  }

  void paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(self_, &ps);
    if (dc == nullptr) return;
    RECT client;
    GetClientRect(self_, &client);
    if (HTHEME theme = OpenThemeData(self_, u"Progress")) {
      DrawThemeBackground(theme, dc, PP_BAR, 0, &client, nullptr);
      const int inset = std::max(1, GetDeviceCaps(dc, LOGPIXELSX) / int(tess::default_dpi));
      RECT inner = client;
      InflateRect(&inner, -inset, -inset);
      const int width = inner.right - inner.left;
      RECT fill = inner;
      if (animating()) {
        // A block a quarter of the bar wide slides in from the left and out at the right.
        const int block = std::max(1, width / 4);
        const int travel = width + block;
        // With a width of 200 the block is 50 and the travel 250: step 0 puts its left edge at
        // -50, step 25 at 75 and step 50 at 200, just outside.
        fill.left = inner.left - block + travel * step_ / marquee_steps;
        fill.right = fill.left + block;
        IntersectRect(&fill, &fill, &inner);
      } else {
        // Widened before subtracting, because a full 32-bit range does not fit in an int. Position
        // 25 of 0 to 100 fills 50 of 200 pixels; an empty or reversed range fills nothing.
        const long long span = static_cast<long long>(high_) - low_;
        const long long done = static_cast<long long>(pos_) - low_;
        fill.right = inner.left + static_cast<LONG>(span > 0 ? width * done / span : 0);
      }
      if (!IsRectEmpty(&fill)) DrawThemeBackground(theme, dc, PP_FILL, 0, &fill, &inner);
      CloseThemeData(theme);
    }
    EndPaint(self_, &ps);
  }

  HWND self_;
  int low_ = 0;
  int high_ = 100;
  int pos_ = 0;
  bool marquee_ = false;
  UINT interval_ = default_marquee_interval;
  int step_ = 0;
};

LRESULT progress_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<progress_bar>(hwnd, msg, wp, lp);
}

}  // namespace

bool tess::comctl::register_progress_class() noexcept {
  return detail::register_control_class(PROGRESS_CLASSW, &progress_proc);
}
