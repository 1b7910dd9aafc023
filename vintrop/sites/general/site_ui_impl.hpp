// site_ui_impl<T>: the main window's part that implements ISite and ISiteUI. It keeps the product
// name, caption, program folder and big icon, and hands everything else to its owner.
//
// The owner T (the main window) provides, on the context its `sites()` returns:
//   HWND site_hwnd();                                   the main window, null before it exists
//   DWORD site_ui_thread_id();
//   const std::u16string& site_registry_path();         the settings store's full key path
//   vorn::cmd_line_parser& site_command_line();
//   vorn::windows::impl::async_context_base* site_async_context();
//   std::int32_t site_cfu_mode();                       the general setting "cfuMode"
//   std::int64_t& site_last_cfu_check();                the root record's "lastCfuCheck"
//   void site_run_update_check(std::u16string_view manifest);  starts the check, replacing the
//                                                       pending one
//   void site_set_reporter(std::u16string_view name, std::u16string_view key_name);  the crash
//                                                       reporter's command line for the product
//   void site_post_deferred(std::function<void()> call);  a deferred call to the UI thread,
//                                                       not waited for
//   std::u16string& site_current_language();            the setting "currentLanguage"
//   const vorn::string_catalog* site_catalog();         null: English texts
//   void site_request_restart();                        sets the process's restart request
//   std::int32_t site_run_message_box(HWND owner, std::u16string_view text,
//                                     const vorn::ui::message_box_options& options);
//   balloon_presenter& site_balloons();
//   void site_run_when_idle(std::function<void()>& callable, bool* cancelled);
//   void site_enter_modal_section();
//   void site_leave_modal_section();
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/thread.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/sites/general/balloon_presenter.hpp"
#include "vintrop/sites/general/detail/site_rules.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vintrop::sites {

// Text ids of the site's questions.
inline constexpr std::uint32_t language_pack_question_id = 0xD918BDECu;
inline constexpr char16_t language_pack_question_text[] =
    u"This language pack was made by the open-source community; the maker does not answer for the "
    u"quality of its translation. Do you want to apply it?";

// The catalog's text for `id`, or `english` when no table has it.
std::u16string catalog_text(const vorn::string_catalog* catalog, std::uint32_t id,
                            std::u16string_view english);

// Sends WM_SETICON (big) with `icon` when called on the window's thread, and destroys the icon the
// window gave back unless it is `held` (destroyed by its owner) or `icon` itself.
void apply_big_icon(HWND window, HICON icon, HICON held);

template <class T>
class site_ui_impl : public vorn::com::details::intermediate<T, ISiteUI> {
 public:
  // Set when the main window is built.
  void set_program_folder(std::u16string folder) { program_folder_ = std::move(folder); }
  const std::u16string& caption() const noexcept { return caption_; }
  HICON big_icon() const noexcept { return big_icon_.get(); }
  // Whether the close was asked for with `close_main_window(true)`.
  bool close_forced() const noexcept { return close_forced_; }

  // ISite
  DWORD ui_thread_id() override { return this->self().sites().site_ui_thread_id(); }
  const char16_t* registry_path() override { return this->self().sites().site_registry_path().c_str(); }
  std::u16string registry_path_copy() override { return this->self().sites().site_registry_path(); }
  std::u16string registry_path_copy2() override { return this->self().sites().site_registry_path(); }
  const std::u16string& program_folder() override { return program_folder_; }
  const char16_t* product_name_text() override { return product_name_.c_str(); }
  const std::u16string& product_name() override { return product_name_; }

  // ISiteUI
  void set_product_name(std::u16string name, std::u16string caption) override {
    this->self().sites().site_set_reporter(name, detail::reporter_key_name(name));
    caption_ = caption.empty() ? name : std::move(caption);
    product_name_ = std::move(name);
    if (HWND window = on_ui_thread_window()) SetWindowTextW(window, caption_.c_str());
  }

  void set_big_icon(owned_icon icon) override {
    owned_icon previous = std::exchange(big_icon_, std::move(icon));
    if (HWND window = on_ui_thread_window()) apply_big_icon(window, big_icon_.get(), previous.get());
  }

  void start_update_check(std::u16string_view manifest_address) override {
    auto& owner = this->self();
    if (detail::update_check_due(owner.sites().site_cfu_mode(), detail::unix_time_ticks(),
                                 owner.sites().site_last_cfu_check()))
      owner.sites().site_run_update_check(manifest_address);
  }

