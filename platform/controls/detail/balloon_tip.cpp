#include "platform/controls/detail/balloon_tip.hpp"

#include <algorithm>
#include <memory>

#include "platform/controls/detail/common.hpp"
#include "platform/controls/edit.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/timers.hpp"

namespace tess::controls {
namespace {

constexpr const char16_t* balloon_class = u"TessEditBalloon";
// A balloon nobody closes goes after this time.
constexpr UINT balloon_timeout_ms = 10000;
constexpr UINT_PTR timeout_timer = 1;

struct balloon {
  std::u16string title, text;
  int icon = TTI_NONE;
  int tail_x = 0;        // the tail's tip, from the window's left edge
  HFONT bold = nullptr;  // owned
  ~balloon() {
    if (bold != nullptr) DeleteObject(bold);
  }
};

balloon* balloon_of(HWND hwnd) { return reinterpret_cast<balloon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

COLORREF mark_colour(int icon) {
  switch (icon) {
    case TTI_WARNING:
      return RGB(250, 190, 25);
    case TTI_ERROR:
      return RGB(204, 33, 33);
    default:
      return RGB(0, 102, 204);
  }
}

// The title and text areas inside a balloon of width `width` (0: as wide as the text wants).
struct balloon_layout {
  RECT mark, title, text;
  SIZE size;
};

balloon_layout layout_of(HWND hwnd, const balloon& b) {
  HDC dc = measure_dc(hwnd, nullptr);
  const int pad = scale(hwnd, 8), mark = b.icon == TTI_NONE ? 0 : scale(hwnd, 12),
            gap = mark ? scale(hwnd, 6) : 0;
  const int max_text = scale(hwnd, 300);
  RECT title{0, 0, max_text, 0}, text{0, 0, max_text, 0};
  SelectObject(dc, b.bold);
  DrawTextW(dc, b.title.c_str(), static_cast<int>(b.title.size()), &title,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, font_or_default(hwnd, nullptr));
  DrawTextW(dc, b.text.c_str(), static_cast<int>(b.text.size()), &text,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  release_measure_dc(hwnd, dc);
  balloon_layout l{};
  const int left = pad + mark + gap, title_h = b.title.empty() ? 0 : title.bottom + scale(hwnd, 4);
  l.mark = RECT{pad, pad, pad + mark, pad + mark};
  // A pixel of slack: the measured width exactly would break the last word again.
  l.title = RECT{left, pad, left + title.right + 1, pad + title_h};
  l.text = RECT{left, pad + title_h, left + text.right + 1, pad + title_h + text.bottom};
  l.size = SIZE{std::max(l.title.right, l.text.right) + pad, l.text.bottom + pad};
  return l;
}

// The tail above the body, from its tip at the caret down to its base on the body's edge.
int tail_height(HWND hwnd) { return scale(hwnd, 10); }

// Paints the body below the tail and the tail pointing up at b.tail_x; the rest stays clear.
void paint_balloon(HWND hwnd, const balloon& b, HDC dc, SIZE size) {
  const bool dark = window_dark(hwnd);
  const COLORREF background = palette(colour::window, dark), border = palette(colour::border, dark);
  const int tail = tail_height(hwnd);
  const RECT body{0, tail, size.cx, size.cy};
  fill(dc, body, background);
  frame(dc, body, border);
  // Sides at 45 degrees: `row` pixels either side of the tip's column.
  for (int row = 0; row < tail; ++row) {
    const int half = row;
    fill(dc, RECT{b.tail_x - half, row, b.tail_x + half + 1, row + 1}, border);
    if (half > 0) fill(dc, RECT{b.tail_x - half + 1, row, b.tail_x + half, row + 1}, background);
  }
  // The tail opens into the body: no border across its base.
  const int base = tail - 1;
  fill(dc, RECT{b.tail_x - base + 1, tail, b.tail_x + base, tail + 1}, background);
  balloon_layout l = layout_of(hwnd, b);
  for (RECT* r : {&l.mark, &l.title, &l.text}) OffsetRect(r, 0, tail);
  if (b.icon != TTI_NONE) fill_circle(dc, l.mark, mark_colour(b.icon));
  SelectObject(dc, b.bold);
  draw_text(dc, b.title, l.title, DT_SINGLELINE | DT_NOPREFIX, palette(colour::text, dark));
  SelectObject(dc, font_or_default(hwnd, nullptr));
  draw_text(dc, b.text, l.text, DT_WORDBREAK | DT_NOPREFIX, palette(colour::text, dark));
}

// Draws the balloon into a section with alpha and hands it to the layered window.
void render_balloon(HWND hwnd) {
  const balloon* b = balloon_of(hwnd);
  RECT window;
  if (b == nullptr || !GetWindowRect(hwnd, &window)) return;
  const SIZE size{window.right - window.left, window.bottom - window.top};
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section != nullptr) {
    HGDIOBJ old = SelectObject(dc, section);
    paint_balloon(hwnd, *b, dc, size);
    POINT at{window.left, window.top}, from{0, 0};
    SIZE extent = size;
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, nullptr, &at, &extent, dc, &from, 0, &blend, ULW_ALPHA);
    SelectObject(dc, old);
    DeleteObject(section);
  }
  DeleteDC(dc);
}

LRESULT balloon_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint_client(hwnd, [](HDC) {});  // the layered content is drawn by render_balloon
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
      DestroyWindow(hwnd);
      return 0;
    case WM_TIMER:
      if (wp == timeout_timer) DestroyWindow(hwnd);
      return 0;
    case WM_NCDESTROY:
      delete balloon_of(hwnd);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return DefWindowProcW(hwnd, msg, wp, lp);
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

HWND show_balloon_tip(HWND edit, POINT caret, std::u16string title, std::u16string text, int icon) {
  WNDCLASSEXW existing;
  if (!GetClassInfoExW(nullptr, balloon_class, &existing)) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = balloon_proc;
    wc.lpszClassName = balloon_class;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassExW(&wc);
  }
  auto b = std::make_unique<balloon>();
  b->title = std::move(title);
  b->text = std::move(text);
  b->icon = icon;
  LOGFONTW lf;
  if (font_logfont(font_or_default(edit, nullptr), lf)) {
    lf.lfWeight = FW_BOLD;
    b->bold = CreateFontIndirectW(&lf);
  }
  HWND hwnd =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_LAYERED, balloon_class, u"",
                      WS_POPUP, 0, 0, 1, 1, GetAncestor(edit, GA_ROOT), nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return nullptr;
  const balloon_layout l = layout_of(hwnd, *b);
  // The tail's tip touches the caret's foot, a little in from the body's left edge.
  b->tail_x = scale(edit, 16);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b.release()));
  SetWindowPos(hwnd, HWND_TOPMOST, caret.x - scale(edit, 16), caret.y, l.size.cx,
               l.size.cy + tail_height(hwnd), SWP_NOACTIVATE);
  render_balloon(hwnd);
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetTimer(hwnd, timeout_timer, balloon_timeout_ms, nullptr);
  return hwnd;
}

}  // namespace tess::controls
