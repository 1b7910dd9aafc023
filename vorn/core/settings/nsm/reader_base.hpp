// vorn::nsm::details::reader_base: the structured reader every backend implements. Errors are
// thrown as load_exception carrying `location()`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vorn/core/settings/nsm/value_kind.hpp"

namespace vorn::nsm::details {

// Where a member's value starts, for skipping it after a read of it failed.
struct value_mark {
  std::size_t offset = 0;
  int depth = 0;
  bool valid = false;
  bool consumed = false;  // the header took the whole value (a null)
};

class reader_base {
 public:
  virtual ~reader_base() = default;
  // Random access by name; only for collections that are not sequential (none so far).
  virtual member_header find_member(std::string_view name) = 0;
  virtual member_header next_member(bool in_array) = 0;
  virtual void read_time(time_point& value) = 0;
  virtual void read_guid(GUID& value) = 0;
  virtual void read_string(std::u16string& value) = 0;
  virtual void read_uint64(std::uint64_t& value) = 0;
  virtual void read_int64(std::int64_t& value) = 0;
  virtual void read_double(double& value) = 0;
  virtual void read_float(float& value) = 0;
  virtual void read_bool(bool& value) = 0;
  virtual std::int32_t begin_array() = 0;
  virtual void end_array() = 0;
  virtual std::size_t binary_size() = 0;
  virtual object_header begin_object() = 0;
  virtual void end_object() = 0;
  virtual void read_raw(std::span<std::uint8_t> bytes) = 0;
  virtual void read_binary(std::span<std::uint8_t> bytes) = 0;
  // A member the struct does not know.
  virtual void skip_unknown() = 0;
  virtual std::u16string location() = 0;
  // The start of the value after the member header just read; invalid where the reader cannot
  // go back.
  virtual value_mark mark_value() { return {}; }
  // Moves past the whole value that starts at `mark`.
  virtual void skip_value_at(const value_mark& mark) { (void)mark; }
};

}  // namespace vorn::nsm::details
