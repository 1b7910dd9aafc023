// Registration of the standard control classes ("Button", "Static", "Edit", "ListBox",
// "ComboBox", "ComboLBox", "ScrollBar"). Programs call it once at start, before creating a
// dialog with controls.
#pragma once

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {
// Registers the classes as global classes; later calls do nothing. Returns false when a
// class could not be registered.
bool register_standard_controls() noexcept;
}  // namespace tess

TESS_API_END
