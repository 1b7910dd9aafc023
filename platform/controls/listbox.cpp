/*
 * Implements the window procedures for a standalone list box and for the popup list of a combo
 * box, both working on one listbox record per message. Messages go through handler_for, and LB_*
 * messages on to list_message_handler, to small handlers that change the record and then call
 * update_scroll and redraw. Mouse and keyboard input ends in user_select or multiple_select, which
 * can notify the parent, while LB_* requests change the selection silently. Painting reads the
 * same record and either draws the rows or asks the parent to draw them. Parent callbacks may
 * destroy the window, so notifications come last or are followed by an IsWindow check.
 */
#include "platform/controls/listbox.hpp"

#include <algorithm>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/controls/detail/classes.hpp"
#include "platform/controls/detail/combo_link.hpp"
#include "platform/controls/detail/common.hpp"
#include "platform/controls/detail/control_proc.hpp"
#include "platform/controls/owner_draw.hpp"
#include "platform/window/input.hpp"
#include "platform/window/scrollbar.hpp"

namespace tess::controls {
namespace {

struct item {
  std::u16string text;
  // The caller's value for the item. In an owner-drawn list without LBS_HASSTRINGS it holds what
  // was passed as the string, and text stays empty.
  LPARAM data = 0;
  bool selected = false;  // lists with LBS_MULTIPLESEL or LBS_EXTENDEDSEL
};

// State behind one list. Item positions are zero-based and -1 means none, so code that inserts or
// erases items has to shift sel along with them.
struct listbox {
  std::vector<item> items;
  int sel = -1;     // the selection; in multiple-selection lists the caret (focus) item
  int anchor = -1;  // where a Shift selection of an LBS_EXTENDEDSEL list starts
  // Index of the first visible item. update_scroll keeps it within range, so assign it through
  // set_top or call update_scroll afterwards.
  int top = 0;
  // Filled by LB_SETITEMHEIGHT or by the parent's WM_MEASUREITEM answer. Once it is above zero the
  // font no longer affects the row height.
  int item_height = 0;  // 0: from the font
  bool focused = false;
  // Set by a press in the list and cleared on release or loss of capture. A standalone list
  // follows the mouse while it is set; a popup list accepts a release only if it is set.
  bool tracking = false;
  // Copied from WS_VSCROLL in WM_NCCREATE. Unlike the LBS_* styles, which are read afresh on each
  // use, later changes of that style bit are not noticed here.
  bool vscroll = false;
  bool combo_list = false;
  bool scrolling = false;  // a combo box's list tracks its scroll bar
  std::u16string typed;    // type-to-select prefix
  // Message time of the last typed character, in milliseconds; type_select uses it to decide when
  // a new prefix begins.
  LONG typed_time = 0;
  HFONT font = nullptr;
};

DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
bool multiple(HWND hwnd) { return style_of(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
bool owner_drawn(HWND hwnd) { return style_of(hwnd) & LBS_OWNERDRAWFIXED; }

// The item height the parent gives an owner-drawn list (WM_MEASUREITEM); 0 when it gives none.
int measured_height(HWND hwnd) {
  MEASUREITEMSTRUCT mi;
  mi.CtlType = ODT_LISTBOX;
  mi.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd, GWL_ID));
  SendMessageW(GetParent(hwnd), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  // Capped at 255, the same upper limit that LB_SETITEMHEIGHT enforces.
  return static_cast<int>(std::min<UINT>(mi.itemHeight, 255));
}

// Takes the stored height first, then the parent's answer for an owner-drawn list, then the font.
// Only the parent's answer is stored; the font height is computed on every call, so a new font
// takes effect without resetting anything.
int item_height(HWND hwnd, listbox& l) {
  if (l.item_height == 0 && owner_drawn(hwnd)) l.item_height = measured_height(hwnd);
  if (l.item_height > 0) return l.item_height;
  HDC dc = measure_dc(hwnd, l.font);
  int h = line_height(dc) + scale(hwnd, 2);
  release_measure_dc(hwnd, dc);
  return h;
}

int visible_count(HWND hwnd, listbox& l) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // Counts whole rows only, and at least one so that paging and scrolling still work in a very
  // short window. A client height of 105 with rows of 20 gives 5.
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / item_height(hwnd, l));
}

int count(const listbox& l) { return static_cast<int>(l.items.size()); }

// Brings top back into range and then mirrors it to the scroll bar. Call it after any change to
// the item count, row height or window size, since each of them moves the limit for top.
void update_scroll(HWND hwnd, listbox& l) {
  int vis = visible_count(hwnd, l);
  // The last page stays full: with 10 items and 4 visible rows top can reach 6, and a list shorter
  // than the window is held at 0.
  l.top = std::clamp(l.top, 0, std::max(0, count(l) - vis));
  if (!l.vscroll) return;
  SCROLLINFO si;
  si.fMask =
      SIF_RANGE | SIF_PAGE | SIF_POS | ((style_of(hwnd) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
  si.nMin = 0;
  // The range is inclusive, so the maximum is the last index rather than the count.
  si.nMax = std::max(0, count(l) - 1);
  si.nPage = static_cast<UINT>(vis);
  si.nPos = l.top;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Erasing is not requested because paint fills the whole client area itself.
void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// Accepts any value, since update_scroll clamps it. Callers such as scroll and on_mousewheel rely
// on this and do no range check of their own.
void set_top(HWND hwnd, listbox& l, int top) {
  l.top = top;
  update_scroll(hwnd, l);
  redraw(hwnd);
}

// Scrolls by the least amount that shows the item whole. With 4 visible rows and top at 0, index 6
// sets top to 3, so the item becomes the bottom row.
void ensure_visible(HWND hwnd, listbox& l, int index) {
  if (index < 0) return;
  int vis = visible_count(hwnd, l);
  if (index < l.top)
    set_top(hwnd, l, index);
  else if (index >= l.top + vis)
    set_top(hwnd, l, index - vis + 1);
}

// Changes the selection without telling the parent; user_select adds the notification. An index
// out of range clears the selection, and picking the current item again does nothing, not even
// scroll it into view.
void select(HWND hwnd, listbox& l, int index) {
  if (index < -1 || index >= count(l)) index = -1;
  if (index == l.sel) return;
  l.sel = index;
  ensure_visible(hwnd, l, index);
  redraw(hwnd);
}

// A user selection: LBN_SELCHANGE for LBS_NOTIFY lists (a combo box's list tells its combo).
void user_select(HWND hwnd, listbox& l, int index) {
  index = std::clamp(index, 0, count(l) - 1);
  if (count(l) == 0 || index == l.sel) return;
  select(hwnd, l, index);
  // The notification is the last step because the parent's handler may destroy the window; nothing
  // may use the record after it without checking the window again.
  if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, LBN_SELCHANGE);
}

// Adds one item and returns its final index. An index of -1 appends, while any other value out of
// range returns LB_ERR and leaves the list unchanged.
int insert(HWND hwnd, listbox& l, int index, LPCWSTR text, bool sorted) {
  // Without LBS_HASSTRINGS an owner-drawn item has no text to compare, so sorting is switched off
  // and the given index is used.
  sorted = sorted && !(owner_drawn(hwnd) && !(style_of(hwnd) & LBS_HASSTRINGS));
  item it;
  if (owner_drawn(hwnd) && !(style_of(hwnd) & LBS_HASSTRINGS)) {
    it.data = reinterpret_cast<LPARAM>(text);  // the item is the caller's value
  } else {
    it.text = text ? text : u"";
  }
  if (sorted) {
    // The binary search needs the items to be in this order already. Among equal strings the new
    // one goes after the existing ones.
    auto pos = std::upper_bound(
        l.items.begin(), l.items.end(), it.text,
        [](const std::u16string& t, const item& x) { return compare_no_case(t, x.text) < 0; });
    index = static_cast<int>(pos - l.items.begin());
  } else if (index < 0 || index > count(l)) {
    if (index != -1) return static_cast<int>(LB_ERR);
    index = count(l);
  }
  l.items.insert(l.items.begin() + index, std::move(it));
  // Keeps sel on the same item: with item 2 selected, inserting at 2 or earlier makes it 3, and
  // inserting at 3 leaves it. An empty selection of -1 is never shifted, as index is at least 0
  // here.
  if (l.sel >= index) ++l.sel;
  update_scroll(hwnd, l);
  redraw(hwnd);
  return index;
}

// Case-insensitive search from after `start` (-1: from the beginning), wrapping.
int find(const listbox& l, int start, LPCWSTR text, bool exact) {
  if (text == nullptr || l.items.empty()) return static_cast<int>(LB_ERR);
  std::u16string_view wanted(text);
  int n = count(l);
  // The start item itself is tried last. With 5 items and start 3 the order is 4, 0, 1, 2, 3; an
  // index past the end searches from the beginning.
  int first = (start < 0 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; ++k) {
    const auto& t = l.items[static_cast<std::size_t>((first + k) % n)].text;
    if (exact ? compare_no_case(t, wanted) == 0 : starts_with_no_case(t, wanted)) return (first + k) % n;
  }
  return static_cast<int>(LB_ERR);
}

// Can return an index past the last item, or one above top when a captured drag leaves the window
// upwards, so callers have to check or clamp it. With rows of 20 and top at 5, y = 45 gives 7 and
// y = -25 gives 4.
int index_at(HWND hwnd, listbox& l, POINT pt) {
  return l.top + static_cast<int>(pt.y) / item_height(hwnd, l);
}

// WM_DRAWITEM to the parent for one item of an owner-drawn list.
void draw_item(HWND hwnd, const listbox& l, HDC dc, int index, RECT r, bool selected) {
  DRAWITEMSTRUCT di;
  di.CtlType = ODT_LISTBOX;
  di.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd, GWL_ID));
  di.itemID = static_cast<UINT>(index);
  di.itemAction = ODA_DRAWENTIRE;
  // The focus state goes to the item at sel, which in a multiple-selection list is the caret and
  // need not be selected.
  di.itemState = (selected ? ODS_SELECTED : 0) | (index == l.sel && l.focused ? ODS_FOCUS : 0) |
                 (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  di.hwndItem = hwnd;
  di.hDC = dc;
  di.rcItem = r;
  di.itemData = static_cast<ULONG_PTR>(l.items[static_cast<std::size_t>(index)].data);
  SendMessageW(GetParent(hwnd), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

void paint(HWND hwnd, listbox& l, HDC dc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  auto colours = control_colours(hwnd, dc, WM_CTLCOLORLISTBOX);
  fill(dc, rc, colours.background);
  SelectObject(dc, font_or_default(hwnd, l.font));
  int h = item_height(hwnd, l);
  const bool enabled = IsWindowEnabled(hwnd);
  // Goes on until a row starts below the client area, so a partly visible last row is drawn too,
  // although visible_count leaves it out.
  for (int i = l.top, y = 0; i < count(l) && y < rc.bottom; ++i, y += h) {
    RECT r{rc.left, y, rc.right, y + h};
    const auto& entry = l.items[static_cast<std::size_t>(i)];
    // Multiple-selection lists go by each item's own flag, others by sel. LBS_NOSEL suppresses the
    // highlight but does not stop sel from changing.
    const bool selected = (multiple(hwnd) ? entry.selected : i == l.sel) && !(style_of(hwnd) & LBS_NOSEL);
    if (owner_drawn(hwnd)) {
      draw_item(hwnd, l, dc, i, r, selected);
      // The parent draws everything in the row, including the highlight and focus mark, so the
      // standard drawing below is skipped.
      continue;
    }
    if (selected) fill(dc, r, palette(colour::selection, colours.dark));
    RECT tr = r;
    tr.left += scale(hwnd, 2);
    COLORREF c = !enabled   ? palette(colour::gray_text, colours.dark)
                 : selected ? palette(colour::selection_text, colours.dark)
                            : colours.text;
    draw_text(dc, l.items[static_cast<std::size_t>(i)].text, tr,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, c);
    if (i == l.sel && l.focused && !l.combo_list && !focus_cues_hidden(hwnd))
      dotted_frame(dc, r, palette(colour::selection_text, colours.dark));
  }
}

// Selects the items from `from` to `to` and no others, or toggles one item; LBN_SELCHANGE.
void select_range(HWND hwnd, listbox& l, int from, int to) {
  // The two ends may come in either order, because a Shift selection can run upwards from the
  // anchor.
  const int lo = std::min(from, to), hi = std::max(from, to);
  for (int i = 0; i < count(l); ++i) l.items[static_cast<std::size_t>(i)].selected = i >= lo && i <= hi;
  redraw(hwnd);
}
void notify_selection(HWND hwnd) {
  if (style_of(hwnd) & LBS_NOTIFY) notify_parent(hwnd, LBN_SELCHANGE);
}

// A click or key on item `index` of a multiple-selection list: LBS_MULTIPLESEL toggles it;
// LBS_EXTENDEDSEL selects it alone, toggles it with Ctrl, or selects from the anchor with Shift.
void multiple_select(HWND hwnd, listbox& l, int index, bool toggle, bool range) {
  if (index < 0 || index >= count(l)) return;
  auto& entry = l.items[static_cast<std::size_t>(index)];
  if ((style_of(hwnd) & LBS_MULTIPLESEL) || toggle) {
    entry.selected = !entry.selected;
    l.anchor = index;
  } else if (range) {
    // The anchor is left in place, so further Shift selections pivot on the same item. With the
    // anchor at 3, Shift on 6 selects 3 to 6, and then Shift on 1 selects 1 to 3. With no anchor
    // yet, only the item itself is selected.
    select_range(hwnd, l, l.anchor < 0 ? index : l.anchor, index);
  } else {
    select_range(hwnd, l, index, index);
    l.anchor = index;
  }
  l.sel = index;
  ensure_visible(hwnd, l, index);
  redraw(hwnd);
  notify_selection(hwnd);
}

// Keys of a multiple-selection list: the arrows move the caret (and the selection of an
// LBS_EXTENDEDSEL list, from the anchor with Shift); Space toggles the caret's item.
void multiple_key_down(HWND hwnd, listbox& l, WPARAM vk) {
  if (count(l) == 0) return;
  // With no caret yet the keys act as if it were on the first item, so Space toggles item 0 and
  // Down moves to item 1.
  const int vis = visible_count(hwnd, l), cur = std::max(0, l.sel);
  int target = cur;
  switch (vk) {
    case VK_SPACE:
      multiple_select(hwnd, l, cur, true, false);
      return;
    case VK_UP:
      target = cur - 1;
      break;
    case VK_DOWN:
      target = cur + 1;
      break;
    case VK_PRIOR:
      // Paging moves one row less than a page, so one item stays in view as context: with 5
      // visible rows the caret moves by 4.
      target = cur - (vis - 1);
      break;
    case VK_NEXT:
      target = cur + (vis - 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count(l) - 1;
      break;
    default:
      return;
  }
  target = std::clamp(target, 0, count(l) - 1);
  // GetKeyState is negative while a key is held. Without Ctrl an LBS_EXTENDEDSEL list selects as
  // the caret moves; with Ctrl, or in an LBS_MULTIPLESEL list, only the caret moves and the parent
  // is not notified.
  if ((style_of(hwnd) & LBS_EXTENDEDSEL) && GetKeyState(VK_CONTROL) >= 0) {
    multiple_select(hwnd, l, target, false, GetKeyState(VK_SHIFT) < 0);
    return;
  }
  l.sel = target;
  ensure_visible(hwnd, l, target);
  redraw(hwnd);
}

// Computes a target that may lie outside the list and leaves the clamping to user_select, so Up on
// the first item or Down on the last changes nothing. With no selection, both Up and Down pick
// item 0.
void key_down(HWND hwnd, listbox& l, WPARAM vk) {
  if (multiple(hwnd)) {
    multiple_key_down(hwnd, l, vk);
    return;
  }
  int vis = visible_count(hwnd, l);
  int cur = l.sel < 0 ? -1 : l.sel;
  switch (vk) {
    case VK_UP:
      user_select(hwnd, l, cur < 0 ? 0 : cur - 1);
      break;
    case VK_DOWN:
      user_select(hwnd, l, cur + 1);
      break;
    case VK_PRIOR:
      user_select(hwnd, l, cur - (vis - 1));
      break;
    case VK_NEXT:
      user_select(hwnd, l, cur + (vis - 1));
      break;
    case VK_HOME:
      user_select(hwnd, l, 0);
      break;
    case VK_END:
      user_select(hwnd, l, count(l) - 1);
      break;
    default:
      break;
  }
}

void type_select(HWND hwnd, listbox& l, char16_t ch) {
  LONG now = GetMessageTime();
  // A pause of more than a second starts a new prefix.
  if (now - l.typed_time > 1000) l.typed.clear();
  l.typed_time = now;
  l.typed.push_back(ch);
  // The same letter again steps through the items that start with it.
  bool repeat = l.typed.size() > 1 && std::all_of(l.typed.begin(), l.typed.end(), [&](char16_t c) {
                  return ascii_lower(c) == ascii_lower(ch);
                });
  std::u16string prefix = repeat ? std::u16string(1, ch) : l.typed;
  // A first or repeated letter searches after the selection, so it moves on to the next match. A
  // longer prefix starts one earlier so that the current item is tried first: with item 4 selected
  // by "b", typing "e" keeps it if it starts with "be".
  int start = (l.typed.size() == 1 || repeat) ? l.sel : l.sel - 1;
  int found = find(l, start, prefix.c_str(), false);
  if (found >= 0) user_select(hwnd, l, found);
}

void scroll(HWND hwnd, listbox& l, WORD request) {
  int vis = visible_count(hwnd, l);
  int top = l.top;
  switch (request) {
    case SB_LINEUP:
      --top;
      break;
    case SB_LINEDOWN:
      ++top;
      break;
    case SB_PAGEUP:
      top -= vis;
      break;
    case SB_PAGEDOWN:
      top += vis;
      break;
    case SB_TOP:
      top = 0;
      break;
    case SB_BOTTOM:
      // One past the last index; set_top brings it back to the last full page.
      top = count(l);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si;
      si.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd, SB_VERT, &si);
      // The position is read from the scroll bar because the message itself carries only 16 bits
      // of it.
      top = si.nTrackPos;
      break;
    }
    default:
      return;
  }
  set_top(hwnd, l, top);
}

// Shrinks the height to whole items unless LBS_NOINTEGRALHEIGHT.
void fit_integral_height(HWND hwnd, listbox& l) {
  if ((style_of(hwnd) & LBS_NOINTEGRALHEIGHT) || l.combo_list) return;
  RECT rc, wr;
  GetClientRect(hwnd, &rc);
  GetWindowRect(hwnd, &wr);
  int h = item_height(hwnd, l);
  // The height left over below the last whole row. A client height of 105 with rows of 20 loses 5
  // pixels; a window shorter than one row is left as it is.
  int extra = (rc.bottom - rc.top) % h;
  if (extra == 0 || rc.bottom - rc.top < h) return;
  SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top - extra,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

using list_message = control_message<listbox>;

template <bool ComboList>
LRESULT on_nccreate(const list_message& m) {
  // Both values must be set before WM_CREATE, where fit_integral_height reads combo_list and
  // update_scroll reads vscroll.
  m.rec.vscroll = style_of(m.hwnd) & WS_VSCROLL;
  m.rec.combo_list = ComboList;
  return m.pass();
}

LRESULT on_create(const list_message& m) {
  // The height is fitted first because the scroll range depends on the number of rows that fit.
  fit_integral_height(m.hwnd, m.rec);
  update_scroll(m.hwnd, m.rec);
  return 0;
}

// Tells a dialog to leave the arrow keys and typed characters to the list instead of using them
// for navigation.
LRESULT on_getdlgcode(const list_message&) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

LRESULT on_setfont(const list_message& m) {
  m.rec.font = reinterpret_cast<HFONT>(m.wp);
  fit_integral_height(m.hwnd, m.rec);
  update_scroll(m.hwnd, m.rec);
  if (LOWORD(m.lp)) redraw(m.hwnd);
  return 0;
}

LRESULT on_size(const list_message& m) {
  update_scroll(m.hwnd, m.rec);
  redraw(m.hwnd);
  return 0;
}

void paint_frame(HWND hwnd) {
  const bool dark = window_dark(hwnd);
  paint_nonclient(hwnd, palette(colour::border, dark), palette(colour::window, dark));
}

LRESULT on_ncpaint(const list_message& m) {
  paint_frame(m.hwnd);
  return 0;
}

LRESULT on_paint(const list_message& m) {
  paint_client(m.hwnd, [&](HDC dc) { paint(m.hwnd, m.rec, dc); });
  paint_frame(m.hwnd);
  return 0;
}

LRESULT on_focus(const list_message& m) {
  m.rec.focused = m.msg == WM_SETFOCUS;
  redraw(m.hwnd);
  if (style_of(m.hwnd) & LBS_NOTIFY) notify_parent(m.hwnd, m.rec.focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
  return 0;
}

// A click on the popup must not activate it, which would take the activation away from the window
// that holds the combo box.
LRESULT on_mouseactivate(const list_message& m) { return m.rec.combo_list ? MA_NOACTIVATE : m.pass(); }

POINT point_of(const list_message& m) { return POINT{GET_X_LPARAM(m.lp), GET_Y_LPARAM(m.lp)}; }

bool in_client(HWND hwnd, POINT pt) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return PtInRect(&rc, pt);
}

// A press on a combo box's popup list: its scroll bar, an item, or outside (which closes it).
LRESULT combo_list_press(const list_message& m) {
  listbox& l = m.rec;
  const POINT pt = point_of(m);
  if (in_client(m.hwnd, pt)) {
    l.tracking = true;
    // A press below the last item gives an index out of range, which select turns into no
    // selection.
    select(m.hwnd, l, index_at(m.hwnd, l, pt));
    return 0;
  }
  POINT screen = pt;
  ClientToScreen(m.hwnd, &screen);
  if (winsys::scroll_bar_hit_test(m.hwnd, screen) == HTVSCROLL) {
    // The popup's own scroll bar: track it, then take the capture back.
    l.scrolling = true;
    winsys::track_scroll_bar(m.hwnd, static_cast<WPARAM>(HTVSCROLL), MAKELPARAM(screen.x, screen.y));
    l.scrolling = false;
    if (IsWindow(m.hwnd) && combo_dropped(combo_of_list(m.hwnd))) SetCapture(m.hwnd);
    return 0;
  }
  combo_list_done(combo_of_list(m.hwnd), false);
  return 0;
}

LRESULT on_lbuttondown(const list_message& m) {
  if (m.rec.combo_list) return combo_list_press(m);
  listbox& l = m.rec;
  SetFocus(m.hwnd);
  // SetFocus sends focus messages, and a handler may destroy this window before it returns, so the
  // record must not be used before this check.
  if (!IsWindow(m.hwnd)) return 0;
  int index = index_at(m.hwnd, l, point_of(m));
  if (multiple(m.hwnd)) {
    // The second press of a double click does not go through multiple_select, as it would undo the
    // toggle made by the first.
    if (m.msg == WM_LBUTTONDOWN)
      multiple_select(m.hwnd, l, index, m.wp & MK_CONTROL,
                      (m.wp & MK_SHIFT) && (style_of(m.hwnd) & LBS_EXTENDEDSEL));
    if (IsWindow(m.hwnd) && m.msg == WM_LBUTTONDBLCLK && (style_of(m.hwnd) & LBS_NOTIFY) && index < count(l))
      notify_parent(m.hwnd, LBN_DBLCLK);
    return 0;
  }
  if (index < count(l)) user_select(m.hwnd, l, index);
  // The LBN_SELCHANGE sent by user_select may have led the parent to destroy the window.
  if (!IsWindow(m.hwnd)) return 0;
  if (m.msg == WM_LBUTTONDBLCLK && (style_of(m.hwnd) & LBS_NOTIFY) && index < count(l)) {
    notify_parent(m.hwnd, LBN_DBLCLK);
    return 0;
  }
  l.tracking = true;
  SetCapture(m.hwnd);
  return 0;
}

// A popup list highlights the item under the pointer with no button held, and silently. A
// standalone list follows only a drag that began in it, and each change of item notifies the
// parent under LBS_NOTIFY.
LRESULT on_mousemove(const list_message& m) {
  listbox& l = m.rec;
  const POINT pt = point_of(m);
  if (l.combo_list && in_client(m.hwnd, pt)) {
    int index = index_at(m.hwnd, l, pt);
    // Past the last item the highlight stays where it was; passing the index on would clear it.
    if (index < count(l)) select(m.hwnd, l, index);
  } else if (l.tracking && !l.combo_list) {
    int index = std::clamp(index_at(m.hwnd, l, pt), 0, std::max(0, count(l) - 1));
    user_select(m.hwnd, l, index);
  }
  return 0;
}

LRESULT on_lbuttonup(const list_message& m) {
  listbox& l = m.rec;
  if (l.combo_list) {
    // The choice is accepted only if the press also began inside the list, so a release that
    // belongs to a press elsewhere does not pick an item.
    if (l.tracking && in_client(m.hwnd, point_of(m))) combo_list_done(combo_of_list(m.hwnd), true);
    l.tracking = false;
    return 0;
  }
  if (l.tracking) {
    l.tracking = false;
    if (GetCapture() == m.hwnd) ReleaseCapture();
  }
  return 0;
}

LRESULT on_capturechanged(const list_message& m) {
  // lParam names the window that gains the capture. Losing it to another window cancels the
  // drop-down, except while the popup's own scroll bar is being tracked.
  if (m.rec.combo_list && !m.rec.scrolling && reinterpret_cast<HWND>(m.lp) != m.hwnd) {
    if (HWND combo = combo_of_list(m.hwnd); combo && combo_dropped(combo)) combo_list_done(combo, false);
  }
  m.rec.tracking = false;
  return 0;
}

LRESULT on_keydown(const list_message& m) {
  key_down(m.hwnd, m.rec, m.wp);
  return 0;
}

LRESULT on_char(const list_message& m) {
  // Control characters such as Backspace, Enter and Escape lie below 0x20 and never enter the
  // prefix.
  if (m.wp >= 0x20) type_select(m.hwnd, m.rec, static_cast<char16_t>(m.wp));
  return 0;
}

LRESULT on_vscroll(const list_message& m) {
  scroll(m.hwnd, m.rec, LOWORD(m.wp));
  return 0;
}

LRESULT on_mousewheel(const list_message& m) {
  // Three rows per wheel notch. Multiplying before dividing lets finer steps count: a delta of 120
  // scrolls up 3 rows and a delta of 40 scrolls up 1.
  set_top(m.hwnd, m.rec, m.rec.top - 3 * GET_WHEEL_DELTA_WPARAM(m.wp) / WHEEL_DELTA);
  return 0;
}

LRESULT on_addstring(const list_message& m) {
  return insert(m.hwnd, m.rec, -1, reinterpret_cast<LPCWSTR>(m.lp), style_of(m.hwnd) & LBS_SORT);
}

// Ignores LBS_SORT and puts the item exactly where the caller asks.
LRESULT on_insertstring(const list_message& m) {
  return insert(m.hwnd, m.rec, static_cast<int>(m.wp), reinterpret_cast<LPCWSTR>(m.lp), false);
}

// The item index in wParam, or -1 when there is no such item.
int item_index(const list_message& m) {
  int index = static_cast<int>(m.wp);
  return index >= 0 && index < count(m.rec) ? index : -1;
}

// Returns the number of items left. Deleting the item at sel leaves no selection, and deleting an
// earlier one moves sel down by one so that it stays on the same item.
LRESULT on_deletestring(const list_message& m) {
  listbox& l = m.rec;
  int index = item_index(m);
  if (index < 0) return LB_ERR;
  l.items.erase(l.items.begin() + index);
  if (l.sel == index)
    l.sel = -1;
  else if (l.sel > index)
    --l.sel;
  update_scroll(m.hwnd, l);
  redraw(m.hwnd);
  return count(l);
}

LRESULT on_resetcontent(const list_message& m) {
  m.rec.items.clear();
  m.rec.sel = -1;
  m.rec.top = 0;
  update_scroll(m.hwnd, m.rec);
  redraw(m.hwnd);
  return 0;
}

LRESULT on_getcount(const list_message& m) { return count(m.rec); }

LRESULT on_getcursel(const list_message& m) { return m.rec.sel; }

LRESULT on_setcursel(const list_message& m) {
  int index = static_cast<int>(m.wp);
  if (index < -1 || index >= count(m.rec)) index = -1;
  select(m.hwnd, m.rec, index);
  // Clearing the selection with -1 also returns LB_ERR, so that result does not mean the request
  // had no effect.
  return index == -1 ? LB_ERR : index;
}

LRESULT on_getsel(const list_message& m) {
  int index = item_index(m);
  if (index < 0) return LB_ERR;
  if (multiple(m.hwnd)) return m.rec.items[static_cast<std::size_t>(index)].selected ? 1 : 0;
  return index == m.rec.sel ? 1 : 0;
}

// LB_SETSEL (wParam: select, lParam: the item or -1 for all) and LB_SELITEMRANGE (lParam: the
// first and last item): multiple-selection lists only.
LRESULT on_setsel(const list_message& m) {
  if (!multiple(m.hwnd)) return LB_ERR;
  listbox& l = m.rec;
  int first = static_cast<int>(m.lp), last = first;
  if (m.msg == LB_SELITEMRANGE) {
    first = LOWORD(m.lp);
    last = HIWORD(m.lp);
  }
  if (first == -1 && m.msg == LB_SETSEL) {
    first = 0;
    last = count(l) - 1;
  } else if (first < 0 || first >= count(l)) {
    return LB_ERR;
  }
  for (int i = std::min(first, last); i <= std::min(std::max(first, last), count(l) - 1); ++i)
    l.items[static_cast<std::size_t>(i)].selected = m.wp != 0;
  // Selecting a single item also moves the caret to it; clearing an item or using LB_SELITEMRANGE
  // leaves the caret alone.
  if (m.msg == LB_SETSEL && m.wp != 0 && first == last) l.sel = first;
  redraw(m.hwnd);
  return 0;
}

LRESULT on_getselcount(const list_message& m) {
  if (!multiple(m.hwnd)) return LB_ERR;
  return std::count_if(m.rec.items.begin(), m.rec.items.end(), [](const item& i) { return i.selected; });
}

LRESULT on_getselitems(const list_message& m) {
  auto* out = reinterpret_cast<int*>(m.lp);
  if (!multiple(m.hwnd) || out == nullptr) return LB_ERR;
  int n = 0;
  // Writes indices in ascending order and stops after the number of entries the caller gives in
  // wParam.
  for (int i = 0; i < count(m.rec) && n < static_cast<int>(m.wp); ++i)
    if (m.rec.items[static_cast<std::size_t>(i)].selected) out[n++] = i;
  return n;
}

LRESULT on_caretindex(const list_message& m) {
  // With no caret the answer is 0, the item the keyboard handling would start from.
  if (m.msg == LB_GETCARETINDEX) return m.rec.sel < 0 ? 0 : m.rec.sel;
  const int index = item_index(m);
  if (index < 0) return LB_ERR;
  m.rec.sel = index;
  ensure_visible(m.hwnd, m.rec, index);
  redraw(m.hwnd);
  return 0;
}

LRESULT on_gettext(const list_message& m) {
  int index = item_index(m);
  if (index < 0) return LB_ERR;
  const auto& text = m.rec.items[static_cast<std::size_t>(index)].text;
  if (m.msg == LB_GETTEXT) {
    auto* buffer = reinterpret_cast<LPWSTR>(m.lp);
    if (buffer == nullptr) return LB_ERR;
    // The caller's buffer must hold the text and its terminator, as no size is passed.
    // LB_GETTEXTLEN gives the length without the terminator, so a result of 5 needs room for 6
    // units.
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
  }
  return static_cast<LRESULT>(text.size());
}

LRESULT on_itemdata(const list_message& m) {
  int index = item_index(m);
  if (index < 0) return LB_ERR;
  auto& data = m.rec.items[static_cast<std::size_t>(index)].data;
  if (m.msg == LB_GETITEMDATA) return data;
  data = m.lp;
  return TRUE;
}

LRESULT on_findstring(const list_message& m) {
  return find(m.rec, static_cast<int>(m.wp), reinterpret_cast<LPCWSTR>(m.lp), m.msg == LB_FINDSTRINGEXACT);
}

LRESULT on_selectstring(const list_message& m) {
  int found = find(m.rec, static_cast<int>(m.wp), reinterpret_cast<LPCWSTR>(m.lp), false);
  if (found >= 0) select(m.hwnd, m.rec, found);
  return found;
}

LRESULT on_gettopindex(const list_message& m) { return m.rec.top; }

LRESULT on_settopindex(const list_message& m) {
  // Taking at least 1 as the count lets index 0 succeed on an empty list. A valid index may still
  // be clamped: with 10 items and 4 visible rows, asking for 8 gives a top of 6.
  if (static_cast<int>(m.wp) < 0 || static_cast<int>(m.wp) >= std::max(1, count(m.rec))) return LB_ERR;
  set_top(m.hwnd, m.rec, static_cast<int>(m.wp));
  return 0;
}

LRESULT on_getitemheight(const list_message& m) { return item_height(m.hwnd, m.rec); }

LRESULT on_setitemheight(const list_message& m) {
  if (LOWORD(m.lp) == 0 || LOWORD(m.lp) > 255) return LB_ERR;
  // From here on this height replaces both the parent's measurement and the font height.
  m.rec.item_height = LOWORD(m.lp);
  update_scroll(m.hwnd, m.rec);
  redraw(m.hwnd);
  return 0;
}

// The rectangle is relative to the scroll position and is not clipped to the window. With top at 3
// and rows of 20, item 1 spans -40 to -20.
LRESULT on_getitemrect(const list_message& m) {
  int index = item_index(m);
  auto* r = reinterpret_cast<RECT*>(m.lp);
  if (r == nullptr || index < 0) return LB_ERR;
  RECT rc;
  GetClientRect(m.hwnd, &rc);
  int h = item_height(m.hwnd, m.rec);
  *r = RECT{rc.left, (index - m.rec.top) * h, rc.right, (index - m.rec.top + 1) * h};
  return 1;
}

LRESULT on_itemfrompoint(const list_message& m) {
  const listbox& l = m.rec;
  const POINT pt = point_of(m);
  int index = std::clamp(index_at(m.hwnd, m.rec, pt), 0, std::max(0, count(l) - 1));
  // The low word is the nearest item and the high word is 0 for a point inside the client area, 1
  // otherwise. Since the index is clamped, the count test fails only for an empty list, which
  // therefore reports 1.
  return MAKELRESULT(index, in_client(m.hwnd, pt) && index < count(l) ? 0 : 1);
}

// The handlers of the LB_* messages.
control_handler<listbox> list_message_handler(UINT msg) {
  switch (msg) {
    case LB_ADDSTRING:
      return on_addstring;
    case LB_INSERTSTRING:
      return on_insertstring;
    case LB_DELETESTRING:
      return on_deletestring;
    case LB_RESETCONTENT:
      return on_resetcontent;
    case LB_GETCOUNT:
      return on_getcount;
    case LB_GETCURSEL:
      return on_getcursel;
    case LB_SETCURSEL:
      return on_setcursel;
    case LB_GETSEL:
      return on_getsel;
    case LB_SETSEL:
    case LB_SELITEMRANGE:
      return on_setsel;
    case LB_GETSELCOUNT:
      return on_getselcount;
    case LB_GETSELITEMS:
      return on_getselitems;
    case LB_GETCARETINDEX:
    case LB_SETCARETINDEX:
      return on_caretindex;
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
      return on_gettext;
    case LB_GETITEMDATA:
    case LB_SETITEMDATA:
      return on_itemdata;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return on_findstring;
    case LB_SELECTSTRING:
      return on_selectstring;
    case LB_GETTOPINDEX:
      return on_gettopindex;
    case LB_SETTOPINDEX:
      return on_settopindex;
    case LB_GETITEMHEIGHT:
      return on_getitemheight;
    case LB_SETITEMHEIGHT:
      return on_setitemheight;
    case LB_GETITEMRECT:
      return on_getitemrect;
    case LB_ITEMFROMPOINT:
      return on_itemfrompoint;
    default:
      return nullptr;
  }
}

// ComboList alters only the WM_NCCREATE handler, which stores it in the record; the shared
// handlers then branch on combo_list at run time.
template <bool ComboList>
control_handler<listbox> handler_for(UINT msg) {
  switch (msg) {
    case WM_NCCREATE:
      return on_nccreate<ComboList>;
    case WM_CREATE:
      return on_create;
    case WM_GETDLGCODE:
      return on_getdlgcode;
    case WM_SETFONT:
      return on_setfont;
    case WM_SIZE:
      return on_size;
    case WM_ENABLE:
      return invalidate_only<listbox>;
    case WM_NCPAINT:
      return on_ncpaint;
    case WM_PAINT:
      return on_paint;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return on_focus;
    case WM_MOUSEACTIVATE:
      return on_mouseactivate;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return on_lbuttondown;
    case WM_MOUSEMOVE:
      return on_mousemove;
    case WM_LBUTTONUP:
      return on_lbuttonup;
    case WM_CAPTURECHANGED:
      return on_capturechanged;
    case WM_KEYDOWN:
      return on_keydown;
    case WM_CHAR:
      return on_char;
    case WM_VSCROLL:
      return on_vscroll;
    case WM_MOUSEWHEEL:
      return on_mousewheel;
    default:
      // Messages not listed here are looked up among the LB_* handlers, which yield a null handler
      // for those they do not know.
      return list_message_handler(msg);
  }
}

}  // namespace

WNDPROC listbox_window_proc() { return control_proc<listbox, handler_for<false>>; }
WNDPROC combolbox_window_proc() { return control_proc<listbox, handler_for<true>>; }

}  // namespace tess::controls
