/*
 * Collects the corrections of string catalogs as XML blocks and writes them to one time-stamped
 * file. Each catalog builds its own block and adds the blocks its children have left with it; a
 * catalog with a parent passes the sum up, and one without a parent writes the file. A child must
 * therefore be exported before its parent, or its block misses the file. Access to the corrections
 * and to the collected blocks is guarded by the lock of the catalog that owns them.
 */
#include "vorn/core/text/corrections.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/base/utf.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/text/format.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn {
namespace {

using namespace ts_printf::literals;

// A catalog without a file name counts as the program itself, whose path comes from
// /proc/self/exe. If that link cannot be read, the name stays empty.
std::string module_file_name(const string_catalog& catalog) {
  std::string path = catalog.module_file_name;
  if (path.empty()) {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Counts steps of 100 nanoseconds, the unit the time conversion expects: 10000000 of them make one
// second.
std::int64_t now_ticks() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// Writes the file next to its final name, then renames it into place.
void write_file(const std::filesystem::path& path, const std::string& content) {
  // The temporary file lies in the same directory, so the rename stays within one file system and
  // readers see no half-written file under the final name.
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(content.data(), std::streamsize(content.size()));
    // Buffered bytes are pushed out here, so that the test below also sees errors that appear only
    // on writing.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace

std::u16string escape_correction_text(std::u16string_view text) {
  static constexpr char16_t hex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        // XML 1.0 does not admit these characters, not even as numeric entities, hence the
        // backslash form.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
          out += u"\\x";
          // Only 0xFFFE and 0xFFFF need four digits: 0xFFFE gives "\xFFFE", while 0x01 gives
          // "\x01".
          if (c > 0xFF) out += {hex[c >> 12], hex[(c >> 8) & 0xF]};
          out += {hex[(c >> 4) & 0xF], hex[c & 0xF]};
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string corrections_module_block(const string_catalog& catalog) {
  std::string body;
  std::unique_lock guard(catalog.lock);
  if (catalog.corrections.empty()) return body;
  body += "  <Module name=\"";
  // The escaping works on UTF-16, so the name is converted there and back.
  body += tess::utf16_to_utf8(escape_correction_text(tess::utf8_to_utf16(module_file_name(catalog))));
  body += "\">\r\n";
  std::u16string line;
  for (const auto& [source, correction] : catalog.corrections) {
    line.clear();
    ts_printf::format(line, u"    <String id=\"{}\" value=\"{}\"/>\r\n"_tsf, escape_correction_text(source),
                      escape_correction_text(correction.text));
    body += tess::utf16_to_utf8(line);
  }
  body += "  </Module>\r\n";
  return body;
}

namespace {

void write_corrections(string_catalog& catalog) {
  if (!catalog.corrections_active.load()) return;
  std::string body = corrections_module_block(catalog);
  {
    // Taken only now, after corrections_module_block has released the same lock.
    std::unique_lock guard(catalog.lock);
    for (const std::string& block : catalog.collected_module_blocks) body += block;
  }
  if (body.empty()) return;
  if (string_catalog* parent = catalog.parent_catalog) {
    // The catalog's own lock is already released, so the two locks are not held together here.
    std::unique_lock guard(parent->lock);
    parent->collected_module_blocks.push_back(std::move(body));
    return;
  }
  const std::u16string name =
      ts_printf::format(u"{0}.{1t(%Y%m%d-%H%M%S)}.xml"_tsf, catalog.corrections_file_prefix,
                        ts_printf::time_ticks{now_ticks()});
  write_file(std::filesystem::path(tess::utf16_to_utf8(name)),
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Corrections>\r\n" + body + "</Corrections>\r\n");
}

}  // namespace

// The export never disturbs the catalog's destruction: a failure is only reported.
void export_corrections(string_catalog& catalog) noexcept {
  vorn::report_boundary([&] { write_corrections(catalog); },
                        [](std::exception_ptr error) { report_to_stderr("corrections export", error); });
}

}  // namespace vorn
