/*
 * Implements the extended combo box as a thin frame window around an ordinary combo box that fills
 * it. The inner control holds the items, text and selection; the frame keeps only its handle and
 * the font. Combo box and text messages pass straight through, item messages are translated into
 * plain combo box messages, and notifications go up to the parent under the frame's own identity.
 * The inner control exists only from WM_CREATE on, so handlers that may run earlier test for null.
 */
#include "platform/comctl/combo_box_ex.hpp"

#include <algorithm>
#include <string>

#include "platform/comctl/detail/control_class.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/windows.hpp"

namespace {

constexpr int inner_combo_id = 1001;
constexpr DWORD combo_type_bits = 0x0003;

class combo_box_ex {
 public:
  explicit combo_box_ex(HWND self) : self_(self) {}

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    // Forwarding is decided before the handler table, so a message in the forwarded set never
    // reaches a handler here. Without an inner combo box the answer is CB_ERR.
    if (forwarded(msg)) return combo_ != nullptr ? SendMessageW(combo_, msg, wp, lp) : CB_ERR;
    handler h = handler_for(msg);
    return h != nullptr ? (this->*h)(wp, lp) : DefWindowProcW(self_, msg, wp, lp);
  }

 private:
  using handler = LRESULT (combo_box_ex::*)(WPARAM, LPARAM);
  static handler handler_for(UINT msg);

  // The combo box messages and the text of the edit go to the inner combo box.
  static bool forwarded(UINT msg) {
    return (msg >= CB_GETEDITSEL && msg <= CB_GETCOMBOBOXINFO) || msg == CB_SETCUEBANNER ||
           msg == CB_GETCUEBANNER || msg == WM_SETTEXT || msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH;
  }

  // Null when there is no inner combo box or the query fails, so callers must be ready for null.
  HWND edit() const {
    COMBOBOXINFO info;
    return combo_ != nullptr && GetComboBoxInfo(combo_, &info) ? info.hwndItem : nullptr;
  }

  // The scroll bar styles are the inner list's, not the frame's.
  LRESULT on_nccreate(WPARAM wp, LPARAM lp) {
    // Cleared before the default processing, so that it already meets a frame without scroll bars.
    SetWindowLongW(self_, GWL_STYLE, GetWindowLongW(self_, GWL_STYLE) & ~LONG(WS_VSCROLL | WS_HSCROLL));
    return DefWindowProcW(self_, WM_NCCREATE, wp, lp);
  }

