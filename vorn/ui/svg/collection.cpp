#include "vorn/ui/svg/collection.hpp"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "vorn/core/base/hash.hpp"

namespace svg {

read_only_collection::read_only_collection(const void* resource, std::uint32_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(resource);
  if (!bytes || size < 24 || std::memcmp(bytes, collection_magic, 16) != 0) return;
  std::uint32_t decompressed;
  std::memcpy(&decompressed, bytes + 16, 4);
  if (decompressed < 8 || decompressed > max_body_size) return;
  auto body = std::make_unique<std::uint8_t[]>(decompressed);
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(bytes + 24),
                                      reinterpret_cast<char*>(body.get()), int(size - 24), int(decompressed));
  if (got != int(decompressed)) return;
  std::uint64_t count;
  std::memcpy(&count, body.get(), 8);
  // The index must lie inside the body, and every offset must point past it and inside the body.
  if (count > (decompressed - 8) / 16) return;
  const std::uint64_t index_end = 8 + 16 * count;
  std::uint64_t previous_key = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t key, offset;
    std::memcpy(&key, body.get() + 8 + 16 * i, 8);
    std::memcpy(&offset, body.get() + 16 + 16 * i, 8);
    if (offset < index_end || offset >= decompressed || key > 0xFFFFFFFFu || (i > 0 && key <= previous_key))
      return;
    previous_key = key;
  }
  body_ = std::move(body);
  body_size_ = decompressed;
  count_ = count;
}

read_only_collection::~read_only_collection() {
  for (std::uint64_t i = 0; i < count_; ++i) {
    std::uint64_t w = word_at(i);
    if (w & decoded_bit) delete reinterpret_cast<document*>(static_cast<std::uintptr_t>(w & ~decoded_bit));
  }
}

std::uint64_t read_only_collection::key_at(std::uint64_t i) const noexcept {
  std::uint64_t k;
  std::memcpy(&k, body_.get() + 8 + 16 * i, 8);
  return k;
}

std::uint64_t read_only_collection::word_at(std::uint64_t i) const noexcept {
  std::uint64_t w;
  std::memcpy(&w, body_.get() + 16 + 16 * i, 8);
  return w;
}

void read_only_collection::set_word(std::uint64_t i, std::uint64_t v) noexcept {
  std::memcpy(body_.get() + 16 + 16 * i, &v, 8);
}

const document* read_only_collection::find_icon(imagehash_t key) {
  std::uint64_t lo = 0, hi = count_;
  {
    std::shared_lock shared(lock_);
    while (lo < hi) {
      std::uint64_t mid = lo + (hi - lo) / 2;
      if (key_at(mid) < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == count_ || key_at(lo) != key) return nullptr;
    std::uint64_t w = word_at(lo);
    if (w & decoded_bit)
      return reinterpret_cast<const document*>(static_cast<std::uintptr_t>(w & ~decoded_bit));
  }
  std::unique_lock exclusive(lock_);
  std::uint64_t w = word_at(lo);
  if (w & decoded_bit)
    return reinterpret_cast<const document*>(static_cast<std::uintptr_t>(w & ~decoded_bit));
  if (w == 0) return nullptr;  // a document that failed to decode earlier
  auto doc = std::make_unique<document>(key);
  reader in({body_.get() + w, static_cast<std::size_t>(body_size_ - w)});
  if (!doc->decode(in)) {
    set_word(lo, 0);  // remembered as missing; offsets are never 0
    return nullptr;
  }
  document* raw = doc.release();
  set_word(lo, reinterpret_cast<std::uintptr_t>(raw) | decoded_bit);
  return raw;
}

std::vector<std::uint32_t> read_only_collection::list_icons() const {
  std::shared_lock shared(lock_);
  std::vector<std::uint32_t> keys;
  keys.reserve(count_);
  for (std::uint64_t i = 0; i < count_; ++i) keys.push_back(std::uint32_t(key_at(i)));
  return keys;
}

std::vector<std::uint8_t> build_collection(
    std::vector<std::pair<imagehash_t, std::vector<std::uint8_t>>> docs) {
  std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint8_t> body;
  auto put64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) body.push_back(std::uint8_t(v >> (8 * i)));
  };
  put64(docs.size());
  std::uint64_t offset = 8 + 16 * docs.size();
  for (const auto& [key, bytes] : docs) {
    put64(key);
    put64(offset);
    offset += bytes.size();
  }
  for (const auto& d : docs) body.insert(body.end(), d.second.begin(), d.second.end());
  std::vector<std::uint8_t> out(collection_magic, collection_magic + 16);
  const int bound = LZ4_compressBound(int(body.size()));
  std::vector<char> packed(std::size_t(bound > 0 ? bound : 0));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), packed.data(),
                                     int(body.size()), bound);
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  put32(std::uint32_t(body.size()));
  put32(std::uint32_t(n));
  out.insert(out.end(), packed.begin(), packed.begin() + n);
  return out;
}

imagehash_t name_hash(std::u16string_view name) noexcept {
  std::uint32_t h = vorn::hash32_basis;
  for (char16_t c : name) h = vorn::hash32_step(h, std::uint8_t(c & 0xFF));
  return h;
}

imagehash_t name_hash(std::string_view ascii_name) noexcept { return vorn::hash32(ascii_name); }

}  // namespace svg
