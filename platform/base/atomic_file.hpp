// Replacing a file safely: the new contents go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the old file, so a reader sees the old or the new file
// whole, and a failure leaves the old one as it was.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// A new file gets mode 0666 less the umask; a replaced file keeps its mode. A symbolic link at
// `path` is replaced by the file, not followed.
std::error_code write_file_atomically(const std::filesystem::path& path, std::span<const std::byte> contents);
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Removes temporary files that interrupted atomic writes of `path` left in its folder: those
// older than `min_age` that no live writer holds (a writer keeps its temporary file locked).
// Returns how many were removed.
std::size_t remove_stale_temporary_files(const std::filesystem::path& path, std::chrono::seconds min_age);

// The steps of an atomic write, for failure injection in tests.
enum class atomic_write_step { create, write, flush, rename };

// While in scope, `fault` is asked before each step of every atomic write on any thread; a
// non-zero errno it returns fails that step as if the system had.
class scoped_atomic_write_fault {
 public:
  explicit scoped_atomic_write_fault(std::function<int(atomic_write_step)> fault);
  ~scoped_atomic_write_fault();
  scoped_atomic_write_fault(const scoped_atomic_write_fault&) = delete;
  scoped_atomic_write_fault& operator=(const scoped_atomic_write_fault&) = delete;
};

}  // namespace tess

TESS_API_END