  LRESULT on_create(WPARAM, LPARAM lp) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    // The dialog's Tab walk enters the frame and stops at the inner combo box.
    SetWindowLongW(self_, GWL_EXSTYLE, GetWindowLongW(self_, GWL_EXSTYLE) | LONG(WS_EX_CONTROLPARENT));
    // Types 0 and CBS_SIMPLE (1) are raised to CBS_DROPDOWN (2); CBS_DROPDOWNLIST (3) stays. The
    // frame's height follows a closed combo box, so an always open list has no place here.
    const DWORD type = std::max<DWORD>(DWORD(cs->style) & combo_type_bits, CBS_DROPDOWN);
    combo_ = CreateWindowExW(0, WC_COMBOBOXW, u"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_AUTOHSCROLL | type, 0, 0,
                             cs->cx, cs->cy, self_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(inner_combo_id)), nullptr, nullptr);
    // Answering -1 to WM_CREATE makes the creation of the frame fail too.
    if (combo_ == nullptr) return -1;
    fit_to_combo();
    return 0;
  }

  // The frame is as tall as the closed inner combo box (which keeps its drop-down height).
  void fit_to_combo() {
    RECT inner{}, frame{};
    GetWindowRect(combo_, &inner);
    GetWindowRect(self_, &frame);
    // Ends the recursion: SetWindowPos below sends WM_SIZE, whose handler calls this again, and by
    // then the heights agree.
    if (frame.bottom - frame.top == inner.bottom - inner.top) return;
    SetWindowPos(self_, nullptr, 0, 0, frame.right - frame.left, inner.bottom - inner.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }

  LRESULT on_size(WPARAM, LPARAM lp) {
    // A size message can come before WM_CREATE has made the inner combo box.
    if (combo_ == nullptr) return 0;
    RECT r{};
    GetWindowRect(combo_, &r);
    // Only the width follows the frame. The inner height is kept, and fit_to_combo then undoes any
    // other height the frame was given.
    if (r.right - r.left != LOWORD(lp))
      SetWindowPos(combo_, nullptr, 0, 0, LOWORD(lp), r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    fit_to_combo();
    return 0;
  }

  LRESULT on_setfont(WPARAM wp, LPARAM lp) {
    // Remembered even without an inner combo box, so WM_GETFONT can answer it. The caller still
    // owns the font; nothing here deletes it.
    font_ = reinterpret_cast<HFONT>(wp);
    if (combo_ == nullptr) return 0;
    SendMessageW(combo_, WM_SETFONT, wp, lp);
    // A new font can change the closed height, so the frame is fitted after the inner control has
    // it.
    fit_to_combo();
    return 0;
  }
  LRESULT on_getfont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(font_); }

  LRESULT on_setfocus(WPARAM, LPARAM) {
    // Focus goes on to the edit where there is one, else to the inner combo box itself, so the
    // frame does not keep it.
    if (HWND target = edit() ? edit() : combo_) SetFocus(target);
    return 0;
  }

  LRESULT on_enable(WPARAM wp, LPARAM) {
    if (combo_ != nullptr) EnableWindow(combo_, wp != 0);
    return 0;
  }

  // The inner combo box's notifications reach the parent as this control's own.
  LRESULT on_command(WPARAM wp, LPARAM lp) {
    // Compares window handles, not ids. The null test matters because menu commands carry a zero
    // lParam, which would equal a null combo_.
    if (reinterpret_cast<HWND>(lp) != combo_ || combo_ == nullptr) return 0;
    const int id = GetDlgCtrlID(self_);
    // The notification code in the high word is kept, while id and window handle become the
    // frame's.
    return SendMessageW(GetParent(self_), WM_COMMAND, MAKEWPARAM(WORD(id), HIWORD(wp)),
                        reinterpret_cast<LPARAM>(self_));
  }

  LRESULT on_insertitem(WPARAM, LPARAM lp) {
    const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lp);
    if (item == nullptr || combo_ == nullptr) return -1;
    const char16_t* text = (item->mask & CBEIF_TEXT) && item->pszText != nullptr ? item->pszText : u"";
    const LRESULT count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
    // A negative position or one past the end appends instead of failing: with 3 items, 7 becomes
    // -1, which CB_INSERTSTRING takes as the end.
    const WPARAM at = item->iItem < 0 || item->iItem > count ? WPARAM(-1) : WPARAM(item->iItem);
    const LRESULT index = SendMessageW(combo_, CB_INSERTSTRING, at, reinterpret_cast<LPARAM>(text));
    // Uses the index the insertion returned, since `at` may be -1. After a failed insertion no
    // data is set.
    if (index >= 0 && (item->mask & CBEIF_LPARAM))
      SendMessageW(combo_, CB_SETITEMDATA, WPARAM(index), item->lParam);
    return index;
  }

  // Item -1 is the edit's text.
  LRESULT on_getitem(WPARAM, LPARAM lp) {
    auto* item = reinterpret_cast<COMBOBOXEXITEMW*>(lp);
    if (item == nullptr || combo_ == nullptr) return FALSE;
    std::u16string text;
    if (item->iItem < 0) {
      // One more unit for the terminator; the second resize cuts the text to what was copied.
      text.resize(std::size_t(GetWindowTextLengthW(combo_)) + 1);
      text.resize(std::size_t(GetWindowTextW(combo_, text.data(), int(text.size()))));
    } else {
      const LRESULT length = SendMessageW(combo_, CB_GETLBTEXTLEN, WPARAM(item->iItem), 0);
      // An index the inner list does not have gives a negative length, and the caller's item is
      // left untouched.
      if (length < 0) return FALSE;
      text.resize(std::size_t(length) + 1);
      SendMessageW(combo_, CB_GETLBTEXT, WPARAM(item->iItem), reinterpret_cast<LPARAM>(text.data()));
      text.resize(std::size_t(length));
      if (item->mask & CBEIF_LPARAM)
        item->lParam = SendMessageW(combo_, CB_GETITEMDATA, WPARAM(item->iItem), 0);
    }
    if ((item->mask & CBEIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
      // cchTextMax counts the terminator: "Monday" with room for 5 is cut to "Mond" and a NUL.
      const std::size_t n = std::min(text.size(), std::size_t(item->cchTextMax - 1));
      std::copy_n(text.data(), n, item->pszText);
      item->pszText[n] = 0;
    }
    return TRUE;
  }

  LRESULT on_setitem(WPARAM, LPARAM lp) {
    const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lp);
    if (item == nullptr || combo_ == nullptr) return FALSE;
    if (item->iItem < 0) {
      // Null text clears the edit.
      if (item->mask & CBEIF_TEXT) SetWindowTextW(combo_, item->pszText ? item->pszText : u"");
      return TRUE;
    }
    const LRESULT count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
    // An index equal to the count is refused as well: this message changes items and never appends
    // one.
    if (item->iItem >= count) return FALSE;
    const WPARAM at = WPARAM(item->iItem);
    if (item->mask & CBEIF_TEXT) {
      // A combo box has no message to replace a string, so the item is deleted and inserted again.
      // Its data goes with the deletion, so it is read first and put back afterwards.
      const LRESULT data = SendMessageW(combo_, CB_GETITEMDATA, at, 0);
      SendMessageW(combo_, CB_DELETESTRING, at, 0);
      SendMessageW(combo_, CB_INSERTSTRING, at,
                   reinterpret_cast<LPARAM>(item->pszText ? item->pszText : u""));
      SendMessageW(combo_, CB_SETITEMDATA, at, data);
    }
    // Must follow the text step, which would otherwise overwrite the new value with the old data.
    if (item->mask & CBEIF_LPARAM) SendMessageW(combo_, CB_SETITEMDATA, at, item->lParam);
    return TRUE;
  }

  LRESULT on_getcombocontrol(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(combo_); }
  LRESULT on_geteditcontrol(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(edit()); }

  HWND self_;
  // A child of the frame, so the window system destroys it along with the frame.
  HWND combo_ = nullptr;
  HFONT font_ = nullptr;
};

