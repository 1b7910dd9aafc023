/*
 * Turns the site's colour component into theme-file text and back, and builds the messages for
 * failures on either way. Export renders the text in memory and hands it to an atomic write.
 * Import reads the file into memory under a size limit, then passes the text to the site to merge,
 * so a failed read never reaches the site. Its result carries both an outcome and a system error,
 * and the message code uses the outcome to choose the wording.
 */
#include "vintrop/settings_ui/theme_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/base/atomic_file.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::theme {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// A catalog text may be a faulty translation whose format does not compile or fit the arguments.
// The built-in English is then tried, and if that throws too, the raw catalog text is returned, so
// a format failure still leaves something to show.
template <class... Args>
std::u16string formatted(const std::u16string& text, std::u16string_view english, const Args&... args) {
  try {
    return ts_printf::format(ts_printf::compiled_format(text), args...);
  } catch (...) {
  }
  try {
    return ts_printf::format(ts_printf::compiled_format(std::u16string(english)), args...);
  } catch (...) {
    return text;
  }
}

// Packs the low 16 bits of the error value into a failure HRESULT: value 2 gives 0x80070002, and
// no error gives 0.
std::uint32_t hresult_of(std::error_code error) {
  return error ? 0x80070000u | (std::uint32_t(error.value()) & 0xFFFFu) : 0u;
}

constexpr std::u16string_view export_english = u"Error creating theme file: {0} (0x{1b16Xw8arf0})";
constexpr std::u16string_view import_english =
    u"{2?<}Error opening theme file: {0} (0x{1b16Xw8arf0}){2?|}The file does not contain a valid color "
    u"theme.{2?>}";

}  // namespace

std::u16string theme_export_message(const vorn::string_catalog* catalog, std::error_code error) {
  const std::u16string system = tess::utf8_to_utf16(error.message());
  return formatted(vorn::settings::detail::catalog_text(catalog, theme_export_error_id, export_english),
                   export_english, std::u16string_view(system), hresult_of(error));
}

std::u16string theme_import_message(const vorn::string_catalog* catalog, const theme_import_result& result) {
  // Passed as argument 2, which the {2?...} marks in the import text test. Only not_a_theme clears
  // it; that outcome carries no system error, so the system text stays empty.
  const bool file_error = result.what != theme_import_result::outcome::not_a_theme;
  const std::u16string system = file_error ? tess::utf8_to_utf16(result.error.message()) : std::u16string();
  return formatted(vorn::settings::detail::catalog_text(catalog, theme_import_error_id, import_english),
                   import_english, std::u16string_view(system), hresult_of(result.error), file_error);
}

namespace {
class standalone_theme_site : public vorn::com::details::object<standalone_theme_site, theme_site_impl> {};
}  // namespace

vorn::com::details::com_ptr<IThemeSite> make_standalone_theme_site() {
  auto site = vorn::com::details::make_value<standalone_theme_site>();
  return vorn::com::details::com_ptr<IThemeSite>(site.get());
}

std::string theme_text(IThemeSite& site) {
  std::string text;
  site.save_colors(std::make_shared<vorn::nsm::details::json::json>(text));
  return text;
}

std::error_code export_theme_file(IThemeSite& site, const std::filesystem::path& path) {
  // The temporary string lives until the end of this full expression, so the view stays valid for
  // the whole write.
  return tess::write_file_atomically(path, std::string_view(theme_text(site)));
}

bool import_theme_text(IThemeSite& site, std::string_view text) {
  return site.load_colors(std::make_shared<vorn::nsm::details::json::json>(text));
}

theme_import_result import_theme_file(IThemeSite& site, const std::filesystem::path& path) {
  using outcome = theme_import_result::outcome;
  // Non-blocking, so a FIFO or device named by the user cannot hang the page.
  const tess::unique_fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return {outcome::open_failed, last_error()};
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return {outcome::read_failed, last_error()};
  // A size of 65535 passes and 65536 is refused. Anything but a regular file is refused here as
  // well, because its st_size does not tell how much a read would yield; it shares the too_large
  // outcome but carries invalid_argument.
  if (!S_ISREG(info.st_mode) || std::uint64_t(info.st_size) >= theme_file_size_limit)
    return {outcome::too_large, std::make_error_code(S_ISREG(info.st_mode) ? std::errc::file_too_large
                                                                           : std::errc::invalid_argument)};
  // The buffer takes the size seen by fstat, so bytes appended to the file afterwards are not read
  // and the limit holds.
  std::string text(std::size_t(info.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(file.get(), text.data() + done, text.size() - done);
    // A signal interrupted the read before any data arrived; the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {outcome::read_failed, last_error()};
    if (n == 0) break;  // shrank meanwhile
    done += std::size_t(n);
  }
  // Cuts the unread zero bytes off when the file shrank, so that they do not reach the parser.
  text.resize(done);
  if (!import_theme_text(site, text)) return {outcome::not_a_theme, {}};
  return {outcome::loaded, {}};
}

}  // namespace vorn::theme
