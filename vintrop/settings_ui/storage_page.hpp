// The settings storage page: where the settings live (the registry, the portable file beside the
// program, or a settings file of the user's choice) and the export, import and reset of the
// whole configuration. A new location is written as soon as the page is applied; the old
// portable file goes only after that write succeeded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "vintrop/settings_ui/basic_settings_page.hpp"
#include "vintrop/settings_ui/page_host.hpp"
#include "vintrop/settings_ui/rc/storage_pages.rh"

namespace vorn::settings {

class settings_store;

// Whether a file can be made in `folder`: a file of a unique name is created and removed again.
bool folder_is_writable(const std::filesystem::path& folder);

class storage_page : public basic_settings_page<storage_page, IDD_STORAGE_PAGE> {
 public:
  static constexpr page_identity identity{u"Settings Page", misc_group};

  enum location : std::int32_t { registry = 0, portable = 1, external = 2 };

  storage_page(vorn::string_catalog* catalog, settings_store& store, page_host host);

  std::u16string get_title() override;
  bool validate() override;
  bool apply() override;

 private:
  void initialise();
  void destroyed();
  void read_controls();
  void write_controls();
  void enable_path_controls();
  void browse();
  void export_settings();
  void import_settings();
  void reset_settings();
  // Writes the settings to the location now in force; false (after telling the user) on failure.
  bool save_now();
  bool import_external_file();
  void show_file_error(bool creating, const std::u16string& path, HRESULT hr);
  std::u16string text(std::uint32_t id, std::u16string_view english) const;

  settings_store& store_;
  page_host host_;
  std::int32_t choice_;
  const std::int32_t choice_at_open_;
  std::u16string path_;
  const std::u16string path_at_open_;
  // The settings were written to (or read from) the location chosen on this page.
  bool new_location_written_ = false;
};

}  // namespace vorn::settings
