/*
 * Builds dialogs from templates, runs modal ones and handles their keyboard. Both creation calls
 * load a template and pass it to create_dialog, which makes the window, attaches its dialog_data,
 * creates the controls and sends WM_INITDIALOG; a modal dialog then stays in run_modal until
 * EndDialog marks it ended. Keys go from IsDialogMessageW to a handler per key, which finds
 * controls through collect_controls and moves the focus with focus_control. The shared state is
 * the dialog_data in the locked window table: locks are held briefly and released before messages
 * are sent, since window procedures may come back into these functions.
 */
#include "platform/window/dialogs.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/display_units.hpp"
#include "platform/base/resource.hpp"
#include "platform/base/utf.hpp"
#include "platform/gdi/font.hpp"
#include "platform/window/detail/dialog_manager.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/session.hpp"
#include "platform/window/windows.hpp"

using namespace tess::winsys::detail;

namespace {

// Base units of "MS Shell Dlg" 8 at 96 DPI.
constexpr int base_cx = 6;
constexpr int base_cy = 13;
constexpr int base_points = 8;

// Multiplies in 64 bits so that the product cannot overflow, and rounds halves away from zero: 5 *
// 1 / 2 gives 3 and -5 * 1 / 2 gives -3. The rounding relies on a positive `den`.
int mul_div(int v, int num, int den) {
  long long p = static_cast<long long>(v) * num;
  return static_cast<int>(p >= 0 ? (p + den / 2) / den : (p - den / 2) / den);
}

// Scales the base units linearly by point size and DPI; a point size of 0 counts as 8. For 8
// points at 144 DPI, 6 by 13 becomes 9 by 20 (19.5 rounded up).
SIZE base_units_for(WORD points, UINT dpi) {
  if (points == 0) points = base_points;
  return SIZE{
      mul_div(base_cx * points, static_cast<int>(dpi), base_points * static_cast<int>(tess::default_dpi)),
      mul_div(base_cy * points, static_cast<int>(dpi), base_points * static_cast<int>(tess::default_dpi))};
}

}  // namespace

