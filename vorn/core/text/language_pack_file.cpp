/*
 * Opens a language pack from a file mapping or from memory and finds a module's string block in
 * it. open and from_bytes hand out a pack only after is_sound has accepted its bytes;
 * find_module_strings relies on that and does not check offsets or order again. The spans it
 * returns point into the pack's bytes, so the pack must outlive them.
 */
#include "vorn/core/text/language_pack_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/unique_fd.hpp"
#include "vorn/core/text/detail/byte_reader.hpp"
#include "vorn/core/text/string_id.hpp"
#include "vorn/core/text/strings_block.hpp"

namespace vorn {
namespace {

// 16 bytes of magic plus the 32-bit module count.
constexpr std::size_t header_size = 20;

struct index_pair {
  std::uint32_t hash;
  std::int32_t offset;
};

index_pair index_at(std::span<const std::uint8_t> bytes, std::size_t i) noexcept {
  // Pair 2 starts at 20 + 8 * 2 = 36. The caller must keep `i` below the module count.
  detail::byte_reader r(bytes, header_size + 8 * i);
  index_pair p;
  p.hash = r.u32();
  p.offset = r.i32();
  return p;
}

}  // namespace

bool mapped_language_pack::is_sound(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < header_size ||
      !std::equal(language_pack_magic.begin(), language_pack_magic.end(), bytes.begin()))
    return false;
  detail::byte_reader r(bytes, 16);
  const std::uint32_t count = r.u32();
  // Dividing the remaining space avoids multiplying an unchecked count: a 36-byte file has room
  // for (36 - 20) / 8 = 2 pairs.
  if (count > (bytes.size() - header_size) / 8) return false;
  const std::size_t blocks_start = header_size + 8 * std::size_t(count);
  for (std::size_t i = 0; i < count; ++i) {
    const index_pair p = index_at(bytes, i);
    // Equal hashes are refused too, as the binary search in find_module_strings yields a single
    // match.
    if (i > 0 && index_at(bytes, i - 1).hash >= p.hash) return false;
    if (p.offset < 0 || std::size_t(p.offset) < blocks_start || std::size_t(p.offset) >= bytes.size())
      return false;
    // The index stores no block lengths, so each block is given the bytes up to the end of the
    // file.
    if (!parse_strings_block(bytes.subspan(std::size_t(p.offset)), false)) return false;
  }
  return true;
}

std::shared_ptr<const mapped_language_pack> mapped_language_pack::from_bytes(
    std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner) {
  if (!is_sound(bytes)) return nullptr;
  return std::shared_ptr<const mapped_language_pack>(
      new mapped_language_pack(bytes, false, std::move(owner)));
}

std::shared_ptr<const mapped_language_pack> mapped_language_pack::open(const std::filesystem::path& path) {
  tess::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return nullptr;
  struct stat st {};
  void* view = MAP_FAILED;
  // mmap refuses a zero length, so an empty file is left at MAP_FAILED like the other failures.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    view = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  // The mapping stays valid after its descriptor is closed.
  fd.reset();
  if (view == MAP_FAILED) return nullptr;
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(view), std::size_t(st.st_size));
  std::shared_ptr<const mapped_language_pack> pack(new mapped_language_pack(bytes, true, nullptr));
  if (!is_sound(bytes)) return nullptr;  // unmapped by the destructor
  return pack;
}

mapped_language_pack::~mapped_language_pack() {
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
}

std::span<const std::uint8_t> mapped_language_pack::find_module_strings(
    std::string_view module_name) const noexcept {
  const auto slash = module_name.find_last_of("\\/");
  if (slash != std::string_view::npos) module_name.remove_prefix(slash + 1);
  const std::uint32_t hash = string_id_of(module_name);
  // The index was checked when the pack was opened.
  const std::size_t count = detail::byte_reader(bytes_, 16).u32();
  std::size_t lo = 0, hi = count;
  // Finds the first hash not below the wanted one. For 20 in {10, 20, 30}, hi drops from 3 to 1,
  // then lo rises to 1 and the loop ends there.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (index_at(bytes_, mid).hash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= count) return {};
  const index_pair p = index_at(bytes_, lo);
  if (p.hash != hash) return {};
  return bytes_.subspan(std::size_t(p.offset));
}

}  // namespace vorn
