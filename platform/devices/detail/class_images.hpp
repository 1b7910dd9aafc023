// The image list of device classes: one 16 x 16 icon per known class and one for the rest.
#pragma once

#include "platform/gfx/image_list.hpp"

namespace tess::devices::detail {

// Index of each class's image in the list.
enum class class_image : int { ports = 0, modem = 1, unknown = 2 };

// A new list with the images in class_image order; null when it cannot be made.
HIMAGELIST make_class_image_list() noexcept;

}  // namespace tess::devices::detail
