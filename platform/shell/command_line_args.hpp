// Splitting a command line into its arguments, as one block the caller frees with LocalFree.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

// The arguments of `command_line` (tess::split_command_line); an empty text gives the program's
// own path. The array and its texts are one block (LocalFree); null with ERROR_INVALID_PARAMETER
// for a null count.
LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count) noexcept;

TESS_API_END
