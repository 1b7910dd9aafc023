// The set of live handles of one kind, so that a stale or foreign handle is refused instead of
// used.
#pragma once

#include <mutex>
#include <set>

namespace tess::gfx::detail {

template <class Handle>
class handle_registry {
 public:
  Handle add(Handle h) {
    std::lock_guard g(lock_);
    handles_.insert(h);
    return h;
  }
  // True when `h` was live; it is not any more.
  bool remove(Handle h) {
    std::lock_guard g(lock_);
    return handles_.erase(h) != 0;
  }
  bool contains(const void* h) const {
    std::lock_guard g(lock_);
    return handles_.count(static_cast<Handle>(const_cast<void*>(h))) != 0;
  }

 private:
  mutable std::mutex lock_;
  std::set<Handle> handles_;
};

}  // namespace tess::gfx::detail
