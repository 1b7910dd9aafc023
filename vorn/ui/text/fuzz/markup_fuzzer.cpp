// Feeds arbitrary UTF-16 texts to the markup parser and checks what every run may rely on;
// also checks that any text escaped for the markup shows literally inside a command.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorn/ui/text/markup.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace {

// Aborts in every build type, unlike assert, so that the fuzzer registers a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

void check_runs(const std::u16string& source, const std::u16string& plain,
                const std::vector<vorn::markup_run>& runs) {
  for (const auto& run : runs) {
    // Added in 64 bits, so a huge start and length cannot wrap round to a small sum.
    require(std::uint64_t(run.start) + run.length <= plain.size());
    if (!run.argument.empty()) {
      // Arguments must be views into the source text, not into a copy.
      require(run.argument.data() >= source.data());
      require(run.argument.data() + run.argument.size() <= source.data() + source.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An odd last byte is dropped.
  std::u16string source(size / 2, u'\0');
  if (!source.empty()) std::memcpy(source.data(), data, source.size() * 2);

  std::u16string plain;
  std::vector<vorn::markup_run> runs;
  std::u16string_view view = source;
  vorn::parse_markup_lenient(view, plain, runs);
  require(view.empty());
  check_runs(source, plain, runs);

  std::u16string strict_plain;
  std::vector<vorn::markup_run> strict_runs;
  view = source;
  // Strict and lenient parsing must agree unless the strict one throws, which is allowed only for
  // an opening marker at the very end of the text.
  try {
    vorn::parse_markup(view, strict_plain, strict_runs);
    require(strict_plain == plain && strict_runs == runs);
  } catch (const std::out_of_range&) {
    require(source.size() >= 3 && source.ends_with(u"[[["));
  }

  const std::u16string markup = u"[[[b" + vorn::escape_markup(source) + u"]]]";
  std::u16string shown;
  std::vector<vorn::markup_run> escaped_runs;
  std::u16string_view escaped_view = markup;
  vorn::parse_markup(escaped_view, shown, escaped_runs);
  require(shown == source);
  require(!escaped_runs.empty());
  // Runs are recorded when commands close, so the enclosing command comes last.
  const auto& outer = escaped_runs.back();
  require(outer.command == u'b' && outer.start == 0 && outer.length == source.size() &&
          outer.argument.empty() && outer.first_number == 0 && outer.second_number == 0);
  // Runs before the outer one can come only from the escaping, which must use no command but "[".
  for (std::size_t i = 0; i + 1 < escaped_runs.size(); ++i) require(escaped_runs[i].command == u'[');
  return 0;
}
