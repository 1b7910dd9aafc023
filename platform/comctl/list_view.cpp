/*
 * Implements a list view in report form: rows of text under a child header control. The header
 * owns the columns and their widths, and column_rect asks it for them, while items_ holds the
 * rows. Scrolling goes by whole rows in top_ and by pixels in scroll_x_; painting and hit testing
 * share row_rect and first_cell_of, so they agree on positions. What the user changes in
 * selection, focus or check boxes goes through set_state, which repaints and notifies the parent.
 * Code that changes the number or the height of the rows must call update_scroll_bar afterwards to
 * keep top_ in range.
 */
#include "platform/comctl/list_view.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/control_font.hpp"
#include "platform/comctl/detail/item_paint.hpp"
#include "platform/comctl/detail/row_scrolling.hpp"
#include "platform/comctl/header.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"

namespace {

using tess::comctl::detail::fill_rect;
using tess::comctl::detail::frame_rect;

constexpr COLORREF default_colour = CLR_INVALID;  // the look's own colour
// State images 1 and 2, held in the state-image bits as 0x1000 and 0x2000. Zero in these bits
// means the row has no check state.
constexpr UINT unchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT checked = INDEXTOSTATEIMAGEMASK(2);

// A row. `texts` may be shorter than the number of columns; the missing cells read and paint as
// empty, and on_setitem adds them when needed. `state` holds the selection, focus and state-image
// bits together.
struct list_item {
  std::vector<std::u16string> texts;  // by sub-item
  int image = 0;
  UINT state = 0;
  LPARAM param = 0;
};

class list_view {
 public:
  explicit list_view(HWND self) : self_(self) {}

  // handler_for passes a message it does not know on to view_handler_for, and that one to
  // item_handler_for. A null from the last of them sends the message to DefWindowProcW.
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  using handler = LRESULT (list_view::*)(WPARAM, LPARAM);
  static handler handler_for(UINT msg);
  static handler view_handler_for(UINT msg);
  static handler item_handler_for(UINT msg);

  // Geometry.
  int scaled(int dips) const { return tess::comctl::detail::scaled(self_, dips); }
  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(self_, GWL_STYLE)); }
  int count() const { return static_cast<int>(items_.size()); }
  bool valid(int index) const { return index >= 0 && index < count(); }
  int text_height();
  int row_height();
  int header_height();
  // Asked of the header on each call, so there is no second count here that could get out of step
  // with it.
  int column_count() const { return static_cast<int>(SendMessageW(header_, HDM_GETITEMCOUNT, 0, 0)); }
  RECT column_rect(int column);  // client coordinates, across the whole row height
  int total_width();
  int rows_per_page();
  RECT row_rect(int index);
  struct first_cell {
    RECT check, icon, label;
  };
  first_cell first_cell_of(int index);
  void layout_header();

  // State changes with their notifications.
  void set_state(int index, UINT state, UINT mask, POINT at = {});
  void select_only(int index);
  void select_range(int from, int to);
  void focus(int index);
  void toggle_check(int index);
  void activate(UINT code, int index, int sub_item, POINT pt);
  void ensure_visible(int index);
  void scroll_to(int top);
  void update_scroll_bar();
  void redraw() { InvalidateRect(self_, nullptr, TRUE); }
  int hit(POINT pt, UINT* flags, int* sub_item);
  int content_width(int column);
  tess::comctl::detail::item_colours colours() const {
    return tess::comctl::detail::item_colours_for(self_, bk_colour_, text_colour_);
  }

  // Painting.
  void paint_row(HDC dc, int index, HTHEME button_theme);
  void paint_insert_mark(HDC dc);

  // Window messages.
  LRESULT on_create(WPARAM, LPARAM);
  LRESULT on_paint(WPARAM, LPARAM);
  LRESULT on_erasebkgnd(WPARAM, LPARAM) { return 1; }
  LRESULT on_setfont(WPARAM wp, LPARAM lp);
  LRESULT on_getfont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(font_.get()); }
  LRESULT on_size(WPARAM, LPARAM);
  LRESULT on_focus(WPARAM, LPARAM);
  LRESULT on_getdlgcode(WPARAM, LPARAM) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }
  LRESULT on_lbuttondown(WPARAM wp, LPARAM lp);
  LRESULT on_lbuttondblclk(WPARAM, LPARAM lp);
  LRESULT on_mousemove(WPARAM, LPARAM lp);
  LRESULT on_lbuttonup(WPARAM, LPARAM);
  LRESULT on_keydown(WPARAM wp, LPARAM);
  LRESULT on_vscroll(WPARAM wp, LPARAM);
  LRESULT on_mousewheel(WPARAM wp, LPARAM);
  LRESULT on_notify(WPARAM, LPARAM lp);
  LRESULT on_themechanged(WPARAM wp, LPARAM lp);
  // LVM_* of the control as a whole.
  LRESULT on_getbkcolor(WPARAM, LPARAM) { return static_cast<LRESULT>(colours().background); }
  LRESULT set_colour(COLORREF& slot, LPARAM lp) {
    slot = static_cast<COLORREF>(lp);
    redraw();
    return TRUE;
  }
  LRESULT on_setbkcolor(WPARAM, LPARAM lp) { return set_colour(bk_colour_, lp); }
  LRESULT on_settextcolor(WPARAM, LPARAM lp) { return set_colour(text_colour_, lp); }
  LRESULT on_settextbkcolor(WPARAM, LPARAM lp) { return set_colour(text_bk_colour_, lp); }
  LRESULT on_gettextcolor(WPARAM, LPARAM) { return static_cast<LRESULT>(colours().text); }
  LRESULT on_gettextbkcolor(WPARAM, LPARAM) { return static_cast<LRESULT>(text_bk_colour_); }
  LRESULT on_getimagelist(WPARAM wp, LPARAM);
  LRESULT on_setimagelist(WPARAM wp, LPARAM lp);
  LRESULT on_scroll(WPARAM wp, LPARAM lp);
  LRESULT on_getheader(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(header_); }
  LRESULT on_insertcolumn(WPARAM wp, LPARAM lp);
  LRESULT on_deletecolumn(WPARAM wp, LPARAM);
  LRESULT on_getcolumnwidth(WPARAM wp, LPARAM);
  LRESULT on_setcolumnwidth(WPARAM wp, LPARAM lp);
  LRESULT on_gettopindex(WPARAM, LPARAM) { return top_; }
  LRESULT on_getcountperpage(WPARAM, LPARAM) { return rows_per_page(); }
  LRESULT on_setextendedstyle(WPARAM wp, LPARAM lp);
  LRESULT on_getextendedstyle(WPARAM, LPARAM) { return static_cast<LRESULT>(ex_style_); }
  LRESULT on_setinsertmark(WPARAM, LPARAM lp);
  LRESULT on_getinsertmark(WPARAM, LPARAM lp);
  // LVM_* of items.
  LRESULT on_getitemcount(WPARAM, LPARAM) { return count(); }
  LRESULT on_insertitem(WPARAM, LPARAM lp);
  LRESULT on_deleteitem(WPARAM wp, LPARAM);
  LRESULT on_deleteallitems(WPARAM, LPARAM);
  LRESULT on_getnextitem(WPARAM wp, LPARAM lp);
  LRESULT on_getitemrect(WPARAM wp, LPARAM lp);
  LRESULT on_hittest(WPARAM, LPARAM lp);
  LRESULT on_ensurevisible(WPARAM wp, LPARAM);
  LRESULT on_setitemstate(WPARAM wp, LPARAM lp);
  LRESULT on_getitemstate(WPARAM wp, LPARAM lp);
  LRESULT on_getselectedcount(WPARAM, LPARAM);
  LRESULT on_getitem(WPARAM, LPARAM lp);
  LRESULT on_setitem(WPARAM, LPARAM lp);
  LRESULT on_getitemtext(WPARAM wp, LPARAM lp);
  LRESULT on_setitemtext(WPARAM wp, LPARAM lp);

  HWND self_;
  HWND header_ = nullptr;
  std::vector<list_item> items_;
  HIMAGELIST small_images_ = nullptr;
  HIMAGELIST normal_images_ = nullptr;
  tess::comctl::detail::control_font font_;
  COLORREF bk_colour_ = default_colour;
  COLORREF text_colour_ = default_colour;
  COLORREF text_bk_colour_ = default_colour;
  DWORD ex_style_ = 0;
  int top_ = 0;       // the first row shown
  int scroll_x_ = 0;  // pixels scrolled to the right
  int anchor_ = -1;   // the item a Shift selection extends from
  LVINSERTMARK mark_;
  bool focused_ = false;
  int pressed_ = -1;  // the item a left press may drag
  POINT press_point_{};
};

