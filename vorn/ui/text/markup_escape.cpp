#include "vorn/ui/text/markup_escape.hpp"

namespace vorn {
namespace {

// A command of letter "[" holding one "[". A "[" written just before it is absorbed as the
// letter of an equivalent command, so "[" + this still shows "[[".
constexpr std::u16string_view literal_open_bracket = u"[[[[[]]]";
// A command of letter "[" holding one "]", kept apart from its closing "]]]" by an empty one.
constexpr std::u16string_view literal_close_bracket = u"[[[[][[[[]]]]]]";
// An empty command of letter "["; it shows nothing.
constexpr std::u16string_view inert_command = u"[[[[]]]";

}  // namespace

void append_markup_literal(std::u16string& markup, std::u16string_view text) {
  if (!text.empty() && (text[0] == u':' || text[0] == u'#')) markup.append(inert_command);
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'[' && c != u']') continue;
    markup.append(text.substr(plain_from, i - plain_from));
    markup.append(c == u'[' ? literal_open_bracket : literal_close_bracket);
    plain_from = i + 1;
  }
  markup.append(text.substr(plain_from));
}

std::u16string escape_markup(std::u16string_view text) {
  std::u16string markup;
  markup.reserve(text.size());
  append_markup_literal(markup, text);
  return markup;
}

bool is_safe_markup_argument(std::u16string_view text) noexcept {
  return text.find(u"]#") == std::u16string_view::npos;
}

}  // namespace vorn
