/*
 * Sets up what the settings pages need when no main window provides it, and takes it down again in
 * the reverse order. The page factory is registered last, since it depends on the service
 * registry, the catalog and the settings record.
 */
#include "vintrop/settings_ui/standalone_settings.hpp"

#include "platform/base/resource.hpp"
#include "platform/comctl/common_controls.hpp"
#include "vintrop/sites/settings/nsm_site_impl.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/settings/foundation_components.hpp"
#include "vorn/core/settings/root_component.hpp"

namespace vorn::settings {

namespace {

class record_site : public vorn::com::details::object<record_site, vorn::nsm::site_impl<root_component>> {
 public:
  // The root is attached in the body because the base class is constructed before `record` exists.
  record_site() {
    attach_root(record);
    add_foundation_components(record);
  }
  root_component record;
};

}  // namespace

// Members are destroyed from the bottom up, so the registration goes before the registry that it
// refers to.
struct standalone_settings::parts {
  vorn::com::details::com_ptr<vorn::services::IServices> own_services;
  vorn::com::details::com_ptr<vorn::com::details::value<record_site>> site;
  vorn::services::scoped_registration pages;
};

standalone_settings::standalone_settings() : parts_(std::make_unique<parts>()) {
  INITCOMMONCONTROLSEX init;
  init.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&init);
  // An existing registry is reused; only one created here is owned and later withdrawn.
  if (vorn::services::process_services == nullptr) {
    parts_->own_services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    vorn::services::process_services = parts_->own_services.get();
  }
  if (HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(129), u"STRINGS")) {
    if (HGLOBAL loaded = LoadResource(nullptr, found))
      install_string_table(catalog_, LockResource(loaded), SizeofResource(nullptr, found), true);
  }
  // Must precede `pages_context`, which dereferences the site.
  parts_->site = vorn::com::details::make_value<record_site>();
  parts_->pages = register_settings_pages(*vorn::services::process_services, pages_context());
}

standalone_settings::~standalone_settings() {
  // Unregisters while the registry is still alive. The global pointer is cleared only if it still
  // names the registry owned here.
  parts_->pages.reset();
  if (parts_->own_services && vorn::services::process_services == parts_->own_services.get())
    vorn::services::process_services = nullptr;
}

vorn::nsm::INsmSite& standalone_settings::settings() noexcept { return *parts_->site; }

}  // namespace vorn::settings
