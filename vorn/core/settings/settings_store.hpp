// The settings store: the process's root settings record, loaded at start from one of three
// places (a portable file beside the program, an external file named in the registry, or the
// registry key "Software\QVX Software\<product>\<major>") and written back at exit.
//
// Saves never leave the user with less than they had: files are replaced atomically; a
// registry save writes the new record into a staging key first, and only then, in one registry
// change, turns the current key into the "-Backup" twin and the staging key into the current
// one. Saves of several processes take turns under a lock. A settings file that failed to load
// is copied aside (".invalid") before a save writes over it.
//
// Errors: the members throw (std::system_error with a Win32 code, load_exception for a record
// that cannot be read); load_settings_file and save_settings_file, which COM callers use, return
// HRESULTs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/registry/registry.hpp"
#include "vorn/core/settings/root_component.hpp"

namespace vorn::settings {

struct product_version {
  std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
};

// Why the last load did not give all the stored settings.
struct load_failure {
  std::filesystem::path file;  // empty for the registry (but its hive file when that failed)
  std::u16string message;
  std::u16string location;
  // The Win32 error when the stored settings could not be read at all; they are then never
  // written over by this process's saves.
  DWORD error = 0;
  // A settings text with values that could not be read, stored settings that could not be read
  // at all, or the registry's hive found damaged or no hive.
  enum kind_t : std::uint8_t { bad_text, unread, damaged_hive } kind = bad_text;
  // The registry's hive was damaged or no hive: `lost_records` of it could not be read and the
  // file was kept aside under `kept_as` (empty when it could not be; `error` then says why).
  std::uint64_t lost_records = 0;
  std::filesystem::path kept_as{};
  // The hive's header was damaged; the records after it were read.
  bool damaged_header = false;
};

// While the settings live in the portable file, the process keeps HKEY_CURRENT_USER beside it,
// in "registry" of the program folder, so that a portable run writes nothing into the home.
class settings_store {
 public:
  settings_store();
  ~settings_store();
  settings_store(const settings_store&) = delete;
  settings_store& operator=(const settings_store&) = delete;

  // Product identity (from the program's version information) and the program folder.
  void configure(std::u16string product_name, product_version version, std::filesystem::path program_folder);

  root_component& root() noexcept { return root_; }
  const product_version& version() const noexcept { return version_; }
  const std::u16string& product_key_name() const noexcept { return product_key_name_; }
  // "Software\QVX Software\<product>\<major>\" (ends with a backslash).
  const std::u16string& full_key_path() const noexcept { return full_key_path_; }
  const std::filesystem::path& program_folder() const noexcept { return program_folder_; }
  std::filesystem::path portable_settings_path() const { return program_folder_ / "portable.qvxset"; }
  const std::filesystem::path& temp_folder() const noexcept { return temp_folder_; }
  void set_reset(bool reset) noexcept { reset_ = reset; }

  // Loads the root record; true when valid stored settings were read ("version" 1). The early
  // load (before the main window) drops the items and starts the backup-key cleanup.
  bool load_app_settings(bool early);
  // Writes the root record to its location unless the don't-save flag is set or the stored
  // settings could not be read (stored_settings_unread). Throws
  // std::system_error when the record could not be written (ERROR_TIMEOUT when another process
  // kept the save lock too long); what was stored stays.
  void save_app_settings();
  // Writes default settings at the location in force (the in-memory record is not touched).
  void reset_stored_settings();
  // Replaces the record by an imported settings text, keeping the local storage location,
  // external file, temporary-folder override and language-pack folder; saves it and stops
  // further saves. Throws load_exception for a text that is not a settings record.
  void import_configuration(std::string_view json_text);

  // Deletes the "-Backup" key; runs on the thread pool.
  void start_backup_key_cleanup();
  void delete_backup_key();

  // Prepares "<temp>/<product> <major>.<minor:02>" (after applying "tempFolderOverride" to
  // TMP; without TMP/TMPDIR the user's private temporary folder); made 0700. When it cannot be
  // created or is not safely this user's own (a link, another user's or writable by others, or in
  // a shared parent without the sticky bit), shows why (show_critical_error) and throws
  // std::system_error.
  std::filesystem::path init_temp_folder(std::u16string_view product_name, std::uint32_t major,
                                         std::uint32_t minor);
  // At the end of the program: the folder made in the user's private temporary folder goes when it
  // is empty and no other process of the product holds it, and the private folder when it is
  // empty then.
  void release_temp_folder();

