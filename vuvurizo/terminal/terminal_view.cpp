#include "vuvurizo/terminal/terminal_view.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/base/global_memory.hpp"
#include "platform/base/time.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/controls/edit.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vuvurizo/terminal/key_table.hpp"
#include "vuvurizo/terminal/palette.hpp"

namespace vuvurizo {
namespace {

constexpr const char16_t* class_name = u"qvx.vuvurizo.terminal";
constexpr UINT message_received = WM_APP + 0x41;
constexpr UINT message_closed = WM_APP + 0x42;
constexpr UINT message_refused = WM_APP + 0x43;
// Received bytes are handed to the screen in slices of this size; the screen stops within a slice
// when the time for feeding is up.
constexpr size_t feed_slice = 64 * 1024;
constexpr int font_points = 10;
// Output repaints the view at most thirty times a second: a stream of it scrolls the window once
// for several lines. Feeding takes at most half a frame at a time.
constexpr UINT_PTR repaint_timer = 1;
constexpr UINT repaint_ms = 33;
constexpr UINT frame_ms = 16;
// Feeding goes on after the window has taken its input and painted: timers come after them.
constexpr UINT_PTR feed_timer = 2;
constexpr int wheel_lines = 3;

// Keys that only change what the next key means.
bool is_modifier_key(unsigned virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
      return true;
    default:
      return false;
  }
}

COLORREF colorref(uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

std::u16string utf16(std::u32string_view text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::u32string utf32(std::u16string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      out += U'\uFFFD';
    } else {
      out += unit;
    }
  }
  return out;
}

std::u32string utf32_of_utf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += static_cast<size_t>(length);
  }
  return out;
}

// Whether input, a paint or a due timer waits in this thread's queue: keys, mouse messages and
// timers lie in one range of numbers, the paint in another.
bool messages_wait() {
  MSG waiting;
  return PeekMessageW(&waiting, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE) ||
         PeekMessageW(&waiting, nullptr, WM_NCMOUSEMOVE, WM_MOUSELAST, PM_NOREMOVE);
}

key_modifiers current_modifiers() {
  key_modifiers mods = key_modifiers::none;
  if (GetKeyState(VK_SHIFT) < 0) mods = mods | key_modifiers::shift;
  if (GetKeyState(VK_CONTROL) < 0) mods = mods | key_modifiers::ctrl;
  if (GetKeyState(VK_MENU) < 0) mods = mods | key_modifiers::alt;
  return mods;
}

}  // namespace

terminal_colors light_terminal_colors() {
  return {0x1E1E1E, 0xFFFFFF, 0xB3D7FF, 0x000000, 0xFFE8A3, sixteen_colors(0xFFFFFF)};
}
terminal_colors dark_terminal_colors() {
  return {0xD4D4D4, 0x1E1E1E, 0x264F78, 0xFFFFFF, 0x7A3B1E, sixteen_colors(0x1E1E1E)};
}

// ---- inbox

bool terminal_inbox::receive(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  bytes_.append(bytes);
  if (!posted_ && hwnd_) posted_ = PostMessageW(hwnd_, message_received, 0, 0) != FALSE;
  full_ = bytes_.size() >= limit;
  return !full_;
}

void terminal_inbox::show_closed(std::u16string message) {
  std::lock_guard lock(mutex_);
  closed_ = std::move(message);
  if (hwnd_) PostMessageW(hwnd_, message_closed, 0, 0);
}

void terminal_inbox::reopen() {
  std::lock_guard lock(mutex_);
  closed_.reset();
}

void terminal_inbox::on_room(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  room_ = std::move(callback);
}

void terminal_inbox::take(std::vector<uint8_t>& into) {
  std::function<void()> room;
  {
    std::lock_guard lock(mutex_);
    if (!bytes_.take_front(into)) into.clear();
    // While bytes are left, the taker asks again and no message is needed.
    if (bytes_.empty()) posted_ = false;
    if (full_ && bytes_.size() <= limit / 2) {
      full_ = false;
      room = room_;
    }
  }
  if (room) room();
}

size_t terminal_inbox::size() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

size_t terminal_inbox::capacity() const {
  std::lock_guard lock(mutex_);
  return bytes_.capacity();
}

std::optional<std::u16string> terminal_inbox::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void terminal_inbox::detach() {
  std::lock_guard lock(mutex_);
  hwnd_ = nullptr;
}

// ---- creation

