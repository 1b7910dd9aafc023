// Write batches: deferred flushing of the hives a thread writes.
#include "platform/registry/write_batch.hpp"

#include <vector>

#include "platform/registry/detail/hive.hpp"

namespace tess::registry {
namespace {
thread_local int batch_depth = 0;
thread_local std::vector<detail::hive*> unflushed;

LONG flush_all() {
  LONG first = 0;
  for (detail::hive* h : unflushed)
    if (DWORD e = h->flush(); e != 0 && first == 0) first = LONG(e);
  unflushed.clear();
  return first;
}
}  // namespace

namespace detail {
bool in_write_batch() noexcept { return batch_depth > 0; }
void remember_unflushed(hive* h) {
  for (hive* known : unflushed)
    if (known == h) return;
  unflushed.push_back(h);
}
}  // namespace detail

write_batch::write_batch() { ++batch_depth; }

write_batch::~write_batch() {
  if (--batch_depth == 0) flush_all();
}

LONG write_batch::commit() { return flush_all(); }

}  // namespace tess::registry
