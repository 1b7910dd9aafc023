// A bounded process-wide map from (font, text) to the measured size.
#include "vorn/ui/menu/detail/text_size_cache.hpp"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/gfx/dwrite_text_format.hpp"

namespace vorn::menu::detail {
namespace {

// Enough for several long menus; beyond it the map starts again rather than grow for ever.
constexpr std::size_t max_remembered = 8192;

// Joins all that sets a size apart: family name, size, weight, style, stretch, kind and text. The
// name is written with a terminating null, so the buffer has one unit more, which then becomes the
// separator.
std::u16string key_of(IDWriteTextFormat* format, char16_t kind, std::u16string_view text) {
  std::u16string key(format->GetFontFamilyNameLength() + 1, u'\0');
  format->GetFontFamilyName(key.data(), UINT32(key.size()));
  key.back() = u'\x1f';
  const float size = format->GetFontSize();
  const std::uint32_t traits[] = {std::uint32_t(format->GetFontWeight()),
                                  std::uint32_t(format->GetFontStyle()),
                                  std::uint32_t(format->GetFontStretch())};
  // The size goes in as its exact bits, split into two 16-bit units, so that no rounding makes two
  // sizes share a key.
  std::uint32_t size_bits;
  static_assert(sizeof size_bits == sizeof size);
  std::memcpy(&size_bits, &size, sizeof size);
  for (std::uint32_t v : {size_bits, traits[0], traits[1], traits[2]}) {
    key += char16_t(v & 0xFFFF);
    key += char16_t(v >> 16);
  }
  key += kind;
  key += text;
  return key;
}

std::mutex mutex;
std::unordered_map<std::u16string, text_size>& sizes() {
  static auto* map = new std::unordered_map<std::u16string, text_size>;  // lives until exit
  return *map;
}

}  // namespace

// Measuring runs outside the lock, so a slow measurement holds up no other thread. Two threads may
// then measure the same text; emplace keeps the first result. A full map is emptied as a whole.
text_size cached_text_size(IDWriteTextFormat* format, char16_t kind, std::u16string_view text,
                           const std::function<text_size()>& measure) {
  std::u16string key = key_of(format, kind, text);
  {
    std::lock_guard lock(mutex);
    if (auto it = sizes().find(key); it != sizes().end()) return it->second;
  }
  const text_size size = measure();
  std::lock_guard lock(mutex);
  if (sizes().size() >= max_remembered) sizes().clear();
  sizes().emplace(std::move(key), size);
  return size;
}

}  // namespace vorn::menu::detail
