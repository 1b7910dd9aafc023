/*
 * Turns Win32 error codes and HRESULTs into English text held in two constant tables.
 * FormatMessageW asks system_text for the entry, which chooses the table and searches it by
 * halving, then adds a line end and writes the result to the caller's buffer or to one it
 * allocates. LocalFree releases such an allocated buffer, so the two functions must keep using the
 * same heap. Failures return 0 and leave the reason in the last error.
 */
#include "platform/shell/system_messages.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/hresult.hpp"

namespace {

// The text views a string literal, which lives as long as the program, so pointers to table
// entries can be handed out without copying.
struct message_text {
  DWORD id;
  std::u16string_view text;
};

// Sorted by id.
constexpr message_text win32_messages[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {21, u"The device is not ready."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {50, u"The request is not supported."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {112, u"There is not enough space on the disk."},
    {121, u"The semaphore timeout period has expired."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {145, u"The directory is not empty."},
    {161, u"The specified path is invalid."},
    {183, u"Cannot create a file when that file already exists."},
    {193, u"%1 is not a valid Win32 application."},
    {203, u"The system could not find the environment option that was entered."},
    {206, u"The filename or extension is too long."},
    {230, u"The pipe state is invalid."},
    {231, u"All pipe instances are busy."},
    {232, u"The pipe is being closed."},
    {233, u"No process is on the other end of the pipe."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {350, u"No action was taken as a system reboot is required."},
    {535, u"There is a process on other end of the pipe."},
    {740, u"The requested operation requires elevation."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, u"Overlapped I/O event is not in a signaled state."},
    {997, u"Overlapped I/O operation is in progress."},
    {998, u"Invalid access to memory location."},
    {1002, u"The window cannot act on the sent message."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1015, u"The registry is corrupted."},
    {1016, u"An I/O operation initiated by the registry failed unrecoverably."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1060, u"The specified service does not exist as an installed service."},
    {1159, u"The message can be used only with synchronous operations."},
    {1168, u"Element not found."},
    {1223, u"The operation was canceled by the user."},
    {1400, u"Invalid window handle."},
    {1401, u"Invalid menu handle."},
    {1403, u"Invalid accelerator table handle."},
    {1404, u"Invalid hook handle."},
    {1405, u"Invalid handle to a multiple-window position structure."},
    {1406, u"Cannot create a top-level child window."},
    {1407, u"Cannot find window class."},
    {1408, u"Invalid window; it belongs to other thread."},
    {1410, u"Class already exists."},
    {1411, u"Class does not exist."},
    {1412, u"Class still has open windows."},
    {1413, u"Invalid index."},
    {1421, u"Control ID not found."},
    {1425, u"Invalid device context (DC) handle."},
    {1426, u"Invalid hook procedure type."},
    {1428, u"Cannot set nonlocal hook without a module handle."},
    {1431, u"The hook procedure is not installed."},
    {1439, u"Invalid system-wide (SPI_*) parameter."},
    {1444, u"Invalid thread identifier."},
    {1460, u"This operation returned because the timeout period expired."},
    {1461, u"Invalid monitor handle."},
    {1602, u"User cancelled installation."},
    {1603, u"Fatal error during installation."},
    {1812, u"The specified image file did not contain a resource section."},
    {1813, u"The specified resource type cannot be found in the image file."},
    {1814, u"The specified resource name cannot be found in the image file."},
    {1815, u"The specified resource language ID cannot be found in the image file."},
    {3010,
     u"The requested operation is successful. Changes will not be effective until the system is rebooted."},
    {5023, u"The group or resource is not in the correct state to perform the requested operation."},
};

// HRESULTs outside the Win32 facility, sorted by id.
constexpr message_text hresult_messages[] = {
    {0x8000000B, u"The operation attempted to access data outside the valid range"},
    {0x8000000E, u"A method was called at an unexpected time."},
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x8000FFFF, u"Catastrophic failure"},
    {0x80010106, u"Cannot change thread mode after it is set."},
    {0x80030001, u"Unable to perform requested operation."},
    {0x80030005, u"Access Denied."},
    {0x80030009, u"Invalid pointer error."},
    {0x80030019, u"An error occurred during a seek operation."},
    {0x80030057, u"Invalid parameter error."},
    {0x80030070, u"There is insufficient disk space to complete operation."},
    {0x80040110, u"Class does not support aggregation (or class object is remote)"},
    {0x80040111, u"ClassFactory cannot supply requested class"},
    {0x80040154, u"Class not registered"},
};

// Compares each id with the one before it. Equal ids fail too, so a duplicate counts as unsorted.
template <std::size_t N>
constexpr bool sorted(const message_text (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i)
    if (table[i - 1].id >= table[i].id) return false;
  return true;
}
// The binary search in find_in can miss entries in an unsorted table. This check turns a misplaced
// or repeated id into a build error.
static_assert(sorted(win32_messages) && sorted(hresult_messages));

// Returns a pointer to the entry's text, or null when the table has no such id.
template <std::size_t N>
const std::u16string_view* find_in(const message_text (&table)[N], DWORD id) {
  auto it = std::lower_bound(std::begin(table), std::end(table), id,
                             [](const message_text& m, DWORD v) { return m.id < v; });
  // The search yields the first entry whose id is not below the wanted one, which need not be a
  // match: id 4 lands on the entry for 5 and gives null. An id above the last entry lands on the
  // end, which must be ruled out before it is read.
  return it != std::end(table) && it->id == id ? &it->text : nullptr;
}

// Chooses the table by the shape of the code. 0x80070005 has the failure bit and the Win32
// facility, so its low 16 bits, 5, are looked up as a Win32 error: "Access is denied." 0x80004005
// has the failure bit but another facility and is looked up whole among the HRESULTs. A plain 5
// goes straight to the Win32 table.
const std::u16string_view* system_text(DWORD id) {
  // The failure bit is needed as well as the facility: 0x00070005 is no failed HRESULT and is
  // searched for as the whole number, which finds nothing.
  if (HRESULT_FACILITY(static_cast<HRESULT>(id)) == FACILITY_WIN32 && (id & 0x80000000u))
    return find_in(win32_messages, HRESULT_CODE(static_cast<HRESULT>(id)));
  return (id & 0x80000000u) ? find_in(hresult_messages, id) : find_in(win32_messages, id);
}

}  // namespace

// The source, language and argument parameters have no influence. The table text is copied as it
// stands, so the message for 193 keeps its "%1".
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                     void*) noexcept {
  // The system tables are the one source of text here. A request that also names a string or
  // module source is refused rather than partly served.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
      (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string_view* found = system_text(messageId);
  if (found == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // The line end counts in the returned length. Code 1, "Incorrect function.", has 19 characters,
  // so the call returns 21 and needs room for 22 with the terminator.
  const std::u16string text = std::u16string(*found) + u"\r\n";
  const auto length = static_cast<DWORD>(text.size());
  WCHAR* out = buffer;
  // With this flag, buffer is really the address of a pointer that receives the new block, and
  // size is the smallest number of characters to allocate. A size of 0 for code 1 still gives 22.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    const std::size_t units = std::max<std::size_t>(length + 1, size);
    out = static_cast<WCHAR*>(std::calloc(units, sizeof(WCHAR)));
    if (out == nullptr) {
      // The caller's pointer has not been written at this point and keeps its old value.
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<LPWSTR*>(buffer) = out;
  } else if (size < length + 1) {
    // A buffer that is too small is left untouched; the text is never cut to fit.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The length leaves out the terminator, which is written separately. The byte count relies on
  // WCHAR being as wide as char16_t.
  std::memcpy(out, text.data(), length * sizeof(WCHAR));
  out[length] = 0;
  return length;
}

// Takes blocks from the malloc family, such as those FormatMessageW allocates with calloc. Null is
// allowed, because free ignores it, and the null result is the Win32 sign of success.
HGLOBAL LocalFree(HGLOBAL memory) noexcept {
  std::free(memory);
  return nullptr;
}
