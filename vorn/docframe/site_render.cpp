// The host window's drawing resources: text formats, the tab title measurer, the visuals of
// the tree and the auto-hide bars, and painting.
#include <cmath>

#include "platform/gfx/dwrite_text_layout.hpp"
#include "vorn/docframe/site_impl.hpp"
#include "vorn/docframe/title_layout.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace vorn::docframe::impl {

using vorn::details::event_id;
using vorn::details::event_result;
using vorn::details::event_result_t;
using vorn::details::event_t;
using vorn::details::paint_event_t;
using vorn::details::ui_element;

namespace {

// Makes a system font format for one-line titles: centred vertically, never wrapped, and cut at a
// character with an ellipsis when too long. Returns null if the font format can't be created, so
// callers test the result.
tess::com_ptr<IDWriteTextFormat> centred_format(HWND window, IDWriteFactory* factory) {
  vorn::ui::system_font_request request;
  request.factory = tess::com_ptr<IDWriteFactory>(factory);
  auto format = vorn::ui::create_system_font_format(window, request);
  if (!format) return format;
  format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  tess::com_ptr<IDWriteInlineObject> sign;
  factory->CreateEllipsisTrimmingSign(format.get(), sign.put());
  DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
  format->SetTrimming(&trimming, sign.get());
  return format;
}

}  // namespace

// Needs both the DirectWrite factory and the window. Without them it returns early and leaves
// formats and metrics as they were, apart from context_.dwrite, which measure_title checks for
// null.
void site::create_text_formats() {
  IDWriteFactory* factory = window_.factories.dwrite_factory.get();
  context_.dwrite = factory;
  if (!factory || !window_.hwnd) return;
  context_.caption_format = centred_format(window_.hwnd, factory);
  context_.tab_format = centred_format(window_.hwnd, factory);
  context_.icon_format = nullptr;
  // Icons take their size from the tab format, so without that format no icon format is made and
  // icon_format stays null.
  if (auto icons = vorn::ui::get_icon_font_collection(); icons && context_.tab_format) {
    factory->CreateTextFormat(u"Fluent", icons.get(), DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                              DWRITE_FONT_STRETCH_NORMAL, context_.tab_format->GetFontSize(), u"en-us",
                              context_.icon_format.put());
    if (context_.icon_format) {
      context_.icon_format->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
      context_.icon_format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    }
  }
  // The header is the font size plus 6, but at least 20: a size of 12 gives 20, a size of 16 gives
  // 22. The bar thickness follows from it, so it must be computed afterwards; a header of 20 gives
  // a bar of 26.
  if (context_.caption_format)
    context_.metrics.header_height = std::max(context_.caption_format->GetFontSize() + 6.0f, 20.0f);
  context_.metrics.bar_thickness = 1.3f * context_.metrics.header_height;
}

// Tries the title as markup first. If that throws, for instance because a plain title contains
// markup characters, the title is escaped and built again as literal text. Returns false with an
// empty layout if both attempts fail, so no exception from the builder reaches the caller.
bool build_title_layout(vorn::d2d::rich_text_layout& layout, IDWriteFactory* factory,
                        std::u16string_view title, IDWriteTextFormat* format, float box_width,
                        float box_height) {
  layout = {};  // building adds to what a layout holds
  try {
    vorn::d2d::build_text_layout(layout, factory, title, format, box_width, box_height);
    return true;
  } catch (...) {
    layout = {};
  }
  try {
    vorn::d2d::build_text_layout(layout, factory, vorn::escape_markup(title), format, box_width, box_height);
    return true;
  } catch (...) {
    layout = {};
    return false;
  }
}

// Besides returning the size, this leaves the built layout in client.text_layout, which the bar
// tabs draw later. An empty extent means that there was no factory, format or layout.
text_extent site::measure_title(client_t& client, float box_width) {
  IDWriteFactory* factory = context_.dwrite;
  IDWriteTextFormat* format = context_.tab_format.get();
  if (!factory || !format) return {};
  const float height = context_.metrics.tab_strip_height;
  if (!build_title_layout(client.text_layout, factory, client.title, format, box_width, height) ||
      !client.text_layout.layout)
    return {};
  DWRITE_TEXT_METRICS m{};
  client.text_layout.layout->GetMetrics(&m);
  // Trailing spaces count towards the width, and the result never exceeds the box: text 140 wide
  // in a box of 100 reports 100.
  return {std::min(m.widthIncludingTrailingWhitespace, box_width), m.height};
}

