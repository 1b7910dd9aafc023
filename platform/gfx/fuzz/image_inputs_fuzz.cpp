// Feeds arbitrary bytes to the readers of outside image data: PNG files, icon resource images
// and image list streams. Every read must stay inside the input.
#include <cstdint>
#include <cstring>

#include "platform/gfx/detail/png_codec.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/gfx/image_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (cairo_surface_t* s = tess::gfx::detail::decode_png(bytes)) cairo_surface_destroy(s);
  for (BOOL is_icon : {TRUE, FALSE}) {
    if (HICON icon = CreateIconFromResourceEx(data, DWORD(size), is_icon, 0x30000, 0, 0, 0))
      DestroyIcon(icon);
  }
  size_t at = 0;
  HIMAGELIST list = tess::gfx::image_list_read([&](std::span<std::uint8_t> out) {
    if (out.size() > size - at) return false;
    std::memcpy(out.data(), data + at, out.size());
    at += out.size();
    return true;
  });
  if (list) ImageList_Destroy(list);
  return 0;
}
