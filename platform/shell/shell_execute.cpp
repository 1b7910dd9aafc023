/*
 * Opens web addresses, mail addresses and help pages through xdg-open, and starts programs
 * directly. A target first goes through check_target or help_target, which refuse it with an
 * SE_ERR code or rewrite it into the text the viewer gets; launch then passes that to the custom
 * launcher or to a spawned opener. Local files must lie inside the help folder or the called help
 * file's page folder. Failures known at once come back as the result and last error; later ones
 * come through the opener watch. One mutex guards the launcher, the help folder and the leftover
 * handles.
 */
#include "platform/shell/shell_execute.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/base/handle.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"
#include "platform/base/process.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "platform/shell/detail/opener_watch.hpp"
#include "platform/shell/detail/thread_window.hpp"
#include "platform/window/windows.hpp"

namespace fs = std::filesystem;

namespace {

constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

// Guards the three variables below. It is not recursive, so no caller-supplied code may run while
// it is held.
std::mutex shell_mutex;
tess::shell::launcher custom_launcher;
std::optional<fs::path> help_folder_override;
std::vector<HANDLE> started_viewers;  // closed once they have ended

void reap_ended_viewers() {
  std::lock_guard lock(shell_mutex);
  // A handle goes once its process has ended or can no longer be queried; those still active stay
  // for the next sweep.
  std::erase_if(started_viewers, [](HANDLE h) {
    DWORD code = 0;
    if (GetExitCodeProcess(h, &code) && code == STILL_ACTIVE) return false;
    CloseHandle(h);
    return true;
  });
}

// The opener hands the target on and ends, or fails with a non-zero code when no program takes
// it, which may take seconds: it is watched, never waited for.
bool spawn_viewer(const std::vector<std::string>& argv, std::function<void()> failed) {
  reap_ended_viewers();
  tess::spawn_options options;
  options.argv = argv;
  // The viewer it hands the target to may outlive the caller: it gets none of the caller's
  // standard streams, so that whoever reads the caller's output sees its end.
  const tess::unique_fd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (nothing) options.inherited_fds = {{nothing.get(), 0}, {nothing.get(), 1}, {nothing.get(), 2}};
  HANDLE process = tess::spawn_process(options);
  if (process == nullptr) return false;
  // After a successful watch the handle belongs to the watcher. Without one it is still ours and
  // is kept for a later sweep; the opener is running all the same, so the start counts as a
  // success, but `failed` will not run.
  if (!tess::shell::detail::watch_opener(process, std::move(failed))) {
    std::lock_guard lock(shell_mutex);
    started_viewers.push_back(process);  // reaped by a later start
  }
  return true;
}

// Starts the viewer for a target; `failed` is for a failure that comes after the start.
bool launch(const std::string& target, std::function<void()> failed = {}) {
  // Copied under the lock and called after it, so a launcher may itself call set_launcher or
  // help_folder without a deadlock.
  tess::shell::launcher chosen;
  {
    std::lock_guard lock(shell_mutex);
    chosen = custom_launcher;
  }
  const std::vector<std::string> argv{"xdg-open", target};
  // A custom launcher gets only the arguments; `failed` is not passed to it, so its return value
  // is the one sign of failure.
  return chosen ? chosen(argv) : spawn_viewer(argv, std::move(failed));
}

// A started program: a waiting thread reaps it when it ends; the caller may keep a second handle.
HANDLE spawn_program(const std::string& path, bool caller_keeps) {
  tess::spawn_options options;
  options.argv = {path};
  HANDLE process = tess::spawn_process(options);
  if (process == nullptr) return nullptr;
  HANDLE kept = process;
  // The waiting thread closes its handle when the program ends, so a caller who keeps one needs a
  // handle of its own. If duplication fails, no thread is started and the caller's handle is the
  // only one.
  if (caller_keeps && !DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &kept, 0, FALSE,
                                       DUPLICATE_SAME_ACCESS))
    kept = nullptr;
  if (kept != nullptr) {
    try {
      tess::start_thread([kept] {
        WaitForSingleObject(kept, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(kept, &code);  // reaps it
        CloseHandle(kept);
      }).detach();
    } catch (...) {
      std::lock_guard lock(shell_mutex);
      started_viewers.push_back(kept);  // reaped by a later start
    }
  }
  // Without `caller_keeps` this is the handle the waiting thread closes, perhaps already; it may
  // then only be compared with null.
  return process;
}

// ShellExecuteW's result is a number dressed as a handle: above 32 means success, and 42 is what
// this code uses for it.
HINSTANCE shell_result(INT code) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code)); }

