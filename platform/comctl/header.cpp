/*
 * Implements a row of resizable column titles as a window class, with the state of a window held
 * in a header_control object. Messages arrive in header_proc, and handler_for maps them to member
 * functions or leaves them to DefWindowProcW. The columns live in items_ as widths, not positions,
 * so left edges are summed up in rect_of and item_at when needed. A left press starts either a
 * divider drag or a button press, which sizing_ and pressed_ remember until the button is released
 * or the capture is lost. Changes are stored first and then reported through notify, so a handler
 * that asks back gets the new values.
 */
#include "platform/comctl/header.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/comctl/detail/control_font.hpp"
#include "platform/comctl/detail/item_paint.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"

namespace {

using tess::comctl::detail::fill_rect;

// A column as the parent described it. Fields that the HDITEMW mask does not name at insertion
// keep these defaults, so a column inserted without HDI_WIDTH has no width.
struct header_item {
  std::u16string text;
  int width = 0;
  int fmt = HDF_LEFT;
  LPARAM param = 0;
};

class header_control {
 public:
  explicit header_control(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  using handler = LRESULT (header_control::*)(WPARAM, LPARAM);
  static handler handler_for(UINT msg);

  int count() const { return static_cast<int>(items_.size()); }
  // The cast to int comes first, so that an index of -1 passed as a WPARAM is rejected as negative
  // instead of being taken for a huge number.
  bool valid(WPARAM index) const { return static_cast<int>(index) >= 0 && static_cast<int>(index) < count(); }
  // The left edge is the sum of the widths before the item: with widths 100, 50 and 80, item 2
  // spans x 150 to 230. The index is not checked here, so callers must pass one from 0 up to
  // count() - 1.
  RECT rect_of(int index) const {
    RECT client;
    GetClientRect(self_, &client);
    int x = 0;
    for (int i = 0; i < index; ++i) x += items_[static_cast<std::size_t>(i)].width;
    return RECT{x, 0, x + items_[static_cast<std::size_t>(index)].width, client.bottom};
  }
  // The item at x and whether x is on its right divider.
  int item_at(int x, bool* on_divider) const;
  LRESULT notify(UINT code, int index);
  // One title; `ask` sends the item stage of NM_CUSTOMDRAW first.
  void paint_item(HDC dc, int index, HTHEME theme, bool ask);

  LRESULT on_paint(WPARAM, LPARAM);
  // Reports the background as erased, since on_paint covers the whole client area itself and
  // erasing first would flicker.
  LRESULT on_erasebkgnd(WPARAM, LPARAM) { return 1; }
  LRESULT on_setfont(WPARAM wp, LPARAM lp);
  LRESULT on_getfont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(font_.get()); }
  LRESULT on_themechanged(WPARAM, LPARAM);
  LRESULT on_lbuttondown(WPARAM, LPARAM lp);
  LRESULT on_mousemove(WPARAM, LPARAM lp);
  LRESULT on_lbuttonup(WPARAM, LPARAM lp);
  LRESULT on_capturechanged(WPARAM, LPARAM);
  LRESULT on_setcursor(WPARAM wp, LPARAM lp);
  LRESULT on_getitemcount(WPARAM, LPARAM) { return count(); }
  LRESULT on_insertitem(WPARAM wp, LPARAM lp);
  LRESULT on_deleteitem(WPARAM wp, LPARAM);
  LRESULT on_getitem(WPARAM wp, LPARAM lp);
  LRESULT on_setitem(WPARAM wp, LPARAM lp);
  LRESULT on_getitemrect(WPARAM wp, LPARAM lp);
  LRESULT on_hittest(WPARAM, LPARAM lp);

