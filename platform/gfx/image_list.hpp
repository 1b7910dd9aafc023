// Image lists (HIMAGELIST): equally sized 32-bit images kept by index, filled from icons, drawn
// on device contexts and written to and read from a byte stream in the layer's own format.
// Every colour depth a caller asks for (ILC_COLOR4 … ILC_COLOR32) is stored as 32-bit ARGB.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

struct _IMAGELIST;
using HIMAGELIST = _IMAGELIST*;

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) noexcept;
BOOL ImageList_Destroy(HIMAGELIST list) noexcept;
int ImageList_GetImageCount(HIMAGELIST list) noexcept;
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) noexcept;
// Replaces image `index` with the icon (scaled to the list's size), or appends it when index
// is -1. Returns the index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) noexcept;
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) noexcept {
  return ImageList_ReplaceIcon(list, -1, icon);
}
// Removes image `index`, or every image when index is -1.
BOOL ImageList_Remove(HIMAGELIST list, int index) noexcept;
// A new icon of image `index`; the caller destroys it.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags) noexcept;
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) noexcept;

namespace tess::gfx {
// Writes the list: "TIML", version 1, cx, cy, flags, count (each 32-bit little-endian), then each
// image as cx * cy premultiplied BGRA pixels.
bool image_list_write(HIMAGELIST list, const std::function<bool(std::span<const std::uint8_t>)>& write);
// Reads a list written by image_list_write; null when the data is damaged or cut short.
HIMAGELIST image_list_read(const std::function<bool(std::span<std::uint8_t>)>& read);
// The pixels of image `index` (no reference added), or null.
cairo_surface_t* image_list_surface(HIMAGELIST list, int index);
// Checks the list's invariants (every image a cx x cy ARGB32 surface); true when they hold.
bool image_list_self_check(HIMAGELIST list);
}  // namespace tess::gfx

TESS_API_END
