/*
 * Copies, loads and saves the top settings record with its tree of named items. Constant tables
 * pair each stored member with a writer and a reader; root_component hands itself and root_fields
 * to the generic record functions, and items_field recurses through the folders with write_items
 * and read_items. The JSON functions wrap text in a collection, the load and save functions wrap
 * that in a context, and the reader context's replace() decides whether the tree is replaced or
 * merged into. A new stored member needs a table entry, a higher member_count, and a line in the
 * copy and move operations.
 */
#include "vorn/core/settings/root_component.hpp"

#include <algorithm>
#include <vector>

#include "platform/base/time.hpp"
#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"
#include "vorn/core/settings/record_fields.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

namespace {

// Item kinds ride in the member version: 0 folder, 1 component.
constexpr std::uint32_t component_version = 1;

std::unique_ptr<items_map> copy_items(const items_map* from);

settings_item copy_item(const settings_item& from) {
  settings_item to;
  // A null component still has to be assigned: a default settings_item is a folder, so skipping it
  // would change the entry's kind.
  if (auto* c = std::get_if<com_ptr<IComponent>>(&from.value)) {
    to.value = *c ? (*c)->clone() : com_ptr<IComponent>();
  } else {
    to.value = settings_item::folder{copy_items(std::get<settings_item::folder>(from.value).items.get())};
  }
  return to;
}

std::unique_ptr<items_map> copy_items(const items_map* from) {
  // Null and empty maps stay distinct, because write_items stores the first as null and the second
  // as an object without members.
  if (!from) return nullptr;
  auto to = std::make_unique<items_map>();
  for (const auto& [name, item] : *from) to->emplace(name, copy_item(item));
  return to;
}

// ---- writing --------------------------------------------------------------------------------

void write_items(writer_context& ctx, std::string_view name, std::uint32_t tag, const items_map* items) {
  if (!items) {
    ctx->write_null(name, tag);
    return;
  }
  object_scope obj(ctx, name, tag | kind_object, std::int32_t(items->size()));
  // In name order, so that equal trees give equal texts whatever their insertion order.
  std::vector<const items_map::value_type*> sorted;
  // Pointers are sorted because the entries own their folders through unique_ptr and cannot be
  // copied. The order is that of the names in memory, before stored_key is applied.
  sorted.reserve(items->size());
  for (const auto& entry : *items) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : sorted) {
    const auto& [item_name, item] = *entry;
    const std::string_view key = stored_key(item_name);
    if (auto* c = std::get_if<com_ptr<IComponent>>(&item.value))
      write_component_member(ctx, key, with_version(details::tag_value, component_version), *c);
    else
      write_items(ctx, key, details::tag_value, std::get<settings_item::folder>(item.value).items.get());
  }
}

// ---- reading --------------------------------------------------------------------------------

void read_items(reader_context& ctx, std::unique_ptr<items_map>& items);

// The header's version picks the kind. With fresh set, nothing the item held survives; otherwise
// the existing component or folder is passed on and the input is read into it. The resets also
// guarantee that each std::get finds its alternative, as it throws on the other one.
void read_item(reader_context& ctx, const member_header& h, settings_item& item, bool fresh) {
  if (version_of(h.kind) != 0) {
    if (fresh || !item.is_component()) item.value = com_ptr<IComponent>();
    read_component_value(ctx, h, std::get<com_ptr<IComponent>>(item.value));
    return;
  }
  if (fresh || item.is_component()) item.value = settings_item::folder{};
  auto& folder = std::get<settings_item::folder>(item.value);
  if (!(h.kind & kind_present)) {
    // In a merge, a null folder in the input leaves the existing entries as they are.
    if (ctx.replace() || fresh) folder.items.reset();
    return;
  }
  expect_kind(ctx, h, kind_object);
  read_items(ctx, folder.items);
}

void read_items(reader_context& ctx, std::unique_ptr<items_map>& items) {
  if (!items)
    items = std::make_unique<items_map>();
  else if (ctx.replace())
    items->clear();
  read_object_members(ctx, [&](const member_header& h) {
    std::string name(loaded_key(h.name));
    auto it = items->find(name);
    // A name may occur twice in the input. When replacing, the second occurrence finds the entry
    // made by the first, counts as fresh and wins whole; when merging, it is read into the first.
    const bool fresh = it == items->end() || ctx.replace();
    if (it == items->end()) it = items->emplace(std::move(name), settings_item{}).first;
    const bool kind_matches = (version_of(h.kind) != 0) == it->second.is_component();
    read_item(ctx, h, it->second, fresh || !kind_matches);
  });
}

