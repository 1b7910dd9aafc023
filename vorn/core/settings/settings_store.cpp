#include "vorn/core/settings/settings_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/base/atomic_file.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/private_folder.hpp"
#include "platform/base/threadpool.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/user_folders.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/hive_location.hpp"
#include "platform/registry/hive_repair.hpp"
#include "platform/registry/replace_key.hpp"
#include "platform/registry/write_batch.hpp"
#include "platform/window/message_box.hpp"
#include "vorn/core/settings/detail/save_lock.hpp"
#include "vorn/core/settings/nsm/registry.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

namespace {

constexpr const char16_t* staging_suffix = u"-Saving";

// Errors inside the store are thrown as std::system_error with a Win32 code; the functions that
// face COM callers turn them into HRESULTs.
[[noreturn]] void throw_win32(DWORD e, const char* what) {
  throw std::system_error(int(e), std::system_category(), what);
}

collection_ptr settings_key(const std::u16string& path, std::uint32_t options,
                            std::vector<std::u16string>* refused_names = nullptr) {
  return registry::make_registry_collection({HKEY_CURRENT_USER, path, nullptr, nullptr, false, refused_names},
                                            options);
}

void delete_tree(const std::u16string& path) {
  LSTATUS e = RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) throw_win32(DWORD(e), "deleting a settings key");
}

// "<parent>\<name>" split into its parent path and last name.
std::pair<std::u16string, std::u16string> split_key(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'\\');
  return {path.substr(0, slash), path.substr(slash + 1)};
}

void pool_trampoline(PTP_CALLBACK_INSTANCE, PVOID context) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
  (*work)();
}

// A settings file into `root` (merge); false for an empty file. Each try runs on a scratch copy
// first, so `root` changes only with a load that succeeds: a file that loads whole is applied
// whole; else, value by value, every value that can be read (the others keep what they had),
// and `skipped` tells the first value that could not. Throws std::system_error when the file
// cannot be read and load_exception for text that is no settings record at all.
bool read_settings_file(const std::filesystem::path& path, root_component& root,
                        std::optional<load_exception>* skipped = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw_win32(win32_error_from_errno(errno), "opening the settings file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw_win32(ERROR_READ_FAULT, "reading the settings file");
  if (text.empty()) return false;
  std::uint32_t flags = 0;
  try {
    root_component scratch(root);
    load_settings_from_json(text, scratch, 0);
  } catch (const load_exception& whole) {
    if (!skipped) throw;
    try {
      root_component scratch(root);
      load_settings_from_json(text, scratch, load_lenient);
    } catch (const load_exception&) {
      throw whole;
    }
    *skipped = whole;
    flags = load_lenient;
  }
  load_settings_from_json(text, root, flags);
  return true;
}

void write_settings_file(const std::filesystem::path& path, const root_component& root) {
  const std::string text = save_settings_to_json(root);
  if (std::error_code ec = tess::write_file_atomically(path, text))
    throw_win32(win32_error_from_errno(ec.value()), "writing the settings file");
}

}  // namespace

HRESULT load_settings_file(const std::filesystem::path& path, root_component& root, load_failure* failure) {
  try {
    return read_settings_file(path, root) ? S_OK : S_FALSE;
  } catch (const load_exception& e) {
    if (failure) *failure = {path, e.message(), e.location()};
    return E_INVALIDARG;
  } catch (const std::system_error& e) {
    return HRESULT_FROM_WIN32(DWORD(e.code().value()));
  }
}

HRESULT save_settings_file(const std::filesystem::path& path, const root_component& root) {
  try {
    // What killed writes of this file left behind goes with the next write.
    tess::remove_stale_temporary_files(path, std::chrono::seconds(60));
    write_settings_file(path, root);
    return S_OK;
  } catch (const std::system_error& e) {
    return HRESULT_FROM_WIN32(DWORD(e.code().value()));
  }
}

