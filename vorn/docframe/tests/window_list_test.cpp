// The "Window list" button of a document tab strip: its popup menu lists the visible tabs, opens
// at the button of the window that draws the strip, and the choice selects, fronts and focuses.
#include "vorn/docframe/window_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/tests/render_fixture.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/menu_window.hpp"

namespace {

using namespace docframe_test;

struct WindowList : render_fixture {
  // What the open menu showed, and where.
  struct opened_menu {
    RECT rect{};
    std::vector<std::u16string> texts;
  };

  // The list button's bottom-right corner of `f` in screen pixels, from the window `w` that
  // draws it.
  static POINT button_corner(const child_frame_t& f, HWND w, float scale) {
    const auto& m = f.context->metrics;
    POINT p{LONG(std::lround((f.tab_strip_rect.right - m.spacing) * scale)),
            LONG(std::lround((f.tab_strip_rect.bottom - m.line_width) * scale))};
    ClientToScreen(w, &p);
    return p;
  }

  // Clicks the list button of `f` in window `w`; while the menu is open it is recorded (and its
  // picture saved as `png` when given), then closed with `choice` (nothing: dismissed).
  std::optional<opened_menu> click_list_button(const child_frame_t& f, HWND w, float scale,
                                               std::optional<unsigned short> choice,
                                               const char* png = nullptr) {
    std::optional<opened_menu> seen;
    vorn::menu::set_loop_idle_step([&]() {
      vorn::menu::menu_window* menu = vorn::menu::current_popup_menu();
      if (!menu || seen) return false;
      seen.emplace();
      GetWindowRect(menu->hwnd, &seen->rect);
      for (const auto& entry : menu->entries())
        if (entry) seen->texts.push_back(entry->it.text);
      if (png) {
        InvalidateRect(menu->hwnd, nullptr, FALSE);
        UpdateWindow(menu->hwnd);
        EXPECT_TRUE(tess::headless::save_png(menu->hwnd, output_path(png)));
      }
      if (!choice) return false;
      menu->close(choice);
      return true;
    });
    const auto& m = f.context->metrics;
    POINT at{LONG(std::lround((f.tab_strip_rect.right - m.spacing - m.header_height / 2) * scale)),
             LONG(std::lround((f.tab_strip_rect.top + m.tab_strip_height / 2) * scale))};
    ClientToScreen(w, &at);
    tess::headless::click(tess::headless::button::left, at);
    tess::headless::run_until_idle();
    vorn::menu::set_loop_idle_step(nullptr);
    return seen;
  }
};

TEST_F(WindowList, ItemsAreTheVisibleTabsInOrderWithTheirTitlesAndIconsAndTheSelectedOneChecked) {
  std::vector<std::uint32_t> red(16 * 16, 0xFFFF0000);
  HICON icon = tess::gfx::create_icon(16, 16, red);
  add(u"Session 1", 0);
  auto* with_handle = static_cast<client_t*>(host->create_client(u"s2", u"Tom & Jerry", u"", make_window(),
                                                                 icon_source::from_handle(icon), 0, true));
  frame(u"main")->add_client(with_handle, -1);
  add(u"hidden", 0, false);
  add(u"Session 3", 0);
  frame(u"main")->select_client(1);
  const vorn::menu::item_list items = window_list_items(*frame(u"main"));
  ASSERT_EQ(items.size(), 3u);
  const struct {
    std::uint16_t id;
    std::u16string text;
    bool hash;
  } expected[] = {{1000, u"Session 1", true}, {1001, u"Tom && Jerry", false}, {1002, u"Session 3", true}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_TRUE(items[i]) << i;
    EXPECT_EQ(items[i]->id, expected[i].id) << i;
    EXPECT_EQ(items[i]->text, expected[i].text) << i;
    EXPECT_TRUE(items[i]->shortcut.empty()) << i;
    // The selected tab is checked.
    EXPECT_EQ(items[i]->flags, i == 1 ? std::uint32_t(vorn::menu::item_flags::checked) : 0u) << i;
    if (expected[i].hash)
      EXPECT_EQ(std::get<vorn::svg::imagehash_t>(items[i]->icon), 1u) << i;
    else
      EXPECT_EQ(std::get<HICON>(items[i]->icon), with_handle->icon.handle()) << i;
  }
}

TEST_F(WindowList, ATabThatDidNotFitIsChosenFromTheListAndComesToTheFrontSelectedAndFocused) {
  for (int i = 1; i <= 12; ++i) add(u"Session number " + std::u16string(1, char16_t(u'@' + i)), 0);
  auto main = frame(u"main");
  const HWND w = host->get_hwnd();
  const auto& m = impl->context().metrics;
  const std::vector<client_t*> order = main->visible_clients;
  // The last tab ends past the list button: it has no element in the strip.
  float right = main->tab_strip_rect.left;
  for (client_t* c : order) right += c->tab_width;
  ASSERT_GT(right, main->tab_strip_rect.right - m.spacing - m.header_height);
  client_t* in_view = order[1];
  client_t* out_of_view = order.back();

  // Dismissed: nothing changes.
  auto seen = click_list_button(*main, w, 1.0f, std::nullopt);
  ASSERT_TRUE(seen) << "no menu opened";
  std::vector<std::u16string> titles;
  for (client_t* c : order) titles.push_back(c->title);
  EXPECT_EQ(seen->texts, titles);
  EXPECT_EQ(main->visible_clients, order);

  // A tab in view is selected where it is and takes the focus.
  clock.advance(1000);  // no double click
  seen = click_list_button(*main, w, 1.0f, first_window_list_id + 1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(main->visible_clients, order);
  EXPECT_EQ(main->active(), in_view);
  EXPECT_EQ(GetFocus(), in_view->client_window);

  // The last one comes to the front; the menu hangs from the button's bottom-right corner.
  clock.advance(1000);
  seen = click_list_button(*main, w, 1.0f, std::uint16_t(first_window_list_id + order.size() - 1),
                           "docframe_window_list_100");
  ASSERT_TRUE(seen);
  const POINT corner = button_corner(*main, w, 1.0f);
  EXPECT_EQ(seen->rect.right, corner.x);
  EXPECT_EQ(seen->rect.top, corner.y);
  ASSERT_FALSE(main->visible_clients.empty());
  EXPECT_EQ(main->visible_clients.front(), out_of_view);
  EXPECT_EQ(main->active(), out_of_view);
  EXPECT_EQ(GetFocus(), out_of_view->client_window);
  EXPECT_TRUE(IsWindowVisible(out_of_view->client_window));
  EXPECT_FALSE(IsWindowVisible(in_view->client_window));
  save("docframe_window_list_chosen_100");
}

TEST_F(WindowList, AFloatingFramesListOpensAtItsOwnButton) {
  make_host(144);
  auto [docs, made] = host->get_or_create_frame(u"docs", frame_type_document_tabs | frame_type_tool, false);
  impl->dock_frame_to(std::static_pointer_cast<child_frame_t>(docs), nullptr, 2);
  add(u"Log", 1, true, u"docs");
  client_t* second = add(u"Output", 1, true, u"docs");
  auto f = std::static_pointer_cast<child_frame_t>(docs);
  f->select_client(0);
  impl->float_frame(f.get());
  ASSERT_TRUE(f->window && f->window->hwnd);
  const HWND w = f->window->hwnd;
  SetWindowPos(w, nullptr, 700, 300, 420, 240, SWP_NOZORDER | SWP_NOACTIVATE);
  tess::headless::run_until_idle();
  ASSERT_FALSE(f->tab_strip_rect.empty());
  const auto seen = click_list_button(*f, w, f->window->scale_x, first_window_list_id + 1,
                                      "docframe_window_list_floating_150");
  ASSERT_TRUE(seen) << "no menu opened";
  const POINT corner = button_corner(*f, w, f->window->scale_x);
  EXPECT_EQ(seen->rect.right, corner.x);
  EXPECT_EQ(seen->rect.top, corner.y);
  EXPECT_EQ(f->active(), second);
  EXPECT_EQ(GetFocus(), second->client_window);
}

}  // namespace
