/*
 * Keeps each window's dark-frame, corner and cloaked marks as window properties and answers the
 * attribute calls from them. Both attribute calls check the handle, then the pointer, then the
 * attribute together with its exact byte size, so a known attribute of the wrong size ends in the
 * same E_INVALIDARG as an unknown one. A dark-frame change also triggers a frame change, while a
 * corner preference is only stored until it is read. The cloaked mark has its own setter and can
 * be read, but not set, through the attribute calls.
 */
#include "platform/window/dwm.hpp"

#include <cstdint>
#include <cstring>

#include "platform/window/backend.hpp"
#include "platform/window/detail/painting.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"

namespace {

// Window properties hold the values (nonzero means set), so they go with the window.
constexpr const char16_t* dark_frame_property = u"tess.frame.dark";
constexpr const char16_t* corner_property = u"tess.frame.corner";
constexpr const char16_t* cloaked_property = u"tess.display.cloaked";

}  // namespace

HRESULT DwmIsCompositionEnabled(BOOL* enabled) noexcept {
  if (enabled == nullptr) return E_INVALIDARG;
  *enabled = !tess::x11::running() || tess::x11::compositing();
  return S_OK;
}

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (value == nullptr) return E_INVALIDARG;
  if (attribute == DWMWA_USE_IMMERSIVE_DARK_MODE && size == sizeof(BOOL)) {
    BOOL dark = FALSE;
    // The caller's pointer is untyped and promises no alignment, so the bytes are copied instead
    // of read through a cast.
    std::memcpy(&dark, value, sizeof dark);
    return tess::set_window_dark_frame(hwnd, dark != FALSE) ? S_OK : E_FAIL;
  }
  if (attribute == DWMWA_WINDOW_CORNER_PREFERENCE && size == sizeof(int)) {
    int corner = 0;
    std::memcpy(&corner, value, sizeof corner);
    // This also keeps out -1, which plus one would be stored as 0, the value of an unset property.
    if (corner < DWMWCP_DEFAULT || corner > DWMWCP_ROUNDSMALL) return E_INVALIDARG;
    // Stored one higher so that DWMWCP_DEFAULT is not a null property: 0 is kept as 1 and
    // DWMWCP_ROUND (2) as 3.
    const auto stored = static_cast<std::uintptr_t>(corner) + 1;
    return SetPropW(hwnd, corner_property, reinterpret_cast<HANDLE>(stored)) ? S_OK : E_FAIL;
  }
  return E_INVALIDARG;
}

HRESULT DwmGetWindowAttribute(HWND hwnd, DWORD attribute, PVOID value, DWORD size) noexcept {
  if (!IsWindow(hwnd)) return E_HANDLE;
  if (value == nullptr) return E_INVALIDARG;
  if (attribute == DWMWA_USE_IMMERSIVE_DARK_MODE && size == sizeof(BOOL)) {
    const BOOL dark = tess::window_uses_dark_frame(hwnd) ? TRUE : FALSE;
    std::memcpy(value, &dark, sizeof dark);
    return S_OK;
  }
  if (attribute == DWMWA_CLOAKED && size == sizeof(DWORD)) {
    // The mark sits on top-level windows, so a child answers for its root.
    HWND top = GetAncestor(hwnd, GA_ROOT);
    const DWORD cloaked = GetPropW(top ? top : hwnd, cloaked_property) ? DWM_CLOAKED_SHELL : 0;
    std::memcpy(value, &cloaked, sizeof cloaked);
    return S_OK;
  }
  if (attribute == DWMWA_WINDOW_CORNER_PREFERENCE && size == sizeof(int)) {
    const int corner = tess::window_corner_preference(hwnd);
    std::memcpy(value, &corner, sizeof corner);
    return S_OK;
  }
  return E_INVALIDARG;
}

// Works on the record itself, not a handle; a property present with a null value counts as not
// set.
bool tess::winsys::detail::has_dark_frame(const window_record& w) {
  auto it = w.props.find(dark_frame_property);
  return it != w.props.end() && it->second != nullptr;
}

bool tess::window_uses_dark_frame(HWND hwnd) noexcept {
  return GetPropW(hwnd, dark_frame_property) != nullptr;
}

bool tess::set_window_dark_frame(HWND hwnd, bool dark) noexcept {
  if (dark) {
    if (!SetPropW(hwnd, dark_frame_property, reinterpret_cast<HANDLE>(1))) return false;
  } else {
    // The result is ignored: a window without the mark is already in the wanted state.
    RemovePropW(hwnd, dark_frame_property);
  }
  // The display learns of it with the frame change.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

DWM_WINDOW_CORNER_PREFERENCE tess::window_corner_preference(HWND hwnd) noexcept {
  const auto stored = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, corner_property));
  return stored == 0 ? DWMWCP_DEFAULT : static_cast<DWM_WINDOW_CORNER_PREFERENCE>(stored - 1);
}

// The cloaked mark is a property of the top-level window, set on its thread.
void tess::winsys::set_display_cloaked(HWND hwnd, bool cloaked) noexcept {
  tess::winsys::detail::run_on_window_thread(hwnd, [&]() -> LRESULT {
    // Child windows are left alone, and repeating the present state returns before any redraw.
    if (GetAncestor(hwnd, GA_ROOT) != hwnd || (GetPropW(hwnd, cloaked_property) != nullptr) == cloaked)
      return 0;
    if (cloaked) {
      SetPropW(hwnd, cloaked_property, reinterpret_cast<HANDLE>(1));
    } else {
      RemovePropW(hwnd, cloaked_property);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    return 0;
  });
}
