// Expansion of property references.
#include "setup/engine/properties.hpp"

#include <vector>

#include "platform/base/utf.hpp"

namespace setup {
namespace {

// Expands references by mutual recursion: expand scans one text and calls value_of for each name,
// which looks the property up and runs expand on its value. Both share the in_progress stack of
// names being resolved, which ends cycles and limits the nesting. The path rule runs once, on the
// finished text.
constexpr int max_depth = 32;

struct expansion {
  const property_map& map;
  std::vector<std::u16string_view> in_progress;

  // False when the text's syntax is invalid (the caller reports it as a whole).
  bool expand(std::u16string_view text, std::u16string& out) {
    // b is the start of the text not yet copied, c the place where the search resumes. They part
    // after an escape: in "$$(A)$(B)" c moves to 3 while b stays 0, so "$$(A)" is copied whole
    // when "$(B)" is replaced.
    std::size_t b = 0, c = 0;
    bool replaced = false;
    std::u16string result;
    for (;;) {
      const std::size_t i = text.find(u"$(", c);
      if (i == std::u16string_view::npos) break;
      if (i > 0 && text[i - 1] == u'$') {  // "$$(" is kept as written
        c = i + 2;
        continue;
      }
      const std::size_t close = i + 2 >= text.size() ? std::u16string_view::npos : text.find(u')', i + 2);
      if (close == std::u16string_view::npos || close == i + 2) return false;
      result.append(text.substr(b, i - b));
      result += value_of(property_name(text.substr(i + 2, close - i - 2)));
      b = c = close + 1;
      replaced = true;
    }
    if (!replaced) {
      out.assign(text);
    } else {
      result.append(text.substr(b));
      out = std::move(result);
    }
    return true;
  }

  std::u16string value_of(const std::u16string& name) {
    auto it = map.find(name);
    if (it == map.end()) return {};
    for (auto n : in_progress)
      if (n == name) return std::u16string(invalid_property_syntax);
    if (in_progress.size() >= max_depth) return std::u16string(invalid_property_syntax);
    // The view borrows the map's own key, so the map must not change during an expansion.
    in_progress.push_back(it->first);
    std::u16string value;
    // Bad syntax in a property's value puts the marker in place of this one reference; the text
    // around it is still expanded.
    if (!expand(it->second, value)) value = invalid_property_syntax;
    in_progress.pop_back();
    return value;
  }
};

}  // namespace

std::u16string property_name(std::u16string_view name) {
  std::u16string out(name);
  for (auto& ch : out)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch - u'A' + u'a');
  return out;
}

// One pass turns each pair into one slash, so "a////b" becomes "a//b". The first character is
// copied unseen, which keeps the start of "//host/x".
std::u16string collapse_path(std::u16string_view text) {
  std::u16string s(text);
  for (auto& ch : s)
    if (ch == u'\\') ch = u'/';
  if (s.size() < 2) return s;
  std::u16string out(1, s[0]);
  for (std::size_t i = 1; i < s.size();) {
    if (s[i] == u'/' && i + 1 < s.size() && s[i + 1] == u'/') {
      out.push_back(u'/');
      i += 2;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

std::u16string expand_properties(const property_map& map, std::u16string_view text, bool path) {
  expansion e{map, {}};
  std::u16string out;
  if (!e.expand(text, out)) return std::u16string(invalid_property_syntax);
  return path ? collapse_path(out) : out;
}

}  // namespace setup
