// A Win32 window class template: class and creation parameters, a window procedure bound to
// the object at WM_NCCREATE and unbound after WM_NCDESTROY, and chained message tables.
#pragma once

#include <functional>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace vorn::windows::impl {

struct message_record {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
};

class window_base {
 public:
  HWND hwnd = nullptr;
};

// The chain of message tables: each new table sees a message only when the tables installed
// before it did not handle it.
class messages {
 public:
  using handler = std::function<bool(message_record&)>;
  using action = std::function<bool(message_record&)>;
  struct entry {
    UINT message;
    action act;
  };

  void add_message_table(std::vector<entry> table) {
    handler_ = [earlier = std::move(handler_), table = std::move(table)](message_record& m) {
      if (earlier && earlier(m)) return true;
      for (const entry& e : table)
        if (e.message == m.message) return e.act(m);
      return false;
    };
  }
  bool handle(message_record& m) const { return handler_ && handler_(m); }
  void destroy_message_handler() { handler_ = nullptr; }

  // The table entry that hands `message` to the member function `handler` of `self`.
  template <class T>
  static entry handled_by(UINT message, T* self, bool (T::*handler)(message_record&)) {
    return {message, [self, handler](message_record& m) { return (self->*handler)(m); }};
  }
  // The entry that calls `action` of `self` for `message` and reports it `handled` or not.
  template <class T>
  static entry handled_by(UINT message, T* self, void (T::*action)(), bool handled) {
    return {message, [self, action, handled](message_record&) { return (self->*action)(), handled; }};
  }
  // The entry that answers `message` with `result` and nothing else.
  static entry answered_with(UINT message, LRESULT result) {
    return {message, [result](message_record& m) { return m.result = result, true; }};
  }

 private:
  handler handler_;
};

struct class_params {
  UINT style = CS_DBLCLKS;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCWSTR menu_name = nullptr;
  LPCWSTR class_name = nullptr;
  HICON small_icon = nullptr;
};

struct window_params {
  LPCWSTR name = nullptr;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  DWORD ex_style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  HMENU menu = nullptr;
};

// Registers the class (an existing class is taken as it is); throws std::system_error
// "RegisterClassEx failed" otherwise. Returns the class atom.
ATOM register_window_class(const class_params& params, WNDPROC proc);

template <class T>
class window : public window_base, public messages {
 public:
  class_params class_parameters;
  window_params window_parameters;

  HWND create(HWND parent) {
    register_window_class(class_parameters, &window::window_proc);
    return create_window_with_class(parent);
  }
  HWND create_window_with_class(HWND parent) {
    const window_params& p = window_parameters;
    return CreateWindowExW(p.ex_style, class_parameters.class_name, p.name, p.style, p.x, p.y, p.width,
                           p.height, parent, p.menu, tess::this_module(), static_cast<T*>(this));
  }

  static LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    T* self = nullptr;
    if (msg == WM_NCCREATE) {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      self = static_cast<T*>(cs->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      if (self) self->hwnd = hwnd;
    } else {
      self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    message_record m{hwnd, msg, wp, lp, 0};
    const LRESULT result = self->handle(m) ? m.result : DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      self->hwnd = nullptr;
      if constexpr (requires { self->on_final_message(); }) self->on_final_message();
    }
    return result;
  }
};

}  // namespace vorn::windows::impl
