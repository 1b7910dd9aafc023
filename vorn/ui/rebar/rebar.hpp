// The rebar: the strip that holds the menu bar and the toolbars as bands in rows, with a grip in
// front of each band to drag it to another place or row, wrap and shrink row modes, a layout
// that can be saved and loaded, and listeners told the new height after every layout.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/d2d_types.hpp"
#include "platform/window/messages.hpp"

namespace vorn::rebar {

struct rebar_entry {
  std::u16string id;
  bool visible = true;
  bool new_line = false;
  friend bool operator==(const rebar_entry&, const rebar_entry&) = default;
};

struct rebar_layout {
  std::vector<rebar_entry> entries;
  int row_mode = 0;
};

// Row modes.
inline constexpr int shrink_rows = 0, wrap_rows = 1;
// Creation flags.
inline constexpr int no_grips = 1;

struct rebar_colors {
  D2D1_COLOR_F background, grip_fill, grip_stroke;
};
const rebar_colors& light_rebar_colors() noexcept;
const rebar_colors& dark_rebar_colors() noexcept;

class rebar {
 public:
  virtual ~rebar() = default;

  std::vector<std::function<void(int)>> height_listeners;

  virtual std::pair<HWND, int> create(HWND parent, POINT position, int row_mode) = 0;
  virtual int layout(int width, bool force) = 0;
  virtual HWND window() const = 0;
  virtual void clear() = 0;
  virtual void add_band(std::u16string id, HWND window, bool visible) = 0;
  virtual void break_line() = 0;
  virtual void replace_window(HWND old_window, HWND new_window) = 0;
  virtual void remove_band(HWND window) = 0;
  virtual void show_band(HWND window, bool visible) = 0;
  virtual bool is_band_visible(HWND window) const = 0;
  virtual rebar_layout save_layout() const = 0;
  virtual void load_layout(const rebar_layout& layout) = 0;
  virtual int get_row_mode() const = 0;
  virtual void set_row_mode(int mode) = 0;
  virtual void begin_update() = 0;
  virtual void end_update() = 0;
};

// A rebar with the given creation flags; the colours are read at every paint.
std::shared_ptr<rebar> make_rebar(int flags = 0, const rebar_colors* colors = nullptr);

}  // namespace vorn::rebar
