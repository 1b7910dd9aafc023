// The font of a common control: the one WM_SETFONT gave it, or the message font of the
// window's DPI, made on first use and again after a DPI change.
#pragma once

#include "platform/gdi/dc.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/monitors.hpp"

namespace tess::comctl::detail {

class control_font {
 public:
  control_font() = default;
  control_font(const control_font&) = delete;
  control_font& operator=(const control_font&) = delete;
  ~control_font() {
    if (own_ != nullptr) DeleteObject(own_);
  }

  void set(HFONT font) { set_ = font; }
  HFONT get() const { return set_; }  // WM_GETFONT: null until WM_SETFONT

  HFONT for_window(HWND hwnd) {
    if (set_ != nullptr) return set_;
    const UINT dpi = GetDpiForWindow(hwnd);
    if (own_ == nullptr || own_dpi_ != dpi) {
      if (own_ != nullptr) DeleteObject(own_);
      NONCLIENTMETRICSW metrics;
      SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
      own_ = CreateFontIndirectW(&metrics.lfMessageFont);
      own_dpi_ = dpi;
    }
    return own_;
  }

 private:
  HFONT set_ = nullptr;
  HFONT own_ = nullptr;
  UINT own_dpi_ = 0;
};

}  // namespace tess::comctl::detail
