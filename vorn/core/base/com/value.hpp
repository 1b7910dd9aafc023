// Finished objects: `value<T>` makes an implementation class a reference-counted heap object
// (count starts at 0, the last Release deletes it); `value_on_stack<T>` is the same object
// without counting, for objects that live in a frame or as a member (AddRef/Release return 2).
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "vorn/core/base/com/object.hpp"

namespace vorn::com::details {

// Counting policy: a 32-bit atomic count.
class ref_count_base {
 protected:
  ULONG add_ref() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The new count; `last` is set when it went from 1 to 0.
  ULONG release_ref(bool& last) noexcept {
    const ULONG previous = count_.fetch_sub(1, std::memory_order_acq_rel);
    last = previous == 1;
    if (last) count_.store(1, std::memory_order_relaxed);  // held at 1 while the destructor runs
    return last ? 0 : previous - 1;
  }
  void raise(ULONG by) noexcept { count_.fetch_add(by, std::memory_order_relaxed); }
  void lower(ULONG by) noexcept { count_.fetch_sub(by, std::memory_order_relaxed); }

 public:
  ULONG use_count() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> count_{0};
};

// Counting policy: nothing is counted, nothing is freed.
class no_count_base {
 protected:
  static ULONG add_ref() noexcept { return 2; }
  static ULONG release_ref(bool& last) noexcept {
    last = false;
    return 2;
  }
  static void raise(ULONG) noexcept {}
  static void lower(ULONG) noexcept {}
};

// Runs the implementation's `final_construct()` step, when it has one, with the count raised
// by 10 so that a reference taken and dropped inside the step cannot free the object.
template <class Policy>
class final_construct_support : public Policy {
 protected:
  static constexpr ULONG construct_guard = 10;

  template <class T>
  void run_final_construct(T& object) {
    if constexpr (requires { object.final_construct(); }) {
      struct guard {
        final_construct_support* self;
        ~guard() { self->lower(construct_guard); }
      };
      this->raise(construct_guard);
      guard g{this};
      object.final_construct();
    }
  }
};

template <class T, class Policy>
class finished : public T, public final_construct_support<Policy> {
 public:
  // Finished objects are never copied; the arguments go to the implementation class.
  template <class... Args>
  requires(!(sizeof...(Args) == 1 &&
             (std::is_base_of_v<finished, std::decay_t<Args>> && ...))) explicit finished(Args&&... args)
      : T(std::forward<Args>(args)...) {
    this->run_final_construct(static_cast<T&>(*this));
  }

  HRESULT QueryInterface(REFIID riid, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    void* found =
        riid == IUnknown::iid ? static_cast<void*>(this->primary_unknown()) : this->find_interface(riid);
    *object = found;
    if (found == nullptr) return E_NOINTERFACE;
    this->add_ref();
    return S_OK;
  }
  ULONG AddRef() noexcept override { return this->add_ref(); }
  ULONG Release() noexcept override {
    bool last = false;
    const ULONG count = this->release_ref(last);
    if (last) delete this;
    return count;
  }
};

// The final class of every heap object.
template <class T>
class value final : public finished<T, ref_count_base> {
 public:
  using finished<T, ref_count_base>::finished;
  ~value() override = default;
};

// The uncounted form; the owner guarantees that no pointer outlives it.
template <class T>
class value_on_stack final : public finished<T, no_count_base> {
 public:
  using finished<T, no_count_base>::finished;
  ~value_on_stack() override = default;
};

}  // namespace vorn::com::details
