// Start-up of the settings store: the product identity from the program's version information,
// the early load on the thread pool, the language set-up and the temporary folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/types.hpp"
#include "quarn/future.hpp"
#include "vorn/core/settings/settings_store.hpp"

namespace vorn::settings {

// Product version from the fixed file information of the module's version resource (id 1);
// all 0 when it is missing.
product_version get_product_version(HMODULE module);
// "\StringFileInfo\040904e4\ProductName" of the same resource, or "Generic Shell".
std::u16string get_product_name(HMODULE module);
// The folder of the running program file.
std::filesystem::path program_folder();

// Sets up the language from the record (fills "languagePackFolder" when empty); given the
// program folder and the product name.
using localization_step =
    std::function<void(root_component&, const std::filesystem::path&, std::u16string_view)>;

// The early load (load_app_settings with early = true) on a thread-pool thread.
quarn::details::future<bool> start_load_app_settings(settings_store& store);

// Configures the store from the module, runs the early load, then the language step and the
// temporary folder; the value is the early load's result. Errors (the temporary folder, a
// cancellation) are delivered through the future. `reset` is true for a "/reset" or "-reset"
// start.
quarn::details::future<bool> start_settings_init(settings_store& store, HMODULE module, bool reset,
                                                 localization_step localize);

}  // namespace vorn::settings
