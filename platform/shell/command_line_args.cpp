/*
 * Splits a command line into an argument table held in a single allocation. A null or empty line
 * gives one argument, the path of the running module.
 */
#include "platform/shell/command_line_args.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/command_line.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/module.hpp"

LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) noexcept {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    std::vector<std::u16string> arguments;
    if (command_line != nullptr && *command_line != 0) {
      arguments = tess::split_command_line(command_line);
    } else {
      char16_t path[4096];
      const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
      arguments.emplace_back(path, length);
    }
    std::size_t text_units = 0;
    for (const auto& a : arguments) text_units += a.size() + 1;
    // The pointer table, with its null end entry, comes first and the strings follow, so one free
    // releases everything. With 8-byte pointers, "ab" and "c" need 3 * 8 = 24 bytes of table and
    // (3 + 2) * 2 = 10 of text.
    const std::size_t table_bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<char*>(std::malloc(table_bytes + text_units * sizeof(char16_t)));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto** table = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + table_bytes);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      table[i] = text;
      // The extra unit copies the terminator, which `text_units` counted for each argument.
      std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(char16_t));
      text += arguments[i].size() + 1;
    }
    table[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    return table;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}