HWND terminal_view::create(HWND parent, send_function send, HINSTANCE instance) {
  WNDCLASSEXW existing{};
  if (!GetClassInfoExW(instance, class_name, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = class_name;
    if (!RegisterClassExW(&wc)) return nullptr;
  }
  DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
  return CreateWindowExW(0, class_name, u"", style, 0, 0, 640, 400, parent, nullptr, instance, &send);
}

terminal_view* terminal_view::from_window(HWND hwnd) {
  if (!hwnd) return nullptr;
  return reinterpret_cast<terminal_view*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

terminal_view::terminal_view(HWND hwnd, send_function send)
    : hwnd_(hwnd),
      send_(std::move(send)),
      screen_(24, 80,
              [this](std::string_view bytes) {
                if (!send_ || refusing_ || send_(bytes)) return;
                refusing_ = true;
                PostMessageW(hwnd_, message_refused, 0, 0);
              }),
      colors_(tess::app_uses_dark_mode() ? dark_terminal_colors() : light_terminal_colors()),
      selection_(screen_.selection()),
      inbox_(std::make_shared<terminal_inbox>(hwnd)) {
  screen_.on_selection_leaving([this] { return keep_leaving_text(); });
  update_font();
}

terminal_view::~terminal_view() {
  inbox_->detach();
  if (font_) DeleteObject(font_);
  if (bold_font_) DeleteObject(bold_font_);
  if (italic_font_) DeleteObject(italic_font_);
  if (bold_italic_font_) DeleteObject(bold_italic_font_);
}

LRESULT terminal_view::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* send = static_cast<send_function*>(create->lpCreateParams);
    auto* view = new terminal_view(hwnd, send ? std::move(*send) : send_function{});
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  terminal_view* view = from_window(hwnd);
  if (!view) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete view;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return view->handle(message, wparam, lparam);
}

LRESULT terminal_view::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      on_paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      on_size();
      return 0;
    case WM_DPICHANGED_AFTERPARENT:
    case WM_DPICHANGED:
      on_dpi_changed();
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
    case WM_KEYDOWN:
      if (on_key_down(static_cast<unsigned>(wparam))) return 0;
      break;
    case WM_SYSKEYDOWN:
      // F10 comes as a system key, with Alt or without.
      if (wants_key(static_cast<unsigned>(wparam)) && on_key_down(static_cast<unsigned>(wparam))) return 0;
      break;
    case WM_CHAR:
      on_char(static_cast<char16_t>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      on_mouse_down(lparam);
      return 0;
    case WM_LBUTTONDBLCLK:
      on_double_click(lparam);
      return 0;
    case WM_MOUSEMOVE:
      on_mouse_move(wparam, lparam);
      return 0;
    case WM_LBUTTONUP:
      on_mouse_up(lparam);
      return 0;
    case WM_RBUTTONDOWN:
      // The menu's commands act on the view with the focus.
      SetFocus(hwnd_);
      return 0;
    case WM_CONTEXTMENU:
      if (!context_menu_) break;
      open_context_menu(lparam);
      return 0;
    case WM_MOUSEWHEEL:
      on_wheel(wparam);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      invalidate_all();
      if (edit_state_) edit_state_(message == WM_SETFOCUS);
      break;
    case WM_COPY:
      copy_selection();
      return 0;
    case WM_PASTE:
      paste_clipboard();
      return 0;
    case message_received:
      // While feeding waits for its timer, so do bytes that arrive meanwhile.
      if (!feed_timer_) on_received();
      return 0;
    case message_closed:
      on_closed();
      return 0;
    case message_refused:
      on_refused();
      return 0;
    case WM_TIMER:
      on_timer(static_cast<UINT_PTR>(wparam));
      return 0;
    case WM_DESTROY:
      if (destroyed_) destroyed_();
      break;
    default:
      if (message == vorn::QVX_WM_PROCESSCOMMAND && command_ && command_(LOWORD(wparam))) return 1;
      if (message == vorn::QVX_WM_WANTKEY && lparam) {
        const auto* key = reinterpret_cast<const MSG*>(lparam);
        const bool down = key->message == WM_KEYDOWN || key->message == WM_SYSKEYDOWN;
        return down && wants_key(static_cast<unsigned>(key->wParam)) ? 1 : 0;
      }
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// ---- font and geometry

void terminal_view::update_font() {
  UINT dpi = GetDpiForWindow(hwnd_);
  if (dpi == 0) dpi = 96;
  LOGFONTW logfont{};
  logfont.lfHeight = -static_cast<LONG>(std::lround(font_points * dpi / 72.0));
  logfont.lfWeight = FW_NORMAL;
  std::u16string_view face = u"DejaVu Sans Mono";
  std::copy(face.begin(), face.end(), logfont.lfFaceName);
  if (font_) DeleteObject(font_);
  if (bold_font_) DeleteObject(bold_font_);
  font_ = CreateFontIndirectW(&logfont);
  logfont.lfWeight = FW_BOLD;
  bold_font_ = CreateFontIndirectW(&logfont);
  if (italic_font_) DeleteObject(italic_font_);
  if (bold_italic_font_) DeleteObject(bold_italic_font_);
  logfont.lfItalic = TRUE;
  bold_italic_font_ = CreateFontIndirectW(&logfont);
  logfont.lfWeight = FW_NORMAL;
  italic_font_ = CreateFontIndirectW(&logfont);

  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SIZE m{};
  GetTextExtentPoint32W(dc, u"M", 1, &m);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  cell_ = {std::max<LONG>(m.cx, 1), std::max<LONG>(metrics.tmHeight, 1)};
  ascent_ = metrics.tmAscent;
}

int terminal_view::text_rows() const {
  RECT client{};
  GetClientRect(hwnd_, &client);
  int status = closed_ ? cell_.cy + cell_.cy / 2 : 0;
  return std::max(1, static_cast<int>((client.bottom - status) / cell_.cy));
}

void terminal_view::on_size() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  int columns = std::max(1, static_cast<int>(client.right / cell_.cx));
  const bool selected = selection_.has_value();
  screen_.resize(text_rows(), columns);
  if (selected && !selection_) edit_state_changed();
  follow_output();
  assert(self_check());
  invalidate_all();
}

void terminal_view::on_dpi_changed() {
  update_font();
  on_size();
}

void terminal_view::set_dark(bool dark) {
  colors_ = dark ? dark_terminal_colors() : light_terminal_colors();
  invalidate_all();
}

void terminal_view::scroll_to(size_t top) {
  size_t last_top = screen_.line_count() - static_cast<size_t>(screen_.rows());
  top_line_ = std::min(top, last_top);
  following_ = top_line_ == last_top;
  screen_.reading_line() = following_ ? std::nullopt : std::optional(top_line_);
  invalidate_changes();
}

void terminal_view::follow_output() {
  // Reading back, the view stays on its text while older lines leave the scrollback and lines
  // wrap anew.
  if (!following_ && screen_.reading_line()) top_line_ = *screen_.reading_line();
  size_t last_top = screen_.line_count() - static_cast<size_t>(screen_.rows());
  // A view that shows the last line (more rows brought it there) follows the output again.
  if (following_ || top_line_ >= last_top) {
    top_line_ = last_top;
    following_ = true;
    screen_.reading_line().reset();
  }
}

// ---- received bytes

void terminal_view::drain_received() {
  const bool selected = selection_.has_value();
  do {
    screen_.feed(std::span(unfed_).subspan(unfed_offset_));
    bytes_fed_ += unfed_.size() - unfed_offset_;
    unfed_offset_ = 0;
    inbox_->take(unfed_);
  } while (!unfed_.empty());
  follow_output();
  if (screen_.take_changed()) invalidate_changes();
  if (selected && !selection_) edit_state_changed();
}

void terminal_view::on_received() {
  // Feed for at most half a frame, then let the window take input and paint; the rest follows.
  const uint64_t start = GetTickCount64();
  const auto spent = [start] { return GetTickCount64() - start >= frame_ms / 2; };
  const bool selected = selection_.has_value();
  do {
    if (unfed_offset_ == unfed_.size()) {
      inbox_->take(unfed_);
      unfed_offset_ = 0;
      if (unfed_.empty()) break;
    }
    const size_t slice = std::min(unfed_.size() - unfed_offset_, feed_slice);
    const size_t fed = screen_.feed(std::span(unfed_.data() + unfed_offset_, slice), spent);
    unfed_offset_ += fed;
    bytes_fed_ += fed;
  } while (!spent());
  const bool more = unfed_offset_ < unfed_.size() || inbox_->size() > 0;
  follow_output();
  if (screen_.take_changed()) repaint_soon();
  // The device wrote over the selection.
  if (selected && !selection_) edit_state_changed();
  if (more) feed_later();
}

void terminal_view::feed_later() {
  // A posted message would come before the input, the paint and the timers that wait: it is
  // posted only when none does, so that a flood does not leave the thread idle for a timer's wait
  // after each slice. Looking delivers what other threads sent meanwhile, which may destroy the
  // window.
  const HWND hwnd = hwnd_;
  const bool others_wait = messages_wait();
  if (from_window(hwnd) != this) return;
  if (!others_wait && PostMessageW(hwnd_, message_received, 0, 0)) {
    if (feed_timer_) KillTimer(hwnd_, feed_timer);
    feed_timer_ = false;
    return;
  }
  if (!feed_timer_) feed_timer_ = SetTimer(hwnd_, feed_timer, USER_TIMER_MINIMUM, nullptr) != 0;
  if (!feed_timer_) PostMessageW(hwnd_, message_received, 0, 0);
}

void terminal_view::repaint_soon() {
  const uint64_t now = GetTickCount64(), since = now - last_repaint_ms_;
  if (since >= repaint_ms) {
    last_repaint_ms_ = now;
    invalidate_changes();
  } else if (!repaint_timer_) {
    repaint_timer_ = SetTimer(hwnd_, repaint_timer, static_cast<UINT>(repaint_ms - since), nullptr) != 0;
  }
}

void terminal_view::on_timer(UINT_PTR id) {
  if (id == feed_timer) {
    KillTimer(hwnd_, feed_timer);
    feed_timer_ = false;
    on_received();
    return;
  }
  if (id != repaint_timer) return;
  KillTimer(hwnd_, repaint_timer);
  repaint_timer_ = false;
  last_repaint_ms_ = GetTickCount64();
  invalidate_changes();
  // Feeding that waited for this timer goes on after the paint it asked for, if any.
  if (feed_timer_) feed_later();
}

void terminal_view::on_closed() {
  // The news of a port that closed before the view was reopened.
  if (!inbox_->closed()) return;
  bool first = !closed_;
  closed_ = inbox_->closed();
  on_size();
  edit_state_changed();
  if (first && port_closed_) port_closed_();
}

std::optional<std::u16string> terminal_view::closed_message() const { return closed_; }

void terminal_view::reopen() {
  inbox_->reopen();
  if (!closed_) return;
  closed_.reset();
  on_size();
  edit_state_changed();
}

void terminal_view::on_refused() {
  if (send_refused_) send_refused_();
  refusing_ = false;
}

// ---- painting

uint32_t terminal_view::shade(uint32_t color, uint32_t theme_default) const {
  if (color == terminal_cell::default_color) return theme_default;
  if (terminal_cell::is_palette(color)) return colors_.sixteen[color & 0x0F];
  return color;
}

void terminal_view::paint_line(HDC dc, size_t index, const terminal_line& cells, int y, int right) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  right = std::min(right, static_cast<int>(client.right));
  auto selected = [&](int column) {
    if (!selection_) return false;
    auto [from, to] = *selection_;
    if (to < from) std::swap(from, to);
    terminal_position here{index, column};
    return !(here < from) && here < to;
  };
  terminal_position cursor = screen_.cursor();
  bool cursor_here = screen_.cursor_visible() && cursor.line == index && !closed_;
  // A double-width or double-height line draws each cell twice as wide (and its characters' top
  // or bottom half twice as high).
  const line_size size = screen_.size_of_line(index);
  const int widen = size == line_size::normal ? 1 : 2;
  int column = 0;
  const int count = static_cast<int>(cells.size());
  while (column * cell_.cx * widen < right) {
    // A run of cells drawn the same way.
    terminal_cell first = column < count ? cells[static_cast<size_t>(column)] : terminal_cell{};
    bool first_selected = selected(column);
    bool first_cursor = cursor_here && cursor.column == column;
    int end = column + 1;
    if (column < count && !first_cursor) {
      while (end < count) {
        const terminal_cell& next = cells[static_cast<size_t>(end)];
        if (next.fg != first.fg || next.bg != first.bg || next.bold != first.bold ||
            next.reverse != first.reverse || next.underline != first.underline ||
            next.italic != first.italic || selected(end) != first_selected ||
            (cursor_here && cursor.column == end))
          break;
        ++end;
      }
      // Cells nothing was written to after the text are filled, not drawn as text: a line's
      // written part is often a fraction of its width. (An italic run keeps them: its last
      // glyph may lean into them.)
      if (widen == 1 && !first.underline && !first.italic) {
        int last = end;
        while (last > column && cells[static_cast<size_t>(last - 1)].ch == 0 &&
               cells[static_cast<size_t>(last - 1)].width == 1)
          --last;
        if (last > column) end = last;
      }
    } else if (column >= count) {
      end = std::max(column + 1, static_cast<int>((right + cell_.cx * widen - 1) / (cell_.cx * widen)));
    }
    uint32_t fg = shade(first.fg, colors_.foreground);
    uint32_t bg = shade(first.bg, colors_.background);
    if (first.reverse != screen_.reversed()) std::swap(fg, bg);
    if (first_selected) bg = colors_.selection_background;
    if (first_cursor) {
      if (GetFocus() == hwnd_)
        std::swap(fg, bg);
      else
        bg = colors_.selection_background;
    }
    // Cells nothing was written to need no text: their background is filled.
    if (widen == 1 && !first.underline &&
        std::all_of(cells.begin() + column, cells.begin() + std::min(end, count),
                    [](const terminal_cell& cell) { return cell.ch == 0; })) {
      const RECT blank{column * cell_.cx, y, end * cell_.cx, y + cell_.cy};
      HBRUSH brush = CreateSolidBrush(colorref(bg));
      FillRect(dc, &blank, brush);
      DeleteObject(brush);
      column = end;
      continue;
    }
    std::u16string text;
    std::vector<INT> advances;
    for (int c = column; c < std::min(end, count); ++c) {
      const terminal_cell& cell = cells[static_cast<size_t>(c)];
      if (cell.width == 0) continue;
      // A character and its marks advance together, from the last unit.
      std::u16string piece = utf16(screen_.characters(cell));
      for (size_t k = 0; k < piece.size(); ++k)
        advances.push_back(k + 1 == piece.size() ? cell_.cx * std::max<int>(cell.width, 1) : 0);
      text += piece;
    }
    RECT run{column * cell_.cx, y, end * cell_.cx, y + cell_.cy};
    int text_y = y;
    if (widen > 1) {
      // Drawn at the usual size through a scaled context, clipped to the row.
      cairo_save(dc->cr);
      cairo_rectangle(dc->cr, run.left * widen, y, (run.right - run.left) * widen, cell_.cy);
      cairo_clip(dc->cr);
      const bool tall = size != line_size::double_width;
      cairo_translate(dc->cr, run.left * widen, y);
      cairo_scale(dc->cr, widen, tall ? 2 : 1);
      // The bottom half of a double-height line shows the lower half of its characters.
      text_y = size == line_size::double_height_bottom ? -cell_.cy / 2 : 0;
      run = RECT{0, text_y, run.right - run.left, text_y + cell_.cy};
    }
    if (first.italic)
      SelectObject(dc, first.bold ? bold_italic_font_ : italic_font_);
    else
      SelectObject(dc, first.bold ? bold_font_ : font_);
    SetTextColor(dc, colorref(fg));
    SetBkColor(dc, colorref(bg));
    ExtTextOutW(dc, run.left, text_y, ETO_OPAQUE | ETO_CLIPPED, &run, text.c_str(),
                static_cast<UINT>(text.size()), advances.empty() ? nullptr : advances.data());
    if (first.underline) {
      RECT line{run.left, text_y + ascent_ + 1, run.right, text_y + ascent_ + 2};
      HBRUSH brush = CreateSolidBrush(colorref(fg));
      FillRect(dc, &line, brush);
      DeleteObject(brush);
    }
    if (widen > 1) cairo_restore(dc->cr);
    column = end;
  }
}

