// The shell's one application object: the top-level window "QVXVINTROP" and, as one COM object,
// the site of every extension (its interface table is interface_map.hpp). It builds the user
// interface around the start-up work at WM_CREATE, shows itself with a deferred call, routes
// the loop's messages through its pre-translation, and closes and tears down in a fixed order.
#pragma once

// clang-format off
// First: the vector site's headers name the top-level svg namespace, which a later forward
// declaration of vorn::svg would hide.
#include "vintrop/sites/vector/vector_impl.hpp"
// clang-format on

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/messages.hpp"
#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/components/binding.hpp"
#include "vintrop/components/component_registry.hpp"
#include "vintrop/services/async_site_impl.hpp"
#include "vintrop/services/delayed_impl.hpp"
#include "vintrop/services/idle_queue.hpp"
#include "vintrop/services/ole_thread.hpp"
#include "vintrop/settings_files/settings_files.hpp"
#include "vintrop/shell/aggregator.hpp"
#include "vintrop/shell/detail/site_context.hpp"
#include "vintrop/shell/interface_map.hpp"
#include "vintrop/sites/general/child_frame_site_impl.hpp"
#include "vintrop/sites/general/dockable_site_impl.hpp"
#include "vintrop/sites/general/document_site_impl.hpp"
#include "vintrop/sites/general/focus_site_impl.hpp"
#include "vintrop/sites/general/message_sites_impl.hpp"
#include "vintrop/sites/general/site_ui_impl.hpp"
#include "vintrop/sites/general/small_sites_impl.hpp"
#include "vintrop/sites/settings/nsm_site_impl.hpp"
#include "vintrop/sites/settings/recent_documents.hpp"
#include "vintrop/sites/settings/settings_site_impl.hpp"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/base/util/cmd_line_parser.hpp"
#include "vorn/core/settings/settings_store.hpp"
#include "vorn/docframe/site.hpp"
#include "vorn/ui/rebar/rebar.hpp"

namespace vintrop::builtins {
class builtin_actions;
class language_combo_maker;
}  // namespace vintrop::builtins
namespace vintrop::settings_files {
class main_window_services;
}
namespace vintrop::update {
class update_owner;
}
namespace vorn::commands {
class vis_list;
}

