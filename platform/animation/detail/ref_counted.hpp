// Reference counting and interface lookup for the animation objects.
#pragma once

#include <atomic>
#include <type_traits>

#include "platform/base/unknown.hpp"

namespace tess::animation::detail {

// Releases the reference held and nulls the pointer, so a second call does nothing.
template <class T>
void release(T*& p) noexcept {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

template <class T>
void assign(T*& slot, T* value) noexcept {
  // The new reference is taken before the old one is dropped, so assigning a slot the value it
  // already holds cannot destroy the object in between.
  if (value) value->AddRef();
  release(slot);
  slot = value;
}

// The final object: implements the listed interfaces; the first one answers IUnknown.
template <class Impl, class First, class... Rest>
class counted : public First, public Rest... {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Every listed interface brings its own IUnknown base, so identity queries are answered
    // through First and get the same pointer each time.
    if (riid == IID_IUnknown || riid == First::iid)
      *object = static_cast<First*>(this);
    else
      (void)((riid == Rest::iid && (*object = static_cast<Rest*>(this))) || ...);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Impl*>(this);
    return left;
  }

 protected:
  virtual ~counted() = default;

 private:
  // Starts at one, the reference the creator owns.
  std::atomic<ULONG> refs_{1};
};

}  // namespace tess::animation::detail
