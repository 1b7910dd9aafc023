// Usage events: the ITelemetryProcessor interface, the processor that queues events (class
// {68A6B9BB-52DE-410C-84E3-AF86E34D5304}) and the "Telemetry" settings component that keeps the
// persistent client id. Nothing is sent from here: the queue only fills while the processor is
// enabled.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/core/base/services/service_id.hpp"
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

class telemetry_processor : public vorn::com::details::object<telemetry_processor, ITelemetryProcessor> {
 public:
  void AddHit(std::string_view category, std::string_view s1, std::int64_t l1, std::int64_t l2,
              std::int64_t tm) override;

  void set_enabled(bool enabled) noexcept;
  std::vector<telemetry_hit> queued() const;

  // The most events the queue keeps; beyond it the oldest go.
  static constexpr std::size_t queue_limit = 4096;

 private:
  mutable std::mutex lock_;
  bool enabled_ = true;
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
