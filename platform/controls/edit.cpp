/*
 * Implements a text edit control, single-line or multi-line, that does its own editing, wrapping,
 * scrolling, undo and painting. Window messages go through handler_for to small handlers, which
 * work on the `edit` record of the window. Typing, pasting and deleting meet in replace_selection,
 * which changes the text, updates the copy held by DefWindowProcW, brings the caret into view,
 * asks for a repaint and only then notifies the parent; undo and WM_SETTEXT write the text
 * themselves but keep that order. The line layout is not stored: lines_of computes it afresh for
 * painting, hit testing and caret movement, so these agree as long as they measure with the same
 * font. A notification may destroy the window, so window work belongs before it or behind an
 * IsWindow test.
 */
#include "platform/controls/edit.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/controls/detail/balloon_tip.hpp"
#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/combo_link.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/controls/detail/control_proc.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/input.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/timers.hpp"

namespace tess::controls {
namespace {

// The longest text in UTF-16 units when no limit is set, and the cap on what EM_LIMITTEXT can ask
// for.
constexpr std::size_t default_limit = 0x7FFFFFFE;

// The state of one control. Positions are indices of UTF-16 units in `text`. The anchor is the
// fixed end of the selection and the caret the moving one, so either may be the larger; code that
// slices the text takes their minimum and maximum first. Equal values mean that nothing is
// selected.
struct edit {
  std::u16string text;
  std::size_t anchor = 0, caret = 0;
  std::size_t limit = default_limit;
  bool focused = false;
  bool modified = false;
  bool selecting = false;
  bool vscroll = false;  // created with WS_VSCROLL: the bar stays, disabled when not needed
  // Hint painted in gray while the text is empty; without cue_when_focused it disappears as soon
  // as the edit has the focus.
  std::u16string cue;
  bool cue_when_focused = false;
  bool can_undo = false;
  bool typing = false;  // the last change was typing that undo groups with the next
  // One level of undo: the text and selection from before the last undoable change. undo swaps
  // them with the current ones.
  std::u16string undo_text;
  std::size_t undo_anchor = 0, undo_caret = 0;
  // scroll_x is in pixels. first_line is an index into the result of lines_of, so it counts
  // wrapped lines, not line breaks.
  int scroll_x = 0;
  int first_line = 0;
  // Borrowed from the sender of WM_SETFONT and not deleted here; null until one is set.
  // control_proc reads it to answer WM_GETFONT.
  HFONT font = nullptr;
  bool caret_shown = true;  // the blinking caret's phase
  HWND balloon = nullptr;   // EM_SHOWBALLOONTIP
};

// The balloon may already have been destroyed by other means, so the handle is tested first.
// Clearing it makes a second call do nothing.
void hide_balloon(edit& e) {
  if (e.balloon != nullptr && IsWindow(e.balloon)) DestroyWindow(e.balloon);
  e.balloon = nullptr;
}

constexpr UINT_PTR caret_timer = 1;
constexpr UINT caret_blink_ms = 530;  // the desktop's usual caret blink period

// Shows the caret and starts its blink period again (after input, so it stays put while typing).
void restart_blink(HWND hwnd, edit& e) {
  // Setting a timer whose id is already running replaces it, so a full period passes before the
  // caret next disappears. Without the focus no timer is started, as no caret is painted then.
  e.caret_shown = true;
  if (e.focused) SetTimer(hwnd, caret_timer, caret_blink_ms, nullptr);
}

// A character above U+FFFF takes two UTF-16 units, a high one followed by a low one: U+1F600 is
// D83D DE00.
bool high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The style is read from the window at each use, so a change such as EM_SETREADONLY counts from
// the next message on.
DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool multiline(HWND hwnd) { return style_of(hwnd) & ES_MULTILINE; }

// Caret positions never fall inside a surrogate pair or a "\r\n".
std::size_t snap(const std::u16string& t, std::size_t p) {
  // The clamp comes first so that the test below can read t[p]. In "a\r\nb" position 2 lies
  // between the two line end units and becomes 1; position 9 becomes 4, the end.
  p = std::min(p, t.size());
  if (p > 0 && p < t.size() && ((high(t[p - 1]) && low(t[p])) || (t[p - 1] == u'\r' && t[p] == u'\n'))) --p;
  return p;
}
// Steps over a surrogate pair or a "\r\n" as one character, and stays at the end of the text when
// already there. prev_pos is its mirror image.
std::size_t next_pos(const std::u16string& t, std::size_t p) {
  if (p >= t.size()) return t.size();
  if (p + 1 < t.size() && ((high(t[p]) && low(t[p + 1])) || (t[p] == u'\r' && t[p + 1] == u'\n')))
    return p + 2;
  return p + 1;
}
// The mirror of next_pos: from 3 in "a\r\nb" it gives 1, and from 0 it stays at 0.
std::size_t prev_pos(const std::u16string& t, std::size_t p) {
  if (p == 0) return 0;
  if (p >= 2 && ((low(t[p - 1]) && high(t[p - 2])) || (t[p - 1] == u'\n' && t[p - 2] == u'\r'))) return p - 2;
  return p - 1;
}
// All units from 0x80 up count as part of a word. This keeps accented letters, other scripts and
// both halves of a surrogate pair inside one run, so a word never breaks within a pair.
bool word_unit(char16_t c) {
  return c >= 0x80 || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
         c == u'_';
}
bool space_unit(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
// Skips blanks to the left, then either one punctuation character or a whole run of word units. In
// "foo, bar" the stops from the end are 5, 3 and 0.
std::size_t word_left(const std::u16string& t, std::size_t p) {
  while (p > 0 && space_unit(t[p - 1])) --p;
  if (p > 0 && !word_unit(t[p - 1])) return prev_pos(t, p);
  while (p > 0 && word_unit(t[p - 1])) --p;
  return snap(t, p);
}
// Passes a word or one punctuation character and then the blanks after it, so it lands where the
// next item starts. In "foo, bar" the stops from 0 are 3, 5 and 8.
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

// The layout measures that painting, hit testing and scrolling share; lh is the height of one line
// in pixels.
struct metrics {
  RECT area;  // where text goes, client coordinates
  int lh;
};

// The DC must already have the control's font selected, because the line height is taken from it.
metrics metrics_of(HWND hwnd, edit& e, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  int lh = line_height(dc);
  int margin = scale(hwnd, 2);
  RECT area{rc.left + margin, rc.top, rc.right - margin, rc.bottom};
  if (!multiline(hwnd)) {
    // A single line is centred vertically: a height of 30 with a line height of 16 puts the top at
    // 7. When the field is lower than the line, the text starts at the top edge instead of above
    // it.
    area.top = rc.top + std::max(0, static_cast<int>(rc.bottom - rc.top - lh) / 2);
  } else {
    area.top += 1;
  }
  (void)e;
  return metrics{area, lh};
}

// A password is shown as one bullet for each UTF-16 unit, not for each character. The shown string
// therefore has the length of the text, and an index into one is valid in the other.
std::u16string display(HWND hwnd, const edit& e) {
  if (!(style_of(hwnd) & ES_PASSWORD)) return e.text;
  return std::u16string(e.text.size(), u'\u25CF');
}

// The lines as shown: split at line ends and, for a multi-line edit without ES_AUTOHSCROLL,
// wrapped at word boundaries to the width.
std::vector<text_line> lines_of(HWND hwnd, const edit& e) {
  const DWORD style = style_of(hwnd);
  // A single-line edit is one line even when empty. The multi-line path also adds at least one
  // line, and callers index the result without testing for an empty list.
  if (!(style & ES_MULTILINE)) return {text_line{0, e.text.size()}};
  const bool wrap = !(style & ES_AUTOHSCROLL);
  // Only wrapping measures text here, so without it no DC is taken.
  HDC dc = wrap ? measure_dc(hwnd, e.font) : nullptr;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const int width = rc.right - rc.left - 2 * scale(hwnd, 2);
  // Widths come from the shown string, since bullets differ in width from the hidden text, while
  // breaks are looked up in the real text.
  const std::u16string shown = display(hwnd, e);
  std::vector<text_line> lines;
  std::size_t begin = 0;
  for (;;) {
    // Each pass handles one paragraph up to a "\n", leaving out a "\r" just before it: "ab\r\ncd"
    // gives [0,2) and [4,6). A text that ends in "\n" gets one more, empty line, where the caret
    // can stand.
    std::size_t nl = e.text.find(u'\n', begin);
    std::size_t hard_end = nl == std::u16string::npos ? e.text.size() : nl;
    if (hard_end > begin && e.text[hard_end - 1] == u'\r') --hard_end;
    std::size_t start = begin;
    while (wrap && width > 0 && start < hard_end &&
           text_width(dc, std::u16string_view(shown).substr(start, hard_end - start)) > width) {
      // The longest run that fits, broken after a space when there is one.
      std::size_t fit = next_pos(e.text, start), space = 0;
      // `fit` starts one character past `start`, so a piece takes at least that character even if
      // it is wider than the field; otherwise the loop around this one would not advance.
      for (std::size_t p = fit; p < hard_end;) {
        std::size_t n = next_pos(e.text, p);
        if (text_width(dc, std::u16string_view(shown).substr(start, n - start)) > width) break;
        // The break goes after the space, which stays at the end of the upper line.
        if (e.text[p] == u' ') space = n;
        fit = p = n;
      }
      // Without a space the word itself is split at the last character that fits. With room for 8
      // equal characters, "hello world" has fit 8 and space 6, so the lines are [0,6) and [6,11).
      std::size_t brk = space > start ? space : fit;
      lines.push_back(text_line{start, brk});
      start = brk;
    }
    lines.push_back(text_line{start, hard_end});
    if (nl == std::u16string::npos) break;
    // After a "\n" at the very end, begin equals the text size; the next search finds nothing and
    // the loop ends with the empty last line.
    begin = nl + 1;
  }
  if (dc) release_measure_dc(hwnd, dc);
  return lines;
}

// Counts whole lines only, and at least one, so that paging still moves in a very low field.
int visible_lines(const metrics& m) {
  return std::max(1, static_cast<int>(m.area.bottom - m.area.top) / m.lh);
}

void update_scroll_bar(HWND hwnd, edit& e, const metrics& m) {
  if (!e.vscroll) return;
  auto lines = lines_of(hwnd, e);
  SCROLLINFO si;
  // SIF_DISABLENOSCROLL greys the bar when all lines fit instead of removing it, which would
  // change the client width and with it the wrapping.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  // nMax is inclusive and the bar stops at nMax - nPage + 1. Ten lines with four visible give nMax
  // 9 and a last position of 6, the same limit ensure_visible uses.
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
  // The caret's x counted from the start of its line, before margin, alignment and scrolling are
  // applied.
  int x = text_width(dc, std::u16string_view(shown).substr(lines[line].begin, e.caret - lines[line].begin));
  int width = m.area.right - m.area.left;
  // Scrolls a quarter of the width further than needed, so that typing at the edge does not scroll
  // at each character. With width 200 and x 210 scroll_x becomes 60, which shows the caret at 150.
  if (x - e.scroll_x > width - 1) e.scroll_x = x - width + width / 4;
  // The same going left, but never past the start of the line: with width 200, x 100 and scroll_x
  // 150 the new scroll_x is 50.
  if (x < e.scroll_x) e.scroll_x = std::max(0, x - width / 4);
  if (multi) {
    int vis = visible_lines(m);
    int l = static_cast<int>(line);
    if (l < e.first_line) e.first_line = l;
    if (l >= e.first_line + vis) e.first_line = l - vis + 1;
    // After lines were deleted or the window grew, this pulls the view back so that no blank rows
    // stay below the last line.
    e.first_line = std::clamp(e.first_line, 0, std::max(0, static_cast<int>(lines.size()) - vis));
    if (l < e.first_line) e.first_line = l;
    update_scroll_bar(hwnd, e, m);
  }
  release_measure_dc(hwnd, dc);
}

// No erase is requested, since the painter fills the whole client area itself.
void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The indent of a line that ES_CENTER or ES_RIGHT gives it while it fits.
int align_offset(HWND hwnd, HDC dc, const metrics& m, std::u16string_view line_text) {
  const DWORD align = style_of(hwnd) & (ES_CENTER | ES_RIGHT);
  if (align == 0) return 0;
  int room = (m.area.right - m.area.left) - text_width(dc, line_text);
  // A line wider than the area starts at the left edge, and scroll_x alone decides which part is
  // seen.
  if (room <= 0) return 0;
  // With 40 pixels to spare, centring indents by 20 and right alignment by 40.
  return align == ES_CENTER ? room / 2 : room;
}

// Gives the caret position nearest to a client point. The point may lie outside the client area,
// as it does during a captured drag.
std::size_t pos_from_point(HWND hwnd, edit& e, POINT pt) {
  HDC dc = measure_dc(hwnd, e.font);
  metrics m = metrics_of(hwnd, e, dc);
  const bool multi = multiline(hwnd);
  auto lines = lines_of(hwnd, e);
  auto shown = display(hwnd, e);
  long long row = multi ? e.first_line + (pt.y - m.area.top) / m.lh : 0;
  // Integer division rounds toward zero, so a point just above the area would count as the first
  // visible row. Naming the line above it lets a drag over the top edge scroll up.
  if (pt.y < m.area.top && multi) row = e.first_line - 1;
  std::size_t line =
      static_cast<std::size_t>(std::clamp<long long>(row, 0, static_cast<long long>(lines.size()) - 1));
  std::size_t begin = lines[line].begin, end = lines[line].end;
  // Takes off the same margin, scroll and alignment that paint adds, so x is relative to the start
  // of the line's text.
  int x = pt.x - m.area.left + e.scroll_x -
          align_offset(hwnd, dc, m, std::u16string_view(shown).substr(begin, end - begin));
  std::size_t best = begin;
  int prev_w = 0;
  for (std::size_t p = begin; p < end;) {
    std::size_t n = next_pos(e.text, p);
    int w = text_width(dc, std::u16string_view(shown).substr(begin, n - begin));
    // The middle of a character decides: if it spans 20 to 30, x 24 puts the caret before it and x
    // 25 after it.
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
  // The parent's handler may have destroyed the control. control_proc's reference keeps the record
  // alive, but the handle can no longer be used.
  if (!IsWindow(hwnd)) return false;
  notify_parent(hwnd, EN_CHANGE);
  return IsWindow(hwnd);
}

// Calls DefWindowProcW directly, because sending WM_SETTEXT would end up in on_settext and reset
// the selection and undo. WM_GETTEXT has no handler here, so the default answers it from this
// copy.
void sync_window_text(HWND hwnd, const edit& e) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
}

// Overwrites the previous snapshot. It must run before the text or the selection is changed.
void save_undo(edit& e) {
  e.undo_text = e.text;
  e.undo_anchor = e.anchor;
  e.undo_caret = e.caret;
  e.can_undo = true;
}

// Replaces the selection. `typed` groups consecutive typing into one undo step and applies the
// ES_NUMBER filter. Returns false when nothing changed.
bool replace_selection(HWND hwnd, edit& e, std::u16string insert, bool typed, bool undoable = true) {
  // ES_READONLY is not tested here. The paths for user input test it themselves, while
  // EM_REPLACESEL may write to a read-only edit.
  const DWORD style = style_of(hwnd);
  if (!(style & ES_MULTILINE)) {
    auto cut = insert.find_first_of(u"\r\n");
    if (cut != std::u16string::npos) insert.resize(cut);
  }
  // One character that is not a digit rejects the whole insertion: pasting "12a" inserts nothing.
  // Text from EM_REPLACESEL comes with `typed` false and is not filtered.
  if (typed && (style & ES_NUMBER) &&
      std::any_of(insert.begin(), insert.end(), [](char16_t c) { return c < u'0' || c > u'9'; }))
    return false;
  if (style & (ES_UPPERCASE | ES_LOWERCASE)) {
    // Only ASCII letters change case, by the distance of 32 between the two alphabets; this leaves
    // the length as it was.
    for (auto& c : insert) {
      if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
  }
  std::size_t s = std::min(e.anchor, e.caret), t = std::max(e.anchor, e.caret);
  // Selected text makes room, since it is about to go. The inner minimum prevents an unsigned wrap
  // when the text is already over the limit, as after WM_SETTEXT: limit 10 with 11 units remaining
  // gives room 0.
  std::size_t room = e.limit - std::min(e.limit, e.text.size() - (t - s));
  bool truncated = false;
  if (insert.size() > room) {
    std::size_t keep = room;
    // If the cut would fall inside a surrogate pair, its first half is dropped as well.
    if (keep > 0 && keep < insert.size() && high(insert[keep - 1]) && low(insert[keep])) --keep;
    insert.resize(keep);
    truncated = true;
  }
  // An empty insertion with a selection is a deletion and goes on. With neither there is no
  // change, but a character refused for lack of room is still reported to the parent.
  if (insert.empty() && s == t) {
    if (truncated) notify_parent(hwnd, EN_MAXTEXT);
    return false;
  }
  // In a run of typing only the first character saves a snapshot, so undo after typing "abc"
  // removes all three. Callers that want a step of their own clear e.typing first.
  if (undoable && !(typed && e.typing)) save_undo(e);
  e.typing = typed;
  e.text.replace(s, t - s, insert);
  // The selection collapses to the end of what was inserted.
  e.anchor = e.caret = s + insert.size();
  e.modified = true;
  // The window text is updated before the parent is notified, so a parent that reads it while
  // handling EN_CHANGE gets the new text.
  sync_window_text(hwnd, e);
  ensure_visible(hwnd, e);
  redraw(hwnd);
  if (truncated) {
    notify_parent(hwnd, EN_MAXTEXT);
    // Still true, because the text did change even though the window is gone.
    if (!IsWindow(hwnd)) return true;
  }
  notify_change(hwnd);
  return true;
}

// Deletes by selecting the range and replacing it with nothing; from and to may come in either
// order. Clearing typing gives the deletion its own undo step.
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
  // A password edit does not hand its text to the clipboard.
  if ((style_of(hwnd) & ES_PASSWORD) || e.anchor == e.caret) return;
  auto text = selected(e);
  // Fails while another window has the clipboard open; nothing is copied then.
  if (!OpenClipboard(hwnd)) return;
  EmptyClipboard();
  // CF_UNICODETEXT data ends with a null, hence the extra unit.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (auto* p = static_cast<char16_t*>(GlobalLock(block))) {
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(block);
    // Once SetClipboardData succeeds the system owns the block, so it is freed only on failure.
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
      // The block can be larger than its text, so reading stops at the first null, or at the end
      // of the block if there is none.
      text.assign(p, std::find(p, p + n, u'\0'));
      GlobalUnlock(block);
    }
  }
  // Closed before the text is replaced, because that notifies the parent, whose handler may want
  // the clipboard itself.
  CloseClipboard();
  // Makes the paste start a new undo step, while passing `typed` as true below still applies the
  // digit filter.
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
  // Taking the focus notifies the parent, which may destroy this window.
  if (!IsWindow(hwnd)) return;
  // The old selection is dropped, not replaced: the text goes in where the click was.
  e.anchor = e.caret = pos_from_point(hwnd, e, at);
  e.typing = false;
  replace_selection(hwnd, e, *text, true);
}

void cut(HWND hwnd, edit& e) {
  // A password edit refuses to cut, since copy would refuse the text and the deletion would lose
  // it.
  if ((style_of(hwnd) & (ES_READONLY | ES_PASSWORD)) || e.anchor == e.caret) return;
  copy(hwnd, e);
  e.typing = false;
  replace_selection(hwnd, e, u"", false);
}

void undo(HWND hwnd, edit& e) {
  if (!e.can_undo || (style_of(hwnd) & ES_READONLY)) return;
  // Because the states are swapped and can_undo stays set, a second undo brings the change back.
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
  // With `extend` the anchor stays and the selection grows or shrinks; otherwise it collapses onto
  // the caret. The snap lets callers pass a position from plain counting.
  e.caret = snap(e.text, to);
  if (!extend) e.anchor = e.caret;
  // Moving the caret ends a run of typing, so what is typed next gets its own undo step.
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
  // The alignment indent is included, so the target is found under the caret as it is seen, even
  // when centred lines differ in length.
  int x = text_width(dc, text.substr(lines[line].begin, e.caret - lines[line].begin)) +
          align_offset(hwnd, dc, m, text.substr(lines[line].begin, lines[line].end - lines[line].begin));
  release_measure_dc(hwnd, dc);
  // On the first or last line the target is the same line, so the caret stays where it is.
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
      // A plain arrow key with a selection only collapses it, to its left end here and to its
      // right end for VK_RIGHT.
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
      // Home and End work on the shown line, so in wrapped text they stop at the wrap. With Ctrl
      // they go to the ends of the text.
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
        // A page is the number of whole lines in view.
        int vis = visible_lines(metrics_of(hwnd, e, dc));
        release_measure_dc(hwnd, dc);
        move_caret(hwnd, e, vertical_target(hwnd, e, vk == VK_PRIOR ? -vis : vis), shift);
      }
      break;
    case VK_DELETE:
      // Shift+Delete, Ctrl+Insert and Shift+Insert are the older keys for cut, copy and paste. cut
      // and paste test ES_READONLY themselves; plain deletion is tested here.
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
  // Ctrl with a letter arrives as the letter's place in the alphabet: 0x03 is Ctrl+C, 0x16 Ctrl+V,
  // 0x18 Ctrl+X and 0x1A Ctrl+Z.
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
      // Enter is stored as the pair "\r\n", which the position helpers treat as one character.
      if (!readonly && multi) replace_selection(hwnd, e, u"\r\n", true);
      return;
    case u'\t':
      if (!readonly && multi) replace_selection(hwnd, e, u"\t", true);
      return;
    default:
      // Other control characters are ignored, so they never enter the text as invisible units.
      if (ch < 0x20 || readonly) return;
      replace_selection(hwnd, e, std::u16string(1, ch), true);
  }
}