namespace tess::winsys::detail {

// The pointer belongs to the window record, so it may be used only while the table lock is held.
dialog_data* dialog_of(const window_ptr& w) { return w ? w->dialog.get() : nullptr; }

// With a message, the control can answer for that very key; without one it describes itself in
// general.
LRESULT dlg_code(HWND hwnd, const MSG* msg) {
  return SendMessageW(hwnd, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// Messages whose dialog-procedure answer is the window procedure's result.
bool returns_directly(UINT msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return true;
    default:
      return false;
  }
}

// Changes only a button that reports the opposite look, so other controls and buttons already in
// the wanted state get no BM_SETSTYLE. Null is accepted because the dialog may have no default
// button.
void set_button_default(HWND button, bool on) {
  if (button == nullptr) return;
  LRESULT code = dlg_code(button);
  if (on && (code & DLGC_UNDEFPUSHBUTTON)) SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  if (!on && (code & DLGC_DEFPUSHBUTTON)) SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
}

// Returns 0 both for a window that is no dialog and for a dialog without a default button.
int default_id(HWND dlg) {
  auto wt = state().windows.lock();
  auto* d = dialog_of(find_window(*wt, dlg));
  return d ? d->def_id : 0;
}

// Moves the focus to a control and keeps the default-button look in step.
void focus_control(HWND dlg, HWND target) {
  if (target == nullptr) return;
  HWND old = GetFocus();
  // The old control is asked before SetFocus, so the answer describes its look before the focus
  // handlers run.
  LRESULT old_code = old ? dlg_code(old) : 0;
  LRESULT code = dlg_code(target);
  SetFocus(target);
  {
    // The lock ends with this block, before the messages below are sent.
    auto wt = state().windows.lock();
    if (auto* d = dialog_of(find_window(*wt, dlg))) d->saved_focus = target;
  }
  HWND def = GetDlgItem(dlg, default_id(dlg));
  const bool target_push = code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
  // A focused push button takes over the default look, but def_id stays as it is. With OK as the
  // default, moving to Cancel draws Cancel as default and OK as plain; moving on to an edit field
  // takes the look from Cancel and gives it back to OK.
  if (target_push) {
    if (old && old != target && (old_code & DLGC_DEFPUSHBUTTON)) set_button_default(old, false);
    if (def && def != target) set_button_default(def, false);
    set_button_default(target, true);
  } else {
    if (old && old != def && (old_code & DLGC_DEFPUSHBUTTON)) set_button_default(old, false);
    set_button_default(def, true);
  }
  // The range 0 to -1 selects the whole text, so typing replaces it.
  if (code & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
}

}  // namespace tess::winsys::detail

namespace {

// Controls of the dialog in tab order, descending into control-parent children.
void collect_controls(HWND parent, std::vector<HWND>& out) {
  // Works on a copy of the child list, because the lock is not held for the whole walk. A child
  // destroyed in the meantime is skipped below.
  std::vector<HWND> kids;
  {
    auto wt = state().windows.lock();
    if (auto w = find_window(*wt, parent)) kids = w->children;
  }
  for (HWND c : kids) {
    auto wt = state().windows.lock();
    auto cw = find_window(*wt, c);
    if (!cw) continue;
    // A control parent is replaced by its own children and is not listed itself, so Tab and
    // mnemonics never stop on the container.
    if (cw->exstyle & WS_EX_CONTROLPARENT) {
      // Released before the recursion, which takes the same lock again.
      wt.unlock();
      collect_controls(c, out);
    } else {
      out.push_back(c);
    }
  }
}

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)); }
// The control's own state: the dialog itself may still be hidden.
bool usable(HWND h) { return (style_of(h) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

char16_t lower(char16_t c) { return tess::ascii_lower(c); }

// The mnemonic character of a control text ("&x"), or 0.
char16_t mnemonic_of(const std::u16string& text) {
  // A doubled && is a literal ampersand and is skipped as a pair: "A && &B" gives B. A lone & at
  // the end has no character after it and is ignored.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1];
  }
  return 0;
}

std::u16string text_of(HWND h) {
  int n = GetWindowTextLengthW(h);
  // One place more than the length leaves room for the terminator; the string is then cut to what
  // was really copied, as the text may have changed between the two calls.
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(h, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(std::max(got, 0)));
  return s;
}

// Tries the controls from the one after the focus, wrapping around, so the focused control comes
// last. With five controls and the focus on index 2 the order is 3, 4, 0, 1, 2, and repeated
// presses step through controls that share a mnemonic. Returns false when nothing matches, which
// lets the caller dispatch the character.
bool handle_mnemonic(HWND dlg, char16_t ch) {
  std::vector<HWND> controls;
  collect_controls(dlg, controls);
  if (controls.empty()) return false;
  HWND focus = GetFocus();
  auto start = std::find(controls.begin(), controls.end(), focus);
  std::size_t first = start == controls.end() ? 0 : static_cast<std::size_t>(start - controls.begin()) + 1;
  for (std::size_t k = 0; k < controls.size(); ++k) {
    HWND c = controls[(first + k) % controls.size()];
    if (!usable(c)) continue;
    char16_t m = mnemonic_of(text_of(c));
    if (m == 0 || lower(m) != lower(ch)) continue;
    LRESULT code = dlg_code(c);
    if (code & DLGC_STATIC) {
      // A label: the next control that takes the focus.
      HWND next = GetNextDlgTabItem(dlg, c, FALSE);
      if (next) focus_control(dlg, next);
      // The mnemonic counts as handled even when no control after the label can take the focus.
      return true;
    }
    // A push button is clicked without focus_control being called; other buttons are focused and
    // then clicked, and the remaining controls are only focused.
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessageW(c, BM_CLICK, 0, 0);
    } else if (code & (DLGC_BUTTON | DLGC_RADIOBUTTON)) {
      focus_control(dlg, c);
      SendMessageW(c, BM_CLICK, 0, 0);
    } else {
      focus_control(dlg, c);
    }
    return true;
  }
  return false;
}

