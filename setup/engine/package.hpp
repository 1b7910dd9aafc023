// The installation package: its properties, components, features and source archive, loaded
// from a package folder ("config.ini", "icon.png", the licence and "{SourceID}.7z"), and the
// operation the loading decides from what is installed and what the system offers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/com_ptr.hpp"
#include "platform/base/guid.hpp"
#include "platform/gfx/wic_imaging.hpp"
#include "quarn/future.hpp"
#include "setup/engine/archive.hpp"
#include "setup/engine/command_line.hpp"
#include "setup/engine/component.hpp"
#include "setup/engine/feature.hpp"
#include "setup/engine/ini_file.hpp"
#include "setup/engine/named_mutexes.hpp"
#include "setup/engine/properties.hpp"
#include "setup/engine/registry_key.hpp"
#include "setup/engine/run_folder.hpp"
#include "setup/engine/setup_ui.hpp"
#include "setup/engine/version.hpp"

namespace setup {

// One stage of the loading that others wait for: completed once, with S_OK or a failure.
class loading_state {
 public:
  // False when the state was completed already.
  bool complete(HRESULT hr);
  // Blocks until completed; returns its result.
  HRESULT wait() const;
  std::optional<HRESULT> result() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::optional<HRESULT> result_;
};

// The package's source archive, extracted into a private folder: whole, in the background from
// the start; or only the files the operation reads, when it waits for them (an uninstall or a
// change, which read the package kept beside the product where it is).
class package_source {
 public:
  enum class extraction {
    whole,
    needed_only,
    deferred,  // the elevated worker extracts it
  };

  // Takes "<package folder>/{SOURCEID}.7z" (or the region of `archive` given).
  package_source(const GUID& id, const std::filesystem::path& archive, archive_region region, extraction how);
  // Cancels and waits for the extraction, then removes its folder.
  ~package_source();
  package_source(const package_source&) = delete;
  package_source& operator=(const package_source&) = delete;

  const GUID& id() const { return id_; }
  const std::filesystem::path& archive() const { return archive_; }
  // When the archive stays in the program the run started from (`archive()` is then that file):
  // its bytes' region there.
  const std::optional<archive_region>& kept_region() const { return kept_region_; }
  void set_kept_region(const archive_region& region) { kept_region_ = region; }
  const std::filesystem::path& folder() const { return folder_.path(); }
  bool deferred() const { return how_ == extraction::deferred; }
  // Names a file below `folder()` that the operation reads, before it waits for the extraction.
  void need(const std::filesystem::path& file);
  // Blocks until the extraction ends; throws its failure (an extraction that fails fails here,
  // before the operation changes anything).
  void wait_extracted();

 private:
  quarn::details::future<> extract(archive_region region, entry_filter wanted);

  GUID id_;
  std::filesystem::path archive_;
  archive_region region_;
  std::optional<archive_region> kept_region_;
  run_folder folder_;
  extraction how_;
  std::set<std::string, std::less<>> needed_;
  std::atomic<bool> cancel_{false};
  std::optional<quarn::details::future<>> extraction_;
};

// Folder paths compared by their lower-cased text (a parent sorts before its sub-folders).
struct folder_order {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

class package {
 public:
  // Runs an operation of the package with a UI: the install engine in this process, or the
  // elevated worker.
  using operation_runner = std::function<quarn::details::future<>(package&, setup_ui&)>;

  static inline const std::u16string uninstall_root =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

  explicit package(setup_command_line& command_line);
  ~package();
  package(const package&) = delete;
  package& operator=(const package&) = delete;

  // Loads the package folder on the thread pool; the future fails with the loading's failure
  // (and every state not yet completed fails with it).
  quarn::details::future<> load(std::filesystem::path folder, bool interactive);
  // The same on the calling thread; throws the failure.
  void load_now(const std::filesystem::path& folder, bool interactive);

  loading_state config_loaded, checks_done, icon_loaded, fully_loaded;

  setup_command_line& command_line() { return command_line_; }
  const std::filesystem::path& folder() const { return folder_; }
  const version_t& version() const { return version_; }
  // The installed version, when an installed copy was found.
  const std::optional<version_t>& installed_version() const { return installed_version_; }
  bool is_portable() const { return command_line_.portable; }
  // An uninstall whose loading finished an interrupted run of the product, after which nothing
  // was installed: the loading stopped (E_ABORT) after saying so, and the run succeeded.
  bool uninstalled_while_loading() const { return uninstalled_while_loading_; }
  std::uint64_t setup_files_size() const { return setup_files_size_; }

