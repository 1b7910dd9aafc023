// Reference-counting helpers of the COM-shaped drawing and text interfaces.
#pragma once

#include <atomic>
#include <utility>

#include "platform/base/unknown.hpp"

namespace tess {

// Owning pointer to a COM-shaped object: one reference, released on reset.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  // Adopts a reference that the caller already holds.
  static com_ptr adopt(T* p) {
    com_ptr r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  explicit com_ptr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  com_ptr(const com_ptr& o) : com_ptr(o.p_) {}
  com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  com_ptr(const com_ptr<U>& o) : com_ptr(o.get()) {}
  com_ptr& operator=(com_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~com_ptr() { reset(); }

  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Out-parameter slot; releases what was held.
  T** put() {
    reset();
    return &p_;
  }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(p_, nullptr); }
  friend bool operator==(const com_ptr& a, const com_ptr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// Stores a new reference to `p` in `*out` (when out is not null) and returns S_OK, or E_POINTER.
template <class T, class U>
HRESULT hand_out(const com_ptr<U>& p, T** out) {
  if (!out) return E_POINTER;
  *out = p.get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace tess
