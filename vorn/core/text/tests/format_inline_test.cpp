#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/utf.hpp"
#include "vorn/core/text/format.hpp"

using namespace ts_printf;
using namespace ts_printf::literals;

namespace {

TEST(FormatInline, WritesTheGeneralFormattersTextOrLeavesTheFormatToIt) {
  const std::int32_t number = -42;
  const std::u16string name = u"name";
  const std::uint64_t big = 18446744073709551615ull;
  const struct {
    const char16_t* text;
    bool runs_inline;
  } cases[] = {
      {u"{}.{}.lpack", true},
      {u"{1}/{0}", true},
      {u"x{2b16xp}y{0+}z", true},
      {u"{0}{0}{0}", true},
      {u"{2w30arf-}", true},
      {u"plain text", true},
      {u"", true},
      {u"{{}}{}", false},    // "{{" in a literal run
      {u"{1w5}", false},     // a string item with a width
      {u"{1e}", false},      // a string item with an option
      {u"{3}", false},       // no such argument
      {u"{0l}", false},      // grouping
      {u"{0b2}", false},     // binary
      {u"{0?<}{1}", false},  // a condition
  };
  for (const auto& c : cases) {
    const compiled_format f{std::u16string_view(c.text)};
    std::u16string general = u"<", fast = u"<";
    format(general, basic_format_view<char16_t>(f), number, name, big);
    EXPECT_EQ(detail::append_inline(fast, basic_format_view<char16_t>(f), number, name, big), c.runs_inline)
        << tess::utf16_to_utf8(c.text);
    if (c.runs_inline)
      EXPECT_EQ(fast, general) << tess::utf16_to_utf8(c.text);
    else
      EXPECT_EQ(fast, u"<") << tess::utf16_to_utf8(c.text);
  }
}

TEST(FormatInline, LiteralFormatsGiveTheSameTextAsCompiledOnes) {
  const std::u16string language = u"de";
  EXPECT_EQ(format(u"{}.{}.lpack"_tsf, language, 3u), format(compiled_format{u"{}.{}.lpack"}, language, 3u));
  EXPECT_EQ(format(u"{1}: {0b016Xp}"_tsf, -1, u"code"), u"code: -0x00000001");
  EXPECT_EQ(format("{}/{}"_tsf, std::string_view("folder"), std::uint8_t(200)), "folder/200");
  EXPECT_EQ(format(u"{?<}yes{?>}"_tsf, false), u"");
}

}  // namespace
