/*
 * Compares range_set, which keeps selected rows as runs in a paged tree, with fixed expectations
 * and with a plain std::set of rows. Both sides are reduced to the same list of half-open runs, so
 * equality also proves that touching runs were joined. Small store limits force nodes out to the
 * page file, and page_file_fault makes that file fail while operations go on. The self-check of
 * the set is called along the way to catch damage that the visible runs would not show.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "vorn/listview/selection/range_set.hpp"
#include "vorn/listview/tests/page_file_fault.hpp"

using vorn::node_store_limits;
using vorn::windows::new_controls::listview::impl::range_set;

namespace {

using runs_t = std::vector<std::pair<long long, long long>>;

// Collects the runs in the order the set reports them. Each pair is a first row and the row after
// the last, so rows 5 to 14 appear as 5, 15.
runs_t runs_of(range_set& s) {
  runs_t r;
  s.for_each_run([&](long long a, long long b) { r.emplace_back(a, b); });
  return r;
}

// Builds the same form from single rows: a row equal to the end of the last run extends it, any
// other row opens a new one. Rows 1, 2, 5 become {1, 3} and {5, 6}. It relies on the ascending
// order of std::set.
runs_t runs_of(const std::set<long long>& rows) {
  runs_t r;
  for (long long row : rows) {
    if (!r.empty() && r.back().second == row) {
      ++r.back().second;
    } else {
      r.emplace_back(row, row + 1);
    }
  }
  return r;
}

// One step of a test script. The count may be zero or negative, which has to leave the set as it
// was.
struct op {
  char kind;  // 's'elect, 'd'eselect, 't'oggle
  long long first, count;
};

// Any kind other than 's' and 'd' toggles, so a mistyped letter in a table would not be reported.
void apply(range_set& s, const op& o) {
  switch (o.kind) {
    case 's':
      s.select(o.first, o.count);
      break;
    case 'd':
      s.deselect(o.first, o.count);
      break;
    default:
      s.toggle(o.first, o.count);
      break;
  }
}

// Settings for run_against_set, filled by position in the tests below, so the order of the fields
// matters. The seed makes a run repeatable, and universe limits the start rows and the probes.
struct random_run {
  std::uint64_t seed;
  int steps;
  long long universe;
  long long short_count;  // ranges of 1 ... short_count rows
  long long long_count;   // every long_every-th step: 1 ... long_count rows
  int long_every;
  int probes;       // contains() checks per step
  int check_every;  // steps between self-checks and run comparisons
};

// Random selects, deselects and toggles on s and on the model, checking contains() at each step
// and the self-check and the runs every check_every steps.
void run_against_set(range_set& s, std::set<long long>& ref, const random_run& p) {
  std::mt19937_64 rng(p.seed);
  for (int step = 0; step < p.steps; ++step) {
    const long long a = static_cast<long long>(rng() % static_cast<std::uint64_t>(p.universe));
    // Step 0 already takes a long range. Long ranges swallow many runs at once, while short ones
    // keep splitting and joining at single places.
    const long long span = step % p.long_every == 0 ? p.long_count : p.short_count;
    const long long n = 1 + static_cast<long long>(rng() % static_cast<std::uint64_t>(span));
    const char kind = "sdt"[rng() % 3];
    apply(s, {kind, a, n});
    // The model works row by row: a toggle inserts a row that is missing and erases one that is
    // present. Ranges may reach past the universe, which the count and run comparisons still
    // cover.
    for (long long r = a; r < a + n; ++r) {
      if (kind == 's' || (kind == 't' && !ref.count(r))) {
        ref.insert(r);
      } else {
        ref.erase(r);
      }
    }
    // A failed ASSERT leaves just this helper, not the calling test, so the callers compare runs
    // again after it returns.
    ASSERT_EQ(s.selected_count(), ref.size()) << "step " << step;
    for (int i = 0; i < p.probes; ++i) {
      const long long probe = static_cast<long long>(rng() % static_cast<std::uint64_t>(p.universe));
      ASSERT_EQ(s.contains(probe), ref.count(probe) == 1) << "step " << step << " row " << probe;
    }
    if (step % p.check_every == 0) {
      ASSERT_NO_THROW(s.verify()) << "step " << step;
      ASSERT_EQ(runs_of(s), runs_of(ref)) << "step " << step;
    }
  }
}

}  // namespace

// Each script starts from an empty set. In the case that toggles over a run start, rows 2 to 5 are
// selected and rows 0 to 3 flipped: 0 and 1 come on, 2 and 3 go off, leaving {0, 2} and {4, 6}.
TEST(RangeSet, OperationsGiveTheExpectedRuns) {
  struct Case {
    const char* name;
    std::vector<op> ops;
    runs_t runs;
  };
  const Case cases[] = {
      {"touching selects join", {{'s', 5, 5}, {'s', 10, 5}}, {{5, 15}}},
      {"overlapping select extends", {{'s', 5, 10}, {'s', 12, 8}}, {{5, 20}}},
      {"select over several runs joins them",
       {{'s', 0, 2}, {'s', 4, 2}, {'s', 8, 2}, {'s', 1, 8}},
       {{0, 10}}},
      {"select inside a run changes nothing", {{'s', 5, 10}, {'s', 7, 2}}, {{5, 15}}},
      {"select ending where a run starts", {{'s', 10, 5}, {'s', 2, 8}}, {{2, 15}}},
      {"deselect splits a run", {{'s', 5, 10}, {'d', 7, 1}}, {{5, 7}, {8, 15}}},
      {"deselect before everything", {{'s', 5, 10}, {'d', 0, 5}}, {{5, 15}}},
      {"deselect after everything", {{'s', 5, 10}, {'d', 15, 5}}, {{5, 15}}},
      {"deselect the tail of a run", {{'s', 2, 4}, {'d', 4, 2}}, {{2, 4}}},
      {"deselect across runs", {{'s', 0, 4}, {'s', 6, 4}, {'s', 12, 4}, {'d', 2, 12}}, {{0, 2}, {14, 16}}},
      {"deselect a whole run exactly", {{'s', 0, 4}, {'s', 6, 4}, {'d', 6, 4}}, {{0, 4}}},
      {"toggle over a run start", {{'s', 2, 4}, {'t', 0, 4}}, {{0, 2}, {4, 6}}},
      {"toggle past the end", {{'s', 2, 4}, {'t', 4, 6}}, {{2, 4}, {6, 10}}},
      {"toggle an exact run", {{'s', 2, 4}, {'s', 8, 2}, {'t', 2, 4}}, {{8, 10}}},
      {"toggle fills a gap", {{'s', 0, 2}, {'s', 4, 2}, {'t', 2, 2}}, {{0, 6}}},
      {"toggle on empty selects", {{'t', 3, 1}}, {{3, 4}}},
      {"toggle before everything selects", {{'s', 10, 2}, {'t', 3, 1}}, {{3, 4}, {10, 12}}},
      {"empty counts change nothing", {{'s', 3, 0}, {'s', 5, 2}, {'d', 5, -1}, {'t', 6, 0}}, {{5, 7}}},
  };
  for (const auto& c : cases) {
    range_set s;
    for (const auto& o : c.ops) apply(s, o);
    // An exception from the self-check ends the test as a failure, so it needs no assertion around
    // it.
    s.verify();
    EXPECT_EQ(runs_of(s), c.runs) << c.name;
    std::uint64_t n = 0;
    // The count is kept apart from the runs, so it is checked against the sum of the expected run
    // lengths.
    for (const auto& r : c.runs) n += static_cast<std::uint64_t>(r.second - r.first);
    EXPECT_EQ(s.selected_count(), n) << c.name;
  }
}

// A run is stored as two keys, its start and its end. Rows 5 to 14 therefore need two keys after
// the join, and taking out row 7 makes two runs with four keys and nine rows.
TEST(RangeSet, KeysAndCountOfTheDocumentedExamples) {
  range_set s;
  s.select(5, 5);
  s.select(10, 5);
  EXPECT_EQ(s.tree().size(), 2u);
  EXPECT_EQ(s.selected_count(), 10u);
  s.deselect(7, 1);
  EXPECT_EQ(s.tree().size(), 4u);
  EXPECT_EQ(s.selected_count(), 9u);
  EXPECT_TRUE(s.contains(6));
  EXPECT_FALSE(s.contains(7));
  EXPECT_TRUE(s.contains(14));
  EXPECT_FALSE(s.contains(15));
  EXPECT_FALSE(s.contains(4));
  EXPECT_EQ(s.first_row(), 5);
  // The end is the row after the last selected one, matching row 15 being outside above.
  EXPECT_EQ(s.end_row(), 15);
}

TEST(RangeSet, HugeRangesCostTwoKeys) {
  range_set s;
  const long long rows = 1'000'000'000'000LL;
  s.select(0, rows);
  EXPECT_EQ(s.tree().size(), 2u);
  // The largest hole is at 999,999,937,000, still inside the run, and no two holes touch. A
  // thousand holes leave 1001 runs and so 2002 keys.
  for (long long i = 1; i <= 1000; ++i) s.deselect(i * 999'999'937LL, 1);
  EXPECT_EQ(s.selected_count(), static_cast<std::uint64_t>(rows - 1000));
  EXPECT_EQ(s.tree().size(), 2002u);
  EXPECT_FALSE(s.contains(999'999'937LL));
  EXPECT_TRUE(s.contains(999'999'938LL));
  s.select(LLONG_MAX - 10, 9);  // the last row that can be stored
  // The end of this range would be LLONG_MAX, which is refused, while the call before it ends one
  // lower and is accepted. The self-check below shows that the refused calls did no damage.
  EXPECT_THROW(s.select(LLONG_MAX - 10, 10), std::out_of_range);
  EXPECT_THROW(s.select(-1, 2), std::out_of_range);
  s.verify();
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.selected_count(), 0u);
}

// Random selects, deselects and toggles against a std::set of rows, with a tiny resident
// limit so that the tree pages on nearly every step.
TEST(RangeSet, MatchesSetOfRowsUnderRandomOperationsWhilePaging) {
  range_set s(node_store_limits{6, 2});
  std::set<long long> ref;
  // In field order: seed 1234, 4000 steps, 60000 rows, short ranges up to 40 rows, a long one up
  // to 3000 at each 50th step, one probe per step and a full comparison at each 20th.
  run_against_set(s, ref, {1234, 4000, 60000, 40, 3000, 50, 1, 20});
  // An open page file proves that nodes really were written out; without this the limits could
  // stop forcing paging and the test would still pass.
  EXPECT_TRUE(s.tree().store().page_file().is_open());
  s.verify();
  EXPECT_EQ(runs_of(s), runs_of(ref));
}

TEST(RangeSet, PageWriteFailuresLoseNoRuns) {
  range_set s(node_store_limits{8, 4});
  std::set<long long> ref;
  // Alternate rows give 12000 runs of one row, the worst case for the number of keys, so the tree
  // outgrows its resident limit.
  for (long long r = 0; r < 24000; r += 2) s.toggle(r, 1), ref.insert(r);
  ASSERT_TRUE(s.tree().store().page_file().is_open());
  {
    vorn::testing::page_file_fault fault(s.tree().store().page_file(),
                                         vorn::testing::page_file_fault::writes_fail);
    // Row r lies between the selected rows r - 1 and r + 1, so each toggle joins two runs into one
    // of three rows. This changes nodes all over the tree while none can be written.
    for (long long r = 1; r < 24000; r += 6) s.toggle(r, 1), ref.insert(r);
    EXPECT_EQ(runs_of(s), runs_of(ref));
  }
  // The fault object is gone here and the descriptor works again, so this also covers whatever the
  // store does once writes succeed.
  s.verify();
  EXPECT_EQ(runs_of(s), runs_of(ref));
  EXPECT_EQ(s.selected_count(), ref.size());
}

TEST(RangeSet, PageReadFailureIsRaisedNotHidden) {
  range_set s(node_store_limits{8, 4});
  for (long long r = 0; r < 40000; r += 2) s.toggle(r, 1);
  // Declared after the set and so destroyed before it, which puts the descriptor back while the
  // page file still exists.
  vorn::testing::page_file_fault fault(s.tree().store().page_file(),
                                       vorn::testing::page_file_fault::reads_fail);
  // Which lookup first needs a page from the file depends on what is resident, so the whole sweep
  // stands inside the check. The stride of 97 rows spreads the lookups over the tree.
  EXPECT_THROW(
      {
        for (long long r = 0; r < 40000; r += 97) (void)s.contains(r);
      },
      std::system_error);
}

// The same random operations against a std::set of rows under store limits that page out,
// read back, cache decoded arrays (with slots shared by several nodes) or keep arrays by memory.
TEST(RangeSet, MatchesSetOfRowsUnderEveryStoreLimit) {
  const node_store_limits cases[] = {
      {6, 2, 0, 0}, {6, 2, 0, 3}, {6, 2, 0, 64}, {6, 2, 24 * 1024, 8}, node_store_limits::list_view(),
  };
  for (const auto& limits : cases) {
    SCOPED_TRACE(testing::Message() << "budget " << limits.memory_budget << " cache "
                                    << limits.decoded_cache_pages);
    range_set s(limits);
    std::set<long long> ref;
    // Calls for 3000 steps over 80000 rows with mostly tiny ranges of up to six rows, which keeps
    // many runs alive. Four probes per step exercise lookups as well as changes.
    run_against_set(s, ref, {99, 3000, 80000, 6, 2000, 40, 4, 100});
    // Budgets below one mebibyte are expected to open the page file and larger ones to keep this
    // workload in memory.
    const bool pages = limits.memory_budget < (std::size_t{1} << 20);
    EXPECT_EQ(s.tree().store().page_file().is_open(), pages);
    s.verify();
    EXPECT_EQ(runs_of(s), runs_of(ref));
    EXPECT_EQ(s.selected_count(), ref.size());
  }
}
