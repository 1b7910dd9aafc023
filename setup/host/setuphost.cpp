// setuphost: runs pieces of the installer engine from the command line, one result a line
// (UTF-8). Exit 0, or 1 with "error 0xHHHHHHHH".
//
//   setuphost expand [--path] TEXT [NAME=VALUE...]   TEXT with the properties expanded
//   setuphost version TEXT                           the version as a.b.c.d
//   setuphost ini FILE                               sections and their keys, sorted
//   setuphost load PKGDIR [setup options]            the loading's decisions and properties
//   setuphost extract ARCHIVE DIR                    each file written, or the error
//   setuphost pack PROGRAM PKGDIR OUT                PROGRAM with the package appended
//   setuphost recover APPID [--machine]              rolls back an interrupted run: what it
//                                                    restored, or "none"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "quarn/error.hpp"
#include "setup/engine/archive.hpp"
#include "setup/engine/ini_file.hpp"
#include "setup/engine/install_journal.hpp"
#include "setup/engine/package.hpp"
#include "setup/engine/payload.hpp"
#include "setup/engine/properties.hpp"
#include "setup/engine/version.hpp"

namespace {

using tess::utf16_to_utf8;
using tess::utf8_to_utf16;

int fail(HRESULT hr) {
  std::printf("error 0x%08X\n", unsigned(hr));
  return 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: setuphost expand [--path] TEXT [NAME=VALUE...] | version TEXT | ini FILE |\n"
               "       load PKGDIR [setup options] | extract ARCHIVE DIR | pack PROGRAM PKGDIR OUT |\n"
               "       recover APPID [--machine]\n");
  return 2;
}

int expand(int argc, char** argv) {
  int i = 2;
  bool path = false;
  if (i < argc && std::strcmp(argv[i], "--path") == 0) {
    path = true;
    ++i;
  }
  if (i >= argc) return usage();
  const std::u16string text = utf8_to_utf16(argv[i++]);
  setup::property_map map;
  for (; i < argc; ++i) {
    const std::string item = argv[i];
    const auto eq = item.find('=');
    if (eq == std::string::npos) return usage();
    map[setup::property_name(utf8_to_utf16(item.substr(0, eq)))] = utf8_to_utf16(item.substr(eq + 1));
  }
  std::printf("%s\n", utf16_to_utf8(setup::expand_properties(map, text, path)).c_str());
  return 0;
}

int ini(const char* file) {
  const auto config = setup::ini_file::read(file);
  for (const auto& [name, section] : config.sections()) {
    std::printf("[%s]\n", utf16_to_utf8(name).c_str());
    for (const auto& [key, value] : section.values())
      std::printf("%s=%s\n", utf16_to_utf8(key).c_str(), utf16_to_utf8(value).c_str());
  }
  return 0;
}

void print_state(const char* name, const setup::loading_state& state) {
  const auto r = state.result();
  if (!r) return;  // never reached (the icon of a silent run)
  if (*r == S_OK)
    std::printf("state %s ok\n", name);
  else
    std::printf("state %s 0x%08X\n", name, unsigned(*r));
}

int load(int argc, char** argv) {
  std::u16string line = u"setup";
  for (int i = 3; i < argc; ++i) {
    const std::u16string a = utf8_to_utf16(argv[i]);
    line += a.find(u' ') == std::u16string::npos && !a.empty() ? u" " + a : u" \"" + a + u"\"";
  }
  auto parsed = setup::parse_setup_command_line(line);
  if (parsed.syntax_error) std::fprintf(stderr, "Setup: Invalid command line syntax ignored.\n");
  HRESULT hr = S_OK;
  auto& cmd = parsed.record;
  setup::package pkg(cmd);
  try {
    pkg.load_now(argv[2], false);
  } catch (const quarn::details::hresult_error& e) {
    hr = e.hresult();
  }
  HRESULT extracted = S_OK;
  if (hr == S_OK && pkg.main_source() && !pkg.main_source()->deferred()) {
    try {
      pkg.main_source()->wait_extracted();
    } catch (const quarn::details::hresult_error& e) {
      extracted = e.hresult();
    }
  }
  std::printf("operation %d\nmachine %u\nall_users_only %d\nincompatible_product %s\n", cmd.operation,
              cmd.machine, int(cmd.all_users_only), utf16_to_utf8(cmd.incompatible_product).c_str());
  print_state("config_loaded", pkg.config_loaded);
  print_state("checks_done", pkg.checks_done);
  print_state("icon_loaded", pkg.icon_loaded);
  print_state("fully_loaded", pkg.fully_loaded);
  if (hr == S_OK && pkg.main_source() && !pkg.main_source()->deferred()) {
    if (extracted == S_OK)
      std::printf("state extraction ok\n");
    else
      std::printf("state extraction 0x%08X\n", unsigned(extracted));
  }
  for (const auto& [name, value] : pkg.properties()) {
    // Folders of this run (temporary and per-user) vary from run to run.
    std::printf("property %s=%s\n", utf16_to_utf8(name).c_str(), utf16_to_utf8(value).c_str());
  }
  return hr == S_OK ? 0 : fail(hr);
}

int extract(const char* archive, const char* folder) {
  const auto result = setup::extract_7z_archive(archive, folder);
  if (result.hr < 0) return fail(result.hr);
  for (const auto& name : result.written) std::printf("%s\n", name.c_str());
  return 0;
}

int recover(const char* app_id, bool machine) {
  std::string log;
  const HRESULT hr = setup::recover_install(setup::journal_folder(machine), app_id, log);
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find("\r\n", start);
    std::printf("%s\n", log.substr(start, end - start).c_str());
    start = end == std::string::npos ? log.size() : end + 2;
  }
  if (hr == S_FALSE) std::printf("none\n");
  return FAILED(hr) ? fail(hr) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  try {
    if (command == "expand") return expand(argc, argv);
    if (command == "version" && argc == 3) {
      std::printf("%s\n", utf16_to_utf8(setup::parse_version(utf8_to_utf16(argv[2])).text()).c_str());
      return 0;
    }
    if (command == "ini" && argc == 3) return ini(argv[2]);
    if (command == "load" && argc >= 3) return load(argc, argv);
    if (command == "extract" && argc == 4) return extract(argv[2], argv[3]);
    if (command == "recover" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--machine") == 0))) {
      return recover(argv[2], argc == 4);
    }
    if (command == "pack" && argc == 5) {
      const HRESULT hr = setup::write_program_with_package(argv[2], argv[3], argv[4]);
      return hr < 0 ? fail(hr) : 0;
    }
  } catch (const quarn::details::hresult_error& e) {
    return fail(e.hresult());
  }
  return usage();
}