settings_store::settings_store() {
  run_in_background = [](std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    if (!TrySubmitThreadpoolCallback(&pool_trampoline, job, nullptr)) delete job;  // refused: nothing runs
  };
  std::error_code ec;
  configure(u"Generic Shell", {}, std::filesystem::current_path(ec));
}

settings_store::~settings_store() {
  if (user_registry_beside_program_) tess::registry::set_user_hive_folder({});
}

void settings_store::keep_user_registry_with_settings() {
  const bool beside = root_.locationType == location_portable;
  if (beside == user_registry_beside_program_) return;
  tess::registry::set_user_hive_folder(beside ? program_folder_ / "registry" : std::filesystem::path());
  user_registry_beside_program_ = beside;
}

void settings_store::configure(std::u16string product_name, product_version version,
                               std::filesystem::path program_folder) {
  if (product_name.empty()) product_name = u"Generic Shell";
  version_ = version;
  product_key_name_ = product_name + u"\\" + tess::utf8_to_utf16(std::to_string(version.major));
  backup_key_name_ = product_key_name_ + u"-Backup";
  full_key_path_ = base_path_ + product_key_name_ + u"\\";
  program_folder_ = std::move(program_folder);
}

void settings_store::load_file(const std::filesystem::path& path) {
  try {
    std::optional<load_exception> skipped;
    read_settings_file(path, root_, &skipped);
    if (skipped) {
      last_failure_ = load_failure{path, skipped->message(), skipped->location()};
      unreadable_file_ = path;
    }
  } catch (const load_exception& e) {
    last_failure_ = load_failure{path, e.message(), e.location()};
    unreadable_file_ = path;
    throw;
  } catch (const std::system_error& e) {
    last_failure_ = load_failure{path, u"cannot read the settings file", {}, DWORD(e.code().value())};
    last_failure_->kind = load_failure::unread;
    throw;
  }
}

void settings_store::load_from_location(bool early) {
  if (load_file_at(portable_settings_path(), location_portable, {})) return;
  if (!hive_checked_) check_hive();
  if (early) start_backup_key_cleanup();
  {
    std::optional<detail::save_lock> lock;
    try {
      // After a load that waited in vain the next one only tries, so a start never waits twice.
      lock.emplace(save_lock_file(), load_lock_timed_out_ ? std::chrono::milliseconds(0) : load_lock_timeout_,
                   detail::save_lock::loading);
    } catch (const std::system_error& e) {
      load_lock_timed_out_ = e.code().value() == int(ERROR_TIMEOUT);
      throw;
    }
    load_lock_timed_out_ = false;
    // The reader takes a key it cannot open for an empty one: a hive that cannot be read is
    // found here.
    const std::u16string path = base_path_ + product_key_name_;
    HKEY key = nullptr;
    const LSTATUS e = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    if (e == ERROR_SUCCESS)
      RegCloseKey(key);
    else if (e != ERROR_FILE_NOT_FOUND)
      throw_win32(DWORD(e), "reading the settings key");
    load_root_settings(settings_key(path, 0), root_, 0);
  }
  if (root_.locationType == location_external && !root_.externalFile.empty()) {
    // The pointer record decides where settings live; the file cannot move them elsewhere.
    root_.version = 0;
    const std::u16string external = root_.externalFile;
    load_file_at(tess::utf16_to_utf8(external), location_external, external);
  }
}