HFONT make_dialog_font(const dialog_data& d, UINT dpi) {
  // Without a point size the template names no font, and the callers then leave the fonts alone.
  if (d.font_points == 0) return nullptr;
  LOGFONTW lf;
  // A point is 1/72 inch and a negative height asks for the character height rather than the cell
  // height: 8 points at 96 DPI give -11.
  lf.lfHeight = -mul_div(d.font_points, static_cast<int>(dpi), 72);
  lf.lfWeight = d.font_weight ? d.font_weight : 400;
  lf.lfItalic = d.font_italic ? 1 : 0;
  // A LOGFONTW face name holds 32 characters with its terminator, so at most 31 are copied.
  std::copy_n(d.font_face.data(), std::min<std::size_t>(d.font_face.size(), 31), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

UINT monitor_dpi(HMONITOR monitor) {
  // Both start at the default DPI, which stands if the call writes nothing.
  UINT x = tess::default_dpi, y = tess::default_dpi;
  GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y);
  return x;
}

// The caller gets nullopt for a missing resource and for one that does not parse;
// ERROR_INVALID_DATA is set here for the second case only.
std::optional<dialog_template> load_template(HINSTANCE instance, LPCWSTR name) {
  HRSRC res = FindResourceW(instance, name, RT_DIALOG);
  if (res == nullptr) return std::nullopt;
  const void* data = LockResource(LoadResource(instance, res));
  DWORD size = SizeofResource(instance, res);
  auto t = parse_dialog_template(data, size);
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return t;
}

}  // namespace

