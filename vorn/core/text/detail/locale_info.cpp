/*
 * Keeps one process-wide set of two separators and a POSIX locale, filled on first use and
 * replaced by use_locale. Each getter goes through values(), so the first load is complete before
 * anything is read, and later loads store into the same atomics.
 */
#include "vorn/core/text/detail/locale_info.hpp"

#include <langinfo.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"

namespace ts_printf {
namespace {

struct locale_values {
  std::atomic<locale_t> locale{nullptr};
  std::atomic<char16_t> thousands{u','};
  std::atomic<char16_t> decimal{u'.'};
  // Replaced locales are kept: another thread may still be formatting a time with one.
  std::vector<locale_t> retired;
};

// Keeps one UTF-16 unit, so a three-byte UTF-8 separator such as U+202F comes back as 0x202F; null
// or empty text gives the fallback.
char16_t first_unit(const char* utf8, char16_t fallback) {
  if (!utf8 || !*utf8) return fallback;
  const std::u16string wide = tess::utf8_to_utf16(utf8);
  return wide.empty() ? fallback : wide[0];
}

void load(locale_values& v, const char* name) {
  locale_t loc = newlocale(LC_ALL_MASK, name, locale_t(nullptr));
  // An unknown name falls back to "C", whose empty THOUSEP then becomes ','.
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  v.thousands = first_unit(nl_langinfo_l(THOUSEP, loc), u',');
  v.decimal = first_unit(nl_langinfo_l(RADIXCHAR, loc), u'.');
  // The first load swaps out null, so nothing is retired.
  if (locale_t old = v.locale.exchange(loc)) v.retired.push_back(old);
}

locale_values& values() {
  static locale_values& v = *new locale_values;  // lives to the end of the process
  static std::once_flag once;
  std::call_once(once, [] { load(v, ""); });
  return v;
}

}  // namespace

char16_t thousands_separator() { return values().thousands; }
char16_t decimal_separator() { return values().decimal; }

void use_locale(const char* posix_locale_name) {
  static std::mutex m;
  // Serialises replacements, since `retired` is a plain vector.
  std::lock_guard lock(m);
  load(values(), posix_locale_name);
}

namespace detail {
locale_t time_locale() { return values().locale; }
}  // namespace detail

}  // namespace ts_printf