list_view::handler list_view::handler_for(UINT msg) {
  switch (msg) {
    case WM_CREATE:
      return &list_view::on_create;
    case WM_PAINT:
      return &list_view::on_paint;
    case WM_ERASEBKGND:
      return &list_view::on_erasebkgnd;
    case WM_SETFONT:
      return &list_view::on_setfont;
    case WM_GETFONT:
      return &list_view::on_getfont;
    case WM_SIZE:
    case WM_DPICHANGED_AFTERPARENT:
      return &list_view::on_size;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return &list_view::on_focus;
    case WM_GETDLGCODE:
      return &list_view::on_getdlgcode;
    case WM_LBUTTONDOWN:
      return &list_view::on_lbuttondown;
    case WM_LBUTTONDBLCLK:
      return &list_view::on_lbuttondblclk;
    case WM_MOUSEMOVE:
      return &list_view::on_mousemove;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      return &list_view::on_lbuttonup;
    case WM_KEYDOWN:
      return &list_view::on_keydown;
    case WM_VSCROLL:
      return &list_view::on_vscroll;
    case WM_MOUSEWHEEL:
      return &list_view::on_mousewheel;
    case WM_NOTIFY:
      return &list_view::on_notify;
    case WM_THEMECHANGED:
      return &list_view::on_themechanged;
    default:
      return view_handler_for(msg);
  }
}

// The LVM_* messages about the control as a whole.
list_view::handler list_view::view_handler_for(UINT msg) {
  switch (msg) {
    case LVM_GETBKCOLOR:
      return &list_view::on_getbkcolor;
    case LVM_SETBKCOLOR:
      return &list_view::on_setbkcolor;
    case LVM_SETTEXTCOLOR:
      return &list_view::on_settextcolor;
    case LVM_SETTEXTBKCOLOR:
      return &list_view::on_settextbkcolor;
    case LVM_GETTEXTCOLOR:
      return &list_view::on_gettextcolor;
    case LVM_GETTEXTBKCOLOR:
      return &list_view::on_gettextbkcolor;
    case LVM_GETIMAGELIST:
      return &list_view::on_getimagelist;
    case LVM_SETIMAGELIST:
      return &list_view::on_setimagelist;
    case LVM_SCROLL:
      return &list_view::on_scroll;
    case LVM_GETHEADER:
      return &list_view::on_getheader;
    case LVM_INSERTCOLUMNW:
      return &list_view::on_insertcolumn;
    case LVM_DELETECOLUMN:
      return &list_view::on_deletecolumn;
    case LVM_GETCOLUMNWIDTH:
      return &list_view::on_getcolumnwidth;
    case LVM_SETCOLUMNWIDTH:
      return &list_view::on_setcolumnwidth;
    case LVM_GETTOPINDEX:
      return &list_view::on_gettopindex;
    case LVM_GETCOUNTPERPAGE:
      return &list_view::on_getcountperpage;
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
      return &list_view::on_setextendedstyle;
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return &list_view::on_getextendedstyle;
    case LVM_SETINSERTMARK:
      return &list_view::on_setinsertmark;
    case LVM_GETINSERTMARK:
      return &list_view::on_getinsertmark;
    default:
      return item_handler_for(msg);
  }
}

list_view::handler list_view::item_handler_for(UINT msg) {
  switch (msg) {
    case LVM_GETITEMCOUNT:
      return &list_view::on_getitemcount;
    case LVM_INSERTITEMW:
      return &list_view::on_insertitem;
    case LVM_DELETEITEM:
      return &list_view::on_deleteitem;
    case LVM_DELETEALLITEMS:
      return &list_view::on_deleteallitems;
    case LVM_GETNEXTITEM:
      return &list_view::on_getnextitem;
    case LVM_GETITEMRECT:
      return &list_view::on_getitemrect;
    case LVM_HITTEST:
      return &list_view::on_hittest;
    case LVM_ENSUREVISIBLE:
      return &list_view::on_ensurevisible;
    case LVM_SETITEMSTATE:
      return &list_view::on_setitemstate;
    case LVM_GETITEMSTATE:
      return &list_view::on_getitemstate;
    case LVM_GETSELECTEDCOUNT:
      return &list_view::on_getselectedcount;
    case LVM_GETITEMW:
      return &list_view::on_getitem;
    case LVM_SETITEMW:
      return &list_view::on_setitem;
    case LVM_GETITEMTEXTW:
      return &list_view::on_getitemtext;
    case LVM_SETITEMTEXTW:
      return &list_view::on_setitemtext;
    default:
      return nullptr;
  }
}

// ---- geometry -----------------------------------------------------------------------------

int list_view::text_height() {
  // The font has to be selected before measuring, and the old one is put back before the DC is
  // released.
  HDC dc = GetDC(self_);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(self_, dc);
  return tm.tmHeight;
}

// One height serves the whole list, so row positions follow by multiplication. The tallest content
// wins: if scaled() returns its argument, text of 12 asks for 16, icons of 16 ask for 17 and check
// boxes for at least 17, so the row is 17 high.
int list_view::row_height() {
  int icon = 0, unused = 0;
  if (small_images_ != nullptr) ImageList_GetIconSize(small_images_, &unused, &icon);
  int h = std::max(text_height() + scaled(4), icon + scaled(1));
  if (ex_style_ & LVS_EX_CHECKBOXES) h = std::max(h, scaled(17));
  return h;
}