namespace tess::winsys::detail {

// Creates the window hidden, then attaches the dialog data, the dialog procedure and the font,
// then creates the controls, and sends WM_INITDIALOG once they exist. The messages sent inside
// CreateWindowExW therefore come before there is any dialog_data. Returns null when a step fails
// or a handler destroys the dialog on the way.
HWND create_dialog(HINSTANCE instance, const dialog_template& t, HWND parent, DLGPROC proc, LPARAM param,
                   bool modal) {
  const bool child = (t.style & WS_CHILD) != 0;
  UINT dpi = tess::default_dpi;
  RECT owner_client{};
  POINT origin{};
  if (parent != nullptr) {
    // A page takes its parent's DPI; a window of its own, that of the monitor it opens on.
    dpi = child ? GetDpiForWindow(parent) : monitor_dpi(MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST));
    ClientToScreen(parent, &origin);
    GetClientRect(parent, &owner_client);
  } else {
    dpi = GetDpiForSystem();
  }
  SIZE units = base_units_for(t.point_size, dpi);
  // Horizontal template units are quarters of the base width and vertical ones eighths of the base
  // height: with units of 6 by 13, 50 across is 75 pixels and 14 down is 23.
  auto to_px_x = [&](int v) { return mul_div(v, units.cx, 4); };
  auto to_px_y = [&](int v) { return mul_div(v, units.cy, 8); };
  // A DS_CONTROL dialog is a page inside another: Tab and mnemonics go through it.
  DWORD exstyle = t.exstyle | ((t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0) |
                  ((t.style & DS_CONTROL) ? WS_EX_CONTROLPARENT : 0);
  // WS_VISIBLE is held back so that the dialog does not appear half built; the end of this
  // function tests the template's own style to show it.
  DWORD style = t.style & ~WS_VISIBLE;
  // The template gives the size of the client area. The adjustment grows the rectangle outwards,
  // so left and top can become negative and the size must be taken as a difference.
  RECT r{0, 0, to_px_x(t.cx), to_px_y(t.cy)};
  AdjustWindowRectExForDpi(&r, style, FALSE, exstyle, dpi);
  int x = to_px_x(t.x), y = to_px_y(t.y);
  int width = r.right - r.left, height = r.bottom - r.top;
  if ((t.style & DS_CENTER) && !child) {
    const POINT at = tess::centred_dialog_origin(parent, SIZE{width, height});
    x = at.x;
    y = at.y;
  } else if (t.style & DS_CENTER) {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    x = area.left + ((area.right - area.left) - width) / 2;
    y = area.top + ((area.bottom - area.top) - height) / 2;
  } else if (!child) {
    x += origin.x;
    y += origin.y;
  }
  // A class given by number is passed as text, so ordinal 123 becomes "#123".
  std::u16string cls =
      t.window_class.is_ordinal ? u"#" + to_u16(t.window_class.ordinal) : t.window_class.text;
  LPCWSTR class_name = t.window_class.empty() ? WC_DIALOG : cls.c_str();
  HWND dlg = CreateWindowExW(exstyle, class_name, t.title.c_str(), style, x, y, width, height, parent,
                             nullptr, instance, reinterpret_cast<LPVOID>(param));
  if (dlg == nullptr) return nullptr;
  auto data = std::make_unique<dialog_data>();
  data->modal = modal;
  data->base_units = units;
  data->font_points = t.point_size;
  data->font_weight = t.weight;
  data->font_italic = t.italic;
  data->font_face = t.face;
  HFONT font = make_dialog_font(*data, dpi);
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, dlg);
    if (!w) {
      // The window is already gone, so no record can take over the font and it is freed here.
      if (font != nullptr) DeleteObject(font);
      return nullptr;
    }
    w->dialog = std::move(data);
  }
  // Set before WM_SETFONT and WM_INITDIALOG are sent, so that the dialog procedure receives both.
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (font != nullptr) {
    {
      auto wt = state().windows.lock();
      if (auto* d = dialog_of(find_window(*wt, dlg))) {
        d->font = font;
        d->owns_font = true;
      }
    }
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // Controls are created in template order, and each one gets the font before the next is made.
  for (auto& item : t.items) {
    std::u16string item_class = item.window_class.is_ordinal
                                    ? predefined_class_name(item.window_class.ordinal)
                                    : item.window_class.text;
    std::u16string title = item.title.is_ordinal ? u"#" + to_u16(item.title.ordinal) : item.title.text;
    HWND c = CreateWindowExW(
        item.exstyle | WS_EX_NOPARENTNOTIFY, item_class.c_str(), title.c_str(), item.style | WS_CHILD,
        to_px_x(item.x), to_px_y(item.y), to_px_x(item.cx), to_px_y(item.cy), dlg,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
        item.creation_data.empty() ? nullptr : const_cast<BYTE*>(item.creation_data.data()));
    if (c != nullptr && font != nullptr) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // One control that cannot be created ends the whole dialog, unless DS_NOFAILCREATE allows
    // gaps.
    if (c == nullptr && !(t.style & DS_NOFAILCREATE)) {
      DestroyWindow(dlg);
      return nullptr;
    }
    if (c != nullptr && (dlg_code(c) & DLGC_DEFPUSHBUTTON)) {
      auto wt = state().windows.lock();
      // The first default push button wins; 0 means that none has been found yet.
      if (auto* d = dialog_of(find_window(*wt, dlg)); d && d->def_id == 0)
        d->def_id = static_cast<int>(item.id);
    }
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  // A page made hidden inside another dialog leaves the focus where it is.
  const bool takes_focus = !(t.style & DS_CONTROL) || (t.style & WS_VISIBLE);
  // WM_INITDIALOG is sent in any case, as the first operand. The focus is set only when the
  // procedure returns nonzero; zero means that it has placed the focus itself. The handler may
  // also have destroyed the control, hence IsWindow.
  if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && takes_focus && first &&
      IsWindow(first))
    focus_control(dlg, first);
  if (!IsWindow(dlg)) return nullptr;
  if (t.style & WS_VISIBLE) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
  }
  return dlg;
}

