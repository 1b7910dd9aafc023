/*
 * Copies the facts by memcpy to the layout's fixed offsets: first the header fields, then the
 * records that fit, and last the count of those stored.
 */
#include "vintrop/crash/snapshot_writer.hpp"

#include <algorithm>
#include <cstring>

namespace vintrop::crash {

std::size_t write_snapshot_description(void* section, std::size_t section_size,
                                       const crash_facts& facts) noexcept {
  // Exactly 1792 bytes is enough: the header is then written with a count of 0.
  if (section == nullptr || section_size < exception_records_offset) return 0;
  auto* bytes = static_cast<unsigned char*>(section);
  auto put = [&](std::size_t offset, const void* value, std::size_t size) {
    std::memcpy(bytes + offset, value, size);
  };
  put(offsetof(snapshot_description_t, process_handle), &facts.process_descriptor, 8);
  put(offsetof(snapshot_description_t, snapshot_handle), &facts.process_descriptor, 8);
  put(offsetof(snapshot_description_t, process_id), &facts.process_id, 4);
  put(offsetof(snapshot_description_t, thread_id), &facts.thread_id, 4);
  if (facts.context != nullptr)
    put(offsetof(snapshot_description_t, context), facts.context, sizeof(CONTEXT));

  // A 4096-byte page leaves 2304 bytes after the header, room for 15 records of 152; a longer
  // chain loses its tail, not the crash itself.
  const std::size_t count =
      facts.records == nullptr ? 0 : std::min(facts.record_count, exception_record_capacity(section_size));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = exception_records_offset + i * sizeof(EXCEPTION_RECORD);
    put(offset, &facts.records[i], sizeof(EXCEPTION_RECORD));
    // Cleared in the section's copy only; the caller's record keeps its link.
    std::memset(bytes + offset + offsetof(EXCEPTION_RECORD, ExceptionRecord), 0, 8);
  }
  const auto stored = static_cast<std::uint32_t>(count);
  put(offsetof(snapshot_description_t, exception_record_count), &stored, 4);
  return count;
}

}  // namespace vintrop::crash
