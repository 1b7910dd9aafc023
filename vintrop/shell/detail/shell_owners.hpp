// The main window as the owner of the shell's built-in command actions and of the settings-file
// services: thin adapters over main_window, kept apart so that the owner interfaces' names do not
// meet the site parts' names in one class.
#pragma once

#include <vector>

#include "vintrop/builtins/builtin_owner.hpp"
#include "vintrop/settings_files/owner.hpp"
#include "vintrop/update/update_owner.hpp"

namespace vintrop::shell {
// A forward declaration is enough because the adapters hold only references to the window; the
// full type is needed just where the methods are defined.
class main_window;
}

namespace vintrop::shell::detail {

// Serves the built-in commands. Besides forwarding, it remembers the language combo boxes it was
// told about, which is why settings_owner_impl needs this very object and not another one made
// over the same window.
class builtin_owner_impl final : public vintrop::builtins::builtin_owner {
 public:
  explicit builtin_owner_impl(main_window& window) : window_(window) {}

  HWND main_hwnd() override;
  vorn::docframe::ISite* docking_host() override;
  vorn::docframe::client_base* active_document_frame() override;
  vorn::docframe::client_base* active_tool_frame() override;
  // Afterwards active_document_frame returns null until the window notes another active document.
  void forget_active_document_frame() override;
  std::vector<vintrop::builtins::file_type> document_file_types() override;
  // Returns nullopt when nothing was chosen; otherwise one path and a type index that is never
  // negative.
  std::optional<vintrop::builtins::open_dialog_result> show_open_dialog(
      HWND owner, const std::vector<vintrop::builtins::file_type>& types, const GUID& client_id) override;
  void open_documents(const std::vector<std::u16string>& paths, int type_index) override;
  void import_configuration() override;
  void export_configuration() override;
  void reset_configuration() override;
  void show_settings(HWND owner, std::u16string_view page) override;
  void show_keyboard_map() override;
  // Constant, since show_settings and show_keyboard_map are both implemented here.
  bool has_settings_dialog() override { return true; }
  bool has_keyboard_map() override { return true; }
  std::optional<std::u16string> installed_language(int index) override;
  bool change_language(std::u16string_view locale_name) override;
  void offer_restart(std::u16string_view confirmation) override;
  std::u16string product_name() override;
  std::u16string language_online_url() override;
  void report_unopened_page(std::u16string_view address) override;
  // Fills the new box at once and records it for later refills, so the caller need not fill it.
  void language_combo_created(HWND combo) override;

  // Refills every language combo box made so far that still exists.
  void fill_language_combos();

 private:
  // Not owned; the window must outlive the adapter.
  main_window& window_;
  // Handles are not owned and may belong to windows already destroyed, so each use first removes
  // those that fail IsWindow.
  std::vector<HWND> combos_;
};

// Serves the settings-file code in two roles: as the owner of the settings and as the provider of
// file dialogs. dialogs() returns the same object, so both roles share one lifetime.
class settings_owner_impl final : public vintrop::settings_files::owner,
                                  public vintrop::settings_files::file_dialogs {
 public:
  // Both references are kept, so the window and the built-in owner must outlive this object.
  settings_owner_impl(main_window& window, builtin_owner_impl& builtins)
      : window_(window), builtins_(builtins) {}

  // ---- owner
  HWND window() override;
  vorn::settings::settings_store& settings_store() override;
  vorn::services::IServices& services() override;
  vorn::string_catalog& catalog() override;
  vintrop::settings_files::file_dialogs& dialogs() override { return *this; }
  vintrop::settings_files::component_ptr save_toolbars() override;
  void load_toolbars(vorn::nsm::details::IComponent* toolbars) override;
  vintrop::settings_files::component_ptr save_shortcuts() override;
  void load_shortcuts(vorn::nsm::details::IComponent* shortcuts) override;
  vintrop::settings_files::component_ptr save_docking_layout() override;
  // Returns E_FAIL when the window has no docking host, and the host's own result otherwise.
  HRESULT load_docking_layout(vorn::nsm::details::IComponent* layout) override;
  void show_error(std::u16string_view text) override;
  bool ask_yes_no(std::u16string_view text) override;
  void close_main_window(bool forced) override;
  void refresh_dpi_and_theme() override;
  void relayout() override;
  void load_recent_documents() override;
  void save_recent_documents() override;
  // The list of boxes belongs to the built-in owner, so the refill is passed on to it.
  void fill_language_combo() override { builtins_.fill_language_combos(); }
  vorn::class_activator class_activator() override;

  // ---- file_dialogs
  std::optional<std::u16string> save_file(HWND owner, std::u16string_view types,
                                          std::u16string_view default_extension, const GUID& client) override;
  // Like save_file, returns nullopt when the dialog gives no path.
  std::optional<std::u16string> open_file(HWND owner, std::u16string_view types, const GUID& client) override;

 private:
  main_window& window_;
  builtin_owner_impl& builtins_;
  // Answered when the program gave no catalog (English texts).
  vorn::string_catalog english_;
};

// Serves the update code. Its waiting methods are coroutines that use the adapter after a
// suspension, so it must stay alive until they have finished.
class update_owner_impl final : public vintrop::update::update_owner {
 public:
  explicit update_owner_impl(main_window& window) : window_(window) {}

  quarn::details::cancellation_source cancellation() override;
  // Separate from cancellation(), so a language refresh can be cancelled without stopping the
  // update work, and the other way round.
  quarn::details::cancellation_source refresh_cancellation() override;
  // Throws operation_cancelled when the interface is not ready once the queue has become idle.
  quarn::details::future<> wait_ui_ready() override;
  quarn::details::future<> wait_ui_idle() override;
  std::int32_t message_box(std::u16string_view text, const vorn::ui::message_box_options& options) override;
  std::u16string product_name() override;
  const vorn::string_catalog* catalog() override;
  vorn::settings::notification_props& notices() override;
  void store_promo(const vorn::update_promo& promo) override;
  void publish_online_languages_changed() override;
  bool language_page_refreshed() override;
  void show_language_settings() override;
  void restart(std::u16string question, bool forced, bool deferred) override;
  void close_main_window() override;

 private:
  main_window& window_;
  // Stands in while no live notification settings exist. It is a member so that notices() can
  // return a reference to it, and changes made to it last only as long as this adapter.
  vorn::settings::notification_props detached_notices_;
};

}  // namespace vintrop::shell::detail
