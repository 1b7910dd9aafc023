/*
 * Attaches a suggestion list to an edit window by subclassing it. Messages reach `edit_proc`,
 * which lets the edit handle them first and then compares its text with `last_text_`; a real
 * change runs `refresh`, which reads the enumerator again and fills and places a popup list box.
 * Picks by key or click go through `take`, whose text change is recorded as already seen, so it
 * starts no new search. The object is reference counted, and `Init` must succeed before anything
 * can be suggested.
 */
#include "platform/shell/auto_complete.hpp"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/shell/com_classes.hpp"
#include "platform/shell/com_init.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"

HRESULT SHAutoComplete(HWND edit, DWORD) noexcept {
  return edit != nullptr && IsWindow(edit) ? S_OK : E_INVALIDARG;
}

namespace {

// Together with `edit_proc` this identifies the subclass. `Init`, the removal in WM_NCDESTROY and
// the lookup in `auto_complete_list` must all pass the same pair.
constexpr UINT_PTR edit_subclass_id = 0x41434F4D;
constexpr UINT_PTR list_subclass_id = 0x41434C53;
constexpr int visible_rows = 8;

// Surrogate units stay as they are, because half of a pair has no lower case of its own;
// characters outside the basic plane therefore match only exactly.
char16_t fold(char16_t c) { return c < 0xD800 || c > 0xDFFF ? char16_t(std::towlower(std::wint_t(c))) : c; }

bool starts_with_folded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (fold(text[i]) != fold(prefix[i])) return false;
  return true;
}

