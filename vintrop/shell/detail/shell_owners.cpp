/*
 * Carries out requests of the built-in commands, the settings-file services and the updater by
 * passing them to one main_window. Many methods are plain forwards; the others convert types, put
 * a fallback in place of a missing docking host, catalog or settings object, or keep an order of
 * steps. The window holds nearly all state; the list of language combo boxes lives in the first
 * adapter, and the second refills them through it. The adapters hold the window by reference, so
 * it must outlive them.
 */
#include "vintrop/shell/detail/shell_owners.hpp"

#include <algorithm>

#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/components/offered_class.hpp"
#include "vintrop/services/idle_queue.hpp"
#include "vintrop/settings_files/settings_files.hpp"
#include "vintrop/settings_ui/keyboard_map.hpp"
#include "vintrop/settings_ui/language_page.hpp"
#include "vintrop/settings_ui/search_index.hpp"
#include "vintrop/shell/main_window.hpp"
#include "vintrop/sites/settings/language_combo.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/core/text/localization.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vintrop::shell::detail {

// ---- builtin_owner_impl

HWND builtin_owner_impl::main_hwnd() { return window_.hwnd(); }

vorn::docframe::ISite* builtin_owner_impl::docking_host() { return window_.docking_host(); }

// Null has two causes, no docking host or no active document window, and callers cannot tell them
// apart.
vorn::docframe::client_base* builtin_owner_impl::active_document_frame() {
  auto* host = window_.docking_host();
  return host && window_.active_document_ ? host->client_from_window(window_.active_document_) : nullptr;
}

vorn::docframe::client_base* builtin_owner_impl::active_tool_frame() {
  auto* host = window_.docking_host();
  return host && window_.active_tool_ ? host->client_from_window(window_.active_tool_) : nullptr;
}

// Clears only the window's note of the active document; the document itself is not closed. Until
// another one is noted, active_document_frame returns null.
void builtin_owner_impl::forget_active_document_frame() { window_.active_document_ = nullptr; }

// Gathers the types of all document objects in the order of the window's list, then converts them
// to the command side's own type. That order matters, because show_open_dialog reports the user's
// choice as an index.
std::vector<vintrop::builtins::file_type> builtin_owner_impl::document_file_types() {
  std::vector<::file_type> offered;
  const auto objects = window_.documents();
  for (const auto& object : objects) object->add_file_types(offered);
  std::vector<vintrop::builtins::file_type> types;
  types.reserve(offered.size());
  for (auto& t : offered) types.push_back({std::move(t.name), std::move(t.pattern)});
  return types;
}

void builtin_owner_impl::open_documents(const std::vector<std::u16string>& paths, int type_index) {
  window_.open_documents(paths, type_index);
}

std::optional<vintrop::builtins::open_dialog_result> builtin_owner_impl::show_open_dialog(
    HWND owner, const std::vector<vintrop::builtins::file_type>& types, const GUID& client_id) {
  std::u16string list;
  // Builds a flat list of name and pattern pairs, each part followed by a bar: two types give
  // "Text|*.txt|Log|*.log|". A bar inside a name or pattern would shift the pairs after it.
  for (const auto& type : types) list += type.name + u'|' + type.pattern + u'|';
  auto chosen = vorn::ui::show_open_file_dialog(owner, list, client_id, {});
  if (!chosen) return std::nullopt;
  // The dialog yields one path, wrapped in a list to fit the result type. A negative type index
  // becomes 0, so callers do not see one.
  return vintrop::builtins::open_dialog_result{{chosen->path}, std::max(0, chosen->type_index)};
}

void builtin_owner_impl::show_settings(HWND owner, std::u16string_view page) {
  window_.show_settings_dialog(owner, page, false);
}

void builtin_owner_impl::show_keyboard_map() {
  vorn::settings::show_keyboard_map(main_hwnd(), window_.config().catalog);
}

// Loading settings rewrites records that pages being indexed read.
void builtin_owner_impl::import_configuration() {
  vorn::settings::await_search_index();
  vintrop::settings_files::import_ui_configuration(*window_.settings_owner_);
}
void builtin_owner_impl::export_configuration() {
  vintrop::settings_files::export_ui_configuration(*window_.settings_owner_);
}
void builtin_owner_impl::reset_configuration() {
  vorn::settings::await_search_index();
  vintrop::settings_files::reset_ui_configuration(*window_.settings_owner_);
}

// The index counts within the list as it is at this call. With three languages 0 to 2 give a code,
// while -1 and 3 give nullopt.
std::optional<std::u16string> builtin_owner_impl::installed_language(int index) {
  const auto languages = vorn::get_installed_languages();
  if (index < 0 || static_cast<std::size_t>(index) >= languages.size()) return std::nullopt;
  return languages[static_cast<std::size_t>(index)].language_code;
}

std::u16string builtin_owner_impl::language_online_url() { return vorn::settings::language_online_url(); }

