// zentrad: the shell program.
#include <iostream>

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/shell/entry.hpp"
#include "vorn/core/settings/settings_init.hpp"

int main(int argc, char** argv) {
  vintrop::shell::entry_options options;
  for (int i = 0; i < argc; ++i) options.arguments.push_back(tess::utf8_to_utf16(argv[i]));
  options.program_folder = vorn::settings::program_folder();
  options.instance = GetModuleHandleW(nullptr);
  return vintrop::shell::run_entry(options, std::cerr);
}
