#include "platform/window/x11/detail/compound_text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cstdint>

namespace tess::x11::detail {

namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";

// A set designated into the left (GL) or right (GR) half.
struct character_set {
  const char* encoding = nullptr;  // iconv's name of the bytes with their high bit set; null: unknown
  int width = 1;                   // bytes a character
};

// The sets of 96 characters by the final byte of "ESC - F" (their right half).
character_set set_of_96(char final) {
  switch (final) {
    case 'A':
      return {"ISO-8859-1"};
    case 'B':
      return {"ISO-8859-2"};
    case 'C':
      return {"ISO-8859-3"};
    case 'D':
      return {"ISO-8859-4"};
    case 'F':
      return {"ISO-8859-7"};
    case 'G':
      return {"ISO-8859-6"};
    case 'H':
      return {"ISO-8859-8"};
    case 'L':
      return {"ISO-8859-5"};
    case 'M':
      return {"ISO-8859-9"};
    case 'b':
      return {"ISO-8859-15"};
    default:
      return {};
  }
}

// The sets of 94 × 94 characters by the final byte of "ESC $ ( F" or "ESC $ ) F", in their EUC form.
character_set set_of_94x94(char final) {
  switch (final) {
    case 'A':
      return {"EUC-CN", 2};
    case 'B':
      return {"EUC-JP", 2};
    case 'C':
      return {"EUC-KR", 2};
    default:
      return {nullptr, 2};
  }
}

// Appends `bytes` (high bits set) converted from `set`, or a replacement per character.
void append_converted(std::string& out, std::string bytes, const character_set& set) {
  if (bytes.empty()) return;
  if (set.encoding != nullptr) {
    iconv_t cd = iconv_open("UTF-8", set.encoding);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      std::string converted(bytes.size() * 4, '\0');
      char* in = bytes.data();
      char* to = converted.data();
      size_t in_left = bytes.size(), out_left = converted.size();
      const size_t result = iconv(cd, &in, &in_left, &to, &out_left);
      iconv_close(cd);
      if (result != static_cast<size_t>(-1)) {
        out.append(converted.data(), converted.size() - out_left);
        return;
      }
    }
  }
  for (size_t i = 0; i < bytes.size(); i += static_cast<size_t>(set.width)) out += replacement;
}

}  // namespace

std::string compound_text_to_utf8(std::string_view bytes) {
  std::string out;
  character_set left{"ASCII"};
  character_set right{"ISO-8859-1"};
  // The run of bytes of one half waiting to be converted.
  std::string run;
  bool run_right = false;
  const auto flush = [&] {
    append_converted(out, std::move(run), run_right ? right : left);
    run.clear();
  };
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte == 0x1B) {
      flush();
      // ESC, intermediate bytes (0x20 to 0x2F), a final byte.
      size_t end = i + 1;
      while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) >= 0x20 &&
             static_cast<uint8_t>(bytes[end]) < 0x30)
        ++end;
      if (end >= bytes.size()) break;
      const std::string_view intermediates = bytes.substr(i + 1, end - i - 1);
      const char final = bytes[end];
      i = end + 1;
      if (intermediates == "%" && final == 'G') {
        // UTF-8 up to "ESC % @".
        size_t stop = bytes.find("\x1B%@", i);
        if (stop == std::string_view::npos) stop = bytes.size();
        out.append(bytes.substr(i, stop - i));
        i = stop == bytes.size() ? stop : stop + 3;
      } else if (intermediates == "%/" && i + 2 <= bytes.size()) {
        // An extended segment with its length (M L): left out.
        const size_t length =
            (static_cast<uint8_t>(bytes[i]) & 0x7F) * 128u + (static_cast<uint8_t>(bytes[i + 1]) & 0x7F);
        i = std::min(bytes.size(), i + 2 + length);
      } else if (intermediates == "(") {
        left = final == 'B' || final == 'J' ? character_set{"ASCII"} : character_set{};
      } else if (intermediates == ")") {
        right = final == 'I' ? character_set{"SHIFT_JIS"} : character_set{};
      } else if (intermediates == "-") {
        right = set_of_96(final);
      } else if (intermediates == "$(") {
        left = set_of_94x94(final);
      } else if (intermediates == "$)") {
        right = set_of_94x94(final);
      }
      continue;
    }
    if (byte == 0x9B) {
      // A direction sequence (CSI … ]): left out.
      while (i < bytes.size() && bytes[i] != ']') ++i;
      ++i;
      continue;
    }
    if (byte == '\t' || byte == '\n' || byte == ' ') {
      flush();
      out += static_cast<char>(byte);
    } else if (byte > 0x20 && byte < 0x7F) {
      if (run_right) flush();
      run_right = false;
      // The left half's bytes in the form with the high bit set, as the EUC sets take them.
      run += static_cast<char>(left.width == 2 ? byte | 0x80 : byte);
    } else if (byte >= 0xA0) {
      if (!run_right) flush();
      run_right = true;
      run += static_cast<char>(byte);
    }
    ++i;
  }
  flush();
  return out;
}

}  // namespace tess::x11::detail
