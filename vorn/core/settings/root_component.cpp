#include "vorn/core/settings/root_component.hpp"

#include <algorithm>
#include <vector>

#include "vorn/core/settings/nsm/component_io.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace vorn::settings {

using namespace vorn::nsm::details;

namespace {

constexpr std::int64_t ticks_per_day = 864000000000LL;

constexpr auto root_members =
    make_member_set<11>({"locationType", "externalFile", "language", "promo", "main_window", "shortcuts",
                         "tempFolderOverride", "version", "themingMode", "lastCfuCheck", "items"});
constexpr auto language_members = make_member_set<2>({"currentLanguage", "languagePackFolder"});
constexpr auto promo_members = make_member_set<3>({"title", "url", "expiresOn"});
constexpr auto window_members = make_member_set<2>({"position", "settings_window"});
constexpr auto placement_members = make_member_set<2>({"showCmd", "rcNormalPosition"});
constexpr auto rect_members = make_member_set<4>({"left", "top", "right", "bottom"});

// Item kinds ride in the member version: 0 folder, 1 component.
constexpr std::uint32_t component_version = 1;

std::unique_ptr<items_map> copy_items(const items_map* from);

settings_item copy_item(const settings_item& from) {
  settings_item to;
  if (auto* c = std::get_if<com_ptr<IComponent>>(&from.value)) {
    to.value = *c ? (*c)->clone() : com_ptr<IComponent>();
  } else {
    to.value = settings_item::folder{copy_items(std::get<settings_item::folder>(from.value).items.get())};
  }
  return to;
}

std::unique_ptr<items_map> copy_items(const items_map* from) {
  if (!from) return nullptr;
  auto to = std::make_unique<items_map>();
  for (const auto& [name, item] : *from) to->emplace(name, copy_item(item));
  return to;
}

// ---- writing --------------------------------------------------------------------------------

void write_rect(writer_context& ctx, std::string_view name, const RECT& r, bool changed_only) {
  object_scope obj(ctx, name, 0x80 | kind_object, 4);
  const LONG values[4] = {r.left, r.top, r.right, r.bottom};
  const char* names[4] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i)
    if (!changed_only || values[i] != 0) ctx->write_int64(names[i], 0x82, values[i]);
}

void write_items(writer_context& ctx, std::string_view name, std::uint32_t tag, const items_map* items) {
  if (!items) {
    ctx->write_null(name, tag);
    return;
  }
  object_scope obj(ctx, name, tag | kind_object, std::int32_t(items->size()));
  // In name order, so that equal trees give equal texts whatever their insertion order.
  std::vector<const items_map::value_type*> sorted;
  sorted.reserve(items->size());
  for (const auto& entry : *items) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : sorted) {
    const auto& [item_name, item] = *entry;
    const std::string_view key = stored_key(item_name);
    if (auto* c = std::get_if<com_ptr<IComponent>>(&item.value))
      write_component_member(ctx, key, with_version(0x80, component_version), *c);
    else
      write_items(ctx, key, 0x80, std::get<settings_item::folder>(item.value).items.get());
  }
}

void write_window(writer_context& ctx, const window_record& w, bool changed_only) {
  object_scope obj(ctx, "main_window", 0x80 | kind_object, 2);
  if (w.position) {
    object_scope pos(ctx, "position", 0x80 | kind_object, 2);
    if (!changed_only || w.position->showCmd != 0) ctx->write_uint64("showCmd", 0x82, w.position->showCmd);
    write_rect(ctx, "rcNormalPosition", w.position->rcNormalPosition, changed_only);
  } else if (!changed_only) {
    ctx->write_null("position", 0x80);
  }
  if (w.settings_window)
    write_rect(ctx, "settings_window", *w.settings_window, changed_only);
  else if (!changed_only)
    ctx->write_null("settings_window", 0x80);
}

// ---- reading --------------------------------------------------------------------------------

void read_rect(reader_context& ctx, RECT& r) {
  read_struct(ctx, rect_members, [&](std::size_t i, const member_header& h) {
    std::int32_t v = 0;
    read_member(ctx, h, v);
    (i == 0 ? r.left : i == 1 ? r.top : i == 2 ? r.right : r.bottom) = v;
  });
}

