// Component packages: signed, encrypted "*.cdxv2" files that name an extension library and the
// classes it implements. A package is accepted only when its ECDSA P-256 signature verifies; its
// payload is AES-256-CBC encrypted to the program's ECDH P-256 key. The encryption only hides
// the class lists; the signature is what protects the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vintrop/components/class_desc.hpp"
#include "vintrop/components/ec_key.hpp"

namespace vintrop {

inline constexpr std::uint8_t package_magic[16] = {0x7A, 0x8A, 0x09, 0xCB, 0xD1, 0x54, 0xD4, 0x43,
                                                   0xAD, 0x57, 0xB0, 0x95, 0x15, 0x92, 0xC9, 0xF8};
inline constexpr std::size_t package_signature_offset = 16;
inline constexpr std::size_t package_signed_offset = 80;  // the signature covers 80..end
inline constexpr std::size_t package_iv_offset = 152;
inline constexpr std::size_t package_payload_offset = 168;
inline constexpr std::size_t package_min_size = 81;
inline constexpr std::size_t package_max_size = 16383;

// What a package's payload says.
struct package_contents {
  std::string module_name;  // as written (checked to be a plain file name)
  std::uint8_t mark = 0;
  std::vector<class_desc> classes;  // owner not set
};

// Parses a decrypted payload; nullopt when a count runs past its end or the module name is not
// a plain file name. Bytes after the last record are ignored.
std::optional<package_contents> parse_package_payload(std::span<const std::uint8_t> payload);

// The program's package keys: the verification key (72-byte "ECS1" blob) and the decryption key
// (104-byte "ECK2" blob). Shared read-only by concurrent package reads.
class package_crypto {
 public:
  // Throws an hresult_error (NTE_BAD_KEY) when a blob is not a valid key.
  package_crypto(std::span<const std::uint8_t> verify_blob, std::span<const std::uint8_t> decrypt_blob);
  // Reads "verify.key" and "decrypt.key" from `folder`; throws an hresult_error when one is
  // missing or invalid.
  static package_crypto from_folder(const std::filesystem::path& folder);

  // Verifies and decrypts a whole package file in place; its contents, or nullopt when the
  // package is refused.
  std::optional<package_contents> open_package(std::span<std::uint8_t> file) const;

 private:
  vintrop::pkey_ptr verify_key_;
  vintrop::pkey_ptr decrypt_key_;
};

// The bytes of a package file: opened without following a final link, the size taken from the
// opened descriptor; nullopt when it is no regular file or its size is out of range.
std::optional<std::vector<std::uint8_t>> read_package_file(const std::filesystem::path& path);

// The "*.cdxv2" files of a folder (extension case-insensitive), sorted by name.
std::vector<std::filesystem::path> find_package_files(const std::filesystem::path& folder);

}  // namespace vintrop
