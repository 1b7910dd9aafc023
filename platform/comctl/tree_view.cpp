/*
 * Shows a hierarchy of items as a scrolling list of equal rows, with one caret item as the
 * selection. The nodes live in items_, whose shown_items() flattens the expanded part into a list,
 * and an index in that list is the row number used by painting, hit testing, scrolling and the
 * keyboard. Input and TVM_* messages pass through tree_view::handle to select, expand and
 * scroll_to, which update the state and ask for a redraw. Anything that changes the number of
 * rows, the row height or the client height must call update_scroll_bar, which brings top_ back
 * into range.
 */
#include "platform/comctl/tree_view.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/control_font.hpp"
#include "platform/comctl/detail/item_paint.hpp"
#include "platform/comctl/detail/row_scrolling.hpp"
#include "platform/comctl/detail/tree_items.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"

namespace {

using tess::comctl::detail::fill_rect;
using tess::comctl::detail::frame_rect;
using tess::comctl::detail::tree_item;
using tess::comctl::detail::tree_items;

constexpr COLORREF default_colour = CLR_INVALID;  // the look's own colour

// The selection is recorded in caret_ alone. TVIS_SELECTED is stripped from states coming in and
// added to states going out, so no item carries a stale flag. caret_ must be null or point to an
// item still in items_.
class tree_view {
 public:
  explicit tree_view(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  using handler = LRESULT (tree_view::*)(WPARAM, LPARAM);
  static handler handler_for(UINT msg);

  // Geometry: rows of equal height, one indent per level.
  int scaled(int dips) const { return tess::comctl::detail::scaled(self_, dips); }
  int indent() const { return scaled(19); }
  // The taller of text and icon decides. With a text height of 16, an icon height of 16 and
  // unscaled units this gives max(19, 18) = 19. It is measured afresh on each call, so a new font,
  // image list or DPI needs no cached height to be reset.
  int row_height() {
    HDC dc = GetDC(self_);
    HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    // The previous font goes back in before the DC is released, so the control's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(self_, dc);
    int icon = 0, unused = 0;
    if (images_ != nullptr) ImageList_GetIconSize(images_, &unused, &icon);
    return std::max<int>(tm.tmHeight + scaled(3), icon + scaled(2));
  }
  // Counts the indent columns to the left of an item. TVS_LINESATROOT adds one, which gives the
  // root items a column for their own lines and buttons.
  int level_of(const tree_item* item) const {
    const bool root_column = (style() & TVS_LINESATROOT) != 0;
    return items_.depth(item) + (root_column ? 1 : 0);
  }
  DWORD style() const { return static_cast<DWORD>(GetWindowLongPtrW(self_, GWL_STYLE)); }
  int visible_rows() {
    RECT rc;
    GetClientRect(self_, &rc);
    // Counts whole rows only: 100 pixels at 19 per row are 5. The minimum of 1 keeps the scroll
    // arithmetic working in a window lower than a row.
    return std::max(1, static_cast<int>(rc.bottom / row_height()));
  }

  // The parts of a shown item's row, in client coordinates.
  struct row_parts {
    // The button is an empty rectangle for items without a column to their left. The icon has no
    // width when there is no image list, but its left edge still marks where the indent ends.
    RECT row, button, icon, label;
  };
  row_parts parts_of(tree_item* item, int row, HDC dc);
  int row_of(const tree_item* item) const;

  // The caret and the notifications.
  void select(tree_item* item, UINT action);
  void expand(tree_item* item, UINT how);
  void ensure_visible(tree_item* item);
  void scroll_to(int top);
  void update_scroll_bar();
  void redraw() { InvalidateRect(self_, nullptr, TRUE); }
  void fill_item(TVITEMW& out, tree_item* item) const;
  void notify_click(UINT code);
  tree_item* hit(POINT pt, UINT* flags);

  // Painting.
  void paint_row(HDC dc, tree_item* item, int row, const std::vector<tree_item*>& shown);
  void paint_lines(HDC dc, tree_item* item, const row_parts& parts);
  void paint_button(HDC dc, tree_item* item, const RECT& box);
  tess::comctl::detail::item_colours colours() const;

  // Messages.
  LRESULT on_paint(WPARAM, LPARAM);
  // on_paint fills the client area itself, so erasing first would only flicker.
  LRESULT on_erasebkgnd(WPARAM, LPARAM) { return 1; }
  LRESULT on_setfont(WPARAM wp, LPARAM lp);
  LRESULT on_getfont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(font_.get()); }
  LRESULT on_size(WPARAM, LPARAM);
  LRESULT on_focus(WPARAM, LPARAM);
  // Asks a dialog to pass arrows and characters on to the tree instead of using them for its own
  // navigation.
  LRESULT on_getdlgcode(WPARAM, LPARAM) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }
  LRESULT on_lbuttondown(WPARAM, LPARAM lp);
  LRESULT on_lbuttondblclk(WPARAM, LPARAM lp);
  LRESULT on_keydown(WPARAM wp, LPARAM);
  LRESULT on_vscroll(WPARAM wp, LPARAM);
  LRESULT on_mousewheel(WPARAM wp, LPARAM);
  LRESULT on_insertitem(WPARAM, LPARAM lp);
  LRESULT on_deleteitem(WPARAM, LPARAM lp);
  LRESULT on_expand(WPARAM wp, LPARAM lp);
  LRESULT on_getitemrect(WPARAM wp, LPARAM lp);
  LRESULT on_getcount(WPARAM, LPARAM) { return static_cast<LRESULT>(items_.size()); }
  LRESULT on_getindent(WPARAM, LPARAM) { return indent(); }
  LRESULT on_getimagelist(WPARAM wp, LPARAM);
  LRESULT on_setimagelist(WPARAM wp, LPARAM lp);
  LRESULT on_getnextitem(WPARAM wp, LPARAM lp);
  LRESULT on_selectitem(WPARAM wp, LPARAM lp);
  LRESULT on_getvisiblecount(WPARAM, LPARAM) { return visible_rows(); }
  LRESULT on_hittest(WPARAM, LPARAM lp);
  LRESULT on_ensurevisible(WPARAM, LPARAM lp);
  LRESULT on_getitemheight(WPARAM, LPARAM) { return row_height(); }
  LRESULT on_setbkcolor(WPARAM, LPARAM lp);
  LRESULT on_settextcolor(WPARAM, LPARAM lp);
  LRESULT on_getbkcolor(WPARAM, LPARAM) { return static_cast<LRESULT>(bk_colour_); }
  LRESULT on_gettextcolor(WPARAM, LPARAM) { return static_cast<LRESULT>(text_colour_); }
  LRESULT on_getitem(WPARAM, LPARAM lp);
  LRESULT on_setitem(WPARAM, LPARAM lp);

