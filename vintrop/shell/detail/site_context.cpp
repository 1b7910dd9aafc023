// clang-format off
// First: main_window.hpp orders the vector site's headers before the rest (it includes
// site_context.hpp).
#include "vintrop/shell/main_window.hpp"
// clang-format on

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/crash/crash_handoff.hpp"
#include "vintrop/shell/detail/shell_owners.hpp"
#include "vintrop/update/installer_download.hpp"
#include "vintrop/update/program_version.hpp"
#include "vintrop/update/update_check.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vintrop::shell::detail {

HWND site_context::site_hwnd() const noexcept { return window_.hwnd_; }

DWORD site_context::site_ui_thread_id() const noexcept { return window_.context_.ui_thread_id; }

const std::u16string& site_context::site_registry_path() { return window_.store().full_key_path(); }

vorn::cmd_line_parser& site_context::site_command_line() noexcept { return window_.options_; }

vorn::windows::impl::async_context_base* site_context::site_async_context() noexcept {
  return &window_.context_;
}

std::int32_t site_context::site_cfu_mode() const noexcept {
  // Without general settings the mode is 1.
  return vorn::settings::general_settings ? vorn::settings::general_settings->cfuMode : 1;
}

// Hands out the root record's own field, so what the caller assigns lands in the settings store's
// record directly.
std::int64_t& site_context::site_last_cfu_check() { return window_.store().root().lastCfuCheck; }

// The check runs in the async scope, which the destroy work cancels and drains before the owner
// goes.
void site_context::site_run_update_check(std::u16string_view manifest_address) {
  vintrop::update::update_check_settings settings;
  // The check can outlast this call, so it gets its own string instead of the caller's view.
  settings.manifest_address = std::u16string(manifest_address);
  // Kept in the window as well, because the refresh of the online language list, registered in
  // build_ui, passes the same address on.
  window_.manifest_address_ = settings.manifest_address;
  settings.program_version = vintrop::update::program_version(GetModuleHandleW(nullptr));
  settings.installer_key = vintrop::update::load_installer_key(window_.program_folder());
  settings.download_folder = window_.store().temp_folder();
  settings.language_pack_folder = tess::utf16_to_utf8(window_.store().root().language.languagePackFolder);
  settings.locale_name = vintrop::update::user_locale_name();
  window_.track(vintrop::update::update_check(*window_.update_owner_, std::move(settings)));
}

// The second argument is ignored; the name alone reaches the crash hand-off.
void site_context::site_set_reporter(std::u16string_view name, std::u16string_view) {
  vintrop::crash::set_product_name(name);
}

void site_context::site_post_deferred(std::function<void()> call) { window_.post(std::move(call), false); }

std::u16string& site_context::site_current_language() {
  return window_.store().root().language.currentLanguage;
}

const vorn::string_catalog* site_context::site_catalog() const noexcept { return window_.config_.catalog; }

// Sets a flag and closes nothing. run_entry reads and clears it once the message loop has ended,
// and then starts the program again.
void site_context::site_request_restart() noexcept { restart_requested = true; }

std::int32_t site_context::site_run_message_box(HWND owner, std::u16string_view text,
                                                const vorn::ui::message_box_options& options) {
  return vorn::ui::run_message_box(owner, text, options);
}

balloon_presenter& site_context::site_balloons() noexcept { return *window_.balloons_; }

// The callable and the flag are captured by reference and by pointer, so both must stay alive
// until the callback has run. The flag is written first, which lets the callable see whether it
// runs normally or because of a cancellation; it is called in both cases.
void site_context::site_run_when_idle(std::function<void()>& callable, bool* cancelled) {
  window_.idle_.run_when_idle([&callable, cancelled](bool was_cancelled) {
    if (cancelled) *cancelled = was_cancelled;
    callable();
  });
}

void site_context::site_enter_modal_section() { window_.idle_.enter_modal_section(); }

void site_context::site_leave_modal_section() { window_.idle_.leave_modal_section(); }

// Null until build_ui has created the host, and null again once destroy_work has moved it aside,
// so callers have to test the result.
vorn::docframe::ISite* site_context::site_docking_host() const noexcept { return window_.docking_.get(); }

vorn::settings::ui_configuration& site_context::site_ui_configuration() {
  // Without the component the window's own detached record is returned, so the caller gets a
  // usable reference either way, but changes to that record do not reach the component tree.
  if (auto component = window_.store().root().find_item("Settings group.User Interface/uiConfig"))
    return vorn::nsm::details::record_of<vorn::settings::ui_configuration>(*component);
  return window_.detached_ui_configuration_;
}

vorn::settings::com_ptr<vorn::settings::IComponent> site_context::site_save_toolbars() {
  return window_.SaveToolbars();
}

void site_context::site_load_toolbars(vorn::settings::IComponent* toolbars) {
  window_.LoadToolbars(toolbars);
}

void site_context::site_add_recent_document(std::u16string path, std::uint32_t key, owned_icon& icon,
                                            std::u16string text) {
  // The setting may have changed in the Settings dialog since the list was loaded.
  if (const auto* general = vorn::settings::general_settings)
    window_.recent_.set_max_count(general->documentsToRemember);
  // A local copy of the handle shows who owns the icon afterwards: it is null once the list has
  // taken the icon, and the caller's owner then lets go without destroying it. If it is still set,
  // the caller's owner keeps the icon.
  HICON handle = icon.get();
  window_.recent_.add(std::move(path), std::move(text), std::int32_t(key), handle, &window_);
  if (!handle) icon.release();  // the list took it
}

// Callable at any time: publish_features does nothing before the first publication or outside the
// running state, and posts itself to the UI thread when called from another one.
void site_context::site_documents_changed() { window_.publish_features(); }

void site_context::site_forget_active_document(vorn::docframe::client_base* client) noexcept {
  // A client that is not the active view leaves the memory alone. Clearing the match keeps
  // restore_focus and the Ctrl+Tab handling from looking up a view that is going away.
  if (client && client->client_window == window_.active_document_) window_.active_document_ = nullptr;
}

std::optional<vorn::settings::promo_record>& site_context::site_promo() {
  return window_.store().root().promo;
}

// The window keeps ownership of the toolbar site.
vorn::toolbar::site* site_context::site_toolbar_site() const noexcept { return window_.toolbar_site_.get(); }

bool site_context::site_pre_translate(MSG* message) {
  // A null message counts as not translated.
  return message && window_.pre_translate_message(*message);
}

}  // namespace vintrop::shell::detail
