/*
 * Builds the device class image list from icons embedded in this module as raw resources. It is
 * all or nothing: one icon that fails to load or add discards the list.
 */
#include "platform/devices/detail/class_images.hpp"

#include "platform/base/module.hpp"
#include "platform/base/resource.hpp"
#include "platform/devices/detail/class_images.rh"
#include "platform/gfx/icon.hpp"

namespace tess::devices::detail {
namespace {

constexpr int icon_size = 16;

HICON load_icon(int id) {
  const HMODULE module = this_module();
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (!found) return nullptr;
  const auto* bits = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  if (!bits) return nullptr;
  return CreateIconFromResourceEx(bits, SizeofResource(module, found), TRUE, 0x00030000, icon_size, icon_size,
                                  0);
}

}  // namespace

HIMAGELIST make_class_image_list() noexcept {
  HIMAGELIST list = ImageList_Create(icon_size, icon_size, ILC_COLOR32 | ILC_MASK, 3, 1);
  if (!list) return nullptr;
  // This order must match class_image, because the list index is the enum value.
  for (const int id : {IDR_CLASS_PORTS, IDR_CLASS_MODEM, IDR_CLASS_UNKNOWN}) {
    const HICON icon = load_icon(id);
    const int index = icon ? ImageList_AddIcon(list, icon) : -1;
    // The list keeps its own copy of the image, so the icon is released whether or not adding
    // worked.
    if (icon) DestroyIcon(icon);
    if (index < 0) {
      ImageList_Destroy(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace tess::devices::detail