  HWND self_;
  tree_items items_;
  tree_item* caret_ = nullptr;
  // Set by the owner and never destroyed here; TVM_SETIMAGELIST hands the previous list back to
  // the caller.
  HIMAGELIST images_ = nullptr;
  tess::comctl::detail::control_font font_;
  COLORREF bk_colour_ = default_colour;
  COLORREF text_colour_ = default_colour;
  int top_ = 0;  // the first row shown
  bool focused_ = false;
};

tree_view::handler tree_view::handler_for(UINT msg) {
  switch (msg) {
    case WM_PAINT:
      return &tree_view::on_paint;
    case WM_ERASEBKGND:
      return &tree_view::on_erasebkgnd;
    case WM_SETFONT:
      return &tree_view::on_setfont;
    case WM_GETFONT:
      return &tree_view::on_getfont;
    case WM_SIZE:
    case WM_DPICHANGED_AFTERPARENT:
      return &tree_view::on_size;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      return &tree_view::on_focus;
    case WM_GETDLGCODE:
      return &tree_view::on_getdlgcode;
    case WM_LBUTTONDOWN:
      return &tree_view::on_lbuttondown;
    case WM_LBUTTONDBLCLK:
      return &tree_view::on_lbuttondblclk;
    case WM_KEYDOWN:
      return &tree_view::on_keydown;
    case WM_VSCROLL:
      return &tree_view::on_vscroll;
    case WM_MOUSEWHEEL:
      return &tree_view::on_mousewheel;
    case TVM_INSERTITEMW:
      return &tree_view::on_insertitem;
    case TVM_DELETEITEM:
      return &tree_view::on_deleteitem;
    case TVM_EXPAND:
      return &tree_view::on_expand;
    case TVM_GETITEMRECT:
      return &tree_view::on_getitemrect;
    case TVM_GETCOUNT:
      return &tree_view::on_getcount;
    case TVM_GETINDENT:
      return &tree_view::on_getindent;
    case TVM_GETIMAGELIST:
      return &tree_view::on_getimagelist;
    case TVM_SETIMAGELIST:
      return &tree_view::on_setimagelist;
    case TVM_GETNEXTITEM:
      return &tree_view::on_getnextitem;
    case TVM_SELECTITEM:
      return &tree_view::on_selectitem;
    case TVM_GETVISIBLECOUNT:
      return &tree_view::on_getvisiblecount;
    case TVM_HITTEST:
      return &tree_view::on_hittest;
    case TVM_ENSUREVISIBLE:
      return &tree_view::on_ensurevisible;
    case TVM_GETITEMHEIGHT:
      return &tree_view::on_getitemheight;
    case TVM_SETBKCOLOR:
      return &tree_view::on_setbkcolor;
    case TVM_SETTEXTCOLOR:
      return &tree_view::on_settextcolor;
    case TVM_GETBKCOLOR:
      return &tree_view::on_getbkcolor;
    case TVM_GETTEXTCOLOR:
      return &tree_view::on_gettextcolor;
    case TVM_GETITEMW:
      return &tree_view::on_getitem;
    case TVM_SETITEMW:
      return &tree_view::on_setitem;
    default:
      return nullptr;
  }
}

