// The service handlers the main window registers while its user interface is built, each bound
// to the main window through the owner, in this order:
//   close_main_window_service   request: std::uint8_t, non-zero for a forced close
//   apply_settings_to_ui_service   the loaded records applied to the window
//   collect_ui_settings_service    the window's state copied into the records
//   HTTP client factory            (vorn/core/net/http_client_service.hpp)
//   reset_toolbars_service         the toolbars of the initial settings file
//   languages_changed_service      the language selector refilled
//   string_catalog_offer_service   request: vorn::string_catalog**, whose chain is linked below
//                                  the main catalog's tables (an offer already there is ignored)
// Every handler but the factory lets the query go on.
#pragma once

#include <memory>
#include <vector>

#include "vintrop/settings_files/owner.hpp"

namespace vintrop::settings_files {

inline constexpr vorn::services::service_id close_main_window_service = 0x61E600A4;
inline constexpr vorn::services::service_id apply_settings_to_ui_service = 0x4663BB51;
inline constexpr vorn::services::service_id collect_ui_settings_service = 0x2DF5DEA5;
inline constexpr vorn::services::service_id reset_toolbars_service = 0x35FA5AD1;
inline constexpr vorn::services::service_id languages_changed_service = 0x0C14CA43;
inline constexpr vorn::services::service_id string_catalog_offer_service =
    vorn::string_catalog_offer_request_id;
using string_catalog_offer = vorn::string_catalog*;

// The loaded settings records applied to the window: DPI and theme, shortcuts, toolbars,
// docking layout, recent documents, then the layout of the window.
void apply_settings_to_ui(owner& o);
// The window's state into the records: shortcuts, theming mode, toolbars, docking layout,
// recent documents.
void collect_ui_settings(owner& o);

// The registrations; they last as long as this object.
class main_window_services {
 public:
  explicit main_window_services(owner& o);
  ~main_window_services();
  main_window_services(const main_window_services&) = delete;
  main_window_services& operator=(const main_window_services&) = delete;

 private:
  vorn::services::IServices& services_;
  std::vector<std::shared_ptr<vorn::services::IServices::handle>> handles_;
};

}  // namespace vintrop::settings_files
