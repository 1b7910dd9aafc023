// The properties valdrin puts on device-tree nodes, and how the persistent ones are streamed
// (little-endian; strings as a u16 length, or 0xFFFF and a u32 length, then UTF-16 units).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/icon.hpp"
#include "valdrin/outside/interfaces.hpp"

namespace valdrin::device_properties {

using properties::prop;
namespace ids = properties::ids;

// Where a node's data comes from: two numbers, streamed as 16 raw bytes.
class DataSource : public prop<DataSource, ids::data_source, 1> {
 public:
  DataSource() = default;
  DataSource(std::uint64_t first, std::uint64_t second) : value{first, second} {}
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  std::array<std::uint64_t, 2> value{};
};

// A node's colour: 16 raw bytes.
class DeviceColor : public prop<DeviceColor, ids::device_color, 1> {
 public:
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  std::array<std::uint8_t, 16> value{};
};

// A node's raster icon: a shared holder of an icon handle (destroyed with its last holder),
// possibly empty. Streamed as an image list of one 32-bit image of the icon's size.
class RasterIcon : public prop<RasterIcon, ids::raster_icon, 1> {
 public:
  using holder_type = std::shared_ptr<HICON__>;
  RasterIcon() = default;
  // Takes the icon over; null gives an empty property.
  explicit RasterIcon(HICON owned);
  // Shares another property's icon.
  explicit RasterIcon(holder_type shared) : holder(std::move(shared)) {}
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  HICON icon() const noexcept { return holder.get(); }
  holder_type holder;
};

// The icon of a category, by the hash of its vector icon; not saved.
class VectorIcon : public prop<VectorIcon, ids::vector_icon, 0> {
 public:
  VectorIcon() = default;
  explicit VectorIcon(std::uint32_t h) : hash(h) {}
  std::uint32_t hash = 0;
};

class FriendlyName : public prop<FriendlyName, ids::friendly_name, 1> {
 public:
  FriendlyName() = default;
  explicit FriendlyName(std::u16string n, std::u16string d = {})
      : name(std::move(n)), description(std::move(d)) {}
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  std::u16string name, description, third;
};

class CaptureFilter : public prop<CaptureFilter, ids::capture_filter, 1> {
 public:
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  std::u16string first, second;
};

// A category's filter; its text is shown but not saved.
class CategoryFilter : public prop<CategoryFilter, ids::category_filter, 1> {
 public:
  CategoryFilter() = default;
  CategoryFilter(std::u16string n, std::u16string t, bool e, std::uint32_t k)
      : name(std::move(n)), text(std::move(t)), enabled(e), kind(k) {}
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  std::u16string name, text;
  bool enabled = false;
  std::uint32_t kind = 0;
};

// The placeholder node of devices yet to come; not saved.
class VirtualDevice : public prop<VirtualDevice, ids::virtual_device, 0> {};

// The device instance a node stands for; not saved.
class DevInst : public prop<DevInst, ids::dev_inst, 0> {
 public:
  DevInst() = default;
  explicit DevInst(std::uint32_t v) : value(v) {}
  std::uint32_t value = 0;
};

// Hardware ids, with A–Z lower-cased and sorted when given; loaded as stored.
class HardwareIds : public prop<HardwareIds, ids::hardware_ids, 1> {
 public:
  HardwareIds() = default;
  explicit HardwareIds(std::vector<std::u16string> ids);
  HRESULT save(IStream* stream) override;
  HRESULT load(IStream* stream) override;
  std::vector<std::u16string> ids;
};

// HRESULT of a stream that ends before a value does (ERROR_HANDLE_EOF).
inline constexpr HRESULT stream_too_short = static_cast<HRESULT>(0x80070026);

}  // namespace valdrin::device_properties