void paint(HWND hwnd, edit& e, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  const DWORD style = style_of(hwnd);
  const bool enabled = IsWindowEnabled(hwnd);
  // A read-only or disabled edit asks the parent for its colours as a static control would.
  auto colours =
      control_colours(hwnd, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  fill(dc, rc, colours.background);
  // Must come before metrics_of, which takes the line height from the font selected in this DC.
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
  // Without the focus the selection is hidden unless ES_NOHIDESEL asks to keep it.
  const bool show_sel = s != t && (e.focused || (style & ES_NOHIDESEL));
  // One row more than the whole lines, for a last line that is only partly visible.
  int vis = visible_lines(m) + 1;
  for (int row = 0; row < vis; ++row) {
    std::size_t line = static_cast<std::size_t>(e.first_line + row);
    if (line >= lines.size()) break;
    std::size_t begin = lines[line].begin, end = lines[line].end;
    int y = m.area.top + row * m.lh;
    int x0 = m.area.left - e.scroll_x +
             align_offset(hwnd, dc, m, std::u16string_view(shown).substr(begin, end - begin));
    // Draws one piece of the line. Both edges are measured from the start of the line, not added
    // up piece by piece, so they fall where the caret and hit testing place them.
    auto run = [&](std::size_t from, std::size_t to, bool sel) {
      if (from >= to) return;
      int xa = x0 + text_width(dc, std::u16string_view(shown).substr(begin, from - begin));
      int xb = x0 + text_width(dc, std::u16string_view(shown).substr(begin, to - begin));
      if (sel) fill(dc, RECT{xa, y, xb, y + m.lh}, palette(colour::selection, colours.dark));
      draw_text(dc, std::u16string_view(shown).substr(from, to - from), RECT{xa, y, xb + 1, y + m.lh}, fmt,
                sel ? palette(colour::selection_text, colours.dark) : text_colour);
    };
    if (show_sel) {
      // Limits the selection to this line. For a line [10,20) and a selection from 5 to 14, a is
      // 10 and b is 14: the first run is empty, 10 to 14 is selected and the rest is plain. On a
      // line outside the selection a equals b, so nothing is highlighted.
      std::size_t a = std::clamp(s, begin, end), b = std::clamp(t, begin, end);
      run(begin, a, false);
      run(a, b, true);
      run(b, end, false);
    } else {
      run(begin, end, false);
    }
    // The caret is painted as part of the text, not by the system, and only while nothing is
    // selected.
    if (e.focused && e.caret_shown && s == t && e.caret >= begin && e.caret <= end) {
      int xc = x0 + text_width(dc, std::u16string_view(shown).substr(begin, e.caret - begin));
      fill(dc, RECT{xc, y, xc + std::max(1, scale(hwnd, 1)), y + m.lh}, colours.text);
    }
  }
}

void paint_frame(HWND hwnd, edit& e) {
  const bool dark = window_dark(hwnd);
  // The border shows the focus, so a focus change has to repaint the frame as well as the client
  // area.
  COLORREF border = e.focused ? palette(colour::focus_border, dark) : palette(colour::border, dark);
  paint_nonclient(hwnd, border, palette(colour::window, dark));
}

using edit_message = control_message<edit>;

// A single-line edit keeps only the text before the first line break.
void cut_at_line_break(HWND hwnd, std::u16string& text) {
  if (multiline(hwnd)) return;
  auto cut = text.find_first_of(u"\r\n");
  if (cut != std::u16string::npos) text.resize(cut);
}

// The coordinates are signed: during a captured drag the pointer can be left of or above the
// control.
POINT point_of(const edit_message& m) { return POINT{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)}; }

