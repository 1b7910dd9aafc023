// The library's dialog base: binds a dialog window created from a resource template to its
// object and forwards every message to the object's message handler, applying the dialog
// procedure's return rules.
#pragma once

#include "platform/base/types.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/windows.hpp"
#include "vorn/ui/host/window.hpp"

namespace vorn::windows::impl {

class dialog_base {
 protected:
  dialog_base() = default;
  ~dialog_base() = default;
};

// T is the dialog class, Id its dialog resource.
template <class T, int Id>
class dialog : public dialog_base, public window_base, public messages {
 public:
  static constexpr int resource_id = Id;

  HWND create_modeless(HWND parent, HINSTANCE instance = nullptr) {
    const creation_scope scope(this);
    return CreateDialogParamW(instance, MAKEINTRESOURCEW(Id), parent, &dialog::dialog_procedure,
                              reinterpret_cast<LPARAM>(this));
  }
  INT_PTR run_modal(HWND parent, HINSTANCE instance = nullptr) {
    const creation_scope scope(this);
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(Id), parent, &dialog::dialog_procedure,
                           reinterpret_cast<LPARAM>(this));
  }

  static INT_PTR dialog_procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    dialog* self = being_created_;
    if (self != nullptr) {
      being_created_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->hwnd = hwnd;
    } else {
      self = reinterpret_cast<dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (self == nullptr) return FALSE;
    message_record m{hwnd, msg, wp, lp, 0};
    const bool handled = self->handle(m);
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->hwnd = nullptr;
    }
    if (!handled) return FALSE;
    if (msg == WM_INITDIALOG || msg == WM_CTLCOLORDLG) return static_cast<INT_PTR>(m.result);
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, m.result);
    return TRUE;
  }

  // True while a creation call of this class is between setting and consuming the hand-over.
  static bool creation_pending() noexcept { return being_created_ != nullptr; }

 private:
  // The hand-over is cleared when the creation call returns, also when no message consumed it.
  class creation_scope {
   public:
    explicit creation_scope(dialog* self) { being_created_ = self; }
    ~creation_scope() { being_created_ = nullptr; }
    creation_scope(const creation_scope&) = delete;
    creation_scope& operator=(const creation_scope&) = delete;
  };

  static inline thread_local dialog* being_created_ = nullptr;
};

}  // namespace vorn::windows::impl
