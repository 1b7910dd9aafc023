// Monitors, work areas, DPI and desktop settings of the X display.
#include <xcb/randr.h>

#include <cmath>
#include <cstdlib>

#include "platform/base/display_units.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/x11/detail/backend.hpp"
#include "platform/window/x11/detail/xsettings.hpp"

namespace tess::x11::detail {

namespace {

// WM_SETTINGCHANGE parameters of the changes the desktop makes.
constexpr UINT spi_setdoubleclicktime = 0x0020;
constexpr UINT spi_setworkarea = 0x002F;
constexpr UINT spi_setdragwidth = 0x004C;

// Compares positions and work areas one by one, so the same monitors in another order count as a
// change, as when another one becomes primary. The DPI is left out because refresh_desktop()
// compares it separately.
bool same_monitors(const std::vector<tess::headless::monitor_config>& a,
                   const std::vector<tess::headless::monitor_config>& b) {
  if (a.size() != b.size()) return false;
  auto same = [](const RECT& x, const RECT& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same(a[i].rect, b[i].rect) || !same(a[i].work, b[i].work)) return false;
  return true;
}

}  // namespace

// Gives nothing when the property is missing or not made of bytes, and an empty string when it
// exists without content. The length is counted in 4-byte units, so up to 4 MiB are read. The
// bytes are copied by length, so zeros inside, as in the XSETTINGS data, are kept.
std::optional<std::string> backend::read_string_property(xcb_window_t window, xcb_atom_t property,
                                                         xcb_atom_t type) {
  auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 1u << 20), nullptr);
  if (r == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (r->type != XCB_NONE && r->format == 8)
    out.emplace(static_cast<const char*>(xcb_get_property_value(r)),
                static_cast<std::size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return out;
}

// Finds the window that holds the desktop's settings and asks to be told when its properties
// change or it is destroyed. Without such a window settings_owner_ is 0 and refresh_desktop() goes
// without those settings. Freeing a null reply is harmless.
void backend::watch_settings_owner() {
  auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[a_xsettings_s0]), nullptr);
  settings_owner_ = r != nullptr ? r->owner : 0;
  std::free(r);
  if (settings_owner_ != 0) {
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, settings_owner_, XCB_CW_EVENT_MASK, &mask);
  }
  xcb_flush(c_);
}

// Lists the monitors with the primary one first and gives them all the same DPI. The result has at
// least one entry, since the whole screen stands in when RandR is missing or reports nothing.
std::vector<tess::headless::monitor_config> backend::read_monitors(int dpi) {
  std::vector<tess::headless::monitor_config> out;
  const xcb_window_t root = screen_->root;
  if (randr_event_ != 0) {
    if (auto* r = xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root, 1), nullptr)) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const auto* m = it.data;
        tess::headless::monitor_config config;
        config.rect = RECT{m->x, m->y, m->x + m->width, m->y + m->height};
        // The full area is the starting value and stays if the desktop publishes no work area.
        config.work = config.rect;
        config.dpi = static_cast<UINT>(dpi);
        if (m->primary) {
          out.insert(out.begin(), config);
        } else {
          out.push_back(config);
        }
      }
      std::free(r);
    }
  }
  if (out.empty()) {
    RECT all{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
    out.push_back(tess::headless::monitor_config{all, all, static_cast<UINT>(dpi)});
  }
  // The desktop's work area (of the current desktop), cut to each monitor.
  std::uint32_t desktop = 0;
  if (auto* r = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, root, atoms_[a_net_current_desktop], XCB_ATOM_CARDINAL, 0, 1),
          nullptr)) {
    if (xcb_get_property_value_length(r) == 4)
      desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    std::free(r);
  }
  if (auto* r = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, root, atoms_[a_net_workarea], XCB_ATOM_CARDINAL, 0, 4096), nullptr)) {
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    // The property holds four numbers for each desktop. With 4 desktops there are 16, and desktop
    // 3 starts at number 12. A desktop beyond the list, or an empty property, leaves the work
    // areas alone.
    if (desktop < count / 4) {
      const auto* a = v + static_cast<std::size_t>(desktop) * 4;
      RECT area{static_cast<LONG>(a[0]), static_cast<LONG>(a[1]), static_cast<LONG>(a[0] + a[2]),
                static_cast<LONG>(a[1] + a[3])};
      for (auto& m : out) {
        // X gives one area for the whole screen, so each monitor takes its share. With two
        // monitors of 1920x1080 side by side and an area of 3840x1040 at 0,0, the right one gets
        // 1920,0 to 3840,1040.
        RECT w{std::max(m.rect.left, area.left), std::max(m.rect.top, area.top),
               std::min(m.rect.right, area.right), std::min(m.rect.bottom, area.bottom)};
        // A monitor outside the area would get an empty or reversed rectangle, so it keeps its
        // full area.
        if (w.right > w.left && w.bottom > w.top) m.work = w;
      }
    }
    std::free(r);
  }
  return out;
}