namespace vintrop::shell {

namespace detail {
class builtin_owner_impl;
class settings_owner_impl;
class update_owner_impl;
struct shell_palette;
class menu_icon_renderer;
}  // namespace detail

// What the main window takes from its program.
struct shell_config {
  // The folder of the program: packages, keys, libraries and "init.qvxset".
  std::filesystem::path program_folder;
  // The program's arguments, the program itself first.
  std::vector<std::u16string> arguments;
  // The settings store (the process's store when null).
  vorn::settings::settings_store* store = nullptr;
  // The main program's string catalog and module record, handed to the components.
  vorn::string_catalog* catalog = nullptr;
  vorn::localization_module_record* module_record = nullptr;
  // The program folder's packages, opened since the program started (open_program_packages);
  // when empty, the start-up work opens them.
  quarn::details::future<std::vector<package_contents>> packages;
};

// Lifecycle states.
enum class lifecycle : int { running = 0, closing = 1, destroying = 2, destroyed = 3 };

// Service ids the main window invokes.
inline constexpr std::uint32_t display_settings_changed = 0x4F3B3202;
inline constexpr std::uint32_t main_window_shown = 0x53621E1A;
inline constexpr std::uint32_t settings_dialog_open_query = 0xCDD05E11;
inline constexpr std::uint32_t application_state_changed = 0x4691AD62;
inline constexpr std::uint32_t collect_ui_settings = 0x2DF5DEA5;
inline constexpr std::uint32_t apply_settings_to_ui = 0x4663BB51;
inline constexpr std::uint32_t docking_client_query = 0xD086141F;

inline constexpr UINT_PTR settings_change_timer = 2;
inline constexpr UINT settings_change_delay_ms = 1500;
// Fires once the window and its children have painted (timers come after paints).
inline constexpr UINT_PTR search_index_timer = 3;

// The start-up work's result: the command providers in binding order.
using provider_list = std::vector<vorn::com::details::com_ptr<ICommandProviderEx>>;

// The parts in the order of the interface table's part list.
class main_window final : public vorn::commands::CommandSiteExImpl,
                          public vorn::IActivator2,
                          public vorn::services::DelayedImpl<main_window>,
                          public vorn::VectorImpl<main_window>,
                          public vorn::settings::SettingsSiteImpl<main_window>,
                          public IAggregator,
                          public vorn::theme::theme_site_impl,
                          public vorn::nsm::site_impl<vorn::settings::root_component>,
                          public vorn::toolbar::toolbar_site_impl<main_window>,
                          public vorn::focus::focus_site_impl<main_window>,
                          public vintrop::sites::help_site_impl<main_window>,
                          public vintrop::sites::site_ui_impl<main_window>,
                          public vintrop::sites::dockable_site_impl<main_window>,
                          public vintrop::sites::document_site_impl<main_window>,
                          public vintrop::AsyncSiteImpl<main_window>,
                          public vintrop::sites::message_site_impl<main_window>,
                          public vintrop::sites::message_handler_site_impl<main_window>,
                          public vintrop::sites::child_frame_site_impl<main_window>,
                          public vintrop::sites::promo_site_impl<main_window>,
                          public vintrop::sites::workspace_site_impl<main_window>,
                          public vintrop::settings_files::settings_helper_part<main_window>,
                          private vorn::commands::active_frames,
                          private vorn::commands::command_bar_owner {
 public:
  // The object with no reference yet; the caller takes the first.
  static main_window* create(shell_config config);

  // ---- IUnknown (every part)
  HRESULT QueryInterface(REFIID riid, void** object) noexcept override;
  ULONG AddRef() noexcept override;
  ULONG Release() noexcept override;

  // ---- IAggregator
  void Add(IUnknown* object) override { aggregated_.add(object); }
  void Remove(IUnknown* object) override { aggregated_.remove(object); }

  // The activator part, which the process keeps as its site pointer.
  vorn::IActivator* activator() noexcept { return this; }
  IUnknown* identity() noexcept { return static_cast<vorn::commands::ICommandSiteEx*>(this); }

  // The UI thread and the cancellation of its asynchronous work.
  vorn::windows::impl::async_context_base& async_context() noexcept { return context_; }

  // ---- what the site parts need (vintrop/sites/general)
  detail::site_context& sites() noexcept { return sites_; }

  // ---- what the settings site needs
  HWND main_window_handle() const noexcept { return hwnd_; }
  // The modal Settings dialog at a page path.
  void run_settings_dialog(HWND owner, std::u16string_view page, bool single_page);
  void refresh_dpi_and_theme() { refresh_dpi_and_theme(nullptr); }

  // ---- UI-thread services
  vintrop::idle_queue& idle() noexcept { return idle_; }
  vintrop::ole_thread& ole() noexcept { return ole_; }

  // ---- the window
  HWND hwnd() const noexcept { return hwnd_; }
  DWORD ui_thread_id() const noexcept { return context_.ui_thread_id; }
  lifecycle state() const noexcept { return state_; }
  const std::filesystem::path& program_folder() const noexcept { return config_.program_folder; }
  vorn::settings::settings_store& store() noexcept { return *config_.store; }
  component_registry& registry() noexcept { return registry_; }
  vorn::cmd_line_parser& options() noexcept { return options_; }
  // The command line as the parser reads it.
  const std::u16string& command_line() const noexcept { return command_line_; }
  const shell_config& config() const noexcept { return config_; }
  // The packages opened before the window was made, handed over once.
  quarn::details::future<std::vector<package_contents>> take_opened_packages() noexcept {
    return std::exchange(config_.packages, {});
  }
  vorn::docframe::ISite* docking_host() const noexcept { return docking_.get(); }
  // What the update check uses of this window.
  vintrop::update::update_owner& update_owner() noexcept;
  bool ui_ready() const noexcept { return ui_ready_; }

  // The window procedure of the class "QVXVINTROP" (the object comes with WM_NCCREATE).
  static LRESULT window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  // Builds the accelerator table from the command site's shortcuts; later shortcut changes
  // rebuild it.
  void rebuild_accelerators() { build_accelerators(&accelerators_); }

  // Pre-translation of one message of the loop (the extensions' message handlers first); true
  // when it was consumed.
  bool pre_translate_message(MSG& msg);

  // The menu bar's keys, told by the menu keyboard hook: Alt down, another key down with Alt,
  // Alt released.
  struct menu_bar_keys {
    std::function<void()> alt_down;
    std::function<void(WPARAM key)> key_down;
    std::function<void()> alt_up;
    // F10, or Alt pressed and released with nothing between; true when the menu bar's loop ran,
    // which spends the key.
    std::function<bool()> activate;
    bool alt_alone = false;
  };
  menu_bar_keys menu_keys;

  // Asked when a close could not save the settings: true closes without saving. A message box
  // unless replaced.
  std::function<bool(const std::u16string& reason)> confirm_close_without_saving;

  // Told once the window shows when the stored settings file could not be read, whole or in
  // part (what could not be read keeps its defaults). A message box unless replaced.
  std::function<void(const vorn::settings::load_failure& failure)> report_settings_load_failure;

  // Why start-up failed, when it did (read by the entry after CreateWindowEx failed).
  std::exception_ptr startup_failure() const noexcept { return startup_failure_; }
  // The components bound at start-up, in binding order.
  const bound_components& components() const noexcept { return bound_; }

  // Runs the closing steps now (what WM_CLOSE starts); false when the close was vetoed or failed.
  bool close();
  // Once the session has ended, closes the window without questions; called by the message loop
  // outside every nested loop. A window never shown goes without saving: the user changed
  // nothing. True when it closed the window.
  bool close_for_session();

  // The control factory of the language combo box (for the built-in commands).
  vorn::commands::control_factory language_combo_factory();
  // The main menu bar (null before the user interface is built).
  const std::shared_ptr<vorn::commands::vis_list>& menu_bar() const noexcept { return menu_bar_; }

  main_window(const main_window&) = delete;
  main_window& operator=(const main_window&) = delete;

 private:
  friend class detail::builtin_owner_impl;
  friend class detail::settings_owner_impl;
  friend class detail::update_owner_impl;
  friend class detail::site_context;
  friend class vorn::services::DelayedImpl<main_window>;
  friend class vintrop::settings_files::settings_helper_part<main_window>;

  explicit main_window(shell_config config);
  ~main_window() override;

  // ---- IActivator / IActivator2 (reached through the interfaces)
  HRESULT CreateInstanceByName(const char16_t* name, REFIID riid, void** object, IUnknown* outer) override;
  HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** object, IUnknown* outer) override;
  CLSID GetClassIdByName(const char16_t* name, std::size_t length) override;
  vorn::services::IServices* GetServices() override;
  std::uint32_t GetClassFlags(REFCLSID clsid) override;