// ---- geometry -----------------------------------------------------------------------------

int tree_view::row_of(const tree_item* item) const {
  // Rows count from the first shown item, not from the top of the window. An item below a
  // collapsed ancestor has no row and yields -1. Each call builds and searches the whole list, so
  // avoid it inside loops over items.
  auto shown = items_.shown_items();
  auto it = std::find(shown.begin(), shown.end(), item);
  return it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
}

// The caller must have selected the control's font into dc, since the label's width is measured
// with it. The row may lie outside the window: with top_ at 5 and rows of 19 pixels, row 7 starts
// at y 38 and row 4 at -19.
tree_view::row_parts tree_view::parts_of(tree_item* item, int row, HDC dc) {
  RECT client;
  GetClientRect(self_, &client);
  const int h = row_height(), step = indent(), y = (row - top_) * h;
  row_parts p{};
  p.row = RECT{0, y, client.right, y + h};
  const int level = level_of(item), x = level * step;
  const int box = scaled(9);
  // The centre of the column just left of the item, where its button sits and its lines meet. With
  // a step of 19, level 1 gives 9 and level 2 gives 28.
  const int cx = (level - 1) * step + step / 2, cy = y + h / 2;
  // Right and bottom are built from left and top plus the size, so an odd box keeps its full
  // width: 9 around centre 9 spans 5 to 14.
  p.button = level > 0 ? RECT{cx - box / 2, cy - box / 2, cx - box / 2 + box, cy - box / 2 + box} : RECT{};
  int icon_w = 0, icon_h = 0;
  if (images_ != nullptr) ImageList_GetIconSize(images_, &icon_w, &icon_h);
  p.icon = RECT{x + scaled(2), y + (h - icon_h) / 2, x + scaled(2) + icon_w, y + (h - icon_h) / 2 + icon_h};
  const int label_x = images_ != nullptr ? p.icon.right + scaled(3) : x + scaled(2);
  SIZE extent{};
  GetTextExtentPoint32W(dc, item->text.c_str(), static_cast<int>(item->text.size()), &extent);
  // The 6 extra units leave 3 on each side of the text; paint_row shifts the text by the same 3.
  p.label = RECT{label_x, y, label_x + extent.cx + scaled(6), y + h};
  return p;
}

// Finds the item whose row contains the point, however far left or right the point is. Callers
// have to look at the flags to learn whether the icon, label or button was really hit.
tree_item* tree_view::hit(POINT pt, UINT* flags) {
  *flags = TVHT_NOWHERE;
  const int h = row_height();
  // Division truncates towards zero, so without this check a point slightly above the window would
  // count as the top row: -5 / 19 is 0.
  if (pt.y < 0) return nullptr;
  auto shown = items_.shown_items();
  const int row = top_ + pt.y / h;
  if (row >= static_cast<int>(shown.size())) return nullptr;
  tree_item* item = shown[static_cast<std::size_t>(row)];
  HDC dc = GetDC(self_);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  const row_parts p = parts_of(item, row, dc);
  SelectObject(dc, old);
  ReleaseDC(self_, dc);
  // Tested first, and only for items that really show a button. For an item without children the
  // same spot counts as indent.
  if (PtInRect(&p.button, pt) && !item->children.empty() && (style() & TVS_HASBUTTONS)) {
    *flags = TVHT_ONITEMBUTTON;
  } else if (images_ != nullptr && pt.x >= p.icon.left && pt.x < p.icon.right) {
    *flags = TVHT_ONITEMICON;
  } else if (pt.x >= p.label.left && pt.x < p.label.right) {
    *flags = TVHT_ONITEMLABEL;
  } else {
    *flags = pt.x < p.icon.left ? TVHT_ONITEMINDENT : TVHT_ONITEMRIGHT;
  }
  return item;
}

// ---- caret, expansion, scrolling ----------------------------------------------------------

void tree_view::fill_item(TVITEMW& out, tree_item* item) const {
  out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  if (item == nullptr) return;
  out.hItem = item->handle();
  // The selected bit comes from caret_, so the result depends on when this is called relative to a
  // caret change.
  out.state = item->state | (item == caret_ ? TVIS_SELECTED : 0);
  out.stateMask = ~0u;
  out.lParam = item->param;
}

void tree_view::select(tree_item* item, UINT action) {
  if (item == caret_) return;
  NMTREEVIEWW nm;
  nm.action = action;
  // Filled while the item is still the caret, so the old item is reported as selected; the new one
  // is filled after the switch for the same reason.
  fill_item(nm.itemOld, caret_);
  caret_ = item;
  fill_item(nm.itemNew, caret_);
  if (item != nullptr) ensure_visible(item);
  redraw();
  // Comes last, when caret and scroll position are settled, so that a parent asking for the caret
  // in its handler gets the new item.
  tess::comctl::send_notify(self_, TVN_SELCHANGEDW, nm.hdr);
}

