// The drawn parts of the frame tree: separators, leaf frame backgrounds, headers with their
// buttons, document and tool tab strips, and what the pointer does on them.
#include <algorithm>
#include <cmath>

#include "platform/window/input.hpp"
#include "vorn/docframe/frame_tree.hpp"
#include "vorn/ui/host/ui_element.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_id;
using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::details::event_t;
using vorn::details::paint_event_t;
using vorn::details::pointer_event_t;
using vorn::details::ui_element;

namespace {

D2D1_RECT_F d2d(const rect_f& r) { return {r.left, r.top, r.right, r.bottom}; }

// ORs into the result instead of assigning it, so flags set by an earlier handler survive. Called
// without `flags` it still reports the dragging bit.
void handled(event_t& e, std::uint32_t flags = 0) {
  e.result |= event_result(std::uint32_t(event_result_t::dragging) | flags);
  e.propagation |= vorn::details::propagation_stopped;
}

void fill(paint_event_t& e, const D2D1_RECT_F& r, const D2D1_COLOR_F& c) {
  e.brush->SetColor(c);
  e.target->FillRectangle(r, e.brush);
}

// A single glyph of the icon font, centred in `r`.
void glyph(paint_event_t& e, frame_context& ctx, const D2D1_RECT_F& r, char16_t g, const D2D1_COLOR_F& c) {
  // Without an icon font nothing is drawn, but the element that owns the glyph keeps its handlers
  // and stays usable.
  if (!ctx.icon_format) return;
  e.brush->SetColor(c);
  e.target->DrawText(&g, 1, ctx.icon_format.get(), r, e.brush);
}

// `ctx.capture` points at the slot that receives the record. When it is null the record is simply
// dropped, so the press is still handled but no drag follows.
void set_capture(frame_context& ctx, std::shared_ptr<vorn::details::click_info_base> record) {
  if (ctx.capture) *ctx.capture = std::move(record);
}

}  // namespace

// ---- split ----

void node_frame_t::create_visuals(ui_element& parent, frame_state_t state) {
  // The rectangle is empty unless both children are shown, so a split with one visible side gets
  // no bar, no cursor and no drag handler.
  const rect_f bar = separator_rect();
  if (!bar.empty()) {
    ui_element* e = parent.add_child(d2d(bar));
    e->on(event_id::set_cursor, [this](event_t& ev) {
      // `horizontal` means the children lie side by side, so the bar moves left and right and
      // takes the west-east arrow.
      SetCursor(LoadCursorW(nullptr, horizontal ? IDC_SIZEWE : IDC_SIZENS));
      handled(ev);
    });
    // The press moves nothing by itself. It stores a record whose start and move callbacks are the
    // same function, so the step that crosses the drag threshold already shifts the separator.
    e->on(event_id::left_down, [this](event_t& ev) {
      auto record = std::make_shared<vorn::details::click_info_base>();
      // The split may leave the tree during the drag: it is held weakly.
      auto move = [weak = weak_from_this()](const vorn::d2d::point<float>& p) {
        // If the split was removed since the press, the lock fails and the remaining drag steps
        // return an empty result.
        auto self = weak.lock();
        return self ? event_result(self->drag_separator(p.x, p.y)) : event_result{};
      };
      record->on_drag_start = move;
      record->on_drag = move;
      set_capture(*context, std::move(record));
      handled(ev);
    });
  }
  // Children add their elements to the same `parent` as the bar, not below it, so nested splits
  // yield sibling elements. The null checks matter because an outermost split may be kept while it
  // lacks a child.
  if (left) left->create_visuals(parent, state);
  if (right) right->create_visuals(parent, state);
}

// ---- leaf ----

std::u16string child_frame_t::fixed_text(std::u16string_view text) const {
  // The text passed in is the fallback twice over: when no translator is registered, and when the
  // registered one returns no value.
  auto& translate = context->events.translate_text;
  if (translate.empty()) return std::u16string(text);
  return translate.fire(text).value_or(std::u16string(text));
}

