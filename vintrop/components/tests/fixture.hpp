// Shared by the component tests: one key set per test program and packages built from classes.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vintrop/components/package.hpp"
#include "vintrop/components/package_writer.hpp"

namespace vintrop::testing {

// Generated on the first call and kept until the program ends. Signing, encryption and
// test_crypto() all draw on this one set, which is why a package built here can be opened again.
inline const package_key_set& test_keys() {
  static const package_key_set keys = generate_package_keys();
  return keys;
}

// Holds the verify and decrypt halves of test_keys(), so the sign key is used for building
// packages but not for opening them.
inline const package_crypto& test_crypto() {
  static const package_crypto crypto(test_keys().verify, test_keys().decrypt);
  return crypto;
}

// The class list goes through the normal encoder, then is encrypted and signed.
inline std::vector<std::uint8_t> make_package(std::string_view module, const std::vector<class_desc>& classes,
                                              std::uint8_t mark = 0) {
  return build_package(encode_package_payload(module, mark, classes), test_keys().decrypt, test_keys().sign);
}

// Takes raw payload bytes, so a malformed payload still gets a valid signature and reaches the
// payload parser.
inline std::vector<std::uint8_t> package_of_payload(const std::vector<std::uint8_t>& payload) {
  return build_package(payload, test_keys().decrypt, test_keys().sign);
}

// numbered_clsid(7) has Data1 = 7 and zeros elsewhere; last_byte lands in Data4[7].
inline CLSID numbered_clsid(std::uint8_t first_byte, std::uint8_t last_byte = 0) {
  return {first_byte, 0, 0, {0, 0, 0, 0, 0, 0, 0, last_byte}};
}

// Dependencies are name hashes of other classes, not CLSIDs. Flags and required keep their
// defaults; tests set them on the result.
inline class_desc make_class(CLSID clsid, std::uint32_t category, std::uint32_t name_hash,
                             std::vector<std::uint32_t> dependencies = {}, std::uint32_t version = 1) {
  class_desc desc;
  desc.clsid = clsid;
  desc.category = category;
  desc.version = version;
  desc.name_hash = name_hash;
  desc.dependencies = std::move(dependencies);
  return desc;
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder under the test's temporary directory.
inline std::filesystem::path temp_folder(const std::string& name) {
  auto folder =
      std::filesystem::temp_directory_path() / ("vintrop_" + name + "_" + std::to_string(::getpid()));
  // Clears what an earlier call with the same name left; the process id keeps test programs
  // running side by side apart.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// The threads this process has now.
inline int thread_count() {
  int n = 0;
  // One entry per thread, besides "." and "..". The result is 0 if the directory cannot be opened.
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace vintrop::testing
