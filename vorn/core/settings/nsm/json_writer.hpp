// vorn::nsm::details::json::json_writer: appends compact JSON to a string. An object that gets
// no member (outside an array) is cut away again, key and separator included.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/core/settings/nsm/writer_base.hpp"

namespace vorn::nsm::details::json {

// One writer produces one text. The tag passed with a value supplies the version for the key and,
// for integers, the choice of hex.
class json_writer final : public writer_base {
 public:
  // `out` is held by reference and must outlive the writer; text already in it is kept.
  explicit json_writer(std::string& out);

  void write_time(std::string_view name, std::uint32_t tag, time_point value) override;
  void write_string(std::string_view name, std::uint32_t tag, std::u16string_view value) override;
  void write_guid(std::string_view name, std::uint32_t tag, const GUID& value) override;
  void write_uint64(std::string_view name, std::uint32_t tag, std::uint64_t value) override;
  void write_int64(std::string_view name, std::uint32_t tag, std::int64_t value) override;
  void write_double(std::string_view name, std::uint32_t tag, double value) override;
  void write_float(std::string_view name, std::uint32_t tag, float value) override;
  void write_bool(std::string_view name, std::uint32_t tag, bool value) override;
  void write_null(std::string_view name, std::uint32_t tag) override;
  // `count` is not used: the elements written decide the length.
  void begin_array(std::string_view name, std::uint32_t tag, std::int32_t count) override;
  void end_array() override;
  void begin_object(std::string_view name, std::uint32_t tag, std::int32_t count,
                    std::uint32_t version) override;
  void end_object() override;
  // Writes nothing, not even a key, and does not count as a member.
  void write_raw(std::string_view name, std::uint32_t tag, std::span<const std::uint8_t> bytes) override;
  void write_binary(std::string_view name, std::uint32_t tag, std::span<const std::uint8_t> bytes) override;
  void set_type_id(const GUID& type) override;

 private:
  struct level {
    // For an object, the length of the text before its separator and key.
    std::size_t start;
    // Members written so far; end_object takes back the one it cuts.
    std::uint32_t count;
    bool array;
  };
  // Separator and key of the next value.
  void prefix(std::string_view name, std::uint32_t tag);

  std::string& out_;
  std::vector<level> levels_;
  // Type for the next key; cleared once written or when a null is left out.
  std::optional<GUID> pending_type_;
  // Arrays open at present, including those further out than the current object.
  std::uint32_t array_depth_ = 0;
};

}  // namespace vorn::nsm::details::json