// Only a docked build skips a hidden frame; for the other states the elements are made whatever
// `is_hidden` says. The test uses the caller's state, while the header and strip choices further
// down use the frame's own `state`.
void child_frame_t::create_visuals(ui_element& parent, frame_state_t state_arg) {
  if (state_arg == frame_state_t::docked && is_hidden()) return;
  ui_element* frame_element = parent.add_child(d2d(frame_rect));
  bool own_background = true;
  // An empty frame first offers its element to the host. A result of true means the host supplied
  // the content and the default painter is not installed; false or no value keeps the default
  // background.
  if (visible_clients.empty() && !context->events.empty_frame_content.empty())
    own_background = !context->events.empty_frame_content.fire(*frame_element).value_or(false);
  if (own_background) {
    frame_element->on_paint(
        [this](paint_event_t& e) {
          const frame_colors& c = *context->colors;
          if (visible_clients.empty()) {
            fill(e, d2d(frame_rect), c.document_frame_background);
            return;
          }
          // Aliased mode keeps the thin lines from blurring across pixels. The mode belongs to the
          // shared render target, so it is put back afterwards or later painters would inherit it.
          e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
          e.brush->SetColor(c.border);
          // Docked and auto-hidden frames get a full outline. A floating frame gets only the
          // bottom line of `border_rect`, and only with two or more visible clients; with one it
          // gets none.
          if (!is_floating())
            e.target->DrawRectangle(d2d(border_rect), e.brush, context->metrics.border_width);
          else if (visible_clients.size() >= 2)
            e.target->DrawLine({border_rect.left, border_rect.bottom},
                               {border_rect.right, border_rect.bottom}, e.brush,
                               context->metrics.border_width);
          e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        },
        true);
  }
  if (has_header()) create_header(*frame_element);
  // An auto-hidden frame ends with its header; no tab strip is built inside it.
  if (is_auto_hidden()) return;
  // The style test also accepts the document-tabs bit, so a tool frame can carry document tabs.
  // Type 6 (2 | 4) has no document bit and therefore a header when docked, yet 6 & (1 | 4) is
  // non-zero and picks the document strip.
  if (has_tab_strip())
    is_document_style() ? create_document_strip(*frame_element) : create_tool_strip(*frame_element);
}

