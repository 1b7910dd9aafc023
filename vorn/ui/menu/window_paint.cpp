/*
 * Keeps a window's Direct2D surface at its client size and fills its background through GDI for
 * the time before Direct2D paints.
 */
#include "vorn/ui/menu/window_paint.hpp"

#include "platform/gdi/text.hpp"
#include "platform/gfx/com_query.hpp"
#include "platform/window/geometry.hpp"

namespace vorn::ui {

bool resize_render_target(d2d::d2dsupport_base& support, HWND window) {
  if (!support.render_target) return true;
  auto target = tess::query<ID2D1HwndRenderTarget>(support.render_target.get());
  RECT rc{};
  GetClientRect(window, &rc);
  if (target && SUCCEEDED(target->Resize(D2D1::SizeU(UINT32(rc.right), UINT32(rc.bottom))))) return true;
  support.discard_render_target();
  return false;
}

void fill_client(HDC dc, HWND window, const D2D1_COLOR_F& color) {
  RECT rc{};
  GetClientRect(window, &rc);
  SetBkColor(dc, RGB(BYTE(color.r * 255), BYTE(color.g * 255), BYTE(color.b * 255)));
  // With ETO_OPAQUE and no characters, ExtTextOutW just fills the rectangle in the colour
  // SetBkColor chose, so no brush has to be created or freed.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

}  // namespace vorn::ui