// Returns the value given to EndDialog, or -1 when the loop stops without one. If EndDialog was
// already called during WM_INITDIALOG, the dialog is neither shown nor given a loop, and that
// result is returned at once.
INT_PTR run_modal(HWND dlg, HWND owner) {
  // Only an owner that was enabled is disabled and remembered, so one that was disabled beforehand
  // is not enabled at the end.
  if (owner != nullptr && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    auto wt = state().windows.lock();
    if (auto* d = dialog_of(find_window(*wt, dlg))) d->disabled_owner = owner;
  }
  auto ended = [dlg] {
    auto wt = state().windows.lock();
    auto* d = dialog_of(find_window(*wt, dlg));
    // A dialog whose window has been destroyed counts as ended too, otherwise the loop would wait
    // for it forever.
    return d == nullptr || d->ended;
  };
  // Once the session has ended nobody answers: the dialog ends without an answer (one that is
  // open then ends by the session's WM_QUIT).
  const bool unanswered = tess::winsys::session_ended();
  if (!ended() && !unanswered) ShowWindow(dlg, SW_SHOWNORMAL);
  MSG m;
  while (!ended() && !unanswered) {
    BOOL r = GetMessageW(&m, nullptr, 0, 0);
    if (r == 0) {
      // WM_QUIT is posted again with its exit code so that the outer message loop sees it and ends
      // as well.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (r == -1) break;
    // A message taken by a hook goes no further.
    if (CallMsgFilterW(&m, MSGF_DIALOGBOX)) continue;
    if (!IsDialogMessageW(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  INT_PTR result = -1;
  HWND to_enable = nullptr;
  {
    auto wt = state().windows.lock();
    if (auto* d = dialog_of(find_window(*wt, dlg))) {
      result = d->ended ? d->result : -1;
      // Taking the handle out leaves null behind. If EndDialog has already enabled the owner,
      // there is nothing left to do here.
      to_enable = std::exchange(d->disabled_owner, nullptr);
    }
  }
  // The owner is enabled before the dialog goes, so that it takes the activation back.
  if (to_enable != nullptr) EnableWindow(to_enable, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

namespace {
LRESULT dialog_class_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcW(h, m, w, l); }
}  // namespace

void register_builtin_classes(window_table& t) {
  // A second call finds the class and changes nothing.
  if (t.classes.count(u"#32770")) return;
  auto cls = std::make_shared<window_class>();
  // WC_DIALOG is an integer carried in a pointer, so the cast recovers the class atom.
  cls->atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(WC_DIALOG));
  cls->name = u"#32770";
  cls->style = CS_DBLCLKS | CS_SAVEBITS;
  cls->proc = dialog_class_proc;
  cls->wnd_extra = DLGWINDOWEXTRA;
  t.classes.emplace(u"#32770", cls);
}

// Makes new fonts for `top` and the dialogs below it at the given DPI. Windows that are no
// dialogs, and dialogs that do not own their font, are skipped.
void rescale_dialog_fonts(HWND top, UINT dpi) {
  std::vector<HWND> windows{top};
  // The temporary lock lasts until the end of this statement, so the loop runs without it.
  collect_descendants(*state().windows.lock(), top, windows);
  for (HWND dlg : windows) {
    dialog_data spec;
    HFONT old = nullptr;
    {
      auto wt = state().windows.lock();
      auto* d = dialog_of(find_window(*wt, dlg));
      if (d == nullptr || !d->owns_font || d->font == nullptr) continue;
      old = d->font;
      // The font description is copied out so that the new font can be made without holding the
      // lock.
      spec.font_points = d->font_points;
      spec.font_weight = d->font_weight;
      spec.font_italic = d->font_italic;
      spec.font_face = d->font_face;
    }
    HFONT font = make_dialog_font(spec, dpi);
    if (font == nullptr) continue;
    {
      auto wt = state().windows.lock();
      auto* d = dialog_of(find_window(*wt, dlg));
      // The lock was released in between, so the dialog may be gone or have another font by now;
      // the new font is then unused and is deleted.
      if (d == nullptr || d->font != old) {
        DeleteObject(font);
        continue;
      }
      d->font = font;
      // Kept in step with the font, so that MapDialogRect converts at the new DPI.
      d->base_units = base_units_for(spec.font_points, dpi);
    }
    // The controls that show the dialog's font show it at the new size.
    std::vector<HWND> controls;
    collect_descendants(*state().windows.lock(), dlg, controls);
    for (HWND c : controls)
      if (reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)) == old)
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The old font goes last, after the controls that reported it have been given the new one;
    // deleting it earlier would leave them with a dead handle. Controls with a font of their own
    // keep it.
    DeleteObject(old);
  }
}

}  // namespace tess::winsys::detail

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) noexcept {
  auto t = load_template(instance, name);
  if (!t) return nullptr;
  return create_dialog(instance, *t, parent, proc, param, false);
}

