// The drag image of an image list: one image that follows the pointer while the user drags
// something. It is shown as a layered, click-through popup (on X11 an override-redirect ARGB
// window; headless, a window that compose_screen shows), placed with its hot spot at the
// position given in coordinates of the lock window. One drag at a time per process.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/gfx/image_list.hpp"

TESS_API_BEGIN

// Starts a drag with a copy of image `index`; the hot spot is (dx, dy) within the image.
// FALSE for a bad list or index, or while another drag is on.
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot) noexcept;
// Shows the image at (x, y) relative to the lock window's top-left corner (screen coordinates
// for null).
BOOL ImageList_DragEnter(HWND lock, int x, int y) noexcept;
BOOL ImageList_DragMove(int x, int y) noexcept;
BOOL ImageList_DragShowNolock(BOOL show) noexcept;
// Hides the image; the drag goes on.
BOOL ImageList_DragLeave(HWND lock) noexcept;
void ImageList_EndDrag() noexcept;
// The list holding the drag image (owned by the drag), its position and hot spot; null when no
// drag is on.
HIMAGELIST ImageList_GetDragImage(POINT* position, POINT* hotspot) noexcept;

TESS_API_END
