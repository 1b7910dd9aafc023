// P-256 keys as 72-byte public and 104-byte private key blobs (4-byte magic, 4-byte key length
// 32, then X, Y and for a private key d, each 32 bytes big-endian), held as OpenSSL keys.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vintrop {

struct pkey_free {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;

inline constexpr std::uint32_t ecdh_public_magic = 0x314B4345;    // "ECK1"
inline constexpr std::uint32_t ecdh_private_magic = 0x324B4345;   // "ECK2"
inline constexpr std::uint32_t ecdsa_public_magic = 0x31534345;   // "ECS1"
inline constexpr std::uint32_t ecdsa_private_magic = 0x32534345;  // "ECS2"
inline constexpr std::size_t coordinate_size = 32;
inline constexpr std::size_t public_blob_size = 8 + 2 * coordinate_size;
inline constexpr std::size_t private_blob_size = 8 + 3 * coordinate_size;

// The key of a blob with the given magic (a private blob when the magic's last byte is '2');
// null when the size, the magic, the key length or the point is wrong (the point is checked to
// lie on the curve, a private key against its point).
pkey_ptr import_key_blob(std::span<const std::uint8_t> blob, std::uint32_t magic);

// The blob of a key under `magic`; with the private scalar when `magic` names a private blob.
std::vector<std::uint8_t> export_key_blob(EVP_PKEY* key, std::uint32_t magic);

// An ECDSA P-256 signature as stored: r then s, 32 bytes each, big-endian.
inline constexpr std::size_t raw_signature_size = 2 * coordinate_size;

// The DER form OpenSSL verifies of a raw signature (at least raw_signature_size bytes); empty
// when it does not convert.
std::vector<std::uint8_t> der_signature(std::span<const std::uint8_t> raw);

// A new P-256 key pair.
pkey_ptr generate_p256_key();

// SHA-256 of the big-endian X coordinate of the shared point of `own` (private) and `peer`;
// false when the agreement fails. The shared secret is cleansed.
bool derive_package_key(EVP_PKEY* own, EVP_PKEY* peer, std::uint8_t (&key)[32]);

}  // namespace vintrop
