// The command bar manager: the toolbars' bands in the rebar, the layout of the rebar, and the
// toolbar scale.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/command_bar_manager.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vorn/ui/rebar/rebar.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace vorn::commands {

namespace {

// A menu passed here throws std::invalid_argument out of vis_list's as_toolbar; null comes back
// only for a toolbar that has no control at the moment.
HWND band_window(vis_list& toolbar) {
  const auto control = toolbar.as_toolbar();
  return control ? control->window() : nullptr;
}

}  // namespace

vorn::rebar::rebar* command_bar_manager::rebar() const noexcept { return bars_ ? bars_->rebar() : nullptr; }

// ---- toolbars -----------------------------------------------------------------------------------

std::shared_ptr<vorn::toolbar::toolbar> command_bar_manager::make_toolbar_control(std::uint32_t style) {
  // A caller needs a real control, so a missing owner throws here, while the band methods below
  // just skip the rebar work.
  if (!bars_) throw std::logic_error("the command site has no toolbar site");
  return bars_->create_toolbar(style);
}

void command_bar_manager::remove_band(vis_list& toolbar) {
  if (auto* rebar = this->rebar()) rebar->remove_band(band_window(toolbar));
}

// ---- rebar bands ----------------------------------------------------------------------------------

int command_bar_manager::rebar_mode() const {
  auto* rebar = this->rebar();
  return rebar ? rebar->get_row_mode() : 0;
}

void command_bar_manager::set_rebar_mode(int mode) {
  if (auto* rebar = this->rebar()) rebar->set_row_mode(mode);
}

void command_bar_manager::watch_band(vis_list& toolbar) {
  const auto control = toolbar.as_toolbar();
  if (!control) return;
  SetWindowLongW(control->window(), GWL_ID, LONG(toolbar.get_list_id()));
  // Each call appends another handler, so call this once per new control. The handler keeps a bare
  // this pointer, so the manager has to outlive the control's resize notifications.
  control->resized.push_back([this](vorn::toolbar::toolbar*, std::pair<int, int>) {
    auto* rebar = this->rebar();
    if (!rebar) return;
    RECT client{};
    if (!GetClientRect(GetParent(rebar->window()), &client)) return;
    rebar->layout(client.right - client.left, true);
  });
}

void command_bar_manager::add_toolbar_band(const std::shared_ptr<vis_list>& toolbar) {
  watch_band(*toolbar);
  if (auto* rebar = this->rebar())
    rebar->add_band(id_name(toolbar->get_list_id()), band_window(*toolbar), true);
  relayout();
}

void command_bar_manager::show_toolbar_band(const std::shared_ptr<vis_list>& toolbar, bool show) {
  if (auto* rebar = this->rebar()) rebar->show_band(band_window(*toolbar), show);
  relayout();
}

bool command_bar_manager::is_toolbar_band_visible(const std::shared_ptr<vis_list>& toolbar) const {
  auto* rebar = this->rebar();
  return rebar && rebar->is_band_visible(band_window(*toolbar));
}

void command_bar_manager::delete_toolbar(const std::shared_ptr<vis_list>& toolbar) {
  const auto keep = toolbar;  // the caller's reference may live in the map
  // The band goes first, while keep still holds the toolbar and its window can be looked up.
  if (auto* rebar = this->rebar()) rebar->remove_band(band_window(*keep));
  site_.RemoveVisList(keep->get_list_id());
  // The list is removed by its own id, which the vis_list constructor takes separately from the
  // toolbar's id.
  if (const auto list = keep->get_list()) site_.RemoveCommandList(list->get_list_id());
}

void command_bar_manager::relayout() {
  auto* rebar = this->rebar();
  if (!rebar) return;
  RECT client{};
  // If the size can't be read, the layout still runs, with a width of 0.
  if (!GetClientRect(site_.main_window_, &client)) client = {};
  // bars_ needs no check of its own: rebar() returns null without an owner, and that case has
  // already returned.
  bars_->place_below_rebar(rebar->layout(client.right - client.left, false));
}

// ---- scale ----------------------------------------------------------------------------------------

int command_bar_manager::scaled_width(bool large) const {
  // The cast drops the fraction: a base width of 24 at scale 1.3 gives 31.2, so 31.
  return int(float(base_width_) * scale_factor(large));
}
int command_bar_manager::scaled_height(bool large) const {
  return int(float(base_height_) * scale_factor(large));
}

void command_bar_manager::set_toolbar_scale(float scale) {
  // NaN needs its own test, because its comparisons are all false and std::clamp would hand it
  // through. So NaN, 0 and -1 become 1.3, while 0.2 is raised to 0.5 and 9 is lowered to 4.
  if (std::isnan(scale) || scale <= 0)
    scale = default_toolbar_scale;
  else
    scale = std::clamp(scale, min_toolbar_scale, max_toolbar_scale);
  if (scale != toolbar_scale_) {
    toolbar_scale_ = scale;
    auto* rebar = this->rebar();
    for (const auto& v : site_.user_toolbars()) {
      // The old control lives until its band shows the new one: the rebar drops bands of
      // destroyed windows when it lays out.
      const auto old_control = v->as_toolbar();
      v->recreate();
      v->refresh(true);
      if (rebar && old_control) rebar->replace_window(old_control->window(), band_window(*v));
      // The recreated control has neither the id nor the resize handler of the old one, so both
      // are set again.
      watch_band(*v);
    }
  }
  // Runs even when the scale stayed the same, so a call can also serve to lay the bars out again.
  relayout();
}

}  // namespace vorn::commands
