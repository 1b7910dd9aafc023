// The journal's registry steps: a key's or a value's state before a run changed it, written as
// bytes, and putting that state back.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/hresult.hpp"
#include "platform/registry/registry.hpp"

namespace setup::detail {

// "HKCU\path" or "HKLM\path" (UTF-8), the journal's form of a key.
std::string journal_key_name(HKEY root, std::u16string_view path);

// The key with its values and sub-keys, or "absent".
std::string snapshot_key(HKEY root, std::u16string_view path);
// The snapshot of a key that is not there: restoring it removes the key.
inline std::string absent_key_snapshot() { return std::string(1, '\0'); }
// One value of the key, or "absent".
std::string snapshot_value(HKEY root, std::u16string_view path, std::u16string_view name);

// Puts back what the snapshot recorded (removing what is there now); repeatable.
HRESULT restore_key(std::string_view key_name, std::string_view snapshot);
HRESULT restore_value(std::string_view key_name, std::string_view snapshot);

}  // namespace setup::detail