combo_box_ex::handler combo_box_ex::handler_for(UINT msg) {
  switch (msg) {
    case WM_NCCREATE:
      return &combo_box_ex::on_nccreate;
    case WM_CREATE:
      return &combo_box_ex::on_create;
    case WM_SIZE:
      return &combo_box_ex::on_size;
    case WM_SETFONT:
      return &combo_box_ex::on_setfont;
    case WM_GETFONT:
      return &combo_box_ex::on_getfont;
    case WM_SETFOCUS:
      return &combo_box_ex::on_setfocus;
    case WM_ENABLE:
      return &combo_box_ex::on_enable;
    case WM_COMMAND:
      return &combo_box_ex::on_command;
    case CBEM_INSERTITEMW:
      return &combo_box_ex::on_insertitem;
    case CBEM_GETITEMW:
      return &combo_box_ex::on_getitem;
    case CBEM_SETITEMW:
      return &combo_box_ex::on_setitem;
    case CBEM_GETCOMBOCONTROL:
      return &combo_box_ex::on_getcombocontrol;
    case CBEM_GETEDITCONTROL:
      return &combo_box_ex::on_geteditcontrol;
    default:
      // Null tells handle() to use DefWindowProcW.
      return nullptr;
  }
}

LRESULT combo_box_ex_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return tess::comctl::detail::dispatch_to_state<combo_box_ex>(hwnd, msg, wp, lp);
}

}  // namespace

// Must have succeeded before a window of class WC_COMBOBOXEXW can be created.
bool tess::comctl::register_combo_box_ex_class() noexcept {
  return detail::register_control_class(WC_COMBOBOXEXW, &combo_box_ex_proc);
}
