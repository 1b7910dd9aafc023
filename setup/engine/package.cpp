// Loading a package and deciding its operation.
#include "setup/engine/package.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include "platform/base/environment.hpp"
#include "platform/base/mutex.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/utf.hpp"
#include "platform/shell/known_folders.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/message_box.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/install_engine.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/message_box.hpp"
#include "setup/engine/operation_queues.hpp"
#include "setup/engine/os_version.hpp"
#include "setup/engine/payload.hpp"

namespace setup {
namespace {

using quarn::details::throw_hresult;
constexpr HRESULT not_found = HRESULT_FROM_WIN32(1168);
constexpr std::u16string_view instance_mutex_name =
    u"Global\\Ondrla_Running_{EFD1CC5A-81C8-4BD5-95BB-79A1A53D87B4}";

std::u16string folder_text(const std::optional<std::filesystem::path>& p) {
  if (!p) return {};
  std::u16string s = tess::utf8_to_utf16(p->string());
  if (!s.empty() && s.back() != u'/') s.push_back(u'/');
  return s;
}

// Why the lock could not be made in `folder` when the lock layer says only "denied" or "not
// found": a folder that passes the lock layer's check (or a missing one, whose nearest existing
// parent) that this user may not write in names that reason, else the folder itself is at fault.
std::u16string lock_folder_failure(const std::filesystem::path& folder, DWORD error) {
  const std::u16string unusable =
      u"it must be a folder of this user that no one else may enter, not a link. Remove it and run Setup "
      u"again.";
  if (error != ERROR_ACCESS_DENIED && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    return failure_text(HRESULT_FROM_WIN32(error));
  std::filesystem::path where = folder;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return unusable;
  } else {
    while (::lstat(where.c_str(), &info) != 0 && where.has_relative_path()) where = where.parent_path();
  }
  if (::access(where.c_str(), W_OK | X_OK) == 0) {
    return error == ERROR_ACCESS_DENIED ? unusable : failure_text(HRESULT_FROM_WIN32(error));
  }
  const std::u16string place = where == folder ? u"it" : u"the folder \"" + where.u16string() + u"\"";
  if (errno == EROFS) return place + u" is on a read-only file system.";
  if (errno == EACCES) return u"this user may not make files in " + place + u" (permission denied).";
  return failure_text(hresult_from_errno(errno));
}

// The lock that keeps a second setup from running cannot be made: says where and why.
void report_unusable_lock_folder(DWORD error) {
  const std::filesystem::path folder = tess::own_mutex_folder_path();
  const std::u16string text = u"Setup cannot keep its lock in the folder \"" + folder.u16string() + u"\": " +
                              lock_folder_failure(folder, error);
  show_message_box(nullptr, text, u"Setup Error", MB_OK | MB_ICONERROR);
}

// The first of the user's folders that setup records or writes whose name is no UTF-8 text (which
// the properties could not carry unchanged), with its name's other bytes as "\xNN".
std::optional<std::u16string> folder_without_utf8_name() {
  using tess::known_folder;
  for (const known_folder which : {known_folder::data_home, known_folder::config_home,
                                   known_folder::state_home, known_folder::desktop}) {
    const auto folder = tess::known_folder_path(which);
    if (!folder) continue;
    const std::string& name = folder->native();
    if (tess::utf16_to_utf8(tess::utf8_to_utf16(name)) == name) continue;
    std::u16string shown;
    for (const char c : name) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
      shown += static_cast<unsigned char>(c) < 0x80 ? std::u16string(1, char16_t(c))
                                                    : tess::utf8_to_utf16(escaped);
    }
    return shown;
  }
  return std::nullopt;
}

std::uint64_t size_of_file(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

}  // namespace

bool is_valid_app_id(std::u16string_view id) {
  return !id.empty() && id.find(u'\\') == std::u16string_view::npos &&
         id.find(u'/') == std::u16string_view::npos;
}

// loading_state

bool loading_state::complete(HRESULT hr) {
  std::lock_guard lock(mutex_);
  if (result_) return false;
  result_ = hr;
  done_.notify_all();
  return true;
}

HRESULT loading_state::wait() const {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return result_.has_value(); });
  return *result_;
}

