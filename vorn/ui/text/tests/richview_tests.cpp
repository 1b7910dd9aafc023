/*
 * Drives a rich text view through the headless window system: tests send window messages or
 * synthetic mouse input, run the queue until idle, then check scroll offsets, selection, handler
 * calls, the cursor, tooltips and drawn pixels. The fixture owns the parent window and the view;
 * most tests build both through make(), while the snapshot test builds its own for each theme and
 * DPI. Mouse tests turn a text position into window DIPs with at() and into screen pixels with
 * screen(). Time passes by way of the fixture's driven clock, which the timer test moves forward
 * by hand.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/registry/registry.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/richview.hpp"

namespace {

using namespace vorn::ui;
namespace headless = tess::headless;

// The user hive goes to a folder of the test's own.
const text_test::config_home_folder config_home;

// Keeps the last tool list and counts the calls, so a test can tell an unchanged tooltip from one
// that was built again with the same text.
struct recording_tooltips final : vorn::details::tooltip_control {
  void replace_tools(HWND, const std::vector<vorn::details::tooltip_entry>& entries, int) override {
    ++rebuilds;
    tools = entries;
  }
  int rebuilds = 0;
  std::vector<vorn::details::tooltip_entry> tools;
};

// The view refers to a child window of parent, so the two are torn down in that order. Tests that
// call make() do so once, because a second call would overwrite parent without destroying the
// first window.
struct RichView : ::testing::Test {
  headless::driven_clock clock;
  HWND parent = nullptr;
  std::unique_ptr<richview> view;

  // Starts from a clean window system and registers the class that the parent windows are created
  // from. The result of the registration is not looked at, so a class that already exists does not
  // fail the test.
  void SetUp() override {
    headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.richview.parent";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    // The view goes first: destroying the parent would also destroy the child window that the view
    // still holds.
    view.reset();
    if (parent) DestroyWindow(parent);
    headless::reset();
  }
  // Creates a visible parent 20 pixels larger each way and a child view of the given size inside
  // it. The returned reference is valid until view is reset. The scroll bar styles passed in
  // `style` are added to the child and visible styles.
  richview& make(std::u16string text, DWORD style, int width = 300, int height = 120,
                 std::uint32_t flags = 0) {
    parent = CreateWindowExW(0, u"tess.test.richview.parent", u"", WS_POPUP | WS_VISIBLE, 50, 50, width + 20,
                             height + 20, nullptr, nullptr, nullptr, nullptr);
    richview_create_params p;
    p.text = std::move(text);
    p.style = WS_CHILD | WS_VISIBLE | style;
    p.flags = flags;
    view = std::make_unique<richview>(std::move(p));
    // The size is set between construction and create(), so the window is made with it and the
    // text is laid out for the wanted width from the start.
    view->window_parameters.width = width;
    view->window_parameters.height = height;
    view->create(parent);
    // Handles what creation left in the queue, so that tests read a settled layout and scroll
    // range.
    headless::run_until_idle();
    return *view;
  }
  // Scales DIPs to client pixels, dropping the fraction, then moves the point to screen
  // coordinates, which the mouse helpers take. At a scale of 1.5, 10.5 DIPs become 15.75 and so
  // pixel 15.
  POINT screen(float x_dips, float y_dips) {
    POINT p{LONG(x_dips * view->scale_x), LONG(y_dips * view->scale_y)};
    ClientToScreen(view->hwnd, &p);
    return p;
  }
  // Window DIPs of the middle of a text position.
  D2D1_POINT_2F at(UINT32 position) {
    // FALSE asks for the leading edge of the character; half the metrics' width and height then
    // lead to its middle. The 4 moves from layout to window coordinates, and the scroll offsets
    // are taken off because the layout does not scroll. The text must not be empty, as the view
    // then has no layout.
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS m{};
    view->layout().layout->HitTestTextPosition(position, FALSE, &x, &y, &m);
    return {4 + x + m.width / 2 - view->scroll_x(), 4 + y + m.height / 2 - view->scroll_y()};
  }
  // The cast is unchecked and relies on the view having been created with the recording platform.
  // In bars, index 0 is the horizontal scroll bar and index 1 the vertical one.
  auto& platform() { return static_cast<recorded_richview_platform&>(view->platform()); }
};

// Gives n short lines, "line a" to "line z" and then from "a" again. Each ends in a newline, so an
// empty line follows the last.
std::u16string many_lines(int n) {
  std::u16string t;
  for (int i = 0; i < n; ++i) t += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u"\n";
  return t;
}

// The rows run in order on one view, and each starts from the offset the previous row left, so a
// row cannot be moved or removed without checking the ones after it.
TEST_F(RichView, KeysWheelAndThumbScrollWithinTheContent) {
  richview& v = make(many_lines(60), WS_VSCROLL);
  ASSERT_GT(v.content_height(), v.view_height());
  // The greatest scroll offset: with it, the end of the content meets the bottom of the view.
  const float limit = v.content_height() - v.view_height();
  struct row {
    UINT message;
    WPARAM wparam;
    float expected;  // -1: the limit
  };
  DWRITE_LINE_METRICS first{};
  UINT32 n = 0;
  // Room for 100 lines is more than the 60 lines and the empty last one need; GetLineMetrics fails
  // when the buffer is too small.
  std::vector<DWRITE_LINE_METRICS> lines(100);
  v.layout().layout->GetLineMetrics(lines.data(), 100, &n);
  first = lines[0];
  // Down moves by one line, and the second Up shows the clamp at 0. Page down leaves 10 DIPs of
  // overlap. One wheel notch of 120 scrolls back by 20, giving limit - 20; the -240 after it would
  // go 40 forward, 20 past the end, and is clamped to the limit. WORD(-240) is 65296, which the
  // high word carries and the view has to read as signed.
  const std::vector<row> table = {
      {WM_KEYDOWN, VK_DOWN, first.height},
      {WM_KEYDOWN, VK_UP, 0},
      {WM_KEYDOWN, VK_UP, 0},
      {WM_KEYDOWN, VK_NEXT, v.view_height() - 10},
      {WM_KEYDOWN, VK_HOME, 0},
      {WM_KEYDOWN, VK_END, -1},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), limit - 20},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-240)), -1},
      {WM_VSCROLL, scroll::top, 0},
      {WM_VSCROLL, scroll::bottom, -1},
      {WM_KEYDOWN, VK_LEFT, -1},  // no horizontal bar: nothing moves
  };
  for (const row& r : table) {
    SendMessageW(v.hwnd, r.message, r.wparam, 0);
    EXPECT_FLOAT_EQ(v.scroll_y(), r.expected < 0 ? limit : r.expected) << r.message << " " << r.wparam;
  }
  // The scroll bar holds whole numbers, so the float offset and height are compared with their
  // fractions dropped.
  EXPECT_EQ(platform().bars[1].pos, int(v.scroll_y()));
  EXPECT_EQ(platform().bars[1].max, int(v.content_height()));
  // Thumb tracking reads the 32-bit track position and clamps it.
  platform().bars[1].track_pos = 70000;
  // The rows above leave the view at the limit. Going to the top first makes sure that the
  // tracking message, and not the old offset, is what brings it back there.
  SendMessageW(v.hwnd, WM_VSCROLL, scroll::top, 0);
  platform().bars[1].track_pos = 70000;
  SendMessageW(v.hwnd, WM_VSCROLL, scroll::thumb_track, 0);
  EXPECT_FLOAT_EQ(v.scroll_y(), limit);
  // A position inside the range is taken over as it stands, without clamping.
  platform().bars[1].track_pos = 30;
  SendMessageW(v.hwnd, WM_VSCROLL, scroll::thumb_track, 0);
  EXPECT_FLOAT_EQ(v.scroll_y(), 30);
}

TEST_F(RichView, HorizontalThumbTrackingUsesTheFullTrackPosition) {
  // 400 letters without a space cannot wrap between words, so the content is far wider than the
  // 200-pixel view.
  richview& v = make(std::u16string(400, u'w'), WS_HSCROLL, 200, 60);
  ASSERT_GT(v.layout().text.size(), 0u);
  platform().bars[0].track_pos = 66000;  // beyond 16 bits
  // The message itself has room for only 16 bits of position: 66000 - 65536 = 464. A view that
  // took its position from the message would stop at 464, below the 1000 expected next, so passing
  // proves that the full track position was read.
  SendMessageW(v.hwnd, WM_HSCROLL, MAKEWPARAM(scroll::thumb_track, 464), 0);
  EXPECT_GT(v.scroll_x(), 1000.0f);
  SendMessageW(v.hwnd, WM_KEYDOWN, VK_LEFT, 0);
  // On WM_HSCROLL the top code means the left end. It brings the offset to exactly 0, so that the
  // next key press measures one step of 40.
  SendMessageW(v.hwnd, WM_HSCROLL, scroll::top, 0);
  EXPECT_EQ(v.scroll_x(), 0.0f);
  SendMessageW(v.hwnd, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(v.scroll_x(), 40.0f);
}

TEST_F(RichView, DraggingSelectsAndAPlainClickClears) {
  richview& v = make(u"alpha beta gamma delta", 0);
  std::vector<bool> reports;
  // Records each report of the handler, so the test sees how many there were as well as the final
  // state.
  v.selection_handlers.push_back([&](richview&, bool on) { reports.push_back(on); });
  // One DIP left of the middle lies in the left half of the first character, so the selection
  // starts before it, at 0. The queue is run after each input, so press, move and release are
  // handled one at a time.
  headless::mouse_down(headless::button::left, screen(at(0).x - 1, at(0).y));
  headless::run_until_idle();
  headless::mouse_move(screen(at(9).x + 1, at(9).y));
  headless::run_until_idle();
  headless::mouse_up(headless::button::left, screen(at(9).x + 1, at(9).y));
  headless::run_until_idle();
  EXPECT_TRUE(v.selection_active());
  EXPECT_EQ(v.selection().first, 0);
  // The end is only bounded from below, as the release point lies just right of the middle of
  // character 9 and may count as before or after it.
  EXPECT_GE(v.selection().second, 9);
  headless::click(headless::button::left, screen(at(3).x, at(3).y));
  headless::run_until_idle();
  EXPECT_FALSE(v.selection_active());
  // Two reports in all: one when the drag makes a selection and one when the click clears it.
  // Moving and releasing add none.
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

// Ranges are start and end with the end left out. In "one two,three:four", position 9 lies in
// "three", which begins at 8 after the comma and ends before the colon at 13. Position 16 lies in
// "four", which runs to the end of the text at 18 with no delimiter behind it.
TEST_F(RichView, DoubleClickSelectsTheWordBetweenDelimiters) {
  richview& v = make(u"one two,three:four", 0);
  struct row {
    UINT32 position;
    int start, end;
  };
  for (const row& r : {row{1, 0, 3}, row{5, 4, 7}, row{9, 8, 13}, row{16, 14, 18}}) {
    const D2D1_POINT_2F p = at(r.position);
    headless::double_click(headless::button::left, screen(p.x, p.y));
    headless::run_until_idle();
    // Gives up the mouse capture and handles the resulting message, so that a selection still
    // being dragged in one row does not carry on into the next.
    ReleaseCapture();
    headless::run_until_idle();
    EXPECT_TRUE(v.selection_active());
    EXPECT_EQ(v.selection(), std::make_pair(r.start, r.end)) << r.position;
  }
  EXPECT_TRUE(is_word_delimiter(u'"') && is_word_delimiter(u'`') && is_word_delimiter(u'\\'));
  // A hyphen does not end a word, so a double click takes a hyphenated word whole.
  EXPECT_FALSE(is_word_delimiter(u'-'));
}

TEST_F(RichView, DraggingBelowTheBottomScrollsOnTheTimer) {
  richview& v = make(many_lines(40), WS_VSCROLL);
  headless::mouse_down(headless::button::left, screen(at(0).x, at(0).y));
  headless::run_until_idle();
  RECT rc{};
  GetClientRect(v.hwnd, &rc);
  // 20 pixels under the client area; the view still gets the move because it captured the mouse on
  // the press.
  POINT below{10, rc.bottom + 20};
  ClientToScreen(v.hwnd, &below);
  headless::mouse_move(below);
  headless::run_until_idle();
  // The move alone scrolls nothing; it takes a timer tick to do that.
  EXPECT_EQ(v.scroll_y(), 0.0f);
  // The clock goes on in small steps with the queue run after each one, so that timer messages can
  // be handled as they fall due.
  for (int i = 0; i < 4; ++i) {
    clock.advance(61);
    headless::run_until_idle();
  }
  EXPECT_GT(v.scroll_y(), 0.0f);
  const float reached = v.scroll_y();
  headless::mouse_up(headless::button::left, below);
  headless::run_until_idle();
  // More time than three of the steps above, so a timer still running would have moved the offset.
  clock.advance(200);
  headless::run_until_idle();
  EXPECT_EQ(v.scroll_y(), reached);  // capture gone: the timers stopped
}

TEST_F(RichView, LinksCallHandlersShowTheHandAndTheirTargetAsTooltip) {
  richview& v =
      make(u"see [[[h#[https://example.org/x]#the page]]] or [[[h#[file:///etc/passwd]#this]]]", 0, 400);
  // The view takes ownership of the control, and tips stays usable for as long as the view keeps
  // it. It is put in before the first mouse input so that the tooltip built on hovering is
  // recorded.
  auto fake = std::make_unique<recording_tooltips>();
  recording_tooltips* tips = fake.get();
  v.tooltips.set_control(std::move(fake));
  std::vector<std::u16string> calls, opened;
  v.link_handlers.push_back([&](richview&, int index, std::u16string_view text, std::u16string_view target) {
    calls.push_back(std::u16string(1, char16_t(u'0' + index)) + u":" + std::u16string(text) + u"=" +
                    std::u16string(target));
  });
  // A second handler on the same list. Both run for each click, but the opener passes on only
  // targets that may be opened: the file link appears in calls and not in opened.
  v.link_handlers.push_back(make_link_opener([&](std::u16string_view t) { opened.emplace_back(t); }));
  const D2D1_POINT_2F on_link = at(11);  // "e", the last character of the first link
  headless::click(headless::button::left, screen(on_link.x, on_link.y));
  // Positions count the shown text without markup, here "see the page or this": 8 to 11 is "page"
  // and 18 is the "i" of "this".
  const D2D1_POINT_2F second = at(18);
  headless::click(headless::button::left, screen(second.x, second.y));
  headless::run_until_idle();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], u"0:the page=https://example.org/x");
  EXPECT_EQ(calls[1], u"1:this=file:///etc/passwd");
  EXPECT_EQ(opened, (std::vector<std::u16string>{u"https://example.org/x"}));
  EXPECT_FALSE(v.selection_active());

  // The cursor message reads the position of the last mouse message taken from the queue.
  for (int i = 0; i < 2; ++i) {
    headless::mouse_move(screen(on_link.x, on_link.y));
    headless::run_until_idle();
  }
  // 32649 is IDC_HAND, the system's hand cursor.
  EXPECT_EQ(tess::system_cursor_id(GetCursor()), 32649);
  ASSERT_EQ(tips->tools.size(), 1u);
  EXPECT_EQ(tips->tools[0].text, u"https://example.org/x");
  const int rebuilds = tips->rebuilds;
  for (int i = 0; i < 2; ++i) {
    // Two DIPs to the left is still the same link, so the pointer moves without the tooltip having
    // a reason to change.
    headless::mouse_move(screen(on_link.x - 2, on_link.y));
    headless::run_until_idle();
  }
  EXPECT_EQ(tips->rebuilds, rebuilds);  // the same tooltip: nothing rebuilt
}

TEST_F(RichView, OpenableTargetsAndAnchorColours) {
  EXPECT_TRUE(is_openable_link_target(u"https://x"));
  // The scheme is compared without regard to case. Plain http is refused along with file and
  // javascript, and so is an empty target.
  EXPECT_TRUE(is_openable_link_target(u"MailTo:a@b"));
  EXPECT_FALSE(is_openable_link_target(u"http://x"));
  EXPECT_FALSE(is_openable_link_target(u"file:///x"));
  EXPECT_FALSE(is_openable_link_target(u"javascript:x"));
  EXPECT_FALSE(is_openable_link_target(u""));
  struct row {
    const char16_t* text;
    D2D1_COLOR_F expected;
  };
  // Empty text gives the default blue. Otherwise the parts are red, green and blue out of 255, and
  // a missing part counts as 0: "0,51" is green 51 / 255 = 0.2. The blanks in "0, 0, 255" and the
  // letter in "x" give black. Alpha is not compared.
  for (const row& r : {row{u"", {0, 0, 1, 1}}, row{u"255,0,0", {1, 0, 0, 1}}, row{u"0,51", {0, 0.2f, 0, 1}},
                       row{u"0, 0, 255", {0, 0, 0, 1}}, row{u"x", {0, 0, 0, 1}}}) {
    const D2D1_COLOR_F c = parse_anchor_color(r.text);
    EXPECT_NEAR(c.r, r.expected.r, 1e-6);
    EXPECT_NEAR(c.g, r.expected.g, 1e-6);
    EXPECT_NEAR(c.b, r.expected.b, 1e-6);
  }
}

TEST_F(RichView, DialogCodesHeightForWidthAndTheWindowProperty) {
  richview& v = make(u"some words that wrap at a narrow width", WS_VSCROLL);
  // The window property leads from a bare window handle back to its view object.
  EXPECT_EQ(GetPropW(v.hwnd, richview_property), static_cast<HANDLE>(static_cast<void*>(&v)));
  char16_t class_name[64] = {};
  GetClassNameW(v.hwnd, class_name, 64);
  EXPECT_EQ(std::u16string(class_name), u"qvx.vorn.richview-0");
  struct row {
    WPARAM key;
    LRESULT expected;
  };
  for (const row& r : {row{WPARAM(VK_DOWN), DLGC_WANTALLKEYS}, row{WPARAM(VK_END), DLGC_WANTALLKEYS},
                       row{WPARAM(VK_LEFT), 0}, row{WPARAM(VK_TAB), 0}}) {
    // WM_GETDLGCODE carries the key message in lParam, and the view answers by key. It has a
    // vertical bar only, so it claims Down and End but leaves Left, like Tab, to the dialog. With
    // no message, as in the check after the loop, it claims nothing.
    MSG msg{v.hwnd, WM_KEYDOWN, r.key, 0, 0, {}};
    EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, r.key, reinterpret_cast<LPARAM>(&msg)), r.expected);
  }
  EXPECT_EQ(SendMessageW(v.hwnd, WM_GETDLGCODE, 0, 0), 0);
  // A narrow width wraps the words onto more lines and so needs more height.
  const int wide = v.height_for_width(1000), narrow = v.height_for_width(60);
  EXPECT_GT(wide, 8);
  EXPECT_GT(narrow, wide);
  EXPECT_GT(v.height_for_width(-50), 0);  // clamped, not negative
  // Empty text drops the layout altogether, so its height is 0 and code that uses the layout must
  // check for null.
  v.set_text(u"");
  EXPECT_EQ(v.height_for_width(100), 0);
  EXPECT_FALSE(v.layout().layout);
}

// Supplies a square bitmap in place of a themed icon: one flat colour for each mode with a white
// cross over it, whatever icon is asked for.
struct snapshot_site final : vorn::d2d::vector_icon_site {
  bool render_icon(ID2D1RenderTarget* target, std::uint32_t, std::uint32_t size, int mode,
                   ID2D1Bitmap** bitmap) override {
    // All pixels have full alpha, so their values are the same premultiplied or not, as the bitmap
    // format below requires.
    std::vector<std::uint32_t> px(size * size, mode == 0   ? 0xFF2E7D32u
                                               : mode == 1 ? 0xFF707070u
                                                           : 0xFFB0B0B0u);
    // Each row i gets its pixels at column i and at size - 1 - i, which draws both diagonals.
    for (std::uint32_t i = 0; i < size; ++i) px[i * size + i] = px[i * size + size - 1 - i] = 0xFFFFFFFFu;
    return SUCCEEDED(target->CreateBitmap(
        D2D1::SizeU(size, size), px.data(), size * 4,
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED)),
        bitmap));
  }
};

TEST_F(RichView, SnapshotsOfEveryCommandAtTwoScalesLightAndDark) {
  auto services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  // process_services is a plain pointer to an object this test owns, so it has to be set back to
  // null before the test ends.
  vorn::services::process_services = services.get();
  load_font_collection(GetModuleHandleW(nullptr));
  services->register_service(
      0xEC208079,
      [](void*, void* out) {
        *static_cast<bool*>(out) = true;
        return false;
      },
      false);
  std::vector<std::uint32_t> icon_pixels(16 * 16, 0xFFD84315u);
  // Rows 4 to 11 get two white pixels each, 16 in all, which leaves 256 - 16 = 240 orange ones to
  // count later.
  for (int i = 4; i < 12; ++i) icon_pixels[i * 16 + i] = icon_pixels[i * 16 + 15 - i] = 0xFFFFFFFFu;
  HICON icon = tess::gfx::create_icon(16, 16, icon_pixels);
  auto collection = get_icon_font_collection();
  ASSERT_TRUE(collection);
  tess::com_ptr<IWICImagingFactory> wic;
  tess::gfx::create_imaging_factory(wic.put());
  snapshot_site site;

  const std::u16string text =
      u"[[[bBold]]] [[[w:300:Light]]] [[[w:900:Black]]] [[[iItalic]]] [[[uUnderline]]] [[[-Struck]]] "
      u"[[[c:3:Condensed]]] [[[s:150:Large]]] [[[s:80:small]]] [[[f#[DejaVu Sans Mono]#Monospace]]]\n"
      u"Icon font: [[[F:1:[[[f#[Fluent]#3 5 6]]]]]]  [[[T#[#d03030]#red text]]] [[[T:16744448:blue by "
      u"number]]] "
      u"[[[B#[#ffd54f]#marked]]] [[[B#[#008000]#[[[T#[#ffffff]#inverted]]]]]]\n"
      u"A [[[h#[https://example.org]#link with target]]] and [[[hone without]]]; gap[[[g:40: ]]]of 40\n"
      u"Raster icon [[[r:2: ]]] inline object [[[I:3: ]]] vector [[[v#[misc.helptip]# ]]] themed [[[V:7: "
      u"]]]\n"
      u"Nested: [[[b[[[iBold italic [[[uunderlined]]]]]]]]] [[[s:200:[[[T#[#2e7d32]#Big green]]]]]]";
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      // Each of the four rounds begins with a fresh window system, and the monitor's DPI is set
      // before any window exists.
      headless::reset();
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      parent = CreateWindowExW(0, u"tess.test.richview.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                               int(620 * dpi / 96), int(150 * dpi / 96), nullptr, nullptr, nullptr, nullptr);
      richview_create_params p;
      p.text = text;
      p.style = WS_CHILD | WS_VISIBLE;
      view = std::make_unique<richview>(std::move(p));
      vorn::markup_object_table objects;
      // The order of the adds fixes the numbers used in the text: font collection 1, raster icon
      // 2, inline object 3.
      objects.add(collection.get());
      objects.add(icon);
      tess::com_ptr<IDWriteTextFormat> sign_format;
      vorn::d2d::get_dwrite_factory(true)->CreateTextFormat(
          u"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
          DWRITE_FONT_STRETCH_NORMAL, 12, u"en-us", sign_format.put());
      // DirectWrite's own ellipsis sign already is an inline object, so no class has to be written
      // for the test.
      tess::com_ptr<IDWriteInlineObject> ellipsis;
      vorn::d2d::get_dwrite_factory(true)->CreateEllipsisTrimmingSign(sign_format.get(), ellipsis.put());
      objects.add(ellipsis.get());
      view->set_markup_objects(&objects, wic.get(), &site);
      view->set_color_table(dark ? &vorn::theme::details::dark_color_table()
                                 : &vorn::theme::details::light_color_table());
      view->window_parameters.width = int(620 * dpi / 96);
      view->window_parameters.height = int(150 * dpi / 96);
      view->create(parent);
      headless::run_until_idle();
      EXPECT_EQ(view->dark_theme(), dark);
      // The gap, the raster icon, the inline object and the two vector icons.
      EXPECT_EQ(view->layout().inline_objects.size(), 5u);
      // The file name carries theme and scale: 144 * 100 / 96 = 150 gives "richview_dark_150.png".
      const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/richview_" + (dark ? "dark" : "light") +
                               "_" + std::to_string(dpi * 100 / 96) + ".png";
      ASSERT_TRUE(headless::save_png(view->hwnd, name));
      cairo_surface_t* s = headless::snapshot(view->hwnd);
      ASSERT_NE(s, nullptr);
      // Cairo needs a flush before its pixel memory is read directly.
      cairo_surface_flush(s);
      const std::uint32_t corner = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s));
      // The top left pixel lies outside the text and shows the bare background; the mask drops its
      // top byte.
      EXPECT_EQ(corner & 0xFFFFFF, dark ? 0x202020u : 0xFFFFFFu);
      // The 16-pixel raster icon grows with the DPI like the text (24 pixels at 150 %).
      int orange = 0;
      for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
          // Rows are found by the stride, which may be longer than the width times 4.
          const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(
              cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s) * y + 4 * x);
          // Each channel may differ by up to 23 from the icon's orange, which allows for slight
          // blending when it is scaled.
          orange += std::abs(int(p >> 16 & 0xFF) - 0xD8) < 24 && std::abs(int(p >> 8 & 0xFF) - 0x43) < 24 &&
                    std::abs(int(p & 0xFF) - 0x15) < 24;
        }
      // At 96 DPI the icon has 240 orange pixels, between 200 and 256. At 144 DPI the area grows
      // by 2.25 to about 540, between 400 and 576; an icon left unscaled would fail here.
      EXPECT_GT(orange, dpi == 144 ? 400 : 200);
      EXPECT_LT(orange, dpi == 144 ? 24 * 24 : 16 * 16);
      cairo_surface_destroy(s);
      // The view was handed the address of objects, so it is destroyed while that table still
      // exists.
      view.reset();
      DestroyWindow(parent);
      // Keeps TearDown from destroying the same window again.
      parent = nullptr;
    }
  }
  DestroyIcon(icon);
  // Both lines run while services is still alive; the pointer would otherwise outlast the object.
  vorn::services::process_services->clear();
  vorn::services::process_services = nullptr;
}

TEST_F(RichView, WithoutAThemeSiteItDrawsWithTheBuiltInLightTable) {
  // No colour table is set here, so the white corner and the light answer come from the view's own
  // default.
  richview& v = make(u"plain", 0);
  EXPECT_FALSE(v.dark_theme());
  cairo_surface_t* s = headless::snapshot(v.hwnd);
  ASSERT_NE(s, nullptr);
  cairo_surface_flush(s);
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s)) & 0xFFFFFF, 0xFFFFFFu);
  cairo_surface_destroy(s);
}

}  // namespace
