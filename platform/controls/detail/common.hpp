// What the control classes share: per-window records kept alive while a handler runs,
// notifications to the parent, fonts and measuring, colours (light and dark) and the
// drawing primitives the painters use.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/text.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace tess::controls {

// Window extra bytes of every control class: a pointer to a heap-held shared record.
constexpr int record_extra = sizeof(void*);

// The record of a control window: created at WM_NCCREATE, dropped at WM_NCDESTROY. A handler
// holds its own reference so the parent may destroy the window during a notification.
template <class T>
std::shared_ptr<T> record_of(HWND hwnd) {
  auto* holder = reinterpret_cast<std::shared_ptr<T>*>(GetWindowLongPtrW(hwnd, 0));
  return holder ? *holder : nullptr;
}
template <class T>
std::shared_ptr<T> attach_record(HWND hwnd) {
  auto rec = std::make_shared<T>();
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new std::shared_ptr<T>(rec)));
  return rec;
}
template <class T>
void detach_record(HWND hwnd) {
  delete reinterpret_cast<std::shared_ptr<T>*>(SetWindowLongPtrW(hwnd, 0, 0));
}

// WM_COMMAND to the parent with the control's id and `code`.
void notify_parent(HWND hwnd, WORD code);

// Colours of a palette entry in the light and dark look.
enum class colour {
  face,
  window,
  text,
  gray_text,
  border,
  button_face,
  button_pressed,
  button_border,
  accent,
  selection,
  selection_text,
  check_mark,
  focus_border
};
COLORREF palette(colour c, bool dark);

// The colours a control paints with: from the parent's WM_CTLCOLOR* answer, or from the
// palette when the parent gives the default.
struct paint_colours {
  COLORREF background;
  COLORREF text;
  bool dark;
};
paint_colours control_colours(HWND hwnd, HDC dc, UINT ctlcolor_message);

// The control's font (WM_SETFONT), or a default UI font for its DPI.
HFONT font_or_default(HWND hwnd, HFONT font);
// A measuring DC with the font selected; release with release_measure_dc.
HDC measure_dc(HWND hwnd, HFONT font);
void release_measure_dc(HWND hwnd, HDC dc);
int text_width(HDC dc, std::u16string_view text);
int line_height(HDC dc);

std::u16string window_text(HWND hwnd);
int scale(HWND hwnd, int value);  // a length at 96 DPI for the window's DPI
bool keyboard_cues_hidden(HWND hwnd);
bool focus_cues_hidden(HWND hwnd);

// Drawing primitives on a DC (GDI fills only).
void fill(HDC dc, RECT r, COLORREF c);
void frame(HDC dc, RECT r, COLORREF c, int width = 1);
void dotted_frame(HDC dc, RECT r, COLORREF c);
void fill_circle(HDC dc, RECT box, COLORREF c);
void check_glyph(HDC dc, RECT box, COLORREF c);
void chevron_down(HDC dc, RECT box, COLORREF c);
void shield_glyph(HDC dc, RECT box);
void draw_icon(HDC dc, HICON icon, int x, int y);
int draw_text(HDC dc, std::u16string_view text, RECT r, UINT format, COLORREF c);

// WM_PAINT: BeginPaint, the painter, EndPaint.
template <class Painter>
void paint_client(HWND hwnd, Painter&& painter) {
  PAINTSTRUCT ps;
  if (HDC dc = BeginPaint(hwnd, &ps)) painter(dc);
  EndPaint(hwnd, &ps);
}

// The non-client frame of a bordered control (WS_BORDER, WS_EX_CLIENTEDGE) and its scroll bars.
void paint_nonclient(HWND hwnd, COLORREF border, COLORREF fill_colour);

// Case-insensitive comparison of item texts (sorting, searching).
int compare_no_case(std::u16string_view a, std::u16string_view b);
bool starts_with_no_case(std::u16string_view text, std::u16string_view prefix);

}  // namespace tess::controls
