/*
 * Checks that a markup_object_table turns a number from a text back into a pointer only if add
 * gave out that number for the same type. parse_markup supplies the numbers as first_number of
 * each run and find looks them up; the other numbers tried here give null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/types.hpp"
#include "vorn/ui/text/markup.hpp"
#include "vorn/ui/text/markup_objects.hpp"

namespace {

struct font_collection {};
struct inline_object {};

TEST(MarkupObjectTable, ResolvesOnlyItsOwnKeysAndTypes) {
  font_collection fonts;
  inline_object object;
  // The handle is only compared here, never used as an icon.
  const HICON icon = reinterpret_cast<HICON>(std::uintptr_t(0x1234));

  vorn::markup_object_table table;
  const auto icon_key = table.add(icon);
  const auto fonts_key = table.add(&fonts);
  const auto object_key = table.add(&object);
  // Keys count up from 1 in the order of the add calls; the digits 1, 2 and 3 written into the
  // text below rely on it.
  EXPECT_EQ(icon_key, 1u);
  EXPECT_EQ(table.size(), 3u);

  // A text refers to objects by key; numbers that look like addresses resolve to nothing.
  const std::u16string text =
      u"[[[r:1: ]]][[[F:2:x]]][[[I:3: ]]][[[I:" + std::u16string(u"140737488355328") + u": ]]][[[F:0:y]]]";
  std::u16string plain;
  std::vector<vorn::markup_run> runs;
  std::u16string_view view = text;
  vorn::parse_markup(view, plain, runs);
  ASSERT_EQ(runs.size(), 5u);
  // HICON is a pointer to HICON__, so the lookup names the type pointed to.
  EXPECT_EQ(table.find<HICON__>(runs[0].first_number), icon);
  EXPECT_EQ(table.find<font_collection>(runs[1].first_number), &fonts);
  EXPECT_EQ(table.find<inline_object>(runs[2].first_number), &object);
  EXPECT_EQ(table.find<inline_object>(runs[3].first_number), nullptr);
  EXPECT_EQ(table.find<font_collection>(runs[4].first_number), nullptr);

  // A key of another kind of object is refused.
  EXPECT_EQ(table.find<font_collection>(icon_key), nullptr);
  EXPECT_EQ(table.find<HICON__>(object_key), nullptr);
  // A const in the requested type does not make it another type.
  EXPECT_EQ(table.find<const font_collection>(fonts_key), &fonts);
}

}  // namespace