// Derived from the font, so layout_header must run again after a font change. Without a header the
// rows start at y 0.
int list_view::header_height() { return (style() & LVS_NOCOLUMNHEADER) ? 0 : text_height() + scaled(8); }

// The header answers in its own client coordinates, and its window sits at -scroll_x_ in the list
// view, so the offset converts one into the other. If the header rejects the column, r stays zero
// and comes back empty at -scroll_x_.
RECT list_view::column_rect(int column) {
  RECT r{};
  SendMessageW(header_, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r));
  OffsetRect(&r, -scroll_x_, 0);
  return r;
}

// Adding scroll_x_ back undoes the shift made in column_rect, so the result does not depend on the
// scroll position.
int list_view::total_width() {
  const int n = column_count();
  return n == 0 ? 0 : column_rect(n - 1).right + scroll_x_;
}

// Counts the whole rows that fit below the header: a client height of 224 with a header of 24 and
// rows of 20 gives 10. The minimum of 1 keeps a tiny window from reporting an empty page.
int list_view::rows_per_page() {
  RECT client;
  GetClientRect(self_, &client);
  return std::max(1, static_cast<int>((client.bottom - header_height()) / row_height()));
}

// Positions count from top_: with a header of 24, rows of 20 and top_ 3, row 5 covers y 64 to 84.
// Rows before top_ come out above the first visible one.
RECT list_view::row_rect(int index) {
  const int h = row_height(), y = header_height() + (index - top_) * h;
  return RECT{-scroll_x_, y, total_width() - scroll_x_, y + h};
}

// Places check box, icon and label from left to right in column 0. If scaled() returns its
// argument, a column starting at 0 with 16-pixel icons has the box at x 2 to 15, the icon at 18 to
// 34 and the label from 36 on. A part that is absent takes no space.
list_view::first_cell list_view::first_cell_of(int index) {
  const RECT row = row_rect(index);
  RECT col = column_rect(0);
  first_cell c{};
  int x = col.left + scaled(2);
  if (ex_style_ & LVS_EX_CHECKBOXES) {
    const int box = scaled(13), y = row.top + (row.bottom - row.top - box) / 2;
    c.check = RECT{x, y, x + box, y + box};
    x += box + scaled(3);
  }
  int icon_w = 0, icon_h = 0;
  if (small_images_ != nullptr) ImageList_GetIconSize(small_images_, &icon_w, &icon_h);
  c.icon = RECT{x, row.top + (row.bottom - row.top - icon_h) / 2, x + icon_w, 0};
  c.icon.bottom = c.icon.top + icon_h;
  if (icon_w > 0) x += icon_w + scaled(2);
  // The right edge is held at x or beyond, so a column narrower than its box and icon gives an
  // empty label and not an inverted one.
  c.label = RECT{x, row.top, std::max<int>(x, col.right), row.bottom};
  return c;
}

// Shifts the header left by scroll_x_ and makes it wide enough to still reach the right edge: a
// client width of 300, scroll_x_ 50 and columns of 400 give max(350, 400) = 400. Needed after a
// change to columns, font, window size, scroll_x_ or the header style.
void list_view::layout_header() {
  RECT client;
  GetClientRect(self_, &client);
  const int width = std::max<int>(client.right + scroll_x_, total_width());
  SetWindowPos(header_, nullptr, -scroll_x_, 0, width, header_height(), SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(header_, (style() & LVS_NOCOLUMNHEADER) ? SW_HIDE : SW_SHOWNA);
}

int list_view::hit(POINT pt, UINT* flags, int* sub_item) {
  *flags = LVHT_NOWHERE;
  *sub_item = 0;
  if (pt.y < header_height()) return -1;
  // The inverse of row_rect: with a header of 24, rows of 20 and top_ 3, y 70 gives 3 + 46 / 20 =
  // 5.
  const int index = top_ + (pt.y - header_height()) / row_height();
  if (index >= count()) {
    *flags = LVHT_BELOW;
    return -1;
  }
  // The column is found from x alone, so sub_item is filled in even if the point then turns out to
  // miss the parts of the row.
  for (int c = 0; c < column_count(); ++c) {
    const RECT col = column_rect(c);
    if (pt.x >= col.left && pt.x < col.right) *sub_item = c;
  }
  const first_cell cell = first_cell_of(index);
  // Box and icon are tested before the label, because with LVS_EX_FULLROWSELECT the label test
  // accepts the whole width of the row. Without that style a point to the right of the label hits
  // nothing.
  if ((ex_style_ & LVS_EX_CHECKBOXES) && pt.x >= cell.check.left && pt.x < cell.check.right) {
    *flags = LVHT_ONITEMSTATEICON;
  } else if (small_images_ != nullptr && pt.x >= cell.icon.left && pt.x < cell.icon.right) {
    *flags = LVHT_ONITEMICON;
  } else if ((pt.x >= cell.label.left && pt.x < cell.label.right) ||
             ((ex_style_ & LVS_EX_FULLROWSELECT) && pt.x >= 0 && pt.x < total_width() - scroll_x_)) {
    *flags = LVHT_ONITEMLABEL;
  } else {
    return -1;
  }
  return index;
}

// The widest text of the column plus the insets that paint_row takes off, 6 on either side. Rows
// that have no text for the column are skipped, so an empty list gives just the insets.
int list_view::content_width(int column) {
  HDC dc = GetDC(self_);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  int widest = 0;
  for (const list_item& item : items_) {
    if (static_cast<std::size_t>(column) >= item.texts.size()) continue;
    const std::u16string& t = item.texts[static_cast<std::size_t>(column)];
    SIZE s{};
    GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &s);
    widest = std::max<int>(widest, s.cx);
  }
  SelectObject(dc, old);
  ReleaseDC(self_, dc);
  int extra = scaled(12);
  if (column == 0 && !items_.empty()) {
    // The label starts at the same x in each row, so row 0 can stand for the list when the space
    // for box and icon is added.
    const first_cell cell = first_cell_of(0);
    extra += cell.label.left - column_rect(0).left;
  }
  return widest + extra;
}

// ---- state --------------------------------------------------------------------------------

void list_view::set_state(int index, UINT state, UINT mask, POINT at) {
  list_item& item = items_[static_cast<std::size_t>(index)];
  // Bits outside `mask` survive: a row both selected and focused (3), given state 0 and mask
  // LVIS_SELECTED (2), becomes 1. If nothing changes, no notification is sent, so selecting a
  // selected row again is silent.
  const UINT before = item.state, after = (before & ~mask) | (state & mask);
  if (after == before) return;
  // One item has the focus; LVS_SINGLESEL keeps one selected.
  if ((after & LVIS_FOCUSED) && !(before & LVIS_FOCUSED)) {
    // The old holder gives the focus up first, so its notification comes before the new one's. The
    // nested call passes state 0 and cannot enter this branch again, which ends the recursion.
    for (int i = 0; i < count(); ++i)
      if (i != index && (items_[static_cast<std::size_t>(i)].state & LVIS_FOCUSED))
        set_state(i, 0, LVIS_FOCUSED);
  }
  // Without LVS_SINGLESEL nothing is cleared here; select_only and select_range do that for lists
  // with multiple selection.
  if ((after & LVIS_SELECTED) && !(before & LVIS_SELECTED) && (style() & LVS_SINGLESEL)) {
    for (int i = 0; i < count(); ++i)
      if (i != index && (items_[static_cast<std::size_t>(i)].state & LVIS_SELECTED))
        set_state(i, 0, LVIS_SELECTED);
  }
  // Stored before the notification, so a handler that asks for the state gets the new one. `item`
  // is not used from here on: the nested calls notify too, and a handler that inserts rows can
  // move the vector's storage.
  items_[static_cast<std::size_t>(index)].state = after;
  redraw();
  NMLISTVIEW nm;
  nm.iItem = index;
  nm.uNewState = after;
  nm.uOldState = before;
  nm.uChanged = LVIF_STATE;
  nm.ptAction = at;
  nm.lParam = items_[static_cast<std::size_t>(index)].param;
  tess::comctl::send_notify(self_, LVN_ITEMCHANGED, nm.hdr);
}

