/*
 * Translates the texts of a dialog's windows through the catalog and gives static texts that don't
 * fit a tooltip. While corrections are active, it also lets the user edit a translation in place
 * with Ctrl+Shift+click. localize_window_text registers each translated window under its source
 * text; the dialog and control procedures open a popup editor for registered windows, and
 * editor_key stores the result in corrections_. The object is tied to the dialog through a window
 * property and a subclass, and on WM_NCDESTROY it hands the corrections to the catalog and deletes
 * itself.
 */
#include "vorn/ui/dialogs/detail/control_tooltips.hpp"

#include <algorithm>

#include "platform/comctl/tooltip.hpp"
#include "platform/controls/edit.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace vorn::ui::detail {
namespace {

// The dialog's window property that names its object.
constexpr const char16_t* property_name = u"qvx.vorn.control_tooltips";

// Masks out the other button bits: with the left button down as well, 0x0D & 0x0C is still 0x0C.
// Either modifier alone is not enough.
bool ctrl_and_shift(WPARAM mouse_keys) {
  return (mouse_keys & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT);
}

RECT window_rect(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) r = {};
  return r;
}

}  // namespace

// Keeps the catalog's address, so the catalog must outlive the dialog: the corrections are written
// to it during the dialog's destruction.
control_tooltips::control_tooltips(HWND dialog, string_catalog& catalog)
    : dialog_(dialog), catalog_(&catalog) {
  corrections_.max_load_factor(1.0f);
  registered_.max_load_factor(1.0f);
}

// Returns null for an invalid window. Otherwise the object owns itself until the dialog's
// WM_NCDESTROY, so callers must neither delete the pointer nor use it after that.
control_tooltips* control_tooltips::attach(HWND dialog, string_catalog& catalog) {
  if (!IsWindow(dialog)) return nullptr;
  auto* self = new control_tooltips(dialog, catalog);
  self->tooltip_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                      0, 0, dialog, nullptr, nullptr, nullptr);
  // open_editor compares this line height with a control's height to choose an editor, so it is
  // needed only for corrections.
  if (catalog.corrections_active.load(std::memory_order_relaxed)) {
    HDC dc = GetDC(dialog);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) self->line_height_ = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
  }
  SetPropW(dialog, property_name, self);
  // The object's address serves as both subclass id and reference data; removal must pass the same
  // id.
  SetWindowSubclass(dialog, &control_tooltips::dialog_procedure, reinterpret_cast<UINT_PTR>(self),
                    reinterpret_cast<DWORD_PTR>(self));
  return self;
}

// Null when nothing is attached to the dialog.
control_tooltips* control_tooltips::of(HWND dialog) {
  return static_cast<control_tooltips*>(GetPropW(dialog, property_name));
}

void control_tooltips::localize_window_text(HWND window, bool is_static, bool is_dialog) {
  const std::u16string text = windows::window_text(window);
  if (text.empty()) return;
  auto found = find_translation(*catalog_, text);
  if (!found) return;
  if (is_dialog) {
    std::u16string caption = found->text;
    // A title bar shows ampersands literally, while controls use them to mark access keys, so only
    // captions lose them: "&Open" becomes "Open".
    std::erase(caption, u'&');
    SetWindowTextW(window, caption.c_str());
  } else {
    SetWindowTextW(window, found->text.c_str());
  }
  if (is_static) add_tooltip_if_cut_off(window, found->text);
  if (!catalog_->corrections_active.load(std::memory_order_relaxed)) return;
  // Registered under the text the translation was found under, so a correction replaces it.
  registered_[window] = std::u16string(found->key);
  // The dialog already has dialog_procedure, which handles clicks on its caption.
  if (window != dialog_)
    SetWindowSubclass(window, &control_tooltips::control_procedure, reinterpret_cast<UINT_PTR>(this),
                      reinterpret_cast<DWORD_PTR>(this));
}

