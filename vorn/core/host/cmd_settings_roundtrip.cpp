// vornhost settings-roundtrip [--via-registry] FILE: loads a settings file into the root record
// (with the foundation's own settings components in place) and writes it back as a settings
// file text on standard output; --via-registry first passes the record through a registry
// hive in a temporary folder.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/write_batch.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/settings/foundation_components.hpp"
#include "vorn/core/settings/nsm/registry.hpp"
#include "vorn/core/settings/root_component.hpp"

namespace {

using namespace vorn::settings;

// Saves `root` into a registry hive in a temporary folder and reads it back.
bool through_registry(root_component& root) {
  std::string templ = (std::filesystem::temp_directory_path() / "vornhost-settings-XXXXXX").string();
  if (!mkdtemp(templ.data())) {
    std::perror("vornhost settings-roundtrip: temporary folder");
    return false;
  }
  const std::filesystem::path folder = templ;
  tess::set_environment_variable("XDG_CONFIG_HOME", folder.string());
  namespace reg = vorn::nsm::details::registry;
  const std::u16string key = u"Software\\QVX Software\\Roundtrip";
  const bool ok = vorn::report_boundary(
      [&] {
        tess::registry::write_batch batch;  // a scratch hive: one flush is enough
        save_root_settings(reg::make_registry_collection({HKEY_CURRENT_USER, key, nullptr, nullptr, false},
                                                         reg::option_full_write),
                           root);
        root_component back;
        add_foundation_components(back);
        load_root_settings(
            reg::make_registry_collection({HKEY_CURRENT_USER, key, nullptr, nullptr, false}, 0), back, 0);
        root = std::move(back);
        return true;
      },
      vornhost::reporter("vornhost settings-roundtrip: registry"), false);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return ok;
}

int run(const vornhost::args_t& args) {
  bool via_registry = false;
  std::string file;
  for (const auto& a : args) {
    if (a == "--via-registry")
      via_registry = true;
    else
      file = a;
  }
  if (file.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: vornhost settings-roundtrip [--via-registry] FILE\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::perror(("vornhost settings-roundtrip: " + file).c_str());
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  root_component root;
  add_foundation_components(root);
  const bool loaded = vorn::report_boundary(
      [&] {
        load_settings_from_json(text, root, 0);
        return true;
      },
      vornhost::reporter(file), false);
  if (!loaded) return 2;
  if (via_registry && !through_registry(root)) return 2;
  const std::string out = save_settings_to_json(root);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

vornhost::command_registration reg{{"settings-roundtrip", "settings-roundtrip [--via-registry] FILE", &run}};

}  // namespace