std::optional<HRESULT> loading_state::result() const {
  std::lock_guard lock(mutex_);
  return result_;
}

// package_source

package_source::package_source(const GUID& id, const std::filesystem::path& archive, archive_region region,
                               extraction how)
    : id_(id), archive_(archive), region_(region), how_(how) {
  if (how_ == extraction::deferred) return;
  folder_ = run_folder::make();
  if (how_ == extraction::whole) extraction_.emplace(extract(region_, {}));
}

package_source::~package_source() {
  cancel_ = true;
  if (extraction_) quarn::details::wait_for_future(*extraction_);
  folder_.remove();
}

quarn::details::future<> package_source::extract(archive_region region, entry_filter wanted) {
  co_await quarn::details::resume_on_thread_pool{};
  const auto result = extract_7z_archive(archive_, folder_.path(), &cancel_, region, {}, wanted);
  if (result.hr < 0) throw_hresult(result.hr);
}

void package_source::need(const std::filesystem::path& file) {
  if (how_ == extraction::needed_only && !extraction_)
    needed_.insert(file.lexically_relative(folder_.path()).generic_string());
}

void package_source::wait_extracted() {
  if (how_ == extraction::needed_only && !extraction_)
    extraction_.emplace(
        extract(region_, [needed = needed_](std::string_view name) { return needed.contains(name); }));
  if (!extraction_) return;
  quarn::details::wait_for_future(*extraction_);
  extraction_->get();
}

// package

package::package(setup_command_line& command_line) : command_line_(command_line) {
  auto not_built = [](package&, setup_ui&) -> quarn::details::future<> {
    throw_hresult(E_NOTIMPL);
    co_return;
  };
  elevated_ = not_built;
  in_process_ = run_engine_in_process;
}

bool folder_order::operator()(const std::u16string& a, const std::u16string& b) const {
  return tess::ascii_icompare(a, b) < 0;
}

HRESULT package::decode_icon() {
  std::vector<std::byte> bytes;
  try {
    bytes = read_whole_file(folder_ / "icon.png", 16u << 20);
  } catch (const quarn::details::hresult_error& e) {
    return e.hresult();
  }
  tess::com_ptr<IWICImagingFactory> factory;
  tess::com_ptr<IWICStream> stream;
  tess::com_ptr<IWICBitmapDecoder> decoder;
  tess::com_ptr<IWICBitmapFrameDecode> frame;
  HRESULT hr = tess::gfx::create_imaging_factory(factory.put());
  if (hr >= 0) hr = factory->CreateStream(stream.put());
  if (hr >= 0)
    hr = stream->InitializeFromMemory(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  if (hr >= 0)
    hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.put());
  if (hr >= 0) hr = decoder->GetFrame(0, frame.put());
  if (hr >= 0) icon_ = std::move(frame);
  return hr;
}

tess::com_ptr<IWICBitmapFrameDecode> package::take_icon() { return std::move(icon_); }

void package::set_runners(operation_runner in_process, operation_runner elevated) {
  in_process_ = std::move(in_process);
  elevated_ = std::move(elevated);
}

quarn::details::future<> package::run(setup_ui& ui, bool fetch) {
  co_await quarn::details::resume_on_thread_pool{};
  if (const HRESULT hr = fully_loaded.wait(); hr != S_OK) throw_hresult(hr);
  if (fetch) {
    // Only the user's choices cross: the worker keeps its own folders and identity.
    apply_worker_properties(*this, co_await ui.get_properties());
  }
  if (command_line_.machine && !IsUserAnAdmin())
    co_await elevated_(*this, ui);
  else
    co_await in_process_(*this, ui);
}

