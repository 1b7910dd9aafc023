// vorn::nsm::details::json::json_reader: reads JSON text in place, member by member, without
// building a tree. Commas are optional; comments and unknown escapes are errors. Nesting is
// bounded and no read goes past the end of the text.
#pragma once

#include <string>
#include <string_view>

#include "vorn/core/settings/nsm/reader_base.hpp"

namespace vorn::nsm::details::json {

class json_reader final : public reader_base {
 public:
  // Deepest nesting of objects and arrays accepted.
  static constexpr int max_depth = 128;

  explicit json_reader(std::string_view text);

  member_header find_member(std::string_view name) override;
  member_header next_member(bool in_array) override;
  void read_time(time_point& value) override;
  void read_guid(GUID& value) override;
  void read_string(std::u16string& value) override;
  void read_uint64(std::uint64_t& value) override;
  void read_int64(std::int64_t& value) override;
  void read_double(double& value) override;
  void read_float(float& value) override;
  void read_bool(bool& value) override;
  std::int32_t begin_array() override;
  void end_array() override;
  std::size_t binary_size() override;
  object_header begin_object() override;
  void end_object() override;
  void read_raw(std::span<std::uint8_t> bytes) override;
  void read_binary(std::span<std::uint8_t> bytes) override;
  void skip_unknown() override;
  std::u16string location() override;
  value_mark mark_value() override;
  void skip_value_at(const value_mark& mark) override;

 private:
  [[noreturn]] void fail();
  void skip_ws() noexcept {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // Skips to the closing `close` of the current level, nested levels and strings skipped whole.
  void skip_to_close(char close);
  // The raw text of a quoted string at the cursor (without quotes); the cursor moves past it.
  std::string_view quoted();
  std::uint64_t read_magnitude(bool allow_negative_hex, bool& negative);
  // Moves past separators and the member's key (when it has one) to its value; false at the end
  // of the text.
  bool reach_value(bool in_array, std::string_view& key, bool& has_key);
  // The kinds the value at the cursor may be read as (a null is moved past); kind_end at a close.
  std::int32_t value_kind();
  // The name in a member's key; its version goes into `kind`, its type GUID into type_.
  std::string_view member_name(std::string_view key, std::int32_t& kind);
  // The name with its escapes resolved, in name_buffer_.
  std::string_view unescape_name(std::string_view name);

  const char* begin_;
  const char* p_;
  const char* end_;
  std::string name_buffer_;
  GUID type_{};
  bool object_begun_ = false;
  bool null_value_ = false;  // the last member header was a null
  int depth_ = 0;
};

}  // namespace vorn::nsm::details::json
