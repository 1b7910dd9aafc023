// The registry behind the vector icon site: icon hash -> the collection that holds the icon and
// a cache of its renders per {style, height, width}. Registration takes the lock exclusively,
// lookups shared; each icon's cache has a lock of its own. Renders in a single explicit colour
// are not cached.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <tuple>

#include "platform/base/types.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/ui/svg/collection.hpp"

namespace vorn {

class vicon_registry {
 public:
  // FindResourceW(module, name, "VICON2"); false when the resource is missing. A resource
  // without the collection magic (or whose content is refused) registers nothing.
  bool register_icons(HMODULE module, LPCWSTR name);
  // Registers the icons of a "VICON2" resource's bytes; a hash already registered keeps its
  // first collection.
  void register_collection(const void* bytes, std::uint32_t size);

  // The icon rendered at the size, 96 DPI; empty for an unknown hash.
  svg::surface_t render(svg::imagehash_t hash, int width, int height, icon_style style);

  // The collection a hash is registered with, or null.
  const svg::read_only_collection* collection_of(svg::imagehash_t hash) const;

 private:
  // {style kind, height, width}
  using cache_key = std::tuple<std::uint32_t, int, int>;
  struct entry {
    std::shared_ptr<svg::read_only_collection> collection;
    std::shared_mutex cache_lock;
    std::map<cache_key, svg::surface_t> cache;
  };

  mutable std::shared_mutex lock_;
  std::map<svg::imagehash_t, entry> icons_;
};

}  // namespace vorn
