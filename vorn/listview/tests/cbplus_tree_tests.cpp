/*
 * Checks the tree that stores boundary keys, first for its structure and then for its paging of
 * arrays to a temporary file. Small fills pin down exact leaf sizes and separators, while larger
 * runs apply the same changes to a std::map and compare the results. The paging tests pass tiny
 * limits to force arrays out of memory, and use page_file_fault to make reads or writes fail
 * within a scope. verify is called after changes to check the tree's own invariants.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <system_error>
#include <vector>

#include "vorn/listview/selection/cbplus_tree.hpp"
#include "vorn/listview/tests/page_file_fault.hpp"

using vorn::node_store_limits;
using vorn::selection_tree;
using vorn::testing::page_file_fault;

namespace {

constexpr long long none = selection_tree::none;

std::map<long long, bool> contents(selection_tree& t) {
  std::map<long long, bool> m;
  for (auto it = t.begin(); !it.at_end(); ++it) m.emplace(it.key(), it.value());
  return m;
}

// The range is half-open and must hold no key yet, since insert throws on duplicates. Even keys
// get true and odd ones false, so neighbouring values alternate.
void fill(selection_tree& t, long long from, long long to) {
  for (long long k = from; k < to; ++k) t.insert(k, k % 2 == 0);
}

// Follows the leaf chain without a bounds check, so i must be below the number of leaves.
const selection_tree::leaf_node* leaf_at(const selection_tree& t, int i) {
  const auto* l = t.first_leaf();
  while (i-- > 0) l = l->next;
  return l;
}

// The entries above and not below p: keys and the value above as in the map.
void expect_lookups_match(selection_tree& t, const std::map<long long, bool>& ref, long long p) {
  // std::map serves as the model: upper_bound is strictly above p and lower_bound may be p itself.
  // The end of the map corresponds to the key none.
  const auto above = ref.upper_bound(p);
  const auto not_below = ref.lower_bound(p);
  const auto up = t.upper_entry(p);
  const auto low = t.lower_entry(p);
  ASSERT_EQ(up.key, above == ref.end() ? none : above->first) << p;
  if (above != ref.end()) {
    ASSERT_EQ(up.value, above->second) << p;
  }
  ASSERT_EQ(low.key, not_below == ref.end() ? none : not_below->first) << p;
}

}  // namespace

// A leaf holds 256 entries, so keys 0 to 255 still fit into the root. Key 256 splits it into 128
// and 128 and lands in the right half, and the separator is the right leaf's first key, 128.
TEST(CBPlusTree, AscendingKeysSplitIntoHalvesUnderANewRoot) {
  selection_tree t;
  fill(t, 0, 256);
  EXPECT_EQ(t.root()->level, 0);
  t.insert(256, true);
  t.verify();
  ASSERT_EQ(t.root()->level, 1);
  EXPECT_EQ(t.keys_of(*t.root()), std::vector<long long>{128});
  EXPECT_EQ(leaf_at(t, 0)->count, 128);
  EXPECT_EQ(leaf_at(t, 1)->count, 129);
  EXPECT_EQ(t.size(), 257u);
}

TEST(CBPlusTree, FullLeafShiftsItsSmallestEntryIntoThePreviousLeaf) {
  selection_tree t;
  fill(t, 0, 384);  // leaves of 128 and 256
  ASSERT_EQ(leaf_at(t, 1)->count, 256);
  // The right leaf holds 128 to 383 and is full, but its left neighbour has room. Key 128 moves
  // left instead of causing a split, so the right leaf now starts at 129 and the separator must
  // follow.
  t.insert(384, true);
  t.verify();
  EXPECT_EQ(leaf_at(t, 0)->count, 129);
  EXPECT_EQ(leaf_at(t, 1)->count, 256);
  EXPECT_EQ(t.keys_of(*t.root()), std::vector<long long>{129});
  EXPECT_EQ(contents(t).size(), 385u);
}

TEST(CBPlusTree, UnderfullLeafMergesIntoItsSibling) {
  selection_tree t;
  fill(t, 0, 257);  // 128 + 129
  // Leaves 128 and 128 entries, which is still enough for both leaves, so the tree keeps its two
  // levels.
  t.erase(256);
  t.verify();
  EXPECT_EQ(t.root()->level, 1);
  t.erase(255);  // 127 left: merged into one leaf of 255, which becomes the root
  t.verify();
  EXPECT_EQ(t.root()->level, 0);
  EXPECT_EQ(t.root()->count, 255);
}

// The right leaf drops from 129 to 128 entries, so no merge hides the effect: only the separator
// has to change from 128 to 129. The second erase finds nothing and reports false.
TEST(CBPlusTree, ErasingAFirstKeyRefreshesItsSeparator) {
  selection_tree t;
  fill(t, 0, 257);
  EXPECT_TRUE(t.erase(128));
  t.verify();
  EXPECT_EQ(t.keys_of(*t.root()), std::vector<long long>{129});
  EXPECT_FALSE(t.erase(128));
}

// Erasing in ascending order drains the tree from the left through repeated merges. The root stays
// allocated as an empty leaf, so lookups and a later insert need no special case for a missing
// root.
TEST(CBPlusTree, ErasingEverythingLeavesAnEmptyRootLeaf) {
  selection_tree t;
  fill(t, 0, 1000);
  for (long long k = 0; k < 1000; ++k) ASSERT_TRUE(t.erase(k));
  t.verify();
  EXPECT_EQ(t.size(), 0u);
  ASSERT_NE(t.root(), nullptr);
  EXPECT_EQ(t.root()->count, 0);
  EXPECT_EQ(t.lower_bound(LLONG_MIN), none);
  EXPECT_EQ(t.first_key(), none);
  EXPECT_EQ(t.last_key(), none);
  t.insert(5, true);  // usable again
  EXPECT_EQ(t.first_key(), 5);
}

TEST(CBPlusTree, LookupsAtTheEdges) {
  selection_tree t;
  EXPECT_EQ(t.lower_bound(0), none);
  fill(t, 10, 20);
  EXPECT_EQ(t.next_key(19), none);
  EXPECT_EQ(t.next_key(12), 13);
  EXPECT_EQ(t.lower_bound(LLONG_MIN), 10);
  EXPECT_EQ(t.last_key(), 19);
  // Reading a missing key through value_at adds it, which is why the size grows from 10 to 11. The
  // assignment below then writes through to the stored value.
  EXPECT_FALSE(static_cast<bool>(t.value_at(100)));  // inserted with false
  EXPECT_EQ(t.size(), 11u);
  t.value_at(100) = true;
  EXPECT_TRUE(t.lower_entry(100).value);
  // A duplicate key and the reserved key none are both refused, and the verify that follows shows
  // that the refused inserts did no damage.
  EXPECT_THROW(t.insert(15, true), std::invalid_argument);
  EXPECT_THROW(t.insert(none, true), std::invalid_argument);
  t.verify();
}

// 600 keys need at least three leaves, so the backward walk must cross leaf borders. It stops at
// key 0 without stepping before the first entry, and seeking past the last key gives the end
// position.
TEST(CBPlusTree, IteratorWalksBothWaysAcrossLeaves) {
  selection_tree t;
  fill(t, 0, 600);
  auto it = t.seek(599);
  for (long long k = 599; k > 0; --k) {
    ASSERT_EQ(it.key(), k);
    --it;
  }
  EXPECT_EQ(it.key(), 0);
  auto past = t.seek(600);
  EXPECT_TRUE(past.at_end());
}

// Random inserts and erases against std::map, with so few resident arrays that almost every
// step pages arrays out and back in.
TEST(CBPlusTree, MatchesMapUnderRandomOperationsWhilePaging) {
  selection_tree t(node_store_limits{8, 2});
  std::map<long long, bool> ref;
  std::mt19937_64 rng(42);
  for (int step = 0; step < 6000; ++step) {
    // Only 4000 different keys, from -2000 to 1999, so inserts and erases often meet keys that are
    // present. The fixed seed makes a failing step repeatable.
    const long long k = static_cast<long long>(rng() % 4000) - 2000;
    const int op = static_cast<int>(rng() % 10);
    if (op < 5) {
      // insert throws on a duplicate, so the model is asked first; take, in contrast, is also
      // tried on missing keys and must then return nothing.
      if (!ref.count(k)) {
        const bool v = rng() & 1;
        t.insert(k, v);
        ref.emplace(k, v);
      }
    } else if (op < 9) {
      const auto got = t.take(k);
      const auto r = ref.find(k);
      ASSERT_EQ(got.has_value(), r != ref.end());
      if (got) {
        ASSERT_EQ(*got, r->second);
        ref.erase(r);
      }
    } else {
      const auto r = ref.lower_bound(k);
      ASSERT_EQ(t.lower_bound(k), r == ref.end() ? none : r->first);
      const auto u = ref.upper_bound(k);
      ASSERT_EQ(t.next_key(k), u == ref.end() ? none : u->first);
    }
    ASSERT_NO_THROW(t.verify()) << "step " << step;
    ASSERT_EQ(t.size(), ref.size());
  }
  // Shows that paging really took place; without it the run could pass with everything in memory.
  EXPECT_TRUE(t.store().page_file().is_open());
  EXPECT_EQ(contents(t), ref);
}

// Trees of three and four levels: internal nodes split, merge and rotate.
TEST(CBPlusTree, DeepTreeSurvivesBulkInsertAndEraseInRandomOrder) {
  selection_tree t(node_store_limits{512, 64});
  std::vector<long long> keys(70000);
  // Multiples of 3 leave gaps between the keys, and shuffling spreads the inserts over the whole
  // tree instead of its right edge.
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<long long>(i) * 3;
  std::mt19937_64 rng(9);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    t.insert(keys[i], keys[i] % 2 == 0);
  }
  t.verify();
  // Level 2 means that there are internal nodes below the root, which the splits and merges under
  // test need.
  EXPECT_GE(t.root()->level, 2);
  // A second shuffle makes the order of erasing independent of the order of inserting. Checking
  // the whole tree at every 7000th erase keeps the cost down.
  std::shuffle(keys.begin(), keys.end(), rng);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(t.erase(keys[i]));
    if (i % 7000 == 0) {
      ASSERT_NO_THROW(t.verify()) << "after " << i << " erasures";
    }
  }
  t.verify();
  EXPECT_EQ(t.size(), 0u);
}

TEST(CBPlusTree, AscendingAndDescendingRunsKeepInvariants) {
  selection_tree t(node_store_limits{16, 4});
  std::map<long long, bool> ref;
  for (long long k = 0; k < 40000; k += 2) t.insert(k, false), ref.emplace(k, false);
  // Odd keys arrive from the top down: those above 40000 build up new leaves, and the lower ones
  // fall between the even keys already there.
  for (long long k = 79999; k > 0; k -= 2) t.insert(k, true), ref.emplace(k, true);
  t.verify();
  // Some multiples of 3 were never inserted, such as 40002, which is even and above 39998. For
  // these both sides must report that nothing was erased.
  for (long long k = 0; k < 80000; k += 3) ASSERT_EQ(t.erase(k), ref.erase(k) == 1);
  t.verify();
  EXPECT_EQ(contents(t), ref);
}

// ---- node store and page file ----

TEST(CBPlusTreePaging, NoPageFileWhileFewArraysAreResident) {
  selection_tree t;
  fill(t, 0, 60000);  // about 240 leaves: under 1024 holders
  EXPECT_FALSE(t.store().page_file().is_open());
  EXPECT_LE(t.store().resident_count(), 1024u);
}

// TMPDIR points to a fresh private folder, so the test can tell where the file was made and
// whether it left anything behind. The old value is copied before setenv, which may invalidate the
// pointer from getenv.
TEST(CBPlusTreePaging, ExceedingTheLimitEvictsABatchIntoAPrivateTemporaryFile) {
  char folder[] = "/tmp/lvpageXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", folder, 1);
  {
    selection_tree t;
    long long k = 0;
    while (!t.store().page_file().is_open()) {
      t.insert(k, k % 2 == 0);
      ++k;
    }
    // At most 898 arrays may remain: the limit of 1024 less a batch of 128, plus 2 to spare.
    EXPECT_LE(t.store().resident_count(), 1024u - 128u + 2u);
    const int fd = t.store().page_file().native_handle();
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);  // never visible by name, gone when closed
    // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is held
    // back. rfind at position 0 then tests whether the path begins with the folder.
    char target[512] = {};
    ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    EXPECT_EQ(std::string(target).rfind(folder, 0), 0u);
    t.verify();
    t.clear();
    EXPECT_FALSE(t.store().page_file().is_open());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed, so deleted
  }
  ::rmdir(folder);  // fails unless the folder is empty
  // The folder can only be gone if rmdir found it empty, so this also proves that no named file
  // remained.
  EXPECT_EQ(::access(folder, F_OK), -1);
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(CBPlusTreePaging, PinnedArraysStayAndPagesFollowPinKind) {
  selection_tree t(node_store_limits{4, 2});
  fill(t, 0, 5000);
  {
    // The iterator's pin must hold through a thousand inserts that exceed the limit of 4 arrays.
    // The enclosing scope ends the pin before the next part.
    auto it = t.seek(0);  // pins the first leaf
    fill(t, 5000, 6000);
    EXPECT_TRUE(t.first_leaf()->keys.state & vorn::NodeBase::resident);
    EXPECT_EQ(it.key(), 0);
  }
  // A dropped key array read back for a lookup keeps its page.
  auto* l = const_cast<selection_tree::leaf_node*>(leaf_at(t, 3));
  // These inserts go to the right end of the tree, so the fourth leaf is not touched and its keys
  // get dropped.
  fill(t, 6000, 7000);
  ASSERT_FALSE(l->keys.state & vorn::NodeBase::resident);
  const vorn::page_record* page = l->keys.page;
  ASSERT_NE(page, nullptr);
  auto& store = t.store();
  store.pin_read(l->keys);
  EXPECT_TRUE(l->keys.state & vorn::NodeBase::resident);
  // Reading does not change the keys, so the stored page stays valid and the array can be dropped
  // again without another write.
  EXPECT_EQ(l->keys.page, page);
  EXPECT_EQ(static_cast<long long*>(l->keys.array)[0], t.keys_of(*l)[0]);
  store.unpin(l->keys, l->count);
  // Pinned for writing after being dropped: the page is freed at once.
  fill(t, 7000, 8000);
  ASSERT_FALSE(l->keys.state & vorn::NodeBase::resident);
  // A write pin makes the stored page out of date, so it is given up at once and the array is
  // marked as changed. No key is altered here, so verify must still pass.
  store.pin_write(l->keys);
  EXPECT_EQ(l->keys.page, nullptr);
  EXPECT_TRUE(l->keys.state & vorn::NodeBase::changed);
  store.unpin(l->keys, l->count);
  t.verify();
  EXPECT_EQ(t.size(), 8000u);
}

// Dropped value arrays must have no page of their own. The bytes taken from the file are its size
// less the free extents, and they may exceed the key pages by no more than 4096, an allowance for
// inner nodes.
TEST(CBPlusTreePaging, EvictedValueArraysWriteNothing) {
  selection_tree t(node_store_limits{16, 8});
  fill(t, 0, 20000);  // alternating values
  std::size_t dropped_values = 0;
  for (const auto* l = t.first_leaf(); l; l = l->next) {
    if (!(l->values.state & vorn::NodeBase::resident)) {
      ++dropped_values;
      EXPECT_EQ(l->values.page, nullptr);
    }
  }
  EXPECT_GT(dropped_values, 0u);
  std::uint64_t key_page_bytes = 0;
  for (const auto* l = t.first_leaf(); l; l = l->next)
    if (l->keys.page) key_page_bytes += l->keys.page->length;
  const auto& f = t.store().page_file();
  EXPECT_LE(f.file_size - f.extents().total(), key_page_bytes + 4096);  // inner pages are few
  t.verify();
}

TEST(CBPlusTreePaging, WithoutAPageFileEverythingStaysInMemory) {
  const char* old = std::getenv("TMPDIR");
  // The temporary folder does not exist, so opening the page file fails whenever arrays should
  // leave memory. The tree has to go beyond its limit of 8 arrays instead of losing data.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/folder/for/pages", 1);
  selection_tree t(node_store_limits{8, 4});
  std::map<long long, bool> ref;
  for (long long k = 0; k < 5000; ++k) t.insert(k * 3, k % 2 == 0), ref.emplace(k * 3, k % 2 == 0);
  EXPECT_FALSE(t.store().page_file().is_open());
  EXPECT_EQ(contents(t), ref);
  t.verify();
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(CBPlusTreePaging, WriteFailuresKeepArraysInMemory) {
  selection_tree t(node_store_limits{8, 4});
  std::map<long long, bool> ref;
  for (long long k = 0; k < 3000; ++k) t.insert(k * 2, true), ref.emplace(k * 2, true);
  // The file must be open before the fault starts, so that the failures hit writes and not the
  // opening.
  ASSERT_TRUE(t.store().page_file().is_open());
  {
    page_file_fault fault(t.store().page_file(), page_file_fault::writes_fail);
    // Odd keys fall between the stored even ones, so leaves all over the tree change and need
    // writing while no write succeeds. Erasing every seventh key adds shrinking leaves to the mix.
    for (long long k = 0; k < 3000; ++k) t.insert(k * 2 + 1, false), ref.emplace(k * 2 + 1, false);
    for (long long k = 0; k < 6000; k += 7) t.erase(k), ref.erase(k);
    EXPECT_GT(t.store().resident_count(), 8u);  // could not be written, so kept
    EXPECT_EQ(contents(t), ref);
  }
  t.verify();
  // With writes working again, inserts beyond the highest key, 5999, show that the tree can still
  // be used after the failures.
  fill(t, 10000, 10100);
  for (long long k = 10000; k < 10100; ++k) ref.emplace(k, k % 2 == 0);
  EXPECT_EQ(contents(t), ref);
}

TEST(CBPlusTreePaging, ReadFailuresReachTheCallerAndChangeNothing) {
  selection_tree t(node_store_limits{8, 4});
  std::map<long long, bool> ref;
  std::mt19937_64 rng(5);
  for (long long k = 0; k < 8000; ++k) t.insert(k * 4, k % 2 == 0), ref.emplace(k * 4, k % 2 == 0);
  int failures = 0;
  {
    page_file_fault fault(t.store().page_file(), page_file_fault::reads_fail);
    for (int i = 0; i < 400; ++i) {
      const long long k = static_cast<long long>(rng() % 32000);
      // The map is changed only after the tree call has returned, so when a read fails neither
      // side changes. Any half-done insert or erase would show up in the comparison after the
      // scope.
      try {
        if (i % 2 == 0) {
          if (!ref.count(k)) {
            t.insert(k, true);
            ref.emplace(k, true);
          }
        } else if (t.erase(k)) {
          ref.erase(k);
        }
      } catch (const std::system_error&) {
        ++failures;
      }
    }
  }
  // Without at least one failed read the test would prove nothing.
  EXPECT_GT(failures, 0);
  t.verify();
  EXPECT_EQ(contents(t), ref);
}

TEST(CBPlusTreePaging, FreedAdjacentPagesMergeIntoOneExtent) {
  vorn::tree_page_file f;
  ASSERT_EQ(f.open(), S_OK);
  const std::uint8_t bytes[128] = {1, 2, 3};
  auto* a = f.write(bytes, 100);
  auto* b = f.write(bytes, 50);
  auto* c = f.write(bytes, 10);
  ASSERT_TRUE(a && b && c);
  // Pages are laid end to end: a at 0, b at 100 and c at 150. Freeing a and b therefore leaves a
  // hole of 150 bytes, cut off from the tail by c.
  EXPECT_EQ(b->offset, a->offset + 100);
  std::uint8_t back[100] = {};
  f.read(*a, back);
  EXPECT_EQ(back[2], 3);
  f.free(a);
  f.free(b);
  EXPECT_EQ(f.extents().count(), 2u);  // [0,150) and the tail after c
  EXPECT_TRUE(f.extents().contains(0, 150));
  auto* d = f.write(bytes, 120);  // best fit: the merged hole, not the tail
  EXPECT_EQ(d->offset, 0);
  f.extents().verify();
  // Once c and d are gone, the rest of the hole, both pages and the tail must join into one extent
  // that covers the whole file again.
  f.free(c);
  f.free(d);
  EXPECT_EQ(f.extents().count(), 1u);
  EXPECT_EQ(f.extents().total(), vorn::tree_page_file::file_size);
}

// ---- decoded cache, memory budget and first/last keys of dropped arrays ----

TEST(CBPlusTreePaging, CachedDecodedArraysComeBackWithoutReadingTheFile) {
  // The fourth limit sets 64 cache slots, while 20000 keys need at least 79 leaves of 256. So some
  // dropped arrays can be served from the cache while others need the file.
  selection_tree t(node_store_limits{8, 4, 0, 64});
  std::map<long long, bool> ref;
  for (long long k = 0; k < 20000; ++k) t.insert(k * 3, k % 2 == 0), ref.emplace(k * 3, k % 2 == 0);
  ASSERT_TRUE(t.store().page_file().is_open());
  ASSERT_GT(t.store().decoded_count(), 0u);
  t.verify();
  int served = 0, refused = 0;
  {
    page_file_fault fault(t.store().page_file(), page_file_fault::reads_fail);
    for (auto* l = t.first_leaf(); l; l = l->next) {
      // Resident arrays would succeed without the cache or the file, so they are left out of both
      // counts.
      if (l->keys.state & vorn::NodeBase::resident) continue;
      try {
        const auto keys = t.keys_of(*l);
        ASSERT_EQ(keys.size(), l->count);
        for (long long k : keys) ASSERT_EQ(ref.count(k), 1u) << k;
        ++served;
      } catch (const std::system_error&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);  // more dropped arrays than cache slots
  t.verify();
  EXPECT_EQ(contents(t), ref);
}

TEST(CBPlusTreePaging, MemoryBudgetKeepsArraysBeyondTheResidentLimit) {
  struct limits_case {
    node_store_limits limits;
    bool pages;
  };
  // With a budget of 0 the limit of 8 arrays decides alone. The keys take 320,000 bytes, which is
  // far below 16 MiB but above 64 KiB, so only the last case has both a budget and paging.
  const limits_case cases[] = {
      {{8, 4, 0, 0}, true},
      {{8, 4, std::size_t{16} << 20, 0}, false},  // 40k keys fit well inside 16 MiB
      {{8, 4, 64 * 1024, 0}, true},
  };
  for (const auto& c : cases) {
    selection_tree t(c.limits);
    fill(t, 0, 40000);
    EXPECT_EQ(t.store().page_file().is_open(), c.pages) << c.limits.memory_budget;
    if (c.pages && c.limits.memory_budget > 0) {
      // The budget allows more arrays than the resident limit, but their bytes must stay within
      // it.
      EXPECT_GT(t.store().resident_count(), c.limits.resident_limit);
      EXPECT_LE(t.store().resident_bytes(), c.limits.memory_budget);
    }
    t.verify();
    EXPECT_EQ(t.size(), 40000u);
  }
}

TEST(CBPlusTreePaging, LookupsOutsideADroppedLeafReadNoPage) {
  selection_tree t(node_store_limits{64, 8});
  std::map<long long, bool> ref;
  for (long long i = 0; i < 20000; ++i) {
    t.insert(i * 1000, true), ref.emplace(i * 1000, true);
    t.insert(i * 1000 + 10, false), ref.emplace(i * 1000 + 10, false);
  }
  ASSERT_TRUE(t.store().page_file().is_open());
  // Between two leaves, before the first key and after the last: answered from what the
  // dropped arrays keep.
  std::vector<long long> probes{-5, 20000LL * 1000};
  for (auto* l = t.first_leaf(); l; l = l->next) {
    if (!(l->keys.state & vorn::NodeBase::resident) && l->count > 0)
      probes.push_back(l->keys.last_dropped() + 1);
  }
  ASSERT_GT(probes.size(), 20u);
  page_file_fault fault(t.store().page_file(), page_file_fault::reads_fail);
  // An ASSERT in the helper only leaves the helper, so this macro is needed to stop the test as
  // well.
  for (long long p : probes) ASSERT_NO_FATAL_FAILURE(expect_lookups_match(t, ref, p));
}

// Leaves whose keys fill the range between their separators are searched without reading the
// keys: lookups in such layouts, and in ones where a change leaves a gap or a key too many, match
// a map, with every array resident, paged out and read back, or kept decoded.
TEST(CBPlusTreePaging, LeavesOfConsecutiveKeysAnswerLookupsLikeAMap) {
  struct layout {
    const char* name;
    long long first;
    long long count;
    std::vector<long long> erased;    // gaps punched after filling
    std::vector<long long> inserted;  // keys added after filling
  };
  // The layouts cover both ends of the key range. The third one ends at LLONG_MAX - 2, which
  // leaves a single free key below the reserved one; the last adds 6010 directly after the run 10
  // to 6009 and other keys further away.
  const layout layouts[] = {
      {"consecutive", 0, 6000, {}, {}},
      {"lowest keys", LLONG_MIN, 3000, {}, {}},
      {"below the reserved key", LLONG_MAX - 3001, 3000, {}, {}},
      {"gaps", -3000, 6000, {-2999, -1, 0, 700, 701, 2500}, {}},
      {"keys beyond", 10, 6000, {}, {-5, 3, 6010, 1'000'000}},
  };
  // The first set keeps everything in memory, the second pages with a limit of 8 arrays, and the
  // third adds 16 cache slots to that.
  const node_store_limits limits[] = {{1 << 20, 8}, {8, 2}, {8, 2, 0, 16}};
  for (const auto& lay : layouts) {
    for (const auto& lim : limits) {
      SCOPED_TRACE(testing::Message() << lay.name << ", resident limit " << lim.resident_limit << ", cache "
                                      << lim.decoded_cache_pages);
      selection_tree t(lim);
      std::map<long long, bool> ref;
      for (long long i = 0; i < lay.count; ++i) {
        t.insert(lay.first + i, i % 2 == 0);
        ref.emplace(lay.first + i, i % 2 == 0);
      }
      for (long long k : lay.erased) t.erase(k), ref.erase(k);
      for (long long k : lay.inserted) t.insert(k, true), ref.emplace(k, true);
      ASSERT_NO_THROW(t.verify());
      std::vector<long long> probes{LLONG_MIN, LLONG_MAX - 1};
      // Each key is probed together with its two neighbours, which catches errors of one at the
      // borders of leaves and gaps. The conditions prevent overflow at LLONG_MIN and keep the
      // reserved key from being probed.
      for (const auto& [k, v] : ref)
        for (long long d : {-1LL, 0LL, 1LL})
          if ((d < 0 && k > LLONG_MIN) || d == 0 || (d > 0 && k < LLONG_MAX - 1)) probes.push_back(k + d);
      for (long long p : probes) {
        ASSERT_NO_FATAL_FAILURE(expect_lookups_match(t, ref, p));
        const auto not_below = ref.lower_bound(p);
        if (not_below != ref.end()) {
          ASSERT_EQ(t.lower_entry(p).value, not_below->second) << p;
        }
        // The iterator is local to each pass, so what it pins is released before the next probe.
        auto it = t.seek(p);
        ASSERT_EQ(it.at_end() ? none : it.key(), not_below == ref.end() ? none : not_below->first) << p;
      }
      ASSERT_NO_THROW(t.verify());
      EXPECT_EQ(t.store().page_file().is_open(), lim.resident_limit < 1024);
      EXPECT_EQ(contents(t), ref);
    }
  }
}
