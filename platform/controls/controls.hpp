// Registration of the standard control classes ("Button", "Static", "Edit", "ListBox",
// "ComboBox", "ComboLBox", "ScrollBar"). They are system classes: the library registers them when
// it is loaded, so every program that links it has them before its first message box or dialog.
#pragma once

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {
// Registers the classes as global classes; later calls do nothing. Returns false when a
// class could not be registered. Programs need not call it: loading the library did.
bool register_standard_controls() noexcept;
}  // namespace tess

TESS_API_END
