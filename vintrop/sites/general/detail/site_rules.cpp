/*
 * Rules that work on the values passed in, plus one clock reading shifted to the Unix epoch.
 */
#include "vintrop/sites/general/detail/site_rules.hpp"

#include "platform/base/clock.hpp"
#include "platform/base/time.hpp"
#include "vorn/core/text/format.hpp"

namespace vintrop::sites::detail {

bool update_check_due(std::int32_t cfu_mode, std::int64_t now, std::int64_t& last_check) noexcept {
  if (cfu_mode == 0) return false;
  if (cfu_mode == 2) {
    // The order test comes first: a future last check would give a negative difference and pass as
    // recent. An age of exactly 7 days still skips.
    if (last_check <= now && now - last_check <= update_check_interval) return false;
    last_check = now;
  }
  return true;
}

std::u16string reporter_key_name(std::u16string_view product_name) {
  using namespace ts_printf::literals;
  return ts_printf::format(u"Crash Reporter\\{}"_tsf, product_name);
}

std::u16string modified_title(std::u16string_view title, bool modified) {
  // back() needs a non-empty title. Only one mark is ever removed: "a**" becomes "a*".
  const bool marked = !title.empty() && title.back() == u'*';
  if (marked && !modified) return std::u16string(title.substr(0, title.size() - 1));
  if (!marked && modified) return std::u16string(title) + u'*';
  return std::u16string(title);
}

std::int64_t unix_time_ticks() noexcept { return tess::read_clock().system_time - tess::unix_epoch_ticks; }

}  // namespace vintrop::sites::detail
