// Swapping a freshly written key into place in one durable step, for saves that must never
// leave a half-written record: the old arrangement or the new one is found after a crash at any
// instant, never a mix and never neither.
#pragma once

#include "platform/base/api.hpp"
#include "platform/registry/registry.hpp"

TESS_API_BEGIN

namespace tess::registry {

// Under `parent`: the sub-key `current` (when it exists) becomes `backup`, replacing a key of
// that name, or is deleted when `backup` is null or empty; then the sub-key `replacement`
// becomes `current`. The three names must differ (ignoring case) and be plain names, not paths.
// ERROR_FILE_NOT_FOUND when `replacement` does not exist.
LSTATUS replace_key(HKEY parent, LPCWSTR replacement, LPCWSTR current, LPCWSTR backup);

}  // namespace tess::registry

TESS_API_END
