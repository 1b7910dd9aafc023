/*
 * Answers queries about a device context: GetDeviceCaps asks the printer code first, then falls
 * back to fixed display values or a DPI lookup, while GetCurrentObject reads the handles stored in
 * the DC.
 */
#include "platform/window/device_caps.hpp"

#include "platform/gdi/dc.hpp"
#include "platform/gdi/printing.hpp"
#include "platform/window/monitors.hpp"

int GetDeviceCaps(HDC dc, int index) noexcept {
  if (dc == nullptr) return 0;
  if (int value = 0; tess::printer_device_caps(dc, index, value)) return value;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: {
      // A DPI of 0, with no window or no answer for it, falls back to the system DPI.
      const UINT dpi = dc->hwnd != nullptr ? GetDpiForWindow(dc->hwnd) : 0;
      return static_cast<int>(dpi != 0 ? dpi : GetDpiForSystem());
    }
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    default:
      return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) noexcept {
  if (dc == nullptr) return nullptr;
  switch (type) {
    case OBJ_PEN:
      return dc->pen;
    case OBJ_BRUSH:
      return dc->brush;
    case OBJ_FONT:
      return dc->font;
    case OBJ_BITMAP:
      return dc->selected_bitmap;
    default:
      return nullptr;
  }
}
