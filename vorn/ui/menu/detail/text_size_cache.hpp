// Sizes of menu texts by font and text, kept across openings: a long menu measures each of its
// texts once, not at every opening.
#pragma once

#include <functional>
#include <string_view>

class IDWriteTextFormat;

namespace vorn::menu::detail {

struct text_size {
  float width = 0;
  float height = 0;
};

// The size of `text` in `format`: remembered, or found by `measure` and remembered. `kind` keeps
// apart texts measured in different ways (with mnemonic markup, plain).
text_size cached_text_size(IDWriteTextFormat* format, char16_t kind, std::u16string_view text,
                           const std::function<text_size()>& measure);

}  // namespace vorn::menu::detail
