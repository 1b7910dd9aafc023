/*
 * Keeps a reference-counted list of objects and asks them in turn for an interface, with queries
 * sharing the lock while changes take it exclusively.
 */
#include "vintrop/shell/aggregator.hpp"

#include <algorithm>
#include <mutex>

namespace vintrop::shell {

void aggregated_objects::add(IUnknown* object) {
  if (object == nullptr) return;
  std::unique_lock lock(lock_);
  objects_.emplace_back(object);
}

void aggregated_objects::remove(IUnknown* object) {
  // Declared outside the locked block so that the reference is released after the unlock: a last
  // Release can run code that calls back into this list.
  vorn::com::details::com_ptr<IUnknown> removed;
  {
    std::unique_lock lock(lock_);
    auto it =
        std::find_if(objects_.begin(), objects_.end(), [&](const auto& p) { return p.get() == object; });
    if (it == objects_.end()) return;
    removed = std::move(*it);
    objects_.erase(it);
  }
}

bool aggregated_objects::query(REFIID riid, void** out) const {
  std::shared_lock lock(lock_);
  for (const auto& object : objects_) {
    void* found = nullptr;
    if (object->QueryInterface(riid, &found) == S_OK) {
      *out = found;
      return true;
    }
  }
  return false;
}

void aggregated_objects::clear() noexcept {
  // The swap moves the releases past the unlock, as in remove.
  std::vector<vorn::com::details::com_ptr<IUnknown>> objects;
  {
    std::unique_lock lock(lock_);
    objects.swap(objects_);
  }
}

}  // namespace vintrop::shell
