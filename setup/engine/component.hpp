// A component of a package: files copied into one install folder, with hard links, folders,
// shortcuts and registry scripts, read from its "Component_<name>" section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/os_version.hpp"
#include "setup/engine/ini_file.hpp"
#include "setup/engine/version.hpp"

namespace setup {

enum component_file_flags : std::uint32_t {
  from_x64 = 0x1,
  has_script = 0x2 | 0x4,
  self_register_from_package = 0x10,
  portable_only = 0x40,
  not_portable = 0x80,
  not_installed = 0x100,
  self_register_installed = 0x200,
};

struct component_file {
  std::u16string source;
  std::u16string target;
  std::u16string appid;
  std::uint32_t flags = 0;
};

struct component_link {
  std::u16string name;
  std::u16string target;
};

// A folder entry (flag: force) or a registry-script entry (flag: ignore errors).
struct component_path {
  std::u16string path;
  bool flag = false;
};

struct component_shortcut {
  std::u16string name;
  std::u16string location, description, iconfile, arguments, workingdir, target;
  bool advertise = false;
  std::uint32_t iconindex = 0;
};

struct component_t {
  std::u16string name;
  std::vector<component_file> files;
  std::vector<component_link> links;
  std::vector<component_path> folders;
  std::vector<component_shortcut> shortcuts;
  std::vector<component_path> scripts;
  std::vector<std::u16string> conditions;
  std::u16string install_dir;
  std::uint64_t size = 0;
  version_t version;

  // Reads "Component_<name>"; nothing when the component does not apply to this system.
  // Throws 0x80070490 for a missing section (its own or a shortcut's), E_INVALIDARG for a
  // malformed file entry or a version whose parts do not fit 16 bits.
  static std::optional<component_t> read(const ini_file& config, std::u16string_view name,
                                         tess::os_version os);
};

}  // namespace setup