LRESULT on_nccreate(const edit_message& m) {
  edit& e = m.rec;
  e.vscroll = style_of(m.hwnd) & WS_VSCROLL;
  auto* cs = reinterpret_cast<CREATESTRUCTW*>(m.lp);
  // The name in the create struct may be a resource ordinal instead of a pointer, and must not be
  // read as a string then.
  if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) e.text = cs->lpszName;
  cut_at_line_break(m.hwnd, e.text);
  // The default handles the original name first; the sync after it replaces that with the text as
  // cut for a single line.
  LRESULT r = m.pass();
  sync_window_text(m.hwnd, e);
  return r;
}

LRESULT on_ncdestroy(const edit_message& m) {
  // The balloon is a window of its own and its handle is kept only in the record, which
  // control_proc drops right after this.
  hide_balloon(m.rec);
  return m.pass();
}

// The caret's foot (the bottom of its line at the caret) in screen pixels, kept inside the
// field's text area.
POINT caret_foot(HWND hwnd, edit& e) {
  HDC dc = measure_dc(hwnd, e.font);
  const metrics m = metrics_of(hwnd, e, dc);
  const auto shown = display(hwnd, e);
  const auto lines = lines_of(hwnd, e);
  const std::size_t line = line_of(lines, e.caret);
  const std::u16string_view text(shown);
  const std::size_t begin = lines[line].begin, end = lines[line].end;
  const int x = m.area.left - e.scroll_x + align_offset(hwnd, dc, m, text.substr(begin, end - begin)) +
                text_width(dc, text.substr(begin, e.caret - begin));
  const int row = std::clamp(static_cast<int>(line) - e.first_line, 0, std::max(0, visible_lines(m) - 1));
  release_measure_dc(hwnd, dc);
  POINT foot{std::clamp<LONG>(x, m.area.left, m.area.right),
             std::min<LONG>(m.area.top + (row + 1) * m.lh, m.area.bottom)};
  ClientToScreen(hwnd, &foot);
  return foot;
}

