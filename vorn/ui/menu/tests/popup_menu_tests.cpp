/*
 * Drives popup menus on the headless window platform with scripted input and checks what is
 * chosen, highlighted, scrolled, placed and drawn. Showing a menu blocks until it closes, so the
 * script runs from inside the menu's loop: an idle step plays one function each time the loop has
 * nothing to do, and that function reaches the open menu through current_popup_menu(). When the
 * script runs out the menu is dismissed without a choice, so window state has to be read within a
 * step and kept in locals for the checks afterwards. Messages that reach the owner window are
 * collected in two globals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/base/module.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/headless.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace {

using namespace vorn::menu;
namespace hl = tess::headless;

// wParam of the WM_MENUSELECT messages in order of arrival: item id in the low word, flags in the
// high word. SetUp clears it once per test, so several runs within one test add to the same list.
std::vector<UINT> menu_selects;
std::vector<UINT> owner_keys;  // WM_KEYDOWN and WM_CHAR the owner (the focus) received

LRESULT owner_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_MENUSELECT) menu_selects.push_back(UINT(wp));
  if (msg == WM_KEYDOWN || msg == WM_CHAR) owner_keys.push_back(msg);
  return DefWindowProcW(w, msg, wp, lp);
}

std::optional<item> entry(std::uint16_t id, std::u16string text, std::uint32_t flags = 0) {
  item it;
  it.id = id;
  it.text = std::move(text);
  it.flags = flags;
  return it;
}

// Items: 0 "&Open", 1 separator, 2 "&Save" disabled, 3 "E&xport", 4 separator, 5 "&Recent" submenu.
item_list sample_items() {
  item_list items;
  items.push_back(entry(10, u"&Open"));
  // A default element is an empty optional, which stands for a separator. It still takes an index,
  // so "&Save" is entry 2 and "E&xport" entry 3.
  items.emplace_back();
  items.push_back(entry(11, u"&Save", unsigned(item_flags::disabled)));
  items.push_back(entry(12, u"E&xport"));
  items.emplace_back();
  auto recent = entry(13, u"&Recent", unsigned(item_flags::has_submenu));
  // A submenu is a function that makes its list on demand. The ids 20 and 21 do not occur in the
  // root list, so a result tells which level it was chosen from.
  recent->submenu = [] {
    item_list sub;
    sub.push_back(entry(20, u"&First"));
    sub.push_back(entry(21, u"S&econd"));
    return sub;
  };
  items.push_back(std::move(recent));
  return items;
}

class PopupMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    menu_selects.clear();
    services_ = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    // This is a plain pointer; the fixture's services_ member owns the object. TearDown clears the
    // pointer before that member is destroyed.
    vorn::services::process_services = services_.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &owner_proc;
    wc.lpszClassName = u"tess.test.menu_owner";
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, u"tess.test.menu_owner", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                             nullptr, nullptr, nullptr, nullptr);
    ShowWindow(owner_, SW_SHOW);
    SetActiveWindow(owner_);
    // The owner keeps the focus while a menu is open. Keys the menu let through would therefore
    // arrive in owner_proc, and moving the focus away is what FocusLossDismisses relies on.
    SetFocus(owner_);
    hl::run_until_idle();
  }
  void TearDown() override {
    // The idle step and the menu colours are global and would otherwise carry over into the next
    // test. The idle step may also refer to locals of the test that has just ended.
    vorn::menu::set_loop_idle_step(nullptr);
    set_menu_colors(nullptr);
    DestroyWindow(owner_);
    // Messages left by the destroyed window are handled while the services are still published.
    hl::run_until_idle();
    vorn::services::process_services = nullptr;
  }

  // Runs the menu with `steps` played one at a time whenever its loop is idle; the menu is
  // dismissed when they run out.
  std::optional<unsigned short> run(item_list items, std::deque<std::function<void()>> steps,
                                    vorn::ui::click_mode mode = vorn::ui::click_mode::mouse,
                                    POINT at = {100, 100}, alignment align = {}) {
    // The closure owns the rest of the script and is mutable because each call shortens it.
    // Returning true means a step was played; false means the script is over and lets the menu be
    // dismissed.
    vorn::menu::set_loop_idle_step([steps = std::move(steps)]() mutable {
      if (steps.empty()) return false;
      // The step is moved out and removed before it is called, because it may install another idle
      // step, as the nested menu test does. After the call nothing captured is touched again.
      auto s = std::move(steps.front());
      steps.pop_front();
      s();
      return true;
    });
    auto r = show_popup_menu(owner_, std::move(items), {at.x, at.y}, mode, align);
    vorn::menu::set_loop_idle_step(nullptr);
    return r;
  }

  // Screen position of the middle of an entry, for mouse input. Entry rectangles are relative to
  // the window and unscaled: with the window at x 100, a rectangle from 0 to 80 and a scale of
  // 1.5, the result is 100 + 40 * 1.5 = 160. The index counts separators and must be in range.
  // Call it within a step, since it needs the open window.
  static POINT item_point(const menu_window* m, int index) {
    RECT wr{};
    GetWindowRect(m->hwnd, &wr);
    const D2D1_RECT_F& r = m->entries()[std::size_t(index)]->rect;
    return {wr.left + LONG((r.left + r.right) / 2 * m->scale_x),
            wr.top + LONG((r.top + r.bottom) / 2 * m->scale_y)};
  }

  decltype(vorn::com::details::make_value<vorn::services::ServicesImpl>()) services_;
  HWND owner_ = nullptr;
  // Lets a test pass the menu's delays with advance() instead of waiting. Without a call to it,
  // two steps see no delay elapse between them.
  hl::driven_clock clock_;
};

TEST_F(PopupMenu, KeyTableMovesTheHighlightAndSkipsSeparators) {
  struct key_case {
    const char* name;
    vorn::ui::click_mode mode;
    std::vector<int> keys;
    // Expected index into the entries, separators included, or -1 when nothing is highlighted.
    // From "End" at 5, "Up" passes the separator at 4 and gives 3.
    int hot;
  };
  const key_case cases[] = {
      {"keyboard mode starts on the first entry", vorn::ui::click_mode::keyboard, {}, 0},
      {"mouse mode starts with nothing", vorn::ui::click_mode::mouse, {}, -1},
      {"down from nothing takes the first item", vorn::ui::click_mode::mouse, {VK_DOWN}, 0},
      {"up from nothing takes the last item", vorn::ui::click_mode::mouse, {VK_UP}, 5},
      {"down skips a separator", vorn::ui::click_mode::keyboard, {VK_DOWN}, 2},
      {"down reaches disabled items", vorn::ui::click_mode::keyboard, {VK_DOWN, VK_DOWN}, 3},
      {"down wraps to the top", vorn::ui::click_mode::keyboard, {VK_END, VK_DOWN}, 0},
      {"up wraps to the bottom", vorn::ui::click_mode::keyboard, {VK_UP}, 5},
      {"up skips a separator", vorn::ui::click_mode::keyboard, {VK_END, VK_UP}, 3},
      {"end and home", vorn::ui::click_mode::keyboard, {VK_END, VK_HOME}, 0},
      {"page down without scrolling is end", vorn::ui::click_mode::keyboard, {VK_NEXT}, 5},
      {"page up without scrolling is home", vorn::ui::click_mode::keyboard, {VK_END, VK_PRIOR}, 0},
      {"enter on a disabled item keeps the menu", vorn::ui::click_mode::keyboard, {VK_DOWN, VK_RETURN}, 2},
      {"left in a one-level root does nothing", vorn::ui::click_mode::keyboard, {VK_DOWN, VK_LEFT}, 2},
      {"right on an item without submenu does nothing", vorn::ui::click_mode::keyboard, {VK_RIGHT}, 0},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither a valid index nor -1, so a script that ends before its last step fails the
    // comparison.
    int hot = -99;
    std::deque<std::function<void()>> steps;
    // One step per key, so that the loop has dealt with a key before the next is sent and before
    // the highlight is read.
    for (int k : c.keys) steps.push_back([k] { hl::key_press(k); });
    steps.push_back([&] { hot = current_popup_menu()->hot_index(); });
    EXPECT_FALSE(run(sample_items(), steps, c.mode));
    EXPECT_EQ(hot, c.hot);
  }
}

TEST_F(PopupMenu, EnterAndAccessKeysChooseItems) {
  struct choose_case {
    const char* name;
    std::function<void()> input;
    // nullopt means that nothing was chosen, whether the input closed the menu or it stayed open
    // until the script ended.
    std::optional<unsigned short> result;
  };
  const choose_case cases[] = {
      {"enter on the first entry", [] { hl::key_press(VK_RETURN); }, 10},
      {"access key", [] { hl::type_text(u"x"); }, 12},
      {"access key of a disabled item is ignored", [] { hl::type_text(u"s"); }, std::nullopt},
      {"unknown key leaves the menu open", [] { hl::type_text(u"q"); }, std::nullopt},
      {"escape dismisses", [] { hl::key_press(VK_ESCAPE); }, std::nullopt},
      {"access key opens a submenu, the next chooses in it",
       [] {
         // Both characters come in one step: "r" opens the submenu of "&Recent", and "e" must
         // already go to that submenu, where it picks "S&econd" with id 21.
         hl::type_text(u"r");
         hl::type_text(u"e");
       },
       21},
      {"right opens the submenu from the keyboard, enter takes its first item",
       [] {
         // End highlights "&Recent" at index 5, Right opens its submenu with the first entry
         // highlighted, and Enter takes that entry, id 20.
         hl::key_press(VK_END);
         hl::key_press(VK_RIGHT);
         hl::key_press(VK_RETURN);
       },
       20},
  };
  for (const choose_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(sample_items(), {c.input}, vorn::ui::click_mode::keyboard), c.result);
  }
}

TEST_F(PopupMenu, KeysTheMenuDoesNotTakeReachNoWindowBehindIt) {
  struct key_case {
    const char* name;
    std::function<void()> input;
  };
  const key_case cases[] = {
      {"a letter that is no access key", [] { hl::key_press('K'); }},
      {"a digit", [] { hl::key_press('7'); }},
      {"enter with nothing highlighted", [] { hl::key_press(VK_RETURN); }},
      {"a function key", [] { hl::key_press(VK_F5); }},
      {"a control chord", [] { hl::key_press('C', {VK_CONTROL}); }},
      {"a character alone", [] { hl::type_text(u"q"); }},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp does not clear this list, and each case must be judged by its own keys.
    owner_keys.clear();
    // The default mouse mode opens the menu with nothing highlighted, which the Enter case needs:
    // in keyboard mode Enter would choose "&Open".
    EXPECT_EQ(run(sample_items(), {c.input}), std::nullopt);
    EXPECT_TRUE(owner_keys.empty());
  }
}

TEST_F(PopupMenu, EscapeInASubmenuClosesOnlyTheSubmenu) {
  // Both start with the opposite of the expected value, so the test also fails when the last step
  // is not reached.
  bool child_after = true, root_open = false;
  auto r = run(sample_items(),
               {[] { hl::type_text(u"r"); }, [] { hl::key_press(VK_ESCAPE); },
                [&] {
                  child_after = current_popup_menu()->child() != nullptr;
                  root_open = current_popup_menu()->hwnd != nullptr;
                }},
               vorn::ui::click_mode::keyboard);
  EXPECT_FALSE(r);
  EXPECT_FALSE(child_after);
  EXPECT_TRUE(root_open);
}

TEST_F(PopupMenu, ClickChoosesAndPressOutsideDismisses) {
  // The position is worked out inside the steps because the menu window does not exist before
  // run() shows it. Entry 3 is "E&xport", id 12.
  EXPECT_EQ(run(sample_items(), {[] { hl::mouse_move(item_point(current_popup_menu(), 3)); },
                                 [] { hl::click(hl::button::left, item_point(current_popup_menu(), 3)); }}),
            12);
  EXPECT_EQ(run(sample_items(), {[] { hl::click(hl::button::left, item_point(current_popup_menu(), 2)); }}),
            std::nullopt);  // disabled: stays open until the script ends
  bool still_open = false;  // the step after the press runs only while the menu is open
  EXPECT_EQ(run(sample_items(), {[] {
                                   // The menu opens at (100, 100) and does not reach this far, so
                                   // the press lands outside it.
                                   hl::click(hl::button::left, {700, 500});
                                 },
                                 [&] { still_open = true; }}),
            std::nullopt);
  EXPECT_FALSE(still_open);
  // The highlight was reported to the owner, and the closing notification came last.
  ASSERT_FALSE(menu_selects.empty());
  // WM_MENUSELECT reports a closed menu with 0xFFFF in the high word and 0 in the low word.
  EXPECT_EQ(menu_selects.back(), 0xFFFF0000u);
}

// The press before the menu opened and the one in its loop make a double-click on a window that
// takes them (a menu's title clicked twice at once): that press dismisses the menu as any other.
TEST_F(PopupMenu, APressThatMakesADoubleClickOutsideDismisses) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Without this class style the second press would arrive as an ordinary button-down message, and
  // the double-click path would not be exercised.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &DefWindowProcW;
  wc.lpszClassName = u"tess.test.double_clicks";
  RegisterClassExW(&wc);
  // Covers x 600 to 800 and y 400 to 600, so both clicks at (700, 500) hit this window.
  HWND title = CreateWindowExW(0, u"tess.test.double_clicks", u"", WS_POPUP | WS_VISIBLE, 600, 400, 200, 200,
                               nullptr, nullptr, nullptr, nullptr);
  // First half of the double-click, handled completely before the menu opens. The clock is not
  // advanced afterwards, so the press in the script follows at the same place with no time in
  // between.
  hl::click(hl::button::left, {700, 500});
  hl::run_until_idle();
  bool still_open = false;
  EXPECT_EQ(run(sample_items(), {[] {
                                   hl::click(hl::button::left, {700, 500});
                                 },
                                 [&] { still_open = true; }}),
            std::nullopt);
  EXPECT_FALSE(still_open);
  DestroyWindow(title);
}

TEST_F(PopupMenu, HoverOpensSubmenuAfterTheShowDelay) {
  bool open_early = true, open_late = false;
  // The second step looks at the menu before any time has passed, the fourth after the clock was
  // moved past the show delay. Only the pair of readings shows that the delay is kept and that it
  // ends.
  auto r = run(sample_items(),
               {[] { hl::mouse_move(item_point(current_popup_menu(), 5)); },
                [&] { open_early = current_popup_menu()->child() != nullptr; }, [&] { clock_.advance(1000); },
                [&] { open_late = current_popup_menu()->child() != nullptr; },
                [] {
                  auto* sub = current_popup_menu()->child();
                  hl::mouse_move(item_point(sub, 1));
                  hl::click(hl::button::left, item_point(sub, 1));
                }});
  EXPECT_FALSE(open_early);
  EXPECT_TRUE(open_late);
  EXPECT_EQ(r, 21);
}

TEST_F(PopupMenu, TallListScrollsByKeysAndWheel) {
  // Sixty items cannot fit in a height of 400, which forces the menu into scroll mode.
  hl::set_monitors({{{0, 0, 800, 400}, {0, 0, 800, 400}, 96}});
  item_list items;
  for (int i = 0; i < 60; ++i)
    items.push_back(entry(std::uint16_t(100 + i), u"Item " + std::u16string(1, u'A' + i % 26)));
  bool scrolling = false;
  int first_after_end = -1, first_after_wheel = -1, end_visible = 0, hot_after_page = -1;
  RECT wr{};
  run(std::move(items),
      {[&] {
         auto* m = current_popup_menu();
         scrolling = m->scroll_mode();
         // Read before Page Down is sent, so the later check refers to the first page: if
         // end_visible is 15 here, the highlight must land on 13.
         end_visible = m->end_visible();
         GetWindowRect(m->hwnd, &wr);
         hl::key_press(VK_NEXT);
       },
       [&] {
         hot_after_page = current_popup_menu()->hot_index();
         hl::key_press(VK_END);
       },
       [&] {
         first_after_end = current_popup_menu()->first_visible();
         // One wheel notch upwards, sent over an entry that is in view after End. It must move the
         // list back by exactly one entry.
         hl::wheel(120, item_point(current_popup_menu(), first_after_end + 1));
       },
       [&] { first_after_wheel = current_popup_menu()->first_visible(); }},
      vorn::ui::click_mode::keyboard);
  EXPECT_TRUE(scrolling);
  EXPECT_LE(wr.bottom - wr.top, 400);
  EXPECT_EQ(hot_after_page, end_visible - 2);
  EXPECT_GT(first_after_end, 0);
  EXPECT_EQ(first_after_wheel, first_after_end - 1);
}

TEST_F(PopupMenu, PlacementShiftsIntoTheMonitorAndHonoursAlignment) {
  struct place_case {
    POINT at;
    alignment align;
    bool right_edge_at_anchor;
  };
  // The first anchor is near the bottom right corner, so the menu has to move left and up. The
  // second, right-aligned at x 5, would start left of the screen and has to move right. The third
  // fits as it is, so its right edge must stay at 500.
  const place_case cases[] = {{{1900, 1070}, {}, false},
                              {{5, 100}, alignment_t::right, false},
                              {{500, 500}, alignment_t::right, true}};
  for (const place_case& c : cases) {
    RECT wr{};
    // The rectangle is copied while the menu is open; after run() there is no window to ask.
    run(sample_items(), {[&] { GetWindowRect(current_popup_menu()->hwnd, &wr); }},
        vorn::ui::click_mode::mouse, c.at, c.align);
    EXPECT_GE(wr.left, 0);
    EXPECT_LE(wr.right, 1920);
    EXPECT_LE(wr.bottom, 1080);
    if (c.right_edge_at_anchor) {
      EXPECT_EQ(wr.right, c.at.x);
    }
  }
}

TEST_F(PopupMenu, FailingOrEmptySubmenuProducersShowAnEmptyList) {
  item_list items;
  auto bad = entry(1, u"&Bad", unsigned(item_flags::has_submenu));
  // The exception must not leave the menu's loop. The submenu opens all the same, with no entries.
  bad->submenu = []() -> item_list { throw std::runtime_error("no items"); };
  items.push_back(std::move(bad));
  // 99 stands for "no submenu seen", which keeps a missing child apart from one with an empty
  // list.
  std::size_t child_entries = 99;
  auto r = run(std::move(items),
               {[] { hl::key_press(VK_RIGHT); },
                [&] {
                  auto* c = current_popup_menu()->child();
                  child_entries = c ? c->entries().size() : 99;
                  // Moving the highlight in a list without entries has no target and must leave
                  // the menu working.
                  hl::key_press(VK_DOWN);
                  hl::key_press(VK_HOME);
                }},
               vorn::ui::click_mode::keyboard);
  EXPECT_FALSE(r);
  EXPECT_EQ(child_entries, 0u);
}

TEST_F(PopupMenu, QuitDuringTheLoopClosesTheMenuAndIsPostedAgain) {
  // The menu's own loop takes the quit message out of the queue. It has to post it again, or the
  // caller's message loop would not learn that the program should end.
  auto r = run(sample_items(), {[] { PostQuitMessage(7); }}, vorn::ui::click_mode::keyboard);
  EXPECT_FALSE(r);
  EXPECT_EQ(current_popup_menu(), nullptr);
  MSG msg{};
  // The filter admits nothing but WM_QUIT, and the exit code 7 must have survived the second
  // posting.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(PopupMenu, NestedShowClosesTheOuterMenuAndRestoresState) {
  std::optional<unsigned short> inner;
  menu_window* during_inner = nullptr;
  // Script of the inner menu: note which menu is current, then press Enter on its first entry,
  // which keyboard mode has highlighted. That gives id 10.
  std::deque<std::function<void()>> inner_steps = {[&] { during_inner = current_popup_menu(); },
                                                   [] { hl::key_press(VK_RETURN); }};
  auto outer =
      run(sample_items(), {[&] {
            // A deferred call inside the outer loop shows another menu.
            vorn::menu::set_loop_idle_step([steps = inner_steps]() mutable {
              if (steps.empty()) return false;
              auto s = steps.front();
              steps.pop_front();
              s();
              return true;
            });
            // Blocks inside a step of the outer menu's loop until the inner menu is done. By then
            // the outer menu has been closed, so its own run() returns without a choice.
            inner = show_popup_menu(owner_, sample_items(), {300, 300}, vorn::ui::click_mode::keyboard);
          }});
  EXPECT_FALSE(outer);
  EXPECT_EQ(inner, 10);
  EXPECT_NE(during_inner, nullptr);
  EXPECT_EQ(current_popup_menu(), nullptr);
}

TEST_F(PopupMenu, FocusLossDismisses) {
  HWND other = CreateWindowExW(0, u"tess.test.menu_owner", u"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
  bool still_open = false;
  // The second step can run only if the menu survives the loss of focus by its owner.
  auto r = run(sample_items(), {[&] { SetFocus(other); }, [&] { still_open = true; }});
  EXPECT_FALSE(r);
  EXPECT_FALSE(still_open);
  DestroyWindow(other);
}

}  // namespace

namespace {

// Cells of one colour per icon with a white cross, as the program's vector icon site would draw.
struct cross_strip_renderer final : vorn::ui::icon_strip_renderer {
  // Draws the requested icons side by side in one bitmap, each in a square cell of px pixels, so
  // three icons at 16 pixels give 48 by 16. The option picks the cell colour. If the bitmap cannot
  // be created, the strip is returned with its default values.
  vorn::ui::icon_strip render_strip(ID2D1RenderTarget* target, const std::vector<std::uint32_t>& hashes,
                                    int px, int option) override {
    vorn::ui::icon_strip strip;
    const int columns = int(hashes.size()), width = px * columns;
    std::vector<std::uint32_t> pixels(std::size_t(width * px), option == 0   ? 0xFF2E7D32u
                                                               : option == 1 ? 0xFFA0A0A0u
                                                                             : 0xFF7A7A7Au);
    // In cell c, row i is white at column c * px + i: with 16-pixel cells, row 3 of cell 2 is
    // white at column 35.
    for (int c = 0; c < columns; ++c)
      for (int i = 0; i < px; ++i) pixels[std::size_t(i * width + c * px + i)] = 0xFFFFFFFFu;
    if (SUCCEEDED(target->CreateBitmap(
            D2D1::SizeU(UINT32(width), UINT32(px)), pixels.data(), UINT32(width * 4),
            D2D1::BitmapProperties(
                D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96),
            strip.bitmap.put()))) {
      strip.pitch = px;
      strip.columns = columns;
    }
    return strip;
  }
};

// The box of the text-coloured pixels (dark on light, light on dark) in `area` of the image.
RECT ink_box(cairo_surface_t* s, RECT area, bool dark) {
  // Drawing that is still pending has to reach the image before its memory is read directly.
  cairo_surface_flush(s);
  // Starts inside out, so the first matching pixel sets all four sides. If none matches, the width
  // and height come out negative and the size checks in the snapshot test fail.
  RECT box{area.right, area.bottom, area.left, area.top};
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(
          cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y + 4 * x);
      const int high = std::max({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
      const int low = std::min({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
      // On a dark menu a pixel counts when even its weakest channel is at least 200, on a light
      // one when its strongest is at most 90. Strongly coloured pixels and the background thus
      // stay out.
      if (dark ? low < 200 : high > 90) continue;
      // Right and bottom are exclusive: a single pixel at x 7 gives left 7 and right 8, a width of
      // 1.
      box = {std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
             std::max<LONG>(box.bottom, y + 1)};
    }
  return box;
}

TEST_F(PopupMenu, SnapshotsOfAMenuWithSubmenuAtTwoScalesLightAndDark) {
  cross_strip_renderer renderer;
  // Installed by address for the whole program, so it must be removed before this local object
  // goes out of scope.
  vorn::ui::set_icon_strip_renderer(&renderer);
  std::vector<std::uint32_t> icon_pixels(16 * 16, 0xFFD84315u);
  // Two white diagonals across the middle of the icon: row 4 is white at columns 4 and 11.
  for (int i = 4; i < 12; ++i)
    icon_pixels[std::size_t(i * 16 + i)] = icon_pixels[std::size_t(i * 16 + 15 - i)] = 0xFFFFFFFFu;
  HICON icon = tess::gfx::create_icon(16, 16, icon_pixels);
  for (UINT dpi : {96u, 144u}) {
    for (bool dark : {false, true}) {
      hl::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      set_menu_colors(dark ? &dark_menu_colors() : &light_menu_colors());
      item_list items;
      auto open = entry(1, u"&Open…");
      open->icon = HICON(icon);
      open->shortcut = u"Ctrl+O";
      items.push_back(std::move(open));
      auto save = entry(2, u"&Save", unsigned(item_flags::default_item));
      save->icon = vorn::svg::imagehash_t(0x1234);
      save->shortcut = u"Ctrl+S";
      items.push_back(std::move(save));
      auto print = entry(3, u"&Print", unsigned(item_flags::disabled));
      print->icon = vorn::svg::imagehash_t(0x5678);
      items.push_back(std::move(print));
      items.emplace_back();
      items.push_back(entry(4, u"Word &wrap", unsigned(item_flags::checked)));
      // Checked and with an icon, while "Word &wrap" above is checked without one, so the picture
      // shows both cases.
      auto pinned = entry(5, u"Pi&nned", unsigned(item_flags::checked));
      pinned->icon = vorn::svg::imagehash_t(0x1234);
      items.push_back(std::move(pinned));
      items.emplace_back();
      auto recent = entry(6, u"&Recent files", unsigned(item_flags::has_submenu));
      recent->submenu = [] {
        item_list sub;
        sub.push_back(entry(20, u"&1 notes.txt"));
        sub.push_back(entry(21, u"&2 log.txt"));
        return sub;
      };
      items.push_back(std::move(recent));
      const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/popup_menu_" +
                               std::to_string(dpi * 100 / 96) + (dark ? "_dark" : "_light") + ".png";
      bool saved = false;
      RECT arrow{};
      // Entry 7 is "&Recent files", counting both separators. The script hovers it, lets the show
      // delay pass, highlights the second submenu entry and then takes the picture with both
      // levels open.
      run(std::move(items),
          {[] { hl::mouse_move(item_point(current_popup_menu(), 7)); }, [&] { clock_.advance(1000); },
           [] { hl::mouse_move(item_point(current_popup_menu()->child(), 1)); },
           [&] {
             RECT wr{};
             GetWindowRect(current_popup_menu()->hwnd, &wr);
             // The picture starts 10 pixels left of and above the menu, so a point in the window
             // lies 10 further on in the image. The extra room on the right holds the submenu.
             cairo_surface_t* s =
                 hl::compose_screen({wr.left - 10, wr.top - 10, wr.right + 400, wr.bottom + 40});
             saved = s && cairo_surface_write_to_png(s, name.c_str()) == CAIRO_STATUS_SUCCESS;
             if (s) {
               // The last row ("Recent files") right of its text: only the arrow is there.
               const int w = wr.right - wr.left, h = wr.bottom - wr.top, k = int(dpi / 96);
               // k is 1 at both scales, since 144 / 96 is cut to 1. The searched area is therefore
               // 23 by 23 pixels and ends 3 pixels short of the window's right and bottom edges,
               // which keeps the border out of the measurement.
               arrow = ink_box(s, {10 + w - 26 * k, 10 + h - 26 * k, 10 + w - 3 * k, 10 + h - 3 * k}, dark);
               cairo_surface_destroy(s);
             }
           }});
      EXPECT_TRUE(saved) << name;
      // The submenu arrow in the last column: larger than the old 3 by 5 (4 by 7 at 150 %) pixels.
      EXPECT_GE(arrow.right - arrow.left, dpi == 96 ? 4 : 5) << name;
      EXPECT_GE(arrow.bottom - arrow.top, dpi == 96 ? 7 : 9) << name;
    }
  }
  vorn::ui::set_icon_strip_renderer(nullptr);
  DestroyIcon(icon);
}

}  // namespace

namespace {

TEST_F(PopupMenu, DpiChangeMeasuresTheOpenMenuAgain) {
  LONG before = 0, after = 0;
  // The old width is read just before the change in the same step. The new one is read in the next
  // step, when the loop has handled the DPI change.
  run(sample_items(), {[&] {
                         RECT wr{};
                         GetWindowRect(current_popup_menu()->hwnd, &wr);
                         before = wr.right - wr.left;
                         hl::set_monitor_dpi(0, 192);
                       },
                       [&] {
                         RECT wr{};
                         GetWindowRect(current_popup_menu()->hwnd, &wr);
                         after = wr.right - wr.left;
                       }});
  // A menu 120 wide must grow beyond 180; one that was merely moved or redrawn would keep its
  // width.
  EXPECT_GT(after, before * 3 / 2);
}

}  // namespace

namespace {

TEST_F(PopupMenu, MenuBarLevelsSwitchWithLeftAndRight) {
  std::vector<int> activations;
  // Makes the item function of one bar level. The ids start at base, so the first entry's id, 10
  // or 20, tells which level is showing.
  auto level_items = [](std::uint16_t base) {
    return [base] {
      item_list items;
      items.push_back(entry(base, u"&One"));
      items.push_back(entry(std::uint16_t(base + 1), u"&Two"));
      auto more = entry(std::uint16_t(base + 2), u"&More", unsigned(item_flags::has_submenu));
      more->submenu = [] {
        item_list sub;
        sub.push_back(entry(90, u"&Deep"));
        return sub;
      };
      items.push_back(std::move(more));
      return items;
    };
  };
  std::vector<menu_level> levels;
  // A level has its own anchor, its item function and a callback that runs when the level becomes
  // active, including the one shown first.
  levels.push_back({{100, 100}, level_items(10), [&] { activations.push_back(0); }});
  levels.push_back({{200, 100}, level_items(20), [&] { activations.push_back(1); }});
  auto bar = menu_window::make(std::move(levels), 0, vorn::ui::click_mode::keyboard, nullptr, nullptr);
  std::vector<int> first_ids;
  RECT second_level{};
  auto record = [&] { first_ids.push_back(bar->entries()[0]->it.id); };
  // The levels run 10, 20, 10, 20, 10: Right goes to the second, Left back, Left again wraps to
  // the last, and Right within the submenu wraps to the first. The first 10 is not recorded, so
  // first_ids has four values.
  std::deque<std::function<void()>> steps = {
      [] { hl::key_press(VK_RIGHT); },  // no submenu on "One": next level
      [&] {
        record();
        GetWindowRect(bar->hwnd, &second_level);
        hl::key_press(VK_LEFT);
      },
      [&] {
        record();
        hl::key_press(VK_LEFT);  // wraps to the last level
      },
      [&] {
        record();
        hl::key_press(VK_END);
        hl::key_press(VK_RIGHT);  // opens the submenu
      },
      [&] { hl::key_press(VK_RIGHT); },  // inside the submenu: the root goes to the next level
      [&] {
        record();
        // Switching levels must close the submenu of the old level and highlight the first entry
        // of the new one.
        EXPECT_EQ(bar->child(), nullptr);
        EXPECT_EQ(bar->hot_index(), 0);
      }};
  // Holds the script by reference, which works because create() below does not return before the
  // menu has closed. TearDown removes the step before another loop can run it.
  vorn::menu::set_loop_idle_step([&]() mutable {
    if (steps.empty()) return false;
    auto s = std::move(steps.front());
    steps.pop_front();
    s();
    return true;
  });
  EXPECT_FALSE(bar->create(owner_, {100, 100}, {}));
  EXPECT_EQ(first_ids, (std::vector<int>{20, 10, 20, 10}));
  EXPECT_EQ(second_level.left, 200);
  // One activation for the level shown at the start and one for each of the four switches.
  EXPECT_EQ(activations, (std::vector<int>{0, 1, 0, 1, 0}));
}

}  // namespace

namespace {

TEST_F(PopupMenu, HoveringAnotherItemClosesTheSubmenuAfterTheDelay) {
  bool open = false, closed_early = true, closed_late = false;
  std::vector<UINT> highlighted;
  // Time is moved twice: first to open the submenu, then, with the mouse on entry 0, to close it.
  // The reading between the move and the second advance shows that the submenu stays open during
  // the delay, so a brief crossing of other entries does not lose it.
  run(sample_items(),
      {[] { hl::mouse_move(item_point(current_popup_menu(), 5)); }, [&] { clock_.advance(1000); },
       [&] {
         open = current_popup_menu()->child() != nullptr;
         hl::mouse_move(item_point(current_popup_menu(), 0));
       },
       [&] { closed_early = current_popup_menu()->child() == nullptr; }, [&] { clock_.advance(1000); },
       [&] { closed_late = current_popup_menu()->child() == nullptr; }});
  EXPECT_TRUE(open);
  EXPECT_FALSE(closed_early);
  EXPECT_TRUE(closed_late);
  // Highlights reached the owner with the item id and the hilite bits.
  EXPECT_NE(std::find(menu_selects.begin(), menu_selects.end(), UINT(MAKEWPARAM(13, 0x8080))),
            menu_selects.end());
  // Id 10 is "&Open", the entry hovered second; 13 above is "&Recent".
  EXPECT_NE(std::find(menu_selects.begin(), menu_selects.end(), UINT(MAKEWPARAM(10, 0x8080))),
            menu_selects.end());
}

TEST_F(PopupMenu, TouchModeEnlargesItems) {
  float mouse_height = 0, touch_height = 0;
  run(sample_items(), {[&] { mouse_height = current_popup_menu()->item_height(); }});
  run(sample_items(), {[&] { touch_height = current_popup_menu()->item_height(); }},
      vorn::ui::click_mode::touch);
  // The padding above and below grows by 3.3 each, so the height must rise by at least 6.6 even
  // before the larger icon is counted.
  EXPECT_GE(touch_height, mouse_height + 2 * 3.3f);  // vertical paddings doubled, icon 1.5 times
  EXPECT_EQ(vorn::ui::pointer_click_mode(LPARAM(0xFF515780)), vorn::ui::click_mode::touch);
  EXPECT_EQ(vorn::ui::pointer_click_mode(0), vorn::ui::click_mode::mouse);
}

TEST_F(PopupMenu, MarkupInItemTextsIsShownNotApplied) {
  // "[[[b]]]" applied would show nothing: shown literally, it makes the menu wider. Both with
  // and without keyboard cues, since the "&" markers are read after the escape.
  for (const auto mode : {vorn::ui::click_mode::mouse, vorn::ui::click_mode::keyboard}) {
    // Shows a menu with this one item and returns its window width, read while the menu is open.
    auto width_of = [&](std::u16string text) {
      item_list items;
      items.push_back(entry(10, std::move(text)));
      LONG width = 0;
      run(std::move(items), {[&] {
            RECT r{};
            GetWindowRect(current_popup_menu()->hwnd, &r);
            width = r.right - r.left;
          }},
          mode);
      return width;
    };
    const LONG plain = width_of(u"&Edit"), marked = width_of(u"[[[b]]][[[b]]][[[b]]]&Edit");
    // The three "[[[b]]]" add 21 characters when shown literally, so more than 40 pixels is a low
    // bar of about 2 per character. Applied as markup they would add nothing.
    EXPECT_GT(marked, plain + 40);
  }
}

}  // namespace