void child_frame_t::create_header(ui_element& frame_element) {
  // The paint handlers below capture this reference, so the colour object must outlive the
  // elements. `focused` is read on each paint, so a focus change needs only a redraw.
  const frame_colors& colors = *context->colors;
  ui_element* header = frame_element.add_child(d2d(header_rect));
  header->on_paint(
      [this, &colors](paint_event_t& e) {
        fill(e, d2d(header_rect), focused ? colors.header_active_fill : colors.header_inactive_fill);
      },
      true);
  // The caption stops 2 DIPs short of the auto-hide button, which keeps its drag and double-click
  // area clear of both buttons: with the button at 250 the caption ends at 248.
  ui_element* caption = header->add_child(
      {header_rect.left, header_rect.top, autohide_button_rect.left - 2, header_rect.bottom});
  std::weak_ptr<child_frame_t> weak = weak_from_this();
  caption->on(event_id::left_down, [this, weak](event_t& e) {
    // The handle may belong to a window that has since been destroyed, hence `IsWindow` before the
    // focus call. This happens in every state, before the docked test.
    if (client_t* c = active(); c && c->client_window && IsWindow(c->client_window))
      SetFocus(c->client_window);
    // A frame that is not docked cannot be torn off by its caption, so the press leaves here
    // without a drag record and without being marked handled.
    if (state != frame_state_t::docked) return;
    // Past the drag threshold the frame floats where it is and follows the pointer.
    auto record = std::make_shared<vorn::details::click_info_base>();
    // `press` is a raw pointer to the record that stores this very callback. A shared pointer
    // would make the record own itself and never be freed; the raw one is valid for as long as the
    // callback exists.
    record->on_drag_start = [weak, press = record.get()](const vorn::d2d::point<float>&) {
      auto frame = weak.lock();
      // Checked again because the frame may have been removed, floated or auto-hidden between the
      // press and the drag threshold.
      if (!frame || frame->state != frame_state_t::docked || !frame->context->float_frame)
        return event_result{};
      // The grab offset is taken from the docked rectangle and must be computed before
      // `float_frame`, which may change it. A press at (130, 58) in a frame starting at (100, 50)
      // gives (30, 8).
      const float grab_x = press->start.x - frame->frame_rect.left,
                  grab_y = press->start.y - frame->frame_rect.top;
      frame->context->float_frame(*frame);
      frame->context->internal->start_drag_frame(frame.get(), grab_x, grab_y, true);
      return event_result(event_result_t::relayout);
    };
    set_capture(*context, std::move(record));
    handled(e);
  });
  caption->on(event_id::right_click, [this, weak](event_t& e) {
    auto keep = weak.lock();
    // The strong reference keeps the frame alive while the host's handler runs. The second
    // argument is 1 for a request from the caption and 0 for one from a tab.
    if (keep) context->events.context_menu_requested.fire(active(), 1);
    handled(e);
  });
  caption->on(event_id::left_double_click, [this, weak](event_t& e) {
    auto keep = weak.lock();
    if (keep && state == frame_state_t::docked && context->float_frame) context->float_frame(*this);
    handled(e, std::uint32_t(event_result_t::relayout));
  });
  caption->on_paint([this, &colors](paint_event_t& e) {
    client_t* c = active();
    if (!c || !context->caption_format) return;
    e.brush->SetColor(focused ? colors.header_active_stroke : colors.header_inactive_stroke);
    const rect_f area{header_rect.left + 4, header_rect.top, autohide_button_rect.left - 2,
                      header_rect.bottom};
    e.target->PushAxisAlignedClip(d2d(area), D2D1_ANTIALIAS_MODE_ALIASED);
    // The title is read at paint time, so a changed title shows after a plain redraw. Text that is
    // too long is cut at the clip instead of running under the buttons.
    const std::u16string& t = c->title;
    e.target->DrawText(t.data(), UINT32(t.size()), context->caption_format.get(), d2d(area), e.brush);
    e.target->PopAxisAlignedClip();
  });
  // Shared builder of both header buttons. The action runs on the click, not the press, and holds
  // the frame because it may close or move it. `glyph_of` is called on each paint, so a glyph can
  // follow the frame's state.
  auto button = [&](const rect_f& r, std::u16string_view text, auto glyph_of, auto on_click) {
    ui_element* b = header->add_child(d2d(r));
    b->set_text(event_result(event_result_t::redraw), true, fixed_text(text));
    b->on(event_id::left_down, [](event_t& e) { handled(e); });
    b->on(event_id::left_click, [on_click, weak](event_t& e) {
      if (auto keep = weak.lock()) on_click(*keep);
      handled(e);
    });
    b->on_paint([this, b, r, glyph_of, &colors](paint_event_t& e) {
      D2D1_COLOR_F text_color = focused ? colors.header_active_stroke : colors.header_inactive_stroke;
      if (b->hot()) {
        fill(e, d2d(r), colors.hover_fill);
        text_color = colors.hover_text;
      }
      glyph(e, *context, d2d(r), glyph_of(), text_color);
    });
  };
  // The click is only reported, with the active client; nothing is removed here, so closing is
  // left to the event's handler.
  button(
      close_button_rect, u"Close", [] { return u'6'; },
      [](child_frame_t& f) { f.context->events.close_clicked.fire(f.active()); });
  // Glyph and action both look at the current state: the glyph when painted, the action when
  // clicked, where it asks for the opposite state.
  button(
      autohide_button_rect, u"Auto Hide", [this] { return is_auto_hidden() ? u'=' : u'<'; },
      [](child_frame_t& f) { f.context->internal->set_auto_hide(&f, !f.is_auto_hidden()); });
}

