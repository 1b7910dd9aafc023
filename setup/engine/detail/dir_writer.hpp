// Writes files and folders below one root folder through descriptors only: every component is
// opened without following links, files are created exclusively under a temporary name and
// renamed into place once complete. Remembers what it made, so undo() can take it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/base/types.hpp"
#include "platform/base/unique_fd.hpp"

namespace setup::detail {

class dir_writer {
 public:
  // Writes `size` bytes at `offset`; fails past the declared size.
  using sink = std::function<HRESULT(const void* data, std::size_t size, std::uint64_t offset)>;

  dir_writer() = default;
  ~dir_writer();
  dir_writer(const dir_writer&) = delete;
  dir_writer& operator=(const dir_writer&) = delete;

  HRESULT open(const std::filesystem::path& root);
  // Creates the folder and its missing parents (0755); existing folders are used as they are.
  HRESULT make_folder(std::string_view relative);
  // Creates the file (0644, 0755 when executable) from what `produce` hands its sink; the file
  // appears under its name only when exactly `size` bytes came and `produce` succeeded.
  HRESULT write_file(std::string_view relative, std::uint64_t size, bool executable,
                     std::optional<std::int64_t> mtime, const std::function<HRESULT(const sink&)>& produce);
  // Removes every file and folder made so far, newest first.
  void undo();

 private:
  // A descriptor of the folder `relative`, created with its missing parents, or -1 with `hr`
  // set. The descriptor stays the writer's (cached).
  int open_folder(std::string_view relative, HRESULT& hr);
  void close_folders();

  tess::unique_fd root_;
  std::string temp_prefix_;
  // Folders opened so far by relative path: each is made and opened once.
  std::map<std::string, tess::unique_fd, std::less<>> folders_;
  // Folders known to exist (made or opened here), also after their descriptor was closed.
  std::set<std::string, std::less<>> known_;
  std::vector<std::pair<std::string, bool>> made_;  // (path, is folder)
};

}  // namespace setup::detail
