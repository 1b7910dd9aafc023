// ISite and ISiteUI: the general site of the shell, the first interface every extension receives.
// Through it a component learns the product's identity and folders, reaches the main window, its
// command line and its UI thread, and asks for shell-wide user interface (caption and icon,
// update check, balloons, restart, language, message boxes, idle work and modal sections). Both
// identifiers answer the same interface of the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unknown.hpp"
#include "platform/gfx/icon.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vorn {
class cmd_line_parser;
}
namespace vorn::windows::impl {
struct async_context_base;  // UI thread id and cancellation node of the main window
}
namespace vorn::ui {
struct balloon_params;  // the balloon's content, as the balloon control defines it
}

// An icon handle with one owner; destroys the icon it holds.
class owned_icon {
 public:
  owned_icon() noexcept = default;
  explicit owned_icon(HICON icon) noexcept : icon_(icon) {}
  owned_icon(owned_icon&& other) noexcept : icon_(other.release()) {}
  // Inline so that an extension passes icons without linking the shell's libraries.
  owned_icon& operator=(owned_icon&& other) noexcept {
    if (this != &other) {
      HICON previous = icon_;
      icon_ = other.release();
      if (previous) DestroyIcon(previous);
    }
    return *this;
  }
  owned_icon(const owned_icon&) = delete;
  owned_icon& operator=(const owned_icon&) = delete;
  ~owned_icon() {
    if (icon_) DestroyIcon(icon_);
  }

  HICON get() const noexcept { return icon_; }
  HICON release() noexcept {
    HICON icon = icon_;
    icon_ = nullptr;
    return icon;
  }
  explicit operator bool() const noexcept { return icon_ != nullptr; }

 private:
  HICON icon_ = nullptr;
};

// How a restart closes the application.
struct restart_flags {
  bool forced = false;    // the close is not stopped by an open Settings dialog
  bool deferred = false;  // the question and the close run later, posted to the UI thread
};

// The flag that says whether a balloon is still to be shown; the caller and the balloon own it
// together, so a settings reload that drops the caller's record cannot leave the balloon with a
// dangling flag. The balloon's "do not display" link sets it to false.
using balloon_show_flag = std::shared_ptr<bool>;

// Service ids of the find and go-to features, answered by an extension that offers them.
inline constexpr std::uint32_t find_parameters_request = 0xA47CC7A9u;
inline constexpr std::uint32_t find_result_report = 0xB500924Fu;
inline constexpr std::uint32_t goto_dialog_request = 0xDF6A0C4Cu;

// The three values a go-to request carries, handed to the handler as one record.
struct goto_dialog_args {
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
  std::uintptr_t third = 0;
};

struct ISite : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{BA8D7870-B0FC-485B-9582-F632BA8FBE27}");

  virtual DWORD ui_thread_id() = 0;
  // The settings store's full registry key path, null-terminated, ending with a backslash.
  virtual const char16_t* registry_path() = 0;
  virtual std::u16string registry_path_copy() = 0;
  virtual std::u16string registry_path_copy2() = 0;  // the same operation a second time
  virtual const std::u16string& program_folder() = 0;
  virtual const char16_t* product_name_text() = 0;
  virtual const std::u16string& product_name() = 0;

 protected:
  ~ISite() = default;
};

struct ISiteUI : vorn::com::details::extends<ISite> {
  static constexpr IID iid = make_guid("{030BB5B6-86E5-4A9F-8D1B-C19728ABEF9E}");

  // An empty caption means the name.
  virtual void set_product_name(std::u16string name, std::u16string caption) = 0;
  virtual void set_big_icon(owned_icon icon) = 0;
  // Starts the update check with the manifest address as the "cfuMode" setting allows.
  virtual void start_update_check(std::u16string_view manifest_address) = 0;
  virtual const std::u16string& reserved_text() = 0;  // always empty
  // Components may register options on it during initialise.
  virtual vorn::cmd_line_parser& command_line_options() = 0;
  virtual vorn::windows::impl::async_context_base* get_async_context() = 0;
  virtual void close_main_window(bool forced) = 0;
  virtual HWND main_hwnd() = 0;
  // Null, false or 0 when no extension answers.
  virtual void* find_parameters() = 0;
  virtual bool report_find_result(std::int32_t result) = 0;
  virtual std::uint64_t show_goto_dialog(std::uintptr_t first, std::uintptr_t second,
                                         std::uintptr_t third) = 0;
  // False without showing when the flag is null or false; a null owner means the main window.
  virtual bool show_balloon(balloon_show_flag show_flag, HWND owner, vorn::ui::balloon_params&& params) = 0;
  virtual void close_balloon() = 0;
  // An empty question restarts without asking.
  virtual void restart(std::u16string question, restart_flags flags) = 0;
  // False only when the user declined; the new language takes effect at the next start.
  virtual bool set_language(HWND owner, std::u16string code, bool silent) = 0;
  // Runs `callable` when the window is idle and no modal section is open; the caller keeps the
  // callable alive until it has run. `cancelled` is set when it runs because the window closes.
  virtual void run_when_idle(std::function<void()>& callable, bool* cancelled) = 0;
  virtual void enter_modal_section() = 0;
  virtual void leave_modal_section() = 0;
  // A null owner means the main window, an empty caption the product name.
  virtual std::int32_t message_box(HWND owner, std::u16string_view text,
                                   const vorn::ui::message_box_options& options) = 0;

 protected:
  ~ISiteUI() = default;
};
