/*
 * Runs a modal popup that lets the user pick one client from one or two columns of cells. A run
 * creates the window, places the columns, sets the first selection, shows the window and pumps
 * messages until the window is destroyed; this order matters, because later steps read what
 * earlier ones stored. Input either moves the selection or scrolls, which rebuilds the whole
 * element tree, or ends the run through choose or cancel. Both store the outcome and set done_
 * before they destroy the window, so the first ending wins.
 */
#include "vorn/docframe/switcher.hpp"

#include <algorithm>
#include <cmath>

#include "platform/window/geometry.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "vorn/docframe/title_layout.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_id;
using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::details::event_t;
using vorn::details::paint_event_t;
using vorn::windows::impl::message_record;

namespace {

// Out of 255, so the window is about 96 percent opaque.
constexpr BYTE switcher_alpha = 245;
constexpr float cell_width_headers = 15;     // a cell is at most 15 header heights wide
constexpr float min_cell_width_headers = 8;  // and at least 8
constexpr float column_gap_headers = 1;      // between columns and document sub-columns
constexpr char16_t more_above_glyph = u'4';
constexpr char16_t more_below_glyph = u'3';

D2D1_RECT_F d2d(const rect_f& r) { return {r.left, r.top, r.right, r.bottom}; }

void stop(event_t& e) { e.propagation |= vorn::details::propagation_stopped; }

}  // namespace

// ---- column ----

bool switcher::column::scrolls_down() const noexcept {
  // An upper scroll cell leaves one cell less for items. With 13 cells and 20 items, first_visible
  // 7 leaves 13 items for 12 cells and still scrolls, while 8 leaves 12 and does not.
  return count() - first_visible > capacity() - (scrolls_up() ? 1 : 0);
}

// Must count the scroll cells just as item_in does. With 13 cells and 20 items, first_visible 2
// gives two scroll cells and 11 items, so items 2 to 12 sit in cells 1 to 11.
int switcher::column::cell_of(int index) const noexcept {
  const int up = scrolls_up() ? 1 : 0;
  const int shown = capacity() - up - (scrolls_down() ? 1 : 0);
  if (index < first_visible || index >= first_visible + shown || index >= count()) return -1;
  return index - first_visible + up;
}

int switcher::column::item_in(int cell) const noexcept {
  if (cell < 0 || cell >= capacity()) return -1;
  if (scrolls_up() && cell == 0) return -1;
  if (scrolls_down() && cell == capacity() - 1) return -1;
  const int index = first_visible + cell - (scrolls_up() ? 1 : 0);
  return index < count() ? index : -1;
}

void switcher::column::show_selection() noexcept {
  first_visible = std::clamp(first_visible, 0, std::max(0, count() - 1));
  // Steps one item at a time because the scroll cells come and go with first_visible. Selecting
  // item 12 of 20 in 13 cells from the top tries 1, which shows items 1 to 11, and stops at 2,
  // which shows 2 to 12. The bound at the selection ends the loop when the scroll cells leave no
  // room for an item.
  if (selected >= 0 && capacity() > 0) {
    while (selected < first_visible) --first_visible;
    while (cell_of(selected) < 0 && first_visible < selected) ++first_visible;
  }
  // Stays one below first_visible when no cell holds an item.
  last_shown = first_visible - 1;
  for (int cell = 0; cell < capacity(); ++cell) last_shown = std::max(last_shown, item_in(cell));
}

// ---- window ----

