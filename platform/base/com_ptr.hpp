// Interface pointers: `com_ptr<I>` owns one reference to a COM-shaped object (copy adds one,
// destruction releases), the one owning pointer of the code base.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/base/api.hpp"
#include "platform/base/unknown.hpp"

TESS_API_BEGIN

namespace tess {

namespace detail {
// The IUnknown of an interface pointer, or of an implementation class through its primary
// interface (a class with several interfaces has several IUnknown bases).
template <class I>
IUnknown* unknown_of(I* p) noexcept {
  if constexpr (requires { p->primary_unknown(); })
    return p->primary_unknown();
  else
    return static_cast<IUnknown*>(p);
}
}  // namespace detail

template <class I>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(std::nullptr_t) noexcept {}
  // Takes a new reference to `p`.
  explicit com_ptr(I* p) noexcept : p_(p) {
    if (p_) detail::unknown_of(p_)->AddRef();
  }
  com_ptr(const com_ptr& other) noexcept : com_ptr(other.p_) {}
  com_ptr(com_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, I*> com_ptr(const com_ptr<U>& other)
  noexcept : com_ptr(static_cast<I*>(other.get())) {}
  template <class U>
  requires std::is_convertible_v<U*, I*> com_ptr(com_ptr<U>&& other)
  noexcept : p_(other.detach()) {}
  ~com_ptr() { reset(); }

  com_ptr& operator=(com_ptr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Adopts a reference that was already added (a creator's or QueryInterface's).
  static com_ptr adopt(I* p) noexcept {
    com_ptr r;
    r.p_ = p;
    return r;
  }

  I* get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  I& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  void reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) detail::unknown_of(p)->Release();
  }
  // Gives the reference away.
  [[nodiscard]] I* detach() noexcept { return std::exchange(p_, nullptr); }
  // Releases what is held and returns the slot for an out parameter.
  I** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // QueryInterface for Q; empty when the object does not answer it.
  template <class Q>
  com_ptr<Q> query() const noexcept {
    com_ptr<Q> r;
    if (p_) detail::unknown_of(p_)->QueryInterface(Q::iid, r.put_void());
    return r;
  }

  friend bool operator==(const com_ptr& a, const com_ptr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const com_ptr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  I* p_ = nullptr;
};

// Stores a new reference to `p` in `*out` (when out is not null) and returns S_OK, or E_POINTER.
template <class T, class U>
HRESULT hand_out(const com_ptr<U>& p, T** out) noexcept {
  if (!out) return E_POINTER;
  *out = p.get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace tess

TESS_API_END
