// What the main window's site parts (ISite/ISiteUI, docking, child frames, documents, focus,
// message handlers and the small sites of vintrop/sites/general) ask of their owner: the
// window, the settings they read and write, and the UI-thread services they run on. The parts
// reach it through main_window::sites(), so that the main window's own interface stays small.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window/messages.hpp"
#include "vintrop/sites/general/balloon_presenter.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/util/cmd_line_parser.hpp"
#include "vorn/core/settings/root_component.hpp"
#include "vorn/core/settings/ui_configuration.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/docframe/site.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vintrop::shell {

class main_window;

namespace detail {

class site_context {
 public:
  explicit site_context(main_window& window) noexcept : window_(window) {}
  site_context(const site_context&) = delete;
  site_context& operator=(const site_context&) = delete;

  HWND site_hwnd() const noexcept;
  DWORD site_ui_thread_id() const noexcept;
  // The settings store's full key path.
  const std::u16string& site_registry_path();
  vorn::cmd_line_parser& site_command_line() noexcept;
  vorn::windows::impl::async_context_base* site_async_context() noexcept;
  // The general setting "cfuMode" and the root record's "lastCfuCheck".
  std::int32_t site_cfu_mode() const noexcept;
  std::int64_t& site_last_cfu_check();
  // Starts the update check in the main window's async scope, replacing the pending one.
  void site_run_update_check(std::u16string_view manifest_address);
  // The crash reporter's product name.
  void site_set_reporter(std::u16string_view name, std::u16string_view key_name);
  // A deferred call on the UI thread, not waited for.
  void site_post_deferred(std::function<void()> call);
  std::u16string& site_current_language();
  // Null: English texts.
  const vorn::string_catalog* site_catalog() const noexcept;
  void site_request_restart() noexcept;
  std::int32_t site_run_message_box(HWND owner, std::u16string_view text,
                                    const vorn::ui::message_box_options& options);
  balloon_presenter& site_balloons() noexcept;
  void site_run_when_idle(std::function<void()>& callable, bool* cancelled);
  void site_enter_modal_section();
  void site_leave_modal_section();
  vorn::docframe::ISite* site_docking_host() const noexcept;
  vorn::settings::ui_configuration& site_ui_configuration();
  vorn::settings::com_ptr<vorn::settings::IComponent> site_save_toolbars();
  void site_load_toolbars(vorn::settings::IComponent* toolbars);
  // Puts the document first in the recent documents, capped by "documentsToRemember"; takes
  // the icon when the document is new to the list.
  void site_add_recent_document(std::u16string path, std::uint32_t key, owned_icon& icon,
                                std::u16string text);
  // A document object was added or removed.
  void site_documents_changed();
  void site_forget_active_document(vorn::docframe::client_base* client) noexcept;
  std::optional<vorn::settings::promo_record>& site_promo();
  vorn::toolbar::site* site_toolbar_site() const noexcept;
  bool site_pre_translate(MSG* message);

 private:
  main_window& window_;
};

}  // namespace detail
}  // namespace vintrop::shell
