// A drawn popup menu window: one or more switchable levels of items, keyboard and pointer
// navigation, submenus as child menu windows, and for a root the modal loop that runs until an
// item is chosen or the menu is dismissed. Never takes the activation or the focus.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "vorn/ui/host/ui_window_base.hpp"
#include "vorn/ui/menu/click_mode.hpp"
#include "vorn/ui/menu/icon_strip.hpp"
#include "vorn/ui/menu/item.hpp"
#include "vorn/ui/menu/menu_colors.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::menu {

using close_code = std::optional<unsigned short>;

struct menu_level {
  d2d::point<int> anchor;  // screen pixels
  std::function<item_list()> items;
  std::function<void()> on_activate;
};

struct menu_entry {
  item it;
  char16_t mnemonic = 0;
  d2d::rich_text_layout text;
  tess::com_ptr<IDWriteTextLayout> shortcut;
  std::variant<std::monostate, int, tess::com_ptr<ID2D1Bitmap>> icon_cache;
  D2D1_RECT_F rect{};
  float text_height = 0;
  float shortcut_width = 0;
  // The text and shortcut layouts match the last layout pass; they are built when first painted.
  bool texts_ready = false;
};

// Hot values besides entry indexes.
inline constexpr int hot_none = -1;
inline constexpr int hot_scroll_down = -2;
inline constexpr int hot_scroll_up = -3;

// The private message that closes a menu with the id in wParam after a click.
inline constexpr UINT close_after_click_message = WM_APP + 0x3C1;

class menu_window : public details::ui_window_base<menu_window> {
 public:
  menu_window(std::vector<menu_level> levels, int level_index, ui::click_mode mode, HWND owner_window,
              std::shared_ptr<menu_window> parent);
  menu_window(const menu_window&) = delete;
  menu_window& operator=(const menu_window&) = delete;
  ~menu_window();

  static std::shared_ptr<menu_window> make(std::vector<menu_level> levels, int level_index,
                                           ui::click_mode mode, HWND owner_window,
                                           std::shared_ptr<menu_window> parent);

  // Creates and shows the window; a root runs its modal loop and returns its close code.
  close_code create(HWND parent_window, const d2d::point<int>& anchor, alignment align);
  void close(close_code code);
  void close_submenu();
  bool open_submenu(int index, bool by_keyboard);
  bool select_by_mnemonic(char16_t ch);
  bool handle_key(int vk);
  void switch_level(int index, bool select_first);

  // Read access for callers and tests.
  int hot_index() const { return hot_; }
  const std::vector<std::optional<menu_entry>>& entries() const { return entries_; }
  menu_window* child() const { return child_.get(); }
  menu_window* parent_menu() const { return parent_.get(); }
  bool scroll_mode() const { return scroll_mode_; }
  int first_visible() const { return first_visible_; }
  int end_visible() const { return end_visible_; }
  float item_height() const { return item_height_; }
  ui::click_mode mode() const { return click_mode_; }
  // True when Escape closed the root: the caller may keep its menu mode one step longer.
  bool closed_by_escape() const { return escaped_; }

  // For the host and the window procedure.
  void apply(details::event_result r);
  void on_final_message();

 private:
  void load_level(bool select_first);
  void update_metrics();
  void layout(bool force_move);
  void build_elements();
  void paint();
  void prepare_icons();
  void prepare_texts(menu_entry& entry);
  void paint_item(details::paint_event_t& e, int index, const D2D1_RECT_F& rect);
  void paint_scroll_arrow(details::paint_event_t& e, bool up, const D2D1_RECT_F& rect);
  void set_hot(int index, bool by_key);
  void send_select(int index);
  void scroll_into_view(int index);
  void scroll_by(int delta);
  int step(int from, int direction) const;
  bool root_has_levels() const;
  menu_window* root_menu();
  bool is_in_chain(HWND w);
  void run_loop();
  void on_timer(UINT_PTR id);
  tess::com_ptr<IDWriteTextLayout> glyph(char16_t ch) const;
  tess::com_ptr<IDWriteTextLayout> submenu_arrow() const;

  std::weak_ptr<menu_window> self_;
  std::shared_ptr<menu_window> keep_alive_;
  std::shared_ptr<menu_window> parent_;
  close_code result_;
  bool* loop_done_ = nullptr;
  std::vector<menu_level> levels_;
  int level_index_ = 0;
  HWND owner_window_ = nullptr;
  std::vector<std::optional<menu_entry>> entries_;
  d2d::point<int> anchor_;
  alignment alignment_;
  int first_visible_ = 0, end_visible_ = 0;
  bool scroll_mode_ = false, all_visible_ = true;
  float visible_height_ = 0;
  int hot_ = hot_none;
  std::shared_ptr<menu_window> child_;
  int open_submenu_index_ = -1;
  ui::click_mode click_mode_;
  bool keyboard_cues_ = false;
  bool closing_ = false;
  bool escaped_ = false;
  bool layout_pending_ = true;

  // Metrics, DIPs unless said.
  float outer_pad_x_ = 3, outer_pad_y_ = 3.3f, item_pad_x_ = 3, item_pad_y_ = 3.3f, icon_gap_ = 6;
  int icon_px_ = 16;
  float icon_dip_ = 16, item_height_ = 0, max_text_width_ = 0, max_shortcut_width_ = 0;
  D2D1_SIZE_F glyph_box_{};
  D2D1_SIZE_F submenu_arrow_box_{};
  float arrow_glyph_width_ = 0;

  d2d::factory_holder<0, 1, 2> factory_;
  tess::com_ptr<IDWriteTextFormat> text_format_, bold_text_format_, glyph_format_, submenu_arrow_format_;
  tess::com_ptr<ID2D1StrokeStyle1> hairline_;
  ui::icon_strip normal_strip_, disabled_strip_;
  bool icons_prepared_ = false;
  menu_colors colors_;
};

// The root whose modal loop runs now, or null.
menu_window* current_popup_menu() noexcept;

// Shows `items` at `point` (screen pixels) as a modal popup owned by `owner`; returns the chosen
// id, or nothing when the menu was dismissed.
std::optional<unsigned short> show_popup_menu(HWND owner, item_list items, const d2d::point<int>& point,
                                              ui::click_mode mode, alignment align = {});

}  // namespace vorn::menu
