// The Language page: the product language among the installed packs, downloads of packs from the
// online list (on the pool; a closing page cancels and never waits), the link to the online
// language page, and the folder downloaded packs go to. A changed language takes effect after
// a restart, which the page offers when its window goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vintrop/settings_ui/basic_settings_page.hpp"
#include "vintrop/settings_ui/page_host.hpp"
#include "vintrop/settings_ui/rc/storage_pages.rh"
#include "vorn/core/base/services/scoped_registration.hpp"
#include "vorn/core/text/localization.hpp"
#include "vorn/ui/dialogs/hyperlink.hpp"
#include "vorn/ui/text/richview.hpp"

namespace vorn::settings {

class settings_store;

inline constexpr vorn::services::service_id online_languages_updated = 0x2A1EE47E;
inline constexpr vorn::services::service_id online_list_refresh_request = 0x8B904F49;
inline constexpr vorn::services::service_id languages_changed = 0x0C14CA43;

// Set by each Refresh of the page; the shell's start-up suggestion of a pack then stays quiet.
extern std::atomic<bool> language_refresh_requested;

// The online language page: the maker's web address (a build setting) and its fixed path.
std::u16string language_online_url();

// The credits view's text for one online entry: empty without credits, else a bold heading and
// one line per translator, names and e-mails escaped.
std::u16string credits_markup(const vorn::language_entry& entry, const vorn::string_catalog* catalog);

class language_page
    : public basic_settings_page<
          language_page, IDD_LANGUAGE_PAGE,
          vorn::params::value_impl<vorn::layout::tags::localized_multiline_controls, std::uint64_t, 1>,
          vorn::params::value_impl<vorn::layout::tags::variable_count, std::uint64_t, 1>> {
 public:
  static constexpr page_identity identity{u"Language", user_interface_group};

  language_page(vorn::string_catalog* catalog, settings_store& store, page_host host);
  ~language_page() override;

  std::u16string get_title() override;
  bool validate() override;
  bool apply() override;
  void cancel() override;

  // For tests: the running or last download.
  const quarn::details::future<>& download_task() const noexcept { return download_task_; }
  const std::vector<vorn::language_entry>& installed() const noexcept { return installed_; }
  const std::vector<vorn::language_entry>& online() const noexcept { return online_; }
  vorn::ui::richview* credits_view() const noexcept { return credits_.get(); }

 private:
  struct liveness;
  friend quarn::details::future<> finish_download(std::shared_ptr<liveness>, std::uint64_t,
                                                  quarn::details::future<>, DWORD);

  void initialise();
  void destroyed();
  void fill_lists();
  void request_refresh();
  void start_download();
  void download_succeeded();
  void on_item_changed(const void* notification);
  void browse();
  bool store_folder();
  std::u16string folder_text() const;
  std::u16string text(std::uint32_t id, std::u16string_view english) const;

  settings_store& store_;
  page_host host_;
  quarn::details::cancellation_source cancel_;
  std::vector<vorn::language_entry> installed_;
  std::vector<vorn::language_entry> online_;
  std::u16string initial_language_;
  std::u16string initial_folder_;
  vorn::services::scoped_registration updated_handler_;
  HWND combo_ = nullptr;
  HWND list_ = nullptr;
  vorn::ui::hyperlink link_;
  std::unique_ptr<vorn::ui::richview> credits_;
  quarn::details::future<> download_task_;
  std::uint64_t download_generation_ = 0;
  // What a download's continuation may still reach; cleared when the window goes.
  std::shared_ptr<liveness> alive_;
};

}  // namespace vorn::settings