std::u16string text_of(HWND window) {
  // One unit more than the length leaves room for the terminator, and the resize then keeps what
  // was really copied: for "ab" the buffer is 3 units and the result 2.
  std::u16string text(std::size_t(GetWindowTextLengthW(window)) + 1, u'\0');
  text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

class auto_complete final : public IAutoComplete2 {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IAutoComplete::iid || iid == IAutoComplete2::iid) {
      *object = static_cast<IAutoComplete2*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Fields are set only once the subclass is in place, so a failed call leaves the object without
  // an edit and a later call can still succeed. The reference got from `source` is kept in
  // `strings_` until the destructor.
  HRESULT Init(HWND edit, IUnknown* source, LPCWSTR, LPCWSTR) override {
    if (edit == nullptr || !IsWindow(edit) || source == nullptr) return E_INVALIDARG;
    if (edit_ != nullptr) return E_FAIL;  // one edit per object
    IEnumString* strings = nullptr;
    if (FAILED(source->QueryInterface(IEnumString::iid, reinterpret_cast<void**>(&strings))) || !strings)
      return E_NOINTERFACE;
    if (!SetWindowSubclass(edit, &edit_proc, edit_subclass_id, reinterpret_cast<DWORD_PTR>(this))) {
      strings->Release();
      return E_FAIL;
    }
    strings_ = strings;
    edit_ = edit;
    // Text already in the edit counts as seen, so no list opens until it changes.
    last_text_ = text_of(edit);
    AddRef();  // the edit holds the object until it is destroyed
    return S_OK;
  }
  // Disabling closes the list at once; enabling shows nothing until the next text change.
  HRESULT Enable(BOOL enable) override {
    enabled_ = enable != FALSE;
    if (!enabled_) hide();
    return S_OK;
  }
  HRESULT SetOptions(DWORD options) override {
    options_ = options;
    return S_OK;
  }
  HRESULT GetOptions(DWORD* options) override {
    if (options == nullptr) return E_POINTER;
    *options = options_;
    return S_OK;
  }

  void take_selection_and_hide() {
    take(int(SendMessageW(list_, LB_GETCURSEL, 0, 0)));
    hide();
  }

  HWND shown_list() const { return list_ != nullptr && IsWindowVisible(list_) ? list_ : nullptr; }

  static LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<auto_complete*>(ref);
    // Read before the message is handled, since the handling below may hide the list.
    const bool shown = self->shown_list() != nullptr;
    switch (msg) {
      case WM_GETDLGCODE: {
        // Enter takes the picked suggestion and closes the list, and is the dialog's as well.
        const auto* key = reinterpret_cast<const MSG*>(lp);
        if (shown && key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
          self->take_selection_and_hide();
          return DefSubclassProc(hwnd, msg, wp, lp);
        }
        // While the list is open the edit asks for all keys, so that a dialog passes the arrows
        // and Escape on to `edit_proc` instead of acting on them.
        return DefSubclassProc(hwnd, msg, wp, lp) | (shown ? DLGC_WANTALLKEYS : 0);
      }
      case WM_KEYDOWN:
        if (shown && (wp == VK_DOWN || wp == VK_UP)) {
          self->move_selection(wp == VK_DOWN ? 1 : -1);
          return 0;
        }
        if (shown && wp == VK_ESCAPE) {
          self->hide();
          return 0;
        }
        if (shown && wp == VK_RETURN) self->take_selection_and_hide();
        break;
      case WM_CHAR:
        // An open list swallows the characters of Escape and Enter, so the edit does not handle
        // them as input.
        if (shown && (wp == 0x1B || wp == u'\r')) return 0;
        break;
      case WM_KILLFOCUS:
        self->hide();
        break;
      // Text set by a program, or by `take`, is recorded without a refresh; otherwise picking a
      // row with Down would rebuild the list and lose the selection.
      case WM_SETTEXT: {
        const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        self->last_text_ = text_of(hwnd);
        return r;
      }
      case WM_NCDESTROY: {
        RemoveWindowSubclass(hwnd, &edit_proc, edit_subclass_id);
        if (self->list_ != nullptr) DestroyWindow(self->list_);
        self->list_ = nullptr;
        self->edit_ = nullptr;
        const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        // Drops the reference taken in `Init`. This may delete the object, so it comes last and
        // `self` is not used after it.
        self->Release();
        return r;
      }
      default:
        break;
    }
    // The edit must process the message first, because the check below compares the text that
    // results from it.
    const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
    if (msg == WM_CHAR || msg == WM_KEYDOWN || msg == WM_PASTE || msg == WM_CUT || msg == WM_CLEAR ||
        msg == WM_UNDO || msg == EM_REPLACESEL)
      self->text_may_have_changed();
    return r;
  }

  static LRESULT list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
    auto* self = reinterpret_cast<auto_complete*>(ref);
    // A click must not activate the popup: the edit would lose the focus, and its WM_KILLFOCUS
    // would hide the list before the click is taken.
    if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
    if (msg == WM_LBUTTONDOWN) {
      const LRESULT hit = SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lp);
      // The high word is nonzero when the point lies outside the client area; then nothing is
      // taken and the list just closes.
      if (HIWORD(hit) == 0) self->take(int(LOWORD(hit)));
      self->hide();
      return 0;
    }
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &list_proc, list_subclass_id);
    return DefSubclassProc(hwnd, msg, wp, lp);
  }

 private:
  ~auto_complete() {
    if (strings_ != nullptr) strings_->Release();
  }

  // Keys that only move the caret leave the text equal to `last_text_` and end here, so they
  // neither reread the enumerator nor reset the list.
  void text_may_have_changed() {
    if (edit_ == nullptr) return;
    std::u16string now = text_of(edit_);
    if (now == last_text_) return;
    last_text_ = std::move(now);
    refresh();
  }

  // Rewinds the enumerator and reads it to its end one string at a time, so each refresh sees the
  // whole source. Every string handed out is freed here after copying.
  std::vector<std::u16string> matches(std::u16string_view typed) {
    std::vector<std::u16string> found;
    strings_->Reset();
    for (;;) {
      LPWSTR s = nullptr;
      ULONG fetched = 0;
      if (strings_->Next(1, &s, &fetched) != S_OK || fetched != 1 || s == nullptr) {
        if (s != nullptr) CoTaskMemFree(s);
        break;
      }
      std::u16string text(s);
      CoTaskMemFree(s);
      if (starts_with_folded(text, typed)) found.push_back(std::move(text));
    }
    return found;
  }

  void refresh() {
    // With the initial ACO_NONE this hides the list every time; suggestions need ACO_AUTOSUGGEST.
    // An empty text is excluded because an empty prefix would match every string.
    if (!enabled_ || (options_ & ACO_AUTOSUGGEST) == 0 || last_text_.empty() || GetFocus() != edit_) {
      hide();
      return;
    }
    const std::vector<std::u16string> found = matches(last_text_);
    if (found.empty() || !ensure_list()) {
      hide();
      return;
    }
    SendMessageW(list_, WM_SETFONT, SendMessageW(edit_, WM_GETFONT, 0, 0), FALSE);
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    for (const auto& s : found) SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    RECT e{};
    GetWindowRect(edit_, &e);
    const int row = std::max<int>(int(SendMessageW(list_, LB_GETITEMHEIGHT, 0, 0)), 1);
    // The height follows the matches up to `visible_rows`: with 16-pixel rows, 3 matches give 3 *
    // 16 + 2 = 50 pixels and 20 matches give 8 * 16 + 2 = 130, the rest being reached by
    // scrolling.
    const int rows = std::min<int>(int(found.size()), visible_rows);
    SetWindowPos(list_, HWND_TOPMOST, e.left, e.bottom, e.right - e.left, rows * row + 2,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }

  bool ensure_list() {
    // The popup is owned by the edit's root window and can be destroyed along with it, so a stored
    // handle is checked before reuse.
    if (list_ != nullptr && IsWindow(list_)) return true;
    list_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"ListBox", u"",
                            WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS, 0, 0,
                            10, 10, GetAncestor(edit_, GA_ROOT), nullptr, nullptr, nullptr);
    if (list_ == nullptr) return false;
    SetWindowSubclass(list_, &list_proc, list_subclass_id, reinterpret_cast<DWORD_PTR>(this));
    return true;
  }

  void move_selection(int step) {
    const int count = int(SendMessageW(list_, LB_GETCOUNT, 0, 0));
    if (count <= 0) return;
    int at = int(SendMessageW(list_, LB_GETCURSEL, 0, 0));
    // Without a selection LB_GETCURSEL is negative: in a list of 5, Down then picks row 0 and Up
    // row 4. From there the index stops at the ends, so Down on row 4 stays on 4.
    at = at < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(at + step, 0, count - 1);
    SendMessageW(list_, LB_SETCURSEL, WPARAM(at), 0);
    take(at);
  }

  // Puts suggestion `index` into the edit with the caret at its end.
  void take(int index) {
    // A negative index means that no row is selected, as when Enter is pressed before any arrow
    // key; the typed text then stays.
    if (index < 0 || list_ == nullptr || edit_ == nullptr) return;
    const LRESULT length = SendMessageW(list_, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length < 0) return;
    std::u16string text(std::size_t(length) + 1, u'\0');
    SendMessageW(list_, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::size_t(length));
    SetWindowTextW(edit_, text.c_str());
    SendMessageW(edit_, EM_SETSEL, WPARAM(text.size()), LPARAM(text.size()));
  }

  void hide() {
    if (list_ != nullptr && IsWindowVisible(list_))
      SetWindowPos(list_, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }

  // Starts at 1, the reference that `create_auto_complete` hands to its caller.
  std::atomic<ULONG> refs_{1};
  IEnumString* strings_ = nullptr;
  HWND edit_ = nullptr;
  HWND list_ = nullptr;
  DWORD options_ = ACO_NONE;
  bool enabled_ = true;
  std::u16string last_text_;
};

}  // namespace

namespace tess::shell {

IAutoComplete2* create_auto_complete() noexcept {
  try {
    return new auto_complete();
  } catch (...) {
    return nullptr;
  }
}

// The subclass reference data is the object pointer stored by `Init`, so an edit without this
// subclass gives null.
HWND auto_complete_list(HWND edit) noexcept {
  DWORD_PTR ref = 0;
  if (edit == nullptr || !GetWindowSubclass(edit, &auto_complete::edit_proc, edit_subclass_id, &ref))
    return nullptr;
  return reinterpret_cast<auto_complete*>(ref)->shown_list();
}

}  // namespace tess::shell