terminal_view::row_look terminal_view::look_of(size_t index) const {
  row_look look = marks_of(index);
  look.cells = screen_.line(index);
  look.stamp = screen_.line_stamp(index);
  return look;
}

bool terminal_view::looks_as(size_t index, row_look& drawn) const {
  const row_look marks = marks_of(index);
  if (drawn.size != marks.size || drawn.cursor != marks.cursor ||
      drawn.selected_from != marks.selected_from || drawn.selected_to != marks.selected_to)
    return false;
  // A line with the stamp it had is not read again: the screen's rows are cold by now.
  const uint64_t stamp = screen_.line_stamp(index);
  if (drawn.stamp == stamp) {
    assert(screen_.line_is(index, drawn.cells) && "a line changed without a new stamp");
    return true;
  }
  if (!screen_.line_is(index, drawn.cells)) return false;
  drawn.stamp = stamp;
  return true;
}

terminal_view::row_look terminal_view::marks_of(size_t index) const {
  row_look look{{}, screen_.size_of_line(index)};
  const terminal_position cursor = screen_.cursor();
  if (screen_.cursor_visible() && cursor.line == index && !closed_) look.cursor = cursor.column;
  if (auto selected = selection(); selected && selected->from.line <= index && index <= selected->to.line) {
    look.selected_from = selected->from.line == index ? selected->from.column : 0;
    look.selected_to = selected->to.line == index ? selected->to.column : std::numeric_limits<int>::max();
  }
  return look;
}

