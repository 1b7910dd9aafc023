/*
 * Indexes a module's resources on first request and hands out pointers into that index. A request
 * collects the module's blob addresses, looks for a cached index with the same ones, and otherwise
 * parses the blobs. The reverse lookups scan the cached entries, one by entry address and one by
 * data range. All of them share the cache's mutex.
 */
#include "platform/base/detail/resource_index.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/base/detail/modules.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/last_error_translation.hpp"

namespace tess::detail {
namespace {

struct index_cache {
  std::mutex mutex;
  // Never shrinks: handed-out HRSRC values stay valid. A module loaded again gets a new index.
  std::vector<std::unique_ptr<module_resources>> modules;
};

// Allocated once and never destroyed, so lookups still work while statics are torn down at exit.
index_cache& cache() {
  static auto* c = new index_cache;
  return *c;
}

}  // namespace

const module_resources* resources_of(HMODULE module) noexcept {
  return translate_to_last_error(
      [&]() -> const module_resources* {
        auto loaded = find_module(module);
        if (!loaded) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        std::vector<const std::byte*> blobs;
        for (auto blob : loaded->resource_blobs) blobs.push_back(blob.data());
        auto& c = cache();
        std::lock_guard lock(c.mutex);
        // The base alone is not enough: another image at a reused base, with different blob
        // addresses, gets its own index.
        for (const auto& m : c.modules)
          if (m->base == loaded->base && m->blobs == blobs) return m.get();
        auto index = std::make_unique<module_resources>();
        index->base = loaded->base;
        index->blobs = std::move(blobs);
        std::vector<res_entry> entries;
        for (auto blob : loaded->resource_blobs) parse_res(blob, entries);  // keeps what parsed cleanly
        index->entries.assign(std::make_move_iterator(entries.begin()),
                              std::make_move_iterator(entries.end()));
        // Only the unique_ptr moves when the vector grows, so the addresses of the entries stay
        // fixed.
        c.modules.push_back(std::move(index));
        return c.modules.back().get();
      },
      nullptr);
}

const res_entry* entry_of(HRSRC resource) noexcept {
  // The handle is only compared, never dereferenced, so an arbitrary value simply gives null.
  const auto* wanted = reinterpret_cast<const res_entry*>(resource);
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  for (const auto& m : c.modules)
    for (const auto& e : m->entries)
      if (&e == wanted) return &e;
  return nullptr;
}

const res_entry* entry_containing(const void* address) noexcept {
  const auto* p = static_cast<const std::byte*>(address);
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  for (const auto& m : c.modules)
    for (const auto& e : m->entries)
      if (p >= e.data.data() && p < e.data.data() + e.data.size()) return &e;
  return nullptr;
}

}  // namespace tess::detail
