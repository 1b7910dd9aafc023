// The drawn toolbar: a row of command buttons, separators and hosted child controls that sizes
// itself to its buttons, moves what does not fit into an overflow menu, and reports clicks,
// hover and size changes to listeners. Toolbars are made by a site that holds what they share.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gfx/d2d_types.hpp"
#include "platform/window/messages.hpp"
#include "vorn/ui/menu/click_mode.hpp"
#include "vorn/ui/menu/item.hpp"

namespace vorn::toolbar {

// Messages answered by the toolbar window.
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;
// The registered message a band window answers with its toolbar (a `toolbar*`).
inline constexpr const char16_t* get_toolbar_message_name = u"QVXWM_GETTOOLBAR";

// Button state bits.
namespace state {
inline constexpr std::uint32_t checked = 0x1, disabled = 0x2, pressed = 0x4, pressed_look = 0x8, split = 0x10,
                               drop_down = 0x20, hidden = 0x40, highlighted = 0x80;
}
// Display bits (0: icon when there is an image, else the label).
namespace display {
inline constexpr std::uint32_t icon = 0x1, label = 0x2;
}
// Toolbar style bits.
namespace style {
inline constexpr std::uint32_t focus_parent = 0x1, host_sized = 0x2, no_tooltips = 0x4;
}

// The twelve colours of a toolbar.
struct toolbar_colors {
  D2D1_COLOR_F background, text, disabled_text, separator, hover_background, hover_stroke, hover_text,
      pressed_background, pressed_stroke, pressed_text, disabled_pressed_background, disabled_pressed_stroke;
};
const toolbar_colors& light_toolbar_colors() noexcept;
const toolbar_colors& dark_toolbar_colors() noexcept;

class button {
 public:
  virtual ~button() = default;
  int id = 0;
  std::any data;

  virtual int kind() const = 0;  // 0 command, 1 separator, 2 control
  virtual std::uint32_t state() const = 0;
  virtual void set_state(std::uint32_t set, std::uint32_t clear) = 0;
  virtual std::uint32_t display() const { return 0; }
  virtual void set_display(std::uint32_t, std::uint32_t) {}
  virtual std::u16string_view label() const { return {}; }
  virtual void set_label(std::u16string_view) {}
  virtual std::u16string_view description() const { return {}; }
  virtual void set_description(std::u16string_view) {}
  virtual std::u16string_view tooltip() const { return {}; }
  virtual void set_tooltip(std::u16string_view) {}
  virtual svg::imagehash_t image() const { return 0; }
  virtual void set_image(svg::imagehash_t) {}
  virtual RECT pixel_rect() const { return {}; }
  virtual D2D1_RECT_F rect() const { return {}; }
  virtual bool has_mnemonic(char16_t) const { return false; }
};

class toolbar {
 public:
  virtual ~toolbar() = default;

  std::vector<std::function<void(button*, ui::click_mode, bool)>> clicked;
  std::vector<std::function<void(button*, bool)>> hovered;
  std::vector<std::function<void(toolbar*, std::pair<int, int>)>> resized;

  virtual float dpi_scale() const = 0;
  virtual void refresh() = 0;
  virtual float icon_scale() const = 0;
  virtual void set_icon_scale(float scale) = 0;
  virtual std::size_t button_count() const = 0;
  std::size_t size() const { return button_count(); }
  bool is_empty() const { return button_count() == 0; }
  bool empty() const { return is_empty(); }
  virtual std::pair<float, float> padding() const = 0;
  virtual void set_padding(std::pair<float, float> padding) = 0;
  virtual float margin() const = 0;
  virtual void set_margin(float margin) = 0;
  virtual std::pair<int, int> ideal_size() const = 0;  // {ideal width, minimum width}, pixels
  virtual void begin_update() = 0;
  virtual void end_update() = 0;
  virtual HWND create(HWND parent, POINT position) = 0;
  virtual HWND window() const = 0;
  virtual void clear() = 0;
  virtual bool remove(button* b) = 0;
  virtual button* add_button(int id, std::u16string label, std::u16string description, std::u16string tooltip,
                             svg::imagehash_t image, std::uint32_t state, button* before = nullptr) = 0;
  virtual button* add_separator(button* before = nullptr) = 0;
  // Refused (std::bad_function_call, nothing inserted) when the creator is empty.
  virtual button* add_control(int id, std::function<HWND(HWND)> creator, float width, std::uint32_t state,
                              button* before = nullptr) = 0;
  virtual std::ptrdiff_t index_of(const button* b) const = 0;
  // Null when the position is not below the button count.
  virtual button* at(std::size_t position) const = 0;
  virtual button* find(int id) const = 0;
  virtual button* find_by_mnemonic(char16_t ch) const = 0;
  virtual void show_keyboard_cues() = 0;
  virtual void reset_keyboard_cues() = 0;
  virtual std::uint32_t get_style() const = 0;
  virtual void set_style(std::uint32_t set, std::uint32_t clear) = 0;
  virtual toolbar_colors colors() const = 0;
  virtual void reset_colors() = 0;
  virtual void set_colors(const toolbar_colors& colors) = 0;
};

class site {
 public:
  virtual ~site() = default;
  virtual std::shared_ptr<toolbar> create_toolbar(std::uint32_t style) = 0;
  virtual void refresh_all() = 0;
};

// A site owned by a shared pointer, with the given default colours (they are read at every
// paint, so changes to them reach every toolbar without custom colours).
std::shared_ptr<site> make_site(const toolbar_colors* default_colors = nullptr);

}  // namespace vorn::toolbar
