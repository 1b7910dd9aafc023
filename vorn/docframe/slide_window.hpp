// The auto-hide flyout ("QVX.DOCFRAME.SITE.v1.0.SLIDE"): a child of the host window that slides
// an auto-hidden frame's client out over the docked layout from its bar, with a separator that
// resizes it. While it is open, thread hooks close it on Escape and on a click in the host.
#pragma once

#include <cstdint>
#include <memory>

#include "vorn/docframe/frame_tree.hpp"
#include "vorn/ui/host/animation.hpp"
#include "vorn/ui/host/ui_window_base.hpp"

namespace vorn::docframe::impl {

class slide_window : public vorn::details::ui_window_base<slide_window> {
 public:
  // Length of a slide, seconds; the flyout never becomes narrower than `min_extent` pixels by
  // its separator.
  static constexpr double slide_seconds = 0.3;
  static constexpr int min_extent = 100;

  explicit slide_window(frame_context& context);
  ~slide_window();
  slide_window(const slide_window&) = delete;
  slide_window& operator=(const slide_window&) = delete;

  // Creates the window (hidden) as a child of the host window.
  void create_window(HWND host);
  // Slides `client` out over `area` (host client pixels) from the bar on `side`; `bar_size` is
  // that bar's extent in pixels, read now and written back when the flyout closes or is resized.
  void show(client_t* client, const RECT& area, int side, std::int32_t* bar_size);
  // Slides the flyout back, or hides it at once and forgets its frame and client.
  void hide(bool immediately);
  void animate_to(int value);
  void stop_animation();
  void on_timer_update();
  void on_pos_changed(SIZE size);
  void apply(vorn::details::event_result r);

  client_t* client() const noexcept { return client_; }
  child_frame_t* frame() const noexcept { return frame_.lock().get(); }
  // True from `show` until `hide`: the hooks are installed.
  bool is_open() const noexcept { return mouse_hook_ != nullptr; }
  bool animating() const noexcept { return animation_.busy; }
  // The window's rectangle in host client pixels, one edge moving while it slides.
  const RECT& rect() const noexcept { return rect_; }
  // The content's extent across the bar in DIPs, the separator excluded.
  float extent() const noexcept { return side_ == 0 || side_ == 2 ? width_ : height_; }

  vorn::d2d::factory_holder<0, 1, 2> factories;

 private:
  static LRESULT mouse_hook(int code, WPARAM wparam, LPARAM lparam);
  static LRESULT keyboard_hook(int code, WPARAM wparam, LPARAM lparam);
  void remove_hooks();
  // The current extent across the bar in pixels, separator included.
  std::int32_t current_extent() const;
  void forget_client();
  void move_to_rect(UINT flags);
  vorn::details::event_result drag_separator(const vorn::d2d::point<float>& p);

  frame_context& context_;
  RECT rect_{0, 0, 0, 0};
  float width_ = 0, height_ = 0;
  LONG* animated_edge_ = &rect_.right;
  int start_value_ = 0;
  std::weak_ptr<child_frame_t> frame_;
  int side_ = 0;
  HWND client_window_ = nullptr;
  HHOOK mouse_hook_ = nullptr;
  HHOOK keyboard_hook_ = nullptr;
  vorn::animation::impl::manager animation_;
  vorn::animation::impl::com_ptr<IUIAnimationVariable> variable_;
  vorn::animation::impl::com_ptr<IUIAnimationStoryboard> storyboard_;
  client_t* client_ = nullptr;
  std::int32_t* bar_size_ = nullptr;
  SIZE last_size_{0, 0};
};

}  // namespace vorn::docframe::impl