void settings_store::check_hive() {
  hive_checked_ = true;
  tess::registry::hive_repair found;
  tess::registry::repair_hive(HKEY_CURRENT_USER, found);
  if (found.file.empty() || (found.lost_records == 0 && !found.damaged_header && !found.unreadable)) return;
  load_failure f{found.file,
                 {},
                 {},
                 found.keep_error,
                 load_failure::damaged_hive,
                 found.lost_records,
                 found.kept_as,
                 found.damaged_header};
  if (found.lost_records > 0 || found.damaged_header) {
    f.message = u"it is damaged; ";
    if (found.damaged_header)
      f.message += found.lost_records > 0 ? u"its header and " : u"its header could not be read";
    if (found.lost_records > 0)
      f.message += tess::utf8_to_utf16(std::to_string(found.lost_records)) +
                   (found.lost_records == 1 ? u" record of it could not be read"
                                            : u" records of it could not be read");
  } else if (found.read_error == ERROR_ACCESS_DENIED)
    f.message = u"a folder or a link is in its place";
  else
    f.message = u"it is not a registry file";
  hive_failure_ = std::move(f);
}

std::filesystem::path settings_store::storage_file() const {
  switch (root_.locationType) {
    case location_registry:
      return tess::registry::user_hive_path();
    case location_portable:
      return portable_settings_path();
    default:
      return tess::utf16_to_utf8(root_.externalFile);
  }
}

bool settings_store::load_file_at(const std::filesystem::path& path, std::int32_t location,
                                  const std::u16string& external_file) {
  // Whatever the file holds or however it fails, the location stays the one it was found at.
  struct keep_location {
    root_component& root;
    std::int32_t location;
    const std::u16string& external_file;
    ~keep_location() {
      root.locationType = location;
      if (location == location_external) root.externalFile = external_file;
    }
  };
  if (::access(path.c_str(), F_OK) != 0) return false;
  keep_location keep{root_, location, external_file};
  load_file(path);
  return true;
}

bool settings_store::load_app_settings(bool early) {
  root_.version = 0;
  last_failure_.reset();
  unreadable_file_.reset();
  unread_ = false;
  if (early && reset_) return false;
  // Whatever the load gives, the location it found is in force.
  struct follow_location {
    settings_store& store;
    ~follow_location() { store.keep_user_registry_with_settings(); }
  } follow{*this};
  try {
    load_from_location(early);
  } catch (const load_exception& e) {
    if (!last_failure_) last_failure_ = load_failure{{}, e.message(), e.location()};
    return false;
  } catch (const std::system_error& e) {
    // Settings that could not be read are never written over by this process.
    unread_ = true;
    if (!last_failure_) last_failure_ = load_failure{storage_file(), {}, {}};
    last_failure_->error = DWORD(e.code().value());
    last_failure_->kind = load_failure::unread;
    return false;
  }
  if (early) root_.items.reset();
  return root_.version == 1;
}

void settings_store::save_file(const std::filesystem::path& path, const root_component& record) {
  if (unreadable_file_ && *unreadable_file_ == path) {
    // Keep what could not be read before it is written over.
    std::filesystem::path aside = path;
    aside += ".invalid";
    // A copy written anew: a link planted at the name is replaced, never written through.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw_win32(ERROR_READ_FAULT, "keeping the unreadable settings file");
    if (const std::error_code ec = tess::write_file_atomically(aside, text))
      throw_win32(win32_error_from_errno(ec.value()), "keeping the unreadable settings file");
    unreadable_file_.reset();
  }
  tess::remove_stale_temporary_files(path, stale_temp_age_);
  write_settings_file(path, record);
}

// The new record goes to a staging key; one registry change then turns the current key into
// the "-Backup" twin and the staging key into the current one, so a crash at any moment leaves
// the old record or the new one, whole.
void settings_store::save_registry(const root_component& record) {
  const std::u16string current = base_path_ + product_key_name_;
  const std::u16string staging = current + staging_suffix;
  const std::u16string backup = base_path_ + backup_key_name_;
  delete_tree(staging);
  try {
    // The staging key is flushed once at the end; nothing depends on it before the swap.
    tess::registry::write_batch batch;
    refused_names_.clear();
    save_root_settings(settings_key(staging, registry::option_full_write, &refused_names_), record);
    if (LSTATUS e = batch.commit(); e != ERROR_SUCCESS) throw_win32(DWORD(e), "flushing the settings key");
  } catch (...) {
    RegDeleteTreeW(HKEY_CURRENT_USER, staging.c_str());
    throw;
  }
  const auto [parent, current_name] = split_key(current);
  HKEY parent_key = nullptr;
  LSTATUS e = RegOpenKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_ALL_ACCESS, &parent_key);
  if (e != ERROR_SUCCESS) throw_win32(DWORD(e), "opening the settings key");
  e = tess::registry::replace_key(parent_key, split_key(staging).second.c_str(), current_name.c_str(),
                                  split_key(backup).second.c_str());
  RegCloseKey(parent_key);
  if (e != ERROR_SUCCESS) throw_win32(DWORD(e), "storing the settings key");
}