uint64_t terminal_view::line_number(size_t index) const {
  return screen_.scrolled_lines() - screen_.scrollback_size() + index;
}

void terminal_view::invalidate_all() {
  drawn_.clear();
  plain_from_.clear();
  InvalidateRect(hwnd_, nullptr, FALSE);
}

int terminal_view::ink_end(const row_look& look, int width) const {
  if (look.size != line_size::normal) return width;
  int end = 0;
  if (look.selected_from < look.selected_to)
    end = look.selected_to >= static_cast<int>(look.cells.size()) ? width : look.selected_to * cell_.cx;
  if (look.cursor >= 0) end = std::max(end, (look.cursor + 1) * cell_.cx);
  for (int column = static_cast<int>(look.cells.size()) - 1; column * cell_.cx >= end; --column) {
    const terminal_cell& cell = look.cells[static_cast<size_t>(column)];
    // A blank shows its background, or its foreground where the screen is reversed.
    if (cell.ch != 0 || cell.width != 1 || cell.bg != terminal_cell::default_color || cell.reverse ||
        cell.underline || (screen_.reversed() && cell.fg != terminal_cell::default_color))
      return std::min(width, std::max(end, (column + 1) * cell_.cx));
  }
  return std::min(width, end);
}

int terminal_view::plain_from(int row, int width) const {
  // The status line of a closed port lies over the rows.
  return closed_ ? width : plain_from_[static_cast<size_t>(row)];
}

