// vornhost manifest FILE: reads an update manifest and prints its record, one field a line:
// version, url, the promotion when present, then one "pack=" line per language pack
// (code|name|version|client version|url|number of credits). A read error exits with 2.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/utf.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/host/command.hpp"
#include "vorn/core/net/update_manifest.hpp"

namespace {

std::string dotted(std::uint32_t packed) {
  const vorn::version_parts v = vorn::split_version(packed);
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
         std::to_string(v.revision);
}

int run(const vornhost::args_t& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vornhost manifest FILE\n");
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  vorn::update_manifest m;
  const bool read = vorn::report_boundary(
      [&] {
        m = vorn::read_update_manifest(text.str());
        return true;
      },
      vornhost::reporter(args[0]), false);
  if (!read) return 2;
  const auto utf8 = [](const std::u16string& s) { return tess::utf16_to_utf8(s); };
  std::printf("version=%s\nurl=%s\n", dotted(m.version).c_str(), utf8(m.url).c_str());
  if (m.promo) {
    std::printf("promo.title=%s\npromo.url=%s\npromo.expires=%u\n", utf8(m.promo->title).c_str(),
                utf8(m.promo->url).c_str(), unsigned(m.promo->expires_on));
  }
  if (m.language_packs) {
    for (const vorn::language_entry& e : *m.language_packs) {
      std::printf("pack=%s|%s|%s|%s|%s|%zu\n", utf8(e.language_code).c_str(), utf8(e.display_name).c_str(),
                  dotted(e.version).c_str(), dotted(e.min_client_version).c_str(), utf8(e.location).c_str(),
                  e.credits.size());
    }
  }
  return 0;
}

vornhost::command_registration reg{{"manifest", "manifest FILE", &run}};

}  // namespace
