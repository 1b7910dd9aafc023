/*
 * Maps icon hashes to the collections that hold them and renders icons with a cache for each.
 * Registration adds entries under the exclusive registry lock; rendering looks an entry up under
 * the shared lock and then works with that entry's own cache lock. Renders of different icons
 * therefore do not wait for each other's caches. Single-colour renders skip the cache.
 */
#include "vintrop/sites/vector/vicon_registry.hpp"

#include <mutex>

#include "platform/base/display_units.hpp"
#include "platform/base/resource.hpp"

namespace vorn {

namespace {

// The render mode of a style, and the kind under which standard renders are cached.
svg::color_mode mode_of(icon_style style) {
  // The cast keeps the low 32 bits, so colour bits above them do not affect the choice.
  switch (std::uint32_t(style)) {
    case 0:
      return std::uint32_t(0);
    case 1:
      return std::uint32_t(1);
    case 2:
      return svg::color{double((style >> 32) & 0xFF) / 255.0, double((style >> 40) & 0xFF) / 255.0,
                        double((style >> 48) & 0xFF) / 255.0, 1.0};
    default:
      return std::uint32_t(3);
  }
}

// Folds the dark grey styles into one kind, so 3 and 7 share an entry. Style 2 would land there
// too, so render must branch off before using this.
std::uint32_t cache_kind(icon_style style) {
  const auto low = std::uint32_t(style);
  return low <= 1 ? low : 3;
}

}  // namespace

bool vicon_registry::register_icons(HMODULE module, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, u"VICON2");
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  register_collection(bytes, SizeofResource(module, found));
  return true;
}

void vicon_registry::register_collection(const void* bytes, std::uint32_t size) {
  // The collection checks the magic, caps the unpacked size and refuses a body that does not
  // unpack to exactly the length it states.
  auto collection = std::make_shared<svg::read_only_collection>(bytes, size);
  // Unpacking and listing are done before the lock is taken, so renders wait only for the
  // insertions.
  const auto hashes = collection->list_icons();
  std::unique_lock lock(lock_);
  for (const svg::imagehash_t hash : hashes) {
    auto [it, inserted] = icons_.try_emplace(hash);
    // Each new entry shares ownership; a collection that adds no new hash is freed on return.
    if (inserted) it->second.collection = collection;
  }
}

svg::surface_t vicon_registry::render(svg::imagehash_t hash, int width, int height, icon_style style) {
  if (width <= 0 || height <= 0) return {};
  entry* found = nullptr;
  {
    std::shared_lock lock(lock_);
    auto it = icons_.find(hash);
    if (it == icons_.end()) return {};
    found = &it->second;  // entries stay until the registry goes
  }
  auto draw = [&] {
    const svg::document* doc = found->collection->find_icon(hash);
    return doc ? doc->render(width, height, mode_of(style), tess::default_dpi) : svg::surface_t();
  };
  if (std::uint32_t(style) == 2) return draw();
  const cache_key key{cache_kind(style), height, width};
  {
    std::shared_lock shared(found->cache_lock);
    if (auto hit = found->cache.find(key); hit != found->cache.end()) return hit->second;
  }
  // Drawn without a lock, so a slow render does not block cache hits. Two threads may draw the
  // same image; try_emplace keeps the first and both return it.
  svg::surface_t image = draw();
  // A failed render is not cached, so the next call tries again.
  if (!image) return image;
  std::unique_lock exclusive(found->cache_lock);
  return found->cache.try_emplace(key, std::move(image)).first->second;
}

// The returned pointer is not owning; it stays valid while the registry lives.
const svg::read_only_collection* vicon_registry::collection_of(svg::imagehash_t hash) const {
  std::shared_lock lock(lock_);
  auto it = icons_.find(hash);
  return it == icons_.end() ? nullptr : it->second.collection.get();
}

}  // namespace vorn
