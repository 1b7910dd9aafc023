// Mutex objects. Named mutexes are lock files that every open handle holds with a shared flock.
// Each user has a folder of its own: "tessaline/mutexes" in the user's configuration folder
// ($XDG_CONFIG_HOME, else ~/.config, where the user's registry is), the same for every process of
// the user whatever its runtime or temporary folder; it must be the user's, mode 0700, and not a
// link, so nobody else can make a name there. "Local\" names and names without a prefix are
// files (0600) of that folder. "Global\" names are machine-wide: one made with the default
// security is its maker's alone, the file "Global\<name>" (0600) of the maker's folder, which
// other users neither see nor block. One made with a descriptor that opens it to everyone is the
// file "tessaline-mutex.<name>" (0666) in /dev/shm, whose sticky bit keeps anyone but its maker
// from removing or replacing it, and every user locks it; its maker holds its own file of the
// name as well (marked as standing for the open object), so whatever another user puts at the
// shared name (a link, a pipe, a folder, a file that is not open to everyone: refused) or holds
// there never hides the object from its maker's user, and a process of that user that opens it
// through the own file holds the shared one too. A Global name is looked up among the caller's
// own objects first, then among the open ones; a create with the default security looks at no
// other user's file. A name whose file another handle holds reports ERROR_ALREADY_EXISTS; of
// callers that make a name at the same instant exactly one makes it (a short guard lock of each
// file orders them); no call waits for a mutex, and a file that someone holds exclusively counts
// as held. A file of the user's own folder is removed when its last handle closes, under its
// guard (an opener that finds the file it opened gone opens the name anew), and the folder with
// its last file (an opener makes it again); the shared folder's files stay. Ownership (initial
// owner, waits, ReleaseMutex) is a byte-range lock of the files, so it works between processes
// too; a wait polls for it every few milliseconds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/api.hpp"
#include "platform/base/handle.hpp"

TESS_API_BEGIN

struct SECURITY_ATTRIBUTES;

constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD CREATE_MUTEX_INITIAL_OWNER = 0x1;
constexpr DWORD ERROR_NOT_OWNER = 288;

// name null: a mutex of this process only. Sets ERROR_ALREADY_EXISTS (and returns a handle) when
// the named mutex exists; the initial owner is then ignored.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attributes, BOOL initial_owner, LPCWSTR name) noexcept;
HANDLE CreateMutexExW(SECURITY_ATTRIBUTES* attributes, LPCWSTR name, DWORD flags, DWORD access) noexcept;
// An existing named mutex; ERROR_FILE_NOT_FOUND when nobody holds it.
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) noexcept;
// ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL ReleaseMutex(HANDLE mutex) noexcept;

namespace tess {

// The folders of the lock files, for tests: the shared one (a sticky folder; Global names open
// to everyone) and the user's own (empty: the defaults above). The test switch
// TESS_GLOBAL_MUTEX_FOLDER names the shared folder of a program that sets none.
void set_mutex_folders_for_testing(const char* shared_folder, const char* own_folder) noexcept;

// The folder of this user's own lock files, neither made nor checked (for messages about it).
std::filesystem::path own_mutex_folder_path();

// The name that the mutex `name` has for the programs of `folder`: `name` followed by the folder's
// device and inode, the same for every path that reaches the folder and for no other folder. A
// program holds it beside `name` so that others can look for the programs of one folder. Empty
// when the folder cannot be looked at.
std::u16string folder_mutex_name(std::u16string_view name, const std::filesystem::path& folder);

// Whether `file` has the name of a lock file of the Global mutex `name` (its shared file or a
// user's own one), wherever it lies: to find the processes that hold a handle of the name
// through their open files, where no lock file is taken at its word. False for other names.
bool is_global_mutex_file(const std::filesystem::path& file, std::u16string_view name);

}  // namespace tess

TESS_API_END