switcher::switcher(frame_context& context) : context_(context) {
  class_parameters.class_name = u"QVX.DOCFRAME.SITE.v1.0.SWITCHER";
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_parameters.style = WS_POPUP | WS_CAPTION;
  window_parameters.ex_style = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME;
  add_message_table([this] {
    auto table = mouse_table();
    table.push_back({WM_CREATE, [this](message_record& m) {
                       get_dpi_scale(m.window, factories.d2d_factory.get());
                       margin_x_ = margin_y_ = context_.metrics.header_height;
                       return false;
                     }});
    table.push_back({WM_PAINT, [this](message_record&) {
                       // The icons are made again for a new render target.
                       if (!render_target)
                         for (column& c : columns_)
                           for (item& i : c.items) i.icon = {};
                       paint_elements(factories.d2d_factory.get(), factories.dwrite_factory.get(),
                                      context_.colors->background);
                       return true;
                     }});
    table.push_back({WM_ERASEBKGND, [](message_record& m) {
                       m.result = 1;
                       return true;
                     }});
    table.push_back({WM_KEYDOWN, [this](message_record& m) {
                       on_key(m.wparam);
                       return true;
                     }});
    // Letting go of Ctrl takes the selection of the active column; if it has none, choose cancels.
    table.push_back({WM_KEYUP, [this](message_record& m) {
                       if (m.wparam != VK_CONTROL) return false;
                       choose(active_, columns_[active_].selected);
                       return true;
                     }});
    // Also arrives while choose or cancel destroys the focused window; done_ is set by then, so
    // cancel leaves the result alone.
    table.push_back({WM_KILLFOCUS, [this](message_record&) {
                       cancel();
                       return false;
                     }});
    // Windows moves the window to the rectangle left here, so putting back the current one keeps a
    // drag of the caption from moving it.
    table.push_back({WM_MOVING, [this](message_record& m) {
                       *reinterpret_cast<RECT*>(m.lparam) = window_rect_;
                       m.result = TRUE;
                       return true;
                     }});
    table.push_back({WM_WINDOWPOSCHANGED, [this](message_record& m) {
                       const auto* pos = reinterpret_cast<const WINDOWPOS*>(m.lparam);
                       if (!(pos->flags & SWP_NOMOVE) || !(pos->flags & SWP_NOSIZE))
                         GetWindowRect(m.window, &window_rect_);
                       if (!(pos->flags & SWP_NOSIZE) && render_target) {
                         discard_render_target();
                         InvalidateRect(m.window, nullptr, FALSE);
                       }
                       return false;
                     }});
    // The icons go before the render target they were made for. Clearing running_ here ends
    // run_loop however the window came to be destroyed.
    table.push_back({WM_NCDESTROY, [this](message_record&) {
                       for (column& c : columns_)
                         for (item& i : c.items) i.icon = {};
                       discard_render_target();
                       running_ = false;
                       return false;
                     }});
    return table;
  }());
}

switcher::~switcher() { close(); }

void switcher::close() {
  if (hwnd) DestroyWindow(hwnd);
}

void switcher::apply(event_result r) {
  if (hwnd && (r.has(event_result_t::redraw) || r.has(event_result_t::relayout)))
    InvalidateRect(hwnd, nullptr, FALSE);
}

std::optional<switcher::choice> switcher::run(HWND owner, const std::u16string& caption,
                                              const std::vector<client_t*>& tools,
                                              const std::vector<client_t*>& documents, bool forward) {
  close();
  if (tools.empty() && documents.empty()) return std::nullopt;
  // Points into `caption` only while the window is created; cleared afterwards so that no pointer
  // to the caller's string stays behind.
  window_parameters.name = caption.c_str();
  create(owner);
  window_parameters.name = nullptr;
  if (!hwnd) return std::nullopt;
  single_ = tools.empty() || documents.empty();
  const float bottom = place_columns(tools, documents);
  select_first(forward);
  show_over(owner, bottom);
  run_loop();
  // Still false when the window was destroyed by anything but choose.
  if (!accepted_) return std::nullopt;
  return result_;
}

