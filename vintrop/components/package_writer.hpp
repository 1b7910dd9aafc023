// Building component packages: key generation, payload encoding, encryption and signing. Used
// by the packaging tool and by tests; the program itself only reads packages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vintrop/components/class_desc.hpp"

namespace vintrop {

// The key files of a package key set, as blobs: "verify.key" (72-byte "ECS1") and
// "decrypt.key" (104-byte "ECK2") go beside the program; "sign.key" (104-byte "ECS2") stays
// with whoever builds packages.
struct package_key_set {
  std::vector<std::uint8_t> verify;
  std::vector<std::uint8_t> decrypt;
  std::vector<std::uint8_t> sign;
};

package_key_set generate_package_keys();

// A payload: the module name, its mark, the class count and the records, as given (no checks,
// so that tests can write what a reader must refuse).
std::vector<std::uint8_t> encode_package_payload(std::string_view module_name, std::uint8_t mark,
                                                 const std::vector<class_desc>& classes);

// A whole package of `payload` (zero-padded to whole cipher blocks), encrypted to the public
// half of `decrypt_blob` with a new sender key and signed with `sign_blob`. Throws
// std::runtime_error when a key blob is invalid.
std::vector<std::uint8_t> build_package(std::span<const std::uint8_t> payload,
                                        std::span<const std::uint8_t> decrypt_blob,
                                        std::span<const std::uint8_t> sign_blob);

// The ECDSA P-256 signature over the SHA-256 of `data` with `sign_blob`, as r then s (32 bytes
// each). Throws std::runtime_error when the key blob is invalid.
std::array<std::uint8_t, 64> sign_raw(std::span<const std::uint8_t> data,
                                      std::span<const std::uint8_t> sign_blob);

// Signs bytes 80 to the end of `file` (at least 80 bytes) into bytes 16..79.
void sign_package(std::span<std::uint8_t> file, std::span<const std::uint8_t> sign_blob);

}  // namespace vintrop
