// A table, owned by the caller, through which icons, font collections and inline objects reach
// the markup: the text names an object by its small key ("[[[r:1: ]]]"), never by its address.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace vorn {

class markup_object_table {
 public:
  using key_type = std::uint64_t;

  // Registers `object` (not owned; the caller keeps it alive while the markup is in use) and
  // returns its key, 1 for the first object. Key 0 is never given out ("no object").
  template <class T>
  key_type add(T* object) {
    entries_.push_back(
        entry{&typeid(std::remove_cv_t<T>*), const_cast<void*>(static_cast<const void*>(object))});
    return key_type(entries_.size());
  }

  // The object registered under `key` as a T, or null when the key is unknown or names an
  // object of another type.
  template <class T>
  T* find(key_type key) const noexcept {
    if (key == 0 || key > entries_.size()) return nullptr;
    const entry& e = entries_[std::size_t(key - 1)];
    if (*e.type != typeid(std::remove_cv_t<T>*)) return nullptr;
    return static_cast<T*>(e.object);
  }

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  struct entry {
    const std::type_info* type;
    void* object;
  };
  std::vector<entry> entries_;
};

}  // namespace vorn
