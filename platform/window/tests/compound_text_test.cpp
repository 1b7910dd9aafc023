/*
 * Feeds compound text byte strings to the decoder and compares the UTF-8 it returns, including
 * input with an unknown set, control bytes or an escape cut short.
 */
#include "platform/window/x11/detail/compound_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CompoundText, DecodesEachDesignatedSetToUtf8) {
  struct decode_case {
    const char* what;
    std::string bytes, utf8;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: \xC2 and a
  // letter a in one literal would be read as the single escape \xC2a.
  const decode_case cases[] = {
      {"ASCII and Latin-1 at the start", "caf\xE9 na\xEFve\tx\ny", "caf\xC3\xA9 na\xC3\xAFve\tx\ny"},
      {"Latin-2 designated", "\x1B-B\xB1\xE6", "\xC4\x85\xC4\x87"},
      {"Cyrillic then Latin-1 again", "\x1B-L\xD0\x1B-A\xE9", "\xD0\xB0\xC3\xA9"},
      {"a UTF-8 segment", "ok \x1B%G\xE2\x9C\x93\x1B%@!", "ok \xE2\x9C\x93!"},
      {"Japanese in the right half", "\x1B$)B\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"Japanese in the left half", "\x1B$(BF|K\\\x1B(Bx",
       "\xE6\x97\xA5\xE6\x9C\xAC"
       "x"},
      {"Korean", "\x1B$)C\xC7\xD1", "\xED\x95\x9C"},
      {"katakana", "\x1B)I\xB1", "\xEF\xBD\xB1"},
      {"an unknown set",
       "\x1B-Z\xC1\xC2"
       "a",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},
      {"controls and direction",
       "a\x01\r\x9B"
       "1]b\x9B]",
       "ab"},
      {"an extended segment", "a\x1B%/1\x80\x83xyzb", "ab"},
      {"a cut escape", "a\x1B$", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(tess::x11::detail::compound_text_to_utf8(c.bytes), c.utf8) << c.what;
}

}  // namespace