void builtin_owner_impl::report_unopened_page(std::u16string_view address) {
  vorn::ui::message_box_options options;
  options.icon = 3;  // warning
  // The qualified name selects the site_ui_impl version among the window's base classes and
  // bypasses virtual dispatch. The other qualified calls in these adapters work the same way.
  window_.vintrop::sites::site_ui_impl<main_window>::message_box(
      window_.hwnd(), vorn::help::unopened_page_message(address), options);
}

bool builtin_owner_impl::change_language(std::u16string_view locale_name) {
  return window_.set_language(window_.hwnd(), std::u16string(locale_name), false);
}

void builtin_owner_impl::offer_restart(std::u16string_view confirmation) {
  window_.restart(std::u16string(confirmation), {});
}

std::u16string builtin_owner_impl::product_name() {
  return window_.vintrop::sites::site_ui_impl<main_window>::product_name();
}

void builtin_owner_impl::language_combo_created(HWND combo) {
  // Combo boxes are not reported when they are destroyed, so dead handles are dropped whenever the
  // list is used. This also keeps the list from growing each time a combo box is made anew.
  std::erase_if(combos_, [](HWND w) { return !IsWindow(w); });
  combos_.push_back(combo);
  vorn::settings::fill_language_combo(combo, window_.sites().site_current_language());
}

// Reached through settings_owner_impl::fill_language_combo. The current language is asked for
// again for each box, so a changed language shows up in all of them.
void builtin_owner_impl::fill_language_combos() {
  std::erase_if(combos_, [](HWND w) { return !IsWindow(w); });
  for (HWND combo : combos_)
    vorn::settings::fill_language_combo(combo, window_.sites().site_current_language());
}

// ---- settings_owner_impl

HWND settings_owner_impl::window() { return window_.hwnd(); }

vorn::settings::settings_store& settings_owner_impl::settings_store() { return window_.store(); }

// process_services must be set before this is called, since a reference cannot stand for a missing
// object.
vorn::services::IServices& settings_owner_impl::services() { return *vorn::services::process_services; }

// The window's configuration is consulted at each call. The fallback is a member, so the returned
// reference stays valid as long as this adapter lives.
vorn::string_catalog& settings_owner_impl::catalog() {
  auto* catalog = window_.config().catalog;
  return catalog ? *catalog : english_;
}

vintrop::settings_files::component_ptr settings_owner_impl::save_toolbars() { return window_.SaveToolbars(); }

void settings_owner_impl::load_toolbars(vorn::nsm::details::IComponent* toolbars) {
  window_.LoadToolbars(toolbars);
}

vintrop::settings_files::component_ptr settings_owner_impl::save_shortcuts() {
  return window_.SaveShortcuts();
}

void settings_owner_impl::load_shortcuts(vorn::nsm::details::IComponent* shortcuts) {
  window_.LoadShortcuts(shortcuts);
}

// Null means that there is no docking host and so no layout to save; load_docking_layout answers
// the same case with E_FAIL.
vintrop::settings_files::component_ptr settings_owner_impl::save_docking_layout() {
  auto* host = window_.docking_host();
  return host ? host->save_layout() : nullptr;
}

HRESULT settings_owner_impl::load_docking_layout(vorn::nsm::details::IComponent* layout) {
  auto* host = window_.docking_host();
  return host ? host->load_layout(layout) : E_FAIL;
}

// Both boxes go through the window's site, which gives them the product's caption.
void settings_owner_impl::show_error(std::u16string_view text) {
  vorn::ui::message_box_options options;
  options.icon = 1;
  window_.vintrop::sites::site_ui_impl<main_window>::message_box(window_.hwnd(), text, options);
}

bool settings_owner_impl::ask_yes_no(std::u16string_view text) {
  vorn::ui::message_box_options options;
  options.button_set = 4;  // Yes, No
  options.icon = 2;
  // Only the Yes button counts as consent; any other result of the box is a no.
  return window_.vintrop::sites::site_ui_impl<main_window>::message_box(window_.hwnd(), text, options) ==
         IDYES;
}

void settings_owner_impl::close_main_window(bool forced) { window_.close_main_window(forced); }

void settings_owner_impl::refresh_dpi_and_theme() { window_.refresh_dpi_and_theme(nullptr); }

void settings_owner_impl::relayout() { window_.relayout(); }

namespace {

// Shared by loading and saving, so that both address the same record in the settings store.
constexpr std::string_view recent_files_path = "Settings group.User Interface/LRU";

}  // namespace

void settings_owner_impl::load_recent_documents() {
  // The limit is set before the load, so it is already in force when the stored entries arrive.
  // Without general settings the list keeps the limit it had.
  if (const auto* general = vorn::settings::general_settings)
    window_.recent_.set_max_count(general->documentsToRemember);
  const auto stored = window_.store().root().find_item(recent_files_path);
  // With no stored record the load still runs, with an empty component, so the list is given its
  // window in either case.
  window_.recent_.load(stored ? vorn::nsm::details::record_of<vorn::settings::lru_component>(*stored)
                              : vorn::settings::lru_component{},
                       &window_);
}

