/*
 * Converts P-256 keys between flat blobs and OpenSSL keys, rewrites raw signatures as DER, and
 * derives a 32-byte key from two key pairs. A blob holds a little-endian magic and coordinate
 * size, then X, Y and, in a private blob, the scalar, all big-endian. The magic decides which of
 * the two layouts applies, for import and export alike. Failures come back as a null key, an empty
 * vector or false.
 */
#include "vintrop/components/ec_key.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <cstring>

namespace vintrop {
namespace {

struct ctx_free {
  void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
using ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, ctx_free>;

std::uint32_t read_le32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void write_le32(std::uint8_t* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// '2' is 0x32, so any magic of the form 0x32xxxxxx selects the private layout; stored
// little-endian, that is the blob's fourth byte.
bool is_private_magic(std::uint32_t magic) noexcept { return (magic >> 24) == '2'; }

}  // namespace

// The exact size is checked before anything is read, and the magic must be the one the caller
// expects, so a public blob is not accepted where a private one is asked for.
pkey_ptr import_key_blob(std::span<const std::uint8_t> blob, std::uint32_t magic) {
  const bool with_private = is_private_magic(magic);
  if (blob.size() != (with_private ? private_blob_size : public_blob_size)) return nullptr;
  if (read_le32(blob.data()) != magic || read_le32(blob.data() + 4) != coordinate_size) return nullptr;
  std::uint8_t point[1 + 2 * coordinate_size];
  // 0x04 marks an uncompressed point, which is followed by X and Y in full.
  point[0] = 0x04;
  std::memcpy(point + 1, blob.data() + 8, 2 * coordinate_size);

  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                        &OSSL_PARAM_BLD_free);
  // The builder keeps only a pointer to a pushed number until OSSL_PARAM_BLD_to_param, so the
  // scalar must live at least that long. It is wiped when freed, on early returns too.
  std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> scalar(nullptr, &BN_clear_free);
  if (!build) return nullptr;
  if (!OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
    return nullptr;
  if (with_private) {
    scalar.reset(BN_secure_new());
    if (!scalar || !BN_bin2bn(blob.data() + 8 + 2 * coordinate_size, coordinate_size, scalar.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()))
      return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                 &OSSL_PARAM_free);
  ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) <= 0)
    return nullptr;
  pkey_ptr key(raw);
  ctx_ptr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check) return nullptr;
  // The pairwise check also proves that the public point belongs to the scalar. Error codes can be
  // negative, hence the comparison with 1.
  const int valid = with_private ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check(check.get());
  if (valid != 1) return nullptr;
  return key;
}

std::vector<std::uint8_t> export_key_blob(EVP_PKEY* key, std::uint32_t magic) {
  const bool with_private = is_private_magic(magic);
  std::vector<std::uint8_t> blob(with_private ? private_blob_size : public_blob_size);
  write_le32(blob.data(), magic);
  write_le32(blob.data() + 4, coordinate_size);
  std::uint8_t point[1 + 2 * coordinate_size];
  std::size_t length = 0;
  if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                       &length) ||
      length != sizeof point || point[0] != 0x04)
    return {};
  std::memcpy(blob.data() + 8, point + 1, 2 * coordinate_size);
  if (with_private) {
    BIGNUM* d = nullptr;
    if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d)) return {};
    // Pads with leading zeros to the full field width, so a scalar with a small value still fills
    // its place; one that does not fit gives -1.
    const int written = BN_bn2binpad(d, blob.data() + 8 + 2 * coordinate_size, coordinate_size);
    BN_clear_free(d);
    if (written != int(coordinate_size)) return {};
  }
  return blob;
}

// Reads r and s as two big-endian halves and ignores bytes after them. DER drops leading zeros and
// adds one before a set top bit, so the output length varies.
std::vector<std::uint8_t> der_signature(std::span<const std::uint8_t> raw) {
  if (raw.size() < raw_signature_size) return {};
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(raw.data(), coordinate_size, nullptr);
  BIGNUM* s = BN_bin2bn(raw.data() + coordinate_size, coordinate_size, nullptr);
  // ECDSA_SIG_set0 takes over r and s on success only, so they are freed here just on failure.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return {};
  std::vector<std::uint8_t> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

pkey_ptr generate_p256_key() { return pkey_ptr(EVP_EC_gen("P-256")); }

// Hashes the ECDH shared secret with SHA-256 after validating the peer's key. On failure key is
// left unwritten, so the result must be tested before key is used; the secret is wiped either way.
bool derive_package_key(EVP_PKEY* own, EVP_PKEY* peer, std::uint8_t (&key)[32]) {
  ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  std::uint8_t secret[coordinate_size];
  std::size_t length = sizeof secret;
  const bool agreed = ctx && EVP_PKEY_derive_init(ctx.get()) > 0 &&
                      EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 1) > 0 &&
                      EVP_PKEY_derive(ctx.get(), secret, &length) > 0 && length == sizeof secret;
  if (agreed) SHA256(secret, sizeof secret, key);
  OPENSSL_cleanse(secret, sizeof secret);
  return agreed;
}

}  // namespace vintrop
