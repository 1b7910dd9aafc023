// What the update check needs of the main window: its cancellation, the UI thread's readiness,
// the message box, the settings it reads and writes, and closing or restarting the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vorn/core/net/update_manifest.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/message_box.hpp"

namespace vintrop::update {

inline constexpr std::int32_t IDYES = 6;
inline constexpr std::int32_t IDNO = 7;

class update_owner {
 public:
  virtual ~update_owner() = default;

  // The update check's cancellation source (not the window's own); the check and its downloads
  // observe it.
  virtual quarn::details::cancellation_source cancellation() = 0;
  // The online language list's refresh's cancellation source: cancelled with the window, not when
  // the user declines an upgrade.
  virtual quarn::details::cancellation_source refresh_cancellation() = 0;
  // Complete on the UI thread once the main window's user interface is ready, and once the UI
  // thread is idle; fail with operation_cancelled when the wait is cancelled.
  virtual quarn::details::future<> wait_ui_ready() = 0;
  virtual quarn::details::future<> wait_ui_idle() = 0;

  // The shell's message box (UI thread): the text is markup; an empty caption means the product
  // name; with the check box enabled and its flag already off it answers the suppressed result
  // without showing anything.
  virtual std::int32_t message_box(std::u16string_view text,
                                   const vorn::ui::message_box_options& options) = 0;
  virtual std::u16string product_name() = 0;
  // The catalog the texts are translated with (null: English).
  virtual const vorn::string_catalog* catalog() = 0;
  // The notices the user can turn off (the live settings record).
  virtual vorn::settings::notification_props& notices() = 0;

  // Stores the promotion as the settings' "promo" member.
  virtual void store_promo(const vorn::update_promo& promo) = 0;
  // Publishes, on the UI thread, that the list of online languages has changed.
  virtual void publish_online_languages_changed() = 0;
  // Whether the Language settings page has started its own refresh of the online list.
  virtual bool language_page_refreshed() = 0;
  // Opens the Settings dialog on its "Language" page.
  virtual void show_language_settings() = 0;
  // Restarts the program after the question (empty: none); deferred runs it later on the UI thread.
  virtual void restart(std::u16string question, bool forced, bool deferred) = 0;
  // Closes the main window (posts WM_CLOSE).
  virtual void close_main_window() = 0;
};

}  // namespace vintrop::update
