/*
 * Queues usage events and sends them as one signed HTTP request. AddHit fills a bounded queue
 * under a lock; send() takes the whole queue out as a body, signs it and posts it, and switches
 * the processor off if a step fails. The atomic enabled flag links the two sides: once it is
 * false, new events are dropped and further sends return at once. The settings record that keeps
 * the client id and the clock used for batch times are here too.
 */
#include "valdrin/telemetry/telemetry.hpp"

#include "platform/base/time.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/registry.hpp"
#include "quarn/error.hpp"
#include "valdrin/telemetry/batch.hpp"
#include "vorn/core/net/http_client.hpp"
#include "vorn/core/net/http_client_service.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace valdrin {

// enabled_ must be worked out from setup_, not from the parameter, which has been moved from by
// then. This relies on setup_ being declared before enabled_.
telemetry_processor::telemetry_processor(telemetry_setup setup)
    : setup_(std::move(setup)), enabled_(setup_.complete()) {}

void telemetry_processor::AddHit(std::string_view category, std::string_view s1, std::int64_t l1,
                                 std::int64_t l2, std::int64_t tm) {
  if (!enabled()) return;
  std::lock_guard lock(lock_);
  // Adds first and trims after: with 4096 events queued, the new one makes 4097 and the oldest is
  // dropped.
  queue_.push_back({std::string(category), std::string(s1), l1, l2, tm});
  while (queue_.size() > queue_limit) queue_.pop_front();
}

void telemetry_processor::set_enabled(bool enabled) noexcept {
  enabled_.store(enabled, std::memory_order_release);
}

bool telemetry_processor::take_batch(std::string& body) {
  // Held until the body is built, so an event added meanwhile waits and lands in the next batch.
  std::lock_guard lock(lock_);
  if (queue_.empty()) return false;
  const std::int32_t bias = setup_.bias ? setup_.bias() : time_zone_bias();
  const std::int64_t now = setup_.clock ? setup_.clock() : telemetry_now();
  // Moves the strings out; the emptied elements left in the queue are removed by the clear()
  // below.
  const std::vector<telemetry_hit> hits(std::make_move_iterator(queue_.begin()),
                                        std::make_move_iterator(queue_.end()));
  queue_.clear();
  body = telemetry_batch(setup_.client_id, setup_.instance_id, bias, now, hits);
  return true;
}

namespace {

// "LocalOverride" counts when it is a REG_DWORD of four bytes, whatever its number.
bool local_override(const std::u16string& settings_key) {
  if (settings_key.empty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, settings_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  // With no data buffer this asks for the type and size alone, which is all the test needs.
  const LSTATUS status = RegQueryValueExW(key, u"LocalOverride", nullptr, &type, nullptr, &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

}  // namespace

std::u16string telemetry_processor::base_address() const {
  // Read anew for each batch, so a change in the registry takes effect at the next send.
  if (local_override(setup_.settings_key)) return std::u16string(telemetry_local_address);
  return setup_.base_address;
}

quarn::details::future<bool> telemetry_processor::send(quarn::details::cancellation_source cancel) {
  // The coroutine uses its members after the request has been awaited, when the caller may have
  // let go of its reference.
  const vorn::com::details::com_ptr<telemetry_processor> keep(this);
  if (!enabled()) co_return false;
  bool sent = false;
  try {
    std::string body;
    // An empty queue is a success and leaves the processor enabled, so the send loop keeps running
    // through quiet intervals.
    if (!take_batch(body)) co_return true;
    std::u16string base = base_address();
    // The throws in this block share one exit: the catch below leaves `sent` false, and the
    // processor is then disabled. The events taken by then are lost.
    if (base.empty() || !setup_.services) quarn::details::throw_hresult(E_UNEXPECTED);
    vorn::com::details::com_ptr<vorn::IHttpClient> client;
    setup_.services->query_service(vorn::http_client_factory_service, &base, &client);
    if (!client) quarn::details::throw_hresult(REGDB_E_CLASSNOTREG);
    // Must come before the post, which moves the body away. The signature covers exactly the bytes
    // that are sent.
    const std::string signature = telemetry_signature(setup_.key, body);
    if (signature.empty()) quarn::details::throw_hresult(E_FAIL);
    std::vector<vorn::http_header> headers;
    headers.emplace_back(u"hmac", tess::utf8_to_utf16(signature));
    auto request = client->post(std::u16string(telemetry_path), std::move(body), "application/json",
                                std::move(headers), std::move(cancel));
    co_await request;
    sent = true;
  } catch (...) {
  }
  if (!sent) set_enabled(false);
  co_return sent;
}

std::vector<telemetry_hit> telemetry_processor::queued() const {
  std::lock_guard lock(lock_);
  return {queue_.begin(), queue_.end()};
}

namespace {

using vorn::settings::details::field;
using vorn::settings::details::tag_string;

// Reading and writing share this table, so a field added here is handled in both directions.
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
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  const std::int64_t since_1601 =
      static_cast<std::int64_t>((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  // 134'774 days of 86'400 s, times 10'000'000 ticks per second.
  constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000LL;
  return since_1601 - ticks_1601_to_1970;
}

}  // namespace valdrin
