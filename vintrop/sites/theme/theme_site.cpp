/*
 * Implements the theme site on top of one colour component, created with the object and kept for
 * its lifetime. Scheme operations copy between the component's current scheme and its named ones,
 * always by assignment into the current scheme, so pointers to its table and attached children
 * stay valid. Whatever replaces current colours ends with a refresh that recomputes the effective
 * ones. Saving and loading hand the component to a collection, and listing walks the fixed slots
 * before asking other components for theirs.
 */
#include <cstring>

#include "platform/base/utf.hpp"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace vorn::theme {

using namespace vorn::nsm::details;

namespace {

// The colours are the store's top value: one present record without a name.
constexpr std::uint32_t colors_tag = std::uint32_t(kind_present);

std::string key_of(std::u16string_view name) { return tess::utf16_to_utf8(name); }

// Falls back to the English text both when there is no catalogue and when the catalogue lacks the
// key, which it signals by throwing.
std::u16string title_of(const vorn::string_catalog* catalog, const std::string& key,
                        std::string_view english) {
  if (catalog) {
    try {
      return std::u16string(lookup_source_text_utf8(*catalog, key).text);
    } catch (const vorn::no_string_exception&) {
    }
  }
  return tess::utf8_to_utf16(english);
}

}  // namespace

theme_site_impl::theme_site_impl() : component_(details::create_color_component()) {}

details::color_component& theme_site_impl::colors() noexcept {
  return record_of<details::color_component>(*component_);
}

details::color_table* theme_site_impl::current_colors() { return &colors().current.main_colors; }

// Callers that edit entries through current_colors() bypass this, so their effective colours stay
// stale until a refresh.
void theme_site_impl::refresh() { refresh_system_colors(current_colors(), theming_mode_); }

void theme_site_impl::save_scheme(std::u16string name) {
  auto& c = colors();
  // A new name is copy-constructed, cloning the children. An existing one is assigned, so children
  // it holds under names the current scheme lacks stay in it.
  auto [it, inserted] = c.schemes.try_emplace(key_of(name), c.current);
  if (!inserted) it->second = c.current;
}

bool theme_site_impl::select_scheme(std::u16string_view name) {
  auto& c = colors();
  auto it = c.schemes.find(key_of(name));
  if (it == c.schemes.end()) return false;
  // Attached children the scheme does not know keep their present values, because assignment
  // leaves other names alone.
  c.current = it->second;
  refresh();
  return true;
}

bool theme_site_impl::delete_scheme(std::u16string_view name) {
  return colors().schemes.erase(key_of(name)) != 0;
}

std::vector<std::u16string> theme_site_impl::scheme_names() {
  std::vector<std::u16string> names;
  for (const auto& [name, scheme] : colors().schemes) names.push_back(tess::utf8_to_utf16(name));
  return names;
}

void theme_site_impl::reset_colors() {
  colors().current.reset();
  refresh();
}

void theme_site_impl::save_colors(collection_ptr collection) {
  writer_context ctx(std::move(collection));
  if (ctx.caps().raw) {
    // A whole record as one block: the component's own text form (it holds maps and children,
    // which have no meaningful bytes of their own).
    std::string text;
    {
      // The inner scope destroys this writer before the text is read for the raw block.
      writer_context inner(std::make_shared<json::json>(text));
      // Unset colours are written as null here, so loading the block also clears colours that are
      // set in the target.
      colors().write(inner, {}, colors_tag, false);
    }
    ctx->write_raw({}, colors_tag | kind_object,
                   {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return;
  }
  colors().write(ctx, {}, colors_tag, ctx.caps().omit_defaults);
}

bool theme_site_impl::load_colors(collection_ptr collection) {
  // Read into a copy and take it only when the whole load succeeds, so a bad file changes
  // nothing. The copy's current scheme is assigned, so attached children keep their identity.
  const com_ptr<IComponent> copy = component_->clone();
  auto& loaded = record_of<details::color_component>(*copy);
  try {
    reader_context ctx(std::move(collection), 0);
    const member_header top = ctx->next_member(true);
    // Returns before the assignments, so no refresh happens either.
    if (is_end(top.kind)) return true;  // an empty store holds nothing to change
    if (!(top.kind & kind_object)) raise_load_exception(ctx, u"Object expected");
    loaded.read(ctx);
  } catch (const load_exception&) {
    return false;
  }
  auto& c = colors();
  c.current = loaded.current;
  // The clone began with the existing schemes, so this keeps those the load did not touch.
  c.schemes = loaded.schemes;
  refresh();
  return true;
}

std::vector<color_group> theme_site_impl::enumerate_all_colors(const vorn::string_catalog* catalog) {
  std::vector<color_group> groups;
  extra_color_sinks sinks;
  sinks.add_group = [&](std::string_view key, std::u16string_view title) {
    groups.push_back({std::string(key), std::u16string(title), {}});
  };
  sinks.add_color = [&](details::color_entry& color, std::u16string_view title) {
    // A colour offered before any group has nowhere to go and is dropped.
    if (groups.empty()) return;
    groups.back().entries.push_back({std::u16string(title), &color, color, false});
  };
  details::color_table& table = *current_colors();
  int group = -1;
  for (const auto& slot : details::color_slots()) {
    const std::string group_key = "clr." + std::string(details::color_groups[slot.group].name);
    // Opens a group whenever the slot's group number changes, starting from -1 for the first.
    // Slots of one group must therefore be adjacent, or the group would be listed twice.
    if (slot.group != group) {
      group = slot.group;
      sinks.add_group(group_key, title_of(catalog, group_key, details::color_groups[group].title));
    }
    // For example "clr.default_colors.background".
    const std::string key = group_key + "." + std::string(slot.path);
    sinks.add_color(slot.in(table), title_of(catalog, key, slot.text));
  }
  if (auto* services = vorn::services::process_services)
    services->query_service(extra_color_groups, &sinks, nullptr);
  return groups;
}

}  // namespace vorn::theme