void package::add_folder(const std::u16string& path, bool skip_existing, bool force) {
  if (folders_.contains(path)) return;
  std::error_code ec;
  if (skip_existing && std::filesystem::exists(tess::utf16_to_utf8(path), ec)) return;
  folders_.emplace(path, force);
}

void package::prepare_operation() {
  set_desktop_folder();
  set_start_menu_base();
  feature_t* root = features_.root.get();
  switch (command_line_.operation) {
    case install:
      if (command_line_.portable) remove_property(u"STARTMENU");
      break;
    case upgrade:
      if (root)
        root->for_each([](feature_t& f) {
          f.requested = f.installed;
          f.installed = 0;
        });
      break;
    case uninstall:
      if (root) root->for_each([](feature_t& f) { f.requested = 0; });
      break;
    case remove_previous:
      if (root) root->for_each([](feature_t& f) { f.installed = 0; });
      break;
    default:
      break;
  }
}

void package::apply_startmenu_feature() {
  if (!features_.root) return;
  feature_t* first = nullptr;
  features_.root->for_each([&](feature_t& f) {
    if (!first && f.start_menu) first = &f;
  });
  if (first && !first->requested) remove_property(u"STARTMENU");
}

void package::remove_unselected_conditions(feature_t& f) {
  if (!f.requested)
    for (const auto& name : f.conditions) remove_property(name);
  for (auto& child : f.children) remove_unselected_conditions(*child);
}

package::~package() {
  // Sources first: each waits for its extraction.
  source_.reset();
  entry_key_.close();
  instance_mutex_.reset();
}

std::u16string package::get_property(std::u16string_view name, bool path) const {
  std::lock_guard lock(properties_mutex_);
  auto it = properties_.find(property_name(name));
  if (it == properties_.end()) return {};
  return expand_properties(properties_, it->second, path);
}

void package::set_property(std::u16string_view name, std::u16string_view value) {
  std::lock_guard lock(properties_mutex_);
  properties_[property_name(name)] = value;
}

void package::insert_property(std::u16string_view name, std::u16string_view value) {
  std::lock_guard lock(properties_mutex_);
  properties_.emplace(property_name(name), value);
}

void package::remove_property(std::u16string_view name) {
  std::lock_guard lock(properties_mutex_);
  properties_.erase(property_name(name));
}

std::u16string package::expand(std::u16string_view text, bool path) const {
  std::lock_guard lock(properties_mutex_);
  return expand_properties(properties_, text, path);
}

property_map package::properties() const {
  std::lock_guard lock(properties_mutex_);
  return properties_;
}

component_t* package::find_component(std::u16string_view name) {
  for (auto& c : components_)
    if (c->name == name) return c.get();
  return nullptr;
}

std::vector<std::u16string> package::feature_set_names() const {
  std::vector<std::u16string> names;
  for (const auto& s : features_.sets) names.push_back(s.name);
  return names;
}

namespace {

// Deselects a feature and its sub-features; required ones keep their state, and a feature that
// is not selected already ends the walk there.
void uncheck(feature_t& f) {
  if (!f.required) {
    if (!f.requested) return;
    f.requested = 0;
  }
  for (auto& child : f.children) uncheck(*child);
}

}  // namespace

void package::select_feature_set(std::size_t index) {
  if (index >= features_.sets.size()) return;
  for (feature_t* f : features_.sets[index].disable)
    if (f) uncheck(*f);
}

std::string package::eula_text() const {
  std::u16string name = get_property(u"EULA", false);
  if (name.empty()) name = u"eula.rtf";
  // A plain name inside the package folder only.
  if (name == u"." || name == u".." || name.find(u'/') != std::u16string::npos ||
      name.find(u'\\') != std::u16string::npos)
    return {};
  try {
    const auto bytes = read_whole_file(folder_ / tess::utf16_to_utf8(name), ini_file::max_size);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const quarn::details::hresult_error&) {
    return {};
  }
}

