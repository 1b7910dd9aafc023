// IAggregator: other objects extend the main window's QueryInterface. An identifier the main
// window does not answer itself is asked of every added object in the order they were added.
#pragma once

#include <shared_mutex>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/unknown.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/object.hpp"

struct IAggregator : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{89981E91-0CB1-4438-8D16-02A4EF18B44C}");
  // Keeps a reference to `object` at the end of the list; the same object may be added twice.
  virtual void Add(IUnknown* object) = 0;
  // Drops the first entry equal to `object`; an object that is not in the list changes nothing.
  virtual void Remove(IUnknown* object) = 0;

 protected:
  ~IAggregator() = default;
};

namespace vintrop::shell {

// The list behind IAggregator. An aggregated object's QueryInterface must not call Add or
// Remove (it runs under the shared lock).
class aggregated_objects {
 public:
  void add(IUnknown* object);
  void remove(IUnknown* object);
  // The first object that answers `riid` with exactly S_OK; its interface goes to `*out`.
  bool query(REFIID riid, void** out) const;
  void clear() noexcept;

 private:
  mutable std::shared_mutex lock_;
  std::vector<vorn::com::details::com_ptr<IUnknown>> objects_;
};

}  // namespace vintrop::shell
