/*
 * Builds packages in the layout that package_crypto::open_package reads. Keys come from
 * generate_package_keys and the plaintext from encode_package_payload; build_package encrypts that
 * plaintext under a key agreed between a new sender key and the recipient, and sign_package fills
 * in the signature last. Key and OpenSSL failures are thrown as std::runtime_error.
 */
#include "vintrop/components/package_writer.hpp"

#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/rand.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "vintrop/components/ec_key.hpp"
#include "vintrop/components/package.hpp"

namespace vintrop {
namespace {

using vintrop::pkey_ptr;

// Least significant byte first, as payload_reader::u32 expects: 0x01020304 is appended as 04 03 02
// 01.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

pkey_ptr import_or_throw(std::span<const std::uint8_t> blob, std::uint32_t magic) {
  auto key = vintrop::import_key_blob(blob, magic);
  if (!key) throw std::runtime_error("invalid package key");
  return key;
}

}  // namespace

package_key_set generate_package_keys() {
  auto signing = vintrop::generate_p256_key();
  auto decryption = vintrop::generate_p256_key();
  if (!signing || !decryption) throw std::runtime_error("key generation failed");
  // The values follow the field order of package_key_set: verify, decrypt, sign. The signing pair
  // is exported twice, public and private; the decryption pair needs one blob, since a private
  // blob also carries the public point.
  return {vintrop::export_key_blob(signing.get(), vintrop::ecdsa_public_magic),
          vintrop::export_key_blob(decryption.get(), vintrop::ecdh_private_magic),
          vintrop::export_key_blob(signing.get(), vintrop::ecdsa_private_magic)};
}

std::vector<std::uint8_t> encode_package_payload(std::string_view module_name, std::uint8_t mark,
                                                 const std::vector<class_desc>& classes) {
  std::vector<std::uint8_t> out(1 + module_name.size());
  // The length has one byte, so a name may have at most 255 bytes; the cast keeps just the low
  // eight bits.
  out[0] = static_cast<std::uint8_t>(module_name.size());
  std::copy(module_name.begin(), module_name.end(), out.begin() + 1);
  out.push_back(mark);
  put32(out, static_cast<std::uint32_t>(classes.size()));
  // Each record is 37 bytes plus 4 per dependency. A 3-byte name and one class with two
  // dependencies give 1 + 3 + 1 + 4 + 37 + 8 = 54 bytes.
  for (const auto& desc : classes) {
    const auto id = guid_bytes(desc.clsid);
    out.insert(out.end(), id.begin(), id.end());
    put32(out, desc.category);
    put32(out, desc.version);
    put32(out, desc.name_hash);
    put32(out, desc.flags);
    out.push_back(desc.required ? 1 : 0);
    put32(out, static_cast<std::uint32_t>(desc.dependencies.size()));
    for (auto hash : desc.dependencies) put32(out, hash);
  }
  return out;
}

std::array<std::uint8_t, vintrop::raw_signature_size> sign_raw(std::span<const std::uint8_t> data,
                                                               std::span<const std::uint8_t> sign_blob) {
  auto key = import_or_throw(sign_blob, vintrop::ecdsa_private_magic);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  // With a null buffer EVP_DigestSign reports the largest possible signature length. The second
  // call sets length to the real one, which can be smaller, so the DER parser is given length and
  // not der.size().
  if (!ctx ||
      EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1)
    throw std::runtime_error("signing failed");
  std::vector<std::uint8_t> der(length);
  if (EVP_DigestSign(ctx.get(), der.data(), &length, data.data(), data.size()) != 1)
    throw std::runtime_error("signing failed");
  // d2i_ECDSA_SIG advances the pointer it is given, hence the separate variable.
  const unsigned char* p = der.data();
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, long(length)),
                                                            &ECDSA_SIG_free);
  std::array<std::uint8_t, vintrop::raw_signature_size> raw{};
  // Pads on the left with zeros, so an r of 31 significant bytes still fills 32 and s starts at
  // byte 32.
  if (!sig || BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32) != 32)
    throw std::runtime_error("signing failed");
  return raw;
}

// Must come after the last change to bytes 80 and up, since any later change there breaks the
// signature. The signature's own place lies before the signed range, so writing it does not alter
// what was signed.
void sign_package(std::span<std::uint8_t> file, std::span<const std::uint8_t> sign_blob) {
  const auto raw = sign_raw(file.subspan(package_signed_offset), sign_blob);
  std::copy(raw.begin(), raw.end(), file.begin() + package_signature_offset);
}

std::vector<std::uint8_t> build_package(std::span<const std::uint8_t> payload,
                                        std::span<const std::uint8_t> decrypt_blob,
                                        std::span<const std::uint8_t> sign_blob) {
  auto recipient = import_or_throw(decrypt_blob, vintrop::ecdh_private_magic);
  // Only the public half of the recipient's key takes part.
  auto recipient_public = import_or_throw(
      vintrop::export_key_blob(recipient.get(), vintrop::ecdh_public_magic), vintrop::ecdh_public_magic);
  // A new pair per package gives each one its own AES key. Just the public half goes into the
  // file; the recipient combines it with the private decryption key to reach the same secret.
  auto sender = vintrop::generate_p256_key();
  if (!sender) throw std::runtime_error("key generation failed");

  std::vector<std::uint8_t> file(std::begin(package_magic), std::end(package_magic));
  // Leaves zeros in bytes 16 to 79 for the signature, so that the sender's key lands at 80, the IV
  // at 152 and the ciphertext at 168.
  file.resize(package_signed_offset);
  const auto sender_blob = vintrop::export_key_blob(sender.get(), vintrop::ecdh_public_magic);
  file.insert(file.end(), sender_blob.begin(), sender_blob.end());
  std::uint8_t iv[16];
  if (RAND_bytes(iv, sizeof iv) != 1) throw std::runtime_error("no random bytes");
  file.insert(file.end(), std::begin(iv), std::end(iv));
  // Rounds up to whole blocks: 54 becomes 64, and 64 stays 64. An empty payload stays empty and
  // gives a 168-byte file, which open_package refuses.
  const std::size_t padded = (payload.size() + 15) / 16 * 16;
  std::vector<std::uint8_t> plain(payload.begin(), payload.end());
  // The added zeros fall after the last record, where the parser ignores them.
  plain.resize(padded, 0);

  std::uint8_t key[32];
  if (!vintrop::derive_package_key(sender.get(), recipient_public.get(), key))
    throw std::runtime_error("ECDH failed");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  // One spare block because OpenSSL may ask for more room than the input length; only the bytes it
  // reports as written are copied into the file.
  std::vector<std::uint8_t> cipher(padded + 16);
  int written = 0;
  int last = 0;
  const bool encrypted =
      ctx && EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_cbc(), key, iv, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &written, plain.data(), int(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher.data() + written, &last) == 1;
  // Wiped before the failure check, so the throw below does not leave the key behind.
  OPENSSL_cleanse(key, sizeof key);
  if (!encrypted) throw std::runtime_error("encryption failed");
  file.insert(file.end(), cipher.begin(), cipher.begin() + written + last);
  sign_package(file, sign_blob);
  return file;
}

}  // namespace vintrop