bool package::type_agrees(std::int32_t type) const {
  switch (type) {
    case install:
      return !installed_version_;
    case upgrade:
    case remove_previous:
      return installed_version_ && *installed_version_ < version_;
    case change_features:
    case uninstall:
      return installed_version_ && *installed_version_ == version_;
    default:
      return false;
  }
}

void package::set_archive_override(std::filesystem::path file, archive_region region) {
  archive_override_.emplace(std::move(file), region);
}

HRESULT package::place_archive_in_folder() {
  if (!source_ || !source_->kept_region()) return S_OK;
  const std::filesystem::path placed = folder_ / (format_guid(source_id_) + ".7z");
  std::error_code ec;
  if (std::filesystem::exists(placed, ec)) return S_OK;
  return copy_file_region(source_->archive(), *source_->kept_region(), placed);
}

void package::prepare_folder_properties() {
  set_property(u"SYSDIR", u"/usr/lib/");
  set_property(u"WINDIR", u"/usr/");
  std::error_code ec;
  const auto temp = tess::private_temp_folder(ec);
  if (!ec) set_property(u"TEMP", folder_text(temp));
  using tess::known_folder;
  set_property(u"PROGRAMFILES", folder_text(tess::known_folder_path(known_folder::program_files)));
  if (auto d = tess::known_folder_path(known_folder::data_home))
    set_property(u"LOCALAPPDATA", folder_text(d));
  if (auto d = tess::known_folder_path(known_folder::config_home)) set_property(u"APPDATA", folder_text(d));
  // No quick-launch bar here: an empty folder, which components must not resolve against "/".
  set_property(u"QUICKLAUNCH", u"");
  set_desktop_folder();
  if (get_property(u"INSTALLDIR", true).empty())
    set_property(u"INSTALLDIR", command_line_.machine ? u"$(INSTALLDIR_MACHINE)" : u"$(INSTALLDIR_USER)");
  // A folder given without its closing separator still holds what "$(INSTALLDIR)Setup" names.
  if (const std::u16string dir = get_property(u"INSTALLDIR", true);
      !dir.empty() && !dir.ends_with(u'/') && !dir.ends_with(u'\\'))
    set_property(u"INSTALLDIR", dir + u"/");
  set_start_menu_base();
}

void package::set_desktop_folder() {
  // The machine has no common desktop: machine runs put nothing on users' desktops.
  const auto desktop = tess::known_folder_path(tess::known_folder::desktop);
  if (!command_line_.machine) set_property(u"DESKTOP", folder_text(desktop));
  if (get_property(u"DESKTOP", true).size() < 3) set_property(u"DESKTOP", folder_text(desktop));
  if (get_property(u"DESKTOP", true).size() < 3) set_property(u"DESKTOP", u"$(INSTALLDIR)");
}

void package::set_start_menu_base() {
  if (!get_property(u"STARTMENU_BASE", true).empty()) return;
  const auto folder = tess::known_folder_path(command_line_.machine ? tess::known_folder::common_applications
                                                                    : tess::known_folder::applications);
  if (folder) set_property(u"STARTMENU_BASE", folder_text(folder));
}

quarn::details::future<> package::load(std::filesystem::path folder, bool interactive) {
  co_await quarn::details::resume_on_thread_pool{};
  load_now(folder, interactive);
}

