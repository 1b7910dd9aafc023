// The installer an update manifest names: downloaded only from an https address into a private
// folder, and kept only when its detached signature ("<address>.sig": the 64-byte ECDSA P-256
// signature, r then s, over the SHA-256 of the file) verifies with the program's update key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/cancellation.hpp"
#include "quarn/error.hpp"
#include "quarn/future.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/net/builtin_http_client.hpp"

namespace vintrop::update {

using http_client_ptr = vorn::com::details::com_ptr<vorn::com::details::value<vorn::details::HttpClient>>;

// An installer that was refused or could not be started, with a readable message.
class installer_error : public quarn::details::hresult_error {
 public:
  installer_error(HRESULT hr, std::string message)
      : quarn::details::hresult_error(hr), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The update key: a 72-byte "ECS1" public key blob in this file beside the program, installed
// read-only like the package keys.
inline constexpr std::string_view installer_key_file_name = "update.key";
// The key's bytes from `program_folder`; empty when the file is missing or of another size.
std::vector<std::uint8_t> load_installer_key(const std::filesystem::path& program_folder);

// "https://" in any case, followed by something.
bool is_https_address(std::u16string_view address) noexcept;

// Throws installer_error unless `signature` is the signature of the file's bytes under `key`.
void verify_installer_signature(const std::filesystem::path& file, std::span<const std::uint8_t> signature,
                                std::span<const std::uint8_t> key);

// Downloads the signature, then the installer into a new folder below `parent` made for it alone
// (mode 0700, a fresh name), checking the file before it takes its name there. Completes with the
// installer's path; on any failure nothing stays behind and the error is the future's.
quarn::details::future<std::u16string> download_installer(http_client_ptr client, std::u16string address,
                                                          quarn::details::cancellation_source cancel,
                                                          std::filesystem::path parent,
                                                          std::vector<std::uint8_t> key);

// Deletes a downloaded installer with its private folder; errors are ignored.
void discard_installer(const std::filesystem::path& installer) noexcept;

}  // namespace vintrop::update
