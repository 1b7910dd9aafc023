// Reading the text of a rich edit control: a small RTF subset (groups, paragraphs, line breaks,
// tabs, bold, italic, Unicode and hexadecimal characters; font and colour tables, style sheets,
// pictures, document information and "\*" destinations skipped), or plain UTF-8 for anything
// that is not RTF. The input size and the group nesting are capped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess::controls {

struct rich_text_run {
  std::u16string text;
  bool bold = false;
  bool italic = false;
  bool operator==(const rich_text_run&) const = default;
};

struct rich_text {
  std::vector<rich_text_run> runs;  // neighbours never share both flags; no run is empty
  bool truncated = false;           // the size or nesting cap cut the input
  std::u16string plain() const;
};

inline constexpr std::size_t rich_text_max_bytes = 8u << 20;
inline constexpr int rich_text_max_depth = 64;

// True when `bytes` begin with "{\rtf".
bool is_rtf(std::string_view bytes) noexcept;
// The text of `bytes` up to their first NUL: RTF when is_rtf, else UTF-8 (a UTF-16LE text with
// its byte-order mark is read as UTF-16); invalid sequences and lone surrogates become U+FFFD.
rich_text read_rich_text(std::string_view bytes);

}  // namespace tess::controls

TESS_API_END
