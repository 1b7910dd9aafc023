// The shipped icon collections: every icon the programs name is there, decodes, writes back
// byte for byte and renders at the sizes the menus and toolbars use.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "platform/base/resource.hpp"
#include "vorn/ui/svg/collection.hpp"

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so callers check for
// emptiness before they use the bytes.
std::vector<std::uint8_t> read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys of a manifest: an explicit hex key, else the hash of the name.
std::vector<svg::imagehash_t> manifest_keys(const char* path) {
  // A manifest that cannot be opened yields no keys, which the caller's check for an empty list
  // catches.
  std::ifstream in(path);
  std::vector<svg::imagehash_t> keys;
  std::string line;
  while (std::getline(in, line)) {
    // Without a "#", find returns npos and substr keeps the whole line; a line holding just a
    // comment becomes blank and is skipped below.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name, key;
    if (!(words >> name)) continue;
    // The second word decides the kind of key: "open 1A2B" gives 0x1A2B (6699), while "open" alone
    // gives name_hash("open"). A second word that does not start as a hex number makes stoul
    // throw.
    keys.push_back(words >> key ? svg::imagehash_t(std::stoul(key, nullptr, 16)) : svg::name_hash(name));
  }
  return keys;
}

// The decompressed collection body.
std::vector<std::uint8_t> body_of(const std::vector<std::uint8_t>& resource) {
  // The unpacked size is stored at byte 16 and the LZ4 block starts at byte 24. memcpy reads the
  // size without needing an aligned address.
  std::uint32_t size = 0;
  std::memcpy(&size, resource.data() + 16, 4);
  std::vector<std::uint8_t> body(size);
  const int n =
      LZ4_decompress_safe(reinterpret_cast<const char*>(resource.data() + 24),
                          reinterpret_cast<char*>(body.data()), int(resource.size() - 24), int(size));
  // LZ4 returns a negative number for a damaged block, and a short result is refused as well; both
  // come back as an empty body.
  return n == int(size) ? body : std::vector<std::uint8_t>{};
}

struct collection_case {
  const char* name;
  const char* file;
  const char* manifest;
};

class ShippedCollection : public ::testing::TestWithParam<collection_case> {};

TEST_P(ShippedCollection, HoldsEveryNamedIconAndEachRoundTripsAndRenders) {
  const auto bytes = read(GetParam().file);
  ASSERT_FALSE(bytes.empty()) << GetParam().file;
  svg::read_only_collection c(bytes.data(), std::uint32_t(bytes.size()));
  const auto body = body_of(bytes);
  ASSERT_FALSE(body.empty());
  const auto keys = c.list_icons();
  const auto wanted = manifest_keys(GetParam().manifest);
  ASSERT_FALSE(wanted.empty());
  // binary_search needs ascending keys, so this check also relies on list_icons returning them
  // sorted.
  for (auto k : wanted) EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), k)) << std::hex << k;
  for (auto k : keys) {
    const svg::document* d = c.find_icon(k);
    ASSERT_NE(d, nullptr) << std::hex << k;
    std::vector<std::uint8_t> out;
    d->serialize(out);
    std::uint64_t offset = 0;
    // The body has 16 bytes ahead of a table of 16-byte entries, each beginning with the icon's
    // 64-bit offset from the body's start. For the third key (i = 2) the offset is read at byte 16
    // + 32 = 48. Entries must stand in the order of list_icons.
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == k) std::memcpy(&offset, body.data() + 16 + 16 * i, 8);
    // This has to stop the test on failure, because the comparison below would otherwise read past
    // the end of the body.
    ASSERT_LE(offset + out.size(), body.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), body.begin() + long(offset)))
        << "not byte-exact: " << std::hex << k;
    for (int size : {16, 20, 24, 32}) {
      auto s = d->render(size, size, std::uint32_t{0}, 96);
      ASSERT_TRUE(s);
      // A pixel counts when its alpha, the top byte, is above 128. More than a twentieth of the
      // square must count: over 12 of 256 pixels at size 16, over 51 of 1024 at size 32. This
      // catches icons that decode but draw next to nothing.
      int opaque = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) opaque += (s.pixel(x, y) >> 24) > 128;
      EXPECT_GT(opaque, size * size / 20) << std::hex << k << " at " << std::dec << size;
    }
  }
}

TEST(EmbeddedCollections, ResourcesHoldTheCompiledFiles) {
  for (auto [id, file] : {std::pair{132, ZENTRAD_VICON2}, std::pair{107, VALDRIN_VICON2}}) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), u"VICON2");
    ASSERT_NE(found, nullptr) << id;
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
    const DWORD size = SizeofResource(nullptr, found);
    const auto expected = read(file);
    // The sizes must agree first, since the comparison reads expected.size() bytes from the
    // resource.
    ASSERT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data));
    svg::read_only_collection c(data, size);
    EXPECT_FALSE(c.list_icons().empty());
  }
}

// The name given to each case becomes the end of its test name, so it must be unique and made of
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Programs, ShippedCollection,
                         ::testing::Values(collection_case{"zentrad", ZENTRAD_VICON2, ZENTRAD_MANIFEST},
                                           collection_case{"valdrin", VALDRIN_VICON2, VALDRIN_MANIFEST}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
