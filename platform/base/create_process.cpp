/*
 * Starts a program from Win32-style arguments by turning the UTF-16 command line, environment
 * block and directory into the UTF-8 options of tess::spawn_program. Flags outside the accepted
 * set, and calls that name no program, are refused before anything is started. The process handle
 * that comes back is duplicated, so the caller receives two handles and must close both. No
 * exception leaves the function; one that is caught is reported as lack of memory.
 */
#include <string>
#include <vector>

#include "platform/base/command_line.hpp"
#include "platform/base/handle.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/process.hpp"
#include "platform/base/utf.hpp"

namespace {

constexpr DWORD accepted_creation_flags = DETACHED_PROCESS | NORMAL_PRIORITY_CLASS | IDLE_PRIORITY_CLASS |
                                          HIGH_PRIORITY_CLASS | CREATE_NEW_PROCESS_GROUP |
                                          CREATE_UNICODE_ENVIRONMENT | BELOW_NORMAL_PRIORITY_CLASS |
                                          ABOVE_NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW;

// "NAME=value" entries of an environment block ended by an empty entry.
template <class Char>
std::vector<std::string> environment_entries(const Char* block) {
  std::vector<std::string> entries;
  // The view stops at the entry's zero, so stepping one unit further lands on the next entry or on
  // the empty one that ends the block. A block that begins with a zero gives no entries.
  for (const Char* entry = block; *entry != 0;) {
    std::basic_string_view<Char> text(entry);
    if constexpr (sizeof(Char) == 1)
      entries.emplace_back(text);
    else
      entries.push_back(tess::utf16_to_utf8(text));
    entry += text.size() + 1;
  }
  return entries;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD creation_flags, LPVOID environment, LPCWSTR current_directory, STARTUPINFOW*,
                    PROCESS_INFORMATION* process_information) noexcept {
  // An unaccepted flag fails the whole call instead of being dropped, so a caller that asks for
  // CREATE_SUSPENDED never gets a running process by surprise.
  if ((creation_flags & ~accepted_creation_flags) != 0 || (application == nullptr && command_line == nullptr))
    return fail(ERROR_INVALID_PARAMETER);
  try {
    tess::spawn_options options;
    std::vector<std::u16string> arguments;
    if (command_line != nullptr) arguments = tess::split_command_line(command_line);
    // A null or blank command line leaves the application path to serve as argv[0].
    if (arguments.empty() && application != nullptr) arguments.emplace_back(application);
    if (arguments.empty()) return fail(ERROR_INVALID_PARAMETER);
    for (const auto& argument : arguments) options.argv.push_back(tess::utf16_to_utf8(argument));
    // When given, the application decides what runs, while argv[0] remains the first token of the
    // command line.
    const std::string program =
        application != nullptr ? tess::utf16_to_utf8(application) : options.argv.front();
    // The name is not looked up in PATH: ./tool passes, while plain tool is refused.
    if (program.find('/') == std::string::npos) return fail(ERROR_FILE_NOT_FOUND);
    if (environment != nullptr) {
      options.environment = (creation_flags & CREATE_UNICODE_ENVIRONMENT)
                                ? environment_entries(static_cast<const char16_t*>(environment))
                                : environment_entries(static_cast<const char*>(environment));
    }
    if (current_directory != nullptr) options.working_directory = tess::utf16_to_utf8(current_directory);
    HANDLE process = tess::spawn_program(program, options);
    if (process == nullptr) return FALSE;
    const DWORD pid = GetProcessId(process);
    if (process_information != nullptr) {
      process_information->hProcess = process;
      HANDLE second = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &second, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        CloseHandle(process);  // the child runs on; the caller gets no handles it cannot close
        return FALSE;
      }
      // There is no separate thread object, so hThread is a second handle to the process and the
      // thread id repeats the pid.
      process_information->hThread = second;
      process_information->dwProcessId = pid;
      process_information->dwThreadId = pid;
    } else {
      CloseHandle(process);
    }
    return TRUE;
  } catch (...) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