  // ---- what the deferred-call and settings-file parts need
  HWND delayed_window() const noexcept { return hwnd_; }
  HWND progress_owner() const noexcept { return hwnd_; }
  vintrop::settings_files::owner& settings_files_owner() noexcept;

  // ---- active_frames
  HWND document_frame_window() const override { return active_document_; }
  HWND tool_frame_window() const override { return active_tool_; }
  void restore_focus();

  // ---- command_bar_owner
  vorn::rebar::rebar* rebar() const override { return rebar_.get(); }
  std::shared_ptr<vorn::toolbar::toolbar> create_toolbar(std::uint32_t style) override {
    return toolbar_site_->create_toolbar(style);
  }
  void place_below_rebar(int rebar_height) override;

  bool handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  bool build_ui();
  void create_docking_host();
  void relayout();
  void build_command_bars(const provider_list& providers);
  // The shell's feature states again, on the UI thread (FileOpen follows the document types).
  void publish_features();
  // Offers each path to the document objects in registration order until one takes it.
  void open_documents(const std::vector<std::u16string>& paths, std::int32_t type_index);
  void frame_activated(vorn::docframe::client_base* client, bool active);
  void show_header_menu(vorn::docframe::client_base* client);
  bool show_toolbars_menu(HWND source, LPARAM where);
  void clipboard_updated();
  void make_wait_icon();
  void show_identity();
  void apply_colors();
  void load_settings();
  void deferred_show();
  // Builds the settings search index on the pool, once; its hidden pages wait for the first paint.
  void start_search_index();
  void refresh_dpi_and_theme(const RECT* suggested);
  void record_placement();
  void save_for_session();
  void destroy_work();
  void final_teardown();
  bool run_startup_components();
  void invoke_service(std::uint32_t id, void* request = nullptr, void* out = nullptr);
  static LRESULT menu_keyboard_hook(int code, WPARAM wparam, LPARAM lparam) noexcept;

