/*
 * Fetches an installer and its detached signature and returns its path only after the signature
 * has verified. download_installer goes in a fixed order: address check, signature, private
 * folder, then the file, with verify_installer_signature handed to the client as the check. The
 * key comes in from the caller, who can read it with load_installer_key. Refusals are thrown as
 * installer_error, and discard_installer removes what a successful download left.
 */
#include "vintrop/update/installer_download.hpp"

#include <openssl/evp.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/base/utf.hpp"
#include "vintrop/components/ec_key.hpp"
#include "vorn/core/net/http_options.hpp"

namespace vintrop::update {
namespace {

constexpr HRESULT NTE_BAD_SIGNATURE = make_hresult(0x80090006);
constexpr HRESULT NTE_BAD_KEY = make_hresult(0x80090003);
constexpr char installer_file_name[] = "setup";

// Frees the context on return as well as on a throw.
struct md_ctx_free {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

// A new folder below `parent` that only this user can enter.
std::filesystem::path make_private_folder(const std::filesystem::path& parent) {
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and creates the
  // folder with mode 0700.
  std::string name = (parent / "tessaline-update-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr)
    throw installer_error(E_FAIL, "The download folder could not be created in " + parent.string() + ".");
  return name;
}

}  // namespace

std::vector<std::uint8_t> load_installer_key(const std::filesystem::path& program_folder) {
  std::ifstream in(program_folder / installer_key_file_name, std::ios::binary);
  std::vector<std::uint8_t> key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file of the wrong size gives the same empty result as a missing one.
  if (key.size() != vintrop::public_blob_size) key.clear();
  return key;
}

bool is_https_address(std::u16string_view address) noexcept {
  constexpr std::u16string_view scheme = u"https://";
  // The comparison is strict, so the bare eight-character scheme fails and one more character
  // passes.
  return address.size() > scheme.size() && tess::ascii_iequals(address.substr(0, scheme.size()), scheme);
}

void verify_installer_signature(const std::filesystem::path& file, std::span<const std::uint8_t> signature,
                                std::span<const std::uint8_t> key_blob) {
  const auto key = vintrop::import_key_blob(key_blob, vintrop::ecdsa_public_magic);
  if (!key) throw installer_error(NTE_BAD_KEY, "The update key is missing or not valid.");
  // A signature of another length, say 63 bytes, becomes an empty DER value and is refused below
  // as not valid.
  const auto der = signature.size() == vintrop::raw_signature_size ? vintrop::der_signature(signature)
                                                                   : std::vector<std::uint8_t>{};
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
  std::ifstream in(file, std::ios::binary);
  bool valid =
      !der.empty() && ctx && in &&
      EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) == 1;
  char buffer[64 * 1024];
  // The last read may come short and end the loop, but gcount still reports its bytes. A 100 KiB
  // file gives 65536 bytes, then 36864.
  while (valid && in) {
    in.read(buffer, sizeof buffer);
    if (in.gcount() > 0) valid = EVP_DigestVerifyUpdate(ctx.get(), buffer, std::size_t(in.gcount())) == 1;
  }
  // Only reaching the end of the file counts, not a read error. The final call returns 0 or a
  // negative value on failure, hence the comparison with 1.
  valid = valid && in.eof() && EVP_DigestVerifyFinal(ctx.get(), der.data(), der.size()) == 1;
  if (!valid) throw installer_error(NTE_BAD_SIGNATURE, "The installer's signature is not valid.");
}

quarn::details::future<std::u16string> download_installer(http_client_ptr client, std::u16string address,
                                                          quarn::details::cancellation_source cancel,
                                                          std::filesystem::path parent,
                                                          std::vector<std::uint8_t> key) {
  if (!is_https_address(address))
    throw installer_error(E_ACCESSDENIED, "The installer's address is not an https address.");
  std::string signature;
  try {
    signature = co_await client->get_text(address + u".sig", cancel);
  } catch (const quarn::details::operation_cancelled&) {
    // Cancellation passes unchanged, so it is not reported as a bad signature.
    throw;
  } catch (const std::exception& e) {
    throw installer_error(NTE_BAD_SIGNATURE,
                          std::string("The installer's signature could not be downloaded: ") + e.what());
  }
  const auto signature_bytes = std::vector<std::uint8_t>(signature.begin(), signature.end());

  // Made only once the signature is here, so a failed signature fetch leaves no folder to remove.
  const std::filesystem::path folder = make_private_folder(parent);
  const std::filesystem::path installer = folder / installer_file_name;
  bool written = false;
  std::exception_ptr failure;
  // A named check: temporaries inside a co_await expression are not safe with every compiler.
  vorn::details::download_check check = [signature_bytes, key](const std::filesystem::path& file) {
    verify_installer_signature(file, signature_bytes, key);
  };
  const std::uint64_t max_size = vorn::net::get_http_options().max_download_size;
  try {
    written = co_await client->download_checked(address, installer, std::move(check), max_size, cancel);
  } catch (...) {
    // Kept for later, so that an exception and a false result share one cleanup.
    failure = std::current_exception();
  }
  if (failure || !written) {
    // With an error code, a failed cleanup does not replace the download's own error.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (failure) std::rethrow_exception(failure);
    throw installer_error(E_FAIL, "The installer could not be downloaded.");
  }
  co_return tess::utf8_to_utf16(installer.string());
}

void discard_installer(const std::filesystem::path& installer) noexcept {
  std::error_code ignored;
  std::filesystem::remove(installer, ignored);
  // This removes the folder only when it is empty, so other content in it would survive.
  std::filesystem::remove(installer.parent_path(), ignored);
}

}  // namespace vintrop::update
