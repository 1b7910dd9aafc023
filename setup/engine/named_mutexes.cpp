// Named mutexes over the platform's (lock files held with flock).
#include "setup/engine/named_mutexes.hpp"

#include <unistd.h>

#include <string>

#include "platform/base/handle.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/mutex.hpp"
#include "setup/engine/files_in_use.hpp"

namespace setup {

namespace {

class held_mutex final : public named_mutex_holder {
 public:
  explicit held_mutex(HANDLE handle) : handle_(handle) {}
  ~held_mutex() override { CloseHandle(handle_); }
  held_mutex(const held_mutex&) = delete;
  held_mutex& operator=(const held_mutex&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

bool named_mutex_exists(std::u16string_view name) {
  const std::u16string text(name);
  HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, text.c_str());
  if (handle == nullptr) return false;
  CloseHandle(handle);
  return true;
}

bool product_is_running(std::u16string_view name, const std::filesystem::path& installation,
                        bool machine_installation) {
  // Nothing runs from a folder that is not there.
  const std::u16string text = tess::folder_mutex_name(name, installation);
  if (text.empty()) return false;
  if (machine_installation && ::geteuid() == 0 && name.starts_with(u"Global\\")) {
    // Root takes no lock file's word: another user can plant, hold or remove one. A copy is a
    // process that holds a file of the name and runs or maps a program of the installation.
    return !processes_running_from(installation, [&](const std::filesystem::path& file) {
              return tess::is_global_mutex_file(file, text);
            }).empty();
  }
  if (machine_installation) return named_mutex_exists(text);
  // Made with the default security, a Global name is the caller's own: no other user's object
  // is looked at, and the caller's own reports that it exists.
  HANDLE handle = CreateMutexW(nullptr, FALSE, text.c_str());
  if (handle == nullptr) return false;
  const bool exists = GetLastError() == ERROR_ALREADY_EXISTS;
  CloseHandle(handle);
  return exists;
}

std::unique_ptr<named_mutex_holder> try_hold_named_mutex(std::u16string_view name, bool& held_elsewhere) {
  held_elsewhere = false;
  const std::u16string text(name);
  HANDLE handle = CreateMutexW(nullptr, FALSE, text.c_str());
  if (handle == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    held_elsewhere = true;
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<held_mutex>(handle);
}

}  // namespace setup