// Compares the text's width on a single line with the control's width, so a text that wraps can
// count as cut off too.
void control_tooltips::add_tooltip_if_cut_off(HWND control, const std::u16string& text) {
  HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{};
  const BOOL measured = GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  const RECT r = window_rect(control);
  if (!measured || extent.cx <= r.right - r.left || tooltip_ == nullptr) return;
  // The tool is a rectangle of the dialog, not the control's window, so it needs the dialog's
  // client coordinates. Plain static controls let mouse input through to their parent, where
  // TTF_SUBCLASS picks it up. The rectangle does not follow a control that moves later.
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ScreenToClient(dialog_, &corners[0]);
  ScreenToClient(dialog_, &corners[1]);
  std::u16string shown = text;
  std::erase(shown, u'&');
  TTTOOLINFOW info;
  info.cbSize = sizeof info;
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = dialog_;
  info.uId = UINT_PTR(++tools_);
  info.rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  info.lpszText = shown.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

HWND control_tooltips::make_editor(DWORD style) {
  // Takes its first position from editing_, which open_editor must therefore set before calling
  // this.
  const RECT r = window_rect(editing_);
  HWND editor = CreateWindowExW(0, u"EDIT", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                dialog_, nullptr, nullptr, nullptr);
  if (editor == nullptr) return nullptr;
  SendMessageW(editor, WM_SETFONT, static_cast<WPARAM>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), TRUE);
  SetWindowSubclass(editor, &control_tooltips::editor_procedure, reinterpret_cast<UINT_PTR>(this),
                    reinterpret_cast<DWORD_PTR>(this));
  return editor;
}

// `rect` replaces the window's own rectangle in screen pixels; the dialog passes its caption band
// this way.
void control_tooltips::open_editor(HWND window, const RECT* rect) {
  if (!catalog_->corrections_active.load(std::memory_order_relaxed) || !registered(window)) return;
  editing_ = window;
  const RECT r = rect != nullptr ? *rect : window_rect(window);
  if (single_line_ == nullptr && multi_line_ == nullptr) {
    single_line_ = make_editor(WS_POPUP | WS_CLIPSIBLINGS | WS_BORDER | ES_OEMCONVERT | ES_AUTOHSCROLL);
    multi_line_ = make_editor(WS_POPUP | WS_CLIPSIBLINGS | WS_BORDER | ES_WANTRETURN | ES_OEMCONVERT |
                              ES_AUTOVSCROLL | ES_MULTILINE);
  }
  // Switching to another window only hides the previous editor; text not yet committed there is
  // dropped.
  if (active_ != nullptr) ShowWindow(active_, SW_HIDE);
  // With a line height of 16, a rectangle 31 pixels high gets the single-line editor and one of 32
  // the multi-line one.
  active_ = r.bottom - r.top < 2 * line_height_ ? single_line_ : multi_line_;
  if (active_ == nullptr) return;
  // Kept so that editor_key can tell an unchanged text from a correction.
  original_ = windows::window_text(window);
  SetWindowTextW(active_, original_.c_str());
  MoveWindow(active_, r.left - 4, r.top - 4, r.right - r.left + 8, r.bottom - r.top + 8, TRUE);
  ShowWindow(active_, SW_SHOW);
  SetFocus(active_);
}

// Returns true when the key was used up and must not reach the edit control.
bool control_tooltips::editor_key(HWND editor, WPARAM key) {
  const int vk = int(key & 0xFF);
  if (vk == VK_ESCAPE) {
    ShowWindow(editor, SW_HIDE);
    return true;
  }
  // Plain Enter starts a new line in the multi-line editor, so committing there takes Ctrl+Enter.
  const bool commit = vk == VK_RETURN && (editor == single_line_ || GetKeyState(VK_CONTROL) < 0);
  if (!commit) return false;
  const std::u16string text = windows::window_text(editor);
  const auto entry = registered_.find(editing_);
  // An unchanged or empty text stores nothing, and neither does a control destroyed while its
  // editor was open, since its registration is gone. The editor still closes.
  if (text != original_ && !text.empty() && entry != registered_.end()) {
    // Keyed by source text, so controls sharing one source share one correction and the last
    // commit wins. Only the edited window changes at once.
    corrections_[entry->second] = text;
    SetWindowTextW(editing_, text.c_str());
  }
  ShowWindow(editor, SW_HIDE);
  return true;
}

