/*
 * Turns the raw bytes of the hand-off section into a crash_description that owns its data. The
 * size check comes first, then the fixed fields are copied out one by one, and last the records,
 * whose count is cut to the space behind the fixed part.
 */
#include "brellow/report/crash_description.hpp"

#include <algorithm>
#include <cstring>

namespace brellow::report {

using vintrop::crash::snapshot_description_t;

std::optional<crash_description> read_crash_description(std::span<const std::uint8_t> section) {
  if (section.size() < vintrop::crash::exception_records_offset) return std::nullopt;
  const std::uint8_t* base = section.data();
  // memcpy makes no demand on the alignment of the section's bytes.
  const auto field = [&](auto& value, std::size_t offset) {
    std::memcpy(&value, base + offset, sizeof value);
  };

  crash_description d;
  field(d.process_handle, offsetof(snapshot_description_t, process_handle));
  field(d.process_id, offsetof(snapshot_description_t, process_id));
  field(d.thread_id, offsetof(snapshot_description_t, thread_id));
  field(d.context, offsetof(snapshot_description_t, context));
  // Flags are read as a byte and compared with 0, because a bool must not be loaded from arbitrary
  // bytes.
  std::uint8_t flag = 0;
  field(flag, offsetof(snapshot_description_t, full_memory));
  d.full_memory = flag != 0;
  field(flag, offsetof(snapshot_description_t, send_without_asking));
  d.send_without_asking = flag != 0;

  char16_t comment[vintrop::crash::comment_length];
  field(comment, offsetof(snapshot_description_t, comment));
  // Without a NUL, std::find returns the end and the whole array is taken.
  d.comment.assign(comment, std::find(std::begin(comment), std::end(comment), u'\0'));

  std::uint32_t count = 0;
  field(count, offsetof(snapshot_description_t, exception_record_count));
  count = static_cast<std::uint32_t>(
      std::min<std::size_t>(count, vintrop::crash::exception_record_capacity(section.size())));
  d.records.resize(count);
  if (count > 0)
    std::memcpy(d.records.data(), base + vintrop::crash::exception_records_offset,
                count * sizeof(EXCEPTION_RECORD));
  return d;
}

}  // namespace brellow::report
