// A read-only set of compiled vector documents from a "VICON2" resource, found by 32-bit key.
// Documents are decoded on their first lookup; lookups may come from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/ui/svg/document.hpp"

namespace svg {

// The magic GUID {1395e7f2-8bd3-49a5-b5bc-8beb4c73b8f7} in memory order.
inline constexpr std::uint8_t collection_magic[16] = {0xf2, 0xe7, 0x95, 0x13, 0xd3, 0x8b, 0xa5, 0x49,
                                                      0xb5, 0xbc, 0x8b, 0xeb, 0x4c, 0x73, 0xb8, 0xf7};

class read_only_collection {
 public:
  // Largest decompressed body accepted; larger claims give an empty collection.
  static constexpr std::uint32_t max_body_size = 64u << 20;

  read_only_collection(const void* resource, std::uint32_t size);
  virtual ~read_only_collection();
  read_only_collection(const read_only_collection&) = delete;
  read_only_collection& operator=(const read_only_collection&) = delete;

  // The document of the key, or null. It lives as long as the collection.
  virtual const document* find_icon(imagehash_t key);
  // All keys, ascending.
  virtual std::vector<std::uint32_t> list_icons() const;

 private:
  static constexpr std::uint64_t decoded_bit = 1ull << 63;

  std::unique_ptr<std::uint8_t[]> body_;
  std::uint64_t body_size_ = 0;
  std::uint64_t count_ = 0;
  mutable std::shared_mutex lock_;

  std::uint64_t key_at(std::uint64_t i) const noexcept;
  std::uint64_t word_at(std::uint64_t i) const noexcept;
  void set_word(std::uint64_t i, std::uint64_t v) noexcept;
};

// Builds the bytes of a "VICON2" resource from (key, serialized document) pairs; keys must be
// unique. Used by tests and by the collection build tool's checks.
std::vector<std::uint8_t> build_collection(
    std::vector<std::pair<imagehash_t, std::vector<std::uint8_t>>> docs);

// FNV-1a 32 over the low byte of each UTF-16 unit, sign-extended before the exclusive-or:
// the key of a named icon.
imagehash_t name_hash(std::u16string_view name) noexcept;
imagehash_t name_hash(std::string_view ascii_name) noexcept;

}  // namespace svg
