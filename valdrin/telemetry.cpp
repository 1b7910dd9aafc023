/*
 * Queues usage events in memory, maps the client id record to and from settings, and supplies the
 * clock for event times. One mutex guards both the queue and the enabled flag, so events can come
 * from several threads while the flag is switched.
 */
#include "valdrin/telemetry.hpp"

#include "platform/base/time.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace valdrin {

void telemetry_processor::AddHit(std::string_view category, std::string_view s1, std::int64_t l1,
                                 std::int64_t l2, std::int64_t tm) {
  std::lock_guard lock(lock_);
  // Events that arrive while disabled are dropped, not kept for later. Disabling leaves those
  // already queued in place.
  if (!enabled_) return;
  queue_.push_back({std::string(category), std::string(s1), l1, l2, tm});
  while (queue_.size() > queue_limit) queue_.pop_front();
}

void telemetry_processor::set_enabled(bool enabled) noexcept {
  std::lock_guard lock(lock_);
  enabled_ = enabled;
}

std::vector<telemetry_hit> telemetry_processor::queued() const {
  std::lock_guard lock(lock_);
  // A copy made under the lock; the queue itself is not drained.
  return {queue_.begin(), queue_.end()};
}

namespace {

using vorn::settings::details::field;
using vorn::settings::details::tag_string;

// Reading and writing share this table, so the stored field name cannot differ between them.
constexpr vorn::settings::details::record_table<telemetry_record, 1> telemetry_fields{{
    field<&telemetry_record::clientId, tag_string>("clientId"),
}};

}  // namespace

void telemetry_record::write(vorn::nsm::details::writer_context& ctx, std::string_view name,
                             std::uint32_t tag) const {
  vorn::settings::details::write_record(ctx, name, tag, *this, telemetry_fields);
}

void telemetry_record::read(vorn::nsm::details::reader_context& ctx) {
  vorn::settings::details::read_record<telemetry_fields>(ctx, *this);
}

vorn::com::details::com_ptr<vorn::nsm::details::IComponent> make_telemetry_component() {
  return vorn::nsm::details::make_component<telemetry_record>();
}

std::int64_t telemetry_now() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::int64_t since_1601 =
      static_cast<std::int64_t>((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  // The 134774 days between the two epochs, times 86400 seconds, times 10,000,000 ticks per
  // second.
  constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
  return since_1601 - ticks_1601_to_1970;
}

}  // namespace valdrin
