// Usage events: the ITelemetryProcessor interface, the processor that queues events (class
// {68A6B9BB-52DE-410C-84E3-AF86E34D5304}) and sends them as one signed batch, and the
// "Telemetry" settings component that keeps the persistent client id. The queue only fills
// while the processor is enabled; a failed send disables it for good.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.hpp"
#include "quarn/cancellation.hpp"
#include "quarn/future.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/service_id.hpp"
#include "vorn/core/base/services/services.hpp"
#include "vorn/core/settings/component.hpp"

namespace valdrin {

struct ITelemetryProcessor : vorn::com::details::extends<IUnknown> {
  static constexpr IID iid = make_guid("{509B8019-F622-4990-822D-D53FB79B44EA}");
  // tm: 100-ns ticks since 1970-01-01 UTC.
  virtual void AddHit(std::string_view category, std::string_view s1, std::int64_t l1, std::int64_t l2,
                      std::int64_t tm) = 0;

 protected:
  ~ITelemetryProcessor() = default;
};

inline constexpr vorn::services::service_id telemetry_processor_service = 0x9AE2E7D7u;
inline constexpr CLSID telemetry_processor_clsid = make_guid("{68A6B9BB-52DE-410C-84E3-AF86E34D5304}");

struct telemetry_hit {
  std::string category;
  std::string s1;
  std::int64_t l1 = 0;
  std::int64_t l2 = 0;
  std::int64_t tm = 0;
};

// Where and how a processor sends. The signing key is never written anywhere.
struct telemetry_setup {
  std::u16string base_address;  // the service's address without a trailing slash
  std::string key;              // the signing key
  std::string client_id;        // a braced GUID text
  std::string instance_id;      // the same, new for every processor
  // Answers the HTTP client factory (0x94FB032D); null: every send fails.
  vorn::services::IServices* services = nullptr;
  // The shell's "Settings" key below HKEY_CURRENT_USER, where "LocalOverride" (a REG_DWORD)
  // sends to the local machine instead; empty: never.
  std::u16string settings_key;
  // The batch time and the time zone bias; null: telemetry_now and the system's bias.
  std::int64_t (*clock)() noexcept = nullptr;
  std::int32_t (*bias)() noexcept = nullptr;
  // Between two sends, in 100-ns ticks.
  std::int64_t interval = 3'000'000'000;

  // An address, a key and a client id are all there.
  bool complete() const noexcept { return !base_address.empty() && !key.empty() && !client_id.empty(); }
};

inline constexpr std::u16string_view telemetry_local_address = u"https://localhost:5001";
inline constexpr std::u16string_view telemetry_path = u"/telemetry/hit/vuvurizo";

class telemetry_processor : public vorn::com::details::object<telemetry_processor, ITelemetryProcessor> {
 public:
  // Queues events; without a setup every send fails (and so disables the processor).
  telemetry_processor() = default;
  // Starts disabled when the setup is not complete.
  explicit telemetry_processor(telemetry_setup setup);

  void AddHit(std::string_view category, std::string_view s1, std::int64_t l1, std::int64_t l2,
              std::int64_t tm) override;

  // Sends the queued events once: true when nothing was queued or the server accepted them;
  // false (and disabled from then on) when the processor is disabled or any step failed.
  // Cancelling aborts the request. The events taken are not sent again.
  quarn::details::future<bool> send(quarn::details::cancellation_source cancel = {});

  void set_enabled(bool enabled) noexcept;
  bool enabled() const noexcept { return enabled_.load(std::memory_order_acquire); }
  std::vector<telemetry_hit> queued() const;
  const telemetry_setup& setup() const noexcept { return setup_; }

  // The most events the queue keeps; beyond it the oldest go.
  static constexpr std::size_t queue_limit = 4096;

 private:
  // Builds the batch of every queued event and empties the queue; false when it was empty.
  bool take_batch(std::string& body);
  std::u16string base_address() const;

  const telemetry_setup setup_{};
  std::atomic<bool> enabled_{true};
  mutable std::mutex lock_;
  std::deque<telemetry_hit> queue_;
};

// The record of the "Telemetry" settings component.
struct telemetry_record {
  static constexpr GUID type_id = make_guid("{DBF9B0D0-B346-491B-8CA4-182D3238946D}");
  std::u16string clientId;

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);
  friend bool operator==(const telemetry_record&, const telemetry_record&) = default;
};

// A new component with an empty client id; the first one registers the type.
vorn::com::details::com_ptr<vorn::nsm::details::IComponent> make_telemetry_component();

// The current time in 100-ns ticks since 1970-01-01 UTC.
std::int64_t telemetry_now() noexcept;

}  // namespace valdrin
