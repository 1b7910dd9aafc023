// vorn::theme::theme_site_impl: the main window's IThemeSite part. It owns the theme colour
// component and the theming mode (0 system, 1 light, 2 dark) with which every change that shows
// on the screen ends: a refresh of the table's system and effective colours. It needs nothing of
// its owner; the main window registers `component()` with the settings site under
// "Settings group.Visual/Colors" and copies the theming mode from the settings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vintrop/sites/theme/color_component.hpp"
#include "vintrop/sites/theme/theme_site.hpp"

namespace vorn {
class string_catalog;
}

namespace vorn::theme {

// One group of the Colors page's list: catalogue key, title and its colours.
struct color_group {
  struct entry {
    std::u16string title;
    details::color_entry* color;
    details::color_entry saved;
    bool changed = false;
  };
  std::string key;
  std::u16string title;
  std::vector<entry> entries;
};

// Service through which components append their own colour groups: the request points to an
// `extra_color_sinks`.
inline constexpr std::uint32_t extra_color_groups = 0x821C2CD3;
struct extra_color_sinks {
  std::function<void(std::string_view key, std::u16string_view title)> add_group;
  std::function<void(details::color_entry& color, std::u16string_view title)> add_color;
};

class theme_site_impl : public IThemeSite {
 public:
  theme_site_impl();

  details::color_table* current_colors() override;
  void save_scheme(std::u16string name) override;
  bool select_scheme(std::u16string_view name) override;
  bool delete_scheme(std::u16string_view name) override;
  std::vector<std::u16string> scheme_names() override;
  void reset_colors() override;
  void save_colors(vorn::nsm::details::collection_ptr collection) override;
  bool load_colors(vorn::nsm::details::collection_ptr collection) override;

  // The groups of the Colors page: the built-in ones, titles from the catalogue (the English
  // text when it has none), then what components add through `extra_color_groups`.
  std::vector<color_group> enumerate_all_colors(const vorn::string_catalog* catalog);

  const vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent>& component() const noexcept {
    return component_;
  }
  details::color_component& colors() noexcept;
  void set_theming_mode(int mode) noexcept { theming_mode_ = mode; }
  int theming_mode() const noexcept { return theming_mode_; }
  // Recomputes the current table's system and effective colours for the theming mode.
  void refresh();

 protected:
  ~theme_site_impl() = default;

 private:
  vorn::nsm::details::com_ptr<vorn::nsm::details::IComponent> component_;
  int theming_mode_ = 0;
};

}  // namespace vorn::theme