// Follows the path one segment at a time and returns the item at the last one. For "a/b" with
// create on an empty map, "a" is added as a folder and given a map, then "b" is added there as an
// empty component slot and returned. Without create nothing changes and a gap gives null. The
// pointer survives later insertions, since unordered_map does not move its elements, but not the
// removal of the entry or of a folder above it.
settings_item* walk(items_map* map, std::string_view path, bool create) {
  settings_item* item = nullptr;
  while (map) {
    const std::size_t slash = path.find('/');
    const std::string part(path.substr(0, slash));
    auto it = map->find(part);
    const bool last = slash == path.npos;
    if (it == map->end()) {
      if (!create) return nullptr;
      it = map->emplace(part, settings_item{}).first;
      if (last) it->second.value = com_ptr<IComponent>();
    }
    item = &it->second;
    if (last) return item;
    if (item->is_component()) {
      if (!create) return nullptr;
      item->value = settings_item::folder{};
    }
    auto& folder = std::get<settings_item::folder>(item->value);
    if (!folder.items) {
      if (!create) return nullptr;
      folder.items = std::make_unique<items_map>();
    }
    map = folder.items.get();
    // Reached only when a slash was found; npos + 1 would wrap to 0 and repeat the same segment
    // forever.
    path.remove_prefix(slash + 1);
  }
  return nullptr;
}

// ---- the member tables ----------------------------------------------------------------------

using details::field;
using details::object_field;
using details::omit;
using details::optional_field;
using details::tag_number;
using details::tag_string;
using details::tag_time;
using details::tag_value;

constexpr details::record_table<language_record, 2> language_fields{{
    field<&language_record::currentLanguage, tag_string>("currentLanguage"),
    field<&language_record::languagePackFolder, tag_string>("languagePackFolder"),
}};

// "expiresOn": whole days, stored as a date-time (always written).
constexpr details::record_field<promo_record> expires_on_field{
    "expiresOn",
    [](writer_context& ctx, std::string_view n, const promo_record& p, const promo_record*) {
      ctx->write_time(n, tag_time, p.expiresOn * tess::ticks_per_day);
    },
    [](reader_context& ctx, const member_header& h, promo_record& p) {
      // Starting from the current day keeps expiresOn if the read leaves t alone. The division
      // drops the time of day, so day 10 at 18:00 loads as day 10. It rounds towards zero: noon on
      // 1969-12-31 loads as day 0, not -1.
      time_point t = std::int64_t(p.expiresOn) * tess::ticks_per_day;
      read_time_member(ctx, h, t);
      p.expiresOn = std::int32_t(t / tess::ticks_per_day);
    }};

constexpr details::record_table<promo_record, 3> promo_fields{{
    field<&promo_record::title, tag_string>("title"),
    field<&promo_record::url, tag_string>("url"),
    expires_on_field,
}};

constexpr details::record_table<RECT, 4> rect_fields{{
    field<&RECT::left, tag_number>("left"),
    field<&RECT::top, tag_number>("top"),
    field<&RECT::right, tag_number>("right"),
    field<&RECT::bottom, tag_number>("bottom"),
}};

constexpr details::record_table<window_placement_record, 2> placement_fields{{
    field<&window_placement_record::showCmd, tag_number>("showCmd"),
    object_field<&window_placement_record::rcNormalPosition, rect_fields>("rcNormalPosition"),
}};

constexpr details::record_table<window_record, 2> window_fields{{
    optional_field<&window_record::position, placement_fields>("position"),
    optional_field<&window_record::settings_window, rect_fields>("settings_window"),
}};

// "items": the item tree; null when there is none (left out where defaults are omitted).
constexpr details::record_field<root_component> items_field{
    "items",
    [](writer_context& ctx, std::string_view n, const root_component& r, const root_component* d) {
      // Only a null tree is left out; an empty map is written as an empty object and loads as an
      // empty map again.
      if (d && !r.items) return;
      write_items(ctx, n, tag_value, r.items.get());
    },
    [](reader_context& ctx, const member_header& h, root_component& r) {
      if (!(h.kind & kind_present)) {
        if (ctx.replace()) r.items.reset();
        return;
      }
      expect_kind(ctx, h, kind_object);
      read_items(ctx, r.items);
    }};

// member_count sizes this table and is also the count write_root_settings announces, so the two
// must change together. dont_save has no entry and is therefore neither written nor read.
constexpr details::record_table<root_component, root_component::member_count> root_fields{{
    field<&root_component::locationType, tag_number>("locationType"),
    field<&root_component::externalFile, tag_string>("externalFile"),
    object_field<&root_component::language, language_fields>("language"),
    optional_field<&root_component::promo, promo_fields>("promo"),
    object_field<&root_component::main_window, window_fields>("main_window"),
    details::component_field<&root_component::shortcuts, tag_value>("shortcuts"),
    field<&root_component::tempFolderOverride, tag_string>("tempFolderOverride"),
    field<&root_component::version, tag_number>("version"),
    field<&root_component::themingMode, tag_number>("themingMode"),
    details::time_field<&root_component::lastCfuCheck, tag_time, omit::never>("lastCfuCheck"),
    items_field,
}};

}  // namespace

items_map* settings_item::items() noexcept {
  auto* f = std::get_if<folder>(&value);
  return f ? f->items.get() : nullptr;
}

com_ptr<IComponent>* settings_item::component() noexcept { return std::get_if<com_ptr<IComponent>>(&value); }

