// What the killed-run tests share: the loop that kills a setup run at each point where its state
// is on disk (TESS_SETUP_KILL_AT=n), one run per point, the product's own AppID, a newer build of a
// package and the listing of the folders where runs keep their run folders and locks.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "platform/base/unique_fd.hpp"

// Under a sanitizer every run is many times slower: there the loops take every eighth point, so
// that the programs stay within their time. The plain build takes every point.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr long sanitizer_stride = 8;
#else
inline constexpr long sanitizer_stride = 1;
#endif

// Calls `killed_at(point)` for every `step`-th point from `first` while it says that the run
// was ended there (it checks what the next runs find), and stops at the first failure.
inline void each_kill_point(long first, long step, const std::function<bool(long point)>& killed_at) {
  for (long point = first;; point += step) {
    SCOPED_TRACE("killed at point " + std::to_string(point));
    if (!killed_at(point)) {
      // The run ended before the point: every point of it was taken.
      EXPECT_GT(point, 3);
      return;
    }
    if (::testing::Test::HasFailure()) return;
  }
}
// The same from the first point.
inline void each_kill_point(long step, const std::function<bool(long point)>& killed_at) {
  each_kill_point(1, step, killed_at);
}

// The AppID of setup-tessaline's package.
inline std::string tessaline_app_id() {
  std::ifstream in(TESS_PRODUCT_CONFIG);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("AppID=")) return line.substr(6);
  return {};
}

// Copies the package folder `package` to `copy` as the next build of its version.
inline void newer_build_of(const std::filesystem::path& package, const std::filesystem::path& copy) {
  std::filesystem::copy(package, copy, std::filesystem::copy_options::recursive);
  std::ifstream in(package / "config.ini");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto at = text.find("\nBUILD=");
  ASSERT_NE(at, std::string::npos);
  const auto end = text.find('\n', at + 1);
  const std::string build = text.substr(at + 7, end - at - 7);
  text.replace(at + 7, end - at - 7, std::to_string(std::stol(build) + 1));
  std::ofstream(copy / "config.ini", std::ios::trunc) << text;
}

// Every file and folder below `folder`, a line each, relative to it.
inline std::string listing(const std::filesystem::path& folder) {
  std::set<std::string> items;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
    items.insert(item.path().lexically_relative(folder).string());
  std::string text;
  for (const auto& item : items) text += item + "\n";
  return text;
}

// The run folders below `parent` whose run is gone: a run holds a lock on its folder while it
// lives (a folder is locked before it gets its name).
inline std::set<std::filesystem::path> abandoned_run_folders(const std::filesystem::path& parent) {
  std::set<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(parent, ec)) {
    const tess::unique_fd fd(::open(item.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd && item.path().filename().string().starts_with("{") && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      found.insert(item.path());
  }
  return found;
}

// Whether `folder` is gone within `limit`: waits on the removals in its parent. A folder in a
// folder that other tests' runs share may be another test's killed run, which that test's next
// run removes.
inline bool gone_within(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  const tess::unique_fd events(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!events ||
      ::inotify_add_watch(events.get(), folder.parent_path().c_str(), IN_DELETE | IN_MOVED_FROM) < 0)
    return !std::filesystem::exists(folder);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::filesystem::exists(folder)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{events.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0)
      return !std::filesystem::exists(folder);
    char drained[4096];
    while (::read(events.get(), drained, sizeof drained) > 0) {
    }
  }
  return true;
}
