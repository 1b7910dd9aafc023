// vintrophost create CLSID: loads the packages of the program folder (with the keys beside the
// program) and prints the HRESULT of creating the class.
#include <cstdio>

#include "platform/base/module.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/components/component_registry.hpp"
#include "vintrop/host/command.hpp"

namespace {

std::filesystem::path program_folder() {
  char16_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  return std::filesystem::path(tess::utf16_to_utf8({path, length})).parent_path();
}

int run(const vintrophost::args_t& args) {
  const auto clsid = args.size() == 1 ? parse_guid(args[0]) : std::nullopt;
  if (!clsid) {
    std::fprintf(stderr, "usage: vintrophost create {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\n");
    return 2;
  }
  const auto folder = program_folder();
  const auto crypto = vintrop::package_crypto::from_folder(folder);
  vintrop::component_registry registry(folder);
  vintrop::load_component_packages(registry, crypto, folder);
  auto activator = vintrop::make_activator(registry);
  vorn::com::details::com_ptr<IUnknown> object;
  const HRESULT hr = activator->CreateInstance(*clsid, IID_IUnknown, object.put_void(), nullptr);
  std::printf("0x%08X\n", unsigned(hr));
  return 0;
}

vintrophost::command_registration reg{{"create", "create CLSID", &run}};

}  // namespace
