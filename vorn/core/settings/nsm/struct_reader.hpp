// Reading a struct member by member: the member-name hash tables (declaration order and name
// order), the loop that matches each stored member by its 32-bit hash, and the typed member
// reads with their kind checks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/base/hash.hpp"
#include "vorn/core/settings/nsm/context.hpp"

namespace vorn::nsm::details {

// Hash of a member name (the system hash over its UTF-8 bytes).
constexpr std::uint32_t member_hash(std::string_view name) noexcept { return vorn::hash32(name); }

// The members of one struct: names in declaration order, their hashes, and the same in
// ascending name order (for collections that deliver members sorted).
template <std::size_t N>
struct member_set {
  std::array<std::uint32_t, N> hashes{};         // declaration order
  std::array<std::uint32_t, N> sorted_hashes{};  // name order
  std::array<std::uint8_t, N> sorted_index{};    // name order -> declaration index

  consteval explicit member_set(const std::array<std::string_view, N>& names) {
    std::array<std::string_view, N> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < N; ++i) {
      hashes[i] = member_hash(names[i]);
      sorted_hashes[i] = member_hash(sorted[i]);
      for (std::size_t j = 0; j < N; ++j)
        if (names[j] == sorted[i]) sorted_index[i] = std::uint8_t(j);
    }
  }
};

template <std::size_t N>
consteval member_set<N> make_member_set(const std::array<std::string_view, N>& names) {
  return member_set<N>(names);
}

// Runs `read()` for a member whose header was just read. In a lenient load a value that cannot
// be read is skipped whole (what it was read into keeps what it had) and the failure noted.
template <class Read>
void read_member_value(reader_context& ctx, Read&& read) {
  if (!ctx.lenient()) {
    read();
    return;
  }
  const value_mark mark = ctx->mark_value();
  try {
    read();
  } catch (const load_exception& e) {
    if (!mark.valid) throw;
    ctx.note_skipped(e);
    ctx.clear_pending();
    ctx->skip_value_at(mark);
  }
}

// Runs `on_member(header)` for every member of the current object, in stored order (maps and
// other records keyed by data). Begins and ends the object itself unless the context holds a
// pending header (a component member that its caller begins and ends).
template <class OnMember>
void read_object_members(reader_context& ctx, OnMember&& on_member) {
  object_header header;
  const bool pending = ctx.take_pending(header);
  if (!pending) ctx->begin_object();
  for (;;) {
    const member_header h = ctx->next_member(false);
    if (is_end(h.kind)) break;
    read_member_value(ctx, [&] { on_member(h); });
  }
  if (!pending) ctx->end_object();
}

// Runs `on_member(index, header)` for every stored member of the current object that is in
// `set` (index in declaration order); unknown members go to the reader's skip_unknown. Begins
// and ends the object itself unless the context holds a pending header. A non-zero object
// version reads nothing.
template <std::size_t N, class OnMember>
void read_struct(reader_context& ctx, const member_set<N>& set, OnMember&& on_member) {
  object_header header;
  const bool pending = ctx.take_pending(header);
  if (!pending) header = ctx->begin_object();
  struct closer {
    reader_context& ctx;
    bool active;
    ~closer() noexcept(false) {
      if (active && std::uncaught_exceptions() == 0) ctx->end_object();
    }
  } close{ctx, !pending};
  if (header.version != 0) return;
  const bool sorted = ctx.caps().sorted;
  const auto& table = sorted ? set.sorted_hashes : set.hashes;
  std::size_t expected = 0;
  for (;;) {
    member_header h = ctx->next_member(false);
    if (is_end(h.kind)) break;
    const std::uint32_t hash = member_hash(h.name);
    std::size_t at = expected;
    if (table[at] != hash) {
      at = N;
      for (std::size_t i = 0; i < N; ++i)
        if (table[i] == hash) {
          at = i;
          break;
        }
      if (at == N) {
        read_member_value(ctx, [&] { ctx->skip_unknown(); });
        continue;
      }
    }
    read_member_value(ctx, [&] { on_member(sorted ? std::size_t(set.sorted_index[at]) : at, h); });
    expected = (at + 1) % N;
  }
}

// Kind check of a member; raises the matching message on a mismatch.
void expect_kind(reader_context& ctx, const member_header& h, std::int32_t kind);

void read_member(reader_context& ctx, const member_header& h, bool& value);
void read_member(reader_context& ctx, const member_header& h, std::int32_t& value);
void read_member(reader_context& ctx, const member_header& h, std::uint32_t& value);
void read_member(reader_context& ctx, const member_header& h, std::u16string& value);
// Date-time member (kind 0x100).
void read_time_member(reader_context& ctx, const member_header& h, time_point& value);
// Byte block: one binary value where the collection stores them, else an array of numbers.
void read_bytes_member(reader_context& ctx, const member_header& h, std::vector<std::uint8_t>& value);

// Writes a byte block the way the collection stores it.
void write_bytes(writer_context& ctx, std::string_view name, std::uint32_t tag,
                 std::span<const std::uint8_t> bytes);

// Map keys as stored: the empty key is "$${empty-value}$$".
inline std::string_view stored_key(std::string_view key) noexcept {
  return key.empty() ? empty_key_name : key;
}
inline std::string_view loaded_key(std::string_view key) noexcept {
  return key == empty_key_name ? std::string_view{} : key;
}

}  // namespace vorn::nsm::details