void switcher::fill_column(column& c, const std::vector<client_t*>& clients, int rows, float row_height) {
  const layout_metrics& m = context_.metrics;
  const float H = m.header_height;
  c = {};
  for (client_t* client : clients) {
    item i;
    i.client = client;
    i.title = client->title;
    if (client->tooltip != client->title) i.description = client->tooltip;
    // The four spacings match paint_cell: three before the text, beside the icon, and one after
    // it.
    build_title_layout(i.text, context_.dwrite, i.title, context_.tab_format.get(),
                       cell_width_headers * H - 4 * m.spacing - m.icon_size, row_height);
    c.items.push_back(std::move(i));
  }
  c.rows = rows;
  c.row_height = row_height;
  // As wide as the widest title needs, within the bounds.
  float widest = 0;
  for (const item& i : c.items) {
    DWRITE_TEXT_METRICS tm{};
    if (i.text.layout && SUCCEEDED(i.text.layout->GetMetrics(&tm)))
      widest = std::max(widest, tm.widthIncludingTrailingWhitespace);
  }
  // Rounded up so that the widest title does not lose a fraction of a DIP. With a header height of
  // 20 the result lies between 160 and 300.
  c.cell_width = std::clamp(std::ceil(widest + 4 * m.spacing + m.icon_size), min_cell_width_headers * H,
                            cell_width_headers * H);
}

// Both columns share the row count of the longer list, so their cells line up. The window must
// exist already, because WM_CREATE sets the margins used here.
float switcher::place_columns(const std::vector<client_t*>& tools, const std::vector<client_t*>& documents) {
  const layout_metrics& m = context_.metrics;
  const float H = m.header_height;
  const int rows = std::min(int(std::max(tools.size(), documents.size())), max_rows);
  const float row_height = std::max(H, m.icon_size) + 4;
  column* tool_column = nullptr;
  column* document_column = nullptr;
  if (!tools.empty()) {
    tool_column = &columns_[0];
    fill_column(*tool_column, tools, rows, row_height);
  }
  if (!documents.empty()) {
    document_column = &columns_[tools.empty() ? 0 : 1];
    fill_column(*document_column, documents, rows, row_height);
  }
  const float mx = margin_x_, my = margin_y_;
  const float bottom = my + float(rows) * row_height;
  const float gap = column_gap_headers * H;
  if (tool_column) {
    tool_column->sub_columns = 1;
    tool_column->rect = {mx, my, mx + tool_column->cell_width, bottom};
  }
  if (document_column) {
    // Rounds up, so a started sub-column counts: 30 documents in 13 rows give (30 + 12) / 13 = 3.
    // Beyond 4 * 13 = 52 documents the column scrolls.
    const int k = std::min((int(documents.size()) + rows - 1) / rows, max_sub_columns);
    const float x0 = tool_column ? tool_column->rect.right + gap : mx;
    document_column->sub_columns = k;
    document_column->rect = {x0, my, x0 + float(k) * document_column->cell_width + float(k - 1) * gap,
                             bottom};
  }
  return bottom;
}

void switcher::select_first(bool forward) {
  for (int c = 0; c < column_count(); ++c) {
    column& col = columns_[c];
    // Spreads the gaps between sub-columns over the cells, which then touch: three cells of 160
    // with two gaps of 20 span 520, so each becomes 173.3 wide.
    col.cell_width = col.rect.width() / float(col.sub_columns);
    const int n = col.count();
    if (!single_ && c == 0)
      col.selected = -1;  // tools shown beside documents start unselected
    else
      col.selected = forward ? std::min(1, n - 1) : n - 1;
    // Ignores the scroll cells, which show_selection makes up for: item 19 of 20 in 13 cells gives
    // 7 here and ends at 8.
    col.first_visible = std::max(0, col.selected - col.capacity() + 1);
    col.show_selection();
  }
  active_ = column_count() - 1;
}

void switcher::show_over(HWND owner, float bottom) {
  const float H = context_.metrics.header_height;
  const float mx = margin_x_, my = margin_y_;
  const rect_f& last = columns_[active_].rect;
  content_ = {0, 0, last.right, bottom};
  const int width = int((2 * mx + last.right) * scale_x);
  // This is the outer height: the footer ends 4.5 header heights below the cells, and the rest is
  // left for the caption, the borders and the lower margin.
  const int height = int((bottom + 6 * H + my) * scale_y);
  RECT o{};
  GetWindowRect(owner, &o);
  SetWindowPos(hwnd, nullptr, (o.left + o.right) / 2 - width / 2, (o.top + o.bottom) / 2 - height / 2, width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
  // A layered window stays invisible until its attributes are set.
  SetLayeredWindowAttributes(hwnd, 0, switcher_alpha, LWA_ALPHA);
  // The flags are reset before the window takes the focus: losing it again may call cancel at
  // once, and setting running_ after that would leave run_loop waiting for a window that is gone.
  result_ = {};
  running_ = true;
  accepted_ = false;
  done_ = false;
  // Builds the elements from the client area, so it has to follow SetWindowPos.
  selection_changed();
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);
}

