/*
 * Exercises the rebar through real window handles on the headless platform: layouts are checked by
 * the rectangles of the band windows, drags by simulated mouse input, and grips by reading painted
 * pixels. Plain windows serve as bands, and a window that hands out a fake_toolbar is treated by
 * the rebar as a toolbar. The fixture's make opens an update, so a test adds its bands and then
 * calls end_update before it looks at positions. Orders and row breaks are compared as short
 * strings built from the saved layout.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace {

using namespace vorn::rebar;
namespace hl = tess::headless;
namespace tb = vorn::toolbar;

// A band window that answers as a toolbar with a fixed ideal width and button count.
struct fake_toolbar final : tb::toolbar {
  int ideal = 0;
  std::size_t buttons = 1;
  std::uint32_t style_bits = 0;
  float dpi_scale() const override { return 1; }
  void refresh() override {}
  float icon_scale() const override { return 1; }
  void set_icon_scale(float) override {}
  std::size_t button_count() const override { return buttons; }
  std::pair<float, float> padding() const override { return {}; }
  void set_padding(std::pair<float, float>) override {}
  float margin() const override { return 0; }
  void set_margin(float) override {}
  // The rebar takes just the width from this pair; the height comes from the band's window.
  std::pair<int, int> ideal_size() const override { return {ideal, 0}; }
  void begin_update() override {}
  void end_update() override {}
  HWND create(HWND, POINT) override { return nullptr; }
  HWND window() const override { return nullptr; }
  void clear() override {}
  bool remove(tb::button*) override { return false; }
  tb::button* add_button(int, std::u16string, std::u16string, std::u16string, vorn::svg::imagehash_t,
                         std::uint32_t, tb::button*) override {
    return nullptr;
  }
  tb::button* add_separator(tb::button*) override { return nullptr; }
  tb::button* add_control(int, std::function<HWND(HWND)>, float, std::uint32_t, tb::button*) override {
    return nullptr;
  }
  std::ptrdiff_t index_of(const tb::button*) const override { return -1; }
  tb::button* at(std::size_t) const override { return nullptr; }
  tb::button* find(int) const override { return nullptr; }
  tb::button* find_by_mnemonic(char16_t) const override { return nullptr; }
  void show_keyboard_cues() override {}
  void reset_keyboard_cues() override {}
  std::uint32_t get_style() const override { return style_bits; }
  // Keeps the bits so that a test can see which style the rebar has asked for.
  void set_style(std::uint32_t set, std::uint32_t clear) override {
    style_bits = (style_bits & ~clear) | set;
  }
  tb::toolbar_colors colors() const override { return {}; }
  void reset_colors() override {}
  void set_colors(const tb::toolbar_colors&) override {}
};

// A window's pixels as painted, 0xRRGGBB.
struct painted {
  // Owns the snapshot for its lifetime. Cairo requires the flush before the pixel data is read
  // directly.
  cairo_surface_t* surface;
  explicit painted(HWND w) : surface(hl::snapshot(w)) { cairo_surface_flush(surface); }
  ~painted() { cairo_surface_destroy(surface); }
  std::uint32_t at(int x, int y) const {
    // The stride counts bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels. The mask drops the top byte.
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
};

// Rounding undoes the division by 255, so a colour made from 0xF3 gives exactly 0xF3 again.
std::uint32_t rgb_of(const D2D1_COLOR_F& c) {
  auto channel = [](float v) { return std::uint32_t(std::lround(v * 255)); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// The mean of the three channels, enough to tell dots from background: 0xF3F3F3 gives 243 and
// 0x202020 gives 32.
int lightness(std::uint32_t p) { return int((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3; }

// Answers the rebar's toolbar query with the pointer stored in the window. A band created without
// a fake stores 0 and so counts as an ordinary window.
LRESULT band_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  static const UINT get_toolbar = RegisterWindowMessageW(tb::get_toolbar_message_name);
  if (msg == get_toolbar) return GetWindowLongPtrW(w, GWLP_USERDATA);
  return DefWindowProcW(w, msg, wp, lp);
}

// process_services borrows the object held in services_, so TearDown clears the pointer before the
// member dies. The rebar goes before the parent window, while its own window still exists.
class Rebar : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    services_ = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    vorn::services::process_services = services_.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &band_proc;
    wc.lpszClassName = u"tess.test.rebar_band";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"tess.test.rebar_band", u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 400,
                              nullptr, nullptr, nullptr, nullptr);
    hl::run_until_idle();
  }
  void TearDown() override {
    bar_.reset();
    DestroyWindow(parent_);
    hl::run_until_idle();
    vorn::services::process_services = nullptr;
  }
  // Returns a rebar with an update still open. WM_CREATE then leaves a layout pending, and the
  // test's end_update lays out all bands in one go. A second call replaces the previous rebar.
  rebar& make(int mode, int flags = 0, const rebar_colors* colors = nullptr) {
    bar_ = make_rebar(flags, colors);
    bar_->begin_update();
    bar_->create(parent_, {0, 0}, mode);
    bar_->height_listeners.push_back([this](int h) { heights_.push_back(h); });
    return *bar_;
  }
  HWND band(int w, int h, fake_toolbar* as = nullptr) {
    HWND b = CreateWindowExW(0, u"tess.test.rebar_band", u"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, parent_,
                             nullptr, nullptr, nullptr);
    // The cast to the base class comes first because the rebar turns the number straight back into
    // a toolbar pointer.
    SetWindowLongPtrW(b, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<tb::toolbar*>(as)));
    return b;
  }
  static RECT rect_of(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  }
  // Gives the first letter of each band's id, with a bar before a band that starts a row. A break
  // on the first band is left out since it has no effect. Rows that come from wrapping do not
  // show, as they set no flag.
  std::string shape() const {
    std::string s;
    for (const auto& e : bar_->save_layout().entries) {
      if (e.new_line && !s.empty()) s += '|';
      s += char(e.id[0]);
    }
    return s;
  }

  decltype(vorn::com::details::make_value<vorn::services::ServicesImpl>()) services_;
  HWND parent_ = nullptr;
  std::shared_ptr<rebar> bar_;
  std::vector<int> heights_;
  hl::driven_clock clock_;
};

// At a width of 350, a and b end at 324. c would reach 636, so it opens the second row and ends at
// 312, and the wide band needs a third.
TEST_F(Rebar, WrapModeStartsNewRowsAndCentresBandsVertically) {
  rebar& r = make(wrap_rows);
  HWND a = band(100, 20), b = band(200, 24), c = band(300, 20), wide = band(2000, 10);
  r.add_band(u"a", a, true);
  r.add_band(u"b", b, true);
  r.add_band(u"c", c, true);
  r.add_band(u"w", wide, true);
  r.end_update();
  EXPECT_EQ(r.layout(350, false), 24 + 20 + 10);
  EXPECT_EQ(heights_.back(), 54);
  EXPECT_EQ(rect_of(a).left, 12);
  EXPECT_EQ(rect_of(a).top, 2);  // centred in the 24-pixel row
  // Grip 12, band 100 and grip 12 put the second band at 124.
  EXPECT_EQ(rect_of(b).left, 124);
  EXPECT_EQ(rect_of(c).top, 24);
  EXPECT_EQ(rect_of(c).left, 12);
  EXPECT_EQ(rect_of(wide).top, 44);  // too wide for any row: its own, not shrunk
  EXPECT_EQ(rect_of(wide).right - rect_of(wide).left, 2000);
  const std::size_t layouts = heights_.size();
  r.layout(350, false);  // same width, nothing forced: no work
  EXPECT_EQ(heights_.size(), layouts);
  r.show_band(b, false);
  r.show_band(c, false);
  r.show_band(wide, false);
  r.show_band(a, false);
  // Hidden bands stay in the list, so the layout runs to its end and gives the window no height.
  EXPECT_EQ(r.layout(350, true), 0);  // only hidden bands
}

// A toolbar without buttons takes no row and no grip; its row break passes to the next band, and
// it comes back once it has buttons.
TEST_F(Rebar, AnEmptyToolbarTakesNoRoomUntilItHasButtons) {
  rebar& r = make(wrap_rows);
  fake_toolbar menu, empty, other;
  menu.ideal = 200, empty.ideal = 0, other.ideal = 100;
  empty.buttons = 0;
  HWND m = band(10, 20, &menu), e = band(10, 24, &empty), o = band(10, 22, &other);
  r.add_band(u"m", m, true);
  r.break_line();
  r.add_band(u"e", e, true);
  r.add_band(u"o", o, true);
  r.end_update();
  EXPECT_EQ(r.layout(1000, true), 20 + 22);
  EXPECT_FALSE(IsWindowVisible(e));
  EXPECT_EQ(rect_of(o).top, 20);  // on the row the empty band would have started
  EXPECT_EQ(rect_of(o).left, 12);
  EXPECT_TRUE(r.is_band_visible(e));  // still shown as far as the user's choice goes
  empty.buttons = 2, empty.ideal = 50;
  EXPECT_EQ(r.layout(1000, true), 20 + 24);
  EXPECT_TRUE(IsWindowVisible(e));
  EXPECT_EQ(rect_of(e).top, 20);
  EXPECT_EQ(rect_of(o).left, 12 + 50 + 12);
}

// The grips leave 340 pixels. The toolbar of 100 is below its share of 113 and keeps its width;
// the remaining 240 are halved, so the other two get 120 each.
TEST_F(Rebar, ShrinkModeSharesTheWidthAmongToolbarsByIdealWidth) {
  rebar& r = make(shrink_rows);
  fake_toolbar t1, t2, t3;
  t1.ideal = 200, t2.ideal = 300, t3.ideal = 100;
  HWND b1 = band(10, 20, &t1), b2 = band(10, 20, &t2), b3 = band(10, 20, &t3);
  r.add_band(u"1", b1, true);
  r.add_band(u"2", b2, true);
  r.add_band(u"3", b3, true);
  r.end_update();
  r.layout(340 + 3 * 12, true);
  auto width = [](HWND w) { return rect_of(w).right - rect_of(w).left; };
  EXPECT_EQ(width(b1), 120);
  EXPECT_EQ(width(b2), 120);
  EXPECT_EQ(width(b3), 100);
  // Sharing works from the narrowest toolbar up, but the bands keep the order in which they were
  // added.
  EXPECT_EQ(rect_of(b2).left, 12 + 120 + 12);
  EXPECT_TRUE(t1.style_bits & tb::style::host_sized);
  // Narrower than the grips alone: widths are clamped at 0, never negative.
  r.layout(20, true);
  // 20 pixels less three grips is -16, which must not become a window width.
  EXPECT_EQ(width(b1), 0);
  EXPECT_EQ(width(b3), 0);
}

// Each case starts from a new rebar with two rows, AB and CD, makes one drag from the middle of a
// grip and compares the order and the breaks left afterwards.
TEST_F(Rebar, GripDragRules) {
  struct drag_case {
    const char* name;
    char dragged;
    char target;   // 0: above everything, 1: below everything
    float fx, fy;  // place in the target's rectangle
    std::string shape;
  };
  const drag_case cases[] = {
      {"first band above all: nothing", 'A', 0, 0, 0, "AB|CD"},
      {"last band below all: its own row", 'D', 1, 0, 0, "AB|C|D"},
      {"band above all goes first, carrying its own break", 'C', 0, 0, 0, "C|ABD"},
      {"top strip, forward: own row before the target", 'A', 'C', 0.5f, 0.1f, "B|A|CD"},
      {"top strip, backward: own row before the target", 'D', 'A', 0.5f, 0.1f, "D|AB|C"},
      {"left half of the next band: nothing", 'A', 'B', 0.3f, 0.7f, "AB|CD"},
      {"left half of another band: before it, in its row", 'C', 'B', 0.3f, 0.7f, "ACB|D"},
      {"right half of a row's last band: end of that row", 'A', 'D', 0.8f, 0.7f, "B|CDA"},
      {"right half of a band inside its row: before the next band", 'C', 'A', 0.8f, 0.7f, "ACB|D"},
  };
  for (const drag_case& c : cases) {
    SCOPED_TRACE(c.name);
    rebar& r = make(wrap_rows);
    std::vector<HWND> w;
    for (char id : std::string("ABCD")) {
      w.push_back(band(100, 20));
      // The break applies to the next band added, so C opens the second row.
      if (id == 'C') r.break_line();
      r.add_band(std::u16string(1, char16_t(id)), w.back(), true);
    }
    r.end_update();
    r.layout(1000, true);
    ASSERT_EQ(shape(), "AB|CD");
    const RECT d = rect_of(w[std::size_t(c.dragged - 'A')]);
    // The grip is 12 pixels wide, so 6 to the left of the band is its middle.
    POINT grip{d.left - 6, (d.top + d.bottom) / 2}, to{};
    // Spans both rows, from the corner of A to the opposite corner of D.
    const RECT all{rect_of(w[0]).left, rect_of(w[0]).top, rect_of(w[3]).right, rect_of(w[3]).bottom};
    if (c.target == 0) {
      // Above or below all bands only the height of the pointer counts, so x stays at the grip.
      to = {grip.x, all.top - 3};
    } else if (c.target == 1) {
      to = {grip.x, all.bottom + 3};
    } else {
      const RECT t = rect_of(w[std::size_t(c.target - 'A')]);
      const LONG left = t.left - 12;
      // For B the zone with its grip runs from 112 to 224 with its middle at 168: 0.3 gives 142 on
      // the left side, 0.8 gives 192 on the right. Down the 20 pixels, 0.1 is 2 and falls in the
      // 10-pixel strip for a new row, while 0.7 is 14 and lies below it.
      to = {LONG(left + (t.right - left) * c.fx), LONG(t.top + (t.bottom - t.top) * c.fy)};
    }
    hl::mouse_move(grip);
    hl::mouse_down(hl::button::left, grip);
    hl::mouse_move(to);
    hl::mouse_up(hl::button::left, to);
    hl::run_until_idle();
    EXPECT_EQ(shape(), c.shape);
    bar_.reset();
    for (HWND h : w) DestroyWindow(h);
    hl::run_until_idle();
  }
}

TEST_F(Rebar, PressWithoutMovingAndSingleBandDragsChangeNothing) {
  rebar& r = make(wrap_rows);
  HWND a = band(100, 20), b = band(100, 20);
  r.add_band(u"A", a, true);
  r.add_band(u"B", b, true);
  r.end_update();
  const POINT grip{rect_of(b).left - 6, rect_of(b).top + 10};
  hl::mouse_move(grip);
  // Pressing a grip records the drop targets and forces a layout, but the order changes only in
  // drag_move.
  hl::click(hl::button::left, grip);
  hl::run_until_idle();
  EXPECT_EQ(shape(), "AB");
  r.show_band(a, false);
  hl::mouse_down(hl::button::left, grip);
  hl::mouse_move({grip.x, grip.y + 200});
  hl::mouse_up(hl::button::left, {grip.x, grip.y + 200});
  hl::run_until_idle();
  EXPECT_EQ(shape(), "AB");
  // A double click on the second grip starts its own row.
  r.show_band(a, true);
  // Showing the first band again has moved the second, so its grip is looked up anew.
  const POINT second{rect_of(b).left - 6, rect_of(b).top + 10};
  hl::mouse_move(second);
  hl::double_click(hl::button::left, second);
  hl::run_until_idle();
  EXPECT_EQ(shape(), "A|B");
}

// The dragged band's index and the targets refer to places in the list. Removing a band shifts
// those places, so the drag has to end and the mouse capture with it.
TEST_F(Rebar, RemovingABandDuringADragCancelsIt) {
  rebar& r = make(wrap_rows);
  HWND a = band(100, 20), b = band(100, 20), c = band(100, 20);
  r.add_band(u"A", a, true);
  r.add_band(u"B", b, true);
  r.add_band(u"C", c, true);
  r.end_update();
  const POINT grip{rect_of(a).left - 6, rect_of(a).top + 10};
  hl::mouse_move(grip);
  hl::mouse_down(hl::button::left, grip);
  // This point is left of the middle of B, the band right after A, where a drop would change
  // nothing; the drag is under way but the order is still the same.
  hl::mouse_move({grip.x + 20, grip.y});
  hl::run_until_idle();
  r.remove_band(b);
  EXPECT_NE(GetCapture(), r.window());
  // The right half of the last band: a drag still alive would try to put A behind C here.
  const POINT end{rect_of(c).right - 5, rect_of(c).top + 10};
  hl::mouse_move(end);
  hl::mouse_up(hl::button::left, end);
  hl::run_until_idle();
  EXPECT_EQ(shape(), "AC");
}

// The rebar is not told that a band's window is gone; do_layout notices through IsWindow.
TEST_F(Rebar, DestroyedBandWindowsAreDroppedAtTheNextLayout) {
  rebar& r = make(wrap_rows);
  HWND a = band(100, 20), b = band(100, 30);
  r.add_band(u"A", a, true);
  r.add_band(u"B", b, true);
  r.end_update();
  DestroyWindow(b);
  // Width 0 keeps the current width. The 30-pixel band no longer counts, which leaves the height
  // of the other.
  EXPECT_EQ(r.layout(0, true), 20);
  EXPECT_EQ(shape(), "A");
}

TEST_F(Rebar, LoadLayoutRanksBandsByTheirFirstEntry) {
  rebar& r = make(wrap_rows);
  std::vector<HWND> w;
  for (char16_t id : std::u16string(u"abcd")) {
    w.push_back(band(50, 20));
    r.add_band(std::u16string(1, id), w.back(), true);
  }
  r.end_update();
  // A layout without entries is ignored, so the bands are neither reordered nor hidden.
  r.load_layout({});
  EXPECT_EQ(shape(), "abcd");
  rebar_layout layout;
  // x matches no band and is skipped. The second entry for c would hide the band, which shows
  // whether the first one was used.
  layout.entries = {{u"c", true, false}, {u"x", true, true}, {u"a", true, true}, {u"c", false, true}};
  layout.row_mode = shrink_rows;
  r.load_layout(layout);
  EXPECT_EQ(shape(), "c|abd");           // unlisted b and d follow in their old order
  EXPECT_TRUE(r.is_band_visible(w[2]));  // the first "c" entry counts
  EXPECT_EQ(r.get_row_mode(), shrink_rows);
  const auto saved = r.save_layout();
  ASSERT_EQ(saved.entries.size(), 4u);
  // The row break comes from the loaded entry, since the bands were added without one.
  EXPECT_EQ(saved.entries[1], (rebar_entry{u"a", true, true}));
}

// Paints the rebar with real toolbars at 96 and 144 dpi in both colour sets, saves each picture
// and then checks the pixels around the grips.
TEST_F(Rebar, SnapshotsOfATwoRowRebarAtTwoScalesLightAndDark) {
  for (UINT dpi : {96u, 144u}) {
    for (bool dark : {false, true}) {
      hl::set_monitor_dpi(0, dpi);
      // Lets the messages caused by the new dpi be handled before the windows of this round are
      // created.
      hl::run_until_idle();
      auto site = tb::make_site(dark ? &tb::dark_toolbar_colors() : &tb::light_toolbar_colors());
      rebar& r = make(wrap_rows, 0, dark ? &dark_rebar_colors() : &light_rebar_colors());
      std::vector<std::shared_ptr<tb::toolbar>> bars;
      const std::vector<std::vector<const char16_t*>> rows = {
          {u"&File", u"&Edit", u"&View", u"&Help"},
          {u"Connect", u"Disconnect", u"Send", u"Clear log"},
          {u"Find", u"Replace"}};
      for (std::size_t i = 0; i < rows.size(); ++i) {
        auto t = site->create_toolbar(0);
        t->create(parent_, {0, 0});
        t->begin_update();
        int id = 1;
        for (const char16_t* label : rows[i]) t->add_button(id++, label, u"", u"", 0, 0);
        t->end_update();
        // The first toolbar stays alone in the top row, which leaves free background to its right
        // for the last check.
        if (i == 1) r.break_line();
        r.add_band(std::u16string(1, char16_t(u'0' + i)), t->window(), true);
        bars.push_back(t);
      }
      r.end_update();
      RECT pc{};
      GetClientRect(parent_, &pc);
      r.layout(int(pc.right * 0.6), true);
      hl::run_until_idle();
      // The name carries the scale in percent: 144 dpi gives 150.
      const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/rebar_" +
                               std::to_string(dpi * 100 / 96) + (dark ? "_dark" : "_light") + ".png";
      EXPECT_TRUE(hl::save_png(r.window(), name)) << name;

      // Each band's grip lies left of it on the rebar's background: its corner shows the
      // background, its dots stand out from it (darker on light, lighter on dark).
      SCOPED_TRACE(name);
      const rebar_colors& colors = dark ? dark_rebar_colors() : light_rebar_colors();
      const std::uint32_t background = rgb_of(colors.background);
      // Computed as the rebar does it, rounded up: 12 pixels at 96 dpi and 18 at 144.
      const int grip_width = int(std::ceil(12 * dpi / 96.0));
      const painted shot(r.window());
      const RECT bar = rect_of(r.window());
      for (const auto& t : bars) {
        const RECT band = rect_of(t->window());
        // Window rectangles are in screen coordinates; subtracting the bar's corner gives
        // positions in the snapshot.
        const int left = band.left - bar.left - grip_width, top = band.top - bar.top;
        // A negative x would read pixels outside the row, so the test stops here.
        ASSERT_GE(left, 0);
        EXPECT_EQ(shot.at(left, top), background) << std::hex << shot.at(left, top);
        int dots = 0;
        for (int y = top; y < band.bottom - bar.top; ++y)
          for (int x = left; x < left + grip_width; ++x) {
            const int contrast = lightness(background) - lightness(shot.at(x, y));
            // The sign is turned for dark colours, where dots are lighter than the background. The
            // margin of 20 ignores faint differences at the edges of the tiny dots.
            dots += (dark ? -contrast : contrast) > 20;
          }
        EXPECT_GE(dots, 6) << "no grip left of the band at " << band.left - bar.left;
      }
      // Right of the last band of the first row the bar shows only its background.
      EXPECT_EQ(shot.at(int(pc.right * 0.6) - 2, 2), background)
          << std::hex << shot.at(int(pc.right * 0.6) - 2, 2);
      bar_.reset();
      bars.clear();
      hl::run_until_idle();
    }
  }
}

}  // namespace
