// The plumbing shared by our control classes: global class registration and a per-window
// state object kept in the window's extra bytes from WM_NCCREATE to WM_NCDESTROY.
#pragma once

#include <memory>
#include <new>

#include "platform/base/hresult.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"

namespace tess::comctl::detail {

// Registers a global class with room for the state pointer, unless the name is taken already.
// `class_style` adds to CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW (CS_DBLCLKS for double clicks).
inline bool register_control_class(const char16_t* name, WNDPROC proc, UINT class_style = 0) noexcept {
  WNDCLASSEXW existing;
  if (GetClassInfoExW(nullptr, name, &existing)) return true;
  WNDCLASSEXW wc;
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW | class_style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

template <class State>
State* state_of(HWND hwnd) noexcept {
  return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
}

// A window procedure body: State(hwnd) is made at WM_NCCREATE and destroyed after
// WM_NCDESTROY; every message in between goes to State::handle(msg, wParam, lParam). A handler
// that throws (out of memory) answers 0.
template <class State>
LRESULT dispatch_to_state(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  if (msg == WM_NCCREATE) {
    auto* state = new (std::nothrow) State(hwnd);
    if (state == nullptr) return FALSE;
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
  }
  State* state = state_of<State>(hwnd);
  if (state == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  try {
    result = state->handle(msg, wp, lp);
  } catch (...) {
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, 0, 0);
    delete state;
  }
  return result;
}

}  // namespace tess::comctl::detail
