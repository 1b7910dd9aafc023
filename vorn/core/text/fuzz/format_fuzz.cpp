// Fuzzes the format-text parser and the execution of what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vorn/core/text/format.hpp"
#include "vorn/core/text/translation_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes as UTF-16 units; also the narrow formatter over the raw bytes.
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  const std::u16string wide_arg = u"wide";
  try {
    const ts_printf::compiled_format f{text};
    std::u16string out;
    ts_printf::format(out, f, wide_arg, true, -12345, 4000000000u, std::uint64_t(1) << 40, 3.25f,
                      ts_printf::time_ticks{int64_t(1700000000) * 10000000}, false);
  } catch (const ts_printf::bad_extended_format_string&) {
  }
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  try {
    const ts_printf::narrow_compiled_format f{narrow};
    std::string out;
    ts_printf::format(out, f, std::string("narrow"), 42u, true);
  } catch (const ts_printf::bad_extended_format_string&) {
  }
  (void)vorn::translation_fits(u"{0} and {1}", text);
  return 0;
}
