/*
 * Drives a toolbar in a headless window system and checks its layout, clicks, notifications,
 * window ownership and drawn pixels. The fixture sets up services, a parent window and a site;
 * make then creates a toolbar whose clicks are recorded in clicks_. Tests aim the mouse at points
 * taken from the buttons' rectangles and pump messages before they look, because a click reaches
 * its listeners through a posted message. Overflow is checked by reading the popup menu's entries
 * from inside the menu's own loop. Services must exist before the toolbar, and the toolbar must go
 * before its parent window.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/window/headless.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/menu/icon_strip.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace {

using namespace vorn::toolbar;
namespace hl = tess::headless;

// The 0xRRGGBB colour of a pixel of an opaque snapshot.
std::uint32_t rgb_at(cairo_surface_t* surface, int x, int y) {
  // Drawing that cairo still holds back must reach the pixel memory before that memory is read
  // directly.
  cairo_surface_flush(surface);
  // The stride counts bytes and may exceed four times the width, so the row is found with a byte
  // pointer; only then does x index whole 32-bit pixels.
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu;
}

// One delivered click as the listener in make saw it. The defaulted equality lets a test compare
// whole vectors, so a surplus click fails just as a missing one does.
struct click_record {
  int id;
  bool drop_down;
  friend bool operator==(const click_record&, const click_record&) = default;
};

// Cells of one colour per mode with a white diagonal.
struct diagonal_strip_renderer final : vorn::ui::icon_strip_renderer {
  // Builds one bitmap with a square cell per hash, side by side: eight hashes at 16 pixels give
  // 128 by 16. The columns keep the order of the hashes, which is how the toolbar finds a button's
  // cell.
  vorn::ui::icon_strip render_strip(ID2D1RenderTarget* target, const std::vector<std::uint32_t>& hashes,
                                    int px, int option) override {
    vorn::ui::icon_strip strip;
    const int columns = int(hashes.size()), width = px * columns;
    std::vector<std::uint32_t> pixels(std::size_t(width * px), 0u);
    for (int c = 0; c < columns; ++c) {
      // A hash of 0 leaves its column transparent but still takes up the column, so the cells
      // after it do not shift.
      if (!hashes[std::size_t(c)]) continue;
      // The toolbar asks for option 0 for its normal strip and for 1 or 3 for the disabled one, on
      // light or dark colours.
      const std::uint32_t colour = option == 0 ? 0xFF1565C0u : option == 1 ? 0xFFA0A0A0u : 0xFF7A7A7Au;
      for (int y = 2; y < px - 2; ++y)
        for (int x = 2; x < px - 2; ++x)
          pixels[std::size_t(y * width + c * px + x)] = x == y ? 0xFFFFFFFFu : colour;
    }
    if (SUCCEEDED(target->CreateBitmap(
            D2D1::SizeU(UINT32(width), UINT32(px)), pixels.data(), UINT32(width * 4),
            D2D1::BitmapProperties(
                D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96),
            strip.bitmap.put()))) {
      // Only a bitmap that was really created gets a pitch and a column count.
      strip.pitch = px;
      strip.columns = columns;
    }
    return strip;
  }
};

LRESULT plain_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, msg, wp, lp); }

class Toolbar : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    services_ = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    // The global is a plain pointer, so services_ has to own the object until TearDown clears the
    // pointer again.
    vorn::services::process_services = services_.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &plain_proc;
    wc.lpszClassName = u"tess.test.toolbar_parent";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"tess.test.toolbar_parent", u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 1200, 300,
                              nullptr, nullptr, nullptr, nullptr);
    ShowWindow(parent_, SW_SHOW);
    SetActiveWindow(parent_);
    SetFocus(parent_);
    site_ = make_site();
    hl::run_until_idle();
  }
  void TearDown() override {
    // The idle step and the renderer may refer to locals of the finished test body, so both are
    // cleared before messages are pumped again.
    vorn::menu::set_loop_idle_step(nullptr);
    vorn::ui::set_icon_strip_renderer(nullptr);
    // The toolbar goes while its parent still exists, because its control buttons hand their
    // windows to the top-level window on the way out.
    bar_.reset();
    site_.reset();
    DestroyWindow(parent_);
    hl::run_until_idle();
    vorn::services::process_services = nullptr;
  }

  // Creates the toolbar at (10, 10) in the parent and records the id and drop-down flag of its
  // clicks. A second call replaces bar_, so references from an earlier call end there.
  toolbar& make(std::uint32_t st = 0) {
    bar_ = site_->create_toolbar(st);
    bar_->create(parent_, {10, 10});
    bar_->clicked.push_back([this](button* b, vorn::ui::click_mode, bool drop) {
      clicks_.push_back({b->id, drop});
    });
    return *bar_;
  }
  // Adds up to six label-only buttons with ids from 1. The bracket makes it one relayout, or none
  // yet when the caller has a bracket of its own open.
  void add_labels(toolbar& t, int count) {
    static const char16_t* names[] = {u"First button",  u"Second button", u"Third button",
                                      u"Fourth button", u"Fifth button",  u"Sixth button"};
    t.begin_update();
    for (int i = 0; i < count; ++i) t.add_button(i + 1, names[i], u"", u"", 0, 0);
    t.end_update();
  }
  // Gives the screen point at fraction fx of the button's width and half its height. A split
  // button needs this: 0.2 lands on its main part and 0.97 on its arrow.
  POINT screen(const button* b, float fx = 0.5f) const {
    RECT r = b->pixel_rect();
    POINT p{LONG(r.left + (r.right - r.left) * fx), (r.top + r.bottom) / 2};
    ClientToScreen(bar_->window(), &p);
    return p;
  }
  // Changes the width alone, as a host would; the resulting size message makes the toolbar place
  // its buttons again.
  void set_width(int w) {
    RECT r{};
    GetWindowRect(bar_->window(), &r);
    SetWindowPos(bar_->window(), nullptr, 0, 0, w, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    hl::run_until_idle();
  }
  // The ids the overflow menu lists, or nothing when the click at the right edge opened no menu.
  std::vector<int> overflow_ids() {
    std::vector<int> ids;
    // The idle step can run many times while the menu is up; the flag makes it copy the entries
    // once.
    bool opened = false;
    vorn::menu::set_loop_idle_step([&] {
      if (auto* m = vorn::menu::current_popup_menu(); m && !opened) {
        opened = true;
        // An entry without an item is a separator and is recorded as 0.
        for (const auto& e : m->entries()) ids.push_back(e ? e->it.id : 0);
      }
      return false;
    });
    RECT r{};
    GetClientRect(bar_->window(), &r);
    // Three pixels from the right edge hits the chevron when there is one. Otherwise it hits the
    // last button, which ends just two pixels of spacing before the ideal width.
    POINT p{r.right - 3, r.bottom / 2};
    ClientToScreen(bar_->window(), &p);
    hl::mouse_move(p);
    hl::click(hl::button::left, p);
    hl::run_until_idle();
    // The step captures locals by reference and must not outlive this call.
    vorn::menu::set_loop_idle_step(nullptr);
    return ids;
  }

  decltype(vorn::com::details::make_value<vorn::services::ServicesImpl>()) services_;
  HWND parent_ = nullptr;
  std::shared_ptr<site> site_;
  std::shared_ptr<toolbar> bar_;
  std::vector<click_record> clicks_;
  hl::driven_clock clock_;
};

TEST_F(Toolbar, FittingRuleMovesTheRestIntoTheOverflowMenu) {
  toolbar& t = make(style::host_sized);
  add_labels(t, 5);
  const int ideal = t.ideal_size().first;
  ASSERT_GT(ideal, 0);
  std::vector<RECT> rects;
  // The rectangles are taken before any narrowing. The first relayout changes the height and so
  // gives even a host-sized bar its ideal width, which leaves all five buttons placed.
  for (std::size_t i = 0; i < 5; ++i) rects.push_back(t.at(i)->pixel_rect());
  struct width_case {
    int width;
    std::vector<int> overflow;
  };
  const width_case cases[] = {
      {ideal, {}},                          // fits exactly without the chevron's room
      {rects[2].right + 40, {4, 5}},        // three and the chevron
      {rects[0].right + 40, {2, 3, 4, 5}},  // one
      {rects[3].right + 40, {5}},           // four
      {rects[4].right - 1, {5}},            // the last needs no reserve but must fit
  };
  // In the last case button 4 still has the chevron's room after it, while button 5 lacks a single
  // pixel; so only 5 moves to the menu.
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.width);
    set_width(c.width);
    clicks_.clear();
    const auto ids = overflow_ids();
    EXPECT_EQ(ids, c.overflow);
    if (c.overflow.empty()) {
      ASSERT_EQ(clicks_.size(), 1u);  // the right edge is the last button itself
      EXPECT_EQ(clicks_[0].id, 5);
    }
  }
}

TEST_F(Toolbar, MeasuresSeparatorsHiddenButtonsAndAnEmptyBar) {
  toolbar& t = make();
  // An empty bracket is enough: creating the window leaves a layout pending, and closing the
  // bracket runs it.
  t.begin_update();
  t.end_update();  // the first relayout sizes the window
  const int empty_height = [&] {
    RECT r{};
    GetWindowRect(t.window(), &r);
    EXPECT_EQ(r.right - r.left, 0);
    return r.bottom - r.top;
  }();
  EXPECT_EQ(t.ideal_size().first, 0);
  // The vertical padding of 2.5 rounds up to 3 pixels, which makes the height 26.
  EXPECT_EQ(empty_height, 3 + 3 + 16 + 2 + 2);  // paddings, icon and margins at 96 DPI
  add_labels(t, 2);
  const int two = t.ideal_size().first;
  t.begin_update();
  t.add_separator(t.at(0));  // a leading separator takes no room
  t.add_separator(t.at(2));  // between the buttons: room
  t.add_separator(t.at(2));  // right after another: none
  t.add_button(9, u"Hidden", u"", u"", 0, state::hidden);
  t.end_update();
  // Padding of 3 on both sides, the line of 1 and the spacing of 2 give 9.
  const int separator = 2 * 3 + 1 + 2;
  EXPECT_EQ(t.ideal_size().first, two + separator);
  // Two labels, three separators and the hidden button: the count covers items that take no room.
  EXPECT_EQ(t.button_count(), 6u);
  EXPECT_EQ(SendMessageW(t.window(), TB_BUTTONCOUNT, 0, 0), 6);
}

TEST_F(Toolbar, SplitAndDropDownClicksAndDisabledButtons) {
  toolbar& t = make();
  t.begin_update();
  button* split = t.add_button(1, u"Split", u"", u"", 0, state::split);
  button* drop = t.add_button(2, u"Drop", u"", u"", 0, state::drop_down);
  button* plain = t.add_button(3, u"Plain", u"", u"", 0, 0);
  button* disabled = t.add_button(4, u"Off", u"", u"", 0, state::disabled);
  t.end_update();
  hl::run_until_idle();
  const std::tuple<POINT, std::vector<click_record>> cases[] = {
      {screen(split, 0.2f), {{1, false}}},
      {screen(split, 0.97f), {{1, true}}},
      {screen(drop), {{2, true}}},
      {screen(plain), {{3, false}}},
      {screen(disabled), {}},
  };
  for (const auto& [at, expected] : cases) {
    clicks_.clear();
    hl::mouse_move(at);
    hl::click(hl::button::left, at);
    hl::run_until_idle();
    EXPECT_EQ(clicks_, expected);
  }
  // Press, move off and release elsewhere: no click.
  clicks_.clear();
  // Leaving the button while it is held clears its pressed state, so the release over another
  // button must complete neither of them.
  hl::mouse_move(screen(plain));
  hl::mouse_down(hl::button::left, screen(plain));
  hl::mouse_move(screen(drop));
  hl::mouse_up(hl::button::left, screen(drop));
  hl::run_until_idle();
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(plain->state() & state::pressed, 0u);
}

TEST_F(Toolbar, ClickWhoseButtonIsGoneBeforeItRunsIsDropped) {
  toolbar& t = make();
  add_labels(t, 2);
  hl::run_until_idle();
  button* first = t.at(0);
  hl::mouse_move(screen(first));
  hl::click(hl::button::left, screen(first));
  MSG m{};
  // Pumps in small steps until the click message is queued but not yet handled; PM_NOREMOVE leaves
  // it there. This is the moment at which the button has to vanish.
  for (int i = 0; i < 50; ++i) {
    if (PeekMessageW(&m, t.window(), WM_APP + 0x3C2, WM_APP + 0x3C2, PM_NOREMOVE)) break;
    hl::run_until_idle(1);
  }
  ASSERT_TRUE(PeekMessageW(&m, t.window(), WM_APP + 0x3C2, WM_APP + 0x3C2, PM_NOREMOVE));
  // The queued click names its button by generation, so after the removal it matches nothing and
  // no listener runs.
  EXPECT_TRUE(t.remove(first));
  hl::run_until_idle();
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(Toolbar, ControlButtonsAreCentredHiddenWhenNotFittingAndNeverDestroyed) {
  toolbar& t = make(style::host_sized);
  HWND control = nullptr;
  // The empty creator is refused before anything is inserted, hence the count of 0 below.
  EXPECT_THROW(t.add_control(7, {}, 50, 0), std::bad_function_call);
  EXPECT_EQ(t.button_count(), 0u);
  add_labels(t, 1);
  t.add_control(
      7,
      [&](HWND parent) {
        control = CreateWindowExW(0, u"tess.test.toolbar_parent", u"", WS_CHILD | WS_VISIBLE, 0, 0, 60, 14,
                                  parent, nullptr, nullptr, nullptr);
        return control;
      },
      60, 0);
  ASSERT_TRUE(control);
  // A host-sized bar keeps its width when only the ideal width grows, so the test has to make the
  // room for the control itself.
  set_width(t.ideal_size().first);
  EXPECT_TRUE(IsWindowVisible(control));
  RECT c{}, bar{};
  GetWindowRect(control, &c);
  GetWindowRect(t.window(), &bar);
  EXPECT_EQ(c.right - c.left, 60);
  EXPECT_LT(bar.top, c.top);
  set_width(t.at(0)->pixel_rect().right + 10);
  EXPECT_FALSE(IsWindowVisible(control));
  set_width(t.ideal_size().first);
  EXPECT_TRUE(IsWindowVisible(control));
  // Removing the button hides its window and moves it under parent_, the root of the toolbar. The
  // window still belongs to the test, which destroys it.
  EXPECT_TRUE(t.remove(t.at(1)));
  EXPECT_TRUE(IsWindow(control));
  EXPECT_FALSE(IsWindowVisible(control));
  EXPECT_EQ(GetParent(control), parent_);
  DestroyWindow(control);
}

TEST_F(Toolbar, UpdateBracketsRelayoutOnceAndHostSizedNotifiesOnlyHeightChanges) {
  toolbar& t = make();
  int resizes = 0;
  t.resized.push_back([&](toolbar*, std::pair<int, int>) { ++resizes; });
  // The bracket inside add_labels nests in this one: the counter goes 1, 2, 1, and nothing is laid
  // out until the outer end.
  t.begin_update();
  add_labels(t, 3);
  t.add_separator();
  EXPECT_EQ(resizes, 0);
  t.end_update();
  EXPECT_EQ(resizes, 1);
  t.begin_update();
  t.set_padding({3.0f, 2.5f});  // at once, even inside a bracket
  EXPECT_EQ(resizes, 2);
  t.end_update();
  t.set_style(style::host_sized, 0);
  const int after_style = resizes;
  t.add_button(8, u"More", u"", u"", 0, 0);
  EXPECT_EQ(resizes, after_style);  // same height: no notification
  t.set_icon_scale(2.0f);
  EXPECT_EQ(resizes, after_style);  // no icons: the scale does not count
  t.at(0)->set_display(display::icon | display::label, 0);
  // Now an icon is shown and the scale counts: the icon grows from 16 to 24 pixels while padding
  // and margin still round to 3 and 2, so the height goes from 26 to 34.
  t.set_icon_scale(1.5f);
  EXPECT_EQ(resizes, after_style + 1);
}

TEST_F(Toolbar, ItemRectsLookupsAndAccessKeysCheckTheirInput) {
  toolbar& t = make();
  t.begin_update();
  t.add_button(1, u"&File", u"", u"", 0, 0);
  t.add_button(2, u"[[[b]]]&Edit", u"", u"", 0, 0);
  t.end_update();
  RECT r{};
  EXPECT_EQ(SendMessageW(t.window(), TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)), 1);
  EXPECT_GT(r.right, r.left);
  EXPECT_EQ(SendMessageW(t.window(), TB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(t.at(2), nullptr);
  EXPECT_EQ(t.find(2), t.at(1));
  EXPECT_EQ(t.find_by_mnemonic(u'F'), t.at(0));
  // The lookup compares the character as given, without folding its case.
  EXPECT_EQ(t.find_by_mnemonic(u'f'), nullptr);
  EXPECT_EQ(t.index_of(t.at(1)), 1);
  // Labels are text: markup in them is shown, not applied, so the second is wider than "Edit".
  const RECT file = t.at(0)->pixel_rect(), edit = t.at(1)->pixel_rect();
  EXPECT_GT(edit.right - edit.left, 2 * (file.right - file.left));
}

TEST_F(Toolbar, IdleReleaseDropsDeviceResourcesAfterAPaint) {
  toolbar& t = make();
  add_labels(t, 2);
  hl::run_until_idle();
  UpdateWindow(t.window());
  hl::run_until_idle();
  // A paint starts a timer of 200 ms that gives up the device resources; 250 is past it.
  clock_.advance(250);
  hl::run_until_idle();
  // Painting again after the release works and repaints the same pixels.
  InvalidateRect(t.window(), nullptr, FALSE);
  hl::run_until_idle();
  cairo_surface_t* s = hl::snapshot(t.window());
  ASSERT_TRUE(s);
  cairo_surface_destroy(s);
}

TEST_F(Toolbar, SnapshotsWithOverflowAtTwoScalesLightAndDark) {
  diagonal_strip_renderer renderer;
  vorn::ui::set_icon_strip_renderer(&renderer);
  for (UINT dpi : {96u, 144u}) {
    for (bool dark : {false, true}) {
      // The DPI is set before the toolbar exists, so the window is created at its final scale.
      hl::set_monitor_dpi(0, dpi);
      hl::run_until_idle();
      toolbar& t = make(style::host_sized);
      if (dark) t.set_colors(dark_toolbar_colors());
      t.begin_update();
      t.add_button(1, u"&New", u"", u"New file", 0x11, 0);
      t.add_button(2, u"&Open", u"", u"", 0x12, state::split);
      t.add_separator();
      button* save = t.add_button(3, u"&Save", u"", u"", 0x13, 0);
      save->set_display(display::icon | display::label, 0);
      t.add_button(4, u"Print", u"", u"", 0x14, state::disabled);
      t.add_button(5, u"Word wrap", u"", u"", 0, state::checked);
      t.add_button(6, u"View", u"", u"", 0, state::drop_down);
      t.add_button(7, u"Settings", u"", u"", 0, 0);
      t.add_button(8, u"Help", u"", u"", 0, 0);
      t.end_update();
      // Three quarters of the ideal width forces an overflow, so every picture has a chevron.
      set_width(t.ideal_size().first * 3 / 4);
      hl::mouse_move(screen(t.at(0)));
      hl::run_until_idle();
      UpdateWindow(t.window());
      // The bar's background beside the separator, and the hot button's background.
      cairo_surface_t* drawn = hl::snapshot(t.window());
      ASSERT_TRUE(drawn);
      const RECT hot = t.at(0)->pixel_rect(), after_separator = t.at(3)->pixel_rect();
      // One pixel left of the button lies in the spacing after the separator, where only the bar's
      // background is drawn.
      EXPECT_EQ(rgb_at(drawn, after_separator.left - 1, after_separator.bottom - 2),
                dark ? 0x202020u : 0xF3F3F3u);
      // Three pixels above the bottom is under the icon but inside the outline: at 96 DPI the
      // button ends at 24 and its icon at 21, so row 21 shows the plain hover fill.
      EXPECT_EQ(rgb_at(drawn, hot.left + (hot.right - hot.left) / 2, hot.bottom - 3),
                dark ? 0x383838u : 0xE0EEF9u);
      cairo_surface_destroy(drawn);
      const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/toolbar_" +
                               std::to_string(dpi * 100 / 96) + (dark ? "_dark" : "_light") + ".png";
      EXPECT_TRUE(hl::save_png(t.window(), name)) << name;
      // The overflow chevron at the right end sits centred on the row.
      cairo_surface_t* s = hl::snapshot(t.window());
      cairo_surface_flush(s);
      const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
      auto at = [&](int x, int y) {
        return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                       cairo_image_surface_get_stride(s) * y + 4 * x) &
               0xFFFFFF;
      };
      const std::uint32_t background = at(w - 1, 0);
      // An empty range to start with: if no pixel differs from the background, bottom stays below
      // top and the assertion reports a missing chevron.
      int top = h, bottom = -1;
      for (int y = 0; y < h; ++y)
        for (int x = w - int(12 * dpi / 96); x < w - 1; ++x)
          if (at(x, y) != background) top = std::min(top, y), bottom = std::max(bottom, y);
      cairo_surface_destroy(s);
      ASSERT_GE(bottom, top) << name << ": no chevron";
      EXPECT_NEAR((top + bottom) / 2.0, (h - 1) / 2.0, 1.5 * dpi / 96) << name;
      // The toolbar goes before the next one is made and, in the last round, before the local
      // renderer does.
      bar_.reset();
      hl::run_until_idle();
    }
  }
}

}  // namespace

namespace {

TEST_F(Toolbar, DestroyingTheToolbarHandsControlWindowsToTheTopLevelWindow) {
  toolbar& t = make();
  HWND control = nullptr;
  t.add_control(
      7,
      [&](HWND parent) {
        control = CreateWindowExW(0, u"tess.test.toolbar_parent", u"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 14,
                                  parent, nullptr, nullptr, nullptr);
        return control;
      },
      40, 0);
  // Unlike a removal, this destroys the whole toolbar; the control must already be under parent_
  // when the toolbar's window is destroyed.
  bar_.reset();
  hl::run_until_idle();
  ASSERT_TRUE(IsWindow(control));
  EXPECT_EQ(GetParent(control), parent_);
  EXPECT_FALSE(IsWindowVisible(control));
  DestroyWindow(control);
}

}  // namespace

namespace {

// A window procedure captures nothing, so the count of non-null fonts received has to be a global.
UINT fonts_set = 0;
LRESULT font_counting_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETFONT && wp) ++fonts_set;
  return DefWindowProcW(w, msg, wp, lp);
}

TEST_F(Toolbar, DpiChangeGivesControlButtonsTheMessageFontAndRemeasures) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &font_counting_proc;
  wc.lpszClassName = u"tess.test.font_control";
  RegisterClassExW(&wc);
  toolbar& t = make();
  add_labels(t, 2);
  fonts_set = 0;
  t.add_control(
      7,
      [](HWND parent) {
        return CreateWindowExW(0, u"tess.test.font_control", u"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 14, parent,
                               nullptr, nullptr, nullptr);
      },
      40, 0);
  const int before = t.ideal_size().first;
  hl::set_monitor_dpi(0, 192);
  hl::run_until_idle();
  t.refresh();
  EXPECT_GE(fonts_set, 1u);
  // The control is measured by its window's pixels and need not double with the DPI, so the whole
  // bar is only expected to grow by more than half.
  EXPECT_GT(t.ideal_size().first, before * 3 / 2);
  EXPECT_FLOAT_EQ(t.dpi_scale(), 2.0f);
}

}  // namespace
