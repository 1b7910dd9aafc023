/*
 * Creates a window's message font from the system's metrics, asking first at the window's DPI and
 * then without one, with a fixed font as the last resort. The caller owns the returned handle.
 */
#include "vintrop/services/message_font.hpp"

#include "platform/gdi/font.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"

namespace vintrop {

namespace {

UINT window_dpi(HWND hwnd) {
  // Zero means no DPI for this window; the device context is asked next, then 96 is assumed.
  if (UINT dpi = GetDpiForWindow(hwnd); dpi != 0) return dpi;
  HDC dc = GetDC(hwnd);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc != nullptr) ReleaseDC(hwnd, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96u;
}

}  // namespace

HFONT create_message_font(HWND hwnd) {
  NONCLIENTMETRICSW metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, window_dpi(hwnd)) ||
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) return font;
  }
  LOGFONTW fallback{};
  // 9 * 96 / 72 = 12; negative means character height, and it is not scaled to the window's DPI.
  fallback.lfHeight = -12;  // 9 points at 96 DPI, the system's default face
  return CreateFontIndirectW(&fallback);
}

}  // namespace vintrop
