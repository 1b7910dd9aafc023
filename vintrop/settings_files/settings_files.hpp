// Settings files: export and import of the whole configuration (the root record as a settings
// file), export and import of the UI layout (toolbars and docking layout) as a "*.tcf" file, and
// the initial settings file "init.qvxset" beside the program, from which the layout or only the
// toolbars are reset.
//
// Import keeps the local storage location, external file, temporary-folder override and
// language-pack folder; a layout file is replaced atomically and a failed write is reported.
#pragma once

#include <string>

#include "vintrop/settings_files/owner.hpp"
#include "vintrop/sites/settings/settings_helper_site.hpp"
#include "vorn/core/settings/ui_configuration.hpp"

namespace vintrop::settings_files {

// Answered by a component that names the settings file extension: no request; out is a
// std::u16string (without dot).
inline constexpr vorn::services::service_id settings_file_extension_service = 0xD53548AC;

inline constexpr GUID settings_file_dialog_client = make_guid("{2983D71F-7601-4210-BB5E-6EB0C3E41FCC}");
inline constexpr GUID ui_configuration_dialog_client = make_guid("{CD955DC4-C50B-44DD-B876-9B4B10BC9180}");

inline constexpr char ui_configuration_path[] = "Settings group.User Interface/uiConfig";
inline constexpr char initial_settings_file_name[] = "init.qvxset";

// The file dialog's types and default extension for settings files.
struct settings_file_type {
  std::u16string filter;
  std::u16string default_extension;
};
settings_file_type settings_file_type_of(owner& o);
settings_file_type settings_file_type_of(vorn::services::IServices& services,
                                         const vorn::string_catalog* catalog);

// The whole configuration to a settings file (the request's path, else one chosen in the Save
// dialog): the result of the write, or E_INVALIDARG with an empty path when none was chosen.
ISettingsHelperSite::file_result export_settings_file(owner& o,
                                                      const ISettingsHelperSite::file_request& request);
// A settings file into the live record, then saved to the local location; further saves stop.
// S_OK, S_FALSE for an empty file, E_INVALIDARG for no file or text that is not a settings
// record (the record is then unchanged), or the read or save error.
ISettingsHelperSite::file_result import_settings_file(owner& o,
                                                      const ISettingsHelperSite::file_request& request);

// The live layout record (created when the root has none).
vorn::settings::layout& current_layout(owner& o);

// The UI layout through the file dialogs; errors are shown to the user.
void export_ui_configuration(owner& o);
void import_ui_configuration(owner& o);
// The layout of "init.qvxset" becomes the current one and is applied; nothing changes when the
// file or its layout is missing or unreadable.
void reset_ui_configuration(owner& o);
// Only the toolbars of "init.qvxset" are applied; the current layout record stays.
void reset_toolbars_to_initial(owner& o);

// The main window's ISettingsHelperSite part. The owner provides
// `vintrop::settings_files::owner& settings_files_owner()`.
template <class Owner>
class settings_helper_part : public vorn::com::details::intermediate<Owner, ISettingsHelperSite> {
 public:
  ISettingsHelperSite::file_result export_settings(
      const ISettingsHelperSite::file_request& request) override {
    return export_settings_file(this->self().settings_files_owner(), request);
  }
  ISettingsHelperSite::file_result import_settings(
      const ISettingsHelperSite::file_request& request) override {
    return import_settings_file(this->self().settings_files_owner(), request);
  }
};

}  // namespace vintrop::settings_files
