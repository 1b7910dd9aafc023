// The list view's range set against a std::set of selected rows and against CRoaring bitmaps
// (32-bit containers under the high word, as Roaring64Map lays them out; its range operations
// are missing in the packaged version) on the same operation sequences.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <roaring/roaring.hh>
#include <set>
#include <vector>

#include "bench/listview/heap_probe.hpp"
#include "vorn/listview/selection/range_set.hpp"

namespace {

using vorn::windows::new_controls::listview::impl::range_set;

// The list view's store as it ships (ResidentLimit 0), with only ResidentLimit arrays resident
// (no memory budget, no decoded cache: every other array goes through the page file), or with
// every array resident.
template <std::size_t ResidentLimit>
struct runs_store_with {
  // A ResidentLimit of 0 selects the list view's own limits; it doesn't mean zero resident arrays.
  range_set s{ResidentLimit == 0 ? vorn::node_store_limits::list_view()
                                 : vorn::node_store_limits{ResidentLimit, 128}};
  void select(std::int64_t a, std::int64_t n) { s.select(a, n); }
  void deselect(std::int64_t a, std::int64_t n) { s.deselect(a, n); }
  void toggle(std::int64_t a, std::int64_t n) { s.toggle(a, n); }
  bool contains(std::int64_t r) { return s.contains(r); }
  std::uint64_t count() { return s.selected_count(); }
  // Zero until the store has opened its page file, then the file's size less the total of its
  // extents.
  std::int64_t file_bytes() {
    auto& f = s.tree().store().page_file();
    return f.is_open() ? static_cast<std::int64_t>(f.file_size - f.extents().total()) : 0;
  }
};

using runs_store = runs_store_with<0>;
using runs_store_paging = runs_store_with<1024>;
using runs_store_all_resident = runs_store_with<(std::size_t{1} << 30)>;

// Keeps one tree node per selected row, so time and memory grow with the rows and not with the
// runs. It offers the same methods as the other stores, which is what the benchmark templates rely
// on.
struct row_set_store {
  std::set<std::int64_t> s;
  void select(std::int64_t a, std::int64_t n) {
    // The hint makes each insert cheap: the next row belongs right after the one just placed. This
    // also holds for rows already present, as insert then returns the existing one.
    auto hint = s.lower_bound(a);
    for (std::int64_t r = a; r < a + n; ++r) hint = std::next(s.insert(hint, r));
  }
  void deselect(std::int64_t a, std::int64_t n) { s.erase(s.lower_bound(a), s.lower_bound(a + n)); }
  void toggle(std::int64_t a, std::int64_t n) {
    // erase returns 0 for a row that was not selected, and only then is it inserted.
    for (std::int64_t r = a; r < a + n; ++r)
      if (!s.erase(r)) s.insert(r);
  }
  bool contains(std::int64_t r) { return s.count(r) != 0; }
  std::uint64_t count() { return s.size(); }
  std::int64_t file_bytes() { return 0; }
};

// The high 32 bits of a row choose the bitmap, the low 32 bits the value in it. Rows up to 10^12
// need 233 bitmaps, as 10^12 / 2^32 is a little under 233.
struct roaring_store {
  std::map<std::uint32_t, Roaring> chunks;
  // Cuts [a, a + n) at multiples of 2^32 and calls f(bitmap, lo, hi) for each piece, with hi
  // excluded. hi can be 2^32 itself, so the bounds are 64-bit. For a = 4294967290 and n = 10,
  // chunk 0 gets 4294967290 to 4294967296 and chunk 1 gets 0 to 4. With n = 0 there is no call.
  template <class F>
  void each_chunk(std::int64_t a, std::int64_t n, F f) {
    auto first = static_cast<std::uint64_t>(a);
    const auto end = first + static_cast<std::uint64_t>(n);
    while (first < end) {
      const auto high = static_cast<std::uint32_t>(first >> 32);
      const std::uint64_t chunk_end = (std::uint64_t{high} + 1) << 32;
      const std::uint64_t stop = end < chunk_end ? end : chunk_end;
      // The map's [] adds an empty bitmap where there was none, for a deselect too.
      f(chunks[high], first & 0xffffffffu, stop - (std::uint64_t{high} << 32));
      first = stop;
    }
  }
  void select(std::int64_t a, std::int64_t n) {
    each_chunk(a, n, [](Roaring& r, std::uint64_t lo, std::uint64_t hi) { r.addRange(lo, hi); });
  }
  void deselect(std::int64_t a, std::int64_t n) {
    each_chunk(a, n, [](Roaring& r, std::uint64_t lo, std::uint64_t hi) {
      roaring_bitmap_remove_range(&r.roaring, lo, hi);
    });
  }
  void toggle(std::int64_t a, std::int64_t n) {
    each_chunk(a, n, [](Roaring& r, std::uint64_t lo, std::uint64_t hi) { r.flip(lo, hi); });
  }
  // Uses find, not [], so that looking up a row adds no bitmap; the narrowing cast keeps the low
  // word.
  bool contains(std::int64_t row) {
    const auto it = chunks.find(static_cast<std::uint32_t>(static_cast<std::uint64_t>(row) >> 32));
    return it != chunks.end() && it->second.contains(static_cast<std::uint32_t>(row));
  }
  std::uint64_t count() {
    std::uint64_t n = 0;
    for (auto& [high, r] : chunks) n += r.cardinality();
    return n;
  }
  std::int64_t file_bytes() { return 0; }
};

// One step of a recorded sequence: the rows [first, first + count) are selected, or deselected if
// select is false.
struct op {
  std::int64_t first;
  std::int32_t count;
  bool select;
};

constexpr std::int64_t all_rows = 1'000'000'000'000;

// The fixed seed gives every store the same rows. A row may be drawn twice; deselecting it again
// changes nothing.
const std::vector<std::int64_t>& scattered_rows() {
  static const auto rows = [] {
    std::mt19937_64 rng(1);
    std::vector<std::int64_t> v(100'000);
    for (auto& r : v) r = static_cast<std::int64_t>(rng() % all_rows);
    return v;
  }();
  return rows;
}

// Random range selects and deselects: short ranges in 10^8 rows, or long ones in 10^12.
const std::vector<op>& random_ranges(bool long_runs) {
  // Each list has its own fixed seed, so runs can be compared. Counts start at 1, so no range is
  // empty. Long ranges average about 500,000 rows, which over 10^6 steps makes some 5 x 10^11 row
  // updates.
  static const auto make = [](bool longer) {
    std::mt19937_64 rng(longer ? 3 : 2);
    std::vector<op> v(1'000'000);
    for (auto& o : v) {
      o.first = static_cast<std::int64_t>(rng() % (longer ? all_rows : 100'000'000));
      o.count = 1 + static_cast<std::int32_t>(rng() % (longer ? 1'000'000 : 32));
      o.select = rng() & 1;
    }
    return v;
  };
  // Both lists are built on the first call, whichever one is asked for, and kept until the program
  // ends.
  static const auto shorter = make(false);
  static const auto longer = make(true);
  return long_runs ? longer : shorter;
}

// Must run while the store is alive, or now() would miss it. The heap figures are read before
// count() walks the store, so that anything it allocates stays out of them.
template <class Store>
void report_all(benchmark::State& st, const bench::heap_probe& probe, Store& s) {
  st.counters["peak_heap_bytes"] = static_cast<double>(probe.peak());
  st.counters["heap_bytes"] = static_cast<double>(probe.now());
  st.counters["page_file_bytes"] = static_cast<double>(s.file_bytes());
  st.counters["selected"] = static_cast<double>(s.count());
}

// Builds a fresh store in each iteration; the time covers the building only.
template <class Store, class Build>
void measure(benchmark::State& st, Build build) {
  for (auto _ : st) {
    // Started before the store is made, so that the store object itself is counted.
    bench::heap_probe probe;
    auto s = std::make_unique<Store>();
    build(*s);
    // Reporting and destroying the store are kept out of the time; that is why the store is held
    // by pointer and reset here rather than left to the end of the scope. Each iteration
    // overwrites the counters, so the last one's remain.
    st.PauseTiming();
    report_all(st, probe, *s);
    s.reset();
    st.ResumeTiming();
  }
}

// Once the error is set, the library runs no iteration of the loop, so it ends at once.
void skip(benchmark::State& st, const char* why) {
  st.SkipWithError(why);
  for (auto _ : st) {
  }
}

// The order matters: where ranges overlap, the later step decides.
template <class Store>
void apply_ranges(Store& s, const std::vector<op>& ops) {
  for (const auto& o : ops) {
    if (o.select) {
      s.select(o.first, o.count);
    } else {
      s.deselect(o.first, o.count);
    }
  }
}

// (a) the first step alone: select all of 10^12 rows.
template <class Store>
void select_all_rows(benchmark::State& st) {
  // A plain if, so the rest is still compiled for row_set_store, which therefore needs the same
  // methods although it returns here.
  if (std::is_same_v<Store, row_set_store>) return skip(st, "10^12 rows do not fit in a set of rows");
  measure<Store>(st, [](Store& s) { s.select(0, all_rows); });
}

// (a) select all of 10^12 rows, then deselect 10^5 scattered rows.
template <class Store>
void select_all_then_deselect_scattered(benchmark::State& st) {
  if (std::is_same_v<Store, row_set_store>) return skip(st, "10^12 rows do not fit in a set of rows");
  measure<Store>(st, [](Store& s) {
    s.select(0, all_rows);
    // Each deselect inside a run splits it in two: taking 4 out of [0, 10) leaves [0, 4) and [5,
    // 10).
    for (auto r : scattered_rows()) s.deselect(r, 1);
  });
}

// (b) toggle 10^5 alternating rows: 2 x 10^5 run boundaries.
template <class Store>
void toggle_alternating_rows(benchmark::State& st) {
  measure<Store>(st, [](Store& s) {
    // Toggles rows 0, 2, 4 up to 199,998 of an empty store, so that each becomes a selected run of
    // a single row.
    for (std::int64_t i = 0; i < 100'000; ++i) s.toggle(2 * i, 1);
  });
}

// (c) 10^6 random range selects and deselects.
template <class Store>
void random_range_updates(benchmark::State& st) {
  const bool long_runs = st.range(0) != 0;
  if (std::is_same_v<Store, row_set_store> && long_runs)
    return skip(st, "5 x 10^11 row updates are out of reach of a set of rows");
  // Fetched before measure, so that building the lists on first use falls outside its time and
  // heap figures.
  const auto& ops = random_ranges(long_runs);
  measure<Store>(st, [&](Store& s) { apply_ranges(s, ops); });
}

// (d) contains() on random rows of the store left by (c) (arg 0) or by (b) (arg 1).
template <class Store>
void contains_random_rows(benchmark::State& st) {
  const bool alternating = st.range(0) != 0;
  std::mt19937_64 rng(4);
  // Drawn ahead, so that the generator's cost stays out of the loop. The size must be a power of
  // two, as the loop wraps its index with size - 1 as a mask: 65536 & 65535 = 0.
  std::vector<std::int64_t> probes(1 << 16);
  // The probes cover the rows the store was built over; in the alternating case half of those
  // 200,000 are selected, so about half the lookups hit.
  for (auto& p : probes) p = static_cast<std::int64_t>(rng() % (alternating ? 200'000 : 100'000'000));
  // Started after the probe rows are allocated, to leave them out of the store's figures.
  bench::heap_probe probe;
  Store s;
  if (alternating) {
    for (std::int64_t i = 0; i < 100'000; ++i) s.toggle(2 * i, 1);
  } else {
    apply_ranges(s, random_ranges(false));
  }
  std::size_t i = 0;
  std::uint64_t hits = 0;
  for (auto _ : st) {
    hits += s.contains(probes[i++ & (probes.size() - 1)]);
  }
  // Uses the sum, so that the compiler can't drop the lookups.
  benchmark::DoNotOptimize(hits);
  report_all(st, probe, s);
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

// The set of rows is not registered here; in the next group it is, and shows up as skipped.
BENCHMARK_TEMPLATE(select_all_rows, runs_store)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(select_all_rows, roaring_store)->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(select_all_then_deselect_scattered, runs_store)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(select_all_then_deselect_scattered, runs_store_all_resident)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(select_all_then_deselect_scattered, roaring_store)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(select_all_then_deselect_scattered, row_set_store)->Unit(benchmark::kMicrosecond);

BENCHMARK_TEMPLATE(toggle_alternating_rows, runs_store)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(toggle_alternating_rows, runs_store_all_resident)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(toggle_alternating_rows, runs_store_paging)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(toggle_alternating_rows, roaring_store)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(toggle_alternating_rows, row_set_store)->Unit(benchmark::kMillisecond);

// One iteration, fixed here and for the stores below, as a single build already makes 10^6
// updates. Argument 0 takes the short ranges, 1 the long ones.
BENCHMARK_TEMPLATE(random_range_updates, runs_store)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(random_range_updates, runs_store_all_resident)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(random_range_updates, runs_store_paging)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_TEMPLATE(random_range_updates, roaring_store)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
// Only argument 0 is measured for the set of rows; argument 1 is reported as skipped.
BENCHMARK_TEMPLATE(random_range_updates, row_set_store)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Argument 0 looks rows up after the short random ranges, argument 1 after the alternating
// toggles.
BENCHMARK_TEMPLATE(contains_random_rows, runs_store)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(contains_random_rows, runs_store_all_resident)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(contains_random_rows, runs_store_paging)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(contains_random_rows, roaring_store)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(contains_random_rows, row_set_store)->Arg(0)->Arg(1);