root_component::root_component(const root_component& o)
    : locationType(o.locationType),
      externalFile(o.externalFile),
      language(o.language),
      promo(o.promo),
      main_window(o.main_window),
      shortcuts(o.shortcuts ? o.shortcuts->clone() : com_ptr<IComponent>()),
      tempFolderOverride(o.tempFolderOverride),
      version(o.version),
      themingMode(o.themingMode),
      lastCfuCheck(o.lastCfuCheck),
      items(copy_items(o.items.get())),
      dont_save(o.dont_save) {}

root_component& root_component::operator=(const root_component& o) {
  // The copy is complete before the target changes, so a clone or allocation that throws leaves
  // the target as it was. The move then swaps the old shortcuts into the temporary, which lets go
  // of them at the end of the statement.
  if (this != &o) *this = root_component(o);
  return *this;
}

root_component::root_component(root_component&& o) noexcept
    : locationType(o.locationType),
      externalFile(std::move(o.externalFile)),
      language(std::move(o.language)),
      promo(std::move(o.promo)),
      main_window(o.main_window),
      shortcuts(std::move(o.shortcuts)),
      tempFolderOverride(std::move(o.tempFolderOverride)),
      version(o.version),
      themingMode(o.themingMode),
      lastCfuCheck(o.lastCfuCheck),
      items(std::move(o.items)),
      dont_save(o.dont_save) {
  // The standard leaves the content of a moved-from string unspecified, so these are emptied
  // explicitly.
  o.externalFile.clear();
  o.language = {};
  o.tempFolderOverride.clear();
}

root_component& root_component::operator=(root_component&& o) noexcept {
  // Without this test a self-move would clear its own strings and destroy its own items.
  if (this == &o) return *this;
  locationType = o.locationType;
  externalFile = std::move(o.externalFile);
  o.externalFile.clear();
  language = std::move(o.language);
  o.language = {};
  promo = std::move(o.promo);
  main_window = o.main_window;
  std::swap(shortcuts, o.shortcuts);
  tempFolderOverride = std::move(o.tempFolderOverride);
  o.tempFolderOverride.clear();
  version = o.version;
  themingMode = o.themingMode;
  lastCfuCheck = o.lastCfuCheck;
  items.reset();
  items = std::move(o.items);
  dont_save = o.dont_save;
  return *this;
}

void root_component::set_item(std::string_view path, com_ptr<IComponent> component) {
  if (!items) items = std::make_unique<items_map>();
  // With create set and a map given, walk always returns an item. Whatever it held is replaced,
  // even a folder with all its entries.
  if (settings_item* item = walk(items.get(), path, true)) item->value = std::move(component);
}

com_ptr<IComponent> root_component::find_item(std::string_view path) const {
  settings_item* item = walk(items.get(), path, false);
  // A missing path, a folder and an empty slot all give an empty pointer, so callers cannot tell
  // them apart.
  if (!item || !item->is_component()) return {};
  return *item->component();
}

void root_component::write_members(writer_context& ctx) const {
  details::write_record_members(ctx, *this, root_fields, nullptr);
}

void root_component::write_members_changed(writer_context& ctx) const {
  // The baseline is a default-constructed record, so changing a member's initializer in the class
  // also changes which values are left out.
  const root_component defaults;
  details::write_record_members(ctx, *this, root_fields, &defaults);
}

void root_component::read_members(reader_context& ctx) { details::read_record<root_fields>(ctx, *this); }

void read_root_settings(reader_context& ctx, root_component& root) {
  const member_header top = ctx->next_member(true);
  expect_kind(ctx, top, kind_object);
  root.read_members(ctx);
}

void write_root_settings(writer_context& ctx, const root_component& root) {
  // The full count is announced in both modes, so fewer members may follow where defaults are
  // omitted.
  object_scope obj(ctx, {}, details::tag_object, root_component::member_count, 0);
  if (ctx.caps().omit_defaults)
    root.write_members_changed(ctx);
  else
    root.write_members(ctx);
}

std::optional<load_exception> load_root_settings(collection_ptr collection, root_component& root,
                                                 std::uint32_t load_flags) {
  reader_context ctx(std::move(collection), load_flags);
  // Reading fills root in place: if it throws, members already read stay changed. A caller that
  // needs all or nothing can load into a temporary and move it over.
  read_root_settings(ctx, root);
  return ctx.first_skipped();
}

void save_root_settings(collection_ptr collection, const root_component& root) {
  writer_context ctx(std::move(collection));
  write_root_settings(ctx, root);
}

std::optional<load_exception> load_settings_from_json(std::string_view text, root_component& root,
                                                      std::uint32_t load_flags) {
  return load_root_settings(std::make_shared<json::json>(text), root, load_flags);
}

std::string save_settings_to_json(const root_component& root) {
  std::string out;
  // The collection writes its text into out, so out has to outlive it; the writer context is gone
  // before out is returned.
  save_root_settings(std::make_shared<json::json>(out), root);
  return out;
}

}  // namespace vorn::settings
