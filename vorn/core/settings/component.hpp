// Settings components: one unit of persisted state, a plain record `T` held in a
// reference-counted object exposing IComponent, so the settings tree can clone, save, load,
// reset and create components without knowing T. `component_wrapper<T>` holds internal state;
// `prop_wrapper<T>` also exposes IPropsComponent for the settings pages.
//
// A record type T provides: `static constexpr GUID type_id` (component_wrapper only),
// `void write(writer_context&, std::string_view name, std::uint32_t tag) const` and
// `void read(reader_context&)`; T's default value is its reset state.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/settings/component_types.hpp"
#include "vorn/core/settings/nsm/context.hpp"

namespace vorn::nsm::details {

using vorn::com::details::com_ptr;

struct IComponent : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{ECB0E671-BE4B-4912-9DAE-EF66B1DE5632}");

  virtual GUID get_id() const = 0;
  // A new component holding a copy of the record.
  virtual com_ptr<IComponent> clone() const = 0;
  virtual void save(writer_context& ctx, std::string_view name, std::uint32_t tag) const = 0;
  // Reads the record from the value whose header the context has just read.
  virtual void load(reader_context& ctx) = 0;
  // Copies a record of the same type; nothing happens when `source` is the held record.
  virtual void assign(const void* source) = 0;
  // Attaches a child under `name`; a leaf keeps nothing.
  virtual void set_child(std::string_view name, com_ptr<IComponent> child) = 0;
  virtual com_ptr<IComponent> get_child() const = 0;
  // The held record; valid for the component's lifetime.
  virtual void* data() = 0;
  virtual void reset() = 0;

 protected:
  ~IComponent() = default;
};

// The shared defaults of both wrappers.
class component_wrapper_base : public IComponent {
 public:
  void set_child(std::string_view, com_ptr<IComponent>) override {}
  com_ptr<IComponent> get_child() const override { return {}; }

 protected:
  ~component_wrapper_base() = default;
};

template <class T>
class component_wrapper;

template <class T>
com_ptr<IComponent> make_component(T initial = T{});

template <class T>
class component_wrapper : public vorn::com::details::object<component_wrapper<T>, component_wrapper_base> {
 public:
  explicit component_wrapper(T initial = T{}) : value_(std::move(initial)) { register_type(); }

  GUID get_id() const override { return T::type_id; }
  com_ptr<IComponent> clone() const override { return make_component<T>(value_); }
  void save(writer_context& ctx, std::string_view name, std::uint32_t tag) const override {
    value_.write(ctx, name, tag);
  }
  void load(reader_context& ctx) override { value_.read(ctx); }
  void assign(const void* source) override {
    if (source != &value_) value_ = *static_cast<const T*>(source);
  }
  void* data() override { return &value_; }
  void reset() override { value_ = T{}; }

  T& value() noexcept { return value_; }

  // Registers the type's factory once per process (thread-safe).
  static void register_type() {
    static std::once_flag once;
    std::call_once(once, [] { register_component_type(T::type_id, [] { return make_component<T>(); }); });
  }

 private:
  T value_;
};

template <class T>
com_ptr<IComponent> make_component(T initial) {
  return com_ptr<IComponent>(vorn::com::details::make_value<component_wrapper<T>>(std::move(initial)).get());
}

// The held record of a component made by component_wrapper<T> or prop_wrapper<T>.
template <class T>
T& record_of(IComponent& c) {
  return *static_cast<T*>(c.data());
}

}  // namespace vorn::nsm::details
