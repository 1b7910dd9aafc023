// Feeds arbitrary bytes to the rich edit control's text reader and checks what the control
// relies on: no empty runs, neighbours differ in format, no lone surrogates, bounded output.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/controls/rich_text_reader.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto text = tess::controls::read_rich_text(bytes);
  std::size_t total = 0;
  for (std::size_t r = 0; r < text.runs.size(); ++r) {
    const auto& run = text.runs[r];
    require(!run.text.empty());
    if (r > 0) require(run.bold != text.runs[r - 1].bold || run.italic != text.runs[r - 1].italic);
    for (std::size_t i = 0; i < run.text.size(); ++i) {
      const char16_t c = run.text[i];
      if (c >= 0xD800 && c <= 0xDBFF) {
        require(i + 1 < run.text.size() && run.text[i + 1] >= 0xDC00 && run.text[i + 1] <= 0xDFFF);
        ++i;
      } else {
        require(c < 0xDC00 || c > 0xDFFF);
      }
    }
    total += run.text.size();
  }
  require(total <= size);
  // The RTF rules only: the same bytes behind an RTF header read without failing either.
  std::string rtf = "{\\rtf1 ";
  rtf.append(bytes);
  (void)tess::controls::read_rich_text(rtf);
  return 0;
}
