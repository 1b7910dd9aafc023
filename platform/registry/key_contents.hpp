// Everything stored directly in one key, read in one call: a reader that walks a tree of keys
// takes each key whole instead of enumerating and querying its values one by one.
#pragma once

#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/registry/registry.hpp"

TESS_API_BEGIN

namespace tess::registry {

struct stored_value {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct key_contents {
  // Values in RegEnumValueW order, sub-key names in RegEnumKeyExW order.
  std::vector<stored_value> values;
  std::vector<std::u16string> sub_keys;
};

// Fills `out` with the values and sub-key names of `key`; the Win32 error of the read otherwise
// (ERROR_INVALID_HANDLE, ERROR_KEY_DELETED, ...), with `out` left empty.
LSTATUS query_key_contents(HKEY key, key_contents& out);
// The same for the sub-key `sub_key` of `key` (a path as RegOpenKeyExW takes it), without
// opening a handle to it; ERROR_FILE_NOT_FOUND when there is no such key.
LSTATUS query_key_contents(HKEY key, LPCWSTR sub_key, key_contents& out);

}  // namespace tess::registry

TESS_API_END