LRESULT on_showballoontip(const edit_message& m) {
  const auto* tip = reinterpret_cast<const EDITBALLOONTIP*>(m.lp);
  // A size that does not match means a structure of another layout, so its fields are not read.
  if (tip == nullptr || tip->cbStruct != sizeof(EDITBALLOONTIP)) return FALSE;
  // A control has at most one balloon; the old one goes before its handle is overwritten.
  hide_balloon(m.rec);
  m.rec.balloon = show_balloon_tip(m.hwnd, caret_foot(m.hwnd, m.rec), tip->pszTitle ? tip->pszTitle : u"",
                                   tip->pszText ? tip->pszText : u"", tip->ttiIcon);
  return m.rec.balloon != nullptr;
}

LRESULT on_hideballoontip(const edit_message& m) {
  // Looked up before hide_balloon clears the handle, as the answer tells whether a balloon was
  // there.
  const bool shown = m.rec.balloon != nullptr && IsWindow(m.rec.balloon);
  hide_balloon(m.rec);
  return shown;
}

LRESULT on_create(const edit_message& m) {
  // Gives the scroll bar of a multi-line edit its first range and page.
  if (m.rec.vscroll) ensure_visible(m.hwnd, m.rec);
  return 0;
}

LRESULT on_getdlgcode(const edit_message& m) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // Null when the dialog asks in general; otherwise the message it is about to process.
  auto* msg = reinterpret_cast<const MSG*>(m.lp);
  const bool key = msg && msg->message == WM_KEYDOWN;
  if (multiline(m.hwnd)) {
    code |= DLGC_WANTALLKEYS;
    // Escape, Tab and, without ES_WANTRETURN, Enter are left to the dialog, for cancel, moving the
    // focus and the default button.
    if (key && (msg->wParam == VK_ESCAPE || msg->wParam == VK_TAB ||
                (msg->wParam == VK_RETURN && !(style_of(m.hwnd) & ES_WANTRETURN))))
      code &= ~DLGC_WANTALLKEYS;
  }
  HWND combo = combo_of_edit(m.hwnd);
  // While the combo's list is open, Enter and Escape must reach the edit, which can pass them to
  // the combo; otherwise the dialog would act on them.
  if (combo && key && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) && combo_dropped(combo))
    code |= DLGC_WANTALLKEYS;
  return code;
}

