// Registration of the standard control classes ("Button", "Static", "Edit", "ListBox",
// "ComboBox", "ComboLBox", "ScrollBar"). Programs call it once at start, before creating a
// dialog with controls.
#pragma once

namespace tess {
// Registers the classes as global classes; later calls do nothing. Returns false when a
// class could not be registered.
bool register_standard_controls() noexcept;
}  // namespace tess