void terminal_view::check_plain(int rows, int width) {
  if (plain_from_.size() == static_cast<size_t>(rows) && plain_width_ == width) return;
  plain_from_.assign(static_cast<size_t>(rows), width);
  plain_width_ = width;
}

void terminal_view::invalidate_changes() {
  const int rows = screen_.rows();
  if (drawn_.size() != static_cast<size_t>(rows) || drawn_reversed_ != screen_.reversed())
    return invalidate_all();
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int width = static_cast<int>(client.right);
  check_plain(rows, width);
  const uint64_t top = line_number(top_line_);
  const int64_t moved = static_cast<int64_t>(top - drawn_top_);
  if (moved != 0 && moved > -rows && moved < rows) {
    // Past every row's text the pixels are the same before and after the move.
    int reach = 0;
    for (int row = 0; row < rows; ++row) reach = std::max(reach, plain_from(row, width));
    const RECT text{0, 0, reach, rows * cell_.cy};
    if (reach > 0)
      ScrollWindowEx(hwnd_, 0, static_cast<int>(-moved) * cell_.cy, &text, &text, nullptr, nullptr,
                     SW_INVALIDATE);
    // The rows uncovered keep the pixels they had.
    if (moved > 0) {
      std::move(drawn_.begin() + moved, drawn_.end(), drawn_.begin());
      std::fill(drawn_.end() - moved, drawn_.end(), std::nullopt);
      std::copy(plain_from_.begin() + moved, plain_from_.end(), plain_from_.begin());
    } else {
      std::move_backward(drawn_.begin(), drawn_.end() + moved, drawn_.end());
      std::fill(drawn_.begin(), drawn_.begin() - moved, std::nullopt);
      std::copy_backward(plain_from_.begin(), plain_from_.end() + moved, plain_from_.end());
    }
  } else if (moved != 0) {
    std::fill(drawn_.begin(), drawn_.end(), std::nullopt);
  }
  drawn_top_ = top;
  for (int row = 0; row < rows; ++row) {
    auto& drawn = drawn_[static_cast<size_t>(row)];
    if (drawn && looks_as(top_line_ + static_cast<size_t>(row), *drawn)) continue;
    row_look look = look_of(top_line_ + static_cast<size_t>(row));
    // What the row shows now and what it will show, up to where both are the plain background.
    const int reach = std::max(ink_end(look, width), plain_from(row, width));
    if (reach == 0) {
      drawn = std::move(look);
      continue;
    }
    drawn.reset();
    const RECT line{0, row * cell_.cy, reach, (row + 1) * cell_.cy};
    InvalidateRect(hwnd_, &line, FALSE);
  }
}