// An optional record: a present member is read into it (made zeroed first when absent or in
// replace mode); a null member empties it only in replace mode.
template <class T, class Read>
void read_optional(reader_context& ctx, const member_header& h, std::optional<T>& slot, Read&& read) {
  if (!(h.kind & kind_present)) {
    if (ctx.replace()) slot.reset();
    return;
  }
  expect_kind(ctx, h, kind_object);
  if (!slot || ctx.replace()) slot.emplace();
  read(*slot);
}

void read_items(reader_context& ctx, std::unique_ptr<items_map>& items);

void read_item(reader_context& ctx, const member_header& h, settings_item& item, bool fresh) {
  if (version_of(h.kind) != 0) {
    if (fresh || !item.is_component()) item.value = com_ptr<IComponent>();
    read_component_value(ctx, h, std::get<com_ptr<IComponent>>(item.value));
    return;
  }
  if (fresh || item.is_component()) item.value = settings_item::folder{};
  auto& folder = std::get<settings_item::folder>(item.value);
  if (!(h.kind & kind_present)) {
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
    const bool fresh = it == items->end() || ctx.replace();
    if (it == items->end()) it = items->emplace(std::move(name), settings_item{}).first;
    const bool kind_matches = (version_of(h.kind) != 0) == it->second.is_component();
    read_item(ctx, h, it->second, fresh || !kind_matches);
  });
}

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
    path.remove_prefix(slash + 1);
  }
  return nullptr;
}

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
  o.externalFile.clear();
  o.language = {};
  o.tempFolderOverride.clear();
}

root_component& root_component::operator=(root_component&& o) noexcept {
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
  if (settings_item* item = walk(items.get(), path, true)) item->value = std::move(component);
}

com_ptr<IComponent> root_component::find_item(std::string_view path) const {
  settings_item* item = walk(items.get(), path, false);
  if (!item || !item->is_component()) return {};
  return *item->component();
}

void root_component::write_members(writer_context& ctx) const {
  ctx->write_int64("locationType", 0x82, locationType);
  ctx->write_string("externalFile", 0x84, externalFile);
  {
    object_scope obj(ctx, "language", 0x80 | kind_object, 2);
    ctx->write_string("currentLanguage", 0x84, language.currentLanguage);
    ctx->write_string("languagePackFolder", 0x84, language.languagePackFolder);
  }
  if (promo) {
    object_scope obj(ctx, "promo", 0x80 | kind_object, 3);
    ctx->write_string("title", 0x84, promo->title);
    ctx->write_string("url", 0x84, promo->url);
    ctx->write_time("expiresOn", 0x180, promo->expiresOn * ticks_per_day);
  } else {
    ctx->write_null("promo", 0x80);
  }
  write_window(ctx, main_window, false);
  write_component_member(ctx, "shortcuts", 0x80, shortcuts);
  ctx->write_string("tempFolderOverride", 0x84, tempFolderOverride);
  ctx->write_uint64("version", 0x82, version);
  ctx->write_int64("themingMode", 0x82, themingMode);
  ctx->write_time("lastCfuCheck", 0x180, lastCfuCheck);
  write_items(ctx, "items", 0x80, items.get());
}

void root_component::write_members_changed(writer_context& ctx) const {
  const root_component d;
  if (locationType != d.locationType) ctx->write_int64("locationType", 0x82, locationType);
  if (externalFile != d.externalFile) ctx->write_string("externalFile", 0x84, externalFile);
  {
    object_scope obj(ctx, "language", 0x80 | kind_object, 2);
    if (!language.currentLanguage.empty()) ctx->write_string("currentLanguage", 0x84, language.currentLanguage);
    if (!language.languagePackFolder.empty())
      ctx->write_string("languagePackFolder", 0x84, language.languagePackFolder);
  }
  if (promo) {
    object_scope obj(ctx, "promo", 0x80 | kind_object, 3);
    if (!promo->title.empty()) ctx->write_string("title", 0x84, promo->title);
    if (!promo->url.empty()) ctx->write_string("url", 0x84, promo->url);
    ctx->write_time("expiresOn", 0x180, promo->expiresOn * ticks_per_day);
  }
  write_window(ctx, main_window, true);
  write_component_member(ctx, "shortcuts", 0x80, shortcuts);
  if (tempFolderOverride != d.tempFolderOverride) ctx->write_string("tempFolderOverride", 0x84, tempFolderOverride);
  if (version != d.version) ctx->write_uint64("version", 0x82, version);
  if (themingMode != d.themingMode) ctx->write_int64("themingMode", 0x82, themingMode);
  ctx->write_time("lastCfuCheck", 0x180, lastCfuCheck);
  if (items) write_items(ctx, "items", 0x80, items.get());
}