namespace {

// Icon and title of a tab in `r`.
void tab_content(paint_event_t& e, frame_context& ctx, client_t& c, const rect_f& r,
                 const D2D1_COLOR_F& color) {
  const layout_metrics& m = ctx.metrics;
  const float x0 = r.left + m.spacing;
  const float s = ctx.dpi_scale;
  // The icon is requested in device pixels: an icon size of 16 DIPs at scale 1.5 asks for 24.
  if (const drawn_icon& icon = c.icon_for(e.target, int(std::lround(m.icon_size * s)))) {
    // The icon's corner sits on a device pixel.
    const float px = std::round(s * x0), py = std::round(s * (r.top + m.small_spacing));
    // Rounded pixels are divided by the scale again because drawing takes DIPs. With scale 1.5, x0
    // = 10.3 becomes 15.45, rounds to 15 and is drawn at 10.0.
    icon.draw(e.target, D2D1_RECT_F{px / s, py / s, px / s + m.icon_size, py / s + m.icon_size});
  }
  // The icon's room is reserved even when there is no icon, so titles start at the same offset in
  // every tab. With spacing 4 and icon size 16 that is 24 DIPs from the left.
  const float text_left = r.left + m.icon_size + 2 * m.spacing;
  if (!c.text_layout.layout) return;
  e.brush->SetColor(color);
  e.target->PushAxisAlignedClip({text_left, r.top, r.right, r.bottom}, D2D1_ANTIALIAS_MODE_ALIASED);
  vorn::d2d::draw(c.text_layout, e.target, {text_left, r.top}, e.brush, {D2D1_DRAW_TEXT_OPTIONS_CLIP, 0});
  e.target->PopAxisAlignedClip();
}

}  // namespace

void child_frame_t::create_document_strip(ui_element& parent) {
  const frame_colors& colors = *context->colors;
  const layout_metrics& m = context->metrics;
  ui_element* strip = parent.add_child(d2d(tab_strip_rect));
  strip->on_paint(
      [this, &colors](paint_event_t& e) {
        e.brush->SetColor(focused ? colors.header_active_fill : colors.header_inactive_fill);
        e.target->DrawLine({tab_strip_rect.left, tab_strip_rect.bottom},
                           {tab_strip_rect.right, tab_strip_rect.bottom}, e.brush,
                           context->metrics.line_width);
      },
      true);
  // The button is `header_height` wide and ends one spacing before the strip's right edge: right
  // 400, spacing 4 and height 20 give 376 to 396. It stops one line width above the bottom so its
  // hover fill leaves the strip's line visible.
  const rect_f list_rect{tab_strip_rect.right - m.spacing - m.header_height, tab_strip_rect.top,
                         tab_strip_rect.right - m.spacing, tab_strip_rect.bottom - m.line_width};
  ui_element* list_button = strip->add_child(d2d(list_rect));
  list_button->set_text(event_result(event_result_t::redraw), true, fixed_text(u"Window list"));
  std::weak_ptr<child_frame_t> weak = weak_from_this();
  list_button->on(event_id::left_down, [](event_t& e) { handled(e); });
  list_button->on(event_id::left_click, [this, weak, list_rect](event_t& e) {
    auto keep = weak.lock();
    if (!keep || !context->show_window_list) return handled(e);
    // Kept only to compare pointers afterwards; it is not dereferenced, since the list may change
    // what the frame holds.
    const client_t* was_active = active();
    const bool reordered = context->show_window_list(*this, {list_rect.right, list_rect.bottom});
    // Reordered tabs need new elements, because each tab element is bound to an index and a
    // rectangle. A mere change of selection needs a repaint only, as the painters read
    // `active_client` themselves.
    handled(e, reordered                ? std::uint32_t(event_result_t::recreate)
               : active() != was_active ? std::uint32_t(event_result_t::redraw)
                                        : 0);
  });
  list_button->on_paint([this, list_button, list_rect, &colors](paint_event_t& e) {
    D2D1_COLOR_F c = colors.title_text;
    if (list_button->hot()) {
      fill(e, d2d(list_rect), colors.hover_fill);
      c = colors.hover_text;
    }
    glyph(e, *context, d2d(list_rect), u'9', c);
  });
  float x = tab_strip_rect.left;
  // Tabs are placed edge to edge from `tab_width`, so the widths must be computed before this
  // runs. The first tab that would reach under the list button ends the loop, and the later ones
  // get no element.
  for (int i = 0; i < int(visible_clients.size()); ++i) {
    client_t* c = visible_clients[std::size_t(i)];
    const rect_f r{x, tab_strip_rect.top, x + c->tab_width, tab_strip_rect.bottom};
    // Reachable through the window list; a tab that ends on the list button's edge still fits
    // (the even share makes the tabs end exactly there).
    if (r.right > list_rect.left + 0.01f) break;
    x = r.right;
    ui_element* tab = strip->add_child(d2d(r));
    tab->set_text(event_result(event_result_t::redraw), false, c->tab_tooltip());
    init_tab_events(*tab, i);
    tab->on_paint(
        [this, tab, c, i, r, &colors](paint_event_t& e) {
          const bool active_tab = i == active_client;
          D2D1_COLOR_F text = colors.title_text;
          if (active_tab) {
            fill(e, d2d(r), focused ? colors.header_active_fill : colors.header_inactive_fill);
            text = focused ? colors.header_active_stroke : colors.header_inactive_stroke;
          } else if (tab->hot()) {
            // The hover fill stops short of the bottom, while the active tab is filled to its full
            // height and meets the strip's line, which uses the same colour.
            fill(e, {r.left, r.top, r.right, r.bottom - context->metrics.small_spacing},
                 colors.header_inactive_fill);
          }
          tab_content(e, *context, *c,
                      {r.left + context->metrics.spacing - context->metrics.spacing, r.top,
                       r.right - context->metrics.spacing - context->metrics.icon_size, r.bottom},
                      text);
        },
        true);
    // With a tab ending at 200, spacing 4 and icon size 16 the button spans 180 to 196. The tab's
    // content is clipped at the same 180, so a long title does not run under the glyph.
    const rect_f close{r.right - m.spacing - m.icon_size, r.top + m.small_spacing, r.right - m.spacing,
                       r.bottom - m.small_spacing};
    ui_element* close_button = tab->add_child(d2d(close));
    close_button->set_text(event_result(event_result_t::redraw), true, fixed_text(u"Close"));
    close_button->on(event_id::left_down, [](event_t& e) { handled(e); });
    // Passes this tab's own client, not the active one, so an inactive tab can be closed without
    // being selected first.
    close_button->on(event_id::left_click, [this, weak, c](event_t& e) {
      if (auto keep = weak.lock()) context->events.close_clicked.fire(c);
      handled(e);
    });
    close_button->on_paint([this, tab, close_button, i, close, &colors](paint_event_t& e) {
      const bool active_tab = i == active_client;
      // An inactive tab shows its close glyph only while the pointer is over the tab or the
      // button.
      if (!active_tab && !tab->hot() && !close_button->hot()) return;
      D2D1_COLOR_F c = active_tab ? (focused ? colors.header_active_stroke : colors.header_inactive_stroke)
                                  : colors.title_text;
      if (close_button->hot()) {
        fill(e, d2d(close), colors.hover_fill);
        c = colors.hover_text;
      }
      glyph(e, *context, d2d(close), u'6', c);
    });
  }
}

