// The Keyboard Map: a modal, resizable overview of every command that has a shortcut (one row
// per command: its display text, its shortcuts, its description), which copies rows to the
// clipboard as tab-separated text and prints the whole map.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/types.hpp"
#include "platform/gfx/image_list.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/settings_ui/rc/keyboard_pages.rh"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace vorn {
class string_catalog;
struct IVectorSite;
}  // namespace vorn

namespace vorn::settings {

struct keyboard_map_row {
  std::u16string name;       // command_display_text
  std::u16string shortcuts;  // joined by ", "
  std::u16string description;
  std::uint32_t icon = 0;
};

// The commands with at least one shortcut, sorted by name in code-unit order.
std::vector<keyboard_map_row> keyboard_map_rows(vorn::commands::ICommandSiteCustomize& site);
// Each row as "name\tshortcuts\tdescription\r\n", no header.
std::u16string keyboard_map_text(std::span<const keyboard_map_row> rows);

class keyboard_map_dlg : public vorn::windows::impl::dialog<keyboard_map_dlg, IDD_KEYBOARD_MAP>,
                         public vorn::layout::details::dialog_layout_manager_winapi<keyboard_map_dlg> {
 public:
  // Null `site` or `catalog`: the site provider's command site, the catalog's English fallbacks.
  keyboard_map_dlg(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog);
  ~keyboard_map_dlg();
  keyboard_map_dlg(const keyboard_map_dlg&) = delete;
  keyboard_map_dlg& operator=(const keyboard_map_dlg&) = delete;

  const std::vector<keyboard_map_row>& rows() const noexcept { return rows_; }
  HIMAGELIST image_list() const noexcept { return images_; }
  // The selected rows top-down, or every row when none is selected, as Copy writes them.
  std::u16string copy_text() const;
  void copy();
  // Prints every row onto a printer DC (a document named "Keyboard"); false when the document
  // could not be started or written.
  bool print_to(HDC printer);
  void print();
  void on_layout_dpi_changed() { create_list(); }

 private:
  void initialise();
  void create_list();
  void draw_row(HDC printer, int y, const keyboard_map_row* row, const std::u16string* texts,
                const int* metrics);

  vorn::com::details::com_ptr<vorn::commands::ICommandSiteCustomize> site_;
  vorn::com::details::com_ptr<vorn::IVectorSite> icons_;
  vorn::string_catalog* catalog_;
  HWND list_ = nullptr;
  HIMAGELIST images_ = nullptr;
  HICON small_icon_ = nullptr;
  std::vector<keyboard_map_row> rows_;
};

// Runs the Keyboard Map modally over `parent` with the site provider's command site and the
// program's catalog.
void show_keyboard_map(HWND parent, vorn::string_catalog* catalog = nullptr);

}  // namespace vorn::settings