void settings_store::delete_settings_key() { delete_tree(base_path_ + product_key_name_); }

void settings_store::write_pointer_record() {
  root_component pointer;
  pointer.locationType = location_external;
  pointer.externalFile = root_.externalFile;
  pointer.version = 1;
  save_registry(pointer);
}

std::filesystem::path settings_store::save_lock_file() const {
  // A portable run keeps everything beside the program, its lock too.
  if (root_.locationType == location_portable)
    return program_folder_ / (portable_settings_path().filename().string() + ".lock");
  const std::filesystem::path hive = tess::registry::user_hive_path();
  return hive.empty() ? hive : hive.parent_path() / "settings-save.lock";
}

void settings_store::save_app_settings() {
  if (root_.dont_save || unread_) return;
  keep_user_registry_with_settings();
  root_.version = 1;
  const detail::save_lock lock(save_lock_file(), save_lock_timeout_);
  switch (root_.locationType) {
    case location_registry:
      save_registry(root_);
      break;
    case location_portable:
      save_file(portable_settings_path(), root_);
      break;
    default:
      save_file(tess::utf16_to_utf8(root_.externalFile), root_);
      write_pointer_record();
      break;
  }
}

void settings_store::reset_stored_settings() {
  keep_user_registry_with_settings();
  const detail::save_lock lock(save_lock_file(), save_lock_timeout_);
  switch (root_.locationType) {
    case location_registry:
      delete_settings_key();
      break;
    case location_portable: {
      root_component defaults;
      defaults.locationType = location_portable;
      save_file(portable_settings_path(), defaults);
      break;
    }
    default: {
      root_component defaults;
      defaults.locationType = location_external;
      defaults.externalFile = root_.externalFile;
      save_file(tess::utf16_to_utf8(root_.externalFile), defaults);
      write_pointer_record();
      break;
    }
  }
}

void settings_store::import_configuration(std::string_view json_text) {
  root_component incoming(root_);
  load_settings_from_json(json_text, incoming, load_replace);
  incoming.locationType = root_.locationType;
  incoming.externalFile = root_.externalFile;
  incoming.tempFolderOverride = root_.tempFolderOverride;
  incoming.language.languagePackFolder = root_.language.languagePackFolder;
  incoming.dont_save = false;
  root_ = std::move(incoming);
  unread_ = false;  // the user chose to replace what is stored
  save_app_settings();
  root_.dont_save = true;
}

void settings_store::delete_backup_key() {
  RegDeleteTreeW(HKEY_CURRENT_USER, (base_path_ + backup_key_name_).c_str());
}

void settings_store::start_backup_key_cleanup() {
  const std::u16string backup = base_path_ + backup_key_name_;
  run_in_background([backup] { RegDeleteTreeW(HKEY_CURRENT_USER, backup.c_str()); });
}

