/*
 * Turns a colour literal into a Direct2D colour in one of two ways: a "#" literal of a fitting
 * length is decoded digit by digit, anything else is read as decimal components. Both parsers
 * start from opaque black and overwrite only what they read, so malformed text still yields a
 * colour.
 */
#include "vorn/ui/text/color_literal.hpp"

#include <boost/spirit/home/x3.hpp>

namespace vorn {
namespace {

constexpr float inverse_255 = 0.003921569f;

unsigned hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return unsigned(c - u'0');
  if (c >= u'a' && c <= u'f') return unsigned(c - u'a' + 10);
  if (c >= u'A' && c <= u'F') return unsigned(c - u'A' + 10);
  return 0;
}

float hex_byte(char16_t high, char16_t low) {
  return float(hex_digit(high) * 16 + hex_digit(low)) * inverse_255;
}

D2D1_COLOR_F parse_hex(std::u16string_view digits) {
  D2D1_COLOR_F c{0.0f, 0.0f, 0.0f, 1.0f};
  if (digits.size() == 3) {
    // A short digit stands for itself doubled: 8 times 17 is 136, the same as 0x88.
    c.r = float(hex_digit(digits[0]) * 17) * inverse_255;
    c.g = float(hex_digit(digits[1]) * 17) * inverse_255;
    c.b = float(hex_digit(digits[2]) * 17) * inverse_255;
    return c;
  }
  c.r = hex_byte(digits[0], digits[1]);
  c.g = hex_byte(digits[2], digits[3]);
  c.b = hex_byte(digits[4], digits[5]);
  if (digits.size() == 8) c.a = hex_byte(digits[6], digits[7]);
  return c;
}

// "r,g,b[,a]": reads components until the first failure; what was read is kept.
D2D1_COLOR_F parse_decimal(std::u16string_view text) {
  namespace x3 = boost::spirit::x3;
  D2D1_COLOR_F c{0.0f, 0.0f, 0.0f, 1.0f};
  float* const components[] = {&c.r, &c.g, &c.b, &c.a};
  auto first = text.begin();
  const auto last = text.end();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (first == last || *first != u',') break;
      ++first;
    }
    float value = 0.0f;
    // No skipper is passed, so a space ends the reading: "1, 0.5" sets only red.
    if (!x3::parse(first, last, x3::float_, value)) break;
    *components[i] = value;
  }
  return c;
}

}  // namespace

D2D1_COLOR_F parse_color_literal(std::u16string_view literal) {
  const std::size_t n = literal.size();
  // The lengths include the "#", so parse_hex gets 3, 6 or 8 digits and its indexing stays in
  // range.
  if ((n == 4 || n == 7 || n == 9) && literal[0] == u'#') return parse_hex(literal.substr(1));
  return parse_decimal(literal);
}

}  // namespace vorn
