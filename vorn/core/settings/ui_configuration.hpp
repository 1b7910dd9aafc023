// The UI layout record: the current layout (command bars and docking layout components) and two
// named collections of layouts, saved under "Settings group.User Interface/uiConfig". A single
// layout can also be saved to and loaded from a JSON text of its own.
#pragma once

#include <string>
#include <unordered_map>

#include "vorn/core/settings/component.hpp"

namespace vorn::settings {

using vorn::com::details::com_ptr;
using vorn::nsm::details::IComponent;

struct layout {
  com_ptr<IComponent> commands;  // command bars and menus
  com_ptr<IComponent> docframe;  // docking layout
};

// 64-bit FNV-1a of a scheme name.
struct scheme_name_hash {
  std::size_t operator()(const std::string& s) const noexcept {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return std::size_t(h);
  }
};

using layout_map = std::unordered_map<std::string, layout, scheme_name_hash>;

struct ui_configuration {
  static constexpr GUID type_id = make_guid("{583F86B2-DCA9-43DE-B3CD-03F2E16731D1}");

  layout current;
  layout_map standard_schemes{8};
  layout_map user_schemes{8};

  void write(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag) const;
  void read(vorn::nsm::details::reader_context& ctx);
};

void write_layout(vorn::nsm::details::writer_context& ctx, std::string_view name, std::uint32_t tag,
                  const layout& l);
void read_layout(vorn::nsm::details::reader_context& ctx, layout& l);

// The layout as one JSON object ("commands@{GUID}" and "docframe@{GUID}" keys).
std::string save_layout_to_json(const layout& l);
// Loads a layout from an open file; S_OK, E_INVALIDARG for text that is not a layout (or for
// what is no regular file, or a file of more than 64 MiB), or the file error as an HRESULT.
HRESULT load_layout_file(int fd, layout& l);

com_ptr<IComponent> create_ui_configuration();

}  // namespace vorn::settings
