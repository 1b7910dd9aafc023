// Package bytes from the fuzzer, signed with the harness's own key so that the decryption and
// the payload parser are reached. The first byte chooses: even = the rest is a whole package
// file (re-signed), odd = the rest is a payload (encrypted and signed by the harness).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vintrop/components/package.hpp"
#include "vintrop/components/package_writer.hpp"

namespace {
const vintrop::package_key_set& keys() {
  static const vintrop::package_key_set set = vintrop::generate_package_keys();
  return set;
}
const vintrop::package_crypto& crypto() {
  static const vintrop::package_crypto c(keys().verify, keys().decrypt);
  return c;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > vintrop::package_max_size) return 0;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  std::vector<std::uint8_t> file;
  if (data[0] % 2 == 1) {
    if (rest.size() + vintrop::package_payload_offset + 16 > vintrop::package_max_size) return 0;
    file = vintrop::build_package(rest, keys().decrypt, keys().sign);
  } else {
    file = rest;
    if (file.size() >= vintrop::package_signed_offset) vintrop::sign_package(file, keys().sign);
  }
  (void)crypto().open_package(file);
  return 0;
}
