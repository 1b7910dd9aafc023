// The recent-files list (paths and flags) with the compressed block of the files' small icons,
// saved in the settings tree under "Settings group.User Interface/LRU".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/core/settings/component.hpp"

namespace vorn::settings {

struct recent_file {
  std::u16string path;
  std::u16string internalPath;
  std::uint32_t flags = 0;
  friend bool operator==(const recent_file&, const recent_file&) = default;
};

struct lru_component {
  static constexpr GUID type_id = make_guid("{AB336EFF-9CCB-4F4F-8A7F-819663DBADAF}");

  std::vector<recent_file> recentFiles;
  // 4-byte little-endian uncompressed length, then the image-list stream compressed with LZO1X.
  std::vector<std::uint8_t> icons;

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);
  // Takes over the source's vectors and leaves it empty.
  void move(lru_component& source) noexcept;
  void destroy_files() noexcept;
  friend bool operator==(const lru_component&, const lru_component&) = default;
};

// Largest image-list stream an icon block may unpack to.
inline constexpr std::size_t max_icon_stream = 16u << 20;

// Packs an image-list stream into an icon block (LZO1X-999).
std::vector<std::uint8_t> encode_icon_block(const std::vector<std::uint8_t>& stream);
// Unpacks an icon block with the bounds-checked decoder; nullopt for a block shorter than 5
// bytes, a stated length above max_icon_stream, or damaged data.
std::optional<std::vector<std::uint8_t>> decode_icon_block(const std::vector<std::uint8_t>& block);

vorn::com::details::com_ptr<vorn::nsm::details::IComponent> create_lru_component();

}  // namespace vorn::settings
