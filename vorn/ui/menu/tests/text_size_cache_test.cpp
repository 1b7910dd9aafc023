#include "vorn/ui/menu/detail/text_size_cache.hpp"

#include <gtest/gtest.h>

#include "platform/gfx/dwrite_factory.hpp"
#include "platform/gfx/dwrite_text_format.hpp"
#include "vorn/ui/host/d2dsupport.hpp"

namespace {

struct font {
  const char16_t* family;
  DWRITE_FONT_WEIGHT weight;
  DWRITE_FONT_STYLE style;
  float size;
};

tess::com_ptr<IDWriteTextFormat> format_of(IDWriteFactory* dwrite, const font& f) {
  tess::com_ptr<IDWriteTextFormat> format;
  EXPECT_TRUE(SUCCEEDED(dwrite->CreateTextFormat(
      f.family, nullptr, f.weight, f.style, DWRITE_FONT_STRETCH_NORMAL, f.size, u"en-us", format.put())));
  return format;
}

}  // namespace

// A size remembered for one font, kind or text is never handed out for another: a stale width
// would clip or misplace menu texts.
TEST(MenuTextSizeCache, EachFontKindAndTextIsMeasuredOnceAndOnlyForItself) {
  auto dwrite = vorn::d2d::get_dwrite_factory(false);
  // The texts are this test's own: the cache is shared by every menu of the process.
  const font base{u"DejaVu Sans", DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_NORMAL, 12.0f};
  struct {
    font f;
    char16_t kind;
    const char16_t* text;
  } const cases[] = {
      {base, u'r', u"\x2603 cache probe"},
      {{u"DejaVu Sans", DWRITE_FONT_WEIGHT(700), DWRITE_FONT_STYLE_NORMAL, 12.0f},
       u'r',
       u"\x2603 cache probe"},
      {{u"DejaVu Sans", DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_ITALIC, 12.0f},
       u'r',
       u"\x2603 cache probe"},
      {{u"DejaVu Sans", DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_NORMAL, 12.5f},
       u'r',
       u"\x2603 cache probe"},
      {{u"DejaVu Serif", DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_NORMAL, 12.0f},
       u'r',
       u"\x2603 cache probe"},
      {base, u's', u"\x2603 cache probe"},
      {base, u'r', u"\x2603 cache probe "},
  };
  for (int round = 0; round < 2; ++round) {
    float marker = 1;
    for (const auto& c : cases) {
      auto format = format_of(dwrite.get(), c.f);
      int measured = 0;
      const auto size = vorn::menu::detail::cached_text_size(format.get(), c.kind, c.text, [&] {
        ++measured;
        return vorn::menu::detail::text_size{marker, 0};
      });
      // Measured in the first round only, and each case keeps its own answer.
      EXPECT_EQ(measured, round == 0 ? 1 : 0) << marker;
      EXPECT_EQ(size.width, marker);
      ++marker;
    }
  }
}