void settings_owner_impl::save_recent_documents() {
  // The record is only updated, not created: when the store has no such item, the current list is
  // not saved.
  if (const auto stored = window_.store().root().find_item(recent_files_path)) {
    vorn::settings::lru_component saved = window_.recent_.save();
    vorn::nsm::details::record_of<vorn::settings::lru_component>(*stored).move(saved);
  }
}

vorn::class_activator settings_owner_impl::class_activator() {
  // The shell offers the class: a package's when one provides it, else the built-in one.
  return [this](REFCLSID clsid, IUnknown* outer, REFIID riid, void** object) {
    return vintrop::create_offered_class(window_, clsid, outer, riid, object);
  };
}

std::optional<std::u16string> settings_owner_impl::save_file(HWND owner, std::u16string_view types,
                                                             std::u16string_view default_extension,
                                                             const GUID& client) {
  // An empty optional means that the dialog gave no path, and it is passed on as nullopt; callers
  // should treat it as nothing chosen.
  auto chosen = vorn::ui::show_save_file_dialog(owner, types, default_extension, client, {});
  if (!chosen) return std::nullopt;
  return std::move(chosen->path);
}

std::optional<std::u16string> settings_owner_impl::open_file(HWND owner, std::u16string_view types,
                                                             const GUID& client) {
  // The chosen type index is dropped here, unlike in builtin_owner_impl::show_open_dialog, because
  // this interface returns a path only.
  auto chosen = vorn::ui::show_open_file_dialog(owner, types, client, {});
  if (!chosen) return std::nullopt;
  return std::move(chosen->path);
}

// ---- update_owner_impl

quarn::details::cancellation_source update_owner_impl::cancellation() { return window_.update_cancellation_; }

quarn::details::cancellation_source update_owner_impl::refresh_cancellation() {
  return window_.language_refresh_cancellation_;
}

// The idle queue runs only once the loop runs, which is after the user interface is built.
quarn::details::future<> update_owner_impl::wait_ui_ready() {
  // The coroutine reads window_ again after it resumes, so this adapter and the window must still
  // exist then.
  co_await vintrop::wait_ui_idle(window_.idle());
  // Idle alone does not prove that the interface is there. If it is not, the exception ends the
  // waiting work as a cancellation, so code after the await can rely on a ready window.
  if (!window_.ui_ready()) throw quarn::details::operation_cancelled();
}

// Unlike wait_ui_ready, this does not check afterwards that the interface is ready.
quarn::details::future<> update_owner_impl::wait_ui_idle() { co_await vintrop::wait_ui_idle(window_.idle()); }

std::int32_t update_owner_impl::message_box(std::u16string_view text,
                                            const vorn::ui::message_box_options& options) {
  return window_.vintrop::sites::site_ui_impl<main_window>::message_box(window_.hwnd(), text, options);
}

std::u16string update_owner_impl::product_name() {
  return window_.vintrop::sites::site_ui_impl<main_window>::product_name();
}

const vorn::string_catalog* update_owner_impl::catalog() { return window_.config().catalog; }

// Which object is returned is decided at each call. Changes made while no live settings exist go
// to the detached copy and are not carried over to the live ones later.
vorn::settings::notification_props& update_owner_impl::notices() {
  auto* live = vorn::settings::notification_settings;
  return live ? *live : detached_notices_;
}

// Replaces the whole record, so an earlier promotion does not survive in part.
void update_owner_impl::store_promo(const vorn::update_promo& promo) {
  window_.store().root().promo =
      vorn::settings::promo_record{promo.title, promo.url, static_cast<std::int32_t>(promo.expires_on)};
}

// Published later on the UI thread, never from within the request that started the refresh.
void update_owner_impl::publish_online_languages_changed() {
  // The lambda captures nothing, so it does not depend on this adapter still existing when it
  // runs.
  window_.post(
      [] {
        // Looked up when the posted call runs, not when it is posted, because the services may
        // have gone in between.
        if (auto* services = vorn::services::process_services)
          services->query_service(vorn::settings::online_languages_updated, nullptr, nullptr);
      },
      false);
}

bool update_owner_impl::language_page_refreshed() { return vorn::settings::language_refresh_requested; }

void update_owner_impl::show_language_settings() {
  window_.vorn::settings::SettingsSiteImpl<main_window>::show_settings_dialog(window_.hwnd(), u"Language",
                                                                              false);
}

void update_owner_impl::restart(std::u16string question, bool forced, bool deferred) {
  // Both flags are plain bools, so swapping them would still compile; the order is forced, then
  // deferred.
  window_.vintrop::sites::site_ui_impl<main_window>::restart(std::move(question),
                                                             restart_flags{forced, deferred});
}

// The message is queued, so the caller goes on before the window handles it.
// settings_owner_impl::close_main_window calls the window directly instead.
void update_owner_impl::close_main_window() { PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0); }

}  // namespace vintrop::shell::detail