void tree_view::expand(tree_item* item, UINT how) {
  const bool open = how == TVE_EXPAND || (how == TVE_TOGGLE && !item->expanded());
  // Expanding an open item or collapsing a closed one ends here, without a redraw.
  if (open == item->expanded()) return;
  item->state = open ? (item->state | TVIS_EXPANDED) : (item->state & ~TVIS_EXPANDED);
  update_scroll_bar();
  redraw();
  // A caret hidden by the collapse moves up to the collapsed item.
  if (!open && caret_ != nullptr && !items_.shown(caret_)) {
    // The caret may be hidden because of some other collapsed branch, so its ancestors are
    // searched and it moves only if it lies below this item.
    for (tree_item* p = caret_->parent; p != nullptr; p = p->parent)
      if (p == item) {
        select(item, TVC_UNKNOWN);
        break;
      }
  }
}

void tree_view::ensure_visible(tree_item* item) {
  // Ancestors are opened before the row is looked up, because an item in a collapsed branch has no
  // row. The item itself is not expanded.
  for (tree_item* p = item->parent; p != nullptr; p = p->parent) p->state |= TVIS_EXPANDED;
  const int row = row_of(item), rows = visible_rows();
  if (row < top_) scroll_to(row);
  // Scrolls just far enough to make the item the last whole row. Row 12 with 5 visible rows gives
  // a top of 8, showing rows 8 to 12.
  if (row >= top_ + rows) scroll_to(row - rows + 1);
  // Needed even when nothing scrolled, since opening ancestors may have added rows.
  update_scroll_bar();
}

void tree_view::scroll_to(int top) {
  const int count = static_cast<int>(items_.shown_items().size());
  // The last possible top leaves a full window: 20 items and 5 visible rows stop at 15. With fewer
  // items than rows the limit is 0.
  top = std::clamp(top, 0, std::max(0, count - visible_rows()));
  if (top == top_) return;
  top_ = top;
  update_scroll_bar();
  redraw();
}

void tree_view::update_scroll_bar() {
  const int count = static_cast<int>(items_.shown_items().size()), rows = visible_rows();
  // Rows may have vanished or the window may have grown since top_ was set. With top_ at 15, a
  // collapse from 20 rows to 8 and 5 visible rows brings it back to 3.
  top_ = std::clamp(top_, 0, std::max(0, count - rows));
  tess::comctl::detail::update_row_scroll_bar(self_, count, rows, top_);
}

void tree_view::notify_click(UINT code) {
  NMHDR hdr;
  tess::comctl::send_notify(self_, code, hdr);
}

// ---- painting -----------------------------------------------------------------------------

tess::comctl::detail::item_colours tree_view::colours() const {
  // An override still at CLR_INVALID stands for the colour of the current look.
  return tess::comctl::detail::item_colours_for(self_, bk_colour_, text_colour_);
}

// Every other pixel of a horizontal or vertical line.
void dotted_line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  // Both end points are included, so a line from 28 to 38 sets 28, 30 and so on up to 38. Only the
  // axis whose ends differ advances, and an end before the start draws nothing.
  for (int x = x0, y = y0; x <= x1 && y <= y1; x += (x1 > x0 ? 2 : 0), y += (y1 > y0 ? 2 : 0)) {
    RECT dot{x, y, x + 1, y + 1};
    FillRect(dc, &dot, brush);
    // A line of one point advances on neither axis, so without this exit the loop would not end.
    if (x0 == x1 && y0 == y1) break;
  }
  DeleteObject(brush);
}

void tree_view::paint_lines(HDC dc, tree_item* item, const row_parts& parts) {
  const COLORREF c = colours().lines;
  // One less than the row's bottom, because dotted_line includes its end point and the rectangle
  // does not.
  const int step = indent(), top = parts.row.top, bottom = parts.row.bottom - 1;
  const int mid = (parts.row.top + parts.row.bottom) / 2;
  int level = level_of(item);
  if (level == 0) return;
  const int cx = (level - 1) * step + step / 2;
  const bool first_root = item->parent == nullptr && items_.previous_sibling(item) == nullptr;
  // The vertical line runs up to the item above, except for the very first root, which has nothing
  // above it. It goes on to the row's bottom only if a sibling follows; for the last sibling it
  // stops at the middle and forms a corner.
  dotted_line(dc, cx, first_root ? mid : top, cx, items_.next_sibling(item) ? bottom : mid, c);
  dotted_line(dc, cx, mid, level * step, mid, c);
  // The lines of the ancestors that have siblings below.
  for (tree_item* a = item->parent; a != nullptr; a = a->parent) {
    // Walks one column left per ancestor. For an item at level 3 with a step of 19, the parent's
    // line is at 28 and the grandparent's at 9. Roots at level 0 have no column and are skipped.
    --level;
    if (level > 0 && items_.next_sibling(a) != nullptr) {
      const int ax = (level - 1) * step + step / 2;
      dotted_line(dc, ax, top, ax, bottom, c);
    }
  }
}

