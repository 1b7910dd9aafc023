// The Colors page: the shell's theme colours in a tree of groups, the colour editor of the
// selected colour (channel fields and trackbars, HEX field, hue wheel with hover and pick,
// "Current" and "Selected" previews), the colour schemes (switch, save, delete), Reset All and
// theme files. A commit writes the colour slot and publishes `theme_colors_changed`, so the
// main window repaints at once; cancel puts back every slot the page committed.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/comctl/tree_view.hpp"
#include "vintrop/settings_ui/basic_settings_page.hpp"
#include "vintrop/settings_ui/color_channels.hpp"
#include "vintrop/settings_ui/color_editor.hpp"
#include "vintrop/settings_ui/hue_wheel.hpp"
#include "vintrop/settings_ui/rc/colors_page.rh"
#include "vintrop/sites/theme/theme_site_impl.hpp"
#include "vorn/ui/host/d2dsupport.hpp"

namespace vorn::settings {

inline constexpr vorn::services::service_id theme_file_extension_query = 0x51EEBF50;

// What the page shows in a file dialog: the filter text and the default extension.
struct theme_file_filter {
  std::u16string filter;
  std::u16string extension;
};
// The catalog's filter with every "qvxtheme" replaced by what `theme_file_extension_query`
// answers, when it answers.
theme_file_filter make_theme_file_filter(const vorn::string_catalog* catalog);

class color_page
    : public basic_settings_page<
          color_page, IDD_COLORS_PAGE,
          vorn::params::value_impl<vorn::layout::tags::localized_multiline_controls, std::uint64_t, 1>,
          vorn::params::value_impl<vorn::layout::tags::variable_count, std::uint64_t, 1>>,
      public vorn::d2d::d2dsupport<color_page> {
 public:
  static constexpr page_identity identity{u"Colors", visual_group};

  // `site` holds the colours that `groups` point into.
  color_page(vorn::string_catalog* catalog, vorn::theme::IThemeSite* site,
             std::vector<vorn::theme::color_group> groups);
  ~color_page() override;

  std::u16string get_title() override;
  bool apply() override;
  void cancel() override;
  void select_item(std::u16string_view key) override;

  // For tests: the channels shown and edited, the selected colour, the wheel box.
  const vorn::theme::color_channels& edited() const noexcept { return edited_; }
  const vorn::theme::color_channels& current() const noexcept { return current_; }
  const vorn::theme::color_channels& shown() const noexcept { return hovering_ ? hover_ : edited_; }
  const vorn::theme::color_group::entry* selected_entry() const noexcept { return selected_; }
  const vorn::theme::wheel_box& wheel_box() const noexcept { return box_; }
  const std::vector<vorn::theme::color_group>& groups() const noexcept { return groups_; }
  // Lays the wheel out without painting (paint does it too).
  void layout_wheel();
  void on_layout_dpi_changed() { release_device_resources(); }

  // Test hooks: the file dialogs' answer (none: the real dialogs).
  std::function<std::optional<std::u16string>(bool save)> choose_file;

 private:
  void on_init();
  void add_layout();
  void on_command(WORD id, WORD code);
  void on_selection_changed();
  void fill_tree();
  void fill_scheme_list();
  void enable_editor(bool enable);
  void mark_edited();
  void commit_edit();
  void reload_entry();
  void load_entry_channels();
  void refresh_all();
  void refresh_fields(int first, int end);
  void refresh_hex();
  void update_wheel_lightness();
  void set_channel(int index, std::int32_t value);
  void on_field_typed(int index);
  void on_hex_typed();
  void on_trackbar(HWND bar);
  void on_automatic();
  void on_mouse(LPARAM point, bool pick);
  void select_scheme();
  void save_scheme();
  void delete_scheme();
  void reset_all();
  void import_theme();
  void export_theme();
  void show_help();
  void paint();
  void on_size();
  void release_device_resources();
  void fill_checkerboard(ID2D1RenderTarget* target, const D2D1_RECT_F& rect);
  D2D1_RECT_F control_rect_dips(int id) const;
  void set_save_delete(bool save, bool remove);
  std::u16string combo_text() const;
  std::u16string text(std::u16string_view english) const;
  void publish_colors_changed();

  vorn::com::details::com_ptr<vorn::theme::IThemeSite> site_;
  std::vector<vorn::theme::color_group> groups_;
  std::vector<HTREEITEM> group_items_;
  vorn::d2d::com_ptr<ID2D1Factory> factory_;
  std::unique_ptr<vorn::theme::hue_wheel> wheel_;
  vorn::theme::wheel_box box_{};
  vorn::theme::color_channels current_{}, edited_{}, hover_{};
  bool hovering_ = false;
  vorn::theme::color_group::entry* selected_ = nullptr;
  bool edited_flag_ = false;
  HWND tree_ = nullptr;
  HWND combo_ = nullptr;
  std::array<HWND, 7> bars_{};
  int updating_ = 0;
};

// The page for the process's theme site (the site provider's), or null when there is none.
page_ptr make_color_page(vorn::string_catalog* catalog);

}  // namespace vorn::settings
