// A language pack file (".lpack") mapped read-only: 16-byte magic, module count, an index of
// (module hash, block offset) pairs ascending by hash, then one string block (without magic)
// per module. The module hash is the text id of the module's file name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace vorn {

inline constexpr std::array<std::uint8_t, 16> language_pack_magic = {
    0x91, 0x58, 0x27, 0xFD, 0x72, 0xA1, 0xC1, 0x4C, 0x8A, 0xBA, 0x56, 0x4E, 0xFC, 0x98, 0xDD, 0x21};

class mapped_language_pack {
 public:
  // Maps the file; null when it cannot be opened or mapped or is not a sound pack.
  static std::shared_ptr<const mapped_language_pack> open(const std::filesystem::path& path);
  // Takes bytes that are already in memory (kept alive by `owner`); null when not a sound pack.
  static std::shared_ptr<const mapped_language_pack> from_bytes(std::span<const std::uint8_t> bytes,
                                                                std::shared_ptr<const void> owner = {});

  // Every offset, count and block of `bytes` checked: magic, index inside the file and
  // ascending, every block readable. A pack failing any check is not used at all.
  static bool is_sound(std::span<const std::uint8_t> bytes);

  mapped_language_pack(const mapped_language_pack&) = delete;
  mapped_language_pack& operator=(const mapped_language_pack&) = delete;
  ~mapped_language_pack();

  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

  // The string block of a module (a folder in front is ignored, "\" or "/"; the name's case
  // is folded), up to the end of the file; an empty span when the pack has none.
  std::span<const std::uint8_t> find_module_strings(std::string_view module_name) const noexcept;

 private:
  mapped_language_pack(std::span<const std::uint8_t> bytes, bool mapped, std::shared_ptr<const void> owner)
      : bytes_(bytes), mapped_(mapped), owner_(std::move(owner)) {}

  std::span<const std::uint8_t> bytes_;
  bool mapped_;
  std::shared_ptr<const void> owner_;
};

}  // namespace vorn