// Reads everything again and passes on just what differs from the values kept from the last time,
// so it can be called for any change without sending needless messages. desktop_mtx_ keeps two
// callers from mixing their comparisons.
void backend::refresh_desktop() {
  if (dead_) return;
  std::lock_guard lk(desktop_mtx_);
  desktop_settings settings;
  // The owner is read once, so the test and the request use the same window even if it changes
  // meanwhile.
  if (xcb_window_t owner = settings_owner_; owner != 0) {
    if (auto blob = read_string_property(owner, atoms_[a_xsettings_settings], atoms_[a_xsettings_settings]))
      parse_xsettings(std::span(reinterpret_cast<const std::uint8_t*>(blob->data()), blob->size()), settings);
  }
  std::optional<int> dpi;
  // The setting is in 1/1024 of a DPI: 98304 gives 96. Values outside 24 to 960 are passed over,
  // and then the resource string is tried, and after it the screen's size in millimetres.
  if (settings.dpi_1024 && *settings.dpi_1024 >= 24 * 1024 && *settings.dpi_1024 <= 960 * 1024) {
    dpi = static_cast<int>(std::lround(*settings.dpi_1024 / 1024.0));
  } else if (auto resources =
                 read_string_property(screen_->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING)) {
    dpi = xft_dpi(*resources);
  }
  if (!dpi) dpi = screen_dpi(screen_->width_in_pixels, screen_->width_in_millimeters);
  auto monitors = read_monitors(*dpi);
  if (!same_monitors(monitors, monitors_)) {
    // An empty list marks the first reading, when there is no earlier state that a message could
    // report as changed.
    const bool first = monitors_.empty();
    tess::headless::set_monitors(monitors);
    if (!first) tess::headless::broadcast_setting_change(spi_setworkarea, nullptr);
  } else if (*dpi != dpi_) {
    // Reached when the areas are the same and just the DPI differs. Otherwise the new DPI has
    // already gone in with set_monitors().
    for (std::size_t i = 0; i < monitors.size(); ++i)
      tess::headless::set_monitor_dpi(i, static_cast<UINT>(*dpi));
  }
  monitors_ = std::move(monitors);
  dpi_ = *dpi;
  // A missing or zero setting leaves the current time in force. The new value is stored and set
  // before the message goes out, so that those who react to it read the new one.
  if (settings.double_click_ms && *settings.double_click_ms > 0 &&
      *settings.double_click_ms != double_click_ms_) {
    double_click_ms_ = *settings.double_click_ms;
    tess::headless::set_double_click_time(static_cast<UINT>(double_click_ms_));
    tess::headless::broadcast_setting_change(spi_setdoubleclicktime, nullptr);
  }
  if (settings.drag_threshold && *settings.drag_threshold > 0 &&
      *settings.drag_threshold != drag_threshold_) {
    drag_threshold_ = *settings.drag_threshold;
    tess::headless::set_drag_threshold(drag_threshold_);
    tess::headless::broadcast_setting_change(spi_setdragwidth, nullptr);
  }
  // A desktop that names no theme counts as light, so a settings owner that goes away brings the
  // light colours back.
  int theme =
      static_cast<int>(settings.theme ? preference_of_theme(*settings.theme) : theme_preference::light);
  if (theme != theme_) {
    const bool first = theme_ == -1;
    theme_ = theme;
    const bool high_contrast = theme == static_cast<int>(theme_preference::high_contrast);
    // theme_ is -1 until the first reading. That reading switches high contrast on if the theme
    // asks for it but does not bother to switch it off; later changes of theme set it either way.
    if (!first || high_contrast) tess::headless::set_high_contrast(high_contrast);
    // A dark desktop theme asks applications for dark colours (what "follow the system" reads).
    tess::system_appearance appearance = tess::current_system_appearance();
    // The current appearance is taken as the base, so its other fields keep their values.
    appearance.dark_apps = theme == static_cast<int>(theme_preference::dark);
    const bool announced = tess::set_system_appearance(appearance);
    // Sent only if set_system_appearance() reports that it has not announced the change, so
    // applications are not told twice.
    if (!first && !announced) tess::headless::broadcast_setting_change(0, u"ImmersiveColorSet");
  }
}

}  // namespace tess::x11::detail
