// The application's one top-level settings record: the shell's own settings as fixed members
// and, in "items", the tree of named entries in which every component keeps its record
// (folders for the leading segments of a site path such as "Settings group.User Interface/LRU",
// the component at the last one).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/base/types.hpp"
#include "vorn/core/settings/component.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"

namespace vorn::settings {

using vorn::com::details::com_ptr;
using vorn::nsm::details::IComponent;

enum settings_location : std::int32_t { location_registry = 0, location_portable = 1, location_external = 2 };

struct language_record {
  std::u16string currentLanguage;
  std::u16string languagePackFolder;
  friend bool operator==(const language_record&, const language_record&) = default;
};

struct promo_record {
  std::u16string title;
  std::u16string url;
  std::int32_t expiresOn = 0;  // whole days since 1970-01-01
  friend bool operator==(const promo_record&, const promo_record&) = default;
};

// The stored part of a window placement; the other fields are 0 after loading.
struct window_placement_record {
  UINT length = 0;
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition{};
  POINT ptMaxPosition{};
  RECT rcNormalPosition{};
  friend bool operator==(const window_placement_record&, const window_placement_record&) = default;
};

struct window_record {
  std::optional<window_placement_record> position;
  std::optional<RECT> settings_window;
  friend bool operator==(const window_record&, const window_record&) = default;
};

struct settings_item;
using items_map = std::unordered_map<std::string, settings_item>;

// A folder (an optional map of nested entries) or a component slot.
struct settings_item {
  struct folder {
    std::unique_ptr<items_map> items;
  };
  std::variant<folder, com_ptr<IComponent>> value;

  bool is_component() const noexcept { return value.index() == 1; }
  items_map* items() noexcept;
  com_ptr<IComponent>* component() noexcept;
};

class root_component {
 public:
  std::int32_t locationType = location_registry;
  std::u16string externalFile;
  language_record language;
  std::optional<promo_record> promo;
  window_record main_window;
  com_ptr<IComponent> shortcuts;
  std::u16string tempFolderOverride;
  std::uint32_t version = 0;
  std::int32_t themingMode = 0;
  std::int64_t lastCfuCheck = 0;  // 100-ns ticks since 1970-01-01
  std::unique_ptr<items_map> items;
  bool dont_save = false;  // never stored

  root_component() = default;
  // A copy gets components of its own (cloned), folders copied recursively.
  root_component(const root_component& other);
  root_component& operator=(const root_component& other);
  // A move leaves the source with its numbers but no strings, components or items; the
  // target's previous "shortcuts" component goes to the source.
  root_component(root_component&& other) noexcept;
  root_component& operator=(root_component&& other) noexcept;
  ~root_component() = default;

  static constexpr std::int32_t member_count = 11;

  // Places `component` at a '/'-separated path, creating folders on the way (an item of the
  // wrong kind on the way is replaced).
  void set_item(std::string_view path, com_ptr<IComponent> component);
  // The component at a path, or empty.
  com_ptr<IComponent> find_item(std::string_view path) const;

  // Writes every member, or (omit_defaults) only what differs from a default record.
  void write_members(vorn::nsm::details::writer_context& ctx) const;
  void write_members_changed(vorn::nsm::details::writer_context& ctx) const;
  // Reads the members of the object at the reader's position.
  void read_members(vorn::nsm::details::reader_context& ctx);
};

// Reads the top value (which must be an object) into `root`.
void read_root_settings(vorn::nsm::details::reader_context& ctx, root_component& root);
// Writes `root` as the top object: every member, or only changed ones where the collection
// omits defaults.
void write_root_settings(vorn::nsm::details::writer_context& ctx, const root_component& root);

// Loading returns the first member a lenient load (load_lenient) skipped.
std::optional<vorn::nsm::details::load_exception> load_root_settings(
    vorn::nsm::details::collection_ptr collection, root_component& root, std::uint32_t load_flags);
void save_root_settings(vorn::nsm::details::collection_ptr collection, const root_component& root);

// The root record from/to JSON text (UTF-8, no byte-order mark). Loading throws load_exception
// (in a lenient load only for text that is no JSON record at all).
std::optional<vorn::nsm::details::load_exception> load_settings_from_json(std::string_view text,
                                                                          root_component& root,
                                                                          std::uint32_t load_flags);
std::string save_settings_to_json(const root_component& root);

}  // namespace vorn::settings