LRESULT on_settext(const edit_message& m) {
  edit& e = m.rec;
  auto* text = reinterpret_cast<LPCWSTR>(m.lp);
  e.text = text ? text : u"";
  cut_at_line_break(m.hwnd, e.text);
  // New text starts from scratch: positions into the old text would mean nothing, and undo cannot
  // go back across this. The length limit is not applied.
  e.anchor = e.caret = 0;
  e.scroll_x = 0;
  e.first_line = 0;
  e.can_undo = e.typing = e.modified = false;
  sync_window_text(m.hwnd, e);
  ensure_visible(m.hwnd, e);
  redraw(m.hwnd);
  // The parent is told here too, so a parent that sets the text from its own EN_CHANGE handler
  // comes back into this function.
  notify_change(m.hwnd);
  return TRUE;
}

LRESULT on_setfont(const edit_message& m) {
  m.rec.font = reinterpret_cast<HFONT>(m.wp);
  // Another font changes widths, wrapping and the number of visible lines, so the scroll position
  // is worked out again.
  ensure_visible(m.hwnd, m.rec);
  if (LOWORD(m.lp)) redraw(m.hwnd);
  return 0;
}

LRESULT on_size(const edit_message& m) {
  // The new width may wrap the text differently, and the new height changes the page of the scroll
  // bar.
  ensure_visible(m.hwnd, m.rec);
  redraw(m.hwnd);
  return 0;
}

