// Settings the user edits on a settings page: IPropsComponent (group name, string catalog and
// the enumeration of the properties) over `prop_wrapper<T>`, whose type id is per instance.
// T provides, besides write and read, `void enumerate(IPropsEnumerator&)` in declaration order;
// the *_prop table rows below let a record's table offer its members (enumerate_record).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "vorn/core/settings/component.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace vorn {
class string_catalog;
}

namespace vorn::settings {

// Receives one call per property; the key is the member name in the saved form.
struct IPropsEnumerator {
  struct range {
    std::int32_t minimum;
    std::int32_t maximum;
  };
  virtual void add_bool(std::string_view key, bool* field, bool default_value) = 0;
  virtual void add_int(std::string_view key, std::int32_t* field, std::int32_t default_value,
                       std::optional<range> bounds) = 0;
  virtual void add_enum(std::string_view key, std::int32_t* field, std::int32_t default_value,
                        std::int32_t choices) = 0;

 protected:
  ~IPropsEnumerator() = default;
};

struct IPropsComponent : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{CDE59F7D-CB46-48DF-8B51-796B83094A53}");
  virtual vorn::string_catalog* get_string_catalog() = 0;
  virtual const std::string& group_name() const = 0;
  virtual void enumerate(IPropsEnumerator& enumerator) = 0;

 protected:
  ~IPropsComponent() = default;
};

namespace details {

using vorn::nsm::details::com_ptr;
using vorn::nsm::details::IComponent;

template <class T>
class prop_wrapper
    : public vorn::com::details::object<prop_wrapper<T>, vorn::nsm::details::component_wrapper_base,
                                        IPropsComponent> {
 public:
  prop_wrapper(GUID type, std::string group, vorn::string_catalog* catalog = nullptr, T initial = T{})
      : value_(std::move(initial)), group_(std::move(group)), type_(type), catalog_(catalog) {}

  GUID get_id() const override { return type_; }
  com_ptr<IComponent> clone() const override {
    return com_ptr<IComponent>(
        vorn::com::details::make_value<prop_wrapper>(type_, group_, catalog_, value_).get());
  }
  void save(vorn::nsm::details::writer_context& ctx, std::string_view name,
            std::uint32_t tag) const override {
    value_.write(ctx, name, tag);
  }
  void load(vorn::nsm::details::reader_context& ctx) override { value_.read(ctx); }
  void assign(const void* source) override {
    if (source != &value_) value_ = *static_cast<const T*>(source);
  }
  void* data() override { return &value_; }
  void reset() override { value_ = T{}; }

  vorn::string_catalog* get_string_catalog() override { return catalog_; }
  const std::string& group_name() const override { return group_; }
  void enumerate(IPropsEnumerator& enumerator) override { value_.enumerate(enumerator); }

 private:
  T value_;
  std::string group_;
  GUID type_;
  vorn::string_catalog* catalog_;
};

// Table rows of members offered on a settings page, with the default record's value as default.
template <auto Member, std::uint32_t Tag>
constexpr record_field<record_of_member<Member>> bool_prop(std::string_view name) {
  using T = record_of_member<Member>;
  auto f = field<Member, Tag>(name);
  f.enumerate = [](IPropsEnumerator& e, std::string_view n, T& r) {
    e.add_bool(n, &(r.*Member), default_record<T>().*Member);
  };
  return f;
}

template <auto Member, std::uint32_t Tag, std::int32_t Minimum, std::int32_t Maximum>
constexpr record_field<record_of_member<Member>> int_prop(std::string_view name) {
  using T = record_of_member<Member>;
  auto f = field<Member, Tag>(name);
  f.enumerate = [](IPropsEnumerator& e, std::string_view n, T& r) {
    e.add_int(n, &(r.*Member), default_record<T>().*Member, IPropsEnumerator::range{Minimum, Maximum});
  };
  return f;
}

template <auto Member, std::uint32_t Tag, std::int32_t Choices>
constexpr record_field<record_of_member<Member>> enum_prop(std::string_view name) {
  using T = record_of_member<Member>;
  auto f = field<Member, Tag>(name);
  f.enumerate = [](IPropsEnumerator& e, std::string_view n, T& r) {
    e.add_enum(n, &(r.*Member), default_record<T>().*Member, Choices);
  };
  return f;
}

// Offers every member of the table that has a settings-page row, in table order.
template <class T, std::size_t N>
void enumerate_record(IPropsEnumerator& e, T& record, const record_table<T, N>& table) {
  for (const auto& f : table)
    if (f.enumerate) f.enumerate(e, f.name, record);
}

template <class T>
com_ptr<IComponent> make_props(GUID type, std::string group, vorn::string_catalog* catalog = nullptr) {
  return com_ptr<IComponent>(
      vorn::com::details::make_value<prop_wrapper<T>>(type, std::move(group), catalog).get());
}

}  // namespace details
}  // namespace vorn::settings
