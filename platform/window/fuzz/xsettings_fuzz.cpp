// Desktop settings come from another program's window property: any bytes must parse or be
// refused, never overread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/window/x11/detail/xsettings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tess::x11::detail::desktop_settings settings;
  tess::x11::detail::parse_xsettings(std::span(data, size), settings);
  if (settings.theme) (void)tess::x11::detail::preference_of_theme(*settings.theme);
  (void)tess::x11::detail::xft_dpi(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
