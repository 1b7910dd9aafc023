// What the settings-file operations and the main window's service handlers need of the main
// window: its window, settings store, services, catalog and file dialogs, the command site's and
// docking host's layout records, and the window parts the handlers drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "vorn/core/base/services/services.hpp"
#include "vorn/core/net/http_client_service.hpp"
#include "vorn/core/settings/component.hpp"
#include "vorn/core/settings/settings_store.hpp"
#include "vorn/core/settings/ui_configuration.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vintrop::settings_files {

using component_ptr = vorn::com::details::com_ptr<vorn::nsm::details::IComponent>;

// The file dialogs as the main window runs them. `types` is "name|pattern|" pairs; `client`
// lets the dialog remember its folder. No value when the user cancelled.
class file_dialogs {
 public:
  virtual std::optional<std::u16string> save_file(HWND owner, std::u16string_view types,
                                                  std::u16string_view default_extension,
                                                  const GUID& client) = 0;
  virtual std::optional<std::u16string> open_file(HWND owner, std::u16string_view types,
                                                  const GUID& client) = 0;

 protected:
  ~file_dialogs() = default;
};

class owner {
 public:
  virtual HWND window() = 0;
  virtual vorn::settings::settings_store& settings_store() = 0;
  virtual vorn::services::IServices& services() = 0;
  virtual vorn::string_catalog& catalog() = 0;
  virtual file_dialogs& dialogs() = 0;

  // The command site's layout records (SaveToolbars/LoadToolbars, SaveShortcuts/LoadShortcuts).
  virtual component_ptr save_toolbars() = 0;
  virtual void load_toolbars(vorn::nsm::details::IComponent* toolbars) = 0;
  virtual component_ptr save_shortcuts() = 0;
  virtual void load_shortcuts(vorn::nsm::details::IComponent* shortcuts) = 0;
  // The docking host's layout.
  virtual component_ptr save_docking_layout() = 0;
  virtual HRESULT load_docking_layout(vorn::nsm::details::IComponent* layout) = 0;

  // An OK box with an error icon, owned by the main window.
  virtual void show_error(std::u16string_view text) = 0;
  // A question with Yes and No over the main window: true for Yes.
  virtual bool ask_yes_no(std::u16string_view text) = 0;

  // Window parts the service handlers drive.
  virtual void close_main_window(bool forced) = 0;
  virtual void refresh_dpi_and_theme() = 0;
  virtual void relayout() = 0;
  // The recent documents from / into the recent-files record (with "documentsToRemember").
  virtual void load_recent_documents() = 0;
  virtual void save_recent_documents() = 0;
  virtual void fill_language_combo() = 0;
  // Creates classes for the HTTP client factory.
  virtual vorn::class_activator class_activator() = 0;

 protected:
  ~owner() = default;
};

}  // namespace vintrop::settings_files
