// A cabinet ("MSCF") of one folder holding one file, compressed with LZX (window 2^21,
// compression type 0x1503). Used from one thread; another thread may stop a running add through
// the abort flag, which is read before every 32 KiB frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/base/unique_fd.hpp"

namespace brellow::cabinet {

// The largest file a cabinet takes.
inline constexpr std::uint64_t max_file_size = 0x7FFF0000;
inline constexpr std::uint16_t compression_lzx_21 = 0x1503;

class cabinet_writer {
 public:
  cabinet_writer() = default;
  ~cabinet_writer();
  cabinet_writer(const cabinet_writer&) = delete;
  cabinet_writer& operator=(const cabinet_writer&) = delete;

  // Creates the cabinet file (owner-only permissions).
  bool open(const std::filesystem::path& cabinet);
  // Packs `source` under `name` (its bare name: no folder). false when the file cannot be read,
  // is larger than max_file_size, a file was added already, a write fails, or the abort flag
  // was set.
  bool add(const std::filesystem::path& source, const std::string& name);
  // Ends the cabinet. false when it is not complete: then it has been removed.
  bool close();

  // Set from any thread; the running add stops at its next frame.
  std::atomic<bool>& abort_flag() noexcept { return abort_; }

 private:
  bool write_all(const void* data, std::size_t size, std::uint64_t at);

  std::filesystem::path path_;
  tess::unique_fd fd_;
  bool added_ = false;
  bool failed_ = false;
  std::atomic<bool> abort_{false};
};

}  // namespace brellow::cabinet