// Clears the others before it selects `index`, so the parent hears of lost selections first; -1
// clears the whole list. IsWindow is asked in the loop because a handler of these notifications
// may destroy the control.
void list_view::select_only(int index) {
  for (int i = 0; i < count() && IsWindow(self_); ++i)
    if (i != index) set_state(i, 0, LVIS_SELECTED);
  if (valid(index)) set_state(index, LVIS_SELECTED, LVIS_SELECTED);
}

// Takes the two ends in either order and clears the rows outside them: 5 and 2 select rows 2 to 5.
// A negative `from` means there is no anchor, and then just `to` is selected.
void list_view::select_range(int from, int to) {
  if (from < 0) from = to;
  const int lo = std::min(from, to), hi = std::max(from, to);
  for (int i = 0; i < count() && IsWindow(self_); ++i)
    set_state(i, (i >= lo && i <= hi) ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

// A row that takes the focus is also scrolled into view; its selection is left alone.
void list_view::focus(int index) {
  if (!valid(index)) return;
  set_state(index, LVIS_FOCUSED, LVIS_FOCUSED);
  ensure_visible(index);
}

// A row that is not checked becomes checked, also one with no state image. The change goes through
// set_state, so the parent hears of it as LVN_ITEMCHANGED.
void list_view::toggle_check(int index) {
  if (!valid(index) || !(ex_style_ & LVS_EX_CHECKBOXES)) return;
  const UINT now = items_[static_cast<std::size_t>(index)].state & LVIS_STATEIMAGEMASK;
  set_state(index, now == checked ? unchecked : checked, LVIS_STATEIMAGEMASK);
}

// Also called for a click beside the rows, where `index` is -1 and the state and parameter fields
// keep their defaults. Old and new state are equal, as the click notification itself reports no
// change.
void list_view::activate(UINT code, int index, int sub_item, POINT pt) {
  NMITEMACTIVATE nm;
  nm.iItem = index;
  nm.iSubItem = sub_item;
  nm.ptAction = pt;
  if (valid(index)) {
    nm.uNewState = nm.uOldState = items_[static_cast<std::size_t>(index)].state;
    nm.lParam = items_[static_cast<std::size_t>(index)].param;
  }
  if (GetKeyState(VK_CONTROL) < 0) nm.uKeyFlags |= 0x1;  // LVKF_CONTROL
  if (GetKeyState(VK_SHIFT) < 0) nm.uKeyFlags |= 0x2;    // LVKF_SHIFT
  tess::comctl::send_notify(self_, code, nm.hdr);
}

// Scrolls as little as needed: a row above the page becomes the first, a row below it the last
// whole one. With 10 rows a page and top_ 0, row 12 gives 12 - 10 + 1 = 3, which shows rows 3 to
// 12.
void list_view::ensure_visible(int index) {
  if (!valid(index)) return;
  const int rows = rows_per_page();
  if (index < top_) scroll_to(index);
  if (index >= top_ + rows) scroll_to(index - rows + 1);
}

// Callers may pass a target out of range. The clamp keeps the last page full: 25 rows at 10 a page
// allow a top of at most 15, and a list shorter than a page stays at 0.
void list_view::scroll_to(int top) {
  top = std::clamp(top, 0, std::max(0, count() - rows_per_page()));
  if (top == top_) return;
  top_ = top;
  update_scroll_bar();
  redraw();
}

// top_ is clamped again first, as rows may have gone or a page may hold more than before. The
// method does not repaint; that is left to the caller.
void list_view::update_scroll_bar() {
  const int rows = rows_per_page();
  top_ = std::clamp(top_, 0, std::max(0, count() - rows));
  tess::comctl::detail::update_row_scroll_bar(self_, count(), rows, top_);
}

// ---- painting -----------------------------------------------------------------------------

void list_view::paint_row(HDC dc, int index, HTHEME button_theme) {
  const list_item& item = items_[static_cast<std::size_t>(index)];
  const auto c = colours();
  const RECT row = row_rect(index);
  const first_cell cell = first_cell_of(index);
  const bool selected = item.state & LVIS_SELECTED;
  // Without the keyboard focus the selection is drawn just for LVS_SHOWSELALWAYS, and then in the
  // inactive colour.
  const bool shown = selected && (focused_ || (style() & LVS_SHOWSELALWAYS));
  RECT fill = (ex_style_ & LVS_EX_FULLROWSELECT) ? row : cell.label;
  if (shown) fill_rect(dc, fill, focused_ ? c.selection : c.inactive_selection);
  if ((ex_style_ & LVS_EX_CHECKBOXES) && button_theme != nullptr) {
    const bool on = (item.state & LVIS_STATEIMAGEMASK) == checked;
    DrawThemeBackground(button_theme, dc, BP_CHECKBOX, on ? CBS_CHECKEDNORMAL : CBS_UNCHECKEDNORMAL,
                        &cell.check, nullptr);
  }
  if (small_images_ != nullptr && item.image >= 0)
    ImageList_Draw(small_images_, item.image, dc, cell.icon.left, cell.icon.top, ILD_TRANSPARENT);
  for (int col = 0; col < column_count(); ++col) {
    // The row's texts end before this column, so the remaining cells stay blank.
    if (static_cast<std::size_t>(col) >= item.texts.size()) break;
    RECT r = col == 0 ? cell.label : column_rect(col);
    // column_rect carries the header's top and bottom, so both are replaced by the row's.
    r.top = row.top;
    r.bottom = row.bottom;
    r.left += scaled(col == 0 ? 2 : 6);
    r.right -= scaled(6);
    // The selection's text colour is used only where the focused fill lies under this cell. On the
    // inactive fill, and in later columns when only the label is filled, the normal colour stays.
    const bool on_fill = shown && focused_ && (col == 0 || (ex_style_ & LVS_EX_FULLROWSELECT));
    SetTextColor(dc, on_fill ? c.selection_text : c.text);
    const std::u16string& t = item.texts[static_cast<std::size_t>(col)];
    DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (focused_ && (item.state & LVIS_FOCUSED)) frame_rect(dc, fill, shown ? c.selection_text : c.text);
}

void list_view::paint_insert_mark(HDC dc) {
  if (!valid(mark_.iItem)) return;
  const RECT row = row_rect(mark_.iItem);
  const int y = (mark_.dwFlags & LVIM_AFTER) ? row.bottom - 1 : row.top;
  fill_rect(dc, RECT{row.left, y - 1, std::max<int>(row.right, row.left + scaled(40)), y + 1},
            colours().text);
}

LRESULT list_view::on_paint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self_, &ps);
  if (dc == nullptr) return 0;
  RECT client;
  GetClientRect(self_, &client);
  fill_rect(dc, client, colours().background);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  SetBkMode(dc, TRANSPARENT);
  HTHEME button_theme = OpenThemeData(self_, u"BUTTON");
  // One more than the whole rows, for a row cut off at the bottom edge.
  const int rows = rows_per_page() + 1;
  for (int i = top_; i < count() && i < top_ + rows; ++i) paint_row(dc, i, button_theme);
  // Drawn after the rows, whose selection fill would otherwise cover it.
  paint_insert_mark(dc);
  if (button_theme != nullptr) CloseThemeData(button_theme);
  SelectObject(dc, old);
  EndPaint(self_, &ps);
  return 0;
}

// ---- window messages ----------------------------------------------------------------------

LRESULT list_view::on_create(WPARAM, LPARAM) {
  // LVS_NOSORTHEADER leaves HDS_BUTTONS out, and without that style the header sends no
  // HDN_ITEMCLICKW.
  const DWORD buttons = (style() & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS;
  header_ = CreateWindowExW(0, WC_HEADERW, nullptr, WS_CHILD | HDS_HORZ | buttons, 0, 0, 0, 0, self_, nullptr,
                            nullptr, nullptr);
  // Returning -1 makes the creation of the list view fail; the other methods count on header_
  // being there.
  if (header_ == nullptr) return -1;
  layout_header();
  return 0;
}

LRESULT list_view::on_setfont(WPARAM wp, LPARAM lp) {
  // Set before the layout below, which measures the header height and the rows per page with this
  // font.
  font_.set(reinterpret_cast<HFONT>(wp));
  SendMessageW(header_, WM_SETFONT, wp, lp);
  layout_header();
  update_scroll_bar();
  if (LOWORD(lp)) redraw();
  return 0;
}

// Serves WM_SIZE and the DPI change, since both alter the extent of the header and the number of
// rows on a page.
LRESULT list_view::on_size(WPARAM, LPARAM) {
  layout_header();
  update_scroll_bar();
  redraw();
  return 0;
}

// Serves both gaining and losing the focus. The repaint is needed because the selection colour and
// the focus frame depend on focused_.
LRESULT list_view::on_focus(WPARAM, LPARAM) {
  focused_ = GetFocus() == self_;
  redraw();
  return 0;
}

// A press on a check box toggles it and leaves the selection alone. Ctrl flips one row and moves
// the anchor there, Shift selects from the anchor without moving it, and a plain press selects the
// row and makes it the anchor. With LVS_SINGLESEL both keys act like a plain press on a row. A
// press that hits no row clears the selection unless Ctrl or Shift is held.
LRESULT list_view::on_lbuttondown(WPARAM wp, LPARAM lp) {
  SetFocus(self_);
  // The focus change runs handlers of other windows, and one of them may have destroyed this
  // control.
  if (!IsWindow(self_)) return 0;
  const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  UINT flags = 0;
  int sub_item = 0;
  const int index = hit(pt, &flags, &sub_item);
  const bool multi = !(style() & LVS_SINGLESEL);
  if (index >= 0 && flags == LVHT_ONITEMSTATEICON) {
    toggle_check(index);
  } else if (index >= 0 && multi && (wp & MK_CONTROL)) {
    set_state(index, (items_[static_cast<std::size_t>(index)].state & LVIS_SELECTED) ^ LVIS_SELECTED,
              LVIS_SELECTED, pt);
    anchor_ = index;
    focus(index);
  } else if (index >= 0 && multi && (wp & MK_SHIFT)) {
    select_range(anchor_, index);
    focus(index);
  } else if (index >= 0) {
    select_only(index);
    anchor_ = index;
    focus(index);
  } else if (!(wp & (MK_CONTROL | MK_SHIFT))) {
    select_only(-1);
  }
  if (!IsWindow(self_)) return 0;
  // Sent on the press and after the selection has changed, so the parent's handler can read the
  // new selection.
  activate(NM_CLICK, index, sub_item, pt);
  // The press is just remembered here, and on_mousemove decides whether it becomes a drag. A press
  // on a check box starts none.
  if (index >= 0 && flags != LVHT_ONITEMSTATEICON && IsWindow(self_)) {
    pressed_ = index;
    press_point_ = pt;
    SetCapture(self_);
  }
  return 0;
}

// With CS_DBLCLKS the second press of a quick pair arrives here and not in on_lbuttondown, so the
// check box must be toggled here too or that press would be lost.
LRESULT list_view::on_lbuttondblclk(WPARAM, LPARAM lp) {
  const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  UINT flags = 0;
  int sub_item = 0;
  const int index = hit(pt, &flags, &sub_item);
  if (index >= 0 && flags == LVHT_ONITEMSTATEICON) toggle_check(index);
  if (IsWindow(self_)) activate(NM_DBLCLK, index, sub_item, pt);
  return 0;
}

// A left press on an item that moves beyond the drag distance starts LVN_BEGINDRAG.
LRESULT list_view::on_mousemove(WPARAM, LPARAM lp) {
  if (pressed_ < 0) return 0;
  const POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  // Measured from the point of the press; going beyond the distance on one axis is enough to start
  // the drag.
  if (std::abs(pt.x - press_point_.x) <= GetSystemMetrics(SM_CXDRAG) &&
      std::abs(pt.y - press_point_.y) <= GetSystemMetrics(SM_CYDRAG))
    return 0;
  const int index = pressed_;
  // Cleared first, so a press starts at most one drag, and the WM_CAPTURECHANGED caused by
  // ReleaseCapture finds nothing left to do in on_lbuttonup.
  pressed_ = -1;
  if (GetCapture() == self_) ReleaseCapture();
  if (!valid(index)) return 0;
  NMLISTVIEW nm;
  nm.iItem = index;
  // The point where the item was grabbed, not where the pointer has moved to since.
  nm.ptAction = press_point_;
  nm.lParam = items_[static_cast<std::size_t>(index)].param;
  tess::comctl::send_notify(self_, LVN_BEGINDRAG, nm.hdr);
  return 0;
}

// Also runs for WM_CAPTURECHANGED, which ReleaseCapture sends back into this method. Clearing
// pressed_ before that call makes the nested one return at once.
LRESULT list_view::on_lbuttonup(WPARAM, LPARAM) {
  if (pressed_ < 0) return 0;
  pressed_ = -1;
  if (GetCapture() == self_) ReleaseCapture();
  return 0;
}

// The parent hears of the key first, then the focus moves to the target row. With multiple
// selection, Shift extends from the anchor and Ctrl moves the focus without touching the
// selection; otherwise the target becomes the one selected row and the new anchor.
LRESULT list_view::on_keydown(WPARAM wp, LPARAM) {
  NMLVKEYDOWN nm;
  nm.wVKey = static_cast<WORD>(wp);
  tess::comctl::send_notify(self_, LVN_KEYDOWN, nm.hdr);
  if (!IsWindow(self_) || items_.empty()) return 0;
  // This is -1 when no row has the focus. Down then aims at 0, and Up aims at -2, which the clamp
  // further down turns into 0.
  const int current =
      static_cast<int>(SendMessageW(self_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  int target = -1;
  switch (wp) {
    case VK_UP:
      target = current - 1;
      break;
    case VK_DOWN:
      target = current + 1;
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count() - 1;
      break;
    case VK_PRIOR:
      target = current - rows_per_page() + 1;
      break;
    case VK_NEXT:
      // A page less one row, so consecutive pages overlap by a row: at 10 rows a page, Page Down
      // goes from row 0 to 9 and then to 18, which shows rows 9 to 18.
      target = current + rows_per_page() - 1;
      break;
    case VK_SPACE:
      // Space toggles the check box where the list has them. Otherwise Ctrl+Space flips the
      // selection of the focused row, which completes moving the focus with Ctrl and the arrows.
      if (ex_style_ & LVS_EX_CHECKBOXES)
        toggle_check(current);
      else if (valid(current) && GetKeyState(VK_CONTROL) < 0 && !(style() & LVS_SINGLESEL))
        set_state(current, items_[static_cast<std::size_t>(current)].state ^ LVIS_SELECTED, LVIS_SELECTED);
      return 0;
    default:
      return 0;
  }
  target = std::clamp(target, 0, count() - 1);
  const bool multi = !(style() & LVS_SINGLESEL);
  if (multi && GetKeyState(VK_SHIFT) < 0) {
    select_range(anchor_ < 0 ? current : anchor_, target);
  } else if (!(multi && GetKeyState(VK_CONTROL) < 0)) {
    select_only(target);
    anchor_ = target;
  }
  if (IsWindow(self_)) focus(target);
  return 0;
}

LRESULT list_view::on_vscroll(WPARAM wp, LPARAM) {
  // A request that yields no target moves nothing; scroll_to brings the others into range.
  if (auto target = tess::scroll_request_target(self_, LOWORD(wp), top_, rows_per_page(), count()))
    scroll_to(*target);
  return 0;
}

LRESULT list_view::on_mousewheel(WPARAM wp, LPARAM) {
  // Three rows a notch, upwards for a positive delta: 120 takes 3 from top_ and -120 adds 3.
  // Multiplying before dividing lets part of a notch count, so a delta of 40 moves one row.
  scroll_to(top_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
  return 0;
}

// The header's notifications: a changed width lays the rows out again; custom draw is
// answered by whoever subclasses the list view, and with the default here.
LRESULT list_view::on_notify(WPARAM, LPARAM lp) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
  if (hdr == nullptr || hdr->hwndFrom != header_) return 0;
  // Sent by the header for a dragged divider and for HDM_SETITEMW, so on_setcolumnwidth relies on
  // this branch for its layout and repaint.
  if (hdr->code == HDN_ITEMCHANGEDW) {
    layout_header();
    redraw();
  }
  return 0;
}

LRESULT list_view::on_themechanged(WPARAM wp, LPARAM lp) {
  SendMessageW(header_, WM_THEMECHANGED, wp, lp);
  redraw();
  return 0;
}

// ---- LVM_* of the control -----------------------------------------------------------------

LRESULT list_view::on_getimagelist(WPARAM wp, LPARAM) {
  if (wp == LVSIL_SMALL) return reinterpret_cast<LRESULT>(small_images_);
  if (wp == LVSIL_NORMAL) return reinterpret_cast<LRESULT>(normal_images_);
  return 0;
}

// Returns the previous list and destroys nothing, so freeing the lists stays with the caller. The
// icon height enters into the row height, hence the new scroll range. A kind other than small or
// normal is ignored with a result of 0.
LRESULT list_view::on_setimagelist(WPARAM wp, LPARAM lp) {
  HIMAGELIST* slot = wp == LVSIL_SMALL ? &small_images_ : wp == LVSIL_NORMAL ? &normal_images_ : nullptr;
  if (slot == nullptr) return 0;
  HIMAGELIST old = *slot;
  *slot = reinterpret_cast<HIMAGELIST>(lp);
  update_scroll_bar();
  redraw();
  return reinterpret_cast<LRESULT>(old);
}

LRESULT list_view::on_scroll(WPARAM wp, LPARAM lp) {
  const int dx = static_cast<int>(wp), dy = static_cast<int>(lp), h = row_height();
  // Pixels are rounded away from zero to whole rows: with rows of 20, a dy of 30 goes 2 rows down
  // and -30 goes 2 rows up, so a small request still moves one row.
  if (dy != 0) scroll_to(top_ + (dy > 0 ? (dy + h - 1) / h : -((-dy + h - 1) / h)));
  if (dx != 0) {
    RECT client;
    GetClientRect(self_, &client);
    // Stops where the last column's right edge meets the client edge: columns of 400 in a client
    // width of 300 allow 100, and columns that fit allow 0.
    scroll_x_ = std::clamp(scroll_x_ + dx, 0, std::max<int>(0, total_width() - client.right));
    layout_header();
    redraw();
  }
  return TRUE;
}

// Hands the column on to the header, which keeps it and clamps the index, so the result can differ
// from the index asked for. The header sends no notification for an insertion, so the layout and
// the repaint are done here.
LRESULT list_view::on_insertcolumn(WPARAM wp, LPARAM lp) {
  const auto* col = reinterpret_cast<const LVCOLUMNW*>(lp);
  if (col == nullptr) return -1;
  HDITEMW h;
  h.mask = HDI_FORMAT | HDI_WIDTH;
  // Left, right and centre have the same values in the column and the header flags, so masking is
  // the whole conversion.
  h.fmt = (col->mask & LVCF_FMT) ? (col->fmt & HDF_JUSTIFYMASK) : HDF_LEFT;
  h.cxy = (col->mask & LVCF_WIDTH) ? col->cx : 0;
  if ((col->mask & LVCF_TEXT) && col->pszText != nullptr) {
    h.mask |= HDI_TEXT;
    h.pszText = col->pszText;
  }
  const LRESULT at = SendMessageW(header_, HDM_INSERTITEMW, wp, reinterpret_cast<LPARAM>(&h));
  layout_header();
  redraw();
  return at;
}

LRESULT list_view::on_deletecolumn(WPARAM wp, LPARAM) {
  const LRESULT ok = SendMessageW(header_, HDM_DELETEITEM, wp, 0);
  if (ok) {
    // Takes the column's text out of the rows, so that later texts stay under their titles: a, b,
    // c without column 1 becomes a, c. A row whose texts end earlier has nothing to remove.
    for (list_item& item : items_)
      if (wp < item.texts.size()) item.texts.erase(item.texts.begin() + static_cast<std::ptrdiff_t>(wp));
    layout_header();
    redraw();
  }
  return ok;
}

// A column that does not exist gives 0, the same as one with no width.
LRESULT list_view::on_getcolumnwidth(WPARAM wp, LPARAM) {
  HDITEMW h;
  h.mask = HDI_WIDTH;
  return SendMessageW(header_, HDM_GETITEMW, wp, reinterpret_cast<LPARAM>(&h)) ? h.cxy : 0;
}

LRESULT list_view::on_setcolumnwidth(WPARAM wp, LPARAM lp) {
  const int column = static_cast<int>(wp);
  if (column < 0 || column >= column_count()) return FALSE;
  int width = static_cast<int>(lp);
  // Both special values fit the column to its texts; LVSCW_AUTOSIZE_USEHEADER also measures the
  // title and takes the larger width.
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    width = content_width(column);
    if (lp == LVSCW_AUTOSIZE_USEHEADER) {
      char16_t title[260]{};
      HDITEMW h;
      h.mask = HDI_TEXT;
      h.pszText = title;
      h.cchTextMax = 260;
      // The buffer starts zeroed and holds 259 characters and a null, so a longer title is
      // measured by its first 259 characters.
      SendMessageW(header_, HDM_GETITEMW, wp, reinterpret_cast<LPARAM>(&h));
      HDC dc = GetDC(self_);
      HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
      SIZE s{};
      GetTextExtentPoint32W(dc, title, static_cast<int>(std::char_traits<char16_t>::length(title)), &s);
      SelectObject(dc, old);
      ReleaseDC(self_, dc);
      width = std::max<int>(width, s.cx + scaled(12));
      // The last column also takes what is left of the client width.
      if (column == column_count() - 1) {
        RECT client;
        GetClientRect(self_, &client);
        // The left edge is taken as if unscrolled: in a client width of 500, a last column that
        // starts at 320 becomes at least 180 wide.
        width = std::max<int>(width, client.right - (column_rect(column).left + scroll_x_));
      }
    }
  }
  HDITEMW h;
  h.mask = HDI_WIDTH;
  h.cxy = std::max(0, width);
  // The header reports the change as HDN_ITEMCHANGEDW, and on_notify then does the layout and the
  // repaint.
  SendMessageW(header_, HDM_SETITEMW, wp, reinterpret_cast<LPARAM>(&h));
  return TRUE;
}

// `wp` names the bits to change, and 0 means the whole style is replaced. Bits outside the mask
// stay: style 0x04 with mask and value 0x20 becomes 0x24. The result is the style before the
// change.
LRESULT list_view::on_setextendedstyle(WPARAM wp, LPARAM lp) {
  const DWORD mask = wp == 0 ? ~0u : static_cast<DWORD>(wp), old = ex_style_;
  ex_style_ = (ex_style_ & ~mask) | (static_cast<DWORD>(lp) & mask);
  // Check boxes come as state image 1 (unchecked) and go with their state images.
  if ((ex_style_ ^ old) & LVS_EX_CHECKBOXES) {
    const bool on = ex_style_ & LVS_EX_CHECKBOXES;
    // Written directly and not through set_state, so the parent gets no notification for these
    // rows. Switching the boxes off loses the check marks; switched on again, the rows start
    // unchecked.
    for (list_item& item : items_) {
      if (on && (item.state & LVIS_STATEIMAGEMASK) == 0) item.state |= unchecked;
      if (!on) item.state &= ~LVIS_STATEIMAGEMASK;
    }
  }
  // Check boxes can raise the row height, which changes how many rows fit on a page.
  update_scroll_bar();
  redraw();
  return static_cast<LRESULT>(old);
}

// The row is not checked here, because paint_insert_mark skips an index that is no row; a mark is
// taken away by setting iItem to -1. A cbSize that does not match is refused.
LRESULT list_view::on_setinsertmark(WPARAM, LPARAM lp) {
  const auto* mark = reinterpret_cast<const LVINSERTMARK*>(lp);
  if (mark == nullptr || mark->cbSize != sizeof(LVINSERTMARK)) return FALSE;
  mark_ = *mark;
  redraw();
  return TRUE;
}

LRESULT list_view::on_getinsertmark(WPARAM, LPARAM lp) {
  auto* mark = reinterpret_cast<LVINSERTMARK*>(lp);
  // The caller must fill in cbSize before asking; with another size nothing is written.
  if (mark == nullptr || mark->cbSize != sizeof(LVINSERTMARK)) return FALSE;
  *mark = mark_;
  return TRUE;
}

// ---- LVM_* of items -----------------------------------------------------------------------

LRESULT list_view::on_insertitem(WPARAM, LPARAM lp) {
  const auto* in = reinterpret_cast<const LVITEMW*>(lp);
  if (in == nullptr || in->iSubItem != 0) return -1;
  list_item item;
  item.texts.emplace_back();
  if ((in->mask & LVIF_TEXT) && in->pszText != nullptr) item.texts[0] = in->pszText;
  if (in->mask & LVIF_IMAGE) item.image = in->iImage;
  if (in->mask & LVIF_PARAM) item.param = in->lParam;
  // Takes just the state-image bits. Selection and focus are held back so that set_state below
  // sees them as a change and enforces the single focus and LVS_SINGLESEL.
  if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask & LVIS_STATEIMAGEMASK;
  if ((ex_style_ & LVS_EX_CHECKBOXES) && (item.state & LVIS_STATEIMAGEMASK) == 0) item.state |= unchecked;
  // An index past the end appends, so callers should go by the returned index and not the one they
  // passed.
  const int at = std::clamp(in->iItem, 0, count());
  items_.insert(items_.begin() + at, std::move(item));
  // Rows from `at` on move down by one, and the two stored indices follow them. An unset anchor of
  // -1 stays, since `at` is 0 or more.
  if (anchor_ >= at) ++anchor_;
  if (mark_.iItem >= at) ++mark_.iItem;
  // Selection and focus given at insertion go through the notifications.
  if (in->mask & LVIF_STATE) set_state(at, in->state, in->stateMask & (LVIS_SELECTED | LVIS_FOCUSED));
  update_scroll_bar();
  redraw();
  return at;
}

LRESULT list_view::on_deleteitem(WPARAM wp, LPARAM) {
  const int index = static_cast<int>(wp);
  if (!valid(index)) return FALSE;
  items_.erase(items_.begin() + index);
  // Equal is tested before greater: with row 3 deleted, an anchor of 3 is dropped and one of 5
  // becomes 4, and the -1 just stored cannot pass the second test. The insert mark follows the
  // same rule.
  if (anchor_ == index) anchor_ = -1;
  if (anchor_ > index) --anchor_;
  if (mark_.iItem == index) mark_.iItem = -1;
  if (mark_.iItem > index) --mark_.iItem;
  update_scroll_bar();
  redraw();
  return TRUE;
}

LRESULT list_view::on_deleteallitems(WPARAM, LPARAM) {
  items_.clear();
  anchor_ = mark_.iItem = -1;
  top_ = 0;
  update_scroll_bar();
  redraw();
  return TRUE;
}

// Searches after `wp`, so -1 starts at row 0, and passing the last result back steps through the
// matches. If both selected and focused are asked for, a row must have both; with neither asked
// for, the next row matches.
LRESULT list_view::on_getnextitem(WPARAM wp, LPARAM lp) {
  const UINT want = static_cast<UINT>(lp) & (LVNI_SELECTED | LVNI_FOCUSED);
  for (int i = std::max(0, static_cast<int>(wp) + 1); i < count(); ++i)
    if ((items_[static_cast<std::size_t>(i)].state & want) == want) return i;
  return -1;
}

// On entry r->left names the wanted part, and the result then overwrites it, so the caller must
// set it again before the next call. An unknown part leaves the rectangle as it was.
LRESULT list_view::on_getitemrect(WPARAM wp, LPARAM lp) {
  auto* r = reinterpret_cast<RECT*>(lp);
  const int index = static_cast<int>(wp);
  if (r == nullptr || !valid(index)) return FALSE;
  const first_cell cell = first_cell_of(index);
  switch (r->left) {
    case LVIR_BOUNDS:
      *r = row_rect(index);
      return TRUE;
    case LVIR_ICON:
      *r = cell.icon;
      return TRUE;
    case LVIR_LABEL:
      *r = cell.label;
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT list_view::on_hittest(WPARAM, LPARAM lp) {
  auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
  if (info == nullptr) return -1;
  info->iItem = hit(info->pt, &info->flags, &info->iSubItem);
  return info->iItem;
}

LRESULT list_view::on_ensurevisible(WPARAM wp, LPARAM) {
  if (!valid(static_cast<int>(wp))) return FALSE;
  ensure_visible(static_cast<int>(wp));
  return TRUE;
}

LRESULT list_view::on_setitemstate(WPARAM wp, LPARAM lp) {
  const auto* v = reinterpret_cast<const LVITEMW*>(lp);
  if (v == nullptr) return FALSE;
  const int index = static_cast<int>(wp);
  // An index of -1 applies the change to the whole list, ending early if a notification handler
  // destroys the control.
  if (index == -1) {
    for (int i = 0; i < count() && IsWindow(self_); ++i) set_state(i, v->state, v->stateMask);
    return TRUE;
  }
  if (!valid(index)) return FALSE;
  set_state(index, v->state, v->stateMask);
  return TRUE;
}

// `lp` is the mask of the bits wanted. A row that does not exist gives 0, the same as a row with
// none of them set.
LRESULT list_view::on_getitemstate(WPARAM wp, LPARAM lp) {
  const int index = static_cast<int>(wp);
  return valid(index) ? static_cast<LRESULT>(items_[wp].state & static_cast<UINT>(lp)) : 0;
}

LRESULT list_view::on_getselectedcount(WPARAM, LPARAM) {
  return std::count_if(items_.begin(), items_.end(),
                       [](const list_item& i) { return i.state & LVIS_SELECTED; });
}

// Copies the sub-item's text into the caller's buffer; the count of characters copied.
int copy_text(const list_item& item, const LVITEMW& v) {
  if (v.pszText == nullptr || v.cchTextMax <= 0) return 0;
  const std::u16string empty;
  const auto sub = static_cast<std::size_t>(v.iSubItem);
  // A sub-item the row has no text for reads as an empty string and not as an error.
  const std::u16string& t = v.iSubItem >= 0 && sub < item.texts.size() ? item.texts[sub] : empty;
  // One place is kept for the terminator: "Report" with cchTextMax 4 gives "Rep", a null and a
  // result of 3.
  const std::size_t n = std::min(t.size(), static_cast<std::size_t>(v.cchTextMax - 1));
  std::copy_n(t.data(), n, v.pszText);
  v.pszText[n] = 0;
  return static_cast<int>(n);
}

LRESULT list_view::on_getitem(WPARAM, LPARAM lp) {
  auto* v = reinterpret_cast<LVITEMW*>(lp);
  // The row is named by iItem in the structure and not by `wp`, unlike LVM_GETITEMTEXTW.
  if (v == nullptr || !valid(v->iItem)) return FALSE;
  const list_item& item = items_[static_cast<std::size_t>(v->iItem)];
  if (v->mask & LVIF_TEXT) copy_text(item, *v);
  if (v->mask & LVIF_IMAGE) v->iImage = item.image;
  if (v->mask & LVIF_PARAM) v->lParam = item.param;
  if (v->mask & LVIF_STATE) v->state = item.state & v->stateMask;
  return TRUE;
}

LRESULT list_view::on_setitem(WPARAM, LPARAM lp) {
  const auto* v = reinterpret_cast<const LVITEMW*>(lp);
  if (v == nullptr || !valid(v->iItem)) return FALSE;
  list_item& item = items_[static_cast<std::size_t>(v->iItem)];
  if ((v->mask & LVIF_TEXT) && v->pszText != nullptr && v->iSubItem >= 0) {
    // Grows the row up to the sub-item: setting column 3 of a row with one text adds empty texts
    // for columns 1 and 2.
    if (item.texts.size() <= static_cast<std::size_t>(v->iSubItem))
      item.texts.resize(static_cast<std::size_t>(v->iSubItem) + 1);
    item.texts[static_cast<std::size_t>(v->iSubItem)] = v->pszText;
  }
  if (v->mask & LVIF_IMAGE) item.image = v->iImage;
  if (v->mask & LVIF_PARAM) item.param = v->lParam;
  redraw();
  // Comes last because it notifies: the handler then finds text, image and parameter already
  // updated.
  if (v->mask & LVIF_STATE) set_state(v->iItem, v->state, v->stateMask);
  return TRUE;
}

LRESULT list_view::on_getitemtext(WPARAM wp, LPARAM lp) {
  auto* v = reinterpret_cast<LVITEMW*>(lp);
  const int index = static_cast<int>(wp);
  if (v == nullptr || !valid(index)) return 0;
  return copy_text(items_[static_cast<std::size_t>(index)], *v);
}

// Works on a copy whose mask is cut down to the text, so on_setitem changes nothing else and the
// caller's structure stays as it was.
LRESULT list_view::on_setitemtext(WPARAM wp, LPARAM lp) {
  const auto* v = reinterpret_cast<const LVITEMW*>(lp);
  if (v == nullptr) return FALSE;
  LVITEMW set = *v;
  set.mask = LVIF_TEXT;
  set.iItem = static_cast<int>(wp);
  // on_setitem skips a null text, so an empty string stands in for it and clears the cell. The
  // text is only read there, which is why the const_cast will do.
  if (set.pszText == nullptr) set.pszText = const_cast<LPWSTR>(u"");
  return on_setitem(0, reinterpret_cast<LPARAM>(&set));
}

LRESULT list_view_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<list_view>(hwnd, msg, wp, lp);
}

}  // namespace

// CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK, on which on_lbuttondblclk depends.
bool tess::comctl::register_list_view_class() noexcept {
  return detail::register_control_class(WC_LISTVIEWW, &list_view_proc, CS_DBLCLKS);
}
