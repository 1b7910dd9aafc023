// The window procedure every control class shares: the record that lives from WM_NCCREATE to
// WM_NCDESTROY, held by the procedure while a handler runs, and one handler per message.
#pragma once

#include <memory>

#include "platform/controls/detail/common.hpp"

namespace tess::controls {

// A message as a control's handler sees it, with the control's record.
template <class Record>
struct control_message {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  Record& rec;

  // The default answer (DefWindowProcW).
  LRESULT pass() const noexcept { return DefWindowProcW(hwnd, msg, wp, lp); }
};

template <class Record>
using control_handler = LRESULT (*)(const control_message<Record>&);

// The window procedure of a control whose record is `Record` (default-constructible, with an
// `HFONT font` member). `HandlerFor` gives the handler of a message, or null for a message that
// DefWindowProcW answers. WM_NCCREATE's handler runs with the new record and WM_NCDESTROY's just
// before the record is dropped. WM_GETFONT answers the record's font and WM_ERASEBKGND answers 1
// (the painters fill everything).
template <class Record, control_handler<Record> (*HandlerFor)(UINT)>
LRESULT control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  std::shared_ptr<Record> rec = msg == WM_NCCREATE ? attach_record<Record>(hwnd) : record_of<Record>(hwnd);
  if (!rec) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  if (msg == WM_GETFONT) {
    result = reinterpret_cast<LRESULT>(rec->font);
  } else if (msg == WM_ERASEBKGND) {
    result = 1;
  } else if (control_handler<Record> handler = HandlerFor(msg)) {
    result = handler(control_message<Record>{hwnd, msg, wp, lp, *rec});
  } else {
    result = DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) detach_record<Record>(hwnd);
  return result;
}

// A handler for messages whose answer is DefWindowProcW's, after which the control repaints.
template <class Record>
LRESULT pass_and_invalidate(const control_message<Record>& m) {
  LRESULT r = m.pass();
  InvalidateRect(m.hwnd, nullptr, TRUE);
  return r;
}

// A handler whose only effect is a repaint (the painter reads the new state itself).
template <class Record>
LRESULT invalidate_only(const control_message<Record>& m) {
  InvalidateRect(m.hwnd, nullptr, FALSE);
  return 0;
}

}  // namespace tess::controls
