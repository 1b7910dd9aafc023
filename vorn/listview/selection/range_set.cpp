/*
 * Turns row ranges into edits of sorted boundary keys and keeps the number of selected rows in
 * step with them. An update first checks its range with end_of, then looks up the first boundary
 * at or after each end of it, and from the kinds of those two decides which keys to put, remove or
 * flip. Boundaries alternate between starts and ends, beginning with a start, and the case
 * distinctions rely on this. put and remove_key adjust the count with each key, while toggle also
 * flips markers in place and corrects the count itself.
 */
#include "vorn/listview/selection/range_set.hpp"

#include <stdexcept>

namespace vorn::windows::new_controls::listview::impl {

namespace {
constexpr long long none = selection_tree::none;
}

// Compares by subtraction because first + count could overflow, while none - 1 - first cannot once
// first is known not to be negative. The largest end let through is none - 1, so an end key never
// equals the reserved value.
long long range_set::end_of(long long first, long long count) const {
  if (first < 0 || count > none - 1 - first) throw std::out_of_range("range_set: rows out of range");
  return first + count;
}

// The count is the sum of the end keys minus the sum of the start keys (modulo 2^64).
void range_set::put(long long key, bool value) {
  // The insert comes first so that a throw leaves the count untouched. From zero, a start at 3
  // wraps the count to 2^64 - 3, and the end at 7 then brings it to 4.
  tree_.insert(key, value);
  const auto k = static_cast<std::uint64_t>(key);
  selected_count_ = value == start_marker_ ? selected_count_ - k : selected_count_ + k;
}

void range_set::remove_key(long long key) {
  const auto value = tree_.take(key);
  if (!value) return;
  // The marker handed back by take tells whether the key had been added or subtracted, so the
  // opposite is done here.
  const auto k = static_cast<std::uint64_t>(key);
  selected_count_ = *value == start_marker_ ? selected_count_ + k : selected_count_ - k;
}

void range_set::remove_range(long long from, long long to) {
  for (;;) {
    // Each pass removes the lowest key left in [from, to), so searching again from the same place
    // finds the next one.
    const long long k = tree_.lower_bound(from);
    if (k == none || k >= to) return;
    remove_key(k);
  }
}

void range_set::select(long long a, long long n) {
  if (n < 1) return;
  const long long t = end_of(a, n);
  const auto d = tree_.empty() ? selection_tree::entry{} : tree_.lower_entry(a);
  select_from(a, t, d);
}

// d is the first boundary not below a.
void range_set::select_from(long long a, long long t, selection_tree::entry d) {
  const bool S = start_marker_;
  if (d.key == none) {
    put(a, S);
    put(t, !S);
    return;
  }
  // When d already lies at or beyond t, it is also the first boundary not below t, which saves a
  // second search.
  const auto e = d.key >= t ? d : tree_.lower_entry(t);
  // A run that already starts at a keeps its start, so removal must begin after it.
  if (d.key == a && d.value == S) d = tree_.upper_entry(d.key);
  // A start ahead means that a lies outside the runs and needs its own start; an end ahead means
  // that a run reaches a and simply grows. With [0, 5), select(5, 3) finds the end 5, puts an end
  // at 8 and removes 5, which gives [0, 8).
  if (d.value == S) put(a, S);
  long long stop = e.key;
  if (e.key == none) {
    put(t, !S);
    stop = t;
  } else if (e.key == t) {
    // A run that starts at t joins the new one: its start goes as well, and its end, the next key,
    // stays.
    if (e.value == S) stop = tree_.next_key(t);
  } else if (e.value == S) {
    put(t, !S);
    stop = t;
  }
  if (d.key < stop) remove_range(d.key, stop);
}

void range_set::deselect(long long a, long long n) {
  if (n < 1) return;
  const long long t = end_of(a, n);
  const bool E = !start_marker_;
  if (tree_.empty()) return;
  auto d = tree_.lower_entry(a);
  if (d.key == none) return;
  const auto e = d.key >= t ? d : tree_.lower_entry(t);
  // The lowest boundary of all is not below t, so no run begins before t and there is nothing to
  // deselect.
  if (e.key == tree_.first_key()) return;
  if (a < d.key) {
    // An end ahead means that a lies inside a run, which is cut off here. With [2, 9), deselect(4,
    // 3) puts an end at 4 and a start at 7, leaving [2, 4) and [7, 9).
    if (d.value == E) put(a, E);
  } else if (d.value == E) {
    // A run that ends exactly at a lies wholly before the range, so its end must survive the
    // removal.
    d = tree_.upper_entry(d.key);
  }
  long long stop = e.key;
  if (e.key != none) {
    if (e.key == t && e.value == E) {
      // The run ending at t loses its last rows, so its old end has to go too; otherwise two ends
      // would follow each other.
      stop = tree_.next_key(t);
    } else if (e.key > t && e.value == E) {
      put(t, !E);
      stop = t;
    }
  }
  if (d.key < stop) remove_range(d.key, stop);
}

void range_set::toggle(long long a, long long n) {
  if (n < 1) return;
  const long long t = end_of(a, n);
  const bool S = start_marker_;
  const auto d = tree_.empty() ? selection_tree::entry{} : tree_.lower_entry(a);
  if (d.key == none) return select_from(a, t, d);
  const auto e = d.key >= t ? d : tree_.lower_entry(t);
  // No row of the range is selected, so toggling is the same as selecting, which also joins a run
  // starting at t.
  if (e.key == tree_.first_key()) return select_from(a, t, d);

  long long from = d.key;
  if (d.key == a) {
    remove_key(a);
    from = tree_.lower_bound(a);
  } else {
    // The new boundary takes the kind of the next one: an end if a lies inside a run, a start if
    // it lies in a gap. The old boundary at d is flipped below, so the kinds still alternate.
    put(a, d.value);
  }
  if (e.key == none) {
    put(t, !S);
  } else if (e.key == t) {
    remove_key(t);
  } else {
    // What follows t must stay as it was, so t gets the opposite of the next boundary. With [2,
    // 5), toggle(3, 5) puts ends at 3 and 8 and turns the end 5 into a start, giving [2, 3) and
    // [5, 8).
    put(t, !e.value);
  }
  // Every boundary strictly inside the range changes kind.
  if (from >= t) return;
  for (auto it = tree_.seek(from); !it.at_end() && it.key() < t; ++it) {
    const bool flipped = !it.value();
    it.set_value(flipped);
    // A key that changes kind moves from one sum to the other, which shifts the difference by
    // twice its value.
    const auto twice = 2 * static_cast<std::uint64_t>(it.key());
    selected_count_ = flipped == S ? selected_count_ - twice : selected_count_ + twice;
  }
}

bool range_set::contains(long long row) {
  // A row is selected exactly when the next boundary above it is an end. For [3, 7), row 6 finds
  // the end 7, row 2 finds the start 3, and row 7 finds nothing of that run.
  const auto e = tree_.upper_entry(row);
  return e.key != none && e.value != start_marker_;
}

void range_set::clear() noexcept {
  tree_.clear();
  selected_count_ = 0;
  start_marker_ = true;
}

void range_set::for_each_run(const std::function<void(long long, long long)>& f) {
  long long start = 0;
  for (auto it = tree_.begin(); !it.at_end(); ++it) {
    if (it.value() == start_marker_) {
      start = it.key();
    } else {
      f(start, it.key());
    }
  }
}

void range_set::verify() {
  tree_.verify();
  bool expect_start = true;
  std::uint64_t sum = 0;
  for (auto it = tree_.begin(); !it.at_end(); ++it) {
    if ((it.value() == start_marker_) != expect_start)
      throw std::logic_error("range_set: boundaries do not alternate");
    const auto k = static_cast<std::uint64_t>(it.key());
    // Unsigned wraparound here matches put, so the sum can be compared with the stored count
    // directly.
    sum = expect_start ? sum - k : sum + k;
    expect_start = !expect_start;
  }
  if (!expect_start) throw std::logic_error("range_set: last run has no end");
  if (sum != selected_count_) throw std::logic_error("range_set: selected count is wrong");
}

}  // namespace vorn::windows::new_controls::listview::impl