  std::atomic<ULONG> refs_{0};
  shell_config config_;
  std::u16string command_line_;
  vorn::windows::impl::async_context_base context_;
  // Observed by the update check and its downloads; cancelled at WM_DESTROY and when the user
  // declines an upgrade, which must not cancel the window's own work.
  quarn::details::cancellation_source update_cancellation_;
  // Observed by the Language page's refresh of the online list; cancelled at WM_DESTROY only.
  quarn::details::cancellation_source language_refresh_cancellation_;
  HWND hwnd_ = nullptr;
  lifecycle state_ = lifecycle::running;
  bool session_ending_ = false;  // closing for the end of the session: nothing is asked
  bool shown_ = false;           // the deferred call showed the window
  bool enabled_ = true;
  bool ui_ready_ = false;
  float scale_ = 1.0f;
  HACCEL accelerators_ = nullptr;
  HHOOK menu_hook_ = nullptr;
  HICON wait_icon_ = nullptr;  // the system wait cursor as an icon, made when the UI is built
  component_registry registry_;
  vorn::cmd_line_parser options_;
  bound_components bound_;
  aggregated_objects aggregated_;
  std::exception_ptr startup_failure_;
  std::shared_ptr<vorn::rebar::rebar> rebar_;
  vorn::com::details::com_ptr<vorn::docframe::ISite> docking_;
  vorn::com::details::com_ptr<vorn::docframe::ISite> retired_docking_;
  vintrop::idle_queue idle_;
  vintrop::ole_thread ole_;
  std::shared_ptr<vorn::toolbar::site> toolbar_site_;
  std::unique_ptr<detail::menu_icon_renderer> menu_icons_;  // installed while the window lives
  std::unique_ptr<detail::shell_palette> palette_;          // what the drawn controls read; see apply_colors
  std::unique_ptr<balloon_presenter> balloons_;
  vorn::settings::ui_configuration detached_ui_configuration_;
  // The windows of the clients last activated in a document frame and in a tool frame.
  HWND active_document_ = nullptr;
  HWND active_tool_ = nullptr;
  bool last_activated_was_view_ = false;
  // Newest first; kept in the recent-files record by the settings services.
  vorn::settings::recent_documents recent_;
  // Set once the shell's feature states were first published: later changes of the document
  // objects publish them again.
  bool features_published_ = false;
  bool search_index_started_ = false;
  // The shell's own commands and the settings-file services, over their owners.
  std::unique_ptr<detail::builtin_owner_impl> builtin_owner_;
  std::unique_ptr<detail::settings_owner_impl> settings_owner_;
  std::unique_ptr<detail::update_owner_impl> update_owner_;
  std::unique_ptr<vintrop::builtins::language_combo_maker> language_combo_;
  std::unique_ptr<vintrop::builtins::builtin_actions> actions_;
  std::unique_ptr<vintrop::settings_files::main_window_services> window_services_;
  // The settings page factory (enumerate_settings_pages) while the user interface exists.
  vorn::services::scoped_registration settings_pages_;
  // The Language page's refresh requests, answered with the manifest of the last update check.
  vorn::services::scoped_registration language_refresh_;
  // The online documentation pages of help topics the local help cannot show.
  vorn::services::scoped_registration online_help_;
  std::u16string manifest_address_;
  std::shared_ptr<vorn::commands::vis_list> menu_bar_;
  detail::site_context sites_{*this};
};

// Set by the application's restart request; read once after the loop.
extern std::atomic<bool> restart_requested;
// The window handle of the process's main window, set when its user interface is built.
extern HWND main_window_handle;
// The process's main window (no reference), for code without other context.
extern main_window* the_main_window;

}  // namespace vintrop::shell
