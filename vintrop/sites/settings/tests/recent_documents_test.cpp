/*
 * Tests the list of recent documents: its round trip through the stored LRU record, who owns the
 * icons, damaged icon data, and the menu commands that show the list. Icons are plain squares of
 * one colour, so reading one pixel tells which icon an entry has. An icon whose surface can no
 * longer be found counts as destroyed.
 */
#include "vintrop/sites/settings/recent_documents.hpp"

#include <gtest/gtest.h>

#include "platform/gfx/image_list.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/monitors.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vorn/core/base/com/value.hpp"

namespace {

using vorn::settings::lru_component;
using vorn::settings::recent_documents;

// An opaque icon of one colour (premultiplied 0xAARRGGBB), or null for 0.
HICON solid_icon(std::uint32_t argb, int size = 16) {
  if (!argb) return nullptr;
  std::vector<std::uint32_t> pixels(std::size_t(size * size), argb);
  return tess::gfx::create_icon(size, size, pixels);
}

// The centre pixel of an icon, or 0 for none.
std::uint32_t icon_colour(HICON icon) {
  cairo_surface_t* s = tess::gfx::icon_surface(icon);
  if (!s) return 0;
  // Cairo asks for a flush before the pixels are read directly.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // The stride is in bytes, so the row is found through the byte pointer and cast to pixels
  // afterwards. For a 16 by 16 icon this reads row 8, column 8.
  const auto* row = cairo_image_surface_get_data(s) + (h / 2) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[w / 2];
}

struct recent_docs : ::testing::Test {
  void SetUp() override { tess::headless::reset(); }
  void TearDown() override { tess::headless::reset(); }
};

TEST_F(recent_docs, SaveAndLoadKeepEntriesAndIconsInOrderAlsoPastAnEntryWithoutIcon) {
  // The 0 gives the second entry no icon. If the gap were lost in storing, green and blue would
  // each move up one entry.
  const std::uint32_t colours[] = {0xFFFF0000, 0, 0xFF00FF00, 0xFF0000FF};
  recent_documents list;
  for (int i = 0; i < 4; ++i)
    list.append(u"/doc" + std::u16string(1, char16_t(u'0' + i)), u"inner", i * 10 - 5,
                solid_icon(colours[i]));
  const lru_component stored = list.save();
  ASSERT_EQ(stored.recentFiles.size(), 4u);
  EXPECT_EQ(stored.recentFiles[0].path, u"/doc0");
  EXPECT_EQ(stored.recentFiles[0].internalPath, u"inner");
  // The key is signed in the list and unsigned in the record: -5 is stored as 4294967291 and must
  // come back as -5.
  EXPECT_EQ(stored.recentFiles[0].flags, std::uint32_t(-5));
  ASSERT_GE(stored.icons.size(), 5u);

  recent_documents back;
  back.load(stored, nullptr);
  ASSERT_EQ(back.entries().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& e = back.entries()[std::size_t(i)];
    EXPECT_EQ(e.path, list.entries()[std::size_t(i)].path);
    EXPECT_EQ(e.text, u"inner");
    EXPECT_EQ(e.key, i * 10 - 5);
    EXPECT_EQ(e.icon != nullptr, colours[i] != 0);
    EXPECT_EQ(icon_colour(e.icon), colours[i]);
  }
}

TEST_F(recent_docs, AListedDocumentKeepsItsIconAndADroppedOneDestroysIts) {
  recent_documents list;
  list.set_max_count(2);
  HICON red = solid_icon(0xFFFF0000);
  // add takes the handle by reference and sets it to null when the list takes the icon over. The
  // copy in red remains for the identity checks below.
  HICON taken = red;
  list.add(u"/a", u"", 1, taken, nullptr);
  EXPECT_EQ(taken, nullptr);
  HICON green = solid_icon(0xFF00FF00);
  list.add(u"/b", u"", 1, green, nullptr);
  // "/a" is already listed with an icon, so this one is not taken and the caller still has to
  // destroy it.
  HICON offered_again = solid_icon(0xFF0000FF);
  list.add(u"/a", u"", 1, offered_again, nullptr);  // moves up with its own icon
  ASSERT_NE(offered_again, nullptr);                // left to the caller
  DestroyIcon(offered_again);
  EXPECT_EQ(list.entries()[0].icon, red);
  HICON none = nullptr;
  list.add(u"/c", u"", 1, none, nullptr);  // "/b" is the oldest now
  ASSERT_EQ(list.entries().size(), 2u);
  // The order is now "/c", "/a". With a maximum of 2, "/b" fell out and its icon was destroyed
  // with it.
  EXPECT_EQ(list.entries()[1].path, u"/a");
  EXPECT_EQ(tess::gfx::icon_surface(green), nullptr);
  // Lowering the maximum trims the list at once and destroys the icons of the entries it drops.
  list.set_max_count(0);
  EXPECT_TRUE(list.entries().empty());
  EXPECT_EQ(tess::gfx::icon_surface(red), nullptr);
}

TEST_F(recent_docs, HostileIconBlocksLoadTheEntriesWithoutIcons) {
  recent_documents list;
  list.append(u"/a", u"", 1, solid_icon(0xFFFF0000));
  lru_component stored = list.save();
  const std::vector<std::uint8_t> good = stored.icons;
  // Overwrites the first four bytes, the declared length with the lowest byte first, and leaves
  // the data as it was. The 16 MiB + 1 case becomes 01 00 00 01.
  auto with_length = [&](std::uint32_t n) {
    auto b = good;
    for (int i = 0; i < 4; ++i) b[std::size_t(i)] = std::uint8_t(n >> (8 * i));
    return b;
  };
  std::vector<std::uint8_t> damaged = good;
  damaged.resize(good.size() / 2);
  const std::vector<std::uint8_t> blocks[] = {
      {},
      {1, 0, 0, 0},                             // shorter than 5 bytes
      with_length(0xFFFFFFFFu),                 // 4 GiB, refused before allocating
      with_length((16u << 20) + 1),             // over the 16 MiB cap
      with_length(std::uint32_t(good.size())),  // result shorter or longer than declared
      damaged,
  };
  for (const auto& block : blocks) {
    SCOPED_TRACE(block.size());
    // Only the icon block changes between the rounds, so the entry itself must load each time,
    // just without an icon.
    stored.icons = block;
    recent_documents back;
    back.load(stored, nullptr);
    ASSERT_EQ(back.entries().size(), 1u);
    EXPECT_EQ(back.entries()[0].path, u"/a");
    EXPECT_EQ(back.entries()[0].icon, nullptr);
  }
}

TEST_F(recent_docs, RecentFileCommandsAreRegisteredFirstAndNoStoredListMakesTheUpdateThrow) {
  auto site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
  recent_documents list;
  list.set_max_count(100);  // as many as there are commands
  // The commands have to exist before the first load, which updates them through the site.
  vorn::settings::register_recent_file_commands(*site, list);
  lru_component stored;
  for (int i = 0; i < 40; ++i)
    stored.recentFiles.push_back({u"/file" + std::u16string(1, char16_t(u'A' + i)), u"", 0});
  // A block that cannot be read must not stop the command update either.
  stored.icons = {0xFF, 0xFF, 0xFF, 0xFF, 0};
  ASSERT_NO_THROW(list.load(stored, site.get()));
  // Although 100 was asked for and 40 are stored, 16 remain, one for each command. The last is
  // "/fileP", 15 letters after A.
  EXPECT_EQ(list.entries().size(), 16u);
  const WORD first = vorn::commands::make_command_id(u"FileRecent1");
  const WORD last = vorn::commands::make_command_id(u"FileRecent16");
  EXPECT_EQ(site->GetCommand(first).text, u"&1 /fileA");
  EXPECT_EQ(site->GetCommand(first).description, u"");
  EXPECT_EQ(site->GetCommand(last).text, u"&16 /fileP");
  EXPECT_THROW(site->GetCommand(vorn::commands::make_command_id(u"FileRecent17")),
               vorn::commands::item_not_found);

  // Visibility follows the list's length.
  stored.recentFiles.resize(2);
  list.load(stored, site.get());
  // The visibility conditions are evaluated without any named states, so the result can come from
  // the list's length alone.
  const vorn::commands::state_table no_states({});
  EXPECT_NE(vorn::commands::evaluate(
                site->GetCommand(vorn::commands::make_command_id(u"FileRecent2")).visible, no_states),
            0u);
  EXPECT_EQ(vorn::commands::evaluate(
                site->GetCommand(vorn::commands::make_command_id(u"FileRecent3")).visible, no_states),
            0u);
}

}  // namespace