void root_component::read_members(reader_context& ctx) {
  read_struct(ctx, root_members, [&](std::size_t i, const member_header& h) {
    switch (i) {
      case 0: read_member(ctx, h, locationType); break;
      case 1: read_member(ctx, h, externalFile); break;
      case 2:
        expect_kind(ctx, h, kind_object);
        read_struct(ctx, language_members, [&](std::size_t k, const member_header& m) {
          read_member(ctx, m, k == 0 ? language.currentLanguage : language.languagePackFolder);
        });
        break;
      case 3:
        read_optional(ctx, h, promo, [&](promo_record& p) {
          read_struct(ctx, promo_members, [&](std::size_t k, const member_header& m) {
            if (k == 2) {
              time_point t = std::int64_t(p.expiresOn) * ticks_per_day;
              read_time_member(ctx, m, t);
              p.expiresOn = std::int32_t(t / ticks_per_day);
            } else {
              read_member(ctx, m, k == 0 ? p.title : p.url);
            }
          });
        });
        break;
      case 4:
        expect_kind(ctx, h, kind_object);
        read_struct(ctx, window_members, [&](std::size_t k, const member_header& m) {
          if (k == 0) {
            read_optional(ctx, m, main_window.position, [&](window_placement_record& p) {
              read_struct(ctx, placement_members, [&](std::size_t j, const member_header& pm) {
                if (j == 0) {
                  read_member(ctx, pm, p.showCmd);
                } else {
                  expect_kind(ctx, pm, kind_object);
                  read_rect(ctx, p.rcNormalPosition);
                }
              });
            });
          } else {
            read_optional(ctx, m, main_window.settings_window, [&](RECT& r) { read_rect(ctx, r); });
          }
        });
        break;
      case 5: read_component_value(ctx, h, shortcuts); break;
      case 6: read_member(ctx, h, tempFolderOverride); break;
      case 7: read_member(ctx, h, version); break;
      case 8: read_member(ctx, h, themingMode); break;
      case 9: read_time_member(ctx, h, lastCfuCheck); break;
      default:
        if (!(h.kind & kind_present)) {
          if (ctx.replace()) items.reset();
          break;
        }
        expect_kind(ctx, h, kind_object);
        read_items(ctx, items);
        break;
    }
  });
}

void read_root_settings(reader_context& ctx, root_component& root) {
  const member_header top = ctx->next_member(true);
  expect_kind(ctx, top, kind_object);
  root.read_members(ctx);
}

void write_root_settings(writer_context& ctx, const root_component& root) {
  object_scope obj(ctx, {}, 0x90, root_component::member_count, 0);
  if (ctx.caps().omit_defaults)
    root.write_members_changed(ctx);
  else
    root.write_members(ctx);
}

void load_root_settings(collection_ptr collection, root_component& root, std::uint32_t load_flags) {
  reader_context ctx(std::move(collection), load_flags);
  read_root_settings(ctx, root);
}

void save_root_settings(collection_ptr collection, const root_component& root) {
  writer_context ctx(std::move(collection));
  write_root_settings(ctx, root);
}

void load_settings_from_json(std::string_view text, root_component& root, std::uint32_t load_flags) {
  load_root_settings(std::make_shared<json::json>(text), root, load_flags);
}

std::string save_settings_to_json(const root_component& root) {
  std::string out;
  save_root_settings(std::make_shared<json::json>(out), root);
  return out;
}

}  // namespace vorn::settings