void child_frame_t::create_tool_strip(ui_element& parent) {
  const frame_colors& colors = *context->colors;
  ui_element* strip = parent.add_child(d2d(tab_strip_rect));
  float x = tab_strip_rect.left;
  // Unlike the document strip there is no list button and no cut-off: each visible client gets a
  // tab, and fitting them is left to the computed widths.
  for (int i = 0; i < int(visible_clients.size()); ++i) {
    client_t* c = visible_clients[std::size_t(i)];
    const rect_f r{x, tab_strip_rect.top, x + c->tab_width, tab_strip_rect.bottom};
    x = r.right;
    ui_element* tab = strip->add_child(d2d(r));
    tab->set_text(event_result(event_result_t::redraw), false, c->tab_tooltip());
    init_tab_events(*tab, i);
    tab->on_paint([this, c, i, r, &colors](paint_event_t& e) {
      const float s = context->metrics.small_spacing;
      if (i == active_client) {
        // The fill begins 2 DIPs above the strip and the outline below draws only the left, bottom
        // and right sides, so the active tab looks open towards the area above it.
        fill(e, {r.left, r.top - 2, r.right, r.bottom - s}, colors.client_background);
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        e.brush->SetColor(colors.border);
        const float w = context->metrics.border_width;
        e.target->DrawLine({r.left, r.top}, {r.left, r.bottom - s}, e.brush, w);
        e.target->DrawLine({r.left, r.bottom - s}, {r.right, r.bottom - s}, e.brush, w);
        e.target->DrawLine({r.right, r.bottom - s}, {r.right, r.top}, e.brush, w);
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
      }
      tab_content(e, *context, *c, {r.left, r.top, r.right, r.bottom - s}, colors.title_text);
    });
  }
}

