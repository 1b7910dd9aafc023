#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

#include "vorn/docframe/tests/render_fixture.hpp"

namespace {

using namespace docframe_test;
using tess::headless::button;

// Work done inside the switcher's modal loop: a posted message to a helper window runs it.
std::function<void()> in_loop;

LRESULT helper_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER && in_loop) {
    auto work = std::move(in_loop);
    work();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

struct Switcher : render_fixture {
  HWND helper = nullptr;
  void SetUp() override {
    render_fixture::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = helper_proc;
    wc.lpszClassName = u"tess.test.docframe.helper";
    RegisterClassExW(&wc);
    helper = CreateWindowExW(0, u"tess.test.docframe.helper", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             nullptr, nullptr);
  }
  void TearDown() override {
    in_loop = nullptr;
    DestroyWindow(helper);
    render_fixture::TearDown();
  }
  // Documents named "Doc 1".."Doc n", activated in order: the last one is the most recent.
  std::vector<client_t*> documents(int n) {
    std::vector<client_t*> out;
    for (int i = 1; i <= n; ++i) {
      std::u16string name = u"Doc ";
      for (char ch : std::to_string(i)) name.push_back(char16_t(ch));
      out.push_back(add(name, 0));
    }
    for (client_t* c : out) activate(c);
    return out;
  }
  void activate(client_t* c) { post_focus(QVXWM_FOCUSPATH, 1, LPARAM(c->client_window)); }
  void run_in_loop(std::function<void()> work) {
    in_loop = std::move(work);
    PostMessageW(helper, WM_USER, 0, 0);
  }
  // Ctrl is down as the main window's Ctrl+Tab left it; `keys` follow, then Ctrl goes up.
  void switch_with(std::vector<int> keys, bool forward = true, bool release_ctrl = true,
                   std::u16string caption = {}) {
    tess::headless::key_down(VK_CONTROL);
    for (int k : keys) tess::headless::key_press(k);
    if (release_ctrl) tess::headless::key_up(VK_CONTROL);
    host->show_switcher(parent, caption, forward);
    if (!release_ctrl) tess::headless::key_up(VK_CONTROL);
    tess::headless::run_until_idle();
  }
  static std::u16string caption_of(HWND w) {
    std::u16string text(64, u'\0');
    text.resize(std::size_t(GetWindowTextW(w, text.data(), int(text.size()))));
    return text;
  }
  const switcher::column& column(int i) { return impl->window_switcher()->column_at(i); }
  // The client the switcher chose: it has the focus and leads the recency order.
  client_t* chosen() {
    client_t* c = static_cast<client_t*>(host->client_from_window(GetFocus()));
    EXPECT_EQ(c, impl->recency().front());
    return c;
  }
};

TEST_F(Switcher, CtrlReleaseChoosesThePreviousDocumentForwardAndTheLastBackward) {
  auto docs = documents(3);  // recency: Doc 3, Doc 2, Doc 1
  switch_with({});
  EXPECT_EQ(chosen(), docs[1]);
  EXPECT_EQ(GetFocus(), docs[1]->client_window);
  switch_with({}, false);  // recency now: Doc 2, Doc 3, Doc 1
  EXPECT_EQ(chosen(), docs[0]);
  switch_with({VK_TAB});  // recency: Doc 1, Doc 2, Doc 3; one Tab past the second
  EXPECT_EQ(chosen(), docs[2]);
}

TEST_F(Switcher, ToolsAndDocumentsShareTheKeysAcrossTwoColumns) {
  client_t* devices = add(u"Devices");
  client_t* log = add(u"Log");
  auto docs = documents(2);
  activate(log);
  activate(devices);  // tools: Devices, Log; documents: Doc 2, Doc 1
  switch_with({});
  const switcher* s = impl->window_switcher();
  EXPECT_EQ(s->column_count(), 2);
  EXPECT_EQ(column(0).selected, -1);  // tools beside documents start unselected
  EXPECT_EQ(chosen(), docs[0]);
  // Which client each key sequence ends on: 0 Devices, 1 Log, 2 Doc 2, 3 Doc 1. Recency changes
  // with each choice, so each row starts from a fresh host.
  struct row {
    std::vector<int> keys;
    int chosen;
  } table[] = {
      {{VK_TAB}, 0},                  // past the last document: the first tool
      {{VK_UP, VK_UP}, 1},            // before the first document: the last tool
      {{VK_LEFT}, 1},                 // the tool in the same row
      {{VK_RIGHT}, 1},                // no sub-column to the right: round to the tools
      {{VK_DOWN, VK_TAB, VK_TAB}, 2}  // through the tools back to the first document
  };
  for (const row& r : table) {
    make_host(96);
    devices = add(u"Devices");
    log = add(u"Log");
    docs = documents(2);
    activate(log);
    activate(devices);
    client_t* clients[] = {devices, log, docs[1], docs[0]};
    switch_with(r.keys);
    EXPECT_EQ(chosen(), clients[r.chosen]) << r.keys.size() << " keys, first " << r.keys[0];
  }
}

TEST_F(Switcher, EscapeAndAClickElsewhereCancel) {
  auto docs = documents(3);
  switch_with({VK_ESCAPE}, true, false);
  EXPECT_EQ(impl->recency().front(), docs[2]);
  EXPECT_FALSE(impl->window_switcher()->is_open());

  HWND other = CreateWindowExW(0, u"tess.test.docframe.parent", u"", WS_POPUP | WS_VISIBLE, 1200, 100, 200,
                               200, nullptr, nullptr, nullptr, nullptr);
  run_in_loop([] { tess::headless::click(button::left, POINT{1300, 200}); });
  switch_with({}, true, false);
  EXPECT_EQ(impl->recency().front(), docs[2]);
  EXPECT_FALSE(impl->window_switcher()->is_open());
  DestroyWindow(other);
}

TEST_F(Switcher, OnlyToolsWrapWithinTheirColumn) {
  client_t* a = add(u"Devices");
  client_t* b = add(u"Log");
  activate(a);
  activate(b);            // Log, Devices
  switch_with({VK_TAB});  // from Devices past the end: back to Log
  EXPECT_EQ(impl->window_switcher()->column_count(), 1);
  EXPECT_EQ(chosen(), b);
}

TEST_F(Switcher, FourteenDocumentsTakeTwoSubColumnsAndSixtyScroll) {
  documents(14);
  switch_with({VK_ESCAPE}, true, false);
  EXPECT_EQ(column(0).rows, 13);
  EXPECT_EQ(column(0).sub_columns, 2);
  EXPECT_FALSE(column(0).scrolls_down());

  make_host(96);
  documents(60);
  switch_with({VK_ESCAPE}, true, false);
  const switcher::column& c = column(0);
  EXPECT_EQ(c.rows, 13);
  EXPECT_EQ(c.sub_columns, 4);
  EXPECT_TRUE(c.scrolls_down());
  EXPECT_EQ(c.item_in(c.capacity() - 1), -1);  // the bottom-right cell shows "more below"
  EXPECT_EQ(c.last_shown, 50);

  // Fifty Tabs from the second item reach item 51: one scroll step shows it.
  make_host(96);
  auto docs = documents(60);
  std::vector<int> tabs(50, VK_TAB);
  switch_with(tabs);
  EXPECT_EQ(chosen(), docs[60 - 1 - 51]);
}

TEST_F(Switcher, ClientsDestroyedMeanwhileAreDroppedAndAQuitStillEndsTheLoop) {
  auto docs = documents(3);  // Doc 3, Doc 2, Doc 1; Doc 2 selected
  run_in_loop([&] {
    impl->destroy_client(docs[1]);
    tess::headless::key_press(VK_RETURN);
  });
  switch_with({}, true, false);
  EXPECT_EQ(chosen(), docs[0]);  // Doc 1 moved up into the selected row

  PostQuitMessage(7);
  host->show_switcher(parent, u"", true);
  EXPECT_FALSE(impl->window_switcher()->is_open());
  MSG m{};
  int dispatched = 0;
  while (GetMessageW(&m, nullptr, 0, 0) > 0 && ++dispatched < 1000) DispatchMessageW(&m);
  EXPECT_EQ(m.message, UINT(WM_QUIT));
  EXPECT_EQ(m.wParam, WPARAM(7));
}

// Tools and documents with vector icons show them beside their titles, one icon a row.
TEST_F(Switcher, VectorIconsAreShownBesideTheTitles) {
  make_host(144);
  add(u"Devices");
  documents(2);
  int red_pixels = 0;
  run_in_loop([&] {
    HWND w = impl->window_switcher()->hwnd;
    UpdateWindow(w);
    cairo_surface_t* shot = tess::headless::snapshot(w);
    ASSERT_TRUE(shot);
    cairo_surface_flush(shot);
    for (int y = 0; y < cairo_image_surface_get_height(shot); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                               y * cairo_image_surface_get_stride(shot));
      for (int x = 0; x < cairo_image_surface_get_width(shot); ++x)
        red_pixels += (row[x] & 0xFFFFFF) == (vector_icon_red & 0xFFFFFF);
    }
    cairo_surface_destroy(shot);
    EXPECT_TRUE(tess::headless::save_png(w, output_path("docframe_switcher_vector_icons_150")));
    tess::headless::key_press(VK_ESCAPE);
  });
  switch_with({}, true, false);
  EXPECT_EQ(red_pixels, 3 * 24 * 24);  // three rows, 16 DIPs at 150 %
}

