// Icons of the platform layer (HICON): premultiplied BGRA images with a hotspot, made from
// pixels, from DIB sections or from icon resource images.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct HICON__ {
  cairo_surface_t* image = nullptr;  // ARGB32, premultiplied
  bool is_icon = true;               // false: a cursor
  POINT hotspot{};
  ~HICON__();
};

struct ICONINFO {
  BOOL fIcon = TRUE;
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = nullptr;
  HBITMAP hbmColor = nullptr;
};

// Makes an icon from a 32-bit colour bitmap (a DIB section of the window system); the mask is
// used only when the colour bitmap has no alpha at all.
HICON CreateIconIndirect(const ICONINFO* info) noexcept;
HICON CopyIcon(HICON icon) noexcept;
BOOL DestroyIcon(HICON icon) noexcept;
// An icon from one image of an icon resource: PNG, or a 32/24-bit DIB with its AND mask.
HICON CreateIconFromResourceEx(const BYTE* bits, DWORD size, BOOL is_icon, DWORD version, int cx, int cy,
                               UINT flags) noexcept;

namespace tess::gfx {
// An icon of `width` x `height` premultiplied BGRA pixels (rows of width * 4 bytes).
HICON create_icon(int width, int height, std::span<const std::uint32_t> pixels) noexcept;
// The icon's pixels (no reference added), or null for a handle that is not a live icon.
cairo_surface_t* icon_surface(HICON icon) noexcept;
}  // namespace tess::gfx

TESS_API_END