// Used by both strips. The press works by `index`, which is valid only while the order of the
// visible clients matches the built elements; the other events hold the client pointer instead.
void child_frame_t::init_tab_events(ui_element& tab, int index) {
  std::weak_ptr<child_frame_t> weak = weak_from_this();
  client_t* client = visible_clients[std::size_t(index)];
  tab.on(event_id::left_down, [this, weak, index](event_t& e) {
    auto keep = weak.lock();
    if (!keep) return;
    // Selecting comes before the edges are measured because it may reorder the tabs. It also makes
    // the pressed tab the active one, which the drag callback relies on to know what is being
    // dragged.
    select_client(index);
    if (client_t* c = active(); c && c->client_window && IsWindow(c->client_window))
      SetFocus(c->client_window);
    std::vector<float> edges;
    float x = 0;
    // Collects each tab's right edge relative to the strip: widths 80, 100 and 60 give 80, 180 and
    // 240.
    for (client_t* c : visible_clients) edges.push_back(x += c->tab_width);
    auto record = std::make_shared<vorn::details::click_info_base>();
    // Shared so that copies of the callback see the same flag. It turns false once the pointer
    // leaves the strip, and from then on this record ignores further movement.
    auto inside = std::make_shared<bool>(true);
    record->on_drag = [weak, inside, edges](const vorn::d2d::point<float>& p) {
      auto frame = weak.lock();
      if (!frame || !*inside) return event_result{};  // the frame went away: the drag ends quietly
      const rect_f& strip = frame->tab_strip_rect;
      if (!strip.contains(p.x, p.y)) {
        *inside = false;
        client_t* torn = frame->active();
        frame->focused = false;
        if (torn) frame->context->internal->toggle_floating(torn);
        // `torn->frame` is read after the toggle, since floating can put the client into another
        // frame, and that frame is the one to drag. The pointer holds it at a fixed offset of (15,
        // 15).
        if (torn && torn->frame) frame->context->internal->start_drag_frame(torn->frame, 15, 15, true);
        return event_result{};
      }
      // Finds the first tab whose right edge is not left of the pointer. With edges 80, 180 and
      // 240, an offset of 130 gives tab 1; an offset of 250 is past the last tab and changes
      // nothing.
      const auto at =
          std::find_if(edges.begin(), edges.end(), [&](float edge) { return edge >= p.x - strip.left; });
      const int n = int(at - edges.begin());
      if (at == edges.end() || n == frame->active_client || n >= int(frame->visible_clients.size()) ||
          frame->active_client < 0)
        return event_result{};
      auto& vis = frame->visible_clients;
      client_t* a = vis[std::size_t(frame->active_client)];
      client_t* b = vis[std::size_t(n)];
      std::swap(vis[std::size_t(frame->active_client)], vis[std::size_t(n)]);
      // `clients` also holds hidden clients, so positions differ from the visible list and both
      // are looked up by pointer. With clients A, H, B and H hidden, swapping A and B gives
      // visible B, A and clients B, H, A, keeping the two orders consistent.
      auto ia = std::find(frame->clients.begin(), frame->clients.end(), a);
      auto ib = std::find(frame->clients.begin(), frame->clients.end(), b);
      if (ia != frame->clients.end() && ib != frame->clients.end()) std::iter_swap(ia, ib);
      // The selection follows the dragged client to its new position, so the next step compares
      // against the right tab. Elements are then recreated because they still carry the old
      // indices.
      frame->active_client = n;
      frame->mark_changed();
      return event_result(event_result_t::recreate);
    };
    set_capture(*context, std::move(record));
    handled(e);
  });
  // Uses the client pointer, so the right client is toggled even if its position has changed since
  // the strip was built.
  tab.on(event_id::left_double_click, [this, weak, client](event_t& e) {
    auto keep = weak.lock();
    if (keep) context->internal->toggle_floating(client);
    handled(e, std::uint32_t(event_result_t::recreate));
  });
  tab.on(event_id::middle_click, [this, weak, client](event_t& e) {
    auto keep = weak.lock();  // the frame outlives its handlers
    if (keep) context->events.tab_middle_clicked.fire(client);
    handled(e);
  });
  tab.on(event_id::right_click, [this, weak, client](event_t& e) {
    auto keep = weak.lock();
    if (keep) context->events.context_menu_requested.fire(client, 0);
    handled(e);
  });
}

}  // namespace vorn::docframe::impl
