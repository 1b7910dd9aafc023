/*
 * Reads texts in which "&" marks the next character as a key. One scanner walks the text and
 * passes characters to a text callback or a key callback; stripping, underlining and key lookup
 * differ just in those callbacks, so they agree on what a marker means.
 */
#include "vorn/ui/menu/mnemonics.hpp"

#include "platform/base/utf.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace vorn::menu {
namespace {

constexpr char16_t marker = u'&';

// Calls on_text(c) for each visible character that is not a key and on_key(c) for each key.
template <class OnText, class OnKey>
void scan_mnemonics(std::u16string_view text, OnText&& on_text, OnKey&& on_key) {
  // Set between a marker and the character after it. A marker at the end of the text leaves it set
  // and nothing is emitted, so "Trailing&" yields "Trailing".
  bool pending = false;
  for (const char16_t c : text) {
    if (!pending) {
      if (c == marker) {
        pending = true;
      } else {
        on_text(c);
      }
    } else {
      pending = false;
      if (c == marker) {
        on_text(c);
      } else if (!on_key(c)) {
        // A false from on_key ends the scan early; mnemonic_of uses this to stop at the first key.
        return;
      }
    }
  }
}

}  // namespace

void copy_without_mnemonics(std::u16string_view source, std::u16string& target) {
  if (target.capacity() < source.size()) target.reserve(source.size());
  // The scan emits at most one character per source character, so the indexed writes stay in
  // range. The second resize trims the rest: "&Open" takes 5 slots and keeps 4.
  target.resize(source.size());
  std::size_t written = 0;
  auto write = [&](char16_t c) {
    target[written++] = c;
    return true;
  };
  scan_mnemonics(source, write, write);
  target.resize(written);
}

std::u16string remove_mnemonics(std::u16string_view text) {
  std::u16string result;
  copy_without_mnemonics(text, result);
  return result;
}

std::u16string underline_mnemonics(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size() + 8);
  auto write_text = [&](char16_t c) { result.push_back(c); };
  auto write_key = [&](char16_t c) {
    // "[" written just before the underline command would merge with its "[[[": such brackets
    // are rewritten as literal markup first (they show the same).
    std::size_t brackets = 0;
    while (brackets < result.size() && result[result.size() - 1 - brackets] == u'[') ++brackets;
    result.resize(result.size() - brackets);
    vorn::append_markup_literal(result, std::u16string(brackets, u'['));
    result.append(u"[[[u");
    vorn::append_markup_literal(result, std::u16string_view(&c, 1));
    result.append(u"]]]");
    return true;
  };
  scan_mnemonics(text, write_text, write_key);
  return result;
}

char16_t mnemonic_of(std::u16string_view text) {
  char16_t key = 0;
  scan_mnemonics(
      text, [](char16_t) {},
      [&](char16_t c) {
        key = tess::ascii_upper(c);
        return false;
      });
  return key;
}

}  // namespace vorn::menu
