// The user's home, XDG base folders, temporary and runtime folders.
#include "platform/base/user_folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/test_switches.hpp"
#include "platform/base/unique_fd.hpp"

namespace tess {
namespace {

constexpr int max_links = 40;  // as the kernel's own limit

std::mutex hook_lock;
std::function<void(const std::filesystem::path&)> judged_hook;

// Root's and written by nobody else.
bool root_alone(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// A folder root may pass through: root's, and where others write, sticky (they cannot rename or
// replace what root has in it).
bool root_passes(const struct stat& st) {
  return st.st_uid == 0 && ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

bool root_alone(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && root_alone(st);
}

// A link's target, or nothing for one that cannot be read whole.
std::optional<std::string> link_target(int link) {
  std::string target(4096, '\0');
  const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
  if (n <= 0 || std::size_t(n) >= target.size()) return std::nullopt;
  target.resize(std::size_t(n));
  return target;
}

std::filesystem::path joined(const std::vector<std::string>& names) {
  std::filesystem::path p("/");
  for (const auto& n : names) p /= n;
  return p;
}

void run_judged_hook(const std::filesystem::path& value) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(hook_lock);
    hook = judged_hook;
  }
  if (hook) hook(value);
}

// An absolute folder named by `variable`; for root only one that root_only_folder accepts (the
// environment of `sudo -E`, `su` or an elevated helper names the calling user's folders).
std::optional<std::filesystem::path> folder_variable(const char* variable) {
  const auto value = get_environment_variable(variable);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  if (::geteuid() != 0) return std::filesystem::path(*value);
  auto judged = root_only_folder(*value);
  run_judged_hook(*value);
  return judged;
}

}  // namespace

std::optional<std::filesystem::path> root_only_folder(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::deque<std::string> todo;
  for (const auto& part : path.relative_path()) {
    std::string name = part.string();
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) todo.push_back(std::move(name));
  }
  // folders[i] is open on the folder that names[0..i) lead to; each of them was judged.
  std::vector<unique_fd> folders;
  std::vector<std::string> names;
  folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folders.back() || !root_alone(folders.back().get())) return std::nullopt;
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    // "." and ".." come only from a link's target, and are taken as the kernel takes them there.
    if (name == ".") continue;
    if (name == "..") {
      if (folders.size() > 1) {
        folders.pop_back();
        names.pop_back();
      }
      continue;
    }
    const int at = folders.back().get();
    unique_fd next(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno != ENOENT || !root_alone(at)) return std::nullopt;
      // Nobody but root can make the rest here: it is root's when it comes.
      names.push_back(name);
      for (auto& rest : todo) {
        if (rest == "." || rest == "..") return std::nullopt;
        names.push_back(std::move(rest));
      }
      return joined(names);
    }
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != 0 || ++links > max_links) return std::nullopt;
      const auto target = link_target(next.get());
      if (!target) return std::nullopt;
      const std::filesystem::path to(*target);
      std::deque<std::string> parts;
      for (const auto& part : to.relative_path())
        if (!part.empty()) parts.push_back(part.string());
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (to.is_absolute()) {
        folders.resize(1);
        names.clear();
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode) || !root_passes(st)) return std::nullopt;
    folders.push_back(std::move(next));
    names.push_back(name);
  }
  if (!root_alone(folders.back().get())) return std::nullopt;
  return joined(names);
}

void set_root_folder_judged_hook(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(hook_lock);
  judged_hook = std::move(hook);
}

std::optional<std::filesystem::path> home_folder() {
  if (auto h = folder_variable("HOME")) return h;
  // Tests give root a home of their own, where a real root has its password entry's.
  if (::geteuid() == 0 && test_switches_obeyed())
    if (auto h = folder_variable("TESS_ROOT_HOME")) return h;
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_base_folder(const char* variable, const char* below_home) {
  if (auto v = folder_variable(variable)) return v;
  if (auto h = home_folder()) return *h / below_home;
  return std::nullopt;
}

std::optional<std::filesystem::path> temp_folder_variable() {
  for (const char* variable : {"TMP", "TMPDIR"}) {
    const auto value = get_environment_variable(variable);
    if (!value || value->empty()) continue;
    if (::geteuid() != 0) return std::filesystem::path(*value);
    return folder_variable(variable);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> runtime_folder() {
  const auto v = get_environment_variable("XDG_RUNTIME_DIR");
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  if (::geteuid() == 0 && !root_only_folder(*v)) return std::nullopt;
  struct stat info {};
  if (::lstat(v->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0777) != 0700)
    return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace tess
