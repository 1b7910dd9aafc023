// The general site for the extension's tests.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "valdrin/host/activator_part.hpp"
#include "vintrop/services/async_context.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"

namespace valdrin_test {

// A host that answers the general site: its UI thread is the one `context` names, and it
// records the update checks it is asked to start.
class ui_host : public vorn::com::details::object<ui_host, valdrinhost::activator_part<ui_host>, ISiteUI> {
 public:
  DWORD ui_thread_id() override { return context.ui_thread_id; }
  // The pointer is into key_path, so it is good only until a test assigns key_path again or the
  // host goes.
  const char16_t* registry_path() override { return key_path.c_str(); }
  std::u16string registry_path_copy() override { return key_path; }
  std::u16string registry_path_copy2() override { return key_path; }
  const std::u16string& program_folder() override { return empty; }
  const char16_t* product_name_text() override { return u""; }
  const std::u16string& product_name() override { return empty; }
  void set_product_name(std::u16string, std::u16string) override {}
  void set_big_icon(owned_icon) override {}
  // Copies the text, since the view may not outlive the call. Each call adds an entry, so a check
  // started twice shows as two entries where a test expects one.
  void start_update_check(std::u16string_view address) override { update_checks.emplace_back(address); }
  const std::u16string& reserved_text() override { return empty; }
  // A reference must be returned and the host has no parser to give, so a call fails the test by
  // the exception.
  vorn::cmd_line_parser& command_line_options() override { throw std::logic_error("not in these tests"); }
  vorn::windows::impl::async_context_base* get_async_context() override { return &context; }
  void close_main_window(bool) override {}
  HWND main_hwnd() override { return nullptr; }
  void* find_parameters() override { return nullptr; }
  bool report_find_result(std::int32_t) override { return false; }
  std::uint64_t show_goto_dialog(std::uintptr_t, std::uintptr_t, std::uintptr_t) override { return 0; }
  bool show_balloon(balloon_show_flag, HWND, vorn::ui::balloon_params&&) override { return false; }
  void close_balloon() override {}
  void restart(std::u16string, restart_flags) override {}
  bool set_language(HWND, std::u16string, bool) override { return false; }
  // Drops the work without running it: a test cannot wait for anything queued here.
  void run_when_idle(std::function<void()>&, bool*) override {}
  void enter_modal_section() override {}
  void leave_modal_section() override {}
  // Returns at once with 0, which is no button's id, so no test blocks on a dialog.
  std::int32_t message_box(HWND, std::u16string_view, const vorn::ui::message_box_options&) override {
    return 0;
  }

  // Declared before context, so it is created first and released last.
  vorn::com::details::com_ptr<vorn::services::IServices> services{
      vorn::com::details::make_value<vorn::services::ServicesImpl>()};
  // Both ui_thread_id() and get_async_context() answer from this object, so the two agree; the
  // host keeps ownership.
  vorn::windows::impl::async_context_base context;
  // Shared by the getters that return a reference: changing it changes them all.
  std::u16string empty;
  // Set before the extension starts, with the closing backslash: for "...\Update Address Test\0\"
  // the user's address is read from "...\Update Address Test".
  std::u16string key_path;
  // Grows over the host's life; a test that reuses the host clears it before each start.
  std::vector<std::u16string> update_checks;
};

}  // namespace valdrin_test
