// The command bars of the command site: the menu bar and the toolbars as bands of the main
// window's rebar, the toolbar scale and button sizes, and the saved command bar layout (the
// record made from the live bands, lists and scale, applied back, and its defaults). The command
// model (CommandSiteExImpl) owns the commands, lists and toolbars; this places and sizes them.
#pragma once

#include <cstdint>
#include <memory>

#include "vintrop/commands/command_site.hpp"
#include "vintrop/commands/toolbars_dto.hpp"

namespace vorn::rebar {
class rebar;
}

namespace vorn::commands {

class CommandSiteExImpl;

// What the main window lends the site for its command bars: the rebar, new toolbar controls
// (from its toolbar site) and the placement of its content below the rebar.
class command_bar_owner {
 public:
  virtual vorn::rebar::rebar* rebar() const = 0;
  virtual std::shared_ptr<vorn::toolbar::toolbar> create_toolbar(std::uint32_t style) = 0;
  // Places the docking host below a rebar of that height.
  virtual void place_below_rebar(int rebar_height) = 0;

 protected:
  ~command_bar_owner() = default;
};

class command_bar_manager {
 public:
  explicit command_bar_manager(CommandSiteExImpl& site) noexcept : site_(site) {}
  command_bar_manager(const command_bar_manager&) = delete;
  command_bar_manager& operator=(const command_bar_manager&) = delete;

  static constexpr float default_toolbar_scale = 1.3f;
  static constexpr float min_toolbar_scale = 0.5f;
  static constexpr float max_toolbar_scale = 4.0f;

  // ---- the command bars' part of ICommandSiteCustomize
  float toolbar_scale() const noexcept { return toolbar_scale_; }
  void set_toolbar_scale(float scale);
  int scaled_width(bool large) const;
  int scaled_height(bool large) const;
  float scale_factor(bool large) const noexcept { return large ? toolbar_scale_ : small_scale_; }
  int rebar_mode() const;
  void set_rebar_mode(int mode);
  void add_toolbar_band(const std::shared_ptr<vis_list>& toolbar);
  void show_toolbar_band(const std::shared_ptr<vis_list>& toolbar, bool show);
  bool is_toolbar_band_visible(const std::shared_ptr<vis_list>& toolbar) const;
  void delete_toolbar(const std::shared_ptr<vis_list>& toolbar);
  component_ptr save_toolbars() const;
  bool load_toolbars(vorn::nsm::details::IComponent* dto);
  bool reset_toolbars();
  void relayout();

  // ---- for the main window
  // The base button size behind scaled_width and scaled_height.
  void set_button_base_size(int width, int height) noexcept {
    base_width_ = width;
    base_height_ = height;
  }
  // The rebar, toolbar controls and content placement of the main window (null: none).
  void attach(command_bar_owner* owner) noexcept { bars_ = owner; }
  // The menu bar, the first band of the rebar.
  void set_menu_bar(std::shared_ptr<vis_list> menu_bar) noexcept { menu_bar_ = std::move(menu_bar); }
  // Keeps the current command bar layout as the one reset_toolbars restores.
  void capture_default_toolbars();
  // The command bar layout as a record, and the record applied to the command bars.
  details::toolbars_dto make_toolbars_dto() const;
  void apply_toolbars_dto(const details::toolbars_dto& dto);

  // ---- for the command model
  // A new toolbar control from the main window's toolbar site.
  std::shared_ptr<vorn::toolbar::toolbar> make_toolbar_control(std::uint32_t style);
  // Takes a toolbar's band out of the rebar.
  void remove_band(vis_list& toolbar);

 private:
  vorn::rebar::rebar* rebar() const noexcept;
  // Gives the band window the toolbar's id and lays the rebar out when the toolbar resizes.
  void watch_band(vis_list& toolbar);

  CommandSiteExImpl& site_;
  command_bar_owner* bars_ = nullptr;
  std::shared_ptr<vis_list> menu_bar_;
  details::toolbars_dto default_toolbars_;
  int base_width_ = 0;
  int base_height_ = 0;
  float toolbar_scale_ = default_toolbar_scale;
  float small_scale_ = default_toolbar_scale;
};

}  // namespace vorn::commands
