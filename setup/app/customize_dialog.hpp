// The Customize Installation dialog: the installation folder, the kind of installation, a
// feature set and the feature tree (install form), or the feature tree alone (change form).
// It edits the package's features and properties in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/types.hpp"
#include "setup/engine/feature.hpp"
#include "setup/engine/package.hpp"

namespace setup::app {

// IDOK or IDCANCEL.
int show_customize_dialog(package& pkg, bool install_form, float scale, HWND owner);

// "1023 bytes", "1.50 KB", "1.00 MB", "1.00 GB".
std::u16string format_byte_size(std::uint64_t bytes);
// The sizes of the feature's components plus those of its selected children.
std::uint64_t feature_selected_size(const feature_t& f);
// Selects (1), clears (0) or toggles (-1) a feature, optionally with its children; a selected
// feature selects its ancestors. Required features never change. `changed` sees each feature
// whose state was stored.
void set_feature_checked(feature_t& f, int state, bool children,
                         const std::function<void(feature_t&)>& changed = {});

// Whether a folder may take the installation: absolute, no "//" after the start, no control
// characters, "*" or "?", not "/", not on an optical disc, on a removable drive only when
// allowed; per user a folder the user can write (or create), per machine one outside $HOME.
bool installation_folder_acceptable(std::u16string_view folder, bool machine, bool allow_removable);

}  // namespace setup::app
