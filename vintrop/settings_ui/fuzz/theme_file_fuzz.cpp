// Fuzzes the import of theme file text into a colour component: a text that loads must write
// back to a text that loads again with the same current colours and schemes; one that fails
// must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vintrop/settings_ui/theme_file.hpp"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {
class shell_colors : public vorn::com::details::object<shell_colors, vorn::theme::theme_site_impl> {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::theme::set_ui_settings_source(nullptr);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto site = vorn::com::details::make_value<shell_colors>();
  site->save_scheme(u"Kept");
  const std::string before = vorn::theme::theme_text(*site);
  if (!vorn::theme::import_theme_text(*site, text)) {
    if (vorn::theme::theme_text(*site) != before) std::abort();
    return 0;
  }
  const std::string written = vorn::theme::theme_text(*site);
  auto again = vorn::com::details::make_value<shell_colors>();
  if (!vorn::theme::import_theme_text(*again, written)) std::abort();
  auto& first = site->current_colors()[0];
  auto& second = again->current_colors()[0];
  for (const auto& slot : vorn::theme::details::color_slots()) {
    const auto& a = slot.in(first);
    const auto& b = slot.in(second);
    if (a.has_custom != b.has_custom) std::abort();
    if (a.has_custom &&
        vorn::theme::details::color_to_number(a.custom) != vorn::theme::details::color_to_number(b.custom))
      std::abort();
  }
  if (site->scheme_names().size() != again->scheme_names().size()) std::abort();
  return 0;
}