void package::load_now(const std::filesystem::path& folder, bool interactive) {
  try {
    folder_ = folder;
    if (interactive) icon_loaded.complete(decode_icon());
    try {
      config_ = ini_file::read(folder_ / "config.ini");
    } catch (const quarn::details::hresult_error& e) {
      config_loaded.complete(e.hresult());
      throw;
    }
    for (const auto& [name, value] : command_line_.props) insert_property(name, value);
    const auto* configuration = config_.find(u"Configuration");
    if (!configuration) throw_hresult(not_found);
    source_id_ = parse_guid(configuration->get(u"SourceID")).value_or(GUID{});
    for (const auto& [key, value] : configuration->values()) insert_property(key, value);
    version_ = {configuration->get_number(u"MAJOR"), configuration->get_number(u"MINOR"),
                configuration->get_number(u"REVISION"), configuration->get_number(u"BUILD")};
    // Versions are stored in 16-bit parts; larger ones would read back as another version.
    if (!version_.fits_packed()) throw_hresult(E_INVALIDARG);

    // Folders whose names the run could not record are named before anything changes.
    if (const auto unusable = folder_without_utf8_name()) {
      show_message_box(
          nullptr,
          u"Setup cannot use the folder \"" + *unusable +
              u"\": its name is not UTF-8 text, which Setup needs to record it. Rename it, or run "
              u"Setup with HOME (or the XDG base folder variable) naming a folder whose name is.",
          u"Setup Error", MB_OK | MB_ICONERROR);
      throw_hresult(E_ABORT);
    }
    // Finishing or undoing an interrupted run is a run of its own: no second setup runs alongside.
    check_running_instance();
    // What is installed is read only after an interrupted run of the product is rolled back.
    std::string recovered;
    const std::string app_id = tess::utf16_to_utf8(get_property(u"AppID", false));
    if (const std::u16string refused = recover_interrupted_runs(app_id, recovered); !refused.empty()) {
      // A journal setup does not trust strands the product until the user mends it: said first.
      show_message_box(nullptr, refused, u"Setup Error", MB_OK | MB_ICONERROR);
      throw_hresult(E_ABORT);
    }
    // Root's journal is closed to us: root rolls an unfinished run back before a run that would
    // touch the machine's installation decides. A per-user run leaves the machine's run alone.
    bool rolled_back = !recovered.empty();
    if (!IsUserAnAdmin() && would_touch_machine_installation() && machine_run_may_be_unfinished(app_id)) {
      roll_back_machine_run_elevated(*this, app_id);
      rolled_back = true;
    }
    bool nothing_to_uninstall = false;
    find_installed_copy(nothing_to_uninstall);
    if (nothing_to_uninstall && rolled_back) {
      // The product went with the run just finished or undone: the uninstall has its result.
      uninstalled_while_loading_ = true;
      for (const bool machine : {false, true}) {
        try {
          remove_empty_bookkeeping(journal_folder(machine), machine, {});
        } catch (const std::exception&) {
          // No home folder: no records of this user's.
        }
      }
      show_message_box(nullptr,
                       get_property(u"ProductName", false) +
                           u" is not installed any more: Setup has finished an interrupted run of it.",
                       u"Setup", MB_OK | MB_ICONINFORMATION);
      throw_hresult(E_ABORT);
    }
    if (!get_property(u"AllUsersOnly", false).empty()) {
      command_line_.machine = 1;
      command_line_.all_users_only = true;
    }
    // The running-application check looks at the installation folder these properties name.
    prepare_folder_properties();
    if (!nothing_to_uninstall) {
      check_running_application();
      config_loaded.complete(S_OK);
    }
    check_os_requirements();
    checks_done.complete(S_OK);
    open_package_source();
    if (nothing_to_uninstall) {
      // Uninstalling what is not installed would remove the configured folders: refused.
      config_loaded.complete(E_INVALIDARG);
      throw_hresult(E_INVALIDARG);
    }
    const auto op = command_line_.operation;
    if (op == upgrade || op == change_features || op == uninstall)
      read_state(false);
    else if (op == remove_previous)
      read_state(true);
    setup_files_size_ = size_of_file(folder_ / "config.ini") + size_of_file(folder_ / "icon.png") +
                        size_of_file(folder_ / "setup") + (source_ ? size_of_file(source_->archive()) : 0);
    fully_loaded.complete(S_OK);
  } catch (...) {
    // Nobody may wait for ever: every stage not reached fails with the loading's failure.
    const HRESULT hr = hresult_of(std::current_exception());
    config_loaded.complete(hr);
    checks_done.complete(hr);
    icon_loaded.complete(hr);
    fully_loaded.complete(hr);
    throw_hresult(hr);  // failures without an HRESULT leave as E_FAIL (E_OUTOFMEMORY)
  }
}

