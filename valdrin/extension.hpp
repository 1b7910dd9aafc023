// extension_t: the extension's start-up component. The shell initialises it (strings, icons,
// product name, settings component, service handlers, device-tree listener, catalog offer),
// asks it for commands and menus, tells it of the debug state, and shuts it down while its
// windows still exist. Once the settings are loaded it starts the shell's update check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/handle.hpp"
#include "quarn/future.hpp"
#include "valdrin/devices/device_enumerator.hpp"
#include "valdrin/hardware_notifier.hpp"
#include "valdrin/outside/interfaces.hpp"
#include "valdrin/telemetry/telemetry.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/components/extension_interfaces.hpp"
#include "vintrop/sites/theme/theme_site.hpp"
#include "vorn/core/base/com/object.hpp"

namespace valdrin {

class device_pane;
namespace sessions {
class bookkeeping;
}

// What the extension does with a device-tree report.
enum class tree_event_action { none, update_row, remove_row };
struct tree_event {
  tree_event_action action = tree_event_action::none;
  bool removed = false;  // update_row: the session mark went away
};
// Classifies a report: property kind with bit 0 set and bit 1 clear for the session mark
// updates the node's row (removed = bit 2); a removed node loses its row; the rest is ignored.
tree_event classify_tree_event(std::uint32_t kind, std::uint32_t flags,
                               properties::property_id property) noexcept;

// The name of the mutex that tells other processes that an extension is running.
inline constexpr char16_t running_mutex_name[] = u"Global\\QVXSoftware_VUVURIZO_Running_Mutex";

// The running mutex `name` of a copy in `program_folder`: open to every user when the folder is
// not this user's own (the machine's copy, root's folders), so that setup of any user sees it;
// else this user's alone, which no other user's setup sees or waits for. Null when it cannot be
// made. A copy holds running_mutex_name and, so that setup finds the copies of the installation
// it changes, that name for its folder (tess::folder_mutex_name).
HANDLE create_running_mutex(const std::filesystem::path& program_folder, const std::u16string& name) noexcept;

class extension_t : public vorn::com::details::object<extension_t, IExtensionModuleEx2, ICommandProviderEx,
                                                      vorn::commands::IStateListener,
                                                      tree::IDeviceTreeListener, vuvurizo::IVuvurizoClient> {
 public:
  static constexpr CLSID clsid = make_guid("{2511F76C-72E6-4C13-BFCD-E2D581347555}");
  static constexpr const char16_t* progid = u"valdrin.Extension";
  // The cookie of the debug-state subscription.
  static constexpr std::uint64_t debug_cookie = 13;

  extension_t();
  ~extension_t() override;
  extension_t(const extension_t&) = delete;
  extension_t& operator=(const extension_t&) = delete;

  // IExtensionModuleEx2
  HRESULT initialise(ISiteUI* site, const vorn::string_catalog* catalog,
                     std::span<const std::uint8_t> strings,
                     vorn::localization_module_record* record) override;
  void shutdown() override;
  void create_pane(IDockableSite* site) override;

  // ICommandProviderEx
  quarn::details::future<> AddCommands(vorn::commands::ICommandSiteEx* site) override;
  void AddMenus(vorn::commands::ICommandSiteEx* site) override;
  void SubscribeStates(vorn::commands::ICommandSiteEx* site) override;

  // IStateListener: the debug state switches the docking layout to "Debug" and back.
  void on_state(std::uint64_t cookie, vorn::commands::state_value value) override;

  // IDeviceTreeListener
  void OnNodeCreated(tree::device_tree_node* node, tree::device_tree_node* parent) override;
  void OnTreeClearing() override;
  void OnTreeChanged(tree::device_tree_node* node, std::uint32_t kind, std::uint32_t flags,
                     properties::property_id property) override;
  void OnTreeLoaded() override;

  // IVuvurizoClient
  void OnClientAdded() override;
  void OnSessionStarted(vuvurizo::IVuvurizoSession* session) override;
  void OnSessionStopped(vuvurizo::IVuvurizoSession* session) override;

  // The telemetry processor the extension answers with (empty until one is handed over).
  void hold_telemetry(vorn::com::details::com_ptr<ITelemetryProcessor> processor);
  // Makes the telemetry processor once the settings are loaded (at SubscribeStates).
  void start_telemetry();
  // Starts the shell's update check once the settings are loaded (at SubscribeStates), once.
  void check_for_updates();
  const find_parameters& find() const noexcept { return find_; }
  HANDLE running_mutex() const noexcept { return running_mutex_.get(); }
  // The pane window that shutdown destroys first (the Devices pane sets it).
  void set_pane_window(HWND window) noexcept { pane_window_ = window; }
  // The Devices pane (its window exists after create_pane).
  device_pane& pane() noexcept { return *pane_; }
  // Numbers sessions and scripts and reports their start and end.
  sessions::bookkeeping& bookkeeping() noexcept { return *bookkeeping_; }
  // The serial ports in the device tree; the Devices pane creates and first refreshes it.
  device_enumerator& devices() noexcept { return devices_; }
  // The device class image list, waiting until initialise's loading has finished; null when
  // it was not loaded.
  const SP_CLASSIMAGELIST_DATA* wait_class_images();
  // Creates the enumerator: the category node, the notifier's subscription, the placeholder.
  void create_device_enumeration();

 private:
  // Service handlers; each returns true when later registrations should still run.
  void register_service_handlers(vorn::services::IServices& services);
  bool on_hardware_notifier_service(void* request, void* out);
  bool on_find_parameters_request(void* request, void* out);
  bool on_find_result_report(void* request, void* out);
  bool on_goto_dialog_request(void* request, void* out);
  bool on_telemetry_processor_service(void* request, void* out);
  bool on_application_state_changed(void* request, void* out);
  bool on_script_started(void* request, void* out);
  bool on_theme_file_extension(void* request, void* out);
  bool on_settings_file_extension(void* request, void* out);
  bool on_display_settings_changed(void* request, void* out);
  bool on_selected_device_request(void* request, void* out);
  void register_monitor_tool_handler(vorn::services::IServices& services);
  bool on_monitor_port_request(void* request, void* out);
  // Command handlers of the table.
  bool on_command(std::u16string_view name);
  void run_find_sequence();
  void switch_debug_layout(vorn::commands::state_value value);
  // Applies a device-tree report to the pane (UI thread).
  void apply_tree_event(tree::device_tree_node* node, tree_event event);

  // Loads the class image list on the thread pool.
  quarn::details::future<const SP_CLASSIMAGELIST_DATA*> load_class_images();
  // The notifier of the machine's ports and the loading of the class images (initialise), and
  // their end (shutdown).
  void start_hardware_notifier();
  void stop_device_enumeration();

  HWND pane_window_ = nullptr;
  vorn::com::details::com_ptr<IServiceHardwareNotifier> hardware_notifier_;
  vorn::com::details::com_ptr<vorn::commands::ICommandSiteEx> command_site_;
  vorn::com::details::com_ptr<vorn::theme::IThemeSite> theme_site_;
  tess::unique_handle running_mutex_;
  tess::unique_handle folder_running_mutex_;
  std::string saved_layout_name_;
  find_parameters find_;
  std::u16string last_find_text_;
  vorn::com::details::com_ptr<ITelemetryProcessor> telemetry_;
  bool telemetry_started_ = false;
  bool update_check_started_ = false;
  std::unique_ptr<device_pane> pane_;
  std::unique_ptr<sessions::bookkeeping> bookkeeping_;
  SP_CLASSIMAGELIST_DATA class_images_{sizeof(SP_CLASSIMAGELIST_DATA), nullptr, 0};
  std::optional<quarn::details::future<const SP_CLASSIMAGELIST_DATA*>> class_images_loaded_;
  device_enumerator devices_;
};

}  // namespace valdrin
