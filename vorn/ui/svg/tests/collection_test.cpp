#include "vorn/ui/svg/collection.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "vorn/ui/svg/tests/doc_builder.hpp"

using namespace svg;
using namespace svg::testing;

namespace {

std::vector<std::uint8_t> collection_of(std::vector<imagehash_t> keys) {
  std::vector<std::pair<imagehash_t, std::vector<std::uint8_t>>> docs;
  for (auto k : keys)
    docs.emplace_back(k, bytes_of(svg_root(16, 16, {node{kind_rect, {{attr_width, len(k % 16 + 1)}}}})));
  return build_collection(std::move(docs));
}

}  // namespace

TEST(VectorCollection, FindsFirstAndLastKeysAndNothingBetween) {
  auto bytes = collection_of({5, 100, 0xFFFFFFFF, 7});
  read_only_collection c(bytes.data(), std::uint32_t(bytes.size()));
  EXPECT_EQ(c.list_icons(), (std::vector<std::uint32_t>{5, 7, 100, 0xFFFFFFFF}));
  for (auto k : {5u, 7u, 100u, 0xFFFFFFFFu}) {
    const document* d = c.find_icon(k);
    ASSERT_NE(d, nullptr) << k;
    EXPECT_EQ(d->hash(), k);
    EXPECT_EQ(c.find_icon(k), d);  // decoded once
  }
  for (auto k : {0u, 6u, 99u, 101u}) EXPECT_EQ(c.find_icon(k), nullptr) << k;
  // The index still lists keys, not decoded addresses.
  EXPECT_EQ(c.list_icons(), (std::vector<std::uint32_t>{5, 7, 100, 0xFFFFFFFF}));
}

TEST(VectorCollection, EmptyOrForeignResourcesGiveEmptyCollections) {
  auto empty = collection_of({});
  read_only_collection c0(empty.data(), std::uint32_t(empty.size()));
  EXPECT_TRUE(c0.list_icons().empty());
  EXPECT_EQ(c0.find_icon(0), nullptr);

  auto bad_magic = collection_of({1});
  bad_magic[0] ^= 1;
  read_only_collection c1(bad_magic.data(), std::uint32_t(bad_magic.size()));
  EXPECT_TRUE(c1.list_icons().empty());

  auto lying_size = collection_of({1, 2});
  lying_size[16] += 1;  // decompresses to fewer bytes than claimed
  read_only_collection c2(lying_size.data(), std::uint32_t(lying_size.size()));
  EXPECT_TRUE(c2.list_icons().empty());

  read_only_collection c3(lying_size.data(), 10);
  EXPECT_TRUE(c3.list_icons().empty());
}

TEST(VectorCollection, ConcurrentFirstLookupsDecodeOnce) {
  auto bytes = collection_of({1, 2, 3});
  for (int round = 0; round < 20; ++round) {
    read_only_collection c(bytes.data(), std::uint32_t(bytes.size()));
    const document* seen[8] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = c.find_icon(2); });
    for (auto& t : threads) t.join();
    for (auto* d : seen) EXPECT_EQ(d, seen[0]);
    EXPECT_NE(seen[0], nullptr);
  }
}

TEST(VectorCollection, NameHashSignExtendsEachLowByte) {
  // ASCII names hash like FNV-1a 32 over their bytes.
  std::uint32_t h = 0x811C9DC5u;
  for (char c : std::string("misc.helptip")) h = (h ^ std::uint8_t(c)) * 0x01000193u;
  EXPECT_EQ(name_hash("misc.helptip"), h);
  EXPECT_EQ(name_hash(u"misc.helptip"), h);
  // Only the low byte counts, sign-extended: U+01E9 and U+00E9 hash alike, not like 0xE9 unsigned.
  EXPECT_EQ(name_hash(u"\u01E9"), name_hash(u"\u00E9"));
  EXPECT_EQ(name_hash(u"\u00E9"), (0x811C9DC5u ^ 0xFFFFFFE9u) * 0x01000193u);
}