LRESULT on_ncpaint(const edit_message& m) {
  paint_frame(m.hwnd, m.rec);
  return 0;
}

LRESULT on_paint(const edit_message& m) {
  paint_client(m.hwnd, [&](HDC dc) { paint(m.hwnd, m.rec, dc); });
  paint_frame(m.hwnd, m.rec);
  return 0;
}

LRESULT on_focus(const edit_message& m) {
  edit& e = m.rec;
  // Serves both focus messages, so all that follows depends on this flag.
  e.focused = m.msg == WM_SETFOCUS;
  if (!e.focused) e.selecting = false;
  if (e.focused) {
    restart_blink(m.hwnd, e);
  } else {
    KillTimer(m.hwnd, caret_timer);
    hide_balloon(e);
  }
  redraw(m.hwnd);
  // RDW_FRAME repaints the non-client border too, whose colour depends on the focus.
  RedrawWindow(m.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
  // Comes last because the parent may destroy the window while handling it.
  notify_parent(m.hwnd, e.focused ? EN_SETFOCUS : EN_KILLFOCUS);
  return 0;
}

LRESULT on_timer(const edit_message& m) {
  // Timers with another id are left to the default.
  if (m.wp != caret_timer) return m.pass();
  m.rec.caret_shown = !m.rec.caret_shown;
  redraw(m.hwnd);
  return 0;
}

LRESULT on_lbuttondown(const edit_message& m) {
  SetFocus(m.hwnd);
  // SetFocus notifies the parent, which may have destroyed the window.
  if (!IsWindow(m.hwnd)) return 0;
  hide_balloon(m.rec);
  restart_blink(m.hwnd, m.rec);
  move_caret(m.hwnd, m.rec, pos_from_point(m.hwnd, m.rec, point_of(m)), m.wp & MK_SHIFT);
  m.rec.selecting = true;
  // With the capture, mouse moves keep arriving outside the window, so a drag can scroll the text
  // and the button release is seen.
  SetCapture(m.hwnd);
  return 0;
}

// Selects the word under the pointer.
LRESULT on_lbuttondblclk(const edit_message& m) {
  edit& e = m.rec;
  std::size_t p = pos_from_point(m.hwnd, e, point_of(m));
  // Grows in both directions from the click: in "foo bar" position 5 gives 4 to 7. With no word on
  // either side both stay equal and nothing is selected.
  std::size_t a = p, b = p;
  while (a > 0 && word_unit(e.text[a - 1])) --a;
  while (b < e.text.size() && word_unit(e.text[b])) ++b;
  e.anchor = snap(e.text, a);
  move_caret(m.hwnd, e, b, true);
  offer_primary_selection(m.hwnd, e);
  return 0;
}

LRESULT on_mousemove(const edit_message& m) {
  if (m.rec.selecting) move_caret(m.hwnd, m.rec, pos_from_point(m.hwnd, m.rec, point_of(m)), true);
  return 0;
}

LRESULT on_lbuttonup(const edit_message& m) {
  if (m.rec.selecting) {
    // Cleared before the capture is released, because the release sends WM_CAPTURECHANGED back to
    // this window. The primary selection is offered once, at the end of the drag.
    m.rec.selecting = false;
    if (GetCapture() == m.hwnd) ReleaseCapture();
    offer_primary_selection(m.hwnd, m.rec);
  }
  return 0;
}

LRESULT on_mbuttonup(const edit_message& m) {
  paste_primary_selection(m.hwnd, m.rec, point_of(m));
  return 0;
}

LRESULT on_capturechanged(const edit_message& m) {
  // If another window takes the capture, no button release may follow, so the drag ends here.
  m.rec.selecting = false;
  return 0;
}

LRESULT on_keydown(const edit_message& m) {
  HWND combo = combo_of_edit(m.hwnd);
  // In the edit of a combo box, the combo gets first pick of the keys and its answer is returned.
  if (combo && combo_wants_key(combo, m.wp)) return SendMessageW(combo, m.msg, m.wp, m.lp);
  hide_balloon(m.rec);
  restart_blink(m.hwnd, m.rec);
  key_down(m.hwnd, m.rec, m.wp);
  // A negative state means that the key is down. Shift with a movement key extends the selection,
  // so it is offered as a mouse selection would be.
  if (GetKeyState(VK_SHIFT) < 0) offer_primary_selection(m.hwnd, m.rec);
  return 0;
}

LRESULT on_syskeydown(const edit_message& m) {
  HWND combo = combo_of_edit(m.hwnd);
  // Keys pressed with Alt arrive here. Those the combo does not want go to the default, which
  // handles menu keys and Alt+F4.
  if (combo && combo_wants_key(combo, m.wp)) return SendMessageW(combo, m.msg, m.wp, m.lp);
  return m.pass();
}

LRESULT on_char(const edit_message& m) {
  // Enter and Escape concern the combo as key presses, so the characters they produce are dropped.
  if (combo_of_edit(m.hwnd) && (m.wp == u'\r' || m.wp == 0x1B)) return 0;
  hide_balloon(m.rec);
  restart_blink(m.hwnd, m.rec);
  char_typed(m.hwnd, m.rec, static_cast<char16_t>(m.wp));
  return 0;
}

LRESULT on_scroll(const edit_message& m) {
  if (!multiline(m.hwnd)) return 0;
  edit& e = m.rec;
  HDC dc = measure_dc(m.hwnd, e.font);
  metrics mt = metrics_of(m.hwnd, e, dc);
  release_measure_dc(m.hwnd, dc);
  int vis = visible_lines(mt);
  int lines = static_cast<int>(lines_of(m.hwnd, e).size());
  std::optional<int> first =
      m.msg == WM_MOUSEWHEEL ? e.first_line - 3 * GET_WHEEL_DELTA_WPARAM(m.wp) / WHEEL_DELTA
                             : tess::scroll_request_target(m.hwnd, LOWORD(m.wp), e.first_line, vis, lines);
  if (!first) return 0;
  // Stops when the last page is full, the same limit ensure_visible uses. The caret is not moved
  // and may leave the view.
  int target = std::clamp(*first, 0, std::max(0, lines - vis));
  if (target != e.first_line) {
    e.first_line = target;
    update_scroll_bar(m.hwnd, e, mt);
    redraw(m.hwnd);
    notify_parent(m.hwnd, EN_VSCROLL);
  }
  return 0;
}

LRESULT on_getsel(const edit_message& m) {
  auto s = static_cast<DWORD>(std::min(m.rec.anchor, m.rec.caret)),
       t = static_cast<DWORD>(std::max(m.rec.anchor, m.rec.caret));
  if (auto* p = reinterpret_cast<DWORD*>(m.wp)) *p = s;
  if (auto* p = reinterpret_cast<DWORD*>(m.lp)) *p = t;
  // The packed answer has 16 bits for each end, so larger positions give -1 and the caller must
  // use the two pointers, which receive full values.
  return (s > 0xFFFF || t > 0xFFFF) ? -1 : MAKELRESULT(s, t);
}

LRESULT on_setsel(const edit_message& m) {
  edit& e = m.rec;
  // Going through int keeps a -1 negative even if the caller passed it as a 32-bit value in a
  // wider parameter.
  auto start = static_cast<long long>(static_cast<int>(m.wp)),
       end = static_cast<long long>(static_cast<int>(m.lp));
  // A start of -1 drops the selection and leaves the caret where it is.
  if (start == -1) {
    e.anchor = e.caret;
  } else {
    auto size = static_cast<long long>(e.text.size());
    if (start < 0 || start > size) start = size;
    // A negative or too large end means the end of the text, so 0 and -1 select everything. A
    // start beyond the end is kept in that order, with the caret before the anchor.
    if (end < 0 || end > size) end = size;
    e.anchor = snap(e.text, static_cast<std::size_t>(start));
    e.caret = snap(e.text, static_cast<std::size_t>(end));
  }
  e.typing = false;
  ensure_visible(m.hwnd, e);
  redraw(m.hwnd);
  return 0;
}

LRESULT on_replacesel(const edit_message& m) {
  auto* text = reinterpret_cast<LPCWSTR>(m.lp);
  m.rec.typing = false;
  // wParam tells whether the change can be undone; when it is zero the older snapshot stays as it
  // was.
  replace_selection(m.hwnd, m.rec, text ? text : u"", false, m.wp != 0);
  return 0;
}

LRESULT on_limittext(const edit_message& m) {
  // Zero restores the default. Text already longer than the new limit is not cut; only later
  // insertions are held back.
  m.rec.limit = m.wp == 0 ? default_limit : std::min<std::size_t>(m.wp, default_limit);
  return 0;
}

LRESULT on_getlimittext(const edit_message& m) { return static_cast<LRESULT>(m.rec.limit); }

LRESULT on_setreadonly(const edit_message& m) {
  DWORD style = style_of(m.hwnd);
  // The flag lives in the window style, where the editing code and the painter look it up.
  SetWindowLongPtrW(m.hwnd, GWL_STYLE, m.wp ? (style | ES_READONLY) : (style & ~ES_READONLY));
  redraw(m.hwnd);
  return TRUE;
}

LRESULT on_setcuebanner(const edit_message& m) {
  if (multiline(m.hwnd)) return FALSE;
  auto* text = reinterpret_cast<LPCWSTR>(m.lp);
  m.rec.cue = text ? text : u"";
  m.rec.cue_when_focused = m.wp != 0;
  redraw(m.hwnd);
  return TRUE;
}

LRESULT on_getcuebanner(const edit_message& m) {
  auto* buffer = reinterpret_cast<LPWSTR>(m.wp);
  int size = static_cast<int>(m.lp);
  if (buffer == nullptr || size <= 0) return FALSE;
  // The size counts the terminating null: a size of 5 copies at most 4 units.
  std::size_t n = std::min(m.rec.cue.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(m.rec.cue.data(), n, buffer);
  buffer[n] = 0;
  return TRUE;
}

LRESULT on_getmodify(const edit_message& m) { return m.rec.modified; }

LRESULT on_setmodify(const edit_message& m) {
  m.rec.modified = m.wp != 0;
  return 0;
}

LRESULT on_canundo(const edit_message& m) { return m.rec.can_undo; }

LRESULT on_emptyundobuffer(const edit_message& m) {
  m.rec.can_undo = false;
  m.rec.undo_text.clear();
  return 0;
}

LRESULT on_undo(const edit_message& m) {
  bool could = m.rec.can_undo;
  undo(m.hwnd, m.rec);
  return could;
}

LRESULT on_cut(const edit_message& m) {
  cut(m.hwnd, m.rec);
  return 0;
}

LRESULT on_copy(const edit_message& m) {
  copy(m.hwnd, m.rec);
  return 0;
}

LRESULT on_paste(const edit_message& m) {
  paste(m.hwnd, m.rec);
  return 0;
}

LRESULT on_clear(const edit_message& m) {
  edit& e = m.rec;
  // Deletes without touching the clipboard. The read-only test is needed here because
  // replace_selection has none.
  if (!(style_of(m.hwnd) & ES_READONLY) && e.anchor != e.caret) erase_range(m.hwnd, e, e.anchor, e.caret);
  return 0;
}

LRESULT on_getlinecount(const edit_message& m) {
  // Counts lines as shown, wraps included; an empty text has one line.
  return static_cast<LRESULT>(lines_of(m.hwnd, m.rec).size());
}

LRESULT on_getfirstvisibleline(const edit_message& m) { return m.rec.first_line; }

LRESULT on_lineindex(const edit_message& m) {
  auto lines = lines_of(m.hwnd, m.rec);
  // -1 asks for the line of the caret. A line that does not exist is answered with -1.
  long long line = static_cast<int>(m.wp) == -1 ? static_cast<long long>(line_of(lines, m.rec.caret))
                                                : static_cast<int>(m.wp);
  if (line < 0 || line >= static_cast<long long>(lines.size())) return -1;
  return static_cast<LRESULT>(lines[static_cast<std::size_t>(line)].begin);
}

// The line of the character in wParam (the caret's when negative).
std::size_t line_of_char(const edit_message& m, const std::vector<text_line>& lines) {
  // A position past the end is taken as the end, so it falls on the last line.
  std::size_t pos = static_cast<int>(m.wp) < 0 ? m.rec.caret : std::min<std::size_t>(m.wp, m.rec.text.size());
  return line_of(lines, pos);
}

LRESULT on_linefromchar(const edit_message& m) {
  return static_cast<LRESULT>(line_of_char(m, lines_of(m.hwnd, m.rec)));
}

LRESULT on_linelength(const edit_message& m) {
  auto lines = lines_of(m.hwnd, m.rec);
  // wParam is a character position here, not a line number. The length leaves out the line end.
  std::size_t line = line_of_char(m, lines);
  return static_cast<LRESULT>(lines[line].end - lines[line].begin);
}

LRESULT on_getline(const edit_message& m) {
  auto lines = lines_of(m.hwnd, m.rec);
  auto* buffer = reinterpret_cast<LPWSTR>(m.lp);
  if (buffer == nullptr || m.wp >= lines.size()) return 0;
  // The caller puts the buffer's capacity into its first unit, so it must be read before the copy
  // overwrites it.
  std::size_t room = static_cast<WORD>(buffer[0]);
  std::size_t begin = lines[m.wp].begin, n = std::min(lines[m.wp].end - begin, room);
  // No terminating null is written; the caller goes by the returned length.
  std::copy_n(m.rec.text.data() + begin, n, buffer);
  return static_cast<LRESULT>(n);
}

LRESULT on_scrollcaret(const edit_message& m) {
  ensure_visible(m.hwnd, m.rec);
  redraw(m.hwnd);
  return TRUE;
}

LRESULT on_linescroll(const edit_message& m) {
  if (!multiline(m.hwnd)) return FALSE;
  // Moves by the count in lParam and lets even the last line become the top one, while on_scroll
  // stops at the last full page.
  m.rec.first_line = std::clamp<int>(m.rec.first_line + static_cast<int>(m.lp), 0,
                                     static_cast<int>(lines_of(m.hwnd, m.rec).size()) - 1);
  redraw(m.hwnd);
  return TRUE;
}

LRESULT on_getrect(const edit_message& m) {
  auto* r = reinterpret_cast<RECT*>(m.lp);
  if (r == nullptr) return 0;
  HDC dc = measure_dc(m.hwnd, m.rec.font);
  *r = metrics_of(m.hwnd, m.rec, dc).area;
  release_measure_dc(m.hwnd, dc);
  return 0;
}

// The handlers of the EM_* messages and the clipboard messages.
control_handler<edit> edit_message_handler(UINT msg) {
  // Null sends the message on to DefWindowProcW.
  switch (msg) {
    case EM_GETSEL:
      return on_getsel;
    case EM_SETSEL:
      return on_setsel;
    case EM_REPLACESEL:
      return on_replacesel;
    case EM_LIMITTEXT:
      return on_limittext;
    case EM_GETLIMITTEXT:
      return on_getlimittext;
    case EM_SETREADONLY:
      return on_setreadonly;
    case EM_SETCUEBANNER:
      return on_setcuebanner;
    case EM_GETCUEBANNER:
      return on_getcuebanner;
    case EM_GETMODIFY:
      return on_getmodify;
    case EM_SETMODIFY:
      return on_setmodify;
    case EM_CANUNDO:
      return on_canundo;
    case EM_EMPTYUNDOBUFFER:
      return on_emptyundobuffer;
    case EM_UNDO:
    case WM_UNDO:
      return on_undo;
    case WM_CUT:
      return on_cut;
    case WM_COPY:
      return on_copy;
    case WM_PASTE:
      return on_paste;
    case WM_CLEAR:
      return on_clear;
    case EM_GETLINECOUNT:
      return on_getlinecount;
    case EM_GETFIRSTVISIBLELINE:
      return on_getfirstvisibleline;
    case EM_LINEINDEX:
      return on_lineindex;
    case EM_LINEFROMCHAR:
      return on_linefromchar;
    case EM_LINELENGTH:
      return on_linelength;
    case EM_GETLINE:
      return on_getline;
    case EM_SCROLLCARET:
      return on_scrollcaret;
    case EM_LINESCROLL:
      return on_linescroll;
    case EM_GETRECT:
      return on_getrect;
    case EM_SHOWBALLOONTIP:
      return on_showballoontip;
    case EM_HIDEBALLOONTIP:
      return on_hideballoontip;
    default:
      return nullptr;
  }
}

control_handler<edit> handler_for(UINT msg) {
  // Covers lifetime, painting and input; anything else is looked up among the edit messages.
  // WM_GETFONT and WM_ERASEBKGND never get here, as control_proc answers them first.
  switch (msg) {
    case WM_NCCREATE:
      return on_nccreate;
    case WM_NCDESTROY:
      return on_ncdestroy;
    case WM_CREATE:
      return on_create;
    case WM_GETDLGCODE:
      return on_getdlgcode;
    case WM_SETTEXT:
      return on_settext;
    case WM_SETFONT:
      return on_setfont;
    case WM_SIZE:
      return on_size;
    case WM_ENABLE:
      return invalidate_only<edit>;
    case WM_NCPAINT:
      return on_ncpaint;
    case WM_PAINT:
      return on_paint;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return on_focus;
    case WM_TIMER:
      return on_timer;
    case WM_LBUTTONDOWN:
      return on_lbuttondown;
    case WM_LBUTTONDBLCLK:
      return on_lbuttondblclk;
    case WM_MOUSEMOVE:
      return on_mousemove;
    case WM_LBUTTONUP:
      return on_lbuttonup;
    case WM_MBUTTONUP:
      return on_mbuttonup;
    case WM_CAPTURECHANGED:
      return on_capturechanged;
    case WM_KEYDOWN:
      return on_keydown;
    case WM_SYSKEYDOWN:
      return on_syskeydown;
    case WM_CHAR:
      return on_char;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
      return on_scroll;
    default:
      return edit_message_handler(msg);
  }
}

}  // namespace

// The shared procedure, bound at compile time to this record type and this table of handlers.
WNDPROC edit_window_proc() { return control_proc<edit, handler_for>; }

}  // namespace tess::controls
