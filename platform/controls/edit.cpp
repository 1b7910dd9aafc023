#include "platform/controls/edit.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/combo_link.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/input.hpp"
#include "platform/window/scrollbar.hpp"

namespace tess::controls {
namespace {

constexpr std::size_t default_limit = 0x7FFFFFFE;

struct edit {
  std::u16string text;
  std::size_t anchor = 0, caret = 0;
  std::size_t limit = default_limit;
  bool focused = false;
  bool modified = false;
  bool selecting = false;
  bool vscroll = false;  // created with WS_VSCROLL: the bar stays, disabled when not needed
  std::u16string cue;
  bool cue_when_focused = false;
  bool can_undo = false;
  bool typing = false;  // the last change was typing that undo groups with the next
  std::u16string undo_text;
  std::size_t undo_anchor = 0, undo_caret = 0;
  int scroll_x = 0;
  int first_line = 0;
  HFONT font = nullptr;
};

bool high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool multiline(HWND hwnd) { return style_of(hwnd) & ES_MULTILINE; }

// Caret positions never fall inside a surrogate pair or a "\r\n".
std::size_t snap(const std::u16string& t, std::size_t p) {
  p = std::min(p, t.size());
  if (p > 0 && p < t.size() && ((high(t[p - 1]) && low(t[p])) || (t[p - 1] == u'\r' && t[p] == u'\n'))) --p;
  return p;
}
std::size_t next_pos(const std::u16string& t, std::size_t p) {
  if (p >= t.size()) return t.size();
  if (p + 1 < t.size() && ((high(t[p]) && low(t[p + 1])) || (t[p] == u'\r' && t[p + 1] == u'\n')))
    return p + 2;
  return p + 1;
}
std::size_t prev_pos(const std::u16string& t, std::size_t p) {
  if (p == 0) return 0;
  if (p >= 2 && ((low(t[p - 1]) && high(t[p - 2])) || (t[p - 1] == u'\n' && t[p - 2] == u'\r'))) return p - 2;
  return p - 1;
}
bool word_unit(char16_t c) {
  return c >= 0x80 || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u'_';
}
bool space_unit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
std::size_t word_left(const std::u16string& t, std::size_t p) {
  while (p > 0 && space_unit(t[p - 1])) --p;
  if (p > 0 && !word_unit(t[p - 1])) return prev_pos(t, p);
  while (p > 0 && word_unit(t[p - 1])) --p;
  return snap(t, p);
}
std::size_t word_right(const std::u16string& t, std::size_t p) {
  if (p < t.size() && word_unit(t[p])) {
    while (p < t.size() && word_unit(t[p])) ++p;
  } else if (p < t.size() && !space_unit(t[p])) {
    p = next_pos(t, p);
  }
  while (p < t.size() && space_unit(t[p])) ++p;
  return snap(t, p);
}

// A shown line: text[begin, end) without its line end.
struct text_line {
  std::size_t begin, end;
};

std::size_t line_of(const std::vector<text_line>& lines, std::size_t pos) {
  auto it = std::upper_bound(lines.begin(), lines.end(), pos,
                             [](std::size_t p, const text_line& l) { return p < l.begin; });
  return static_cast<std::size_t>(it - lines.begin()) - 1;
}

struct metrics {
  RECT area;  // where text goes, client coordinates
  int lh;
};

metrics metrics_of(HWND hwnd, edit& e, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int lh = line_height(dc);
  int margin = scale(hwnd, 2);
  RECT area{rc.left + margin, rc.top, rc.right - margin, rc.bottom};
  if (!multiline(hwnd)) {
    area.top = rc.top + std::max(0, static_cast<int>(rc.bottom - rc.top - lh) / 2);
  } else {
    area.top += 1;
  }
  (void)e;
  return metrics{area, lh};
}

std::u16string display(HWND hwnd, const edit& e) {
  if (!(style_of(hwnd) & ES_PASSWORD)) return e.text;
  return std::u16string(e.text.size(), u'\u25CF');
}

// The lines as shown: split at line ends and, for a multi-line edit without ES_AUTOHSCROLL,
// wrapped at word boundaries to the width.
std::vector<text_line> lines_of(HWND hwnd, const edit& e) {
  const DWORD style = style_of(hwnd);
  if (!(style & ES_MULTILINE)) return {text_line{0, e.text.size()}};
  const bool wrap = !(style & ES_AUTOHSCROLL);
  HDC dc = wrap ? measure_dc(hwnd, e.font) : nullptr;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int width = rc.right - rc.left - 2 * scale(hwnd, 2);
  const std::u16string shown = display(hwnd, e);
  std::vector<text_line> lines;
  std::size_t begin = 0;
  for (;;) {
    std::size_t nl = e.text.find(u'\n', begin);
    std::size_t hard_end = nl == std::u16string::npos ? e.text.size() : nl;
    if (hard_end > begin && e.text[hard_end - 1] == u'\r') --hard_end;
    std::size_t start = begin;
    while (wrap && width > 0 && start < hard_end &&
           text_width(dc, std::u16string_view(shown).substr(start, hard_end - start)) > width) {
      // The longest run that fits, broken after a space when there is one.
      std::size_t fit = next_pos(e.text, start), space = 0;
      for (std::size_t p = fit; p < hard_end;) {
        std::size_t n = next_pos(e.text, p);
        if (text_width(dc, std::u16string_view(shown).substr(start, n - start)) > width) break;
        if (e.text[p] == u' ') space = n;
        fit = p = n;
      }
      std::size_t brk = space > start ? space : fit;
      lines.push_back(text_line{start, brk});
      start = brk;
    }
    lines.push_back(text_line{start, hard_end});
    if (nl == std::u16string::npos) break;
    begin = nl + 1;
  }
  if (dc) release_measure_dc(hwnd, dc);
  return lines;
}

int visible_lines(const metrics& m) {
  return std::max(1, static_cast<int>(m.area.bottom - m.area.top) / m.lh);
}

void update_scroll_bar(HWND hwnd, edit& e, const metrics& m) {
  if (!e.vscroll) return;
  auto lines = lines_of(hwnd, e);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  si.nMax = static_cast<int>(lines.size()) - 1;
  si.nPage = static_cast<UINT>(visible_lines(m));
  si.nPos = e.first_line;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Scrolls so that the caret is in view, and keeps the scroll bar in step.
void ensure_visible(HWND hwnd, edit& e) {
  HDC dc = measure_dc(hwnd, e.font);
  metrics m = metrics_of(hwnd, e, dc);
  const bool multi = multiline(hwnd);
  auto shown = display(hwnd, e);
  auto lines = lines_of(hwnd, e);
  std::size_t line = line_of(lines, e.caret);
  int x = text_width(dc, std::u16string_view(shown).substr(lines[line].begin, e.caret - lines[line].begin));
  int width = m.area.right - m.area.left;
  if (x - e.scroll_x > width - 1) e.scroll_x = x - width + width / 4;
  if (x < e.scroll_x) e.scroll_x = std::max(0, x - width / 4);
  if (multi) {
    int vis = visible_lines(m);
    int l = static_cast<int>(line);
    if (l < e.first_line) e.first_line = l;
    if (l >= e.first_line + vis) e.first_line = l - vis + 1;
    e.first_line = std::clamp(e.first_line, 0, std::max(0, static_cast<int>(lines.size()) - vis));
    if (l < e.first_line) e.first_line = l;
    update_scroll_bar(hwnd, e, m);
  }
  release_measure_dc(hwnd, dc);
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The indent of a line that ES_CENTER or ES_RIGHT gives it while it fits.
int align_offset(HWND hwnd, HDC dc, const metrics& m, std::u16string_view line_text) {
  const DWORD align = style_of(hwnd) & (ES_CENTER | ES_RIGHT);
  if (align == 0) return 0;
  int room = (m.area.right - m.area.left) - text_width(dc, line_text);
  if (room <= 0) return 0;
  return align == ES_CENTER ? room / 2 : room;
}

std::size_t pos_from_point(HWND hwnd, edit& e, POINT pt) {
  HDC dc = measure_dc(hwnd, e.font);
  metrics m = metrics_of(hwnd, e, dc);
  const bool multi = multiline(hwnd);
  auto lines = lines_of(hwnd, e);
  auto shown = display(hwnd, e);
  long long row = multi ? e.first_line + (pt.y - m.area.top) / m.lh : 0;
  if (pt.y < m.area.top && multi) row = e.first_line - 1;
  std::size_t line =
      static_cast<std::size_t>(std::clamp<long long>(row, 0, static_cast<long long>(lines.size()) - 1));
  std::size_t begin = lines[line].begin, end = lines[line].end;
  int x = pt.x - m.area.left + e.scroll_x -
          align_offset(hwnd, dc, m, std::u16string_view(shown).substr(begin, end - begin));
  std::size_t best = begin;
  int prev_w = 0;
  for (std::size_t p = begin; p < end;) {
    std::size_t n = next_pos(e.text, p);
    int w = text_width(dc, std::u16string_view(shown).substr(begin, n - begin));
    if (x < (prev_w + w) / 2) break;
    best = n;
    prev_w = w;
    p = n;
  }
  release_measure_dc(hwnd, dc);
  return best;
}

// Sends EN_UPDATE then EN_CHANGE; false when the window went away meanwhile.
bool notify_change(HWND hwnd) {
  notify_parent(hwnd, EN_UPDATE);
  if (!IsWindow(hwnd)) return false;
  notify_parent(hwnd, EN_CHANGE);
  return IsWindow(hwnd);
}

void sync_window_text(HWND hwnd, const edit& e) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
}

void save_undo(edit& e) {
  e.undo_text = e.text;
  e.undo_anchor = e.anchor;
  e.undo_caret = e.caret;
  e.can_undo = true;
}

// Replaces the selection. `typed` groups consecutive typing into one undo step and applies the
// ES_NUMBER filter. Returns false when nothing changed.
bool replace_selection(HWND hwnd, edit& e, std::u16string insert, bool typed, bool undoable = true) {
  const DWORD style = style_of(hwnd);
  if (!(style & ES_MULTILINE)) {
    auto cut = insert.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) insert.resize(cut);
  }
  if (typed && (style & ES_NUMBER) &&
      std::any_of(insert.begin(), insert.end(), [](char16_t c) { return c < u'0' || c > u'9'; }))
    return false;
  if (style & (ES_UPPERCASE | ES_LOWERCASE)) {
    for (auto& c : insert) {
      if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
  }
  std::size_t s = std::min(e.anchor, e.caret), t = std::max(e.anchor, e.caret);
  std::size_t room = e.limit - std::min(e.limit, e.text.size() - (t - s));
  bool truncated = false;
  if (insert.size() > room) {
    std::size_t keep = room;
    if (keep > 0 && keep < insert.size() && high(insert[keep - 1]) && low(insert[keep])) --keep;
    insert.resize(keep);
    truncated = true;
  }
  if (insert.empty() && s == t) {
    if (truncated) notify_parent(hwnd, EN_MAXTEXT);
    return false;
  }
  if (undoable && !(typed && e.typing)) save_undo(e);
  e.typing = typed;
  e.text.replace(s, t - s, insert);
  e.anchor = e.caret = s + insert.size();
  e.modified = true;
  sync_window_text(hwnd, e);
  ensure_visible(hwnd, e);
  redraw(hwnd);
  if (truncated) {
    notify_parent(hwnd, EN_MAXTEXT);
    if (!IsWindow(hwnd)) return true;
  }
  notify_change(hwnd);
  return true;
}

void erase_range(HWND hwnd, edit& e, std::size_t from, std::size_t to) {
  e.anchor = from;
  e.caret = to;
  e.typing = false;
  replace_selection(hwnd, e, u"", false);
}

std::u16string selected(const edit& e) {
  std::size_t s = std::min(e.anchor, e.caret), t = std::max(e.anchor, e.caret);
  return e.text.substr(s, t - s);
}

void copy(HWND hwnd, const edit& e) {
  if ((style_of(hwnd) & ES_PASSWORD) || e.anchor == e.caret) return;
  auto text = selected(e);
  if (!OpenClipboard(hwnd)) return;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (auto* p = static_cast<char16_t*>(GlobalLock(block))) {
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
  }
  CloseClipboard();
}

void paste(HWND hwnd, edit& e) {
  if (style_of(hwnd) & ES_READONLY) return;
  if (!OpenClipboard(hwnd)) return;
  std::u16string text;
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const char16_t*>(GlobalLock(block))) {
      std::size_t n = GlobalSize(block) / sizeof(char16_t);
      text.assign(p, std::find(p, p + n, u'\0'));
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  e.typing = false;
  replace_selection(hwnd, e, text, true);
}

// A selection made by the user becomes the desktop's primary selection (never a password).
void offer_primary_selection(HWND hwnd, const edit& e) {
  if ((style_of(hwnd) & ES_PASSWORD) || e.anchor == e.caret) return;
  tess::set_primary_selection(selected(e));
}

// A middle click pastes the primary selection where it was clicked.
void paste_primary_selection(HWND hwnd, edit& e, POINT at) {
  if (style_of(hwnd) & ES_READONLY) return;
  const auto text = tess::primary_selection();
  if (!text || text->empty()) return;
  SetFocus(hwnd);
  if (!IsWindow(hwnd)) return;
  e.anchor = e.caret = pos_from_point(hwnd, e, at);
  e.typing = false;
  replace_selection(hwnd, e, *text, true);
}

void cut(HWND hwnd, edit& e) {
  if ((style_of(hwnd) & (ES_READONLY | ES_PASSWORD)) || e.anchor == e.caret) return;
  copy(hwnd, e);
  e.typing = false;
  replace_selection(hwnd, e, u"", false);
}

void undo(HWND hwnd, edit& e) {
  if (!e.can_undo || (style_of(hwnd) & ES_READONLY)) return;
  std::swap(e.text, e.undo_text);
  std::swap(e.anchor, e.undo_anchor);
  std::swap(e.caret, e.undo_caret);
  e.anchor = snap(e.text, e.anchor);
  e.caret = snap(e.text, e.caret);
  e.typing = false;
  e.modified = true;
  sync_window_text(hwnd, e);
  ensure_visible(hwnd, e);
  redraw(hwnd);
  notify_change(hwnd);
}

void move_caret(HWND hwnd, edit& e, std::size_t to, bool extend) {
  e.caret = snap(e.text, to);
  if (!extend) e.anchor = e.caret;
  e.typing = false;
  ensure_visible(hwnd, e);
  redraw(hwnd);
}

// The position on another line at the caret's x.
std::size_t vertical_target(HWND hwnd, edit& e, int delta) {
  HDC dc = measure_dc(hwnd, e.font);
  metrics m = metrics_of(hwnd, e, dc);
  auto lines = lines_of(hwnd, e);
  long long line = static_cast<long long>(line_of(lines, e.caret));
  const auto shown = display(hwnd, e);
  const std::u16string_view text(shown);
  int x = text_width(dc, text.substr(lines[line].begin, e.caret - lines[line].begin)) +
          align_offset(hwnd, dc, m, text.substr(lines[line].begin, lines[line].end - lines[line].begin));
  release_measure_dc(hwnd, dc);
  long long target = std::clamp<long long>(line + delta, 0, static_cast<long long>(lines.size()) - 1);
  POINT pt{m.area.left + x - e.scroll_x, static_cast<LONG>(m.area.top + (target - e.first_line) * m.lh)};
  int saved_first = e.first_line;
  std::size_t pos = pos_from_point(hwnd, e, pt);
  e.first_line = saved_first;
  return pos;
}

void key_down(HWND hwnd, edit& e, WPARAM vk) {
  const bool shift = GetKeyState(VK_SHIFT) & 0x8000, ctrl = GetKeyState(VK_CONTROL) & 0x8000;
  const bool multi = multiline(hwnd);
  const bool has_sel = e.anchor != e.caret;
  auto lines = lines_of(hwnd, e);
  std::size_t line = line_of(lines, e.caret);
  switch (vk) {
    case VK_LEFT:
      if (has_sel && !shift && !ctrl)
        move_caret(hwnd, e, std::min(e.anchor, e.caret), false);
      else
        move_caret(hwnd, e, ctrl ? word_left(e.text, e.caret) : prev_pos(e.text, e.caret), shift);
      break;
    case VK_RIGHT:
      if (has_sel && !shift && !ctrl)
        move_caret(hwnd, e, std::max(e.anchor, e.caret), false);
      else
        move_caret(hwnd, e, ctrl ? word_right(e.text, e.caret) : next_pos(e.text, e.caret), shift);
      break;
    case VK_HOME:
      move_caret(hwnd, e, ctrl ? 0 : lines[line].begin, shift);
      break;
    case VK_END:
      move_caret(hwnd, e, ctrl ? e.text.size() : lines[line].end, shift);
      break;
    case VK_UP:
    case VK_DOWN:
      if (multi) move_caret(hwnd, e, vertical_target(hwnd, e, vk == VK_UP ? -1 : 1), shift);
      break;
    case VK_PRIOR:
    case VK_NEXT:
      if (multi) {
        HDC dc = measure_dc(hwnd, e.font);
        int vis = visible_lines(metrics_of(hwnd, e, dc));
        release_measure_dc(hwnd, dc);
        move_caret(hwnd, e, vertical_target(hwnd, e, vk == VK_PRIOR ? -vis : vis), shift);
      }
      break;
    case VK_DELETE:
      if (shift) {
        cut(hwnd, e);
      } else if (!(style_of(hwnd) & ES_READONLY)) {
        if (has_sel)
          erase_range(hwnd, e, e.anchor, e.caret);
        else if (e.caret < e.text.size())
          erase_range(hwnd, e, e.caret, ctrl ? word_right(e.text, e.caret) : next_pos(e.text, e.caret));
      }
      break;
    case VK_INSERT:
      if (ctrl)
        copy(hwnd, e);
      else if (shift)
        paste(hwnd, e);
      break;
    default:
      break;
  }
}

void char_typed(HWND hwnd, edit& e, char16_t ch) {
  const bool readonly = style_of(hwnd) & ES_READONLY;
  const bool multi = multiline(hwnd);
  switch (ch) {
    case 0x01:  // Ctrl+A
      e.anchor = 0;
      move_caret(hwnd, e, e.text.size(), true);
      return;
    case 0x03:
      copy(hwnd, e);
      return;
    case 0x16:
      paste(hwnd, e);
      return;
    case 0x18:
      cut(hwnd, e);
      return;
    case 0x1A:
      undo(hwnd, e);
      return;
    case 0x08:  // Backspace
      if (readonly) return;
      if (e.anchor != e.caret)
        erase_range(hwnd, e, e.anchor, e.caret);
      else if (e.caret > 0)
        erase_range(hwnd, e, prev_pos(e.text, e.caret), e.caret);
      return;
    case 0x7F:  // Ctrl+Backspace
      if (!readonly && e.anchor == e.caret && e.caret > 0)
        erase_range(hwnd, e, word_left(e.text, e.caret), e.caret);
      return;
    case u'\r':
      if (!readonly && multi) replace_selection(hwnd, e, u"\r\n", true);
      return;
    case u'\t':
      if (!readonly && multi) replace_selection(hwnd, e, u"\t", true);
      return;
    default:
      if (ch < 0x20 || readonly) return;
      replace_selection(hwnd, e, std::u16string(1, ch), true);
  }
}

void paint(HWND hwnd, edit& e, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = style_of(hwnd);
  const bool enabled = IsWindowEnabled(hwnd);
  auto colours =
      control_colours(hwnd, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  fill(dc, rc, colours.background);
  SelectObject(dc, font_or_default(hwnd, e.font));
  metrics m = metrics_of(hwnd, e, dc);
  const COLORREF text_colour = enabled ? colours.text : palette(colour::gray_text, colours.dark);
  const UINT fmt = DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_LEFT | DT_TOP;
  if (e.text.empty() && !e.cue.empty() && (!e.focused || e.cue_when_focused)) {
    draw_text(dc, e.cue, m.area, fmt, palette(colour::gray_text, colours.dark));
  }
  auto shown = display(hwnd, e);
  auto lines = lines_of(hwnd, e);
  const std::size_t s = std::min(e.anchor, e.caret), t = std::max(e.anchor, e.caret);
  const bool show_sel = s != t && (e.focused || (style & ES_NOHIDESEL));
  int vis = visible_lines(m) + 1;
  for (int row = 0; row < vis; ++row) {
    std::size_t line = static_cast<std::size_t>(e.first_line + row);
    if (line >= lines.size()) break;
    std::size_t begin = lines[line].begin, end = lines[line].end;
    int y = m.area.top + row * m.lh;
    int x0 = m.area.left - e.scroll_x +
             align_offset(hwnd, dc, m, std::u16string_view(shown).substr(begin, end - begin));
    auto run = [&](std::size_t from, std::size_t to, bool sel) {
      if (from >= to) return;
      int xa = x0 + text_width(dc, std::u16string_view(shown).substr(begin, from - begin));
      int xb = x0 + text_width(dc, std::u16string_view(shown).substr(begin, to - begin));
      if (sel) fill(dc, RECT{xa, y, xb, y + m.lh}, palette(colour::selection, colours.dark));
      draw_text(dc, std::u16string_view(shown).substr(from, to - from), RECT{xa, y, xb + 1, y + m.lh}, fmt,
                sel ? palette(colour::selection_text, colours.dark) : text_colour);
    };
    if (show_sel) {
      std::size_t a = std::clamp(s, begin, end), b = std::clamp(t, begin, end);
      run(begin, a, false);
      run(a, b, true);
      run(b, end, false);
    } else {
      run(begin, end, false);
    }
    if (e.focused && s == t && e.caret >= begin && e.caret <= end) {
      int xc = x0 + text_width(dc, std::u16string_view(shown).substr(begin, e.caret - begin));
      fill(dc, RECT{xc, y, xc + std::max(1, scale(hwnd, 1)), y + m.lh}, colours.text);
    }
  }
}

void paint_frame(HWND hwnd, edit& e) {
  const bool dark = window_dark(hwnd);
  COLORREF border = e.focused ? palette(colour::focus_border, dark) : palette(colour::border, dark);
  paint_nonclient(hwnd, border, palette(colour::window, dark));
}

LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_NCCREATE) {
    auto rec = attach_record<edit>(hwnd);
    rec->vscroll = style_of(hwnd) & WS_VSCROLL;
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) rec->text = cs->lpszName;
    if (!multiline(hwnd)) {
      auto cut = rec->text.find_first_of(u"\r\n");
      if (cut != std::u16string::npos) rec->text.resize(cut);
    }
    LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
    sync_window_text(hwnd, *rec);
    return r;
  }
  if (msg == WM_NCDESTROY) {
    detach_record<edit>(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto rec = record_of<edit>(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wp, lp);
  edit& e = *rec;
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(e.font);
  if (msg == WM_ERASEBKGND) return 1;  // the painter fills everything
  HWND combo = combo_of_edit(hwnd);
  switch (msg) {
    case WM_CREATE:
      if (e.vscroll) ensure_visible(hwnd, e);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      auto* m = reinterpret_cast<const MSG*>(lp);
      const bool key = m && m->message == WM_KEYDOWN;
      if (multiline(hwnd)) {
        code |= DLGC_WANTALLKEYS;
        if (key && (m->wParam == VK_ESCAPE || m->wParam == VK_TAB ||
                    (m->wParam == VK_RETURN && !(style_of(hwnd) & ES_WANTRETURN))))
          code &= ~DLGC_WANTALLKEYS;
      }
      if (combo && key && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE) && combo_dropped(combo))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lp);
      e.text = text ? text : u"";
      if (!multiline(hwnd)) {
        auto cut = e.text.find_first_of(u"\r\n");
        if (cut != std::u16string::npos) e.text.resize(cut);
      }
      e.anchor = e.caret = 0;
      e.scroll_x = 0;
      e.first_line = 0;
      e.can_undo = e.typing = e.modified = false;
      sync_window_text(hwnd, e);
      ensure_visible(hwnd, e);
      redraw(hwnd);
      notify_change(hwnd);
      return TRUE;
    }
    case WM_SETFONT:
      e.font = reinterpret_cast<HFONT>(wp);
      ensure_visible(hwnd, e);
      if (LOWORD(lp)) redraw(hwnd);
      return 0;
    case WM_SIZE:
      ensure_visible(hwnd, e);
      redraw(hwnd);
      return 0;
    case WM_ENABLE:
      redraw(hwnd);
      return 0;
    case WM_NCPAINT:
      paint_frame(hwnd, e);
      return 0;
    case WM_PAINT: {
      paint_client(hwnd, [&](HDC dc) { paint(hwnd, e, dc); });
      paint_frame(hwnd, e);
      return 0;
    }
    case WM_SETFOCUS:
      e.focused = true;
      redraw(hwnd);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
      notify_parent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.focused = false;
      e.selecting = false;
      redraw(hwnd);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
      notify_parent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      if (!IsWindow(hwnd)) return 0;
      std::size_t p = pos_from_point(hwnd, e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      move_caret(hwnd, e, p, wp & MK_SHIFT);
      e.selecting = true;
      SetCapture(hwnd);
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      std::size_t p = pos_from_point(hwnd, e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      std::size_t a = p, b = p;
      while (a > 0 && word_unit(e.text[a - 1])) --a;
      while (b < e.text.size() && word_unit(e.text[b])) ++b;
      e.anchor = snap(e.text, a);
      move_caret(hwnd, e, b, true);
      offer_primary_selection(hwnd, e);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e.selecting)
        move_caret(hwnd, e, pos_from_point(hwnd, e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
      return 0;
    case WM_LBUTTONUP:
      if (e.selecting) {
        e.selecting = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        offer_primary_selection(hwnd, e);
      }
      return 0;
    case WM_MBUTTONUP:
      paste_primary_selection(hwnd, e, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_CAPTURECHANGED:
      e.selecting = false;
      return 0;
    case WM_KEYDOWN:
      if (combo && combo_wants_key(combo, wp)) return SendMessageW(combo, msg, wp, lp);
      key_down(hwnd, e, wp);
      if (GetKeyState(VK_SHIFT) < 0) offer_primary_selection(hwnd, e);
      return 0;
    case WM_SYSKEYDOWN:
      if (combo && combo_wants_key(combo, wp)) return SendMessageW(combo, msg, wp, lp);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      if (combo && (wp == u'\r' || wp == 0x1B)) return 0;
      char_typed(hwnd, e, static_cast<char16_t>(wp));
      return 0;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
      if (!multiline(hwnd)) return 0;
      HDC dc = measure_dc(hwnd, e.font);
      metrics m = metrics_of(hwnd, e, dc);
      release_measure_dc(hwnd, dc);
      int vis = visible_lines(m);
      int lines = static_cast<int>(lines_of(hwnd, e).size());
      int first = e.first_line;
      if (msg == WM_MOUSEWHEEL) {
        first -= 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
      } else {
        switch (LOWORD(wp)) {
          case SB_LINEUP:
            --first;
            break;
          case SB_LINEDOWN:
            ++first;
            break;
          case SB_PAGEUP:
            first -= vis;
            break;
          case SB_PAGEDOWN:
            first += vis;
            break;
          case SB_TOP:
            first = 0;
            break;
          case SB_BOTTOM:
            first = lines;
            break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: {
            SCROLLINFO si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(hwnd, SB_VERT, &si);
            first = si.nTrackPos;
            break;
          }
          default:
            return 0;
        }
      }
      first = std::clamp(first, 0, std::max(0, lines - vis));
      if (first != e.first_line) {
        e.first_line = first;
        update_scroll_bar(hwnd, e, m);
        redraw(hwnd);
        notify_parent(hwnd, EN_VSCROLL);
      }
      return 0;
    }
    case EM_GETSEL: {
      auto s = static_cast<DWORD>(std::min(e.anchor, e.caret)),
           t = static_cast<DWORD>(std::max(e.anchor, e.caret));
      if (auto* p = reinterpret_cast<DWORD*>(wp)) *p = s;
      if (auto* p = reinterpret_cast<DWORD*>(lp)) *p = t;
      return (s > 0xFFFF || t > 0xFFFF) ? -1 : MAKELRESULT(s, t);
    }
    case EM_SETSEL: {
      auto start = static_cast<long long>(static_cast<int>(wp)),
           end = static_cast<long long>(static_cast<int>(lp));
      if (start == -1) {
        e.anchor = e.caret;
      } else {
        auto size = static_cast<long long>(e.text.size());
        if (start < 0 || start > size) start = size;
        if (end < 0 || end > size) end = size;
        e.anchor = snap(e.text, static_cast<std::size_t>(start));
        e.caret = snap(e.text, static_cast<std::size_t>(end));
      }
      e.typing = false;
      ensure_visible(hwnd, e);
      redraw(hwnd);
      return 0;
    }
    case EM_REPLACESEL: {
      auto* text = reinterpret_cast<LPCWSTR>(lp);
      e.typing = false;
      replace_selection(hwnd, e, text ? text : u"", false, wp != 0);
      return 0;
    }
    case EM_LIMITTEXT:
      e.limit = wp == 0 ? default_limit : std::min<std::size_t>(wp, default_limit);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e.limit);
    case EM_SETREADONLY: {
      DWORD style = style_of(hwnd);
      SetWindowLongPtrW(hwnd, GWL_STYLE, wp ? (style | ES_READONLY) : (style & ~ES_READONLY));
      redraw(hwnd);
      return TRUE;
    }
    case EM_SETCUEBANNER: {
      if (multiline(hwnd)) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lp);
      e.cue = text ? text : u"";
      e.cue_when_focused = wp != 0;
      redraw(hwnd);
      return TRUE;
    }
    case EM_GETCUEBANNER: {
      auto* buffer = reinterpret_cast<LPWSTR>(wp);
      int size = static_cast<int>(lp);
      if (buffer == nullptr || size <= 0) return FALSE;
      std::size_t n = std::min(e.cue.size(), static_cast<std::size_t>(size - 1));
      std::copy_n(e.cue.data(), n, buffer);
      buffer[n] = 0;
      return TRUE;
    }
    case EM_GETMODIFY:
      return e.modified;
    case EM_SETMODIFY:
      e.modified = wp != 0;
      return 0;
    case EM_CANUNDO:
      return e.can_undo;
    case EM_EMPTYUNDOBUFFER:
      e.can_undo = false;
      e.undo_text.clear();
      return 0;
    case EM_UNDO:
    case WM_UNDO: {
      bool could = e.can_undo;
      undo(hwnd, e);
      return could;
    }
    case WM_CUT:
      cut(hwnd, e);
      return 0;
    case WM_COPY:
      copy(hwnd, e);
      return 0;
    case WM_PASTE:
      paste(hwnd, e);
      return 0;
    case WM_CLEAR:
      if (!(style_of(hwnd) & ES_READONLY) && e.anchor != e.caret) erase_range(hwnd, e, e.anchor, e.caret);
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(lines_of(hwnd, e).size());
    case EM_GETFIRSTVISIBLELINE:
      return e.first_line;
    case EM_LINEINDEX: {
      auto lines = lines_of(hwnd, e);
      long long line =
          static_cast<int>(wp) == -1 ? static_cast<long long>(line_of(lines, e.caret)) : static_cast<int>(wp);
      if (line < 0 || line >= static_cast<long long>(lines.size())) return -1;
      return static_cast<LRESULT>(lines[static_cast<std::size_t>(line)].begin);
    }
    case EM_LINEFROMCHAR: {
      auto lines = lines_of(hwnd, e);
      std::size_t pos = static_cast<int>(wp) < 0 ? e.caret : std::min<std::size_t>(wp, e.text.size());
      return static_cast<LRESULT>(line_of(lines, pos));
    }
    case EM_LINELENGTH: {
      auto lines = lines_of(hwnd, e);
      std::size_t pos = static_cast<int>(wp) < 0 ? e.caret : std::min<std::size_t>(wp, e.text.size());
      std::size_t line = line_of(lines, pos);
      return static_cast<LRESULT>(lines[line].end - lines[line].begin);
    }
    case EM_GETLINE: {
      auto lines = lines_of(hwnd, e);
      auto* buffer = reinterpret_cast<LPWSTR>(lp);
      if (buffer == nullptr || wp >= lines.size()) return 0;
      std::size_t room = static_cast<WORD>(buffer[0]);
      std::size_t begin = lines[wp].begin, n = std::min(lines[wp].end - begin, room);
      std::copy_n(e.text.data() + begin, n, buffer);
      return static_cast<LRESULT>(n);
    }
    case EM_SCROLLCARET:
      ensure_visible(hwnd, e);
      redraw(hwnd);
      return TRUE;
    case EM_LINESCROLL:
      if (!multiline(hwnd)) return FALSE;
      e.first_line = std::clamp<int>(e.first_line + static_cast<int>(lp), 0,
                                     static_cast<int>(lines_of(hwnd, e).size()) - 1);
      redraw(hwnd);
      return TRUE;
    case EM_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (r == nullptr) return 0;
      HDC dc = measure_dc(hwnd, e.font);
      *r = metrics_of(hwnd, e, dc).area;
      release_measure_dc(hwnd, dc);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

WNDPROC edit_window_proc() { return edit_proc; }

}  // namespace tess::controls
