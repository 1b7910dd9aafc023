/*
 * Queries the system on each call and reads the flags only when that query succeeded.
 */
#include "vorn/ui/theme/detail/high_contrast.hpp"

#include "platform/window/monitors.hpp"

namespace vorn::theme::detail {
bool high_contrast_on() noexcept {
  HIGHCONTRASTW hc;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) &&
         (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
}
}  // namespace vorn::theme::detail
