/*
 * Connects service queries to the main window: the constructor registers the handlers, which
 * forward to the owner or to a function of this namespace. Applying and collecting move the same
 * records in opposite directions, through the root record and the layout that current_layout
 * returns. The handlers keep a reference to the owner, so it must outlive the registrations; the
 * destructor ends them in reverse order.
 */
#include "vintrop/settings_files/main_window_services.hpp"

#include <cstdint>

#include "vintrop/settings_files/settings_files.hpp"
#include "vorn/core/settings/general_props.hpp"

namespace vintrop::settings_files {

void apply_settings_to_ui(owner& o) {
  o.refresh_dpi_and_theme();
  o.load_shortcuts(o.settings_store().root().shortcuts.get());
  const vorn::settings::layout& current = current_layout(o);
  o.load_toolbars(current.commands.get());
  // Only the docking record is checked here; load_shortcuts and load_toolbars are also called with
  // null when the record has none.
  if (current.docframe) o.load_docking_layout(current.docframe.get());
  o.load_recent_documents();
  o.relayout();
}

void collect_ui_settings(owner& o) {
  vorn::settings::root_component& root = o.settings_store().root();
  root.shortcuts = o.save_shortcuts();
  // Without general settings the mode already in the root record stays.
  if (vorn::settings::general_settings) root.themingMode = vorn::settings::general_settings->themingMode;
  vorn::settings::layout& current = current_layout(o);
  current.commands = o.save_toolbars();
  current.docframe = o.save_docking_layout();
  o.save_recent_documents();
}

main_window_services::main_window_services(owner& o) : services_(o.services()) {
  auto add = [&](vorn::services::service_id id, auto handler) {
    handles_.push_back(services_.register_service(id, std::move(handler), true));
  };
  add(close_main_window_service, [&o](void* request, void*) {
    // A null request counts as a plain close; otherwise the byte behind it decides, 1 for forced
    // and 0 for plain.
    o.close_main_window(request && *static_cast<const std::uint8_t*>(request) != 0);
    return true;
  });
  add(apply_settings_to_ui_service, [&o](void*, void*) {
    apply_settings_to_ui(o);
    return true;
  });
  add(collect_ui_settings_service, [&o](void*, void*) {
    collect_ui_settings(o);
    return true;
  });
  handles_.push_back(vorn::register_http_client_factory(services_, o.class_activator()));
  add(reset_toolbars_service, [&o](void*, void*) {
    reset_toolbars_to_initial(o);
    return true;
  });
  add(languages_changed_service, [&o](void*, void*) {
    o.fill_language_combo();
    return true;
  });
  add(string_catalog_offer_service, [&o](void* request, void*) {
    // Both levels may be null: the request and the catalog pointer it leads to.
    if (request)
      if (vorn::string_catalog* offered = *static_cast<const string_catalog_offer*>(request))
        o.catalog().append_chain(offered->current_table());
    return true;
  });
}

main_window_services::~main_window_services() {
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) services_.unregister_service(*it);
}

}  // namespace vintrop::settings_files
