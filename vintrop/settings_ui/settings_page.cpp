/*
 * Requests pages from the process's service registry, doing nothing when there is none, and splits
 * page paths.
 */
#include "vintrop/settings_ui/settings_page.hpp"

#include "vorn/core/base/services/process_services.hpp"

namespace vorn::settings {

void enumerate_pages(const page_callback& callback) {
  if (auto* services = vorn::services::process_services) {
    page_callback copy = callback;
    services->query_service(enumerate_settings_pages, &copy, nullptr);
  }
}

// "keys/a/b" splits at index 4 into "keys" and "a/b"; without a slash the item key is empty.
page_path split_page_path(std::u16string_view path) noexcept {
  const std::size_t slash = path.find(u'/');
  if (slash == std::u16string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace vorn::settings
