/*
 * Looks up one value in a version resource and hands back a pointer into the caller's block, not a
 * copy. It first settles how many bytes may be read, then leaves the search to find_version_value.
 * The outputs are written on success only; failures set the last error.
 */
#include "platform/base/version_info.hpp"

#include <cstring>

#include "platform/base/detail/resource_index.hpp"
#include "platform/base/detail/version_block.hpp"
#include "platform/base/hresult.hpp"
#include "platform/base/utf.hpp"

BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* value, UINT* length) noexcept {
  if (block == nullptr || sub_block == nullptr || value == nullptr || length == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* start = static_cast<const std::byte*>(block);
  std::size_t size;
  // For known resource data the limit is the resource's real end, not a length the block claims.
  if (const auto* e = tess::detail::entry_containing(block)) {
    size = static_cast<std::size_t>(e->data.data() + e->data.size() - start);
  } else {
    WORD root_length;  // a block of the caller's own: its root node states the size
    std::memcpy(&root_length, start, 2);
    size = root_length;
  }
  tess::detail::version_value found;
  if (!tess::detail::find_version_value({start, size},
                                        std::u16string_view(sub_block, tess::u16_length(sub_block)), found)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *value = const_cast<std::byte*>(found.data);
  *length = found.length;
  return TRUE;
}
