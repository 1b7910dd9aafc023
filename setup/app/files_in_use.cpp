// Holders of files through /proc, the "File Is in Use" dialog, closing and restarting.
#include "setup/app/files_in_use.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/base/process.hpp"
#include "platform/base/utf.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/timers.hpp"
#include "setup/app/rc/wizard.rh"
#include "vorn/ui/dialogs/command_handlers.hpp"
#include "vorn/ui/dialogs/dialog.hpp"

extern char** environ;

namespace setup::app {
namespace {

using file_id = std::pair<dev_t, ino_t>;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool holds(const std::string& proc, const std::set<file_id>& files) {
  struct stat st {};
  if (::stat((proc + "/exe").c_str(), &st) == 0 && files.contains({st.st_dev, st.st_ino})) return true;
  if (DIR* fds = ::opendir((proc + "/fd").c_str())) {
    bool found = false;
    while (const dirent* e = ::readdir(fds))
      if (e->d_name[0] != '.' && ::stat((proc + "/fd/" + e->d_name).c_str(), &st) == 0 &&
          files.contains({st.st_dev, st.st_ino}))
        found = true;
    ::closedir(fds);
    if (found) return true;
  }
  // Mapped files: "address perms offset major:minor inode path".
  std::istringstream maps(read_text(proc + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string address, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> address >> perms >> offset >> device >> inode) || inode == 0) continue;
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(device.c_str(), "%x:%x", &major_number, &minor_number) != 2) continue;
    if (files.contains({makedev(major_number, minor_number), ino_t(inode)})) return true;
  }
  return false;
}

// Ended, or only a zombie waiting for its parent.
bool has_ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

constexpr UINT_PTR watch_timer = 1;

class files_in_use_dialog final
    : public vorn::windows::impl::dialog<files_in_use_dialog, IDD_SETUP_FILES_IN_USE> {
 public:
  explicit files_in_use_dialog(const std::vector<holding_process>& holders) : holders_(holders) {
    add_message_table({
        {WM_INITDIALOG,
         [this](vorn::windows::impl::message_record& m) {
           for (const auto& p : holders_) {
             const std::u16string entry =
                 p.name + u" (Process ID: " + tess::utf8_to_utf16(std::to_string(p.pid)) + u")";
             const auto index =
                 SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_ADDSTRING, 0, LPARAM(entry.c_str()));
             SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_SETITEMDATA, WPARAM(index), LPARAM(p.pid));
           }
           SetTimer(hwnd, watch_timer, 200, nullptr);
           m.result = TRUE;
           return true;
         }},
        {WM_TIMER,
         [this](vorn::windows::impl::message_record&) {
           remove_ended();
           return true;
         }},
    });
    vorn::windows::impl::command_list ends;
    for (int id : {IDOK, IDCANCEL, IDC_SETUP_CLOSE_AND_RETRY})
      ends.push_back({id, [this, id](WORD) { end(id); }});
    add_message_table(vorn::windows::impl::command_table(std::move(ends)));
  }

 private:
  // Entries of programs that ended go; when the last one goes the dialog ends as "Retry".
  void remove_ended() {
    const auto count = SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_GETCOUNT, 0, 0);
    for (auto i = count - 1; i >= 0; --i) {
      const auto pid = pid_t(SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_GETITEMDATA, WPARAM(i), 0));
      if (has_ended(pid)) SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_DELETESTRING, WPARAM(i), 0);
    }
    if (count > 0 && SendDlgItemMessageW(hwnd, IDC_SETUP_HOLDERS, LB_GETCOUNT, 0, 0) == 0) end(IDOK);
  }
  void end(int id) {
    KillTimer(hwnd, watch_timer);
    EndDialog(hwnd, id);
  }

  const std::vector<holding_process>& holders_;
};

}  // namespace

std::vector<holding_process> find_holding_processes(const std::vector<std::u16string>& paths) {
  std::set<file_id> files;
  for (const auto& path : paths) {
    struct stat st {};
    if (::stat(tess::utf16_to_utf8(path).c_str(), &st) == 0) files.insert({st.st_dev, st.st_ino});
  }
  std::vector<holding_process> found;
  if (files.empty()) return found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    if (!holds(dir, files) || has_ended(pid_t(pid))) continue;
    holding_process p;
    p.pid = pid_t(pid);
    std::string name = read_text(dir + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    p.name = tess::utf8_to_utf16(name, u'\uFFFD');
    const std::string cmdline = read_text(dir + "/cmdline");
    for (std::size_t start = 0; start < cmdline.size();) {
      const auto nul = cmdline.find('\0', start);
      p.argv.push_back(cmdline.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
    char cwd[4096];
    const auto n = ::readlink((dir + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (n > 0) p.working_directory.assign(cwd, std::size_t(n));
    found.push_back(std::move(p));
  }
  ::closedir(proc);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

void close_processes(const std::vector<holding_process>& processes, int grace_ms) {
  for (const auto& p : processes) ::kill(p.pid, SIGTERM);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  auto running = [&] {
    return std::any_of(processes.begin(), processes.end(), [](const auto& p) { return !has_ended(p.pid); });
  };
  while (running() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& p : processes)
    if (!has_ended(p.pid)) ::kill(p.pid, SIGKILL);
}

bool files_in_use_session::resolve(const std::vector<std::u16string>& paths, bool ask, HWND owner) {
  closed_.clear();
  const auto holders = find_holding_processes(paths);
  if (holders.empty()) return false;
  int answer = IDC_SETUP_CLOSE_AND_RETRY;
  if (ask) {
    files_in_use_dialog dialog(holders);
    answer = int(dialog.run_modal(owner));
  }
  if (answer == IDOK) return true;
  if (answer != IDC_SETUP_CLOSE_AND_RETRY) return false;
  close_processes(holders);
  closed_ = holders;
  return true;
}

void files_in_use_session::restart() {
  static constexpr std::string_view hand_over[] = {"QVX-ONDRELLE3-ISCOPY=", "QVX-ONDRELLE3-NEED_REMOVE=",
                                                   "QVX-ONDRELLE3-ARCHIVE_DIR=", "QVX-ONDRILA3-LAUNCHER="};
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (std::none_of(std::begin(hand_over), std::end(hand_over),
                     [&](std::string_view v) { return entry.starts_with(v); }))
      environment.emplace_back(entry);
  }
  for (const auto& p : closed_) {
    if (p.argv.empty()) continue;
    tess::spawn_options options;
    options.argv = p.argv;
    options.environment = environment;
    options.working_directory = p.working_directory;
    if (HANDLE started = tess::spawn_process(options)) CloseHandle(started);
  }
  closed_.clear();
}

}  // namespace setup::app
