// The saved layout of the command bars: the user toolbars, the content of every persisted
// command list, the rebar's bands and the toolbar scale. Saved with the settings as a component.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/core/settings/component.hpp"

namespace vorn::commands::details {

struct item_record;

// A toolbar the user has (its id, the name shown, its command list's id).
struct toolbar_record {
  std::u16string id;
  std::u16string friendlyName;
  std::u16string cmdlistId;
  friend bool operator==(const toolbar_record&, const toolbar_record&) = default;
};

// An entry's sublist: its list id (empty: anonymous) and, when stored, its entries.
struct sublist_record {
  std::u16string id;
  std::optional<std::vector<item_record>> commands;
  friend bool operator==(const sublist_record&, const sublist_record&) = default;
};

// One entry: a command name (empty: separator), its entry flags and its sublist.
struct item_record {
  std::u16string id;
  std::uint32_t flags = 0;
  std::optional<sublist_record> sublist;
  friend bool operator==(const item_record&, const item_record&) = default;
};

// The content of one persisted command list.
struct list_record {
  std::u16string id;
  std::vector<item_record> commands;
  std::uint32_t version = 0;
  friend bool operator==(const list_record&, const list_record&) = default;
};

struct band_record {
  std::u16string id;
  bool visible = false;
  bool new_line = false;
  friend bool operator==(const band_record&, const band_record&) = default;
};

// The rebar's bands in order; the mode travels with the record but is not stored.
struct rebar_record {
  std::vector<band_record> bands;
  int mode = 0;
  friend bool operator==(const rebar_record&, const rebar_record&) = default;
};

struct toolbars_dto {
  static constexpr GUID type_id = make_guid("{DE2C1464-805F-4523-9801-131FFA76C07B}");

  std::vector<toolbar_record> toolbars;
  std::vector<list_record> commands;
  rebar_record rebar;
  float kt = 0;  // the toolbar scale; 0 stands for the default

  friend bool operator==(const toolbars_dto&, const toolbars_dto&) = default;

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  // Arrays are cleared before they are read; members not stored keep their values.
  void read(vorn::nsm::details::reader_context& ctx);
};

}  // namespace vorn::commands::details
