// Interface lookup along an interface's chain of bases, for the layer's own COM-shaped objects.
#pragma once

#include <atomic>

#include "platform/base/api.hpp"
#include "platform/base/com_ptr.hpp"

TESS_API_BEGIN

namespace tess {

// An interface declares `using base_type = ...;` when it extends another interface.
template <class I>
void* query_chain(I* self, REFIID riid) {
  if (riid == I::iid) return self;
  if constexpr (requires { typename I::base_type; }) {
    return query_chain<typename I::base_type>(self, riid);
  } else {
    return nullptr;
  }
}

// A concrete object of the layer: reference counted, answering IUnknown and the whole chain of
// `Interface`. Constructor arguments go to `Interface`.
template <class Interface>
class com_object final : public Interface {
 public:
  using Interface::Interface;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : query_chain<Interface>(this, riid);
    if (*object) {
      this->AddRef();
      return S_OK;
    }
    // Interfaces served by a companion object, which comes with its own reference.
    if constexpr (requires { this->query_companion(riid); }) *object = this->query_companion(riid);
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Makes a com_object<Interface> and returns it as an owning pointer.
template <class Interface, class... Args>
com_ptr<Interface> make_com(Args&&... args) {
  return com_ptr<Interface>::adopt(new com_object<Interface>(std::forward<Args>(args)...));
}

// Queries `p` for interface T; null when it does not answer.
template <class T>
com_ptr<T> query(IUnknown* p) {
  com_ptr<T> out;
  if (p) p->QueryInterface(T::iid, reinterpret_cast<void**>(out.put()));
  return out;
}

}  // namespace tess

TESS_API_END