// Returns -1 when the template cannot be loaded or the dialog cannot be created, and otherwise
// what run_modal gives.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) noexcept {
  auto t = load_template(instance, name);
  if (!t) return -1;
  // An owner that is a child control is replaced by its top-level window, since that whole window
  // has to be disabled while the dialog is open.
  if (owner != nullptr) owner = GetAncestor(owner, GA_ROOT);
  t->style &= ~WS_VISIBLE;  // shown below, once the owner is disabled
  HWND dlg = create_dialog(instance, *t, owner, proc, param, true);
  if (dlg == nullptr) return -1;
  return run_modal(dlg, owner);
}

// Only marks the dialog as ended and hides it; for a modal dialog, run_modal then sees the mark,
// leaves its loop and destroys the window. The result is stored before the queue is woken, so the
// loop finds it.
BOOL EndDialog(HWND dialog, INT_PTR result) noexcept {
  HWND to_enable = nullptr;
  queue_ptr queue;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, dialog);
    auto* d = dialog_of(w);
    if (d == nullptr) return FALSE;
    d->ended = true;
    d->result = result;
    // Taken out under the lock, so that run_modal does not enable the owner a second time.
    to_enable = std::exchange(d->disabled_owner, nullptr);
    queue = w->queue;
  }
  post_to(queue, MSG{nullptr, WM_NULL, 0, 0, static_cast<DWORD>(now_ms()), cursor_pos()});  // wakes the loop
  // Enabled before the dialog is hidden, so that the owner can take the activation back.
  if (to_enable != nullptr) EnableWindow(to_enable, TRUE);
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// Converts in place with the same formula as create_dialog, using the units stored for this
// dialog's font and DPI. The rectangle stays untouched when the window is no dialog.
BOOL MapDialogRect(HWND dialog, LPRECT rect) noexcept {
  if (rect == nullptr) return FALSE;
  SIZE units{};
  {
    auto wt = state().windows.lock();
    auto* d = dialog_of(checked_window(*wt, dialog));
    if (d == nullptr) return FALSE;
    units = d->base_units;
  }
  rect->left = mul_div(rect->left, units.cx, 4);
  rect->right = mul_div(rect->right, units.cx, 4);
  rect->top = mul_div(rect->top, units.cy, 8);
  rect->bottom = mul_div(rect->bottom, units.cy, 8);
  return TRUE;
}

// Centres on the work area of the owner's monitor, or of the primary one without an owner. A width
// of 400 on an area from 0 to 1920 gives x = 760; a dialog larger than the area sticks out on both
// sides.
POINT tess::centred_dialog_origin(HWND owner, SIZE size) noexcept {
  HMONITOR monitor = owner != nullptr
                         ? MonitorFromWindow(GetAncestor(owner, GA_ROOT), MONITOR_DEFAULTTONEAREST)
                         : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT area{};
  if (GetMonitorInfoW(monitor, &info))
    area = info.rcWork;
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return POINT{area.left + ((area.right - area.left) - size.cx) / 2,
               area.top + ((area.bottom - area.top) - size.cy) / 2};
}