// The background and the bars are added before the tree's docked frames. Pressed elements and the
// tooltip are brought up to date last, once the new elements exist.
void site::build_visuals() {
  if (auto root = window_.root()) {
    root->on_paint([this](paint_event_t& e) { e.target->Clear(context_.colors->background); }, true);
    for (std::size_t side = 0; side < 4; ++side) build_bar_visuals(*root, side);
    root_->create_visuals(*root, frame_state_t::docked);
  }
  window_.restore_pressed_elements();
  window_.update_tooltip();
}

// A bar lists the tabs of its frames; on the left and right bars the titles run downwards.
void site::build_bar_visuals(ui_element& root, std::size_t side) {
  const autohide_bar& bar = bars_[side];
  if (bar.rect.empty()) return;
  // Sides 0 and 2 are left and right, 1 and 3 top and bottom, the same numbering that the flyout
  // uses.
  const bool vertical = side == 0 || side == 2;
  const layout_metrics& m = context_.metrics;
  ui_element* strip = root.add_child({bar.rect.left, bar.rect.top, bar.rect.right, bar.rect.bottom});
  // The rectangle is captured by value, so painting doesn't depend on the bar's later state.
  strip->on_paint(
      [this, r = bar.rect](paint_event_t& e) {
        e.brush->SetColor(context_.colors->background);
        e.target->FillRectangle({r.left, r.top, r.right, r.bottom}, e.brush);
      },
      true);
  // Runs along the bar's long side. With a start of 0, spacing of 4 and tab widths 80 and 60, the
  // tabs cover 0 to 80 and 84 to 144.
  float at = vertical ? bar.rect.top : bar.rect.left;
  for (const auto& weak : bar.frames) {
    auto frame = weak.lock();
    if (!frame) continue;
    for (client_t* c : frame->visible_clients) {
      const float length = c->tab_width;
      const rect_f r = vertical ? rect_f{bar.rect.left, at, bar.rect.right, at + length}
                                : rect_f{at, bar.rect.top, at + length, bar.rect.bottom};
      at += length + m.spacing;
      ui_element* tab = strip->add_child({r.left, r.top, r.right, r.bottom});
      tab->set_text(event_result(event_result_t::redraw), false, c->tab_tooltip());
      // The handler holds the frame weakly: a strong pointer would keep the frame alive for as
      // long as the element exists.
      std::weak_ptr<child_frame_t> wf = frame;
      tab->on(event_id::left_down, [this, wf, c](event_t& e) {
        if (auto f = wf.lock()) show_auto_hidden(c);
        e.result |= event_result(event_result_t::dragging);
        e.propagation |= vorn::details::propagation_stopped;
      });
      // c is a raw pointer, so these elements must be rebuilt before a client they show is
      // destroyed.
      tab->on_paint([this, tab, c, r, vertical](paint_event_t& e) {
        const frame_colors& colors = *context_.colors;
        const float s = context_.metrics.small_spacing;
        e.brush->SetColor(tab->hot() ? colors.hover_fill : colors.header_inactive_fill);
        e.target->FillRectangle(vertical ? D2D1_RECT_F{r.left + s, r.top, r.right - s, r.bottom}
                                         : D2D1_RECT_F{r.left, r.top + s, r.right, r.bottom - s},
                                e.brush);
        // A client whose title could not be laid out still gets its filled tab, just without text.
        if (!c->text_layout.layout) return;
        e.brush->SetColor(tab->hot() ? colors.hover_text : colors.title_text);
        D2D1_MATRIX_3X2_F saved;
        e.target->GetTransform(&saved);
        if (vertical) {
          // Rotated a quarter turn clockwise about the tab's top-right corner.
          const D2D1_MATRIX_3X2_F turn{0, 1, -1, 0, r.right, r.top};
          // The turn applies first, then the transform already on the target. It maps (x, y) to
          // (right - y, top + x), so the text origin (spacing, 0) lands at the tab's right edge,
          // spacing below its top, and the text runs down.
          e.target->SetTransform(D2D1::Multiply(turn, saved));
          vorn::d2d::draw(c->text_layout, e.target, {context_.metrics.spacing, 0}, e.brush);
        } else {
          vorn::d2d::draw(c->text_layout, e.target, {r.left + context_.metrics.spacing, r.top}, e.brush);
        }
        // Put back for both orientations, as later elements draw with the same target.
        e.target->SetTransform(saved);
      });
    }
  }
}

}  // namespace vorn::docframe::impl
