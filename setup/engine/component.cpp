// Reading components.
#include "setup/engine/component.hpp"

#include "quarn/error.hpp"

namespace setup {
namespace {

constexpr HRESULT not_found = HRESULT_FROM_WIN32(1168);  // 0x80070490

// The values of "<letter>1", "<letter>2", … up to the first absent or empty one.
std::vector<std::u16string_view> numbered(const ini_file::section& s, char16_t letter) {
  // Numbering must be without gaps: with f1, f2 and f4 present, f4 is not read.
  std::vector<std::u16string_view> values;
  for (unsigned i = 1;; ++i) {
    std::u16string key(1, letter);
    for (char c : std::to_string(i)) key.push_back(char16_t(c));
    const auto v = s.get(key);
    if (v.empty()) break;
    values.push_back(v);
  }
  return values;
}

// [source "?"] target "*" flags ["*" six skipped characters, appid].
std::optional<component_file> parse_file(std::u16string_view v) {
  // For example "a.dll?b.dll*5*123456app" gives source "a.dll", target "b.dll", flags 5 and appid
  // "app". Without "?" the one name serves as source and target. An entry without "*" yields
  // nothing, and read() passes over it.
  const auto star = v.find(u'*');
  if (star == std::u16string_view::npos) return std::nullopt;
  component_file f;
  std::u16string_view names = v.substr(0, star);
  if (const auto q = names.find(u'?'); q != std::u16string_view::npos) {
    f.source = names.substr(0, q);
    f.target = names.substr(q + 1);
  } else {
    f.source = f.target = names;
  }
  std::u16string_view rest = v.substr(star + 1);
  f.flags = leading_number(rest);
  if (const auto second = rest.find(u'*'); second != std::u16string_view::npos) {
    std::u16string_view tail = rest.substr(second + 1);
    // Exactly six characters are allowed and leave the appid empty; fewer make the whole component
    // fail.
    if (tail.size() < 6) quarn::details::throw_hresult(E_INVALIDARG);
    f.appid = tail.substr(6);
  }
  return f;
}

// The flag is optional: "x" and "x*0" leave it false, "x*1" sets it.
component_path parse_path(std::u16string_view v) {
  const auto star = v.find(u'*');
  if (star == std::u16string_view::npos) return {std::u16string(v), false};
  return {std::u16string(v.substr(0, star)), leading_number(v.substr(star + 1)) != 0};
}

}  // namespace

// A missing section throws, while one that exists but is meant for another platform or system
// version returns nothing, so callers can tell a broken package from a component to skip.
std::optional<component_t> component_t::read(const ini_file& config, std::u16string_view name,
                                             tess::os_version os) {
  const auto* s = config.find(u"Component_" + std::u16string(name));
  if (!s) quarn::details::throw_hresult(not_found);
  if (s->get(u"platform") == u"x86") return std::nullopt;
  // Version 10.0 becomes 1000, and with build 19045 the full number is 1000 * 100000 + 19045 =
  // 100019045. The bounds in the section have to be written in the same form.
  const std::uint32_t short_version = os.major * 100 + os.minor;
  const std::uint32_t full_version = short_version * 100000u + os.build;
  const auto minv = s->get_number(u"minosver"), maxv = s->get_number(u"maxosver");
  const auto minf = s->get_number(u"minosver-full"), maxf = s->get_number(u"maxosver-full");
  // Bounds are inclusive, and a bound of 0 sets no limit.
  if ((minv && short_version < minv) || (maxv && short_version > maxv) || (minf && full_version < minf) ||
      (maxf && full_version > maxf))
    return std::nullopt;

  component_t c;
  c.name = name;
  c.conditions = s->get_vector(u"condition");
  std::uint64_t size = 0;
  // Reads up to the first character that is not a digit, so "1024 KB" gives 1024 and text without
  // leading digits gives 0.
  for (char16_t ch : s->get(u"sizex64")) {
    if (ch < u'0' || ch > u'9') break;
    size = size * 10 + std::uint64_t(ch - u'0');
  }
  c.size = size;
  for (auto v : numbered(*s, u'f'))
    if (auto f = parse_file(v)) c.files.push_back(std::move(*f));
  for (auto v : numbered(*s, u'l')) {
    const auto star = v.find(u'*');
    // A link without a target is skipped, not an error; any further "*" stays part of the target.
    if (star == std::u16string_view::npos) continue;
    c.links.push_back({std::u16string(v.substr(0, star)), std::u16string(v.substr(star + 1))});
  }
  for (auto v : numbered(*s, u'd')) c.folders.push_back(parse_path(v));
  for (auto v : numbered(*s, u'r')) c.scripts.push_back(parse_path(v));
  c.version = parse_version(s->get(u"version"));
  if (!c.version.fits_packed()) quarn::details::throw_hresult(E_INVALIDARG);
  // The default applies only when the key is absent; a key that is there is taken as it stands.
  c.install_dir = s->has(u"InstallDir") ? std::u16string(s->get(u"InstallDir")) : u"$(INSTALLDIR)";
  for (const auto& shortcut : s->get_vector(u"shortcuts")) {
    // The section name joins component and shortcut, as in "Shortcut_main_app", so two components
    // can use the same shortcut name with different settings.
    const auto* sc = config.find(u"Shortcut_" + c.name + u"_" + shortcut);
    if (!sc) quarn::details::throw_hresult(not_found);
    component_shortcut r;
    r.name = shortcut;
    r.location = sc->get(u"location");
    r.description = sc->get(u"description");
    r.iconfile = sc->get(u"iconfile");
    r.arguments = sc->get(u"arguments");
    r.workingdir = sc->get(u"workingdir");
    r.target = sc->get(u"target");
    // Only the exact text "yes" turns this on.
    r.advertise = sc->get(u"advertise") == u"yes";
    r.iconindex = sc->get_number(u"iconindex");
    c.shortcuts.push_back(std::move(r));
  }
  return c;
}

}  // namespace setup