namespace {

// The product's temporary folder: made 0700, and used only when it is a real folder of this user
// that nobody else may write, in a parent nobody else can rename it out of. `fd` gets it open.
std::error_code claim_private_folder(const std::filesystem::path& path, tess::unique_fd& fd) {
  const auto refused = [] { return std::make_error_code(std::errc::operation_not_permitted); };
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd)
    return errno == ELOOP || errno == ENOTDIR ? std::make_error_code(std::errc::not_a_directory)
                                              : std::error_code(errno, std::generic_category());
  struct stat st {};
  const bool ours = ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (!ours) return refused();
  struct stat parent {};
  if (::stat(path.parent_path().c_str(), &parent) != 0) return {errno, std::generic_category()};
  const bool shared = (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if ((parent.st_uid != ::geteuid() && parent.st_uid != 0) || (shared && !(parent.st_mode & S_ISVTX)))
    return refused();
  return {};
}

}  // namespace

std::filesystem::path settings_store::init_temp_folder(std::u16string_view product_name, std::uint32_t major,
                                                       std::uint32_t minor) {
  if (!root_.tempFolderOverride.empty())
    tess::set_environment_variable("TMP", tess::utf16_to_utf8(root_.tempFolderOverride));
  char minor_text[16];
  std::snprintf(minor_text, sizeof minor_text, "%02u", minor);
  const std::string name = tess::utf16_to_utf8(product_name) + " " + std::to_string(major) + "." + minor_text;
  // Root takes only a folder of its own from TMP/TMPDIR.
  std::filesystem::path base = tess::temp_folder_variable().value_or(std::filesystem::path());
  // Without a folder of the user's choice, the user's private one (never the shared /tmp itself).
  const bool in_private_folder = base.empty();
  std::filesystem::path path;
  std::error_code ec;
  // Every process of the product holds the folder in the private one shared (only the user can
  // reach it there): the last one to end removes it when it is empty (release_temp_folder), and
  // one that finds it removed under it claims it anew. A folder of the user's choice stays.
  for (int attempt = 0;; ++attempt) {
    temp_folder_lock_.reset();
    if (in_private_folder)
      base = tess::private_temp_folder(ec);
    else
      std::filesystem::create_directories(base, ec);
    path = base / name;
    if (!ec) ec = claim_private_folder(path, temp_folder_lock_);
    if (!in_private_folder) break;
    if (!ec && ::flock(temp_folder_lock_.get(), LOCK_SH) != 0) ec = {errno, std::generic_category()};
    struct stat open_folder {};
    struct stat named {};
    if (!ec && ::fstat(temp_folder_lock_.get(), &open_folder) == 0 && ::stat(path.c_str(), &named) == 0 &&
        open_folder.st_dev == named.st_dev && open_folder.st_ino == named.st_ino)
      break;
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec != std::errc::no_such_file_or_directory || attempt == 100) break;
    ec.clear();
  }
  if (ec) {
    char code[24];
    std::snprintf(code, sizeof code, "%08x", unsigned(ec.value()));
    const std::u16string text = tess::utf8_to_utf16(
        std::string("Error ") + code + " (" + ec.message() + ") accessing temporary folder \"" +
        path.string() + "\". Application cannot run. Check if you have correct temporary folder configured.");
    if (show_critical_error)
      show_critical_error(text);
    else
      MessageBoxW(nullptr, text.c_str(), u"Critical Error", MB_OK | MB_ICONERROR);
    throw std::system_error(ec, "Error accessing temporary folder \"" + path.string() +
                                    "\". Application cannot run. Check if you have correct temporary folder "
                                    "configured.");
  }
  if (!in_private_folder) temp_folder_lock_.reset();
  temp_folder_ = path;
  return path;
}

void settings_store::release_temp_folder() {
  // Nobody else holds it: removed when empty, and the user's private folder above when empty.
  if (temp_folder_lock_ && ::flock(temp_folder_lock_.get(), LOCK_EX | LOCK_NB) == 0 &&
      ::rmdir(temp_folder_.c_str()) == 0)
    ::rmdir(temp_folder_.parent_path().c_str());
  temp_folder_lock_.reset();
}

settings_store& the_settings_store() {
  static settings_store* store = new settings_store();  // never freed before exit
  return *store;
}

}  // namespace vorn::settings