void tree_view::paint_button(HDC dc, tree_item* item, const RECT& box) {
  const auto c = colours();
  // Covers the dotted lines that paint_row has already drawn through this spot, so the button has
  // to come after them.
  fill_rect(dc, box, c.background);
  frame_rect(dc, box, c.lines);
  const COLORREF glyph = c.text;
  // A box of 9 gives arms of 9 / 2 - 2 = 2, so each bar is 5 pixels long and stays clear of the
  // frame. The horizontal bar alone is a minus; the vertical one turns it into a plus for a
  // collapsed item.
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2,
            arm = (box.right - box.left) / 2 - 2;
  fill_rect(dc, RECT{cx - arm, cy, cx + arm + 1, cy + 1}, glyph);
  if (!item->expanded()) fill_rect(dc, RECT{cx, cy - arm, cx + 1, cy + arm + 1}, glyph);
}

void tree_view::paint_row(HDC dc, tree_item* item, int row, const std::vector<tree_item*>&) {
  const row_parts p = parts_of(item, row, dc);
  const DWORD s = style();
  if (s & TVS_HASLINES) paint_lines(dc, item, p);
  if ((s & TVS_HASBUTTONS) && !item->children.empty() && p.button.right > p.button.left)
    paint_button(dc, item, p.button);
  const bool selected = item == caret_;
  if (images_ != nullptr) {
    ImageList_Draw(images_, selected ? item->selected_image : item->image, dc, p.icon.left, p.icon.top,
                   ILD_TRANSPARENT);
  }
  const auto c = colours();
  COLORREF text = c.text;
  // Without the focus the selection shows only with TVS_SHOWSELALWAYS, and then in the inactive
  // colour with normal text.
  if (selected && (focused_ || (s & TVS_SHOWSELALWAYS))) {
    fill_rect(dc, p.label, focused_ ? c.selection : c.inactive_selection);
    if (focused_) text = c.selection_text;
  }
  RECT label = p.label;
  label.left += scaled(3);
  SetTextColor(dc, text);
  DrawTextW(dc, item->text.c_str(), static_cast<int>(item->text.size()), &label,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (selected && focused_) frame_rect(dc, p.label, c.text);
}

LRESULT tree_view::on_paint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self_, &ps);
  if (dc == nullptr) return 0;
  RECT client;
  GetClientRect(self_, &client);
  fill_rect(dc, client, colours().background);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  // The label text is drawn over the selection fill, which an opaque text background would
  // overwrite.
  SetBkMode(dc, TRANSPARENT);
  const auto shown = items_.shown_items();
  // visible_rows() leaves out a row cut off at the bottom, so one more is painted. In 100 pixels,
  // 5 rows of 19 end at 95 and the sixth fills the remaining 5.
  const int rows = visible_rows() + 1;
  for (int row = top_; row < static_cast<int>(shown.size()) && row < top_ + rows; ++row)
    paint_row(dc, shown[static_cast<std::size_t>(row)], row, shown);
  SelectObject(dc, old);
  EndPaint(self_, &ps);
  return 0;
}

// ---- window messages ----------------------------------------------------------------------

LRESULT tree_view::on_setfont(WPARAM wp, LPARAM lp) {
  // A new font can change the row height, and with it how many rows fit, so the scroll bar is
  // updated even when no redraw was asked for.
  font_.set(reinterpret_cast<HFONT>(wp));
  update_scroll_bar();
  if (LOWORD(lp)) redraw();
  return 0;
}

LRESULT tree_view::on_size(WPARAM, LPARAM) {
  update_scroll_bar();
  redraw();
  return 0;
}

LRESULT tree_view::on_focus(WPARAM, LPARAM) {
  // The selection's colours and the frame around the label depend on this, hence the full redraw.
  focused_ = GetFocus() == self_;
  redraw();
  return 0;
}

LRESULT tree_view::on_lbuttondown(WPARAM, LPARAM lp) {
  SetFocus(self_);
  // SetFocus sends messages before it returns, and a handler for them may destroy the window.
  if (!IsWindow(self_)) return 0;
  UINT flags = 0;
  tree_item* item = hit(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &flags);
  if (item != nullptr && flags == TVHT_ONITEMBUTTON) {
    expand(item, TVE_TOGGLE);
  } else if (item != nullptr && (flags & TVHT_ONITEM)) {
    select(item, TVC_BYMOUSE);
  }
  notify_click(NM_CLICK);
  return 0;
}

LRESULT tree_view::on_lbuttondblclk(WPARAM, LPARAM lp) {
  UINT flags = 0;
  tree_item* item = hit(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &flags);
  NMHDR hdr;
  // A parent that does not answer the double click gets the item toggled.
  if (tess::comctl::send_notify(self_, NM_DBLCLK, hdr) == 0 && IsWindow(self_) && item != nullptr &&
      (flags & TVHT_ONITEM) && items_.find(item->handle()) == item)
    expand(item, TVE_TOGGLE);
  return 0;
}