  std::u16string get_property(std::u16string_view name, bool path) const;
  void set_property(std::u16string_view name, std::u16string_view value);
  void remove_property(std::u16string_view name);
  std::u16string expand(std::u16string_view text, bool path) const;
  property_map properties() const;

  component_t* find_component(std::u16string_view name);
  const std::vector<std::unique_ptr<component_t>>& components() const { return components_; }
  feature_t* feature_root() const { return features_.root.get(); }
  feature_t* find_feature(const GUID& id) const { return features_.find(id); }
  feature_tree& features() { return features_; }
  std::vector<std::u16string> feature_set_names() const;
  void select_feature_set(std::size_t index);
  package_source* main_source() const { return source_.get(); }

  // The decoded "icon.png" of an interactive loading (taken once), or null.
  tess::com_ptr<IWICBitmapFrameDecode> take_icon();

  // Runs the loaded operation: with `fetch` (the elevated worker) the properties are first
  // replaced by the UI's; a per-machine operation without root goes to `elevated`, every other
  // to `in_process`.
  quarn::details::future<> run(setup_ui& ui, bool fetch);
  void set_runners(operation_runner in_process, operation_runner elevated);

  // Folders the operation creates (or removes), in folder order; a path already listed keeps
  // its first force flag; with `skip_existing` a folder that exists is not listed.
  void add_folder(const std::u16string& path, bool skip_existing, bool force);
  const std::map<std::u16string, bool, folder_order>& folders() const { return folders_; }

  // Adjusts the folder properties and feature states for the operation about to run.
  void prepare_operation();
  // Removes STARTMENU when the first start-menu feature (pre-order) is not selected.
  void apply_startmenu_feature();
  // Removes the condition properties of every feature below `f` that is not selected.
  void remove_unselected_conditions(feature_t& f);

  // Lets another setup run (the uninstaller of another product or of the previous version).
  void release_instance_mutex() { instance_mutex_.reset(); }

  // The licence text's bytes ("EULA", else "eula.rtf", a plain name in the package folder);
  // empty when unreadable.
  std::string eula_text() const;

  // Whether a silent run may replace the decided operation by `type`: install needs no
  // installed copy, upgrade (and removal first) an older one, change and uninstall the same.
  bool type_agrees(std::int32_t type) const;

  // Where the archive is read from when it is not "{SourceID}.7z" in the folder: the package
  // appended to setup itself.
  void set_archive_override(std::filesystem::path file, archive_region region);
  // Puts the source archive that stays in the program into the package folder, for a process
  // that reads only the folder (the elevated worker).
  HRESULT place_archive_in_folder();

  // The folder properties (SYSDIR … STARTMENU_BASE) for this system and `machine`.
  void prepare_folder_properties();
  void set_desktop_folder();
  void set_start_menu_base();

 private:
  void insert_property(std::u16string_view name, std::u16string_view value);  // keeps an existing one
  // Whether the run is per machine, or finds the product installed for all users only.
  bool would_touch_machine_installation() const;
  void find_installed_copy(bool& nothing_to_uninstall);
  void read_upgrade_state();
  void check_os_requirements();
  void check_running_application();
  void check_running_instance();
  void open_package_source();
  void read_state(bool add_missing);
  HRESULT decode_icon();

  setup_command_line& command_line_;
  std::filesystem::path folder_;
  mutable std::mutex properties_mutex_;
  property_map properties_;
  version_t version_;
  std::optional<version_t> installed_version_;
  bool uninstalled_while_loading_ = false;
  std::uint64_t setup_files_size_ = 0;
  ini_file config_;
  std::vector<std::unique_ptr<component_t>> components_;
  feature_tree features_;
  std::unique_ptr<package_source> source_;
  std::optional<std::pair<std::filesystem::path, archive_region>> archive_override_;
  GUID source_id_{};
  registry_key entry_key_;
  std::unique_ptr<named_mutex_holder> instance_mutex_;
  tess::com_ptr<IWICBitmapFrameDecode> icon_;
  std::map<std::u16string, bool, folder_order> folders_;
  operation_runner in_process_, elevated_;
};

// Whether an AppID may name an Uninstall entry: not empty, no "\" or "/".
bool is_valid_app_id(std::u16string_view id);

}  // namespace setup
