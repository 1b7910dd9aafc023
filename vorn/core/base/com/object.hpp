// The base list of an implementation class: `object<Self, Entries...>` derives from every
// listed interface (in order; the first one is primary) and answers QueryInterface over them.
//
//   struct IFoo : vorn::com::details::extends<IUnknown> { static constexpr IID iid = ...; ... };
//   struct IBar : vorn::com::details::extends<IFoo>     { static constexpr IID iid = ...; ... };
//   class impl : public vorn::com::details::object<impl, IBar, also<ISomeBase>> { ... };
//
// An entry is an interface, an `intermediate` part implementing one interface, or `also<B>`,
// which adds no subobject and answers B (a plain C++ base of a listed interface) through the
// listed entry that derives from it. Bases declared with `extends` are answered automatically.
#pragma once

#include <type_traits>

#include "vorn/core/base/com/unknown.hpp"

namespace vorn::com {

// Tag of the part whose query fallback accepts any interface id.
struct eats_all {};

namespace details {

// Declares that an interface derives from interface Base; a query for Base is answered by the
// derived interface's subobject.
template <class Base>
struct extends : Base {
  using extended_interface = Base;
};

// Answer interface B through the subobject of the listed entry that derives from it.
template <class B>
struct also {};

// The implementation part of one interface inside a class that implements many.
template <class Derived, class Interface, class Tag = void>
struct intermediate : Interface {
  using interface_type = Interface;
  using intermediate_tag = Tag;

 protected:
  Derived& self() noexcept { return static_cast<Derived&>(*this); }
  const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
};

template <class E>
struct interface_of {
  using type = E;
};
template <class E>
requires requires { typename E::interface_type; }
struct interface_of<E> {
  using type = typename E::interface_type;
};

template <class E>
struct is_also : std::false_type {};
template <class B>
struct is_also<also<B>> : std::true_type {};

// True when interface I (or an interface it extends) has the IID.
template <class I>
constexpr bool answers(REFIID riid) noexcept {
  if constexpr (std::is_same_v<I, IUnknown>) {
    return false;
  } else {
    if (riid == I::iid) return true;
    if constexpr (requires { typename I::extended_interface; })
      return answers<typename I::extended_interface>(riid);
    else
      return false;
  }
}

// Derives from each entry of the list in order, skipping `also` entries.
template <class... Entries>
struct extends_base {};
template <class E, class... Rest>
struct extends_base<E, Rest...> : E, extends_base<Rest...> {};
template <class B, class... Rest>
struct extends_base<also<B>, Rest...> : extends_base<Rest...> {};

template <class First, class... Rest>
struct first_entry {
  using type = First;
};

template <class Self, class... Entries>
class object : public extends_base<Entries...> {
  static_assert(sizeof...(Entries) > 0, "an object implements at least one interface");
  using primary = typename first_entry<Entries...>::type;
  static_assert(!is_also<primary>::value, "the first entry must be an interface");

 public:
  virtual ~object() = default;

  // The primary interface, which IUnknown resolves to.
  IUnknown* primary_unknown() noexcept { return static_cast<IUnknown*>(static_cast<primary*>(this)); }

  // Step 2 of QueryInterface: the subobject answering `riid`, or null. A class may hide this
  // with its own `find_interface` to search differently.
  void* find_interface(REFIID riid) noexcept {
    void* found = nullptr;
    (void)((found = match<Entries>(riid)) || ...);
    return found;
  }

 private:
  template <class E>
  void* match(REFIID riid) noexcept {
    if constexpr (is_also<E>::value) {
      return match_also(riid, static_cast<E*>(nullptr));
    } else {
      using I = typename interface_of<E>::type;
      if (answers<I>(riid)) return static_cast<I*>(static_cast<E*>(this));
      return nullptr;
    }
  }

  template <class B, class E>
  static constexpr bool derives() noexcept {
    if constexpr (is_also<E>::value)
      return false;
    else
      return std::is_base_of_v<B, typename interface_of<E>::type>;
  }

  template <class B>
  void* match_also(REFIID riid, also<B>*) noexcept {
    static_assert((derives<B, Entries>() || ...), "also<B> names no base of a listed interface");
    if (riid != B::iid) return nullptr;
    void* found = nullptr;
    (void)((found = via<B, Entries>()) || ...);
    return found;
  }

  template <class B, class E>
  void* via() noexcept {
    if constexpr (derives<B, E>()) {
      using I = typename interface_of<E>::type;
      return static_cast<B*>(static_cast<I*>(static_cast<E*>(this)));
    } else {
      return nullptr;
    }
  }
};

}  // namespace details
}  // namespace vorn::com
