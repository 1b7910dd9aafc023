// vorn::nsm::details::writer_base: the structured writer every backend implements. Value calls
// take the member name (empty for array elements and the top value) and the writer tag first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vorn/core/settings/nsm/value_kind.hpp"

namespace vorn::nsm::details {

class writer_base {
 public:
  virtual ~writer_base() = default;
  virtual void write_time(std::string_view name, std::uint32_t tag, time_point value) = 0;
  virtual void write_string(std::string_view name, std::uint32_t tag, std::u16string_view value) = 0;
  virtual void write_guid(std::string_view name, std::uint32_t tag, const GUID& value) = 0;
  virtual void write_uint64(std::string_view name, std::uint32_t tag, std::uint64_t value) = 0;
  virtual void write_int64(std::string_view name, std::uint32_t tag, std::int64_t value) = 0;
  virtual void write_double(std::string_view name, std::uint32_t tag, double value) = 0;
  virtual void write_float(std::string_view name, std::uint32_t tag, float value) = 0;
  virtual void write_bool(std::string_view name, std::uint32_t tag, bool value) = 0;
  virtual void write_null(std::string_view name, std::uint32_t tag) = 0;
  virtual void begin_array(std::string_view name, std::uint32_t tag, std::int32_t count) = 0;
  virtual void end_array() = 0;
  virtual void begin_object(std::string_view name, std::uint32_t tag, std::int32_t count,
                            std::uint32_t version) = 0;
  virtual void end_object() = 0;
  virtual void write_raw(std::string_view name, std::uint32_t tag, std::span<const std::uint8_t> bytes) = 0;
  virtual void write_binary(std::string_view name, std::uint32_t tag,
                            std::span<const std::uint8_t> bytes) = 0;
  // Attaches a type id to the next member written.
  virtual void set_type_id(const GUID& type) = 0;
};

}  // namespace vorn::nsm::details