  // Why the last load read nothing, or the first value of a settings file it could not read
  // (the values it could read are in force).
  const std::optional<load_failure>& last_load_failure() const noexcept { return last_failure_; }
  // The user's hive as the first load found it when it could not be read whole: damaged records
  // skipped, or no hive at all; either way kept aside and a sound one written.
  const std::optional<load_failure>& hive_failure() const noexcept { return hive_failure_; }
  // The stored settings could not be read (another process kept the save lock, a file or the
  // hive could not be read): saves leave them as they are until a later load reads them.
  bool stored_settings_unread() const noexcept { return unread_; }
  // The file the settings are saved to: the portable or external file, or the registry's hive.
  std::filesystem::path storage_file() const;

  // Stored names of members the last registry save refused because the registry cannot keep
  // them (too long, or equal to a sibling's but for case); the rest of the record was saved.
  const std::vector<std::u16string>& last_save_refused_names() const noexcept { return refused_names_; }

  // How long a save waits for another process's save to end, and a load (a load after one that
  // timed out does not wait).
  void set_save_lock_timeout(std::chrono::milliseconds timeout) noexcept { save_lock_timeout_ = timeout; }
  void set_load_lock_timeout(std::chrono::milliseconds timeout) noexcept { load_lock_timeout_ = timeout; }
  // Temporary files of interrupted writes of a settings file this old are removed by its next save.
  void set_stale_temp_age(std::chrono::seconds age) noexcept { stale_temp_age_ = age; }

  // Where background work goes (the thread pool by default; tests run it inline).
  std::function<void(std::function<void()>)> run_in_background;
  // Shows the text of a temporary folder that cannot be used (a "Critical Error" message box
  // without owner by default; tests record it).
  std::function<void(const std::u16string& text)> show_critical_error;

 private:
  // Loads a settings file into the root, remembering why it failed.
  void load_file(const std::filesystem::path& path);
  // The same for a file found at a location; false when there is no file.
  bool load_file_at(const std::filesystem::path& path, std::int32_t location,
                    const std::u16string& external_file);
  void load_from_location(bool early);
  // At the first load: the user's hive read whole, or set right and the damage remembered.
  void check_hive();
  std::filesystem::path save_lock_file() const;
  void save_file(const std::filesystem::path& path, const root_component& record);
  void save_registry(const root_component& record);
  void delete_settings_key();
  void write_pointer_record();
  // Moves HKEY_CURRENT_USER beside the program while the location in force is the portable
  // file, and back into the configuration folder when it is not.
  void keep_user_registry_with_settings();

  root_component root_;
  product_version version_;
  std::u16string base_path_ = u"Software\\QVX Software\\";
  std::u16string product_key_name_;
  std::u16string full_key_path_;
  std::u16string backup_key_name_;
  std::filesystem::path program_folder_;
  std::filesystem::path temp_folder_;
  tess::unique_fd temp_folder_lock_;  // the folder in the private one, held with a shared flock
  bool reset_ = false;
  std::optional<load_failure> last_failure_;
  std::optional<load_failure> hive_failure_;
  bool hive_checked_ = false;
  bool user_registry_beside_program_ = false;
  bool unread_ = false;
  bool load_lock_timed_out_ = false;
  std::optional<std::filesystem::path> unreadable_file_;
  std::vector<std::u16string> refused_names_;
  std::chrono::milliseconds save_lock_timeout_{30000};
  std::chrono::milliseconds load_lock_timeout_{5000};
  std::chrono::seconds stale_temp_age_{60};
};

// The process-wide store.
settings_store& the_settings_store();

// A settings file into `root` (merge): S_OK, S_FALSE for an empty file, E_INVALIDARG for text
// that is not a settings record, or the read error.
HRESULT load_settings_file(const std::filesystem::path& path, root_component& root,
                           load_failure* failure = nullptr);
// The root record as a settings file, replaced atomically.
HRESULT save_settings_file(const std::filesystem::path& path, const root_component& root);

}  // namespace vorn::settings
