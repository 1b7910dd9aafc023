// Records that tell which save wrote them: generation `g` has "gen-<g>" as its temporary-folder
// override, themingMode g % 3 and a recent-files list of `files_per_record` entries
// "/g<g>/<i>". A record read back is complete when all of these agree.
#pragma once

#include <optional>
#include <string>

#include "platform/base/utf.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/root_component.hpp"

namespace settings_test {

inline constexpr int files_per_record = 20;

inline void fill_generation(vorn::settings::root_component& root, long generation) {
  const std::string g = std::to_string(generation);
  root.tempFolderOverride = tess::utf8_to_utf16("gen-" + g);
  root.themingMode = std::int32_t(generation % 3);
  auto lru = vorn::settings::create_lru_component();
  auto& files = vorn::nsm::details::record_of<vorn::settings::lru_component>(*lru).recentFiles;
  for (int i = 0; i < files_per_record; ++i)
    files.push_back({tess::utf8_to_utf16("/g" + g + "/" + std::to_string(i)), u"", std::uint32_t(i)});
  root.set_item("Settings group.User Interface/LRU", lru);
}

// The generation of a complete record; nullopt for a record that mixes or misses parts.
inline std::optional<long> complete_generation(const vorn::settings::root_component& root) {
  const std::string tag = tess::utf16_to_utf8(root.tempFolderOverride);
  if (tag.rfind("gen-", 0) != 0) return std::nullopt;
  const long generation = std::stol(tag.substr(4));
  if (root.themingMode != generation % 3 || root.version != 1) return std::nullopt;
  auto lru = root.find_item("Settings group.User Interface/LRU");
  if (!lru) return std::nullopt;
  const auto& files = vorn::nsm::details::record_of<vorn::settings::lru_component>(*lru).recentFiles;
  if (files.size() != std::size_t(files_per_record)) return std::nullopt;
  for (int i = 0; i < files_per_record; ++i)
    if (files[std::size_t(i)].path !=
        tess::utf8_to_utf16("/g" + std::to_string(generation) + "/" + std::to_string(i)))
      return std::nullopt;
  return generation;
}

}  // namespace settings_test