TEST_F(Switcher, SnapshotsLightDarkAt100And150Percent) {
  for (const look& l : snapshot_looks) {
    make_host(l);
    add(u"Devices");
    add(u"Log");
    documents(16);
    const std::string name = std::string("docframe_switcher") + l.suffix;
    run_in_loop([&] {
      HWND w = impl->window_switcher()->hwnd;
      UpdateWindow(w);
      EXPECT_TRUE(tess::headless::save_png(w, output_path(name))) << name;
      // Short titles make narrow cells: two columns of documents and the tools fit in about
      // half of what the widest cells (15 header heights, 300 px at 100 %) would take.
      RECT r{};
      GetWindowRect(w, &r);
      EXPECT_LT(r.right - r.left, 640 * int(l.dpi) / 96) << name;
      EXPECT_EQ(column(1).sub_columns, 2) << name;
      EXPECT_EQ(caption_of(w), u"Windows") << name;
      tess::headless::key_press(VK_ESCAPE);
    });
    switch_with({}, true, false, u"Windows");
  }
  make_host(96);
  documents(60);
  run_in_loop([&] {
    HWND w = impl->window_switcher()->hwnd;
    UpdateWindow(w);
    EXPECT_TRUE(tess::headless::save_png(w, output_path("docframe_switcher_sixty_light_100")));
    tess::headless::key_press(VK_ESCAPE);
  });
  switch_with({}, false, false);
}

}  // namespace