bool package::would_touch_machine_installation() const {
  if (command_line_.machine || !get_property(u"AllUsersOnly", false).empty()) return true;
  // The installed copy decides as find_installed_copy does: the user's own one first.
  const std::u16string app_id = get_property(u"AppID", false);
  if (!is_valid_app_id(app_id)) return false;
  registry_key key;
  if (key.open(HKEY_CURRENT_USER, uninstall_root + app_id)) return false;
  return key.open(HKEY_LOCAL_MACHINE, uninstall_root + app_id);
}

void package::find_installed_copy(bool& nothing_to_uninstall) {
  const std::u16string app_id = get_property(u"AppID", false);
  if (is_valid_app_id(app_id)) {
    const std::u16string path = uninstall_root + app_id;
    if (entry_key_.open(HKEY_CURRENT_USER, path)) {
      command_line_.machine = 0;
      read_upgrade_state();
      return;
    }
    if (entry_key_.open(HKEY_LOCAL_MACHINE, path)) {
      command_line_.machine = 1;
      read_upgrade_state();
      return;
    }
  }
  if (command_line_.operation == uninstall) nothing_to_uninstall = true;
}

void package::read_upgrade_state() {
  const version_t installed =
      version_t::from_packed(entry_key_.number(u"QVX Setup Prop: VERSION").value_or(0));
  installed_version_ = installed;
  if (auto dir = entry_key_.text(u"QVX Setup Prop: INSTALLDIR"); dir && !dir->empty())
    set_property(u"INSTALLDIR", *dir);
  if (auto menu = entry_key_.text(u"QVX Setup Prop: STARTMENU"); menu && !menu->empty())
    set_property(u"STARTMENU", *menu);
  set_property(u"PreviousVersion", installed.display_text());
  auto& op = command_line_.operation;
  if (installed > version_) {
    op = newer_installed;
  } else if (installed == version_) {
    if (op != uninstall) op = change_features;
  } else if (op != uninstall) {
    const std::u16string allow_on = get_property(u"AllowUpgradeOn", true);
    if (!allow_on.empty()) {
      if (installed < parse_version(allow_on))
        op = remove_previous;
      else {
        const std::u16string prevention = get_property(u"UpgradePreventionMutex", false);
        op = !prevention.empty() && named_mutex_exists(prevention) ? remove_previous : upgrade;
      }
    } else {
      op = installed.major == version_.major && installed.minor == version_.minor ? upgrade : remove_previous;
    }
  }
}

