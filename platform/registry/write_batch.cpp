// Write batches: the hives a thread changed since its outermost batch began or last committed.
#include "platform/registry/write_batch.hpp"

#include <algorithm>
#include <vector>

#include "platform/registry/detail/hive.hpp"

namespace tess::registry {
namespace {
struct written_hive {
  detail::hive* hive;
  std::uint64_t failed_appends;  // the hive's count when the batch first changed it
};
thread_local int batch_depth = 0;
thread_local std::vector<written_hive> unflushed;

LONG flush_all() {
  const std::vector<written_hive> written = std::move(unflushed);
  unflushed.clear();
  LONG first = 0;
  for (const written_hive& w : written)
    if (DWORD e = w.hive->flush(w.failed_appends); e != 0 && first == 0) first = LONG(e);
  return first;
}
}  // namespace

namespace detail {
bool in_write_batch() noexcept { return batch_depth > 0; }
bool written_in_write_batch(const hive* h) noexcept {
  return batch_depth > 0 &&
         std::any_of(unflushed.begin(), unflushed.end(), [h](const written_hive& w) { return w.hive == h; });
}
void remember_unflushed(hive* h, std::uint64_t failed_appends) {
  if (!written_in_write_batch(h)) unflushed.push_back({h, failed_appends});
}
void forget_unflushed(const hive* h) noexcept {
  // Without a batch the list is empty (and at exit it may be destroyed before the hives).
  if (batch_depth > 0) std::erase_if(unflushed, [h](const written_hive& w) { return w.hive == h; });
}
}  // namespace detail

write_batch::write_batch() { ++batch_depth; }

write_batch::~write_batch() {
  if (--batch_depth == 0) flush_all();
}

LONG write_batch::commit() { return flush_all(); }

}  // namespace tess::registry
