// Helpers of the end-to-end tests: waiting for a condition (a window shown, closed, focused or
// painted), reading a file, the windows a program added, the ink of a screenshot, and a program
// started from a fresh copy of its folder with a home of its own (ended when the run is dropped).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "x11_client.hpp"

extern char** environ;

namespace zentrad_tests {

inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Windows of `now` that were not in `before`.
inline std::vector<x_window> new_windows(const std::vector<x_window>& before,
                                         const std::vector<x_window>& now) {
  std::vector<x_window> added;
  for (const auto& w : now)
    if (std::none_of(before.begin(), before.end(), [&](const x_window& b) { return b.id == w.id; }))
      added.push_back(w);
  return added;
}

// Pixels of the rows [top, bottom) that differ from the colour of the rows' first pixel.
inline int ink(const screen_image& image, int top, int bottom) {
  int count = 0;
  const std::uint32_t background = image.at(0, top);
  for (int y = top; y < bottom && y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) count += image.at(x, y) != background;
  return count;
}

// The framed (not override-redirect) window of at least the given size that shows after
// `before` within `limit`.
inline std::optional<x_window> wait_new_framed(x11_client& x, const std::vector<x_window>& before,
                                               std::chrono::milliseconds limit, int min_width = 100,
                                               int min_height = 50) {
  std::optional<x_window> found;
  wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (!w.override_redirect && w.width > min_width && w.height > min_height) found = w;
        return found.has_value();
      },
      limit);
  return found;
}

inline std::string output_path(const std::string& name) {
  return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name;
}

// Whether the window is gone from the screen within `limit`.
inline bool wait_closed(x11_client& x, const x_window& w,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return wait_until(
      [&] {
        const auto now = x.viewable_top_levels();
        return std::none_of(now.begin(), now.end(), [&](const x_window& v) { return v.id == w.id; });
      },
      limit);
}

// Whether the window holds the keyboard focus within `limit` (keys typed before go elsewhere).
inline bool wait_focus(x11_client& x, const x_window& w,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return wait_until([&] { return x.input_focus() == w.id; }, limit);
}

// The window as painted once two captures one poll apart show the same picture (none within
// `limit`: the last capture).
inline screen_image wait_settled(x11_client& x, const x_window& w,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  screen_image last = x.capture(w);
  bool first = true;
  wait_until(
      [&] {
        if (std::exchange(first, false)) return false;
        screen_image now = x.capture(w);
        const bool same = now.pixels == last.pixels;
        last = std::move(now);
        return same;
      },
      limit);
  return last;
}

// The window once its picture differs from `before` (the program has taken the input given since)
// and has settled; the last capture when it did not change within `limit`.
inline screen_image wait_changed(x11_client& x, const x_window& w, const screen_image& before,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  wait_until([&] { return x.capture(w).pixels != before.pixels; }, limit);
  return wait_settled(x, w, limit);
}

// The popup (override-redirect) higher than `min_height` that shows over the windows of `before`
// within five seconds; an empty window when none showed.
inline x_window wait_new_popup(x11_client& x, const std::vector<x_window>& before, int min_height = 40) {
  x_window popup{};
  wait_until(
      [&] {
        for (const auto& w : new_windows(before, x.viewable_top_levels()))
          if (w.override_redirect && w.height > min_height) popup = w;
        return popup.id != 0;
      },
      std::chrono::seconds(5));
  return popup;
}

// The popup (override-redirect) at least `min_height` high that `keys` open over the windows of
// `before`; an empty window when none opened.
inline x_window popup_opened_by(x11_client& x, std::initializer_list<std::uint8_t> keys,
                                const std::vector<x_window>& before, int min_height = 40) {
  x.chord(keys);
  return wait_new_popup(x, before, min_height);
}

// Alt+T, S: the Settings dialog over the main window, whose top-level windows were `with_main`,
// once it has the keyboard focus.
inline std::optional<x_window> open_settings_dialog(x11_client& x, const std::vector<x_window>& with_main) {
  constexpr std::uint8_t key_alt = 64, key_t = 28, key_s = 39;
  if (popup_opened_by(x, {key_alt, key_t}, with_main, 10).id == 0) return std::nullopt;  // the Tools menu
  x.chord({key_s});
  auto dialog = wait_new_framed(x, with_main, std::chrono::seconds(10));
  if (dialog && !wait_focus(x, *dialog)) return std::nullopt;
  return dialog;
}

// Waits until the program's window has a painted menu bar (ink in its top 30 rows) and has
// settled; false, with the last capture in `shot`, when none was painted.
inline bool wait_for_menu_bar(x11_client& x, const x_window& w, screen_image& shot) {
  const bool painted = wait_until(
      [&] {
        shot = x.capture(w);
        return shot.width > 0 && ink(shot, 0, 30) > 100;
      },
      std::chrono::seconds(10));
  if (!painted) return false;
  shot = wait_settled(x, w);
  return true;
}

// `files` of the program's folder (the program first) copied into a fresh folder with an
// empty portable settings file.
class program_run {
 public:
  program_run(const std::filesystem::path& program, const std::vector<std::string>& files) {
    namespace fs = std::filesystem;
    folder_ = fs::temp_directory_path() / ("zentrad-e2e-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "home");
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    program_ = folder_ / program.filename();
    fs::copy_file(program, program_);
    for (const auto& name : files) fs::copy_file(program.parent_path() / name, folder_ / name);
    std::ofstream(settings_file()) << "{}";
  }
  ~program_run() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path program() const { return program_; }
  std::filesystem::path settings_file() const { return folder_ / "portable.qvxset"; }
  std::filesystem::path home() const { return folder_ / "home"; }
  // The run's own XDG_RUNTIME_DIR.
  std::filesystem::path runtime() const { return folder_ / "home" / "runtime"; }

  // Standard error goes to `errors` when one is named.
  bool start(const std::filesystem::path& errors = {}) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    const std::string home = (folder_ / "home").string();
    variables["HOME"] = home;
    variables["XDG_CONFIG_HOME"] = home + "/config";
    variables["XDG_STATE_HOME"] = home + "/state";
    variables["XDG_CACHE_HOME"] = home + "/cache";
    variables["XDG_DATA_HOME"] = home + "/data";
    variables["XDG_RUNTIME_DIR"] = runtime().string();
    variables["TESS_DISPLAY"] = "x11";
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program_.string();
    char* argv[] = {path.data(), nullptr};
    exited_ = false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool started = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }

  bool terminate() { return pid_ > 0 && kill(pid_, SIGTERM) == 0; }
  pid_t pid() const { return pid_; }

  // The exit status once the program has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!wait_until([&] { return exited_ || (exited_ = waitpid(pid_, &status, WNOHANG) == pid_); }, limit))
      return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
  pid_t pid_ = 0;
  bool exited_ = false;
};

}  // namespace zentrad_tests
