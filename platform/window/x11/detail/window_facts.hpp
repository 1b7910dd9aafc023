// What the X11 backend reads from the window system about a top-level window before it takes
// its own lock, and the small helpers its parts share.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/types.hpp"

namespace tess::x11::detail {

// What window_changed reads from the window system before it takes the backend's lock.
struct window_facts {
  DWORD style = 0;
  DWORD exstyle = 0;
  std::u16string cls;
  HWND owner = nullptr;
  bool popup = false;
  bool shows_client = false;
  POINT origin{};
  SIZE size{};
  std::u16string title;
  BYTE alpha = 255;
  bool hints = false;
  SIZE min_client{};
  SIZE max_client{};
  bool modal = false;
  bool dark_frame = false;
  HICON icon_small = nullptr;
  HICON icon_big = nullptr;
  HWND above = nullptr;
  std::uint32_t background = 0;       // X pixel value that fills areas not painted yet
  std::optional<RECT> normal_client;  // a maximised window's client area when restored
};

window_facts gather(HWND hwnd, const RECT& rect, bool visible);

// What a window manager may do with a managed window and what it draws around it, from the
// window's style (the functions and decorations of _MOTIF_WM_HINTS): moving and closing, sizing
// with a sizing border, minimising and maximising with their boxes; a title and a border only
// with a caption that the window does not draw itself.
struct frame_controls {
  std::uint32_t functions = 0;
  std::uint32_t decorations = 0;
  bool operator==(const frame_controls&) const = default;
};
frame_controls frame_controls_of(DWORD style, DWORD exstyle);

bool same_rect(const RECT& a, const RECT& b);
// The common part of two rectangles (empty when they do not meet).
RECT intersect(RECT a, RECT b);
std::u16string window_text(HWND hwnd);
// Whether the window or one of its visible children still waits for a paint.
bool needs_paint(HWND top);
// How long a shown window waits for its first paint before it is mapped unpainted.
inline constexpr std::chrono::milliseconds first_paint_wait{200};
// The constant alpha of a layered window (255 when it has none).
BYTE constant_alpha(HWND hwnd);
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format,
                  std::size_t count, const void* data);

}  // namespace tess::x11::detail