  const std::u16string& reserved_text() override { return reserved_text_; }
  vorn::cmd_line_parser& command_line_options() override { return this->self().sites().site_command_line(); }
  vorn::windows::impl::async_context_base* get_async_context() override {
    return this->self().sites().site_async_context();
  }

  void close_main_window(bool forced) override {
    close_forced_ = forced;
    PostMessageW(this->self().sites().site_hwnd(), WM_CLOSE, 0, 0);
  }

  HWND main_hwnd() override { return this->self().sites().site_hwnd(); }

  void* find_parameters() override {
    void* answer = nullptr;
    if (auto* services = vorn::services::process_services)
      services->query_service(find_parameters_request, nullptr, &answer);
    return answer;
  }
  bool report_find_result(std::int32_t result) override {
    bool answer = false;
    if (auto* services = vorn::services::process_services)
      services->query_service(find_result_report, &result, &answer);
    return answer;
  }
  std::uint64_t show_goto_dialog(std::uintptr_t first, std::uintptr_t second, std::uintptr_t third) override {
    goto_dialog_args args{first, second, third};
    std::uint64_t answer = 0;
    if (auto* services = vorn::services::process_services)
      services->query_service(goto_dialog_request, &args, &answer);
    return answer;
  }

  bool show_balloon(balloon_show_flag show_flag, HWND owner, vorn::ui::balloon_params&& params) override {
    if (!show_flag || !*show_flag) return false;
    auto& balloons = this->self().sites().site_balloons();
    const bool modal = balloons.is_modal(params);
    if (modal) enter_modal_section();
    try {
      balloons.show(owner ? owner : this->self().sites().site_hwnd(), std::move(show_flag),
                    std::move(params));
    } catch (...) {
      // No window was made, so nothing else will leave the section.
      if (modal) leave_modal_section();
      throw;
    }
    return true;
  }
  void close_balloon() override { this->self().sites().site_balloons().close_current(); }

  void restart(std::u16string question, restart_flags flags) override {
    if (flags.deferred) {
      flags.deferred = false;
      this->self().sites().site_post_deferred(
          [this, question = std::move(question), flags]() mutable { restart(std::move(question), flags); });
      return;
    }
    if (!question.empty()) {
      vorn::ui::message_box_options options;
      options.button_set = 4;
      options.icon = 2;
      if (message_box(this->self().sites().site_hwnd(), question, options) != IDYES) return;
    }
    this->self().sites().site_request_restart();
    close_main_window(flags.forced);
  }

  bool set_language(HWND owner, std::u16string code, bool silent) override {
    auto& current = this->self().sites().site_current_language();
    if (code == current) return true;
    if (code != u"en" && !silent) {
      const std::u16string question = catalog_text(this->self().sites().site_catalog(),
                                                   language_pack_question_id, language_pack_question_text);
      vorn::ui::message_box_options options;
      options.button_set = 4;
      options.icon = 2;
      if (message_box(owner, question, options) != IDYES) return false;
    }
    current = std::move(code);
    return true;
  }

  void run_when_idle(std::function<void()>& callable, bool* cancelled) override {
    this->self().sites().site_run_when_idle(callable, cancelled);
  }
  void enter_modal_section() override { this->self().sites().site_enter_modal_section(); }
  void leave_modal_section() override { this->self().sites().site_leave_modal_section(); }

  std::int32_t message_box(HWND owner, std::u16string_view text,
                           const vorn::ui::message_box_options& options) override {
    if (options.has_check_box && options.show_again && !*options.show_again) return options.suppressed_result;
    vorn::ui::message_box_options shown = options;
    if (shown.caption.empty()) shown.caption = product_name_;
    return this->self().sites().site_run_message_box(owner ? owner : this->self().sites().site_hwnd(), text,
                                                     shown);
  }

 private:
  // The main window when called on its thread, else null.
  HWND on_ui_thread_window() {
    HWND window = this->self().sites().site_hwnd();
    if (!window || GetCurrentThreadId() != this->self().sites().site_ui_thread_id()) return nullptr;
    return window;
  }

  std::u16string program_folder_;
  std::u16string product_name_;
  std::u16string caption_;
  std::u16string reserved_text_;
  owned_icon big_icon_;
  bool close_forced_ = false;
};

}  // namespace vintrop::sites
