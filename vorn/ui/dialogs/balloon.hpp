// The balloon: a small layered notification window that points at a rectangle of the screen
// with a callout arrow, shows a bold title, a help and a close button and a marked-up body with
// links, fades out after an optional timeout and closes on Esc, on a press outside it and when
// the application is deactivated. At most one exists per process; it never takes the focus.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/types.hpp"
#include "vorn/ui/dialogs/detail/balloon_placement.hpp"
#include "vorn/ui/host/animation.hpp"
#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/host/ui_window_base.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn {
class string_catalog;
}

namespace vorn::ui {

// Placement bits of balloon_params::placement.
inline constexpr std::uint32_t balloon_no_arrow = 0x1;        // top-left at the anchor's centre
inline constexpr std::uint32_t balloon_vertical_first = 0x2;  // try below/above before right/left
inline constexpr std::uint32_t balloon_left_first = 0x4;      // left before right
inline constexpr std::uint32_t balloon_above_first = 0x8;     // above before below

struct balloon_params {
  std::u16string title;  // plain text, shown bold
  std::u16string text;   // body in the "[[[ ]]]" markup; may hold links
  std::string help_topic;
  RECT anchor{};  // screen pixels
  bool has_anchor = false;
  std::uint32_t placement = 0;
  std::optional<std::int64_t> timeout;  // 100-ns units; absent: no auto-close
  // A click on link `index` of `text` (0 is its first link); true closes the balloon.
  std::function<bool(int)> on_link;
  std::unique_ptr<balloon_params> next;  // the balloon "Continue…" leads to
  bool modal = false;                    // counted as a modal section of the shell while open
};

// What the shell lends a balloon. Everything may be empty.
struct balloon_environment {
  const theme::details::color_table* colors = nullptr;  // null: the system's colours
  const string_catalog* catalog = nullptr;              // null: the English texts
  d2d::vector_icon_site* vector_icons = nullptr;        // for the title's help-tip icon
  std::function<void()> enter_modal, leave_modal;       // the shell's modal section
};

// Shows a balloon unless `*show_again` is false (or `show_again` is null), replacing the
// current one; returns whether it was shown. A modal balloon enters the modal section first and
// leaves it when its window is gone, or at once when creation fails (the error is rethrown).
// The link "Do not display this message anymore" sets `*show_again` to false.
bool show_balloon(std::shared_ptr<bool> show_again, HWND owner, balloon_params params,
                  balloon_environment environment);
// Closes the current balloon, when there is one.
void close_current_balloon();

class balloon_window : public vorn::details::ui_window_base<balloon_window> {
 public:
  balloon_window(HWND owner, std::shared_ptr<bool> show_again, balloon_params params,
                 balloon_environment environment);
  ~balloon_window();
  balloon_window(const balloon_window&) = delete;
  balloon_window& operator=(const balloon_window&) = delete;

  // Posts the window's destruction; the balloon disappears when the post is handled.
  void close();
  // Fades out over 0.8 s from full opacity, then closes.
  void fade_out();

  // For the host, the window procedure and the thread's message hook.
  void apply(vorn::details::event_result r);
  void on_final_message();
  void hook_message(const MSG& msg);

  // Read access for callers and tests.
  const balloon_params& params() const { return params_; }
  const detail::balloon_geometry& geometry() const { return geometry_; }
  std::uint8_t alpha() const { return alpha_; }
  bool closing() const { return closing_; }
  // Indices in the body's links of "Continue…" (-1 without a following balloon) and of
  // "Do not display this message anymore".
  int continue_link() const { return continue_link_; }
  int dont_display_link() const { return dont_display_link_; }
  const d2d::rich_text_layout& body() const { return body_; }
  D2D1_SIZE_F button_size() const { return button_; }  // DIPs, help and close alike
  // The body's top-left in window DIPs, where its layout coordinates start.
  D2D1_POINT_2F body_origin() const { return body_origin_; }

 private:
  friend bool show_balloon(std::shared_ptr<bool>, HWND, balloon_params, balloon_environment);

  const theme::details::color_table& colors() const;
  std::u16string catalog_text(std::uint32_t id, const char16_t* english) const;
  void build_content();
  void place();
  void rebuild();
  void render();
  void paint_frame(vorn::details::paint_event_t& e);
  void link_click(vorn::details::pointer_event_t& e, const D2D1_RECT_F& bounds);
  void start_timer();
  void start_fade();
  void install_hook();
  void remove_hook();
  void replaced();

  d2d::factory_holder<0, 1, 2> factory_;
  balloon_environment environment_;
  std::unique_ptr<theme::details::color_table> own_colors_;  // without the shell's table
  std::shared_ptr<bool> show_again_;
  balloon_params params_;
  d2d::rich_text_layout help_glyph_, close_glyph_, title_, body_;
  HHOOK hook_ = nullptr;
  float content_width_ = 0, content_height_ = 0;  // DIPs, without the arrow
  D2D1_SIZE_F button_{};
  float title_height_ = 0;
  D2D1_POINT_2F body_origin_{};
  int continue_link_ = -1, dont_display_link_ = -1;
  std::uint8_t alpha_ = 255;
  std::unique_ptr<animation::impl::manager> animation_;
  std::unique_ptr<animation::impl::storyboard_t> storyboard_;
  animation::impl::variable fade_;
  bool closing_ = false, timed_out_ = false, close_posted_ = false;
  bool modal_entered_ = false;
  bool owned_by_window_ = false;                  // deleted after WM_NCDESTROY
  std::exception_ptr* creation_error_ = nullptr;  // set while the window is being created
  detail::balloon_geometry geometry_{};
};

// The current balloon, or null.
balloon_window* current_balloon() noexcept;

}  // namespace vorn::ui