void switcher::run_loop() {
  MSG msg{};
  bool quit = false;
  while (running_) {
    // Takes messages for the whole thread, so its other windows go on working during a run.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Still set only after a quit or an error. done_ comes first so that the WM_KILLFOCUS sent by
  // the destruction finds the run already ended.
  if (running_) {
    done_ = true;
    accepted_ = false;
    close();
  }
  // The program's own loop still has to see the quit.
  if (quit) PostQuitMessage(int(msg.wParam));
}

void switcher::on_key(WPARAM key) {
  if (done_) return;
  switch (key) {
    case VK_TAB:
      // GetKeyState is negative while the key is down, so Tab without Shift goes forward.
      move(GetKeyState(VK_SHIFT) >= 0);
      break;
    case VK_DOWN:
      move(true);
      break;
    case VK_UP:
      move(false);
      break;
    case VK_LEFT:
      move_sideways(false);
      break;
    case VK_RIGHT:
      move_sideways(true);
      break;
    case VK_RETURN:
    case VK_SPACE:
      choose(active_, columns_[active_].selected);
      break;
    case VK_ESCAPE:
      cancel();
      break;
    default:
      break;
  }
}

// Past either end of the active column the move goes on in the other one. With no selection,
// forward lands on item 0 (-1 + 1), while back leaves the column.
void switcher::move(bool forward) {
  column& col = columns_[active_];
  if (forward && col.selected + 1 < col.count()) {
    ++col.selected;
  } else if (!forward && col.selected > 0) {
    --col.selected;
  } else {
    enter_other_column(forward);
    return;
  }
  col.show_selection();
  selection_changed();
}

void switcher::enter_other_column(bool first_item) {
  // With a single column the move wraps round to its other end.
  if (!single_) active_ = 1 - active_;
  column& col = columns_[active_];
  if (first_item) {
    col.selected = 0;
    col.first_visible = 0;
  } else {
    col.selected = col.count() - 1;
    col.first_visible = std::max(0, col.count() - col.capacity());
  }
  col.show_selection();
  selection_changed();
}

// Works on cells, which run down each sub-column: with 13 rows, cell 15 is row 2 of sub-column 1
// and its right neighbour is cell 28. An empty or scroll cell there counts as the column's edge,
// and the move goes on to the same row of the other column.
void switcher::move_sideways(bool right) {
  column& col = columns_[active_];
  const int cell = col.selected >= 0 ? col.cell_of(col.selected) : 0;
  const int row = col.rows > 0 ? std::max(cell, 0) % col.rows : 0;
  const int sub = col.rows > 0 ? std::max(cell, 0) / col.rows + (right ? 1 : -1) : -1;
  if (sub >= 0 && sub < col.sub_columns) {
    if (const int target = col.item_in(sub * col.rows + row); target >= 0) {
      // Came from item_in, so it is on show already and needs no scrolling.
      col.selected = target;
      selection_changed();
      return;
    }
  }
  if (single_) return;
  active_ = 1 - active_;
  column& other = columns_[active_];
  const int other_sub = right ? 0 : other.sub_columns - 1;
  int target = other.item_in(other_sub * other.rows + std::min(row, other.rows - 1));
  // The cell is empty or a scroll cell, so the last item shown is taken instead.
  if (target < 0) target = std::clamp(other.last_shown, 0, other.count() - 1);
  other.selected = target;
  other.show_selection();
  selection_changed();
}

// A row out of range, such as the -1 of a column without a selection, cancels the run.
void switcher::choose(int column_index, int row) {
  if (done_) return;
  const column& col = columns_[column_index];
  if (row < 0 || row >= col.count()) {
    cancel();
    return;
  }
  result_ = {column_index, row, col.items[std::size_t(row)].client};
  accepted_ = true;
  done_ = true;
  // Comes last because DestroyWindow sends WM_KILLFOCUS from inside this call, and without done_
  // cancel would overwrite the result.
  close();
}

void switcher::cancel() {
  if (done_) return;
  result_ = {-1, 0, nullptr};
  accepted_ = false;
  done_ = true;
  close();
}

// Items hold bare client pointers, so a client must be taken out before it is destroyed, or a
// later choice would return a dangling pointer.
void switcher::drop_client(const client_t* client) {
  if (!hwnd || done_) return;
  bool dropped = false;
  for (column& col : columns_) {
    for (std::size_t i = 0; i < col.items.size(); ++i) {
      if (col.items[i].client != client) continue;
      col.items.erase(col.items.begin() + std::ptrdiff_t(i));
      // Keeps the selection on its client when an earlier item goes, and inside the list when the
      // last one goes. With 5 items and 4 selected, dropping item 1 or item 4 gives 3 either way.
      // A selected item dropped further up passes the selection to the one that followed it.
      if (int(i) < col.selected || col.selected >= col.count()) --col.selected;
      dropped = true;
      break;
    }
  }
  if (!dropped) return;
  if (columns_[0].items.empty() && (single_ || columns_[1].items.empty())) {
    cancel();
    return;
  }
  if (!single_ && (columns_[0].items.empty() || columns_[1].items.empty())) {
    // A lone column has to be columns_[0], the one that is used while single_ is set. It keeps its
    // rect, so its cells stay where they were.
    if (columns_[0].items.empty()) columns_[0] = std::move(columns_[1]);
    columns_[1] = {};
    single_ = true;
    active_ = 0;
  }
  for (int c = 0; c < column_count(); ++c) columns_[c].show_selection();
  // The element callbacks hold item indices, so the tree must be rebuilt after a removal.
  selection_changed();
}

void switcher::selection_changed() {
  const column& col = columns_[active_];
  title_line_.clear();
  description_line_.clear();
  if (col.selected >= 0 && col.selected < col.count()) {
    title_line_ = col.items[std::size_t(col.selected)].title;
    description_line_ = col.items[std::size_t(col.selected)].description;
  }
  layout_switcher();
}

void switcher::layout_switcher() {
  if (!hwnd) return;
  const float H = context_.metrics.header_height;
  RECT client{};
  GetClientRect(hwnd, &client);
  forget_elements();
  reset_root({0, 0, float(client.right) / scale_x, float(client.bottom) / scale_y});
  for (int c = 0; c < column_count(); ++c) add_cells(c);
  const float bottom = content_.bottom;
  // With a header height of 20 and cells ending at 300, the box runs from 310 to 390, the title
  // from 330 to 350 and the description from 350 to 370.
  const rect_f footer{margin_x_, bottom + H / 2, content_.right, bottom + H / 2 + 4 * H};
  const rect_f title{footer.left + margin_x_ / 2, bottom + 1.5f * H, footer.right - margin_x_ / 2,
                     bottom + 2.5f * H};
  const rect_f description{title.left, title.bottom, title.right, title.bottom + H};
  root()->add_child(d2d(footer))->on_paint([this, footer, title, description](paint_event_t& e) {
    const frame_colors& colors = *context_.colors;
    e.brush->SetColor(colors.border);
    e.target->DrawRectangle(d2d(footer), e.brush, 1);
    if (!context_.caption_format) return;
    e.brush->SetColor(vorn::d2d::contrasting_text_color(colors.background));
    e.target->DrawText(title_line_.data(), UINT32(title_line_.size()), context_.caption_format.get(),
                       d2d(title), e.brush);
    e.target->DrawText(description_line_.data(), UINT32(description_line_.size()),
                       context_.caption_format.get(), d2d(description), e.brush);
  });
  restore_pressed_elements();
  // Paints before returning, so a held key shows each step instead of waiting for the message
  // queue to empty.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_INVALIDATE);
}

void switcher::add_cells(int column_index) {
  column& col = columns_[column_index];
  for (int sub = 0; sub < col.sub_columns; ++sub) {
    for (int row = 0; row < col.rows; ++row) {
      const int cell = sub * col.rows + row;
      const bool scroll_up = col.scrolls_up() && cell == 0;
      const bool scroll_down = col.scrolls_down() && cell == col.capacity() - 1;
      const int index = col.item_in(cell);
      // Empty cells get no element, so they neither react nor paint.
      if (!scroll_up && !scroll_down && index < 0) continue;
      const float left = col.rect.left + float(sub) * col.cell_width;
      const rect_f r{left, col.rect.top + float(row) * col.row_height, left + col.cell_width,
                     col.rect.top + float(row + 1) * col.row_height};
      vorn::details::ui_element* e = root()->add_child(d2d(r));
      e->on(event_id::set_cursor, [](event_t& ev) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        stop(ev);
      });
      e->set_text(event_result(event_result_t::redraw), false, u"");
      e->on(event_id::left_down, [](event_t& ev) { stop(ev); });
      e->on(event_id::left_click, [this, column_index, scroll_up, scroll_down, index](event_t& ev) {
        stop(ev);
        column& c = columns_[column_index];
        if (scroll_up || scroll_down) {
          c.first_visible += scroll_up ? -1 : 1;
          c.show_selection();
          layout_switcher();
        } else {
          choose(column_index, index);
        }
      });
      e->on_paint([this, e, column_index, cell, r](paint_event_t& p) {
        paint_cell(p, column_index, cell, r, e->hot());
      });
    }
  }
}

