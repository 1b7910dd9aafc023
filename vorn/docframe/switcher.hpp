// The window switcher ("QVX.DOCFRAME.SITE.v1.0.SWITCHER"): a half-transparent captioned popup
// centred over its owner that lists tool windows and documents in most-recently-used order in
// two columns; Tab, Shift+Tab and the arrows move the selection, releasing Ctrl or Enter
// chooses, Escape or losing the focus cancels. It runs its own modal message loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vorn/docframe/client.hpp"
#include "vorn/docframe/frame_context.hpp"
#include "vorn/ui/host/ui_window_base.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::docframe::impl {

class switcher : public vorn::details::ui_window_base<switcher> {
 public:
  // At most this many rows, and this many sub-columns of documents.
  static constexpr int max_rows = 13;
  static constexpr int max_sub_columns = 4;

  struct item {
    client_t* client = nullptr;
    std::u16string title;
    std::u16string description;
    vorn::d2d::rich_text_layout text;
    drawn_icon icon;
  };

  struct column {
    std::vector<item> items;
    int sub_columns = 1;
    int rows = 0;
    float cell_width = 0;
    float row_height = 0;
    int first_visible = 0;
    int selected = -1;
    int last_shown = -1;
    rect_f rect;

    int capacity() const noexcept { return rows * sub_columns; }
    int count() const noexcept { return int(items.size()); }
    // Whether the top-left and the bottom-right cells are scroll cells.
    bool scrolls_up() const noexcept { return first_visible > 0; }
    bool scrolls_down() const noexcept;
    // The cell showing item `index`, or -1 when it is scrolled away.
    int cell_of(int index) const noexcept;
    // The item in cell `cell`, or -1 for a scroll cell or an empty one.
    int item_in(int cell) const noexcept;
    // Scrolls by whole items until the selection is shown.
    void show_selection() noexcept;
  };

  struct choice {
    int column = -1;
    int row = 0;
    client_t* client = nullptr;
  };

  explicit switcher(frame_context& context);
  ~switcher();
  switcher(const switcher&) = delete;
  switcher& operator=(const switcher&) = delete;

  // The modal run; none when nothing was chosen, both lists are empty or the loop ended with
  // WM_QUIT (which is posted again for the caller's loop).
  std::optional<choice> run(HWND owner, const std::u16string& caption, const std::vector<client_t*>& tools,
                            const std::vector<client_t*>& documents, bool forward);
  // Rebuilds the element tree and redraws.
  void layout_switcher();
  // Takes a client that is going away out of the open switcher.
  void drop_client(const client_t* client);
  // Destroys the window when it is still open.
  void close();
  void apply(vorn::details::event_result r);

  bool is_open() const noexcept { return hwnd != nullptr; }
  int active_column() const noexcept { return active_; }
  int column_count() const noexcept { return single_ ? 1 : 2; }
  const column& column_at(int index) const { return columns_[std::size_t(index)]; }
  const std::u16string& title_line() const noexcept { return title_line_; }
  const std::u16string& description_line() const noexcept { return description_line_; }

  vorn::d2d::factory_holder<0, 1, 2> factories;

 private:
  void fill_column(column& c, const std::vector<client_t*>& clients, int rows, float row_height);
  // Fills and places the columns; returns their bottom.
  float place_columns(const std::vector<client_t*>& tools, const std::vector<client_t*>& documents);
  // The cells of the placed columns and the selection a run starts with, in the last column.
  void select_first(bool forward);
  // Sizes the window to the columns, centres it over `owner` and shows it.
  void show_over(HWND owner, float bottom);
  // Runs messages until the switcher ends or WM_QUIT comes (posted again).
  void run_loop();
  void on_key(WPARAM key);
  void move(bool forward);
  void move_sideways(bool right);
  void enter_other_column(bool first_item);
  void choose(int column_index, int row);
  void cancel();
  void selection_changed();
  void add_cells(int column_index);
  void paint_cell(vorn::details::paint_event_t& e, int column_index, int cell, const rect_f& r, bool hot);

  frame_context& context_;
  int active_ = 0;
  float margin_x_ = 0, margin_y_ = 0;
  RECT window_rect_{0, 0, 0, 0};
  rect_f content_;
  std::u16string title_line_, description_line_;
  column columns_[2];
  choice result_;
  bool single_ = false;
  bool running_ = false;
  bool accepted_ = false;
  bool done_ = false;
};

}  // namespace vorn::docframe::impl