void package::check_os_requirements() {
  const tess::os_version os = setup_os_version();
  const std::uint32_t system_version = os.major * 100 + os.minor;
  auto& op = command_line_.operation;
  const auto required = full_number(get_property(u"RequiredOSVersion", true));
  if (required && system_version < *required) op = os_unsupported;
  if (op != os_unsupported && required && *required >= 1000) {
    const auto build = full_number(get_property(u"RequiredOSBuild", true));
    if (build && os.build < *build) op = os_unsupported;
  }
  // HasArm64Setup: this system offers no way to ask for the native machine, so never 7.
  const std::u16string ids = get_property(u"IncompatibleProduct.id", true);
  if (ids.empty()) return;
  std::u16string_view rest = ids;
  for (;;) {
    const auto comma = rest.find(u',');
    const std::u16string_view item = rest.substr(0, comma);
    // Empty items would name the Uninstall key itself; items with separators other keys.
    if (is_valid_app_id(item)) {
      registry_key key;
      const std::u16string path = uninstall_root + std::u16string(item);
      if (key.open(HKEY_CURRENT_USER, path) || key.open(HKEY_LOCAL_MACHINE, path)) {
        command_line_.incompatible_product = get_property(u"IncompatibleProduct", true);
        op = incompatible_installed;
        return;
      }
    }
    if (comma == std::u16string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

void package::check_running_application() {
  // A mutex name is no path: "Global\" keeps its backslash.
  const std::u16string name = get_property(u"CheckRunningMutex", false);
  if (name.empty()) return;
  // Only copies that run from the installation this run changes hold its files: not another
  // user's copy of that user's own, nor a copy in another folder.
  const std::filesystem::path installation = tess::utf16_to_utf8(get_property(u"INSTALLDIR", true));
  for (int pass = 0;
       installation.is_absolute() && product_is_running(name, installation, command_line_.machine != 0);
       ++pass) {
    if (pass == 0) {
      ::usleep(500000);
      continue;
    }
    const std::u16string text = u"The application " + get_property(u"ProductName", false) +
                                u" is currently running. Close it before continuing Setup.";
    // The loading stops: its states and its future fail with E_ABORT.
    if (show_message_box(nullptr, text, u"Setup", MB_RETRYCANCEL | MB_ICONINFORMATION) == IDCANCEL)
      throw_hresult(E_ABORT);
  }
}

void package::check_running_instance() {
  if (!command_line_.server.empty() || command_line_.allow_parallel) return;
  bool held_elsewhere = false;
  instance_mutex_ = try_hold_named_mutex(instance_mutex_name, held_elsewhere);
  if (!instance_mutex_ && !held_elsewhere) {
    // Without the lock a second setup could run alongside: refused with the reason.
    report_unusable_lock_folder(GetLastError());
    throw_hresult(E_ABORT);
  }
  if (held_elsewhere) {
    show_message_box(
        nullptr,
        u"Another instance of QVX Software setup application is already running. You need to close it "
        u"first and try again.",
        get_property(u"LongName", false) + u" Setup", MB_ICONERROR);
    throw_hresult(E_ABORT);
  }
}

void package::open_package_source() {
  // An uninstall or a change reads only some files of the package (scripts, modules, the files of
  // features it adds): those alone are unpacked, when the run starts.
  const auto reads_part = [](std::int32_t op) { return op == uninstall || op == change_features; };
  const auto how = command_line_.all_users_only && !IsUserAnAdmin() ? package_source::extraction::deferred
                   : reads_part(command_line_.operation) || reads_part(command_line_.type)
                       ? package_source::extraction::needed_only
                       : package_source::extraction::whole;
  std::filesystem::path archive = folder_ / (format_guid(source_id_) + ".7z");
  archive_region region;
  // The archive the first instance left in the program, read from there.
  std::optional<archive_region> kept;
  if (archive_override_) {
    std::tie(archive, region) = *archive_override_;
  } else if (auto inherited = inherited_kept_archive();
             inherited && inherited->entry.name == archive.filename() && !std::filesystem::exists(archive)) {
    archive = inherited->file;
    region = *(kept = inherited->entry.region);
  }
  source_ = std::make_unique<package_source>(source_id_, archive, region, how);
  if (kept) source_->set_kept_region(*kept);
  const auto* general = config_.find(u"General");
  if (!general) throw_hresult(not_found);
  const tess::os_version os = setup_os_version();
  for (const auto& name : general->get_vector(u"components")) {
    if (find_component(name)) continue;  // a name listed twice keeps its first reading
    if (auto c = component_t::read(config_, name, os))
      components_.push_back(std::make_unique<component_t>(std::move(*c)));
  }
  features_ = feature_tree::read(config_, general->get_number(u"featuresets"),
                                 [this](std::u16string_view name) { return find_component(name); });
}

void package::read_state(bool add_missing) {
  if (!features_.root) return;
  features_.root->for_each([&](feature_t& f) {
    if (!f.has_id) return;
    registry_key key;
    const bool opened =
        entry_key_.is_open() && key.open(entry_key_.handle(), u"Features\\" + format_guid_u16(f.id));
    if (opened) {
      f.installed = f.requested = key.dword(u"CurrentState").value_or(0) != 0;
    } else {
      f.installed = add_missing ? f.add_if_missing : 0;
    }
  });
}

}  // namespace setup