// The width is in the low word and the height in the high word. These are the fixed 96 DPI values,
// not those of a particular dialog.
LONG GetDialogBaseUnits() noexcept { return MAKELONG(base_cx, base_cy); }

// A tab stop must be visible, enabled and have WS_TABSTOP. Returns null when the dialog has none;
// a null or unknown control gives the first stop, or the last one when going back.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) noexcept {
  std::vector<HWND> controls;
  collect_controls(dialog, controls);
  std::vector<HWND> stops;
  for (HWND c : controls)
    if (usable(c) && (style_of(c) & WS_TABSTOP)) stops.push_back(c);
  if (stops.empty()) return nullptr;
  auto it = std::find(controls.begin(), controls.end(), control);
  // A window inside a control (the edit of a combo box) stands for that control.
  if (control != nullptr && it == controls.end())
    it = std::find(controls.begin(), controls.end(), GetParent(control));
  if (control == nullptr || it == controls.end()) return previous ? stops.back() : stops.front();
  // Walk the full list from the control so that a control without WS_TABSTOP still has a place.
  std::size_t n = controls.size(), pos = static_cast<std::size_t>(it - controls.begin());
  for (std::size_t k = 1; k <= n; ++k) {
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with four
    // controls, going back from index 0 gives (0 + 4 - 1) % 4 = 3. The last step, k = n, comes
    // back to the control itself.
    HWND c = controls[(previous ? pos + n - k : pos + k) % n];
    if (usable(c) && (style_of(c) & WS_TABSTOP)) return c;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) noexcept {
  std::vector<HWND> controls;
  collect_controls(dialog, controls);
  auto it = std::find(controls.begin(), controls.end(), control);
  // A window that is not in the list, such as a null focus, starts at the first control.
  if (it == controls.end()) return controls.empty() ? nullptr : controls.front();
  std::size_t pos = static_cast<std::size_t>(it - controls.begin());
  // The group: from the last WS_GROUP at or before the control to before the next WS_GROUP.
  std::size_t begin = pos;
  while (begin > 0 && !(style_of(controls[begin]) & WS_GROUP)) --begin;
  std::size_t end = pos + 1;
  while (end < controls.size() && !(style_of(controls[end]) & WS_GROUP)) ++end;
  std::size_t size = end - begin;
  // Wraps inside the group and stops before reaching the control again. In a group of three
  // starting at index 5, going back from 5 gives offset (0 + 3 - 1) % 3 = 2, which is index 7.
  // When no other member is usable, the control itself is returned.
  for (std::size_t k = 1; k < size; ++k) {
    std::size_t i = begin + (previous ? (pos - begin + size - k) % size : (pos - begin + k) % size);
    if (usable(controls[i])) return controls[i];
  }
  return control;
}

