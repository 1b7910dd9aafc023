// A module that says it was loaded: "<its own path>.loaded" appears beside it. Tests name it as a
// user's provider module in a user's configuration.
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

void mark_loaded() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&mark_loaded), &info) == 0 || info.dli_fname == nullptr) return;
  const std::string marker = std::string(info.dli_fname) + ".loaded";
  if (std::FILE* file = std::fopen(marker.c_str(), "we")) std::fclose(file);
}

[[maybe_unused]] const bool marked = (mark_loaded(), true);

}  // namespace
