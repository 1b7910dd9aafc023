// vornhost: the foundation's host program. Runs one sub-command and exits with its code.
#include <cstdio>
#include <exception>

#include "platform/base/utf.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"
#include "vorn/core/text/format_item.hpp"

namespace vornhost {

namespace {
// Rethrows the stored error to choose the text by its type. The specific handlers must stay ahead
// of the catch-all, which leaves the wording to describe_exception.
std::string error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const vorn::nsm::details::load_exception& e) {
    return tess::utf16_to_utf8(e.message()) + " at " + tess::utf16_to_utf8(e.location());
  } catch (const ts_printf::bad_extended_format_string&) {
    return "invalid format text";
  } catch (...) {
    return vorn::describe_exception(error);
  }
}
}  // namespace

void report_error(std::string_view context, std::exception_ptr error) noexcept {
  // The function is noexcept, so an exception thrown while building the text, such as a failed
  // allocation, would end the program; it is dropped instead.
  try {
    const std::string text = error_text(error);
    // A string_view need not end in a null character, hence the explicit length in "%.*s".
    if (context.empty())
      std::fprintf(stderr, "%s\n", text.c_str());
    else
      std::fprintf(stderr, "%.*s: %s\n", int(context.size()), context.data(), text.c_str());
  } catch (...) {
  }
}

}  // namespace vornhost

int main(int argc, char** argv) {
  return vorn::cli::run_command("vornhost", argc, argv, &vornhost::report_error);
}