void switcher::paint_cell(paint_event_t& e, int column_index, int cell, const rect_f& r, bool hot) {
  const frame_colors& colors = *context_.colors;
  const layout_metrics& m = context_.metrics;
  column& col = columns_[column_index];
  const int index = col.item_in(cell);
  // Black or white on the face: the titles are the point of the window.
  D2D1_COLOR_F text = vorn::d2d::contrasting_text_color(colors.background);
  // Tested first, so a selected cell under the pointer shows the hover colours.
  if (hot) {
    e.brush->SetColor(colors.hover_fill);
    e.target->FillRectangle(d2d(r), e.brush);
    text = colors.hover_text;
  } else if (index >= 0 && index == col.selected) {
    e.brush->SetColor(colors.header_active_fill);
    e.target->FillRectangle(d2d(r), e.brush);
    text = colors.header_active_stroke;
  }
  e.brush->SetColor(text);
  // Without an item this is a scroll cell, as add_cells makes no element for an empty one.
  if (index < 0) {
    if (!context_.icon_format) return;
    const char16_t glyph = cell == 0 ? more_above_glyph : more_below_glyph;
    e.target->DrawText(&glyph, 1, context_.icon_format.get(), d2d(r), e.brush);
    return;
  }
  item& it = col.items[std::size_t(index)];
  // Made at the first paint because it needs the render target. The size is in pixels: 16 DIPs at
  // a scale of 1.5 give 24.
  if (!it.icon && it.client)
    it.icon = it.client->make_drawn_icon(e.target, int(std::lround(m.icon_size * scale_y)));
  if (it.icon) {
    // Snapped to whole pixels so that the bitmap is not smeared across two: at a scale of 1.5,
    // 10.5 DIPs are 15.75 pixels and become 16.
    const float top = std::round((r.top + (r.height() - m.icon_size) / 2) * scale_y) / scale_y;
    const float left = std::round((r.left + m.spacing) * scale_x) / scale_x;
    it.icon.draw(e.target, D2D1_RECT_F{left, top, left + m.icon_size, top + m.icon_size});
  }
  if (!it.text.layout) return;
  const float text_left = r.left + 3 * m.spacing + m.icon_size;
  e.target->PushAxisAlignedClip({text_left, r.top, r.right - m.spacing, r.bottom},
                                D2D1_ANTIALIAS_MODE_ALIASED);
  vorn::d2d::draw(it.text, e.target, {text_left, r.top}, e.brush, {D2D1_DRAW_TEXT_OPTIONS_CLIP, 0});
  e.target->PopAxisAlignedClip();
}

}  // namespace vorn::docframe::impl