namespace {

// A message IsDialogMessageW looks at, with the control's WM_GETDLGCODE answer.
struct dialog_key {
  HWND dialog;
  const MSG* msg;
  LRESULT code;
};

// Tab and Shift+Tab move to the next or previous tab stop.
bool on_tab_key(const dialog_key& k) {
  // A control that wants the key keeps it: false makes IsDialogMessageW dispatch the message as
  // usual.
  if (k.code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) return false;
  const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  // The move is requested by message, so the dialog's own procedure can see it or change it.
  SendMessageW(k.dialog, WM_NEXTDLGCTL, shift ? 1 : 0, 0);
  return true;
}

// Arrow keys move within the group (and click radio buttons).
bool on_arrow_key(const dialog_key& k) {
  if (k.code & (DLGC_WANTARROWS | DLGC_WANTMESSAGE)) return false;
  bool back = k.msg->wParam == VK_LEFT || k.msg->wParam == VK_UP;
  HWND next = GetNextDlgGroupItem(k.dialog, GetFocus(), back);
  if (next != nullptr) {
    focus_control(k.dialog, next);
    // Moving to a radio button also clicks it, so the choice follows the arrow keys.
    if (dlg_code(next) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
  }
  return true;
}

// Enter clicks the focused push button, else the default button (IDOK without one).
bool on_return_key(const dialog_key& k) {
  if (k.code & DLGC_WANTMESSAGE) return false;
  HWND focus = GetFocus();
  int id = 0;
  if (focus && IsChild(k.dialog, focus) && (dlg_code(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    id = GetDlgCtrlID(focus);
  } else {
    LRESULT def = SendMessageW(k.dialog, DM_GETDEFID, 0, 0);
    // The low word is an id only when the high word says so.
    id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
  }
  HWND button = GetDlgItem(k.dialog, id);
  // The command is sent even when no control has this id, with a null handle, so a dialog without
  // an OK button still hears Enter. A disabled button sends nothing, but the key is used up all
  // the same.
  if (button == nullptr || IsWindowEnabled(button))
    SendMessageW(k.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}

// Escape clicks IDCANCEL.
bool on_escape_key(const dialog_key& k) {
  if (k.code & DLGC_WANTMESSAGE) return false;
  HWND cancel = GetDlgItem(k.dialog, IDCANCEL);
  // As with Enter, a dialog without a cancel button still gets IDCANCEL, while a disabled one
  // blocks it.
  if (cancel == nullptr || IsWindowEnabled(cancel))
    SendMessageW(k.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
  return true;
}

bool on_keydown(const dialog_key& k) {
  switch (k.msg->wParam) {
    case VK_TAB:
      return on_tab_key(k);
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      return on_arrow_key(k);
    case VK_RETURN:
      return on_return_key(k);
    case VK_ESCAPE:
      return on_escape_key(k);
    default:
      return false;
  }
}

// Characters the control does not take select the control with that mnemonic.
bool on_char(const dialog_key& k) {
  // Only WM_CHAR respects the control's wish for characters. WM_SYSCHAR, typed with Alt, is always
  // tried as a mnemonic, so Alt shortcuts also work from an edit field.
  bool wants = k.msg->message == WM_CHAR && (k.code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE));
  return !wants && handle_mnemonic(k.dialog, static_cast<char16_t>(k.msg->wParam));
}

using dialog_key_handler = bool (*)(const dialog_key&);

// The dialog manager's handler of a message; null for those dispatched as they are.
dialog_key_handler dialog_key_handler_for(UINT msg) {
  switch (msg) {
    case WM_KEYDOWN:
      return on_keydown;
    case WM_SYSCHAR:
    case WM_CHAR:
      return on_char;
    default:
      return nullptr;
  }
}

}  // namespace

// Returns TRUE for any message to the dialog or a window inside it, whether a handler used it or
// it was dispatched here, so the caller must not dispatch it again. FALSE leaves the message to
// the caller.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) noexcept {
  if (msg == nullptr || dialog == nullptr) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  dialog_key_handler h = dialog_key_handler_for(msg->message);
  // The control is asked for its code only for messages that have a handler. A key that is used is
  // not translated, so no WM_CHAR follows from it.
  if (h == nullptr || !h(dialog_key{dialog, msg, dlg_code(msg->hwnd, msg)})) {
    TranslateMessage(msg);
    DispatchMessageW(msg);
  }
  return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) noexcept {
  HWND c = GetDlgItem(dialog, id);
  if (c == nullptr) {
    // Without the control the buffer is still ended, so the caller reads an empty text and not old
    // contents.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(c, buffer, size));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) noexcept {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

// A result of 0 can mean either a missing control or the control's own answer.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}