  HWND self_;
  std::vector<header_item> items_;
  tess::comctl::detail::control_font font_;
  int sizing_ = -1;      // the item whose divider is dragged
  int sizing_from_ = 0;  // its left edge
  int pressed_ = -1;     // the item pressed as a button
};

header_control::handler header_control::handler_for(UINT msg) {
  switch (msg) {
    case WM_PAINT:
      return &header_control::on_paint;
    case WM_ERASEBKGND:
      return &header_control::on_erasebkgnd;
    case WM_SETFONT:
      return &header_control::on_setfont;
    case WM_GETFONT:
      return &header_control::on_getfont;
    case WM_THEMECHANGED:
      return &header_control::on_themechanged;
    case WM_LBUTTONDOWN:
      return &header_control::on_lbuttondown;
    case WM_MOUSEMOVE:
      return &header_control::on_mousemove;
    case WM_LBUTTONUP:
      return &header_control::on_lbuttonup;
    case WM_CAPTURECHANGED:
      return &header_control::on_capturechanged;
    case WM_SETCURSOR:
      return &header_control::on_setcursor;
    case HDM_GETITEMCOUNT:
      return &header_control::on_getitemcount;
    case HDM_INSERTITEMW:
      return &header_control::on_insertitem;
    case HDM_DELETEITEM:
      return &header_control::on_deleteitem;
    case HDM_GETITEMW:
      return &header_control::on_getitem;
    case HDM_SETITEMW:
      return &header_control::on_setitem;
    case HDM_GETITEMRECT:
      return &header_control::on_getitemrect;
    case HDM_HITTEST:
      return &header_control::on_hittest;
    default:
      return nullptr;
  }
}

// Walks the right edges from left to right. With widths 100 and 50 and a grip of 4, x 96 to 103 is
// the divider of item 0, 104 to 145 the title of item 1, 146 to 153 its divider, and x from 154 on
// gives -1. Where the divider zones of narrow columns overlap, the leftmost item wins.
int header_control::item_at(int x, bool* on_divider) const {
  const int grip = tess::comctl::detail::scaled(self_, 4);
  *on_divider = false;
  int right = 0;
  for (int i = 0; i < count(); ++i) {
    right += items_[static_cast<std::size_t>(i)].width;
    // Tested before x < right, which would otherwise claim the left half of the grip zone for the
    // title.
    if (x >= right - grip && x < right + grip) {
      *on_divider = true;
      return i;
    }
    if (x < right) return i;
  }
  return -1;
}

// Sends an item notification with the current width, format and parameter of the item. `item`
// lives on this stack frame, so the receiver may use pitem only until the call returns. With a
// negative index pitem stays null.
LRESULT header_control::notify(UINT code, int index) {
  NMHEADERW nm;
  nm.iItem = index;
  HDITEMW item;
  if (index >= 0) {
    item.mask = HDI_WIDTH | HDI_FORMAT | HDI_LPARAM;
    item.cxy = items_[static_cast<std::size_t>(index)].width;
    item.fmt = items_[static_cast<std::size_t>(index)].fmt;
    item.lParam = items_[static_cast<std::size_t>(index)].param;
    nm.pitem = &item;
  }
  return tess::comctl::send_notify(self_, code, nm.hdr);
}

// Draws in a fixed order: theme background, item stage of custom draw, then the text. A text
// colour that the parent sets in the DC during the notification therefore applies to this title.
void header_control::paint_item(HDC dc, int index, HTHEME theme, bool ask) {
  const header_item& item = items_[static_cast<std::size_t>(index)];
  RECT r = rect_of(index);
  if (theme != nullptr)
    DrawThemeBackground(theme, dc, HP_HEADERITEM, index == pressed_ ? HIS_PRESSED : HIS_NORMAL, &r, nullptr);
  if (ask) {
    NMCUSTOMDRAW cd;
    cd.dwDrawStage = CDDS_ITEMPREPAINT;
    cd.hdc = dc;
    cd.rc = r;
    cd.dwItemSpec = static_cast<DWORD_PTR>(index);
    cd.lItemlParam = item.param;
    tess::comctl::send_notify(self_, NM_CUSTOMDRAW, cd.hdr);
  }
  // The inset keeps the text off the dividers on both sides; a title that does not fit ends in an
  // ellipsis.
  r.left += tess::comctl::detail::scaled(self_, 6);
  r.right -= tess::comctl::detail::scaled(self_, 6);
  const int just = item.fmt & HDF_JUSTIFYMASK;
  const UINT align = just == HDF_RIGHT ? DT_RIGHT : just == HDF_CENTER ? DT_CENTER : DT_LEFT;
  DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r,
            align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Paints the background, asks the parent once about the whole control, then paints the titles. The
// reply to CDDS_PREPAINT holds for the whole pass: without CDRF_NOTIFYITEMDRAW in it, paint_item
// sends no item stage.
LRESULT header_control::on_paint(WPARAM, LPARAM) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(self_, &ps);
  if (dc == nullptr) return 0;
  RECT client;
  GetClientRect(self_, &client);
  HTHEME theme = OpenThemeData(self_, u"Header");
  if (theme != nullptr) {
    // Fills the full client width, so the stretch to the right of the last column looks like the
    // rest of the bar.
    DrawThemeBackground(theme, dc, HP_HEADERITEM, HIS_NORMAL, &client, nullptr);
  } else {
    fill_rect(dc, client, RGB(255, 255, 255));
  }
  HGDIOBJ old = SelectObject(dc, font_.for_window(self_));
  SetBkMode(dc, TRANSPARENT);
  COLORREF text = tess::window_theme_is_dark(self_) ? RGB(255, 255, 255) : RGB(0, 0, 0);
  if (theme != nullptr) GetThemeColor(theme, HP_HEADERITEM, HIS_NORMAL, TMT_TEXTCOLOR, &text);
  NMCUSTOMDRAW cd;
  cd.dwDrawStage = CDDS_PREPAINT;
  cd.hdc = dc;
  cd.rc = client;
  const LRESULT wants = tess::comctl::send_notify(self_, NM_CUSTOMDRAW, cd.hdr);
  for (int i = 0; i < count(); ++i) {
    // Set again for each title, because the parent may have changed the DC's text colour for the
    // one before.
    SetTextColor(dc, text);
    paint_item(dc, i, theme, (wants & CDRF_NOTIFYITEMDRAW) != 0);
  }
  if (theme != nullptr) CloseThemeData(theme);
  SelectObject(dc, old);
  EndPaint(self_, &ps);
  return 0;
}

LRESULT header_control::on_setfont(WPARAM wp, LPARAM lp) {
  font_.set(reinterpret_cast<HFONT>(wp));
  if (LOWORD(lp)) InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

LRESULT header_control::on_themechanged(WPARAM, LPARAM) {
  InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

// Decides what the press means: a divider starts sizing, a title starts a button press if the
// style has HDS_BUTTONS, and other presses are ignored without taking the capture. sizing_from_
// keeps the column's left edge, which the drag itself does not move.
LRESULT header_control::on_lbuttondown(WPARAM, LPARAM lp) {
  bool divider = false;
  const int index = item_at(GET_X_LPARAM(lp), &divider);
  if (index < 0) return 0;
  if (divider) {
    sizing_ = index;
    sizing_from_ = rect_of(index).left;
  } else if (GetWindowLongPtrW(self_, GWL_STYLE) & HDS_BUTTONS) {
    pressed_ = index;
    InvalidateRect(self_, nullptr, TRUE);
  } else {
    return 0;
  }
  // The capture keeps moves and the release coming when the pointer leaves the control, so the
  // gesture ends even if the button is let go outside.
  SetCapture(self_);
  return 0;
}

// Makes the width the distance from the column's left edge to the pointer: a left edge of 100 and
// x 160 give 60, and x 80 gives 0 rather than a negative width. A move that leaves the width as it
// was neither repaints nor notifies.
LRESULT header_control::on_mousemove(WPARAM, LPARAM lp) {
  if (sizing_ < 0) return 0;
  const int width = std::max(0, GET_X_LPARAM(lp) - sizing_from_);
  if (width == items_[static_cast<std::size_t>(sizing_)].width) return 0;
  items_[static_cast<std::size_t>(sizing_)].width = width;
  InvalidateRect(self_, nullptr, TRUE);
  notify(HDN_ITEMCHANGEDW, sizing_);
  return 0;
}

// Ends either gesture. The press counts as a click when the release is over the same item, its
// divider zone included.
LRESULT header_control::on_lbuttonup(WPARAM, LPARAM lp) {
  // Kept in a local because both members are cleared before the click is reported; the parent's
  // handler then meets a header with no gesture in progress.
  const int pressed = pressed_;
  bool divider = false;
  const bool click = pressed >= 0 && item_at(GET_X_LPARAM(lp), &divider) == pressed;
  sizing_ = pressed_ = -1;
  if (GetCapture() == self_) ReleaseCapture();
  InvalidateRect(self_, nullptr, TRUE);
  if (click) notify(HDN_ITEMCLICKW, pressed);
  return 0;
}

// Reached when another window takes the capture, and also through ReleaseCapture in on_lbuttonup.
// Since pressed_ is dropped here, an interrupted press sends no click.
LRESULT header_control::on_capturechanged(WPARAM, LPARAM) {
  sizing_ = pressed_ = -1;
  InvalidateRect(self_, nullptr, TRUE);
  return 0;
}

// WM_SETCURSOR carries no coordinates, so the pointer position is read and mapped to the client
// area. TRUE ends the search for a cursor; away from the dividers the default handling picks one.
LRESULT header_control::on_setcursor(WPARAM wp, LPARAM lp) {
  POINT pt;
  GetCursorPos(&pt);
  ScreenToClient(self_, &pt);
  bool divider = false;
  if (item_at(pt.x, &divider) >= 0 && divider) {
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    return TRUE;
  }
  return DefWindowProcW(self_, WM_SETCURSOR, wp, lp);
}

// Copies the fields the mask names. The index is clamped, so one past the end appends, and the
// result is the place really used. No notification goes out, which is why the list view lays its
// header out again after an insertion.
LRESULT header_control::on_insertitem(WPARAM wp, LPARAM lp) {
  const auto* in = reinterpret_cast<const HDITEMW*>(lp);
  if (in == nullptr) return -1;
  header_item item;
  if ((in->mask & HDI_TEXT) && in->pszText != nullptr) item.text = in->pszText;
  if (in->mask & HDI_WIDTH) item.width = std::max(0, in->cxy);
  if (in->mask & HDI_FORMAT) item.fmt = in->fmt;
  if (in->mask & HDI_LPARAM) item.param = in->lParam;
  const int at = std::clamp(static_cast<int>(wp), 0, count());
  items_.insert(items_.begin() + at, std::move(item));
  InvalidateRect(self_, nullptr, TRUE);
  return at;
}

LRESULT header_control::on_deleteitem(WPARAM wp, LPARAM) {
  if (!valid(wp)) return FALSE;
  items_.erase(items_.begin() + static_cast<int>(wp));
  InvalidateRect(self_, nullptr, TRUE);
  return TRUE;
}

LRESULT header_control::on_getitem(WPARAM wp, LPARAM lp) {
  auto* out = reinterpret_cast<HDITEMW*>(lp);
  if (out == nullptr || !valid(wp)) return FALSE;
  const header_item& item = items_[wp];
  // Room is kept for the terminator: a title of 5 characters with cchTextMax 4 is cut to 3
  // characters and a null. With a null buffer or a size of 0 the text is skipped and the other
  // fields are still filled.
  if ((out->mask & HDI_TEXT) && out->pszText != nullptr && out->cchTextMax > 0) {
    const std::size_t n = std::min(item.text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
    std::copy_n(item.text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
  if (out->mask & HDI_WIDTH) out->cxy = item.width;
  if (out->mask & HDI_FORMAT) out->fmt = item.fmt;
  if (out->mask & HDI_LPARAM) out->lParam = item.param;
  return TRUE;
}

// Changes the fields the mask names and keeps the others. HDN_ITEMCHANGEDW follows whatever was
// changed, and the list view depends on it to lay out again after HDM_SETITEMW.
LRESULT header_control::on_setitem(WPARAM wp, LPARAM lp) {
  const auto* in = reinterpret_cast<const HDITEMW*>(lp);
  if (in == nullptr || !valid(wp)) return FALSE;
  header_item& item = items_[wp];
  if ((in->mask & HDI_TEXT) && in->pszText != nullptr) item.text = in->pszText;
  if (in->mask & HDI_WIDTH) item.width = std::max(0, in->cxy);
  if (in->mask & HDI_FORMAT) item.fmt = in->fmt;
  if (in->mask & HDI_LPARAM) item.param = in->lParam;
  InvalidateRect(self_, nullptr, TRUE);
  notify(HDN_ITEMCHANGEDW, static_cast<int>(wp));
  return TRUE;
}

LRESULT header_control::on_getitemrect(WPARAM wp, LPARAM lp) {
  auto* out = reinterpret_cast<RECT*>(lp);
  if (out == nullptr || !valid(wp)) return FALSE;
  *out = rect_of(static_cast<int>(wp));
  return TRUE;
}

// Fills iItem and flags in the caller's structure. item_at looks at x alone, so the test against
// the client rectangle is what rejects points above or below the bar.
LRESULT header_control::on_hittest(WPARAM, LPARAM lp) {
  auto* info = reinterpret_cast<HDHITTESTINFO*>(lp);
  if (info == nullptr) return -1;
  bool divider = false;
  RECT client;
  GetClientRect(self_, &client);
  info->iItem = PtInRect(&client, info->pt) ? item_at(info->pt.x, &divider) : -1;
  info->flags = info->iItem < 0 ? HHT_NOWHERE : divider ? HHT_ONDIVIDER : HHT_ONHEADER;
  return info->iItem;
}

LRESULT header_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<header_control>(hwnd, msg, wp, lp);
}

}  // namespace

bool tess::comctl::register_header_class() noexcept {
  return detail::register_control_class(WC_HEADERW, &header_proc);
}