LRESULT tree_view::on_keydown(WPARAM wp, LPARAM) {
  NMTVKEYDOWN nm;
  nm.wVKey = static_cast<WORD>(wp);
  tess::comctl::send_notify(self_, TVN_KEYDOWN, nm.hdr);
  if (!IsWindow(self_)) return 0;
  // Taken after the notification, because the parent may have changed the items while handling it.
  const auto shown = items_.shown_items();
  if (shown.empty()) return 0;
  const int last = static_cast<int>(shown.size()) - 1;
  const int row = caret_ ? row_of(caret_) : -1;
  // Steps past either end stop at the first or last row, so the cases below need no bounds checks.
  auto go = [&](int r) { select(shown[static_cast<std::size_t>(std::clamp(r, 0, last))], TVC_BYKEYBOARD); };
  switch (wp) {
    case VK_UP:
      // Row is -1 without a caret. Up then goes to the first row, and Down reaches it too through
      // -1 + 1 = 0.
      go(row < 0 ? 0 : row - 1);
      break;
    case VK_DOWN:
      go(row + 1);
      break;
    case VK_HOME:
      go(0);
      break;
    case VK_END:
      go(last);
      break;
    case VK_PRIOR:
      // A page keeps one row in common with the previous view: from row 12 with 5 visible rows,
      // Page Up goes to 8 and Page Down to 16.
      go(row - visible_rows() + 1);
      break;
    case VK_NEXT:
      go(row + visible_rows() - 1);
      break;
    case VK_LEFT:
      // The first press closes an open branch and the next one moves to the parent. An item marked
      // expanded but without children goes straight to the parent.
      if (caret_ && caret_->expanded() && !caret_->children.empty())
        expand(caret_, TVE_COLLAPSE);
      else if (caret_ && caret_->parent)
        select(caret_->parent, TVC_BYKEYBOARD);
      break;
    case VK_RIGHT:
      if (caret_ && !caret_->children.empty()) {
        // The mirror of Left: a closed branch opens first, and a second press enters its first
        // child.
        if (caret_->expanded())
          select(caret_->children.front(), TVC_BYKEYBOARD);
        else
          expand(caret_, TVE_EXPAND);
      }
      break;
    case VK_ADD:
      if (caret_) expand(caret_, TVE_EXPAND);
      break;
    case VK_SUBTRACT:
      if (caret_) expand(caret_, TVE_COLLAPSE);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT tree_view::on_vscroll(WPARAM wp, LPARAM) {
  const int count = static_cast<int>(items_.shown_items().size());
  // An empty result means the request asks for no scrolling. Otherwise scroll_to clamps the
  // target.
  if (auto target = tess::scroll_request_target(self_, LOWORD(wp), top_, visible_rows(), count))
    scroll_to(*target);
  return 0;
}

LRESULT tree_view::on_mousewheel(WPARAM wp, LPARAM) {
  // Three rows for each full wheel notch, with a positive delta moving towards the top.
  // Multiplying before dividing lets a part of a notch count: a delta of 40 gives 120 / 120 = 1
  // row.
  scroll_to(top_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
  return 0;
}

// ---- TVM_* --------------------------------------------------------------------------------

LRESULT tree_view::on_insertitem(WPARAM, LPARAM lp) {
  const auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lp);
  if (in == nullptr) return 0;
  tree_item* parent = nullptr;
  if (in->hParent != nullptr && in->hParent != TVI_ROOT) {
    parent = items_.find(in->hParent);
    // An unknown parent handle fails the insertion instead of placing the item at the root.
    if (parent == nullptr) return 0;
  }
  const TVITEMEXW& v = in->itemex;
  tree_item fields;
  // The value -1 is the text callback marker, not an address, and must not be read as a string.
  if ((v.mask & TVIF_TEXT) && v.pszText != nullptr &&
      v.pszText != reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
    fields.text = v.pszText;
  if (v.mask & TVIF_IMAGE) fields.image = v.iImage;
  if (v.mask & TVIF_SELECTEDIMAGE) fields.selected_image = v.iSelectedImage;
  if (v.mask & TVIF_PARAM) fields.param = v.lParam;
  // Only bits named in the mask are taken, and never the selected bit, which belongs to caret_.
  if (v.mask & TVIF_STATE) fields.state = v.state & v.stateMask & ~TVIS_SELECTED;
  HTREEITEM after = in->hInsertAfter == nullptr ? TVI_LAST : in->hInsertAfter;
  // The text and other fields are moved into the tree, so fields is not to be used after this
  // call.
  tree_item* item = items_.insert(parent, after, std::move(fields));
  assert(items_.self_check());
  if (item == nullptr) return 0;
  update_scroll_bar();
  redraw();
  return reinterpret_cast<LRESULT>(item->handle());
}

LRESULT tree_view::on_deleteitem(WPARAM, LPARAM lp) {
  auto handle = reinterpret_cast<HTREEITEM>(lp);
  if (handle == TVI_ROOT || handle == nullptr) {
    items_.clear();
    caret_ = nullptr;
    top_ = 0;
  } else {
    tree_item* item = items_.find(handle);
    if (item == nullptr) return FALSE;
    // A caret inside the removed branch moves to a neighbour, else to the parent.
    bool caret_inside = false;
    // Climbs from the caret to its root; the caret being the item itself counts as inside.
    for (tree_item* p = caret_; p != nullptr; p = p->parent) caret_inside = caret_inside || p == item;
    // The replacement has to be found before the erase, while the item still has its siblings and
    // parent. Deleting the last child of a parent that has two moves the caret to the remaining
    // child; deleting an only child moves it to the parent.
    tree_item* next = caret_inside ? items_.next_sibling(item) : caret_;
    if (caret_inside && next == nullptr) next = items_.previous_sibling(item);
    if (caret_inside && next == nullptr) next = item->parent;
    items_.erase(item);
    if (caret_inside) {
      // The old caret went with the branch, so it is cleared before select(), which would
      // otherwise read the erased item to fill in the notification.
      caret_ = nullptr;
      select(next, TVC_UNKNOWN);
    }
  }
  assert(items_.self_check());
  update_scroll_bar();
  redraw();
  return TRUE;
}

LRESULT tree_view::on_expand(WPARAM wp, LPARAM lp) {
  tree_item* item = items_.find(reinterpret_cast<HTREEITEM>(lp));
  // TVE_TOGGLE is both action bits together, so the mask leaves collapse, expand or toggle, and a
  // request with neither bit is refused.
  if (item == nullptr || (wp & TVE_TOGGLE) == 0) return FALSE;
  expand(item, static_cast<UINT>(wp & TVE_TOGGLE));
  return TRUE;
}

LRESULT tree_view::on_getitemrect(WPARAM wp, LPARAM lp) {
  auto* rect = reinterpret_cast<RECT*>(lp);
  if (rect == nullptr) return FALSE;
  HTREEITEM handle = nullptr;
  // The rectangle serves as both input and output, so the handle must be copied out before the
  // result is written. An item in a collapsed branch has no rectangle, while one merely scrolled
  // out of view gets coordinates outside the client area.
  std::memcpy(&handle, rect, sizeof handle);  // the item comes in the rectangle's first bytes
  tree_item* item = items_.find(handle);
  if (item == nullptr || !items_.shown(item)) return FALSE;
  HDC dc = GetDC(self_);
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  const row_parts p = parts_of(item, row_of(item), dc);
  SelectObject(dc, old);
  ReleaseDC(self_, dc);
  *rect = wp ? p.label : p.row;
  return TRUE;
}

LRESULT tree_view::on_getimagelist(WPARAM wp, LPARAM) {
  return wp == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(images_) : 0;
}

LRESULT tree_view::on_setimagelist(WPARAM wp, LPARAM lp) {
  if (wp != TVSIL_NORMAL) return 0;
  HIMAGELIST old = images_;
  images_ = reinterpret_cast<HIMAGELIST>(lp);
  // The icon height takes part in the row height, so a new list can change how many rows fit.
  update_scroll_bar();
  redraw();
  return reinterpret_cast<LRESULT>(old);
}

LRESULT tree_view::on_getnextitem(WPARAM wp, LPARAM lp) {
  // Null for an unknown handle as well as for a request that names no item, so each case that uses
  // it checks first.
  tree_item* from = items_.find(reinterpret_cast<HTREEITEM>(lp));
  tree_item* out = nullptr;
  const auto& roots = items_.children_of(nullptr);
  switch (wp) {
    case TVGN_ROOT:
      out = roots.empty() ? nullptr : roots.front();
      break;
    case TVGN_CARET:
      out = caret_;
      break;
    case TVGN_NEXT:
      out = from ? items_.next_sibling(from) : nullptr;
      break;
    case TVGN_PREVIOUS:
      out = from ? items_.previous_sibling(from) : nullptr;
      break;
    case TVGN_PARENT:
      out = from ? from->parent : nullptr;
      break;
    case TVGN_CHILD:
      if (lp == 0 || reinterpret_cast<HTREEITEM>(lp) == TVI_ROOT)
        out = roots.empty() ? nullptr : roots.front();
      else
        out = from && !from->children.empty() ? from->children.front() : nullptr;
      break;
    // Visible here means not hidden by a collapsed ancestor. Only the first-visible case depends
    // on the scroll position; the last-visible one is the end of the whole list, even if that is
    // below the window.
    case TVGN_FIRSTVISIBLE:
    case TVGN_LASTVISIBLE:
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      const auto shown = items_.shown_items();
      if (shown.empty()) break;
      int row = wp == TVGN_FIRSTVISIBLE  ? top_
                : wp == TVGN_LASTVISIBLE ? static_cast<int>(shown.size()) - 1
                : from == nullptr        ? -1
                                         : row_of(from);
      // An item without a row has to stop here: with -1, the step to the next one would arrive at
      // row 0 and return the first item.
      if (row < 0 && wp != TVGN_FIRSTVISIBLE) break;
      if (wp == TVGN_NEXTVISIBLE) ++row;
      if (wp == TVGN_PREVIOUSVISIBLE) --row;
      if (row >= 0 && row < static_cast<int>(shown.size())) out = shown[static_cast<std::size_t>(row)];
      break;
    }
    default:
      break;
  }
  return reinterpret_cast<LRESULT>(out ? out->handle() : nullptr);
}

LRESULT tree_view::on_selectitem(WPARAM wp, LPARAM lp) {
  if (wp != TVGN_CARET) return FALSE;
  tree_item* item = items_.find(reinterpret_cast<HTREEITEM>(lp));
  // A zero handle clears the caret on purpose, while an unknown one is refused and leaves the
  // caret where it is.
  if (item == nullptr && lp != 0) return FALSE;
  select(item, TVC_UNKNOWN);
  return TRUE;
}

LRESULT tree_view::on_hittest(WPARAM, LPARAM lp) {
  auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
  if (info == nullptr) return 0;
  tree_item* item = hit(info->pt, &info->flags);
  info->hItem = item ? item->handle() : nullptr;
  return reinterpret_cast<LRESULT>(info->hItem);
}

LRESULT tree_view::on_ensurevisible(WPARAM, LPARAM lp) {
  tree_item* item = items_.find(reinterpret_cast<HTREEITEM>(lp));
  if (item == nullptr) return FALSE;
  ensure_visible(item);
  // ensure_visible redraws only if it scrolls, but it may also have opened ancestors, which
  // changes the rows on screen.
  redraw();
  return TRUE;
}

LRESULT tree_view::on_setbkcolor(WPARAM, LPARAM lp) {
  COLORREF old = bk_colour_;
  bk_colour_ = static_cast<COLORREF>(lp);
  redraw();
  // The cast through LONG turns CLR_INVALID into -1, the answer when no colour was set. Passing -1
  // back in restores the look's own colour.
  return static_cast<LRESULT>(static_cast<LONG>(old));
}

LRESULT tree_view::on_settextcolor(WPARAM, LPARAM lp) {
  COLORREF old = text_colour_;
  text_colour_ = static_cast<COLORREF>(lp);
  redraw();
  return static_cast<LRESULT>(static_cast<LONG>(old));
}

LRESULT tree_view::on_getitem(WPARAM, LPARAM lp) {
  auto* v = reinterpret_cast<TVITEMEXW*>(lp);
  if (v == nullptr) return FALSE;
  tree_item* item = items_.find(v->hItem);
  if (item == nullptr) return FALSE;
  if ((v->mask & TVIF_TEXT) && v->pszText != nullptr && v->cchTextMax > 0) {
    // One place is kept for the terminator: a buffer of 5 receives "Docu" from "Documents".
    const std::size_t n = std::min(item->text.size(), static_cast<std::size_t>(v->cchTextMax - 1));
    std::copy_n(item->text.data(), n, v->pszText);
    v->pszText[n] = 0;
  }
  if (v->mask & TVIF_IMAGE) v->iImage = item->image;
  if (v->mask & TVIF_SELECTEDIMAGE) v->iSelectedImage = item->selected_image;
  if (v->mask & TVIF_PARAM) v->lParam = item->param;
  if (v->mask & TVIF_STATE) v->state = (item->state | (item == caret_ ? TVIS_SELECTED : 0)) & v->stateMask;
  if (v->mask & TVIF_CHILDREN) v->cChildren = item->children.empty() ? 0 : 1;
  return TRUE;
}

LRESULT tree_view::on_setitem(WPARAM, LPARAM lp) {
  const auto* v = reinterpret_cast<const TVITEMEXW*>(lp);
  if (v == nullptr) return FALSE;
  tree_item* item = items_.find(v->hItem);
  if (item == nullptr) return FALSE;
  if ((v->mask & TVIF_TEXT) && v->pszText != nullptr) item->text = v->pszText;
  if (v->mask & TVIF_IMAGE) item->image = v->iImage;
  if (v->mask & TVIF_SELECTEDIMAGE) item->selected_image = v->iSelectedImage;
  if (v->mask & TVIF_PARAM) item->param = v->lParam;
  if (v->mask & TVIF_STATE) {
    const UINT mask = v->stateMask & ~TVIS_SELECTED;
    const bool was_expanded = item->expanded();
    // Bits outside the mask keep their value: state 0x20 with mask and value 0x10 becomes 0x30. A
    // changed expanded bit alters the number of rows, hence the scroll bar update that follows.
    item->state = (item->state & ~mask) | (v->state & mask);
    if (was_expanded != item->expanded()) update_scroll_bar();
  }
  redraw();
  return TRUE;
}

LRESULT tree_view_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<tree_view>(hwnd, msg, wp, lp);
}

}  // namespace

bool tess::comctl::register_tree_view_class() noexcept {
  // Without CS_DBLCLKS the window would get a second WM_LBUTTONDOWN instead of the double-click
  // message that on_lbuttondblclk handles.
  return detail::register_control_class(WC_TREEVIEWW, &tree_view_proc, CS_DBLCLKS);
}
