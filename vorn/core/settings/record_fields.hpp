// Settings records bind each stored member to its field through one table per record: the
// member's name, how it is written and how it is read (and, for records edited on a settings
// page, how it is offered there). One generic loop writes a record from its table and one reads
// it, so a new member is one new table row.
//
//   constexpr record_table<promo_record, 2> promo_fields{{
//       field<&promo_record::title, tag_string>("title"),
//       field<&promo_record::url, tag_string>("url"),
//   }};
//   write_record_members(ctx, promo, promo_fields, defaults_or_null);
//   read_record<promo_fields>(ctx, promo);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/core/settings/nsm/context.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::settings {
struct IPropsEnumerator;
}

namespace vorn::settings::details {

using vorn::nsm::details::member_header;
using vorn::nsm::details::reader_context;
using vorn::nsm::details::writer_context;

// Writer tags: the declared kind of a present value.
inline constexpr std::uint32_t tag_value = std::uint32_t(vorn::nsm::details::kind_present);
inline constexpr std::uint32_t tag_bool = tag_value | vorn::nsm::details::kind_bool;
inline constexpr std::uint32_t tag_number = tag_value | vorn::nsm::details::kind_number;
inline constexpr std::uint32_t tag_string = tag_value | vorn::nsm::details::kind_string;
inline constexpr std::uint32_t tag_object = tag_value | vorn::nsm::details::kind_object;
inline constexpr std::uint32_t tag_array = tag_value | vorn::nsm::details::kind_array;
inline constexpr std::uint32_t tag_time = tag_value | vorn::nsm::details::kind_time;

template <class T>
struct record_field {
  using record_type = T;
  std::string_view name;
  // Writes the member. `defaults` is null when every member is written; otherwise it is the
  // default record, and a member equal to its default may be left out.
  void (*write)(writer_context& ctx, std::string_view name, const T& record, const T* defaults);
  void (*read)(reader_context& ctx, const member_header& h, T& record);
  // Offers the member on a settings page; null for members that are not edited there.
  void (*enumerate)(IPropsEnumerator& e, std::string_view name, T& record) = nullptr;
};

template <class T, std::size_t N>
using record_table = std::array<record_field<T>, N>;

// Whether a member equal to its default is left out when defaults are omitted.
enum class omit { when_default, never };

template <auto Member>
struct member_traits;
template <class C, class V, V C::*Member>
struct member_traits<Member> {
  using record = C;
  using value = V;
};
template <auto Member>
using record_of_member = typename member_traits<Member>::record;
template <auto Member>
using value_of_member = typename member_traits<Member>::value;

inline void write_value(writer_context& ctx, std::string_view name, std::uint32_t tag, bool v) {
  ctx->write_bool(name, tag, v);
}
inline void write_value(writer_context& ctx, std::string_view name, std::uint32_t tag, std::int32_t v) {
  ctx->write_int64(name, tag, v);
}
inline void write_value(writer_context& ctx, std::string_view name, std::uint32_t tag, std::uint32_t v) {
  ctx->write_uint64(name, tag, v);
}
inline void write_value(writer_context& ctx, std::string_view name, std::uint32_t tag,
                        const std::u16string& v) {
  ctx->write_string(name, tag, v);
}

// ---- the generic loops ----------------------------------------------------------------------

// The default record that members are compared with when defaults are omitted.
template <class T>
const T& default_record() {
  static const T defaults{};
  return defaults;
}

// Writes the members of `record` in table order into the object that is open.
template <class T, std::size_t N>
void write_record_members(writer_context& ctx, const T& record, const record_table<T, N>& table,
                          const std::type_identity_t<T>* defaults) {
  for (const auto& f : table) f.write(ctx, f.name, record, defaults);
}

// Writes `record` as one object member; defaults are omitted where the collection omits them.
template <class T, std::size_t N>
void write_record(writer_context& ctx, std::string_view name, std::uint32_t tag, const T& record,
                  const record_table<T, N>& table) {
  vorn::nsm::details::object_scope obj(ctx, name, tag | vorn::nsm::details::kind_object, std::int32_t(N));
  write_record_members(ctx, record, table, ctx.caps().omit_defaults ? &default_record<T>() : nullptr);
}

template <class T, std::size_t N>
consteval vorn::nsm::details::member_set<N> member_set_of(const record_table<T, N>& table) {
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = table[i].name;
  return vorn::nsm::details::member_set<N>(names);
}

// Reads the object at the reader's position into `record`, member by member through `Table`.
template <const auto& Table>
void read_record(reader_context& ctx,
                 typename std::remove_cvref_t<decltype(Table)>::value_type::record_type& record) {
  static constexpr auto members = member_set_of(Table);
  vorn::nsm::details::read_struct(
      ctx, members, [&](std::size_t i, const member_header& h) { Table[i].read(ctx, h, record); });
}

// An optional record: a present member is read into it (made zeroed first when absent or in
// replace mode); a null member empties it only in replace mode.
template <class T, class Read>
void read_optional(reader_context& ctx, const member_header& h, std::optional<T>& slot, Read&& read) {
  if (!(h.kind & vorn::nsm::details::kind_present)) {
    if (ctx.replace()) slot.reset();
    return;
  }
  vorn::nsm::details::expect_kind(ctx, h, vorn::nsm::details::kind_object);
  if (!slot || ctx.replace()) slot.emplace();
  read(*slot);
}

// ---- table rows -----------------------------------------------------------------------------

// How a member's value is stored: a bool, 32-bit number or string.
struct value_codec {
  template <class V>
  static void write(writer_context& ctx, std::string_view name, std::uint32_t tag, const V& v) {
    write_value(ctx, name, tag, v);
  }
  template <class V>
  static void read(reader_context& ctx, const member_header& h, V& v) {
    vorn::nsm::details::read_member(ctx, h, v);
  }
};
// A date-time (100-ns ticks since 1970).
struct time_codec {
  static void write(writer_context& ctx, std::string_view name, std::uint32_t tag,
                    vorn::nsm::details::time_point v) {
    ctx->write_time(name, tag, v);
  }
  static void read(reader_context& ctx, const member_header& h, vorn::nsm::details::time_point& v) {
    vorn::nsm::details::read_time_member(ctx, h, v);
  }
};
// A byte block, stored the way the collection stores byte blocks.
struct bytes_codec {
  static void write(writer_context& ctx, std::string_view name, std::uint32_t tag,
                    const std::vector<std::uint8_t>& v) {
    vorn::nsm::details::write_bytes(ctx, name, tag, v);
  }
  static void read(reader_context& ctx, const member_header& h, std::vector<std::uint8_t>& v) {
    vorn::nsm::details::read_bytes_member(ctx, h, v);
  }
};
// A child component: its own record, or null for an empty slot.
struct component_codec {
  static void write(writer_context& ctx, std::string_view name, std::uint32_t tag,
                    const vorn::com::details::com_ptr<vorn::nsm::details::IComponent>& v) {
    vorn::nsm::details::write_component_member(ctx, name, tag, v);
  }
  static void read(reader_context& ctx, const member_header& h,
                   vorn::com::details::com_ptr<vorn::nsm::details::IComponent>& v) {
    vorn::nsm::details::read_component_value(ctx, h, v);
  }
};

// A member stored as one value by `Codec`.
template <auto Member, std::uint32_t Tag, omit Omit = omit::when_default, class Codec = value_codec>
constexpr record_field<record_of_member<Member>> field(std::string_view name) {
  using T = record_of_member<Member>;
  return {name,
          [](writer_context& ctx, std::string_view n, const T& r, const T* d) {
            if (Omit == omit::when_default && d && r.*Member == d->*Member) return;
            Codec::write(ctx, n, Tag, r.*Member);
          },
          [](reader_context& ctx, const member_header& h, T& r) { Codec::read(ctx, h, r.*Member); }};
}

template <auto Member, std::uint32_t Tag, omit Omit = omit::when_default>
constexpr record_field<record_of_member<Member>> time_field(std::string_view name) {
  return field<Member, Tag, Omit, time_codec>(name);
}

template <auto Member, std::uint32_t Tag>
constexpr record_field<record_of_member<Member>> bytes_field(std::string_view name) {
  return field<Member, Tag, omit::when_default, bytes_codec>(name);
}

// Always written, also when the slot is empty.
template <auto Member, std::uint32_t Tag>
constexpr record_field<record_of_member<Member>> component_field(std::string_view name) {
  return field<Member, Tag, omit::never, component_codec>(name);
}

// A nested record, always begun as an object; its own members follow its table.
template <auto Member, const auto& Table>
constexpr record_field<record_of_member<Member>> object_field(std::string_view name) {
  using T = record_of_member<Member>;
  return {name,
          [](writer_context& ctx, std::string_view n, const T& r, const T* d) {
            vorn::nsm::details::object_scope obj(ctx, n, tag_object, std::int32_t(Table.size()));
            write_record_members(ctx, r.*Member, Table, d ? &(d->*Member) : nullptr);
          },
          [](reader_context& ctx, const member_header& h, T& r) {
            vorn::nsm::details::expect_kind(ctx, h, vorn::nsm::details::kind_object);
            read_record<Table>(ctx, r.*Member);
          }};
}

// An optional nested record: an object when present; when absent, null where every member is
// written and nothing where defaults are omitted.
template <auto Member, const auto& Table>
constexpr record_field<record_of_member<Member>> optional_field(std::string_view name) {
  using T = record_of_member<Member>;
  using inner = typename value_of_member<Member>::value_type;
  return {name,
          [](writer_context& ctx, std::string_view n, const T& r, const T* d) {
            if (!(r.*Member)) {
              if (!d) ctx->write_null(n, tag_value);
              return;
            }
            vorn::nsm::details::object_scope obj(ctx, n, tag_object, std::int32_t(Table.size()));
            write_record_members(ctx, *(r.*Member), Table, d ? &default_record<inner>() : nullptr);
          },
          [](reader_context& ctx, const member_header& h, T& r) {
            read_optional(ctx, h, r.*Member, [&](inner& v) { read_record<Table>(ctx, v); });
          }};
}

}  // namespace vorn::settings::details
