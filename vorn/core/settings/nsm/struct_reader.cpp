/*
 * Turns one stored member into a typed C++ value, and stores byte blocks. A read first tests the
 * kind in the member's header, then takes the value from the reader in the context. A mismatch or
 * an out-of-range number ends in a load_exception, which read_member_value can catch in a lenient
 * load.
 */
#include "vorn/core/settings/nsm/struct_reader.hpp"

#include <utility>

namespace vorn::nsm::details {

void raise_load_exception(reader_context& ctx, std::u16string_view message) {
  throw load_exception(std::u16string(message), ctx->location());
}

void expect_kind(reader_context& ctx, const member_header& h, std::int32_t kind) {
  // One shared bit is enough: 0x82 (present, number) passes for kind_number 0x02, while a header
  // of kind 0 fails every check.
  if (h.kind & kind) return;
  // No case needs a break, since raise_load_exception always throws.
  switch (kind) {
    case kind_bool:
      raise_load_exception(ctx, u"Boolean expected");
    case kind_number:
      raise_load_exception(ctx, u"Number expected");
    case kind_string:
      raise_load_exception(ctx, u"String expected");
    case kind_array:
      raise_load_exception(ctx, u"Array expected");
    case kind_object:
      raise_load_exception(ctx, u"Object expected");
    case kind_time:
      raise_load_exception(ctx, u"Date expected");
    default:
      raise_load_exception(ctx, u"Bad format");
  }
}

void read_member(reader_context& ctx, const member_header& h, bool& value) {
  expect_kind(ctx, h, kind_bool);
  ctx->read_bool(value);
}

namespace {

// A stored number narrowed to T; a number outside T's range is refused, never wrapped.
template <class T, class Wide>
T narrowed(reader_context& ctx, Wide v) {
  if (!std::in_range<T>(v)) raise_load_exception(ctx, u"Number out of range");
  return T(v);
}

}  // namespace

void read_member(reader_context& ctx, const member_header& h, std::int32_t& value) {
  expect_kind(ctx, h, kind_number);
  std::int64_t v = 0;
  ctx->read_int64(v);
  // Assigned only once the range check has passed, so a stored 2147483648 throws and leaves value
  // as it was.
  value = narrowed<std::int32_t>(ctx, v);
}

void read_member(reader_context& ctx, const member_header& h, std::uint32_t& value) {
  expect_kind(ctx, h, kind_number);
  std::uint64_t v = 0;
  ctx->read_uint64(v);
  value = narrowed<std::uint32_t>(ctx, v);
}

void read_member(reader_context& ctx, const member_header& h, std::u16string& value) {
  expect_kind(ctx, h, kind_string);
  ctx->read_string(value);
}

// Has its own name because time_point is an alias of std::int64_t: a read_member overload would
// also accept plain 64-bit integers.
void read_time_member(reader_context& ctx, const member_header& h, time_point& value) {
  expect_kind(ctx, h, kind_time);
  ctx->read_time(value);
}

void read_bytes_member(reader_context& ctx, const member_header& h, std::vector<std::uint8_t>& value) {
  expect_kind(ctx, h, kind_array);
  // The same capability test as in write_bytes, so both sides agree on the stored form.
  if (ctx.caps().stores_binary()) {
    value.resize(ctx->binary_size());
    ctx->read_binary(value);
    return;
  }
  value.clear();
  ctx->begin_array();
  for (;;) {
    member_header e = ctx->next_member(true);
    // Must come before the kind check: kind_end has no number bit and would raise "Number
    // expected".
    if (is_end(e.kind)) break;
    expect_kind(ctx, e, kind_number);
    std::uint64_t b = 0;
    ctx->read_uint64(b);
    value.push_back(narrowed<std::uint8_t>(ctx, b));
  }
  ctx->end_array();
}

void write_bytes(writer_context& ctx, std::string_view name, std::uint32_t tag,
                 std::span<const std::uint8_t> bytes) {
  if (ctx.caps().stores_binary()) {
    ctx->write_binary(name, tag, bytes);
    return;
  }
  array_scope array(ctx, name, tag | kind_array, std::int32_t(bytes.size()));
  // Elements have no name, and tag 2 is kind_number, the kind read_bytes_member expects of each
  // one.
  for (std::uint8_t b : bytes) ctx->write_uint64({}, 2, b);
}

}  // namespace vorn::nsm::details
