// Opening web pages, mail addresses and help pages in the desktop's own programs:
// ShellExecuteW("open") and HtmlHelpW, through xdg-open started with an argument vector.
//
// Only three kinds of target are opened: "https://" addresses, "mailto:" addresses and files
// (a "file:" URI or an absolute path) inside the help folder. Anything else is refused, so
// text from outside cannot make these calls run a program or open an arbitrary file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr INT SE_ERR_FNF = 2;
constexpr INT SE_ERR_PNF = 3;
constexpr INT SE_ERR_ACCESSDENIED = 5;
constexpr INT SE_ERR_OOM = 8;
constexpr INT SE_ERR_NOASSOC = 31;

// Verb null or "open"; parameters must be null or empty; directory and show command are not
// used. Returns a value above 32 on success, else an SE_ERR_* code (as the HINSTANCE):
// SE_ERR_NOASSOC for another verb or when the launcher fails, SE_ERR_ACCESSDENIED for a
// refused target, SE_ERR_FNF for a missing help page.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCmd) noexcept;

constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr ULONG SEE_MASK_UNICODE = 0x00004000;

struct SHELLEXECUTEINFOW {
  DWORD cbSize = sizeof(SHELLEXECUTEINFOW);
  ULONG fMask = 0;
  HWND hwnd = nullptr;
  LPCWSTR lpVerb = nullptr;
  LPCWSTR lpFile = nullptr;
  LPCWSTR lpParameters = nullptr;
  LPCWSTR lpDirectory = nullptr;
  int nShow = 0;
  HINSTANCE hInstApp = nullptr;
  void* lpIDList = nullptr;
  LPCWSTR lpClass = nullptr;
  HKEY hkeyClass = nullptr;
  DWORD dwHotKey = 0;
  HANDLE hIcon = nullptr;
  HANDLE hProcess = nullptr;
};

// As ShellExecuteW, and one more kind of target: an absolute path of an executable regular
// file starts that program with no arguments (an argument vector, no shell); it is reaped when
// it ends. No verb but "open", no parameters. With SEE_MASK_NOCLOSEPROCESS the caller gets the
// program's process handle in hProcess and closes it. FALSE with the last error on failure
// (hInstApp holds the SE_ERR_* code); a wrong cbSize gives ERROR_INVALID_PARAMETER.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) noexcept;

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TOC = 0x0001;

// file: "<folder>/<name>.<extension>" optionally followed by "::/<page>" (and "#fragment"); a
// file that is a folder holds its pages, else they are the folder "<help folder>/<name>".
// HH_DISPLAY_TOPIC opens the page (or "index.html"), HH_DISPLAY_TOC opens "index.html". Returns
// the window that stands for the help viewer, or null when nothing was opened (last error
// ERROR_FILE_NOT_FOUND for a missing page, 1155 when no program opened it).
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) noexcept;

namespace tess::shell {

// Starts the viewer for a target; returns whether it took the target. The default runs
// {"xdg-open", target} without waiting for it: it fails only when that cannot start, and an
// opener that ends with a non-zero code later is reported to open_target's and open_help's
// callers. Every opener is reaped when it ends.
using launcher = std::function<bool(const std::vector<std::string>& argv)>;
// Replaces the launcher (an empty one restores the default); returns the previous one.
launcher set_launcher(launcher replacement);

// ShellExecuteW(owner, "open", file) and HtmlHelpW that also say when the target did not open:
// `failed` runs once, at once when nothing could be started for the target, or later on the
// calling thread, from its message loop, when the opener ends with a non-zero code (a thread
// without a message loop never hears of that). Callers need not look at the result for it.
HINSTANCE open_target(HWND owner, LPCWSTR file, std::function<void()> failed) noexcept;
HWND open_help(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data,
               std::function<void()> failed) noexcept;

// The folder of the program's HTML help: "help" beside the program unless set. Only an
// absolute folder opens anything.
void set_help_folder(const std::filesystem::path& folder);
std::filesystem::path help_folder();
// The file of the page HtmlHelpW would open for these arguments; empty when there is none.
std::filesystem::path help_page(LPCWSTR file, UINT command, DWORD_PTR data) noexcept;

}  // namespace tess::shell

TESS_API_END
