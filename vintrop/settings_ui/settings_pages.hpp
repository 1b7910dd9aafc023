// The shell's settings pages and the handler of `enumerate_settings_pages` that delivers a fresh
// set of them for each query, in the order Colors, Language, Keyboard, Commands, General,
// Settings (pages not built in this program are not delivered).
#pragma once

#include "vintrop/settings_ui/settings_page.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"

namespace vorn::nsm {
struct INsmSite;
}

namespace vorn::settings {

class settings_store;

struct settings_pages_context {
  vorn::string_catalog* catalog = nullptr;  // the program's catalog
  vorn::nsm::INsmSite* settings = nullptr;  // the settings record; the site provider's when null
  settings_store* store = nullptr;          // where the settings live; the process's store when null
};

void create_settings_pages(const settings_pages_context& context, const page_callback& callback);

// Registers the page factory under `enumerate_settings_pages` for the registration's lifetime.
vorn::services::scoped_registration register_settings_pages(vorn::services::IServices& services,
                                                            settings_pages_context context);

}  // namespace vorn::settings
