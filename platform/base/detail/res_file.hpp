// The compiled resource file (.res) format: a sequence of entries, each a header naming its type,
// name and language, followed by its data.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

namespace tess::detail {

// A resource type or name: an integer id or a string.
struct res_id {
  bool is_int = true;
  WORD id = 0;
  std::u16string text;

  // Matches a Win32 name argument: MAKEINTRESOURCEW(n), "#n", or text without regard to ASCII case.
  bool matches(LPCWSTR wanted) const noexcept;
};

struct res_entry {
  res_id type;
  res_id name;
  WORD language = 0;
  std::span<const std::byte> data;
};

// Appends the entries of one .res image to `out`. Every size and offset is checked against the
// bytes; parsing stops at the first malformed entry and returns false.
TESS_API bool parse_res(std::span<const std::byte> image, std::vector<res_entry>& out);

}  // namespace tess::detail