void terminal_view::on_paint() {
  // Rows that changed since the last invalidation are drawn with this paint too: every row not
  // invalid is then drawn as it looks.
  if (drawn_.size() == static_cast<size_t>(screen_.rows())) invalidate_changes();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int rows = screen_.rows();
  if (drawn_.size() != static_cast<size_t>(rows)) {
    drawn_.assign(static_cast<size_t>(rows), std::nullopt);
    drawn_top_ = line_number(top_line_);
    drawn_reversed_ = screen_.reversed();
  }
  const int width = static_cast<int>(client.right);
  check_plain(rows, width);
  // The parts of rows this paint reaches: a row's pixels past its text are known plain where the
  // paint drew them, or where they were known plain before.
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(dc->cr);
  cairo_region_t* painted = cairo_region_create();
  if (clip->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < clip->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip->rectangles[i];
      const cairo_rectangle_int_t whole{static_cast<int>(std::ceil(r.x)), static_cast<int>(std::ceil(r.y)),
                                        static_cast<int>(std::floor(r.x + r.width) - std::ceil(r.x)),
                                        static_cast<int>(std::floor(r.y + r.height) - std::ceil(r.y))};
      if (whole.width > 0 && whole.height > 0) cairo_region_union_rectangle(painted, &whole);
    }
  }
  cairo_rectangle_list_destroy(clip);
  const int first_row = std::max(0, static_cast<int>(ps.rcPaint.top / cell_.cy));
  const int end_row = std::min(rows, static_cast<int>((ps.rcPaint.bottom + cell_.cy - 1) / cell_.cy));
  // Each row drawn fills its whole width: the background goes only below the rows.
  RECT below = ps.rcPaint;
  below.top = std::max(below.top, static_cast<LONG>(end_row * cell_.cy));
  if (below.top < below.bottom) {
    HBRUSH background =
        CreateSolidBrush(colorref(screen_.reversed() ? colors_.foreground : colors_.background));
    FillRect(dc, &below, background);
    DeleteObject(background);
  }
  HGDIOBJ old_font = SelectObject(dc, font_);
  SetBkMode(dc, OPAQUE);
  for (int row = first_row; row < end_row; ++row) {
    size_t index = top_line_ + static_cast<size_t>(row);
    row_look look = look_of(index);
    paint_line(dc, index, look.cells, row * cell_.cy, ps.rcPaint.right);
    const int ink = ink_end(look, width);
    int& plain = plain_from_[static_cast<size_t>(row)];
    const cairo_rectangle_int_t tail{ink, row * cell_.cy, plain - ink, cell_.cy};
    plain = ink >= plain || cairo_region_contains_rectangle(painted, &tail) == CAIRO_REGION_OVERLAP_IN
                ? ink
                : plain;
    drawn_[static_cast<size_t>(row)] = std::move(look);
  }
  cairo_region_destroy(painted);
  if (closed_) {
    RECT status{0, client.bottom - (cell_.cy + cell_.cy / 2), client.right, client.bottom};
    SetTextColor(dc, colorref(colors_.status_foreground));
    SetBkColor(dc, colorref(colors_.status_background));
    ExtTextOutW(dc, cell_.cx / 2, status.top + cell_.cy / 4, ETO_OPAQUE | ETO_CLIPPED, &status,
                closed_->c_str(), static_cast<UINT>(closed_->size()), nullptr);
  }
  SelectObject(dc, old_font);
  EndPaint(hwnd_, &ps);
  // Feeding that waited for this paint goes on without the rest of the timer's wait.
  if (feed_timer_) feed_later();
}

// ---- keyboard

// Keys that send something to the device come to the view ahead of the shell's shortcuts and
// menu bar, unless they run a command on the view. Ctrl chords without a control character and
// Alt chords stay the shell's (Ctrl+Tab). Function keys are the device's with any modifiers, so
// that no F10 opens the menu bar, except Shift+F10, the context menu key, and the chords the owner
// leaves to the shell's shortcuts (Ctrl+F4, Alt+F4).
bool terminal_view::wants_key(unsigned virtual_key) const {
  if (closed_) return false;
  const key_modifiers mods = current_modifiers();
  if (virtual_key >= static_cast<unsigned>(VK_F1) && virtual_key <= static_cast<unsigned>(VK_F12)) {
    if (virtual_key == VK_F10 && mods == key_modifiers::shift) return false;
    return !(key_command_ && key_command_(virtual_key, mods));
  }
  if (has(mods, key_modifiers::alt) || is_modifier_key(virtual_key)) return false;
  if (has(mods, key_modifiers::ctrl) && control_code_for(virtual_key, has(mods, key_modifiers::shift)) < 0)
    return false;
  return !(key_command_ && key_command_(virtual_key, mods));
}

bool terminal_view::on_key_down(unsigned virtual_key) {
  control_sent_ = false;
  key_modifiers mods = current_modifiers();
  bool ctrl_shift = has(mods, key_modifiers::ctrl) && has(mods, key_modifiers::shift);
  // Right after a drag, Ctrl+C copies what it selected, or nothing, and never interrupts.
  const bool copy_after_drag = dragged_ && mods == key_modifiers::ctrl && virtual_key == 'C';
  if (!is_modifier_key(virtual_key)) dragged_ = false;
  if ((ctrl_shift && virtual_key == 'C') || copy_after_drag) return copy_selection(), true;
  if (ctrl_shift && virtual_key == 'V') return paste_clipboard(), true;
  if (mods == key_modifiers::shift && virtual_key == VK_F3 && find_previous_ && find_previous_()) return true;
  if (has(mods, key_modifiers::shift) && (virtual_key == VK_PRIOR || virtual_key == VK_NEXT)) {
    size_t page = static_cast<size_t>(std::max(1, screen_.rows() - 1));
    scroll_to(virtual_key == VK_PRIOR ? (top_line_ > page ? top_line_ - page : 0) : top_line_ + page);
    return true;
  }
  if (closed_) return false;
  const bool ctrl_only = has(mods, key_modifiers::ctrl) && !has(mods, key_modifiers::alt);
  if (int code = ctrl_only ? control_code_for(virtual_key, has(mods, key_modifiers::shift)) : -1; code >= 0) {
    // The control character itself: libvterm would encode some of these chords as CSI u.
    screen_.type_character(static_cast<char32_t>(code), key_modifiers::none);
    control_sent_ = true;
  } else if (screen_.press_key(virtual_key, mods)) {
    // Ctrl+Alt with a letter sent its control character with ESC before it.
    control_sent_ = has(mods, key_modifiers::ctrl);
  } else {
    return false;
  }
  scroll_to(SIZE_MAX);
  return true;
}

void terminal_view::on_char(char16_t unit) {
  // The layout's text of a chord that sent its control character (the '2' of Ctrl+2).
  if (std::exchange(control_sent_, false)) return;
  if (closed_) return;
  char32_t ch = unit;
  if (unit >= 0xD800 && unit < 0xDC00) {
    pending_high_surrogate_ = unit;
    return;
  }
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (!pending_high_surrogate_) return;
    ch = 0x10000 + ((pending_high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00);
  }
  pending_high_surrogate_ = 0;
  // Control characters come from keys that on_key_down has sent already.
  if (ch < 0x20 || ch == 0x7F) return;
  screen_.type_character(ch, current_modifiers());
  scroll_to(SIZE_MAX);
}