bool ascii_starts_with(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Controls (C0, DEL, C1), and characters a reader cannot see in an address: line and paragraph
// separators, zero-width and direction marks, the byte-order mark, and halves of surrogate
// pairs left alone.
bool has_control(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x200B && c <= 0x200F) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF)
      return true;
    // A high half must be followed by a low half, and the pair is stepped over as one: D83D DE00
    // passes, D83D alone or at the end is refused.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}
// Besides the plain space this counts the no-break space (A0) and the ideographic space (3000),
// which look like one.
bool has_space(std::u16string_view s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == 0xA0 || c == 0x3000; });
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Escapes every byte that is neither unreserved nor listed in `keep`: "a b/c" with "/" kept gives
// "a%20b/c". The loop variable is unsigned, so bytes from 80 up index `hex` correctly.
std::string percent_encode(std::string_view bytes, std::string_view keep) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (unreserved(c) || keep.find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The reverse of percent_encode; nothing when an escape is cut short or not hexadecimal.
std::optional<std::string> percent_decode(std::string_view in) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = digit(in[i + 1]), lo = digit(in[i + 2]);
    // "%00" is refused too, as a zero byte would end the text early for functions that take C
    // strings. "%2F" gives 2 * 16 + 15 = 47, the slash.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The host of "https://…": what comes before the first '/', '?' or '#', without user
// information and port; empty when there is none.
std::u16string_view https_host(std::u16string_view file) {
  std::u16string_view authority = file.substr(8);
  authority = authority.substr(0, authority.find_first_of(u"/?#"));
  if (auto at = authority.rfind(u'@'); at != authority.npos) authority.remove_prefix(at + 1);
  // Colons inside brackets belong to an IPv6 address: "[::1]:81" gives "[::1]". Without a closing
  // bracket, npos + 1 wraps to 0 and the host is empty, which the caller refuses.
  if (!authority.empty() && authority.front() == u'[') return authority.substr(0, authority.find(u']') + 1);
  return authority.substr(0, authority.find(u':'));
}

// "mailto:" parameters a mail program takes as addresses or texts only: no attachments, and no
// line break that would start another header outside the body.
bool safe_mailto(std::u16string_view file) {
  const auto query = file.find(u'?');
  if (query == file.npos) return true;
  std::string params = tess::utf16_to_utf8(file.substr(query + 1));
  std::size_t start = 0;
  // "<=" lets an empty last item be seen: in "subject=a&" the start reaches 10, the size, and the
  // empty name there is refused.
  while (start <= params.size()) {
    std::size_t end = params.find('&', start);
    if (end == std::string::npos) end = params.size();
    const std::string_view item(params.data() + start, end - start);
    const std::size_t eq = item.find('=');
    // Decoded before the comparison, so an escaped letter cannot hide a name: "%61ttach" is read
    // as "attach" and refused.
    const auto name = percent_decode(item.substr(0, eq));
    const auto value = percent_decode(eq == item.npos ? std::string_view{} : item.substr(eq + 1));
    if (!name || !value) return false;
    std::string lower = *name;
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower != "subject" && lower != "body" && lower != "cc" && lower != "bcc" && lower != "to")
      return false;
    if (lower != "body" && value->find_first_of("\r\n") != std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

// Either `error` is 0 and `target` is ready for the viewer, or `error` is set and `target` is
// empty.
struct checked_target {
  INT error = 0;       // SE_ERR_* when refused
  std::string target;  // what the viewer gets
};

checked_target refused(INT error) { return {error, {}}; }

// An absolute path (UTF-8, '\' taken as '/') that must name a file inside `folder`.
checked_target file_in_folder(std::string path, std::string_view fragment, const fs::path& folder) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.front() != '/' || !folder.is_absolute()) return refused(SE_ERR_ACCESSDENIED);
  std::error_code ec;
  // Both sides have their symbolic links resolved before they are compared, so a link inside the
  // folder that leads out of it is refused. The folder itself must exist.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return refused(SE_ERR_ACCESSDENIED);
  // The weak form accepts a path whose end does not exist, so a missing page inside the folder
  // gets as far as SE_ERR_FNF.
  const fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return refused(SE_ERR_ACCESSDENIED);
  // With the root /h, "/h/a/b" gives "a/b" and passes; "/h/../etc/x" resolves to "/etc/x", gives
  // "../etc/x" and is refused, as is the folder itself (".").
  const fs::path inside = resolved.lexically_relative(root);
  if (inside.empty() || *inside.begin() == ".." || inside == ".") return refused(SE_ERR_ACCESSDENIED);
  if (!fs::is_regular_file(resolved, ec)) return refused(SE_ERR_FNF);
  // Built from the resolved path, so the viewer is given the very path that was tested.
  std::string target = "file://" + percent_encode(resolved.string(), "/");
  // The fragment as the viewer gets it: escaped, so that it stays a fragment.
  if (!fragment.empty()) target += "#" + percent_encode(fragment, "%/?:@!$&'()*+,;=");
  return {0, std::move(target)};
}

checked_target check_target(std::u16string_view file) {
  if (file.empty()) return refused(SE_ERR_FNF);
  if (has_control(file)) return refused(SE_ERR_ACCESSDENIED);
  if (ascii_starts_with(file, u"https://")) {
    if (https_host(file).empty() || has_space(file)) return refused(SE_ERR_ACCESSDENIED);
    return {0, tess::utf16_to_utf8(file)};
  }
  if (ascii_starts_with(file, u"mailto:")) {
    // Seven characters are the bare "mailto:" with nothing after it.
    if (file.size() == 7 || has_space(file) || !safe_mailto(file)) return refused(SE_ERR_ACCESSDENIED);
    return {0, tess::utf16_to_utf8(file)};
  }
  const fs::path folder = tess::shell::help_folder();
  if (ascii_starts_with(file, u"file://")) {
    if (has_space(file)) return refused(SE_ERR_ACCESSDENIED);
    std::string rest = tess::utf16_to_utf8(file.substr(7));
    // Erases 9 of the 10 matched characters, leaving the slash that starts the path. With another
    // host the rest does not begin with a slash, and file_in_folder refuses it.
    if (rest.starts_with("localhost/")) rest.erase(0, 9);
    std::string fragment;
    // Cut off before decoding, so that "%23" in a file name stays part of the path.
    if (auto hash = rest.find('#'); hash != std::string::npos) {
      fragment = rest.substr(hash + 1);
      rest.resize(hash);
    }
    auto path = percent_decode(rest);
    if (!path) return refused(SE_ERR_ACCESSDENIED);
    return file_in_folder(*path, fragment, folder);
  }
  if (file.front() == u'/') return file_in_folder(tess::utf16_to_utf8(file), {}, folder);
  return refused(SE_ERR_ACCESSDENIED);
}

void set_error_for(INT code) {
  SetLastError(code == SE_ERR_FNF       ? ERROR_FILE_NOT_FOUND
               : code == SE_ERR_NOASSOC ? ERROR_NO_ASSOCIATION
                                        : ERROR_ACCESS_DENIED);
}

// A message-only window of the calling thread that stands for the external help viewer.
HWND help_viewer_window() {
  thread_local HWND viewer = nullptr;
  return tess::shell::detail::thread_window(viewer, u"TessHelpViewer", &DefWindowProcW);
}

// The page a help call names. A help file that is a folder holds its pages itself; else the
// pages of "<folder>/<name>.<extension>" are the folder <name> in the help folder.
checked_target help_target(LPCWSTR file, UINT command, DWORD_PTR data) {
  if (file == nullptr || (command != HH_DISPLAY_TOPIC && command != HH_DISPLAY_TOC))
    return refused(SE_ERR_ACCESSDENIED);
  std::u16string_view help_file = file;
  if (has_control(help_file)) return refused(SE_ERR_ACCESSDENIED);
  // A window name after '>' is dropped first, as it may follow the page: "guide.chm::/a.html>main"
  // becomes "guide.chm::/a.html", which is then split into "guide.chm" and "/a.html".
  if (auto window = help_file.find(u'>'); window != std::u16string_view::npos)
    help_file = help_file.substr(0, window);
  std::u16string_view page;
  if (auto sep = help_file.find(u"::"); sep != std::u16string_view::npos) {
    page = help_file.substr(sep + 2);
    help_file = help_file.substr(0, sep);
  }
  if (command == HH_DISPLAY_TOC) page = {};
  // `data` is read as a pointer to zero-terminated text, and only for a topic call whose file
  // names no page.
  if (page.empty() && command == HH_DISPLAY_TOPIC && data != 0) page = reinterpret_cast<LPCWSTR>(data);
  while (!page.empty() && (page.front() == u'/' || page.front() == u'\\')) page.remove_prefix(1);
  std::string chm = tess::utf16_to_utf8(help_file);
  std::replace(chm.begin(), chm.end(), '\\', '/');
  std::string page_utf8 = page.empty() ? std::string("index.html") : tess::utf16_to_utf8(page);
  std::string fragment;
  if (auto hash = page_utf8.find('#'); hash != std::string::npos) {
    // Escaped with nothing kept, so a literal '%' becomes "%25"; file_in_folder keeps '%' and so
    // does not escape it a second time.
    fragment = percent_encode(page_utf8.substr(hash + 1), "");
    page_utf8.resize(hash);
  }
  std::replace(page_utf8.begin(), page_utf8.end(), '\\', '/');
  // A page that is only a fragment, such as "#top", is empty by now and is refused.
  if (page_utf8.empty() || page_utf8.front() == '/') return refused(SE_ERR_ACCESSDENIED);
  std::error_code ec;
  fs::path pages(chm);
  if (!pages.is_absolute() || !fs::is_directory(pages, ec)) {
    // Only the bare name counts: "C:\Help\guide.chm" becomes "C:/Help/guide.chm", its stem is
    // "guide", and the pages are looked up in "guide" under the help folder.
    const fs::path name = fs::path(chm).stem();
    if (name.empty() || name == "." || name == "..") return refused(SE_ERR_ACCESSDENIED);
    pages = tess::shell::help_folder() / name;
  }
  // The limit is this help file's own folder, so "../other/a.html" is refused even though it lies
  // in the help folder.
  return file_in_folder((pages / page_utf8).string(), fragment, pages);
}

HINSTANCE open_file(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                    const std::function<void()>& failed) noexcept {
  try {
    // No verb, an empty one and "open" in any case are accepted; the length test keeps out longer
    // words such as "opened".
    if (verb != nullptr && *verb != 0 &&
        !(ascii_starts_with(verb, u"open") && std::u16string_view(verb).size() == 4)) {
      set_error_for(SE_ERR_NOASSOC);
      return shell_result(SE_ERR_NOASSOC);
    }
    // Parameters are refused, not dropped, so the caller learns that they would have had no
    // effect.
    if (parameters != nullptr && *parameters != 0) {
      set_error_for(SE_ERR_ACCESSDENIED);
      return shell_result(SE_ERR_ACCESSDENIED);
    }
    const checked_target checked =
        check_target(file != nullptr ? std::u16string_view(file) : std::u16string_view());
    const INT result = checked.error != 0               ? checked.error
                       : launch(checked.target, failed) ? 42
                                                        : SE_ERR_NOASSOC;
    // Success leaves the last error alone; each refusal sets one that fits its code.
    if (result <= 32) set_error_for(result);
    return shell_result(result);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return shell_result(SE_ERR_OOM);
  }
}

HWND open_help_page(LPCWSTR file, UINT command, DWORD_PTR data,
                    const std::function<void()>& failed) noexcept {
  try {
    const checked_target checked = help_target(file, command, data);
    if (checked.error != 0) {
      set_error_for(checked.error);
      return nullptr;
    }
    if (!launch(checked.target, failed)) {
      set_error_for(SE_ERR_NOASSOC);
      return nullptr;
    }
    // Callers expect a window for success, but the viewer is another process, so this thread's
    // message-only window stands in for it.
    return help_viewer_window();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Runs the report of a call that failed at once, keeping the call's last error.
void report_now(const std::function<void()>& failed) noexcept {
  if (!failed) return;
  // `failed` may make calls that change the last error, so it is saved around the report.
  const DWORD error = GetLastError();
  try {
    failed();
  } catch (...) {
  }
  SetLastError(error);
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) noexcept {
  return open_file(verb, file, parameters, {});
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) noexcept {
  if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared first, so a non-null handle afterwards means that one was asked for and a program was
  // started.
  info->hProcess = nullptr;
  try {
    const std::u16string_view file = info->lpFile != nullptr ? info->lpFile : u"";
    const bool open_verb =
        info->lpVerb == nullptr || *info->lpVerb == 0 ||
        (ascii_starts_with(info->lpVerb, u"open") && std::u16string_view(info->lpVerb).size() == 4);
    const bool no_parameters = info->lpParameters == nullptr || *info->lpParameters == 0;
    // An absolute path that names an executable regular file is started directly, without
    // parameters; any other target falls through to ShellExecuteW and its checks.
    if (open_verb && no_parameters && !file.empty() && file.front() == u'/' && !has_control(file)) {
      const std::string path = tess::utf16_to_utf8(file);
      std::error_code ec;
      if (fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0) {
        HANDLE process = spawn_program(path, (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0);
        if (process == nullptr) {
          info->hInstApp = shell_result(SE_ERR_NOASSOC);
          return FALSE;
        }
        // The caller owns this handle and must close it; the waiting thread has its own duplicate.
        if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = process;
        info->hInstApp = shell_result(42);
        return TRUE;
      }
    }
    info->hInstApp = ShellExecuteW(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters,
                                   info->lpDirectory, info->nShow);
    return reinterpret_cast<INT_PTR>(info->hInstApp) > 32 ? TRUE : FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    info->hInstApp = shell_result(SE_ERR_OOM);
    return FALSE;
  }
}

HWND HtmlHelpW(HWND, LPCWSTR file, UINT command, DWORD_PTR data) noexcept {
  return open_help_page(file, command, data, {});
}

namespace tess::shell {

HINSTANCE open_target(HWND, LPCWSTR file, std::function<void()> failed) noexcept {
  const HINSTANCE result = open_file(u"open", file, nullptr, failed);
  // Covers only a failure known at once; one that comes after the start is reported by the opener
  // watch through this thread's message loop.
  if (reinterpret_cast<INT_PTR>(result) <= 32) report_now(failed);
  return result;
}

HWND open_help(HWND, LPCWSTR file, UINT command, DWORD_PTR data, std::function<void()> failed) noexcept {
  HWND viewer = open_help_page(file, command, data, failed);
  if (viewer == nullptr) report_now(failed);
  return viewer;
}

// Finds the page as open_help would but starts nothing; an empty path means it would be refused.
std::filesystem::path help_page(LPCWSTR file, UINT command, DWORD_PTR data) noexcept {
  try {
    const checked_target checked = help_target(file, command, data);
    if (checked.error != 0) return {};
    std::string target = checked.target.substr(7);  // after "file://"
    // A '#' in the path itself was escaped to "%23", so the first one found here starts the
    // fragment.
    if (auto hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    return percent_decode(target).value_or(std::string());
  } catch (...) {
    return {};
  }
}

launcher set_launcher(launcher replacement) {
  std::lock_guard lock(shell_mutex);
  // The previous launcher is returned so that the caller can put it back; an empty one restores
  // xdg-open.
  return std::exchange(custom_launcher, std::move(replacement));
}

void set_help_folder(const fs::path& folder) {
  std::lock_guard lock(shell_mutex);
  help_folder_override = folder;
}

fs::path help_folder() {
  {
    std::lock_guard lock(shell_mutex);
    // The override is returned as given; a relative one makes file_in_folder refuse everything.
    if (help_folder_override) return *help_folder_override;
  }
  std::u16string path(4096, u'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A length that fills the buffer means the path was cut, so it is treated like a failure.
  if (n == 0 || n >= path.size()) return {};  // no program path: no help folder, nothing opens
  path.resize(n);
  // A program at /opt/app/prog has its help in /opt/app/help.
  return fs::path(tess::utf16_to_utf8(path)).parent_path() / "help";
}

}  // namespace tess::shell
