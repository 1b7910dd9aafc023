// The mount of a program folder.
#include "setup/engine/program_folder.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace setup {

// Climbs from the folder to its nearest existing ancestor and asks that one's file system for the
// noexec flag, so a folder can be judged before it is made.
std::u16string program_folder_fault(const std::filesystem::path& folder) {
  std::filesystem::path start = folder.lexically_normal();
  if (!start.has_filename() && start.has_relative_path()) start = start.parent_path();  // "…/Sample/"
  std::filesystem::path existing = start;
  struct stat st {};
  while (::stat(existing.c_str(), &st) != 0 && existing.has_relative_path())
    existing = existing.parent_path();
  struct statvfs vfs {};
  // A failed statvfs gives the same empty answer as a mount that allows programs.
  if (::statvfs(existing.c_str(), &vfs) != 0 || (vfs.f_flag & ST_NOEXEC) == 0) return {};
  const std::u16string place = existing == start ? u"it" : u"the folder \"" + existing.u16string() + u"\"";
  return place + u" is on a file system mounted \"noexec\", which starts no programs";
}

}  // namespace setup
