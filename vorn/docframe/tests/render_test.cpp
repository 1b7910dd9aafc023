/*
 * Runs a docking host with real text measuring and painting, sends it mouse input and window
 * messages, and checks the resulting layout, events and pixels. Render::scene() fills the host for
 * the docked snapshots, while the other suites derive from Render and add the clients they need.
 * Positions are worked out in DIPs from the frames' layout rectangles and pass through screen(),
 * which scales them and turns them into screen coordinates. After input the tests run the message
 * loop until idle, since the host's state is settled only then. The PNG files are written for
 * viewing and are not compared with a reference.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "platform/gfx/icon.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/docframe/floating_frame.hpp"
#include "vorn/docframe/tests/render_fixture.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace {

using namespace docframe_test;

struct Render : render_fixture {
  // Puts two tools in "default" and three documents in "main", then adds one frame at side 0 and
  // one at side 3 and hides both onto their bars. It needs a host without these clients, so a
  // caller makes a new one first.
  void scene() {
    client_t* devices = add(u"Devices");
    add(u"Log");
    add(u"Session 1", 0);
    add(u"Session [b]2[/b]", 0);
    add(u"Session 3", 0);
    auto [output, made] = host->get_or_create_frame(u"output", 2, false);
    // With no frame given as the neighbour, "output" is docked to the layout as a whole, whereas
    // "props" below is docked beside "main".
    impl->dock_frame_to(std::static_pointer_cast<child_frame_t>(output), nullptr, 0);
    add(u"Output", 1, true, u"output");
    // Hiding comes after the frame has been docked and given a client; side 0 then leads to bar 0
    // and side 3 to bar 3, as the snapshot test checks.
    output->set_auto_hide(true);
    auto [props, made2] = host->get_or_create_frame(u"props", 2, false);
    frame(u"main")->dock_beside(props, 3);
    add(u"Properties", 1, true, u"props");
    props->set_auto_hide(true);
    post_focus(QVXWM_FOCUSPATH, 1, LPARAM(devices->client_window));
    tess::headless::run_until_idle();
  }
};

TEST_F(Render, SnapshotsOfADockedLayoutLightDarkAt100And150Percent) {
  struct row {
    UINT dpi;
    bool dark;
    const char* name;
  } table[] = {{96, false, "docframe_light_100"},
               {144, false, "docframe_light_150"},
               {96, true, "docframe_dark_100"},
               {144, true, "docframe_dark_150"}};
  for (const row& r : table) {
    // A new host for each row, because scene() creates the same clients again.
    make_host(r.dpi);
    impl->set_dark(r.dark);
    scene();
    EXPECT_EQ(impl->bars()[0].frames.size(), 1u) << r.name;
    EXPECT_EQ(impl->bars()[3].frames.size(), 1u) << r.name;
    InvalidateRect(host->get_hwnd(), nullptr, FALSE);
    save(r.name);
    // Every tab that ends within the strip is shown and takes a click; at 100 % all three fit.
    auto main = frame(u"main");
    ASSERT_EQ(main->visible_clients.size(), 3u) << r.name;
    const auto& m = impl->context().metrics;
    // Some room at the right end of the strip, one spacing plus one header height, is not
    // available to tabs.
    const float limit = main->tab_strip_rect.right - m.spacing - m.header_height;
    // Tabs stand end to end, so adding up widths gives each tab's left edge without asking the
    // host for it.
    float left = main->tab_strip_rect.left;
    int fitting = 0;
    for (client_t* c : main->visible_clients) {
      // The small tolerance keeps rounding in the summed widths from turning away a tab that ends
      // exactly at the limit.
      if (left + c->tab_width > limit + 0.01f) break;
      ++fitting;
      tess::headless::click(tess::headless::button::left,
                            screen(left + c->tab_width / 2, main->tab_strip_rect.top + 5));
      tess::headless::run_until_idle();
      EXPECT_EQ(main->active(), c) << r.name;
      left += c->tab_width;
    }
    // The parent is 800 pixels wide at either scale, which is 800 DIPs at 100 % but only about 533
    // at 150 %, so the count is fixed just for the first.
    if (r.dpi == 96) {
      EXPECT_EQ(fitting, 3) << r.name;
    }
  }
}

// With twelve long titles the strip must run out of room instead of squeezing the tabs: fewer than
// twelve fit, and the first is still at least 100 DIPs wide.
TEST_F(Render, OverflowingDocumentTabsAndAnUnfocusedHeader) {
  std::vector<client_t*> docs;
  for (int i = 1; i <= 12; ++i) {
    std::u16string name = u"Session number ";
    // The letters run from B for i = 1 to M for i = 12, which keeps the names distinct.
    name.push_back(char16_t(u'A' + i));
    docs.push_back(add(name, 0));
  }
  add(u"Devices");
  auto main = frame(u"main");
  float right = main->tab_strip_rect.left;
  int shown = 0;
  for (client_t* c : main->visible_clients) {
    // Stops at the first tab that would reach the reserved room at the right, the same limit the
    // snapshot test uses.
    if (right + c->tab_width >=
        main->tab_strip_rect.right - impl->context().metrics.spacing - impl->context().metrics.header_height)
      break;
    right += c->tab_width;
    ++shown;
  }
  EXPECT_LT(shown, 12);
  EXPECT_GE(main->visible_clients[0]->tab_width, 100.0f);
  InvalidateRect(host->get_hwnd(), nullptr, FALSE);
  save("docframe_overflow_100");
}

// Four gestures on one strip, in an order that matters: the tear-off comes last because it changes
// the strip that the earlier positions were computed from.
TEST_F(Render, TabClicksSelectCloseAndTearOff) {
  add(u"Session 1", 0);
  client_t* s2 = add(u"Session 2", 0);
  client_t* s3 = add(u"Session 3", 0);
  auto main = frame(u"main");
  std::vector<std::u16string> closed, middle;
  // The handlers only note the client's name. Nothing here removes the client, so a click on the
  // close button leaves its tab where it is.
  host->close_clicked().append([&](client_base* c) { closed.push_back(c->name); });
  host->tab_middle_clicked().append([&](client_base* c) { middle.push_back(c->name); });
  const rect_f strip = main->tab_strip_rect;
  const float first = main->visible_clients[0]->tab_width;
  // A press on the second tab selects it.
  tess::headless::click(tess::headless::button::left, screen(strip.left + first + 10, strip.top + 5));
  tess::headless::run_until_idle();
  EXPECT_EQ(main->active(), s2);
  // Its close button.
  const float second_right = strip.left + first + main->visible_clients[1]->tab_width;
  // Three DIPs further in than the spacing at the tab's right edge, halfway down the strip, lands
  // on the close button.
  tess::headless::click(
      tess::headless::button::left,
      screen(second_right - impl->context().metrics.spacing - 3, strip.top + strip.height() / 2));
  tess::headless::run_until_idle();
  // Because the second tab is still there, the third one starts at second_right.
  EXPECT_EQ(closed, std::vector<std::u16string>{u"Session 2"});
  // Middle click on the third tab.
  const float third_left = second_right;
  tess::headless::click(tess::headless::button::middle, screen(third_left + 10, strip.top + 5));
  tess::headless::run_until_idle();
  EXPECT_EQ(middle, std::vector<std::u16string>{u"Session 3"});
  // A double click tears the tab off into a floating frame.
  tess::headless::double_click(tess::headless::button::left, screen(third_left + 10, strip.top + 5));
  tess::headless::run_until_idle();
  ASSERT_TRUE(s3->frame);
  EXPECT_TRUE(s3->frame->is_floating());
  // A frame made by tearing off has a generated name, which begins with '#'.
  EXPECT_EQ(s3->frame->name[0], u'#');
}

// Holds the separator down and drags it almost to the left edge. At 100 % one DIP is one pixel, so
// x = 2 in an 800 wide host would ask for a share of 0.0025.
TEST_F(Render, DraggingTheSeparatorWithThePointerClamps) {
  add(u"Devices");
  add(u"Session", 0);
  const rect_f bar = impl->root()->separator_rect();
  const float y = 200;
  tess::headless::mouse_down(tess::headless::button::left, screen((bar.left + bar.right) / 2, y));
  tess::headless::run_until_idle();
  tess::headless::mouse_move(screen(300, y));
  tess::headless::mouse_move(screen(2, y));
  tess::headless::run_until_idle();
  // Checked while the button is still down: the limit of 0.1 applies during the drag and not just
  // on release.
  EXPECT_FLOAT_EQ(impl->root()->separator, 0.1f);
  tess::headless::mouse_up(tess::headless::button::left, screen(2, y));
  tess::headless::run_until_idle();
  // 0.1 of 800 is 80, and the frame ends 3 short of that to leave room for its part of the
  // separator bar.
  EXPECT_FLOAT_EQ(frame(u"default")->frame_rect.right, 80 - 3);
}

// Titles with unbalanced or unknown markup must still get a width above zero and go through a
// paint. UpdateWindow() paints at once, so a failure shows up with the title that caused it.
TEST_F(Render, HostileTitlesAreShownAsText) {
  client_t* c = add(u"a", 0);
  for (const char16_t* title : {u"[[[", u"]]] [x:", u"[b]unclosed", u"#[zz]#"}) {
    impl->set_client_title(c, title);
    EXPECT_GT(c->tab_width, 0.0f) << tess::utf16_to_utf8(title);
    InvalidateRect(host->get_hwnd(), nullptr, FALSE);
    UpdateWindow(host->get_hwnd());
  }
}

TEST_F(Render, ButtonTextsPassThroughTranslation) {
  // Wrapping the text in angle brackets tells a translated caption from an untranslated one:
  // "Close" has to turn up as "<Close>".
  host->translate_text().append([](std::u16string_view t) {
    std::u16string out(1, u'<');
    out.append(t);
    out.push_back(u'>');
    return out;
  });
  add(u"Devices");
  impl->update(4);
  bool found = false;
  // Has to be a std::function with a name, since it hands itself to for_each_child() to go down
  // the tree; it captures itself by reference and so must outlive the walk.
  std::function<void(const vorn::details::ui_element&)> walk = [&](const vorn::details::ui_element& e) {
    if (e.text() == u"<Close>") found = true;
    e.for_each_child(walk);
  };
  walk(*impl->window().root());
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

using namespace docframe_test;

struct Floating : Render {};

// Follows one tab out of its frame and back: a window of its own, the client window moved into it,
// a return by double click on the caption, and a second float at the remembered place.
TEST_F(Floating, TornOffTabGetsItsOwnWindowAndCaptionDoubleClickReturnsIt) {
  client_t* a = add(u"Devices");
  client_t* b = add(u"Log");
  client_t* c = add(u"Output");
  frame(u"default")->select_client(1);
  impl->toggle_floating(b);
  child_frame_t* torn = b->frame;
  ASSERT_TRUE(torn && torn->window && torn->window->hwnd);
  HWND w = torn->window->hwnd;
  char16_t cls[64]{};
  GetClassNameW(w, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"QVX.DOCFRAME.SITE.v1.0.FLOATING");
  // Floating changes the parent of the client's window, and docking must give it back to the host,
  // as checked further down.
  EXPECT_EQ(GetParent(b->client_window), w);
  EXPECT_TRUE(IsWindowVisible(w));
  // The window is 20 x 10 cursors large at the cursor.
  RECT r = rect_of(w);
  EXPECT_EQ(r.right - r.left, 20 * GetSystemMetrics(SM_CXCURSOR));
  // Moves the window to a place the host did not choose, so the remembered position can be told
  // from the default one at the cursor.
  SetWindowPos(w, nullptr, 300, 200, 250, 180, SWP_NOZORDER | SWP_NOACTIVATE);
  tess::headless::run_until_idle();
  SendMessageW(w, WM_NCLBUTTONDBLCLK, WPARAM(HTCAPTION), 0);
  tess::headless::run_until_idle();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(b->frame, frame(u"default").get());
  // The tab goes back between its old neighbours instead of to the end, and becomes the active
  // one.
  EXPECT_EQ(frame(u"default")->visible_clients, (std::vector<client_t*>{a, b, c}));
  EXPECT_EQ(frame(u"default")->active(), b);
  EXPECT_EQ(GetParent(b->client_window), host->get_hwnd());
  // It floated alone: it remembers where.
  ASSERT_TRUE(b->last_floating_position);
  EXPECT_FLOAT_EQ(b->last_floating_position->left, 300);
  impl->toggle_floating(b);
  // The second float opens at left 300, the place it was moved to, and not at the cursor.
  EXPECT_EQ(rect_of(b->frame->window->hwnd).left, 300);
}

TEST_F(Floating, AFloatingFrameWithTwoTabsSnapshotAndClose) {
  add(u"Devices");
  add(u"Log");
  auto def = frame(u"default");
  impl->float_frame(def.get());
  ASSERT_TRUE(def->window);
  HWND w = def->window->hwnd;
  SetWindowPos(w, nullptr, 100, 100, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE);
  tess::headless::run_until_idle();
  // A floating frame with two tabs shows a tab strip but no header of its own.
  EXPECT_FALSE(def->tab_strip_rect.empty());
  EXPECT_TRUE(def->header_rect.empty());
  std::vector<std::u16string> closed;
  host->close_clicked().append([&](client_base* c) { closed.push_back(c->name); });
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  tess::headless::run_until_idle();
  EXPECT_TRUE(tess::headless::save_png(w, std::string(TESS_TEST_OUTPUT_DIR) + "/docframe_floating_100.png"));
  // 200 ms after the last paint the window holds no render target; the next paint makes one.
  EXPECT_TRUE(def->window->render_target);
  // Time is driven by the test, so 250 ms pass at once; this is beyond the 200 ms limit, and the
  // idle run lets the timer act.
  clock.advance(250);
  tess::headless::run_until_idle();
  EXPECT_FALSE(def->window->render_target);
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  EXPECT_TRUE(def->window->render_target);
  SendMessageW(w, WM_CLOSE, 0, 0);
  // Closing the window reports just the one client, "Log", and leaves the decision to the handler:
  // the window is still there afterwards.
  EXPECT_EQ(closed, std::vector<std::u16string>{u"Log"});
  EXPECT_TRUE(IsWindow(w));
  // Saving and loading the layout brings the floating frame back in its window.
  auto saved = host->save_layout();
  make_host(96);
  // The clients have to exist before the load, which places clients by name and does not create
  // them.
  add(u"Devices");
  add(u"Log");
  ASSERT_EQ(host->load_layout(saved.get()), S_OK);
  auto again = frame(u"default");
  ASSERT_TRUE(again->is_floating() && again->window);
  EXPECT_EQ(rect_of(again->window->hwnd).left, 100);
}

}  // namespace

namespace {

using namespace docframe_test;

struct TabIcons : Render {
  // The colours at the tab's icon at 150 %: its first and last pixel, and the pixel past it.
  std::array<std::uint32_t, 3> icon_pixels(icon_source icon) {
    // The host comes first, since make_window() below makes the client's window a child of it.
    make_host(144);
    auto* c = static_cast<client_t*>(
        host->create_client(u"doc", u"Session", u"", make_window(), std::move(icon), 0, true));
    frame(u"main")->add_client(c, -1);
    InvalidateRect(host->get_hwnd(), nullptr, FALSE);
    UpdateWindow(host->get_hwnd());
    tess::headless::run_until_idle();
    cairo_surface_t* shot = tess::headless::snapshot(host->get_hwnd());
    // An empty result is three black pixels, which fails the callers' comparisons with red.
    if (!shot) return {};
    const rect_f strip = frame(u"main")->tab_strip_rect;
    const float s = 1.5f;
    // Rounded to whole device pixels, where the icon is expected to start. It then covers px to px
    // + 23, so the samples at +1 and +22 lie just inside its corners and the one at +25 just past
    // its right edge.
    const int px = int(std::lround(s * (strip.left + 4))), py = int(std::lround(s * (strip.top + 2)));
    auto pixel = [&](int x, int y) {
      cairo_surface_flush(shot);
      // Rows are stepped by the stride, which may be more than width times four; the flush
      // finishes pending drawing before the memory is read. The mask then drops the alpha byte.
      const auto* row = cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
      return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    };
    // 16 DIPs are 24 pixels.
    const std::array<std::uint32_t, 3> colours{pixel(px + 1, py + 1), pixel(px + 22, py + 22),
                                               pixel(px + 25, py + 12)};
    cairo_surface_destroy(shot);
    return colours;
  }
};

// A solid 16 x 16 icon must be stretched over the full 24 pixels: red near both corners, and
// something else right beside it.
TEST_F(TabIcons, IconHandlesAreDrawnAtTheSmallIconSizeOnDevicePixels) {
  std::vector<std::uint32_t> red(16 * 16, 0xFFFF0000);
  const auto colours = icon_pixels(icon_source::from_handle(tess::gfx::create_icon(16, 16, red)));
  EXPECT_EQ(colours[0], 0xFF0000u);
  EXPECT_EQ(colours[1], 0xFF0000u);
  EXPECT_NE(colours[2], 0xFF0000u);
}

// The fixture's renderer paints any hash as a red cell with blue between cells, so the 7 has no
// meaning. Blue at the third sample would mean that more than the icon's own cell was copied from
// the strip.
TEST_F(TabIcons, VectorIconsAreDrawnAtTheSmallIconSizeFromTheirCellOfTheStrip) {
  const auto colours = icon_pixels(icon_source::from_hash(7));
  const std::uint32_t red = vector_icon_red & 0xFFFFFF;
  EXPECT_EQ(colours[0], red);
  EXPECT_EQ(colours[1], red);
  EXPECT_NE(colours[2], red);
  EXPECT_NE(colours[2], 0x0000FFu) << "drawn past the icon's cell";
}

}  // namespace

namespace {

using namespace docframe_test;

struct Header : Render {};

// A right click on the header reports the active client, "Log", with from_header set to 1. It has
// to come before the double click, which floats the frame and takes its header away.
TEST_F(Header, CaptionDoubleClickFloatsADockedFrameAndTheBatchHintCountsFrames) {
  add(u"Devices");
  add(u"Log");
  add(u"Session", 0);
  EXPECT_EQ(impl->positioning_hint(), 2);  // two frames placed in the last pass
  auto def = frame(u"default");
  std::vector<std::pair<std::u16string, int>> menus;
  host->context_menu_requested().append(
      [&](client_base* c, int from_header) { menus.emplace_back(c->name, from_header); });
  tess::headless::click(tess::headless::button::right, screen(20, def->header_rect.top + 5));
  tess::headless::run_until_idle();
  EXPECT_EQ(menus, (std::vector<std::pair<std::u16string, int>>{{u"Log", 1}}));
  tess::headless::double_click(tess::headless::button::left, screen(20, def->header_rect.top + 5));
  tess::headless::run_until_idle();
  EXPECT_TRUE(def->is_floating());
  ASSERT_TRUE(def->window);
  // With "default" floating, "main" is the one frame left to place in the host.
  EXPECT_EQ(impl->positioning_hint(), 1);
}

}  // namespace
