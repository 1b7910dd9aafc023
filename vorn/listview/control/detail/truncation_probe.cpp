/*
 * Takes the drawing calls of a laid-out text and turns them into a count instead of pixels: a
 * layout's Draw asks for snapping, transform and scale, and each inline object then reaches
 * DrawInlineObject, which tells the program's objects by their answer for IRenderTargetTarget.
 */
#include "vorn/listview/control/detail/truncation_probe.hpp"

#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::windows::new_controls::listview::impl::detail {

HRESULT truncation_probe::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IUnknown::iid || riid == IDWriteTextRenderer::iid || riid == IDWritePixelSnapping::iid) {
    *object = static_cast<IDWriteTextRenderer*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT truncation_probe::IsPixelSnappingDisabled(void*, BOOL* disabled) {
  *disabled = FALSE;
  return S_OK;
}

HRESULT truncation_probe::GetCurrentTransform(void*, DWRITE_MATRIX* transform) {
  *transform = DWRITE_MATRIX{};
  return S_OK;
}

HRESULT truncation_probe::GetPixelsPerDip(void*, FLOAT* pixels_per_dip) {
  *pixels_per_dip = 1.0f;
  return S_OK;
}

HRESULT truncation_probe::DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject* object, BOOL, BOOL,
                                           IUnknown*) {
  void* own = nullptr;
  // A successful query hands out a reference, which is given back below; a null object, a failed
  // query and a null result all count as foreign.
  if (!object || FAILED(object->QueryInterface(d2d::details::IRenderTargetTarget::iid, &own)) || !own)
    ++foreign_objects;
  else
    static_cast<IUnknown*>(own)->Release();
  return S_OK;
}

}  // namespace vorn::windows::new_controls::listview::impl::detail