// ---- mouse and selection

terminal_position terminal_view::position_at(POINT pt) const {
  int row = std::clamp(static_cast<int>(pt.y / cell_.cy), 0, screen_.rows() - 1);
  const size_t line = top_line_ + static_cast<size_t>(row);
  // The cells of a double-width or double-height line are drawn twice as wide.
  const int width = screen_.size_of_line(line) == line_size::normal ? cell_.cx : 2 * cell_.cx;
  int column = std::clamp(static_cast<int>((pt.x + width / 2) / width), 0, screen_.columns());
  return {line, column};
}

terminal_position terminal_view::cell_at(POINT pt) const {
  int row = std::clamp(static_cast<int>(pt.y / cell_.cy), 0, screen_.rows() - 1);
  const size_t line = top_line_ + static_cast<size_t>(row);
  const int width = screen_.size_of_line(line) == line_size::normal ? cell_.cx : 2 * cell_.cx;
  int column = std::clamp(static_cast<int>(pt.x / width), 0, screen_.columns() - 1);
  return {line, column};
}

namespace {

// Letters, digits, '_' and every character beyond ASCII make words; blanks are one kind; any
// other character is a kind of its own.
char32_t character_kind(char32_t ch) {
  if (ch == 0 || ch == U' ') return U' ';
  const bool word = ch >= 0x80 || ch == U'_' || (ch >= U'0' && ch <= U'9') || (ch >= U'a' && ch <= U'z') ||
                    (ch >= U'A' && ch <= U'Z');
  return word ? U'a' : ch;
}

}  // namespace

text_range terminal_view::word_at(terminal_position at) const {
  const terminal_line cells = screen_.line(at.line);
  const int count = static_cast<int>(cells.size());
  const auto kind = [&](int column) {
    // The right half of a wide character is of its character's kind.
    while (column > 0 && column < count && cells[static_cast<size_t>(column)].width == 0) --column;
    return column < count ? character_kind(cells[static_cast<size_t>(column)].ch) : U' ';
  };
  const char32_t around = kind(at.column);
  const int end = std::max(count, screen_.columns());
  int from = at.column, to = at.column + 1;
  while (from > 0 && kind(from - 1) == around) --from;
  while (to < end && kind(to) == around) ++to;
  return {{at.line, from}, {at.line, to}};
}

void terminal_view::on_mouse_down(LPARAM lparam) {
  SetFocus(hwnd_);
  const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  const auto last = std::exchange(double_click_, std::nullopt);
  if (last && static_cast<UINT>(GetMessageTime() - last->time) <= GetDoubleClickTime() &&
      cell_at(pt).line == cell_at(last->pt).line) {
    // A triple click: the line, with the rows the device's text wrapped over.
    const auto [first, last] = screen_.wrapped_line(cell_at(pt).line);
    select({first, 0}, {last, std::max(static_cast<int>(screen_.line(last).size()), screen_.columns())});
    caret_ = selection_->first;
    return;
  }
  SetCapture(hwnd_);
  selecting_ = true;
  drag_point_ = pt;
  terminal_position at = position_at(pt);
  set_selection(std::pair{at, at});
  dragged_ = false;
  // Text arriving under the drag does not end it: it takes what it covers when it ends.
  screen_.hold_selection(true);
  caret_ = at;
  invalidate_changes();
}

void terminal_view::on_double_click(LPARAM lparam) {
  SetFocus(hwnd_);
  const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  double_click_ = click{GetMessageTime(), pt};
  const text_range word = word_at(cell_at(pt));
  select(word.from, word.to);
  caret_ = word.from;
}

void terminal_view::on_mouse_move(WPARAM wparam, LPARAM lparam) {
  if (!selecting_) return;
  // The button went up where the view was not told (the release went to another window): the
  // drag ends here.
  if (!(wparam & MK_LBUTTON)) return on_mouse_up(lparam);
  drag_to(lparam);
}

void terminal_view::drag_to(LPARAM lparam) {
  drag_point_ = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  // The selection being made goes only with its screen or its oldest line: then a new press starts
  // another.
  if (!selection_) return;
  selection_->second = position_at(drag_point_);
  // The end under the pointer is on a line that is still there.
  gone_.second.reset();
  if (!gone_.first) gone_.text.clear();
  dragged_ = dragged_ || selection();
  invalidate_changes();
}

void terminal_view::on_mouse_up(LPARAM lparam) {
  if (!selecting_) return;
  // The release is the drag's last move where no move came to its point; where one did, the end
  // stays on the text it took there (lines may have left under the pointer since).
  if (drag_point_.x != GET_X_LPARAM(lparam) || drag_point_.y != GET_Y_LPARAM(lparam)) drag_to(lparam);
  selecting_ = false;
  screen_.hold_selection(false);
  ReleaseCapture();
  if (selection_ && !selection()) set_selection(std::nullopt);
  invalidate_changes();
  edit_state_changed();
}

void terminal_view::open_context_menu(LPARAM lparam) {
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  if (lparam == -1) {
    // From the keyboard: below the selection's start when it is in sight, else the cursor's cell,
    // else the view's top left.
    const auto in_sight = [this](terminal_position p) {
      return p.line >= top_line_ && p.line < top_line_ + static_cast<size_t>(screen_.rows());
    };
    std::optional<terminal_position> cell;
    if (auto selected = selection(); selected && in_sight(selected->from))
      cell = selected->from;
    else if (in_sight(screen_.cursor()))
      cell = screen_.cursor();
    at = cell ? POINT{cell->column * cell_.cx, static_cast<LONG>(cell->line - top_line_ + 1) * cell_.cy}
              : POINT{0, 0};
    ClientToScreen(hwnd_, &at);
  }
  context_menu_(at);
}

