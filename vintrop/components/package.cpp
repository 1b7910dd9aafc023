/*
 * Turns a package file on disk into the module name and class records it carries.
 * read_package_file fetches the bytes; open_package then checks size, magic and signature, derives
 * the AES key from the sender's public key, decrypts within the caller's buffer and passes the
 * plaintext to parse_package_payload. A refused package comes back as nullopt, whereas missing or
 * invalid program keys throw while a package_crypto is being made.
 */
#include "vintrop/components/package.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/unique_fd.hpp"
#include "quarn/error.hpp"

namespace vintrop {
namespace {

constexpr HRESULT NTE_BAD_KEY = make_hresult(0x80090003);

// Reads little-endian fields front to back; every read is checked against the end first.
class payload_reader {
 public:
  explicit payload_reader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  // The count is 64 bits wide so that a 32-bit count from the file times a record size cannot
  // wrap. The subtraction relies on pos_ staying within the span, which holds as long as each take
  // is covered by an earlier has.
  bool has(std::uint64_t count) const noexcept { return count <= std::uint64_t(bytes_.size() - pos_); }
  // Does no check of its own: a subspan past the end is undefined behaviour, so has must already
  // have covered these bytes.
  std::span<const std::uint8_t> take(std::size_t count) noexcept {
    auto part = bytes_.subspan(pos_, count);
    pos_ += count;
    return part;
  }
  std::uint8_t u8() noexcept { return take(1)[0]; }
  std::uint32_t u32() noexcept {
    auto p = take(4);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The fixed part of a record: 16 bytes of class id, four 32-bit fields, the required byte and the
// 32-bit dependency count, 16 + 16 + 1 + 4 = 37. The dependency hashes follow it and are not
// counted.
constexpr std::size_t class_record_size = 37;

// Needs 16 bytes. The first three fields are little-endian, so 01 02 03 04 becomes Data1
// 0x04030201; the last eight bytes are copied in order.
CLSID guid_from_bytes(std::span<const std::uint8_t> b) noexcept {
  CLSID g;
  g.Data1 =
      std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  g.Data2 = std::uint16_t(b[4] | b[5] << 8);
  g.Data3 = std::uint16_t(b[6] | b[7] << 8);
  std::copy(b.begin() + 8, b.begin() + 16, g.Data4.begin());
  return g;
}

struct md_ctx_free {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
struct cipher_ctx_free {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};

// The stored r and s are converted first because OpenSSL verifies ECDSA signatures in DER form.
// The caller must have checked that the file reaches past byte 80, or the subspans would be out of
// range.
bool verify_signature(EVP_PKEY* key, std::span<const std::uint8_t> file) {
  const auto der =
      vintrop::der_signature(file.subspan(package_signature_offset, vintrop::raw_signature_size));
  if (der.empty()) return false;
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
  const auto signed_part = file.subspan(package_signed_offset);
  // Compared with 1 because OpenSSL may report errors as negative values, which a plain truth test
  // would take for success.
  return ctx && EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key, nullptr) == 1 &&
         EVP_DigestVerify(ctx.get(), der.data(), der.size(), signed_part.data(), signed_part.size()) == 1;
}

bool decrypt_in_place(const std::uint8_t (&key)[32], std::span<const std::uint8_t> iv,
                      std::span<std::uint8_t> data) {
  std::unique_ptr<EVP_CIPHER_CTX, cipher_ctx_free> ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  int last = 0;
  // Padding is off because the payload is filled up with zeros, not PKCS#7 bytes; with padding on,
  // the final call would reject or shorten the last block. The output then has to be exactly as
  // long as the input.
  return ctx && EVP_DecryptInit_ex2(ctx.get(), EVP_aes_256_cbc(), key, iv.data(), nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_DecryptUpdate(ctx.get(), data.data(), &written, data.data(), int(data.size())) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), data.data() + written, &last) == 1 &&
         std::size_t(written + last) == data.size();
}

std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) quarn::details::throw_hresult(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<package_contents> parse_package_payload(std::span<const std::uint8_t> payload) {
  payload_reader in(payload);
  package_contents out;
  if (!in.has(1)) return std::nullopt;
  const std::size_t name_length = in.u8();
  // Covers the name, the mark and the class count in one check: a 3-byte name needs 3 + 1 + 4 = 8
  // more bytes.
  if (!in.has(std::uint64_t(name_length) + 1 + 4)) return std::nullopt;
  const auto name = in.take(name_length);
  out.module_name.assign(name.begin(), name.end());
  if (!is_plain_module_name(out.module_name)) return std::nullopt;
  out.mark = in.u8();
  const std::uint32_t count = in.u32();
  // Each record needs at least its fixed part: a count the payload cannot hold is refused before
  // anything is reserved.
  if (!in.has(std::uint64_t(count) * class_record_size)) return std::nullopt;
  out.classes.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Checked again for each record because dependency lists use up bytes the check before the
    // loop counted for later records. With 74 bytes for two records, three dependencies in the
    // first leave 74 - 37 - 12 = 25, too few for the second.
    if (!in.has(class_record_size)) return std::nullopt;
    class_desc desc;
    desc.clsid = guid_from_bytes(in.take(16));
    desc.category = in.u32();
    desc.version = in.u32();
    desc.name_hash = in.u32();
    desc.flags = in.u32();
    desc.required = in.u8() != 0;
    const std::uint32_t dependencies = in.u32();
    // Multiplied in 64 bits: 0x40000000 dependencies would come to 0 in 32 bits, pass the check
    // and reach the reserve below.
    if (!in.has(std::uint64_t(dependencies) * 4)) return std::nullopt;
    desc.dependencies.reserve(dependencies);
    for (std::uint32_t d = 0; d < dependencies; ++d) desc.dependencies.push_back(in.u32());
    out.classes.push_back(std::move(desc));
  }
  return out;
}

package_crypto::package_crypto(std::span<const std::uint8_t> verify_blob,
                               std::span<const std::uint8_t> decrypt_blob)
    : verify_key_(vintrop::import_key_blob(verify_blob, vintrop::ecdsa_public_magic)),
      decrypt_key_(vintrop::import_key_blob(decrypt_blob, vintrop::ecdh_private_magic)) {
  if (!verify_key_ || !decrypt_key_) quarn::details::throw_hresult(NTE_BAD_KEY);
}

package_crypto package_crypto::from_folder(const std::filesystem::path& folder) {
  auto verify = read_whole_file(folder / "verify.key");
  auto decrypt = read_whole_file(folder / "decrypt.key");
  package_crypto crypto(verify, decrypt);
  // Once the import has succeeded, the file bytes with the private scalar are wiped before their
  // memory is freed.
  OPENSSL_cleanse(decrypt.data(), decrypt.size());
  return crypto;
}

// The signature is checked before decryption since decrypting overwrites the signed ciphertext. A
// buffer that has been opened therefore holds plaintext and cannot be opened a second time.
std::optional<package_contents> package_crypto::open_package(std::span<std::uint8_t> file) const {
  if (file.size() < package_min_size || file.size() > package_max_size) return std::nullopt;
  // Reads 16 bytes of the file, which the size check above guarantees.
  if (!std::equal(std::begin(package_magic), std::end(package_magic), file.begin())) return std::nullopt;
  if (!verify_signature(verify_key_.get(), file)) return std::nullopt;
  // A signed file still needs the sender's key, the IV and at least one whole cipher block.
  if (file.size() <= package_payload_offset) return std::nullopt;
  const auto ciphertext = file.subspan(package_payload_offset);
  // CBC without padding works on whole blocks, so the smallest size that passes is 168 + 16 = 184
  // bytes.
  if (ciphertext.size() % 16 != 0) return std::nullopt;
  const auto sender = vintrop::import_key_blob(file.subspan(package_signed_offset, vintrop::public_blob_size),
                                               vintrop::ecdh_public_magic);
  if (!sender) return std::nullopt;
  std::uint8_t key[32];
  if (!vintrop::derive_package_key(decrypt_key_.get(), sender.get(), key)) return std::nullopt;
  const bool decrypted = decrypt_in_place(key, file.subspan(package_iv_offset, 16), ciphertext);
  // Wiped before the result is looked at, so that a failed decryption does not leave the key on
  // the stack either.
  OPENSSL_cleanse(key, sizeof key);
  if (!decrypted) return std::nullopt;
  return parse_package_payload(ciphertext);
}

std::optional<std::vector<std::uint8_t>> read_package_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the regular-file
  // test below then refuses it.
  const tess::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> out;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= off_t(package_min_size) &&
      info.st_size <= off_t(package_max_size)) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // pread may deliver less than asked, so the loop continues from done. A return of 0 means the
    // file shrank after fstat; done then falls short and the result stays nullopt.
    while (done < bytes.size()) {
      const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += std::size_t(n);
    }
    if (done == bytes.size()) out = std::move(bytes);
  }
  return out;
}

std::vector<std::filesystem::path> find_package_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and what
  // was found so far is returned.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    constexpr std::string_view extension = ".cdxv2";
    // Skips a file named just ".cdxv2" and keeps the subtraction in the comparison below from
    // wrapping.
    if (name.size() <= extension.size()) continue;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) continue;
    found.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace vintrop