bool control_tooltips::dialog_message(UINT msg, WPARAM wp, LPARAM lp) {
  if (registered_.empty()) return false;
  if (msg == WM_LBUTTONDOWN && ctrl_and_shift(wp)) {
    // Handles clicks that reach the dialog itself, such as those on static texts; controls that
    // receive their own clicks use control_procedure.
    HWND child =
        ChildWindowFromPointEx(dialog_, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, CWP_SKIPINVISIBLE);
    if (child == nullptr || child == dialog_ || !registered(child)) return false;
    open_editor(child, nullptr);
    return true;
  }
  // wParam holds a hit-test code in this message, so the modifiers come from the keyboard state.
  if (msg == WM_NCLBUTTONDOWN && wp == WPARAM(HTCAPTION) && GetKeyState(VK_CONTROL) < 0 &&
      GetKeyState(VK_SHIFT) < 0) {
    const RECT w = window_rect(dialog_);
    POINT client{0, 0};
    ClientToScreen(dialog_, &client);
    // The title bar without its borders: a window at 100,100 to 500,400 whose client area starts
    // at y 131 gives 105,105 to 495,126.
    const RECT band{w.left + 5, w.top + 5, w.right - 5, client.y - 5};
    open_editor(dialog_, &band);
    return true;
  }
  return false;
}

void control_tooltips::merge_and_release() {
  for (const auto& [source, corrected] : corrections_) catalog_->add_correction(source, corrected);
  if (GetPropW(dialog_, property_name) == this) RemovePropW(dialog_, property_name);
  corrections_.clear();
  // These subclasses hold a raw pointer to this object, so they must be removed from windows still
  // alive before it is deleted.
  for (HWND editor : {single_line_, multi_line_})
    if (editor != nullptr)
      RemoveWindowSubclass(editor, &control_tooltips::editor_procedure, reinterpret_cast<UINT_PTR>(this));
  for (const auto& [window, source] : registered_)
    if (window != dialog_)
      RemoveWindowSubclass(window, &control_tooltips::control_procedure, reinterpret_cast<UINT_PTR>(this));
  delete this;
}

LRESULT control_tooltips::dialog_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                           DWORD_PTR ref) {
  auto* self = reinterpret_cast<control_tooltips*>(ref);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &control_tooltips::dialog_procedure, id);
    // Default handling runs before the release, and its result is saved, because merge_and_release
    // deletes self.
    const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
    self->merge_and_release();
    return result;
  }
  if ((msg == WM_LBUTTONDOWN || msg == WM_NCLBUTTONDOWN) && self->dialog_message(msg, wp, lp)) return 0;
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT control_tooltips::control_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                            DWORD_PTR ref) {
  auto* self = reinterpret_cast<control_tooltips*>(ref);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &control_tooltips::control_procedure, id);
    // Drops the handle so that a later commit can't write to a dead window. Corrections already
    // made survive, as they are keyed by text.
    self->registered_.erase(hwnd);
    if (self->editing_ == hwnd) self->editing_ = nullptr;
  } else if (msg == WM_LBUTTONDOWN && ctrl_and_shift(wp)) {
    self->open_editor(hwnd, nullptr);
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT control_tooltips::editor_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                           DWORD_PTR ref) {
  auto* self = reinterpret_cast<control_tooltips*>(ref);
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, &control_tooltips::editor_procedure, id);
    // Once both editor pointers are null, open_editor creates a new pair.
    if (self->single_line_ == hwnd) self->single_line_ = nullptr;
    if (self->multi_line_ == hwnd) self->multi_line_ = nullptr;
    if (self->active_ == hwnd) self->active_ = nullptr;
  } else if (msg == WM_KEYDOWN && self->editor_key(hwnd, wp)) {
    return 0;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace vorn::ui::detail