void terminal_view::on_wheel(WPARAM wparam) {
  int notches = GET_WHEEL_DELTA_WPARAM(wparam) / 120;
  long delta = -static_cast<long>(notches) * wheel_lines;
  size_t top =
      delta < 0 ? (top_line_ > static_cast<size_t>(-delta) ? top_line_ + delta : 0) : top_line_ + delta;
  scroll_to(top);
}

void terminal_view::set_selection(std::optional<terminal_screen::selection_ends> ends) {
  selection_ = ends;
  gone_ = {};
}

bool terminal_view::keep_leaving_text() {
  auto& [first, second] = *selection_;
  // All its text went before; while the drag goes on, the pointer may take the end under it again.
  if (gone_.first && gone_.second && !selecting_) return true;
  // From the end on the line that goes, or its start when an end went before.
  const terminal_position from = gone_.first || gone_.second ? terminal_position{} : std::min(first, second);
  const std::string leaving = screen_.text(from, {1, 0});
  // Where an end on the line stands in its text (the text up to it is a prefix of the line's).
  const auto place = [&](terminal_position end) {
    return gone_.text.size() + std::min(screen_.text(from, end).size(), leaving.size());
  };
  if (first.line == 0 && !gone_.first) gone_.first = place(first);
  if (second.line == 0 && !gone_.second) gone_.second = place(second);
  gone_.text += leaving;
  // With one end gone, no text before it is selected.
  if (std::optional<size_t>& went = gone_.first ? gone_.first : gone_.second;
      went && !(gone_.first && gone_.second)) {
    gone_.text.erase(0, *went);
    went = 0;
  }
  return true;
}

void terminal_view::select(terminal_position from, terminal_position to) {
  set_selection(std::pair{from, to});
  invalidate_changes();
  edit_state_changed();
}

void terminal_view::select_all() { select({0, 0}, {screen_.line_count() - 1, screen_.columns()}); }

void terminal_view::select_none() {
  if (!selection_) return;
  set_selection(std::nullopt);
  invalidate_changes();
  edit_state_changed();
}

void terminal_view::clear_text() {
  screen_.clear();
  set_selection(std::nullopt);
  caret_.reset();
  double_click_.reset();
  scroll_to(SIZE_MAX);
  assert(self_check());
  edit_state_changed();
}

std::optional<text_range> terminal_view::selection() const {
  // Text kept from lines that went is selected unless both ends went from one place.
  const bool kept = gone_.first != gone_.second;
  if (!selection_ || (selection_->first == selection_->second && !kept)) return std::nullopt;
  auto [from, to] = *selection_;
  if (to < from) std::swap(from, to);
  return text_range{from, to};
}

terminal_position terminal_view::caret() const {
  if (auto selected = selection()) return selected->to;
  return caret_ ? *caret_ : screen_.cursor();
}

void terminal_view::show_found(text_range range) {
  const size_t rows = static_cast<size_t>(screen_.rows());
  if (range.from.line < top_line_ || range.from.line >= top_line_ + rows)
    scroll_to(range.from.line > rows / 2 ? range.from.line - rows / 2 : 0);
  select(range.from, range.to);
}

void terminal_view::go_to_line(size_t index) {
  index = std::min(index, screen_.line_count() - 1);
  set_selection(std::nullopt);
  caret_ = terminal_position{index, 0};
  scroll_to(index);
  edit_state_changed();
}

void terminal_view::edit_state_changed() {
  if (edit_state_ && GetFocus() == hwnd_) edit_state_(true);
}

std::string terminal_view::text_between(terminal_position from, terminal_position to) const {
  std::string text = screen_.text(from, to);
  if (std::max(from, to).line + 1 == screen_.line_count())
    while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string terminal_view::selected_text() const {
  if (!selection_) return {};
  const auto [first, second] = *selection_;
  if (gone_.first && gone_.second) {
    const auto [from, to] = std::minmax(*gone_.first, *gone_.second);
    return gone_.text.substr(from, to - from);
  }
  if (gone_.first) return gone_.text.substr(*gone_.first) + text_between({}, second);
  if (gone_.second) return gone_.text.substr(*gone_.second) + text_between({}, first);
  return text_between(first, second);
}

std::string terminal_view::all_text() const {
  return text_between({0, 0}, {screen_.line_count() - 1, screen_.columns()});
}

// ---- clipboard

void terminal_view::copy_selection() {
  std::string text = selected_text();
  if (text.empty()) return;
  std::u16string wide = utf16(utf32_of_utf8(text));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(char16_t));
  if (!block) return;
  auto* data = static_cast<char16_t*>(GlobalLock(block));
  std::copy(wide.begin(), wide.end(), data);
  data[wide.size()] = 0;
  GlobalUnlock(block);
  if (!OpenClipboard(hwnd_)) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  CloseClipboard();
}

void terminal_view::paste_clipboard() {
  if (closed_ || !OpenClipboard(hwnd_)) return;
  std::u16string text;
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    auto* data = static_cast<const char16_t*>(GlobalLock(block));
    if (data) {
      size_t limit = GlobalSize(block) / sizeof(char16_t);
      text.assign(data, std::find(data, data + limit, u'\0'));
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  if (text.empty()) return;
  screen_.paste(utf32(text));
  scroll_to(SIZE_MAX);
}

bool terminal_view::self_check() const {
  if (!screen_.self_check()) return false;
  return top_line_ + static_cast<size_t>(screen_.rows()) <= screen_.line_count();
}

}  // namespace vuvurizo
