/*
 * Drives the list view control in a headless window system and checks what it does with keys,
 * mouse, window messages, time, themes and cell text. A fixture builds a parent window, the
 * control and recording doubles, and its handlers append to a shared event log that starts empty.
 * A test then injects input, drains the message queue and compares caret, selection, offsets,
 * counters or the log with expected values; a few read pixels from a snapshot instead. Time moves
 * when a test advances the driven clock, so throttles and delays are exact. A test that needs
 * several views ends the old view before its parent window and then builds the next.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/listview/control/listview.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace {

using namespace vorn::windows::new_controls::listview::impl;
namespace headless = tess::headless;

// Keeps the last tool set it was given and counts the calls, so a test can tell a rebuild with
// equal content from no rebuild.
struct recording_tooltips final : vorn::details::tooltip_control {
  void replace_tools(HWND, const std::vector<vorn::details::tooltip_entry>& entries, int max_width) override {
    ++rebuilds;
    tools = entries;
    width = max_width;
  }
  int rebuilds = 0;
  int width = 0;
  std::vector<vorn::details::tooltip_entry> tools;
};

// Gives "Row 12" for row 12. Copying char by char into UTF-16 is enough because the text is pure
// ASCII.
std::u16string row_text(std::uint64_t row) {
  const std::string s = "Row " + std::to_string(row);
  return std::u16string(s.begin(), s.end());
}

// The process services and the icon font that drawn snapshots need, for one test.
struct drawing_services {
  // decltype takes whatever type make_value returns, so the member needs no spelled-out type. This
  // object owns the services; the global set below merely points at them.
  decltype(vorn::com::details::make_value<vorn::services::ServicesImpl>()) services =
      vorn::com::details::make_value<vorn::services::ServicesImpl>();
  // The member is initialised before this body runs, so get() already has an object to return.
  // GetModuleHandleW(nullptr) is the test executable itself, which is where the fonts are loaded
  // from.
  drawing_services() {
    vorn::services::process_services = services.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
  }
  // A destructor body runs before its members are destroyed, so clear() still works on a live
  // object. The global is nulled last, before the services it points at go away.
  ~drawing_services() {
    vorn::services::process_services->clear();
    vorn::services::process_services = nullptr;
  }
};

// Builds one control at a time through make(). `view` owns the control, and `probe` and `tips`
// point into objects handed over to it, so they are stale once the view is reset until make() runs
// again.
struct ListView : ::testing::Test {
  headless::driven_clock clock;
  HWND parent = nullptr;
  std::unique_ptr<listview_control> view;
  vorn::ui::recorded_richview_platform* probe = nullptr;
  recording_tooltips* tips = nullptr;
  // Null makes make() skip set_color_table. A test that wants a theme has to set this before it
  // calls make().
  const vorn::theme::details::color_table* table = nullptr;
  std::vector<std::string> events;
  // The cell handler looks this up at call time, so a test can replace it before or after the view
  // exists. By default column 0 reads "Row n" and the other columns read "x".
  std::function<std::u16string(std::uint64_t, std::uint32_t)> text =
      [](std::uint64_t row, std::uint32_t column) { return column == 0 ? row_text(row) : u"x"; };

  void SetUp() override {
    headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.listview.parent";
    RegisterClassExW(&wc);
  }
  // The control's window is a child of `parent`, so the view goes first; destroying the parent
  // first would take the window from under a living control. A test that already closed its parent
  // has nulled it, which skips the second DestroyWindow.
  void TearDown() override {
    view.reset();
    if (parent) DestroyWindow(parent);
    headless::reset();
  }

  // Leaves the control created, focused, idle and with an empty log. It does not close an earlier
  // parent window, so callers that loop do that first. The defaults give 100 rows at 96 dpi, where
  // one DIP is one pixel and test coordinates can be read as either.
  listview_control& make(std::uint32_t flags, std::uint64_t rows = 100, int width = 400, int height = 200,
                         UINT dpi = 96) {
    // Set before any window exists, so that the control is created at this dpi.
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
    parent = CreateWindowExW(0, u"tess.test.listview.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                             nullptr, nullptr, nullptr, nullptr);
    listview_create_params p;
    p.flags = flags;
    p.style = WS_CHILD | WS_VISIBLE;
    view = std::make_unique<listview_control>(p);
    auto platform = std::make_unique<vorn::ui::recorded_richview_platform>();
    // The pointer is taken before the move, since `platform` is empty afterwards. The same holds
    // for `tips` below.
    probe = platform.get();
    view->set_platform(std::move(platform));
    if (table) view->set_color_table(table);
    auto t = std::make_unique<recording_tooltips>();
    tips = t.get();
    view->tooltips.set_control(std::move(t));
    // With these widths the first column spans 0 to 150 DIPs and the second 150 to 250. Many
    // pointer positions in the tests are derived from those edges.
    view->set_columns({{u"Name", 150.0f}, {u"Kind", 100.0f}});
    // The records cover n neighbouring columns starting at `first`, so record i belongs to column
    // first + i.
    view->cell_text_handlers.add([this](std::uint64_t row, std::uint32_t first, cell_text_record* records,
                                        std::size_t n, row_context&) {
      for (std::size_t i = 0; i < n; ++i) records[i].text = text(row, first + std::uint32_t(i));
      return true;
    });
    // The flag picks the entry: a caret lost through remove_row arrives as false and logs "caret
    // cleared".
    view->caret_changed_handlers.add(
        [this](bool user) { events.push_back(user ? "caret" : "caret cleared"); });
    view->selection_changed_handlers.add([this](bool) { events.push_back("selection"); });
    // A right click on plain text in row 2 logs "cell 2,0 link -1 kind 2". Link -1 means that no
    // link was hit, and links count from 0. The tests expect kind 1 for a left click, 2 for a
    // right click and 9 for a double click.
    view->cell_mouse_handlers.add([this](std::uint64_t row, std::uint32_t column, vorn::d2d::point<float>,
                                         std::int32_t link, std::int32_t kind) {
      events.push_back("cell " + std::to_string(row) + "," + std::to_string(column) + " link " +
                       std::to_string(link) + " kind " + std::to_string(kind));
    });
    view->window_parameters.width = width;
    view->window_parameters.height = height;
    view->create(parent);
    view->set_row_count(rows);
    // Injected keys go to the focused window. Draining the queue before the log is cleared keeps
    // start-up events out of it, so tests can compare the whole log.
    SetFocus(view->hwnd);
    headless::run_until_idle();
    events.clear();
    return *view;
  }

  // The centre of a visible row, client = screen coordinates.
  POINT row_point(std::uint64_t row, float x = 20) {
    // Works in DIPs and scales at the end. With a 20 DIP header, 18 DIP rows and the view 4 DIPs
    // into row 10, row 12 gives 20 + 2.5 * 18 - 4 = 61, or pixel 91 at 150 %. The row must not lie
    // above the view, because the unsigned subtraction would wrap.
    const double y = view->header_height() + (double(row - view->position().row) + 0.5) * view->row_height() -
                     view->position().within;
    return {LONG(x * view->scale_x), LONG(y * view->scale_y)};
  }
  // Ends the view and its parent before the next look of a snapshot loop.
  void close_view() {
    view.reset();
    DestroyWindow(parent);
    // Nulled so that TearDown does not destroy the same window again.
    parent = nullptr;
  }
  // Lists the selected rows below `upto` in ascending order. An `upto` beyond the row count also
  // shows selected rows left over past the end of the list.
  std::vector<long long> selected(long long upto) {
    std::vector<long long> rows;
    for (long long r = 0; r < upto; ++r)
      if (view->selection->is_selected(r)) rows.push_back(r);
    return rows;
  }
};

TEST_F(ListView, CreationFlagsChooseTheModelHeaderAndRowHeight) {
  struct flag_case {
    std::uint32_t flags;
    bool single;
    bool header;
  };
  const flag_case cases[] = {{0x463, true, true}, {0, false, true}, {options::no_header, false, false}};
  float plain_height = 0;
  for (const flag_case& c : cases) {
    listview_control& v = make(c.flags);
    wchar_t name[64]{};
    GetClassNameW(v.hwnd, reinterpret_cast<LPWSTR>(name), 64);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"qvx.vorn.listview");
    EXPECT_EQ(v.selection->ranges() != nullptr, true);
    // Anchoring at 1 and extending to 3 gives rows 1, 2 and 3 in the multiple model but leaves one
    // row in the single model, so the count tells which model the flags chose.
    v.selection->select_anchor(1);
    v.selection->extend_to(3);
    EXPECT_EQ(v.selection->count(), c.single ? 1u : 3u) << std::hex << c.flags;
    EXPECT_EQ(v.header_height() > 0, c.header);
    EXPECT_GT(v.row_height(), 0);
    // Kept from the case without flags as the base for the grid comparison after the loop.
    if (c.flags == 0) plain_height = v.row_height();
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
  listview_control& grid = make(options::horizontal_grid);
  // The grid line adds about one DIP to the row. The tolerance leaves room for rounding the height
  // to whole pixels.
  EXPECT_NEAR(grid.row_height(), plain_height + 1, 1.0f);
  EXPECT_EQ(grid.row_height(), std::ceil(grid.row_height()));  // whole device pixels at 100 %
}

// The steps build on each other, so their order matters. After the second Down the anchor is row
// 1: Shift+Down extends to {1, 2}, Ctrl+Down moves the caret to 3 and leaves the selection, and
// Shift+Up brings the caret back to 2 and extends from 1 again, which is still {1, 2}.
TEST_F(ListView, KeyboardMovesCaretAndSelectionInBothModels) {
  struct key_step {
    int vk;
    std::vector<int> mods;
    long long caret;
    std::vector<long long> multiple;  // selected rows in multiple selection
  };
  // With no caret, the first Down lands on row 0 (not row 1).
  const std::vector<key_step> steps = {
      {VK_DOWN, {}, 0, {0}},
      {VK_DOWN, {}, 1, {1}},
      {VK_DOWN, {VK_SHIFT}, 2, {1, 2}},
      {VK_DOWN, {VK_CONTROL}, 3, {1, 2}},
      {VK_UP, {VK_SHIFT}, 2, {1, 2}},
      {VK_HOME, {}, 0, {0}},
      {VK_END, {VK_SHIFT}, 99, {}},
      {VK_UP, {}, 98, {98}},
  };
  for (const bool single : {false, true}) {
    listview_control& v = make(single ? options::single_selection : 0);
    for (const key_step& s : steps) {
      headless::key_press(s.vk, s.mods);
      headless::run_until_idle();
      EXPECT_EQ(v.caret, s.caret) << "key " << s.vk << (single ? " single" : " multiple");
      // An empty list means that the step's selection is not compared. This applies to Shift+End,
      // which would otherwise need rows 0 to 99 written out.
      if (!single && !s.multiple.empty()) {
        EXPECT_EQ(selected(100), s.multiple) << "key " << s.vk;
      }
      // With a plain key in the single model the selected row follows the caret. Steps with
      // modifiers are checked for the caret alone.
      if (single && s.mods.empty()) {
        EXPECT_EQ(v.selection->first_selected(), s.caret);
      }
    }
    EXPECT_EQ(v.selection->count(), single ? 1u : 1u);
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(ListView, FirstKeyWithoutCaretLandsOnRowZeroForEveryNavigationKey) {
  // Each key needs a new view, because the first press gives the list a caret and the next key
  // would start from there. Up and the page keys land on row 0 as well, and the caret event comes
  // before the selection event.
  for (int vk : {VK_DOWN, VK_UP, VK_HOME, VK_PRIOR, VK_NEXT}) {
    listview_control& v = make(0);
    headless::key_press(vk);
    headless::run_until_idle();
    EXPECT_EQ(v.caret, 0) << vk;
    EXPECT_EQ(events, (std::vector<std::string>{"caret", "selection"})) << vk;
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(ListView, PageKeysMoveByWholeViewportsAndAtLeastOneRow) {
  listview_control& v = make(0, 100, 400, 200);
  // Whole rows that fit under the header: with 180 DIPs left and 19 DIP rows, floor(9.47) = 9.
  // Home puts the caret on row 0, so a single Page Down must land exactly on this number.
  const long long page = (long long)std::floor((v.client_height() - v.header_height()) / v.row_height());
  headless::key_press(VK_HOME);
  headless::key_press(VK_NEXT);
  headless::run_until_idle();
  EXPECT_EQ(v.caret, page);
  view.reset();
  DestroyWindow(parent);
  // A viewport shorter than one row still pages by one row.
  listview_control& tiny = make(0, 100, 400, 0);
  // The header and row heights are known once the control exists, so it is created with height 0
  // and then sized to show the header and half a row.
  SetWindowPos(tiny.hwnd, nullptr, 0, 0, 400, int(tiny.header_height() + tiny.row_height() / 2),
               SWP_NOZORDER | SWP_NOMOVE);
  headless::run_until_idle();
  headless::key_press(VK_HOME);
  headless::key_press(VK_NEXT);
  headless::key_press(VK_NEXT);
  headless::run_until_idle();
  // Half a row would round down to a page of 0 rows. The minimum of one row makes two Page Downs
  // from row 0 end on row 2.
  EXPECT_EQ(tiny.caret, 2);
}

TEST_F(ListView, LeftRightAndOtherKeysGoToKeyHandlers) {
  listview_control& v = make(0);
  std::vector<WPARAM> keys;
  EXPECT_EQ(SendMessageW(v.hwnd, WM_KEYDOWN, VK_RETURN, 0), 0);  // unhandled without handlers
  v.key_handlers.add([&](const key_message& m) {
    keys.push_back(m.wparam);
    // Returning true marks Left as handled and false passes Right on. Both are recorded, since the
    // handler sees a key before its answer matters.
    return m.wparam == VK_LEFT;
  });
  headless::key_press(VK_LEFT);
  headless::key_press(VK_RIGHT);
  headless::key_press(VK_ADD);  // swallowed without Ctrl+Alt
  headless::run_until_idle();
  EXPECT_EQ(keys, (std::vector<WPARAM>{VK_LEFT, VK_RIGHT}));
  // -1 stands for no caret. None of these keys may create one, unlike the navigation keys.
  EXPECT_EQ(v.caret, -1);
}

TEST_F(ListView, DialogCodeHandlersAnswerFirstAndFallBackToTheBuiltInTable) {
  listview_control& v = make(0);
  // WM_GETDLGCODE carries in lParam a pointer to the message being routed, and the control decides
  // by that key. Without handlers it leaves Return to the dialog and claims Home.
  MSG key{};
  key.message = WM_KEYDOWN;
  key.wParam = VK_RETURN;
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, LPARAM(&key)), 0);
  key.wParam = VK_HOME;
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, LPARAM(&key)), DLGC_WANTALLKEYS);
  // A value from the handler becomes the answer as it stands, and nullopt falls through to the
  // built-in table. That is why Return changes to 0x80 below while Home keeps its answer.
  v.dialog_code_handlers.add([](const key_message* m) -> std::optional<LRESULT> {
    if (m && m->wparam == VK_RETURN) return 0x80;
    return std::nullopt;
  });
  key.wParam = VK_RETURN;
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, LPARAM(&key)), 0x80);
  key.wParam = VK_HOME;
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, LPARAM(&key)), DLGC_WANTALLKEYS);
}

TEST_F(ListView, MouseTableSelectsOnReleaseWithModifiers) {
  struct click_case {
    std::uint32_t flags;
    std::vector<std::pair<std::uint64_t, std::vector<int>>> clicks;
    headless::button button;
    long long caret;
    std::vector<long long> selected;
  };
  // Each case lists clicks with their modifiers, then the final caret and selection. In the third,
  // a click on 1 and Ctrl on 3 give {1, 3}, and Ctrl on 1 toggles it off, leaving {3} with the
  // caret on 1. In the single model, Ctrl+click moves the caret to 3 but row 1 stays selected.
  const click_case cases[] = {
      {0, {{2, {}}}, headless::button::left, 2, {2}},
      {0, {{1, {}}, {4, {VK_SHIFT}}}, headless::button::left, 4, {1, 2, 3, 4}},
      {0, {{1, {}}, {3, {VK_CONTROL}}, {1, {VK_CONTROL}}}, headless::button::left, 1, {3}},
      {options::single_selection, {{1, {}}, {3, {VK_CONTROL}}}, headless::button::left, 3, {1}},
      {options::right_click_selects, {{2, {}}}, headless::button::right, 2, {2}},
      {0, {{2, {}}}, headless::button::right, -1, {}},
  };
  for (const click_case& c : cases) {
    listview_control& v = make(c.flags);
    for (const auto& [row, mods] : c.clicks) {
      // Modifiers are held down around the whole click, so that they apply to the press as well as
      // to the release that selects.
      for (int m : mods) headless::key_down(m);
      headless::click(c.button, row_point(row));
      for (int m : mods) headless::key_up(m);
      headless::run_until_idle();
    }
    EXPECT_EQ(v.caret, c.caret);
    EXPECT_EQ(selected(10), c.selected);
    // A right click that does not select is still reported to the cell handlers. The log must hold
    // nothing else, so no caret or selection event slipped in.
    if (c.button == headless::button::right && !(c.flags & options::right_click_selects)) {
      EXPECT_EQ(events, (std::vector<std::string>{"cell 2,0 link -1 kind 2"}));
    }
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(ListView, DoubleClickReportsKindNineAfterTheFirstClick) {
  make(0);
  headless::double_click(headless::button::left, row_point(3));
  headless::run_until_idle();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "cell 3,0 link -1 kind 9");
  // The log also holds caret and selection entries, so the first click is searched for instead of
  // being expected at a fixed place.
  EXPECT_NE(std::find(events.begin(), events.end(), "cell 3,0 link -1 kind 1"), events.end());
  EXPECT_EQ(view->caret, 3);
}

TEST_F(ListView, ALinksLastCharacterIsPartOfTheLink) {
  text = [](std::uint64_t, std::uint32_t column) -> std::u16string {
    return column == 0 ? u"[[[h#[https://example.org]#LINK]]]" : u"";
  };
  listview_control& v = make(0);
  // Find the x range of the link's glyphs in row 0 by probing the cell at every DIP.
  int last_x = -1;
  // Clicks at x = 1 to 59 and keeps the last position that hit link 0. The cell event is logged
  // ahead of caret and selection events, which is why looking at events[0] is enough.
  for (int x = 1; x < 60; ++x) {
    events.clear();
    headless::click(headless::button::left, row_point(0, float(x)));
    headless::run_until_idle();
    if (!events.empty() && events[0].find("link 0") != std::string::npos) last_x = x;
  }
  // If no click had hit the link, the check below would have no position to test.
  ASSERT_GT(last_x, 0);
  // The pixel just left of the link's right end belongs to "K", the last character.
  events.clear();
  headless::click(headless::button::left, row_point(0, float(last_x)));
  headless::run_until_idle();
  EXPECT_EQ(events[0], "cell 0,0 link 0 kind 1");
  (void)v;
}

TEST_F(ListView, WheelAndScrollBarMoveTheViewAndThePagesKeepContext) {
  listview_control& v = make(0, 1000);
  const double rh = v.row_height();
  const double viewport = v.client_height() - v.header_height();
  struct scroll_step {
    UINT message;
    WPARAM wparam;
    double expected;
  };
  // Each step starts from the offset the last one left. Wheel -120 is one notch down, or three
  // rows, and the second +120 must stay at 0. The WM_VSCROLL codes are 1 line down, 3 page down, 0
  // line up, 7 bottom and 6 top. With 20 DIP rows and a 180 DIP viewport a page is 140, so the
  // offsets run 20, 160, 140, 19820, 0.
  const scroll_step steps[] = {
      {WM_MOUSEWHEEL, WPARAM(MAKELONG(0, -120)), 3 * rh},
      {WM_MOUSEWHEEL, WPARAM(MAKELONG(0, 120)), 0},
      {WM_MOUSEWHEEL, WPARAM(MAKELONG(0, 120)), 0},
      {WM_VSCROLL, 1, rh},
      {WM_VSCROLL, 3, rh + std::max(viewport - 2 * rh, rh)},
      {WM_VSCROLL, 0, std::max(viewport - 2 * rh, rh)},
      {WM_VSCROLL, 7, 1000 * rh - viewport},
      {WM_VSCROLL, 6, 0},
  };
  for (const scroll_step& s : steps) {
    SendMessageW(v.hwnd, s.message, s.wparam, 0);
    EXPECT_NEAR(v.vertical_offset(), s.expected, 1.0) << s.message << " " << s.wparam;
  }
}

TEST_F(ListView, ThumbTrackingReachesEveryRowOfAHugeList) {
  listview_control& v = make(0, 1000000000ull);
  // bars[1] is the vertical scroll bar and bars[0] the horizontal one.
  auto& bar = probe->bars[1];
  EXPECT_EQ(bar.max, thumb_range_max);
  EXPECT_GE(bar.page, 1u);
  // The furthest a Win32 thumb can travel is max - page + 1, because the thumb itself covers
  // `page` units. The sum is done in 64 bits so that adding 1 cannot overflow an int.
  const int last = int((long long)thumb_range_max + 1 - bar.page);
  // Tries the first step, the middle and the far end. A billion rows share a much smaller thumb
  // range, so the row comes from position_for_thumb and not from the thumb value itself.
  for (int track : {1, last / 2, last}) {
    bar.track_pos = track;
    SendMessageW(v.hwnd, WM_VSCROLL, 5, 0);
    const row_position expected = position_for_thumb(v.geometry(), track);
    EXPECT_EQ(v.position(), expected) << track;
  }
  // The last thumb position must show the true end of the list, in spite of the coarse mapping.
  EXPECT_EQ(v.position(), v.geometry().clamp(v.geometry().max_position()));
  // The top row at the end is the count less the rows that fit, and one less again if part of a
  // row is left over. With 20 DIP rows a 180 DIP viewport gives 999999991, and a 190 DIP one gives
  // 999999990.
  EXPECT_EQ(v.position().row, 1000000000ull -
                                  std::uint64_t(std::floor(v.geometry().viewport / v.row_height())) -
                                  (std::fmod(v.geometry().viewport, v.row_height()) > 0 ? 1 : 0));
}

TEST_F(ListView, HorizontalThumbReadsThe32BitTrackPosition) {
  listview_control& v = make(0, 10);
  // The wide column makes the content long enough for an offset of 70000. The width is written
  // straight into the column, so refresh_column has to follow.
  v.columns[1].width = 100000;
  v.refresh_column(1);
  probe->bars[0].track_pos = 70000;  // above 65535
  // The message has room for 16 bits of position, so 70000 arrives as 4464. Ending at 70000 proves
  // that the control read the 32-bit track position from the scroll bar.
  SendMessageW(v.hwnd, WM_HSCROLL, MAKELONG(5, 70000 & 0xFFFF), 0);
  EXPECT_EQ(v.horizontal_offset(), 70000.0f);
  EXPECT_EQ(probe->bars[0].pos, 70000);
}

TEST_F(ListView, LayoutsAreThrottledToOneASecondOnTheDrivenClock) {
  listview_control& v = make(0, 10);
  // make() has just laid out the view, so the clock must pass the one-second limit before a
  // request can run at once.
  clock.advance(2000);
  const auto before = v.counters.layouts;
  v.request_redraw();  // more than 1 s after the last layout: now
  EXPECT_EQ(v.counters.layouts, before + 1);
  EXPECT_FALSE(v.redraw_pending());
  v.request_redraw();  // within the second: pending until the next paint
  // Two requests within the second leave one pending redraw, so the paint adds one layout and not
  // two.
  v.request_redraw();
  EXPECT_EQ(v.counters.layouts, before + 1);
  EXPECT_TRUE(v.redraw_pending());
  headless::run_until_idle();  // WM_PAINT lays out first
  EXPECT_EQ(v.counters.layouts, before + 2);
  EXPECT_FALSE(v.redraw_pending());
  // The second is counted from the layout that the paint did, and 1001 ms is just past it.
  clock.advance(1001);
  v.request_redraw();
  EXPECT_EQ(v.counters.layouts, before + 3);
}

TEST_F(ListView, AddRowRedrawsOnlyWhenTheNewRowIsVisible) {
  listview_control& v = make(0, 1000);
  // Moves past the redraw throttle. Otherwise a missing layout could mean a postponed one rather
  // than none at all.
  clock.advance(5000);
  auto before = v.counters.layouts;
  v.add_row();
  // Row 1000 lies far below a 200 DIP view, so the count grows without any layout.
  EXPECT_EQ(v.counters.layouts, before);
  EXPECT_EQ(v.row_count(), 1001u);
  view.reset();
  DestroyWindow(parent);
  listview_control& few = make(0, 2);
  clock.advance(5000);
  before = few.counters.layouts;
  few.add_row();
  // With two rows the third is in view, and the layout runs inside add_row itself.
  EXPECT_EQ(few.counters.layouts, before + 1);
}

TEST_F(ListView, RemoveRowKeepsCaretAndSelectionInsideTheList) {
  listview_control& v = make(0, 10);
  headless::key_press(VK_END);
  headless::run_until_idle();
  ASSERT_EQ(v.caret, 9);
  // Sets the selection to rows 5 to 9 through the model, while the caret stays on row 9, the row
  // about to be removed.
  v.selection->clear();
  v.selection->select_anchor(5);
  v.selection->extend_to(9);
  events.clear();
  v.remove_row();
  EXPECT_EQ(v.caret, -1);
  // The caret is cleared before the selection is reported, and a handler sees them in that order.
  EXPECT_EQ(events, (std::vector<std::string>{"caret cleared", "selection"}));
  EXPECT_EQ(selected(20), (std::vector<long long>{5, 6, 7, 8}));
  // The caret below the count stays; a selection inside the list fires nothing.
  v.caret = 2;
  events.clear();
  v.remove_row();
  EXPECT_EQ(v.caret, 2);
  // This removal takes row 8 out of the selected rows 5 to 8, so the selection event comes alone:
  // caret 2 is below the new count and stays.
  EXPECT_EQ(events, (std::vector<std::string>{"selection"}));
  while (v.row_count() > 0) v.remove_row();
  v.remove_row();  // at 0: nothing, no wrap
  EXPECT_EQ(v.row_count(), 0u);
  EXPECT_EQ(v.selection->count(), 0u);
  headless::key_press(VK_DOWN);
  headless::run_until_idle();
  // With no rows there is no row 0 for the first Down to land on, so the caret stays unset.
  EXPECT_EQ(v.caret, -1);
}

TEST_F(ListView, FitColumnMeasuresCellIconsWithTheCellsObjects) {
  // Header and cells share the default format; a cell's "r" names the cells' object, not the
  // header's, so the icon's square is part of the width.
  std::uint32_t red = 0xFFFF0000u;
  HICON icon = tess::gfx::create_icon(1, 1, {&red, 1});
  vorn::markup_object_table objects;
  const auto key = objects.add(icon);
  // Adding the key to u'0' writes it as one digit, which holds for keys 0 to 9.
  const std::u16string with_icon = u"[[[r:" + std::u16string(1, char16_t(u'0' + key)) + u":x]]]COM7";
  text = [&](std::uint64_t, std::uint32_t) { return with_icon; };
  listview_control& v = make(0, 3);
  v.set_markup_objects(&objects);
  v.fit_column(0, true);
  const float iconed = v.columns[0].width;
  text = [](std::uint64_t, std::uint32_t) { return std::u16string(u"xCOM7"); };
  v.fit_column(0, true);
  // The second text has a plain "x" where the first has the icon. The icon must therefore add more
  // than 3 DIPs over that letter, not just over nothing.
  EXPECT_GT(iconed, v.columns[0].width + 3) << "the icon was not measured";
  // The view still refers to `objects` and to the icon inside it, so it is closed before the icon
  // is destroyed and before `objects` goes out of scope.
  close_view();
  DestroyIcon(icon);
}

TEST_F(ListView, FitColumnMeasuresRowsAroundTheViewAndIgnoresBadIndexes) {
  listview_control& v = make(0, 5000);
  std::vector<std::uint64_t> asked;
  // Records which rows are measured and answers a fixed 40, so the final width can be worked out
  // exactly.
  v.cell_width_handlers.add([&](std::uint64_t row, std::uint32_t) {
    asked.push_back(row);
    return 40.0f;
  });
  text = [](std::uint64_t, std::uint32_t) { return std::u16string(); };
  v.cell_text_handlers.add([](std::uint64_t, std::uint32_t, cell_text_record*, std::size_t, row_context&) {
    return false;  // the last handler's answer counts: widths come from cell_width_handlers
  });
  v.scroll_to({4000, 0});
  v.fit_column(0, true);
  ASSERT_FALSE(asked.empty());
  // Measuring starts 1000 rows before the view's top row: 4000 - 1000 = 3000. On the other side it
  // stops at the last row, 4999.
  EXPECT_EQ(asked.front(), 3000u);
  EXPECT_EQ(asked.back(), 4999u);
  // The measured 40 plus 8 DIPs of padding make 48. Small whole numbers are exact in a float, so
  // plain equality works.
  EXPECT_EQ(v.columns[0].width, 3 + 3 + 40 + 2);
  const auto widths = v.columns.size();
  // Neither index names one of the two columns. The second is the largest size_t, which any added
  // offset would wrap round to a small number.
  v.fit_column(7, true);
  v.fit_column(std::size_t(-1), false);
  EXPECT_EQ(v.columns.size(), widths);
}

TEST_F(ListView, PaintAndClickTouchOnlyVisibleRowsOfABillionRowList) {
  std::uint64_t asked = 0;
  text = [&](std::uint64_t row, std::uint32_t column) {
    // Counting column 0 alone makes `asked` a number of rows, not of cells.
    if (column == 0) ++asked;
    return row_text(row);
  };
  // The same bounds must hold for a thousand and for a billion rows, so the work cannot depend on
  // the row count.
  for (std::uint64_t rows : {std::uint64_t(1000), std::uint64_t(1000000000)}) {
    listview_control& v = make(0, rows, 400, 300);
    // Rows needed to fill the viewport, plus one because a scrolled view can cut a row at both the
    // top and the bottom: 280 DIPs of 18 DIP rows give 16 + 1 = 17.
    const std::uint64_t visible =
        std::uint64_t(std::ceil((v.client_height() - v.header_height()) / v.row_height())) + 1;
    headless::key_press(VK_END);
    headless::run_until_idle();
    EXPECT_EQ(v.caret, (long long)rows - 1);
    // Cleared once the End key has settled, so that the bounds below cover the layout and paint
    // that follow.
    asked = 0;
    v.counters.cells_painted = 0;
    clock.advance(2000);
    v.update_layout();
    UpdateWindow(v.hwnd);
    EXPECT_LE(v.counters.rows_laid_out, visible);
    EXPECT_LE(asked, visible);
    EXPECT_LE(v.counters.cells_painted, 2 * visible);
    EXPECT_GT(v.counters.cells_painted, 0u);
    asked = 0;
    // After End the last row sits at the bottom, so the row before it is in view and row_point can
    // be used on it.
    headless::click(headless::button::left, row_point(rows - 2));
    headless::run_until_idle();
    EXPECT_EQ(v.caret, (long long)rows - 2);
    // A click may ask for the visible rows twice over, but no more.
    EXPECT_LE(asked, 2 * visible);
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(ListView, TypeAheadFindsFromTheCaretAndRestartsAfterAPause) {
  text = [](std::uint64_t row, std::uint32_t) -> std::u16string {
    // Row 2 starts with a space and is in capitals, yet "co" finds it: leading blanks and case do
    // not count. Row 5 is an unfinished tag that the search has to pass on its way to row 6.
    static const char16_t* names[] = {u"alpha", u"beta", u" COM3", u"com4", u"delta", u"[[[", u"cab"};
    return row < 7 ? names[row] : u"zeta";
  };
  listview_control& v = make(0, 10);
  headless::type_text(u"co");
  headless::run_until_idle();
  EXPECT_EQ(v.caret, 2);
  EXPECT_EQ(v.type_ahead_text(), u"co");
  headless::type_text(u"m4");
  headless::run_until_idle();
  // The new letters extend the earlier ones to "com4", which row 2 no longer matches, so the caret
  // moves on to row 3.
  EXPECT_EQ(v.caret, 3);
  clock.advance(299);
  headless::run_until_idle();
  EXPECT_EQ(v.type_ahead_text(), u"com4");
  // 299 + 2 = 301 ms since the last letter. The typed text outlives 299 ms and is gone just past
  // 300.
  clock.advance(2);
  headless::run_until_idle();
  EXPECT_EQ(v.type_ahead_text(), u"");
  headless::type_text(u"c");  // a new search from the caret, no wrap
  headless::run_until_idle();
  // The search includes the caret's own row, and "com4" still matches "c". Adding "a" then rules
  // it out and moves the caret to "cab" in row 6.
  EXPECT_EQ(v.caret, 3);
  headless::type_text(u"a");
  headless::run_until_idle();
  EXPECT_EQ(v.caret, 6);
  // Without a message in lParam there is no key to claim. A WM_CHAR is claimed while type-ahead is
  // on; with it off, characters are left to the dialog but navigation keys are still claimed.
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, 0), 0);
  MSG m{};
  m.message = WM_CHAR;
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, LPARAM(&m)), DLGC_WANTALLKEYS);
  view.reset();
  DestroyWindow(parent);
  listview_control& off = make(options::no_type_ahead, 10);
  headless::type_text(u"c");
  headless::run_until_idle();
  EXPECT_EQ(off.caret, -1);
  EXPECT_EQ(SendMessageW(off.hwnd, WM_GETDLGCODE, 0, LPARAM(&m)), 0);
  m.message = WM_KEYDOWN;
  m.wParam = VK_NEXT;
  EXPECT_EQ(SendMessageW(off.hwnd, WM_GETDLGCODE, 0, LPARAM(&m)), DLGC_WANTALLKEYS);
}

TEST_F(ListView, TooltipsForCutCellsAndLinksChangeOnlyWhenTheSetChanges) {
  text = [](std::uint64_t row, std::uint32_t column) -> std::u16string {
    // Row 0's text is too long for the 100 DIP column and needs a tip. The link in row 1 fits, but
    // its target becomes a tip of its own, line break included.
    if (column == 1) return row == 0 ? u"A rather long text that cannot fit" : u"ok";
    return row == 1 ? u"[[[h#[first\nsecond]#go]]]" : u"short";
  };
  listview_control& v = make(0, 3);
  // The tooltip set is rebuilt after a delay on the driven clock, not inside the layout, so time
  // has to pass before it can be checked.
  clock.advance(250);
  headless::run_until_idle();
  ASSERT_EQ(tips->rebuilds, 1);
  std::vector<std::u16string> texts;
  for (const auto& t : tips->tools) texts.push_back(t.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"A rather long text that cannot fit"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"first\nsecond"), texts.end());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), u"short"), 0);
  EXPECT_EQ(tips->width, 300);
  // The layout runs again and the delay passes again, so the count staying at 1 shows that equal
  // sets are compared and dropped.
  v.update_layout();  // same content: no rebuild
  clock.advance(250);
  headless::run_until_idle();
  EXPECT_EQ(tips->rebuilds, 1);
}

TEST_F(ListView, HostileCellTextsNeverThrowFromLayoutOrPaint) {
  // Covers unclosed, stray and nested tags, numbers at the 64-bit and 32-bit limits, a run of 5000
  // brackets, and a surrogate pair followed by an unpaired high surrogate.
  const std::u16string hostile[] = {
      u"[[[",
      u"]]]",
      u"[[[b",
      u"[[[r:18446744073709551615: ]]]",
      u"[[[F:1:[[[f#[Fluent]#3]]]]]]",
      u"[[[h#[",
      u"[[[s:4294967295:big]]]",
      std::u16string(5000, u'['),
      u"[[[I:2: ]]]x",
      u"\xD800\xDC00\xD800",
  };
  // Twenty rows over ten strings use each one twice, with row r showing string r % 10.
  text = [&](std::uint64_t row, std::uint32_t) { return hostile[row % std::size(hostile)]; };
  listview_control& v = make(0, 20);
  EXPECT_NO_THROW({
    v.update_layout();
    UpdateWindow(v.hwnd);
    headless::type_text(u"[");
    headless::run_until_idle();
    v.fit_column(0, true);
    headless::click(headless::button::left, row_point(3));
    headless::run_until_idle();
  });
  // The click on row 3 still moves the caret, so the control keeps working after these texts.
  EXPECT_EQ(v.caret, 3);
}

TEST_F(ListView, HeaderDragsReorderAndResizeColumns) {
  listview_control& v = make(0, 10, 600, 200);
  // set_columns adds to the two columns from make(), so there are now three, with ids 0, 1 and 2
  // and widths of 100, 50 and 100 once the lines below have run.
  v.set_columns({{u"Third", 100.0f}});
  v.columns[0].width = 100;
  v.refresh_column(0);
  v.columns[1].width = 50;
  v.refresh_column(1);
  headless::run_until_idle();
  const LONG y = LONG(v.header_height() / 2);
  // Drag the first column's tab to x' = 120, then 200: swapped twice.
  headless::mouse_down(headless::button::left, {20, y});
  headless::mouse_move({40, y});
  headless::mouse_move({120, y});
  headless::run_until_idle();
  // Checked in the middle of the drag: the column has changed places while the button is still
  // down.
  EXPECT_EQ(v.columns[1].id, 0u);
  headless::mouse_move({200, y});
  headless::mouse_up(headless::button::left, {200, y});
  headless::run_until_idle();
  EXPECT_EQ(v.columns[2].id, 0u);
  EXPECT_EQ(v.columns[0].id, 1u);
  EXPECT_EQ(v.columns[1].id, 2u);
  // A press 3 DIPs left of the edge drags the column; under 3 DIPs resizes it.
  const float edge = v.columns[0].width;  // 50
  // x = 48 is 2 DIPs from the edge at 50, so this press resizes. The width follows the pointer
  // from the column's left edge at 0, and the release at 80 gives 80.
  headless::mouse_down(headless::button::left, {LONG(edge - 2), y});
  headless::mouse_move({LONG(edge + 30), y});
  headless::mouse_up(headless::button::left, {LONG(edge + 30), y});
  headless::run_until_idle();
  EXPECT_EQ(v.columns[0].width, 80.0f);
  headless::mouse_down(headless::button::left, {78, y});
  // A pointer at x = 2 would make the column 2 DIPs wide, so the width stops at min_width.
  headless::mouse_move({2, y});
  headless::mouse_up(headless::button::left, {2, y});
  headless::run_until_idle();
  EXPECT_EQ(v.columns[0].width, v.columns[0].min_width);
}

TEST_F(ListView, SortGlyphsAndTitlesFollowTheClickableHeaderFlag) {
  for (const std::uint32_t flags : {0u, std::uint32_t(options::clickable_header)}) {
    listview_control& v = make(flags);
    std::vector<std::pair<std::uint32_t, std::int32_t>> clicks;
    v.header_click_handlers.add([&](std::uint32_t id, std::int32_t kind) { clicks.push_back({id, kind}); });
    v.columns[0].sort = 2;
    v.refresh_column(0);
    ASSERT_TRUE(v.columns[0].header_layout);
    const std::u16string shown = v.columns[0].header_layout->text;
    // Sorting puts a prefix in front of the title when the header is clickable. Without that flag
    // the sort value is stored but the title stays plain.
    EXPECT_EQ(shown, flags ? u"4 Name" : u"Name");
    // x = 60 is well inside the 150 DIP first column, so the press cannot be taken for a separator
    // drag.
    headless::click(headless::button::left, {60, LONG(v.header_height() / 2)});
    headless::run_until_idle();
    EXPECT_EQ(clicks.size(), flags ? 1u : 0u);
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(ListView, SnapshotsInLightAndDarkAt100And150Percent) {
  drawing_services drawing;
  drawing.services->register_service(
      0xEC208079,
      [](void*, void* out) {
        *static_cast<bool*>(out) = true;
        return false;
      },
      false);
  text = [](std::uint64_t row, std::uint32_t column) -> std::u16string {
    if (column == 1) return row % 3 == 0 ? u"[[[h#[https://example.org]#details]]]" : u"Serial port";
    if (row == 2) return u"A very long device name that is cut off at the end";
    // substr(4) drops "Row " and keeps the digits, so row 7 reads "Row 7" in bold followed by "
    // COM7".
    return u"[[[b" + row_text(row) + u"]]] COM" + row_text(row).substr(4);
  };
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      for (const bool at_end : {false, true}) {
        // The end of the list is drawn in light at 100 % alone, which makes five pictures: four
        // for the themes and scales and one for the end.
        if (at_end && (dark || dpi != 96)) continue;
        // The view keeps 360 by 180 DIPs at both scales, which is 540 by 270 pixels at 144 dpi.
        const int w = int(360 * dpi / 96), h = int(180 * dpi / 96);
        headless::reset();
        table = dark ? &vorn::theme::details::dark_color_table() : &vorn::theme::details::light_color_table();
        listview_control& v = make(options::clickable_header | options::vertical_grid | options::stretch_last,
                                   at_end ? 1000000000ull : 50, w, h, dpi);
        EXPECT_EQ(probe->theme, dark ? u"DarkMode_Explorer" : u"");
        v.columns[0].sort = 1;
        v.refresh_column(0);
        headless::key_press(at_end ? VK_END : VK_DOWN);
        // From the top, Down selects row 0 and Shift+Down extends to row 1, so the picture shows a
        // selection of two rows. The pointer then goes to a row outside it to show the hover
        // colour.
        headless::key_press(VK_DOWN, {VK_SHIFT});
        headless::mouse_move(row_point(at_end ? v.row_count() - 4 : 4));
        headless::run_until_idle();
        if (dpi == 144 && !dark) SetFocus(parent);  // unfocused selection colours
        clock.advance(2000);
        v.update_layout();
        headless::run_until_idle();
        const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/listview_" +
                                 (dark ? "dark" : "light") + "_" + std::to_string(dpi * 100 / 96) +
                                 (at_end ? "_end" : "") + ".png";
        ASSERT_TRUE(headless::save_png(v.hwnd, name));
        cairo_surface_t* s = headless::snapshot(v.hwnd);
        ASSERT_NE(s, nullptr);
        // Cairo may hold drawing back, so the surface is flushed before its bytes are read
        // directly.
        cairo_surface_flush(s);
        const std::uint32_t corner = *reinterpret_cast<const std::uint32_t*>(
            cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * (h - 2) + 4 * (w - 4));
        if (!at_end) {  // at the end the selected last row covers the corner
          // Bits 16 to 23 hold red. The tolerance of 0.02 is about 5 steps of 255.
          EXPECT_NEAR(double((corner >> 16) & 0xFF) / 255.0, v.color(window_background).r, 0.02);
        }
        cairo_surface_destroy(s);
        close_view();
      }
    }
  }
}

// A link in a selected row reads in the selection's text colour, light and dark: the link colour
// itself all but vanishes on the selection.
TEST_F(ListView, LinksOfASelectedRowStandOutFromTheSelection) {
  drawing_services drawing;
  text = [](std::uint64_t row, std::uint32_t column) -> std::u16string {
    return column == 1 ? u"[[[h#[https://example.org]#details]]]" : row_text(row);
  };
  // Relative luminance of a pixel, with each sRGB channel made linear before weighting. channel()
  // masks the low byte itself, so the shifted values need no mask of their own.
  auto luminance = [](std::uint32_t p) {
    auto channel = [](std::uint32_t v) {
      const double c = double(v & 0xFF) / 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(p >> 16) + 0.7152 * channel(p >> 8) + 0.0722 * channel(p);
  };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    headless::reset();
    table = dark ? &vorn::theme::details::dark_color_table() : &vorn::theme::details::light_color_table();
    listview_control& v = make(0, 10);
    headless::click(headless::button::left, row_point(1));
    headless::run_until_idle();
    ASSERT_TRUE(v.selection->is_selected(1));
    cairo_surface_t* s = headless::snapshot(v.hwnd);
    ASSERT_NE(s, nullptr);
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto at = [&](int x, int y) {
      return *reinterpret_cast<const std::uint32_t*>(data + stride * y + 4 * x);
    };
    const POINT centre = row_point(1, 200);
    const std::uint32_t selection = at(centre.x + 80, centre.y);  // right of "details": the selection
    double best = 1.0;
    // Half a row less one pixel keeps the scan inside row 1, clear of its neighbours.
    const int half = int(v.row_height() / 2) - 1;
    // Searches x = 152 to 247, inside the second column, for the pixel that differs most from the
    // selection. Blended glyph edges score low, so the best pixel stands for the text colour.
    for (int y = centre.y - half; y <= centre.y + half; ++y)
      for (int x = 152; x < 248; ++x) {
        // The 0.05 keeps the ratio finite for black: white on black gives 1.05 / 0.05 = 21, and
        // equal colours give 1. Dividing the larger by the smaller works for light text and for
        // dark text.
        const double a = luminance(at(x, y)) + 0.05, b = luminance(selection) + 0.05;
        best = std::max(best, std::max(a, b) / std::min(a, b));
      }
    EXPECT_GT(best, 4.5);
    cairo_surface_destroy(s);
    close_view();
  }
}

// Every slot without an override comes from the theme's list view group, custom colours
// included; a built-in table that leaves the group unset keeps the derived colours.
TEST_F(ListView, SlotsReadTheThemesListViewGroup) {
  drawing_services drawing;
  // A copy, so that the changes below do not reach the shared light table.
  vorn::theme::details::color_table themed = vorn::theme::details::light_color_table();
  auto& l = themed.listview;
  struct slot_case {
    int slot;
    vorn::theme::details::color_entry* entry;
  };
  const slot_case cases[] = {
      {cell_text, &l.normal.stroke},
      {window_background, &l.normal.fill},
      {alternate_background, &l.alternate_background},
      {header_text, &l.header.stroke},
      {header_background, &l.header.fill},
      {grid, &l.grid},
      {selected_background, &l.selected.active.fill},
      {selected_text, &l.selected.active.text},
      {caret_frame, &l.selected.active.stroke},
      {selected_background_inactive, &l.selected.inactive.fill},
      {selected_text_inactive, &l.selected.inactive.text},
      {caret_frame_inactive, &l.selected.inactive.stroke},
      {link_text, &l.hyperlink},
      {hover_background, &l.hover.fill},
      {hover_header_text, &l.hover.stroke},
  };
  // A new colour slot stops this from compiling until the table above has a line for it.
  static_assert(std::size(cases) == color_slot_count);
  for (const auto& c : cases) {
    // Gives each slot its own red and blue, so a slot that reads the wrong entry shows up. Slot 0
    // gets 1/32 and 31/32; such fractions are exact in a float, so the checks can use equality.
    const float k = float(c.slot + 1) / 32;
    c.entry->custom = c.entry->effective = {k, 0.5f, 1 - k, 1};
    c.entry->has_custom = true;
  }
  table = &themed;
  listview_control& v = make(options::vertical_grid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(v.color(c.slot).r, c.entry->effective.r);
    EXPECT_EQ(v.color(c.slot).b, c.entry->effective.b);
  }
  const listview_control plain(listview_create_params{});
  EXPECT_NE(plain.color(grid).r, 0.0f);

  // A red grid line between the columns, as painted.
  l.grid.custom = l.grid.effective = {1, 0, 0, 1};
  // Passes the same table again after the change, so that the control takes up the new grid colour
  // before the snapshot.
  v.set_color_table(&themed);
  headless::run_until_idle();
  cairo_surface_t* s = headless::snapshot(v.hwnd);
  ASSERT_NE(s, nullptr);
  cairo_surface_flush(s);
  const POINT row = row_point(2);
  int red = 0;
  // x = 140 to 159 straddles the column edge at 150, so the exact pixel of the line does not
  // matter.
  for (int x = 140; x < 160; ++x) {
    const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * row.y + 4 * x);
    red += ((p >> 16) & 0xFF) > 100 && ((p >> 16) & 0xFF) > (p & 0xFF);  // the hairline covers two columns
  }
  EXPECT_GT(red, 0);
  cairo_surface_destroy(s);
}

TEST_F(ListView, ColourOverridesDecideTheDarkFlagSlotBySlot) {
  listview_create_params p;
  p.has_colors = true;
  // Each entry is a colour and a present flag. has_colors turns the overrides on as a whole, and
  // the flag decides for the single slot.
  p.colors[window_background] = {{0, 0, 0, 1}, true};
  p.colors[cell_text] = {{1, 1, 1, 1}, true};
  listview_control dark(p);
  EXPECT_TRUE(dark.dark());
  const D2D1_COLOR_F grid_colour = dark.color(grid);
  listview_control plain(listview_create_params{});
  EXPECT_FALSE(plain.dark());
  EXPECT_EQ(grid_colour.r, plain.color(grid).r);  // not present: the table's colour
  // With the black background no longer present, the white text alone does not make the control
  // dark.
  p.colors[window_background].present = false;
  EXPECT_FALSE(listview_control(p).dark());
}

TEST_F(ListView, RowHeightIsWholeDevicePixelsAtEveryScale) {
  for (const UINT dpi : {96u, 120u, 144u}) {
    listview_control& v = make(0, 10, 400, 200, dpi);
    // Heights are in DIPs, so the whole number appears after scaling: at 120 dpi a row of 18.4
    // DIPs is 18.4 * 1.25 = 23 pixels. The tolerance covers float rounding in that product.
    const float pixels = v.row_height() * v.scale_y;
    EXPECT_NEAR(pixels, std::round(pixels), 1e-3) << dpi;
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(ListView, GrowingTheWindowBeyondTheContentResetsBothOffsets) {
  listview_control& v = make(0, 30, 200, 150);
  // Code 7 scrolls to the far end of each axis. Thirty rows overflow 150 pixels, and the 250 DIPs
  // of columns overflow 200, so both offsets can leave 0.
  SendMessageW(v.hwnd, WM_VSCROLL, 7, 0);
  SendMessageW(v.hwnd, WM_HSCROLL, 7, 0);
  ASSERT_GT(v.vertical_offset(), 0);
  ASSERT_GT(v.horizontal_offset(), 0);
  SetWindowPos(v.hwnd, nullptr, 0, 0, 1200, 1200, SWP_NOZORDER | SWP_NOMOVE);
  headless::run_until_idle();
  EXPECT_EQ(v.vertical_offset(), 0);
  EXPECT_EQ(v.horizontal_offset(), 0);
  // The horizontal page is the new client width, which shows that the bar was updated along with
  // the offset.
  EXPECT_EQ(probe->bars[0].page, 1200u);
}

TEST_F(ListView, CtrlAltPlusFitsEveryColumnAndStretchesTheLast) {
  listview_control& v = make(options::stretch_last, 10);
  headless::key_press(VK_ADD, {VK_CONTROL, VK_MENU});
  headless::run_until_idle();
  EXPECT_LT(v.columns[0].width, 150.0f);  // "Row 9" is narrow
  // Fitting makes the columns narrow, and the last one then takes up the rest, to one DIP short of
  // the client width.
  EXPECT_NEAR(v.total_width(), v.client_width() - 1, 0.01);
}

TEST_F(ListView, SeparatorAndReorderOptionsDisableTheirDrags) {
  struct option_case {
    std::uint32_t flags;
    LONG press_x;  // the first tab's right edge is at 150
    LONG release_x;
    float width0;
    std::uint32_t id0;
  };
  // x = 148 is 2 DIPs from the edge at 150, inside the resize zone, and x = 60 is well inside the
  // tab. After the reorder columns[0] is "Kind", hence width 100 and id 1.
  const option_case cases[] = {
      {0, 148, 178, 178, 0},                   // separator drag: width = pointer x - left edge
      {options::no_resize, 148, 178, 150, 0},  // no resize: nothing near the edge
      {0, 60, 200, 100, 1},                    // tab drag reorders: "Kind" comes first
      {options::no_reorder, 60, 200, 150, 0},  // no reorder
  };
  for (const option_case& c : cases) {
    listview_control& v = make(c.flags, 10, 600, 200);
    const LONG y = LONG(v.header_height() / 2);
    headless::mouse_down(headless::button::left, {c.press_x, y});
    headless::mouse_move({c.press_x + 10, y});
    headless::mouse_move({c.release_x, y});
    headless::run_until_idle();
    headless::mouse_up(headless::button::left, {c.release_x, y});
    headless::run_until_idle();
    EXPECT_EQ(v.columns[0].width, c.width0) << std::hex << c.flags;
    EXPECT_EQ(v.columns[0].id, c.id0) << std::hex << c.flags;
    view.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
  // With the last column stretched, a separator drag gives the last column what the first lost.
  listview_control& v = make(options::stretch_last, 10, 600, 200);
  const float last = v.columns[1].width;
  const LONG y = LONG(v.header_height() / 2);
  headless::mouse_down(headless::button::left, {148, y});
  headless::mouse_move({128, y});
  headless::mouse_move({98, y});
  headless::mouse_up(headless::button::left, {98, y});
  headless::run_until_idle();
  EXPECT_EQ(v.columns[0].width, 98.0f);
  // The new width is the pointer's x, so the first column goes from 150 to 98 and loses 52,
  // although the pointer moved just 50 from its press at 148.
  EXPECT_EQ(v.columns[1].width, last + 52);
}

TEST_F(ListView, RecordsGiveColoursAndForcedTooltips) {
  listview_control& v = make(0, 3);
  // Runs after the handler from make() and overwrites its texts. "ok" fits its column, so a tip
  // can come from the always_tooltip record alone.
  v.cell_text_handlers.add(
      [](std::uint64_t row, std::uint32_t, cell_text_record* records, std::size_t n, row_context&) {
        for (std::size_t i = 0; i < n; ++i) {
          records[i].text = u"ok";
          records[i].always_tooltip = row == 1 && i == 0;
          records[i].tooltip = row == 1 && i == 0 ? u"forced" : u"";
          records[i].has_background = row == 2;
          records[i].background = {1, 0, 0, 1};
        }
        return true;
      });
  // Fetches the cells again, since the layout from make() still holds the old texts.
  v.update_layout();
  clock.advance(250);
  headless::run_until_idle();
  ASSERT_EQ(tips->tools.size(), 1u);
  EXPECT_EQ(tips->tools[0].text, u"forced");
  cairo_surface_t* s = headless::snapshot(v.hwnd);
  ASSERT_NE(s, nullptr);
  cairo_surface_flush(s);
  // x = 140 is inside the first column but right of "ok", so the pixel shows the background
  // without any glyph.
  const POINT p = row_point(2, 140);
  const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(
      cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * p.y + 4 * p.x);
  // The mask drops the alpha byte and leaves red, green and blue.
  EXPECT_EQ(px & 0xFFFFFF, 0xFF0000u);
  cairo_surface_destroy(s);
}

TEST_F(ListView, EmptyCellsGoToDrawHandlersAndEveryCellToElementHandlers) {
  text = [](std::uint64_t row, std::uint32_t column) -> std::u16string {
    return column == 1 && row == 1 ? u"" : u"text";
  };
  listview_control& v = make(0, 3);
  std::vector<std::string> drawn, built;
  v.cell_draw_handlers.add([&](const cell_draw_context& c) {
    drawn.push_back(std::to_string(c.row) + "," + std::to_string(c.column_id) + " state " +
                    std::to_string(c.state));
    EXPECT_NE(c.target, nullptr);
  });
  v.cell_element_handlers.add([&](vorn::details::ui_element* e, const cell_element_context& c) {
    EXPECT_EQ(e->bounds().left, c.rect.left);
    built.push_back(std::to_string(c.row) + "," + std::to_string(c.column_id));
  });
  // Puts the caret and the selection on row 1, the row with the empty cell, so that its draw state
  // differs from that of a plain row.
  v.caret = 1;
  v.selection->select_anchor(1);
  v.update_layout();
  UpdateWindow(v.hwnd);
  EXPECT_EQ(drawn, (std::vector<std::string>{"1,1 state 3"}));
  // Three rows of two columns, with the empty cell included, since element handlers are not
  // limited to empty cells.
  EXPECT_EQ(built.size(), 6u);
}

TEST_F(ListView, FocusChangesReachTheFocusHandlers) {
  listview_control& v = make(0, 3);
  std::vector<bool> seen;
  v.focus_handlers.add([&](bool f) { seen.push_back(f); });
  SetFocus(parent);
  EXPECT_FALSE(v.has_focus());
  headless::click(headless::button::left, row_point(0));  // a press focuses the list
  headless::run_until_idle();
  EXPECT_TRUE(v.has_focus());
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  view.reset();  // destroying the window takes the focus away while `seen` still lives
  EXPECT_EQ(seen.back(), false);
}

TEST_F(ListView, CursorIsAHandOverLinksAndAResizeArrowNearSeparators) {
  text = [](std::uint64_t, std::uint32_t column) -> std::u16string {
    return column == 0 ? u"[[[h#[https://example.org]#LINKLINK]]]" : u"plain";
  };
  listview_control& v = make(0, 3);
  auto cursor_at = [&](POINT p) {
    // Clears the cursor first, so that one left over from the last position cannot pass for an
    // answer. LoadCursorW returns shared handles for system cursors, so they can be compared
    // directly.
    SetCursor(nullptr);
    headless::mouse_move(p);
    headless::run_until_idle();
    SendMessageW(v.hwnd, WM_SETCURSOR, WPARAM(v.hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  EXPECT_EQ(cursor_at(row_point(0, 10)), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_NE(cursor_at(row_point(0, 200)), LoadCursorW(nullptr, IDC_HAND));
  // The edge is at 150: 149 is 1 DIP away and shows the arrow, while 147 is exactly 3 away and no
  // longer counts as near.
  EXPECT_EQ(cursor_at({149, LONG(v.header_height() / 2)}), LoadCursorW(nullptr, IDC_SIZEWE));
  EXPECT_NE(cursor_at({147, LONG(v.header_height() / 2)}), LoadCursorW(nullptr, IDC_SIZEWE));
}

TEST_F(ListView, ADpiChangeReMeasuresRowsInWholePixels) {
  listview_control& v = make(0, 50);
  const float before = v.row_height();
  headless::set_monitor_dpi(0, 144);
  headless::run_until_idle();
  // The message is sent directly to the control's window, and 144 / 96 gives the new scale of 1.5.
  SendMessageW(v.hwnd, WM_DPICHANGED_BEFOREPARENT, 0, 0);
  EXPECT_FLOAT_EQ(v.scale_y, 1.5f);
  const float pixels = v.row_height() * 1.5f;
  EXPECT_NEAR(pixels, std::round(pixels), 1e-3);
  // In DIPs the row keeps nearly the same height. The rounding to whole pixels may shift it by
  // less than one.
  EXPECT_NEAR(v.row_height(), before, 1.0f);
}

TEST_F(ListView, CutHeaderTitlesBecomeTooltips) {
  // Without rows no cell can add a tip. "Name" fits its 150 DIPs, so the long title in the 40 DIP
  // column is the one tool expected.
  listview_control& v = make(0, 0);
  v.columns[1].title = u"A much longer column title";
  v.columns[1].title_width = 0;
  v.columns[1].width = 40;
  v.refresh_column(1);
  clock.advance(250);
  headless::run_until_idle();
  ASSERT_EQ(tips->tools.size(), 1u);
  EXPECT_EQ(tips->tools[0].text, u"A much longer column title");
}

}  // namespace
