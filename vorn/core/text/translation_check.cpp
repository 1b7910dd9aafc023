#include "vorn/core/text/translation_check.hpp"

#include <bitset>

#include "vorn/core/text/format_string.hpp"

namespace vorn {
namespace {

// The argument indexes that a format names, or false when it is not a valid format text.
bool arguments_of(std::u16string_view text, std::bitset<65536>& used) {
  try {
    ts_printf::detail::parse_text(text, [&](const ts_printf::format_item& item) {
      if (!(item.flags & ts_printf::flag_literal)) used.set(item.argument_index);
    });
    return true;
  } catch (const ts_printf::bad_extended_format_string&) {
    return false;
  }
}

}  // namespace

bool translation_fits(std::u16string_view source, std::u16string_view translation) {
  if (source.find(u'{') == std::u16string_view::npos && translation.find(u'{') == std::u16string_view::npos)
    return true;
  std::bitset<65536> source_args, translation_args;
  if (!arguments_of(source, source_args)) return true;  // not a format text: nothing to protect
  if (!arguments_of(translation, translation_args)) return false;
  return (translation_args & ~source_args).none();
}

}  // namespace vorn
