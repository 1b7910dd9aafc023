// The windows shown while a frame is dragged: the docking guides (four edge guides and the
// cross-shaped guide over the frame under the pointer) with their shared picture geometry, and
// the half-transparent drop highlight.
#pragma once

#include <array>

#include "platform/gfx/d2d_factory.hpp"
#include "vorn/docframe/frame_context.hpp"
#include "vorn/ui/host/d2dsupport.hpp"
#include "vorn/ui/host/window.hpp"

namespace vorn::docframe::impl {

// The guide picture in a 100 x 100 design square: a window with a caption whose lower part
// (rotated for the other sides) is where a frame would dock, with an arrow pointing at it.
struct guide_geometry {
  template <class T>
  using com_ptr = tess::com_ptr<T>;

  struct direction_set {
    com_ptr<ID2D1Geometry> upper, lower, divider, arrow;
  };

  com_ptr<ID2D1Geometry> outline, caption, inner;
  com_ptr<ID2D1StrokeStyle> dashed;
  // The centre guide's outline in a 60 x 60 design square: two bars and a diamond.
  com_ptr<ID2D1Geometry> cross;
  // Indexed by side: 0 left, 1 top, 2 right, 3 bottom.
  std::array<direction_set, 4> sets;

  explicit guide_geometry(ID2D1Factory* factory);
};

// Draws the picture for docking on `side` under the target's current transform.
void draw_direction(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush, const guide_geometry& g,
                    const frame_colors& colors, int side);
// Draws the centre cell's picture: merging as a tab.
void draw_tab_target(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush, const guide_geometry& g,
                     const frame_colors& colors);

// A top-most guide popup owned by the host's top-level window.
class navigation_window_base : public vorn::windows::impl::window<navigation_window_base>,
                               public vorn::d2d::d2dsupport_base {
 public:
  navigation_window_base(const frame_context& context, const guide_geometry& geometry, ID2D1Factory* factory);
  virtual ~navigation_window_base();
  navigation_window_base(const navigation_window_base&) = delete;
  navigation_window_base& operator=(const navigation_window_base&) = delete;

  // Creates the window hidden; false when it could not be made.
  bool create_hidden(HWND owner, DWORD ex_style);
  virtual void draw(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush) = 0;
  float width_dips() const noexcept { return size_dips_.width; }
  float height_dips() const noexcept { return size_dips_.height; }

 protected:
  virtual void paint();
  const frame_context& context_;
  const guide_geometry& geometry_;
  ID2D1Factory* factory_;
  SIZE size_pixels_{0, 0};
  D2D1_SIZE_F size_dips_{0, 0};
};

// One edge guide: the picture of its side on the shadow colour, with a 4-DIP margin.
class navigation_window final : public navigation_window_base {
 public:
  navigation_window(const frame_context& context, const guide_geometry& geometry, ID2D1Factory* factory,
                    int side)
      : navigation_window_base(context, geometry, factory), side_(side) {}
  void draw(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush) override;

 private:
  int side_;
};

// The centre guide: a layered window, transparent outside its cross, with a target per third.
class frame_navigation_window final : public navigation_window_base {
 public:
  using navigation_window_base::navigation_window_base;
  void draw(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush) override;
  // Draws the guide off screen and puts it on the window at `screen` (pixels).
  void update_layered(const RECT& screen);

 protected:
  void paint() override;
};

// Creates the drop highlight: a layered popup at half opacity filled with the active-caption
// colour, or an outline of that colour where layered windows are not blended (`factory` draws
// it). Hidden until the host places it.
HWND create_highlight_window(HWND owner, ID2D1Factory* factory);

}  // namespace vorn::docframe::impl
