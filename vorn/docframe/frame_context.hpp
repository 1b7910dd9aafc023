// The record every frame and client of one docking host shares: layout metrics and DPI scale,
// the host window and the open positioning batch, host callables, the event lists and the
// tab text measurer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/dwrite_factory.hpp"
#include "platform/window/windows.hpp"
#include "vorn/docframe/events.hpp"
#include "vorn/docframe/frame_colors.hpp"
#include "vorn/ui/host/click_info.hpp"

namespace vorn::details {
class ui_element;
}

namespace vorn::docframe {

class client_base;

namespace impl {

class client_t;
class child_frame_t;
class ISiteInternal;

// Sizes of the docking visuals in DIPs.
struct layout_metrics {
  float header_height = 20;
  float bar_thickness = 26;
  float tab_strip_height = 22;
  float separator_thickness = 6;
  float spacing = 4;
  float small_spacing = 2;
  float line_width = 2;
  float icon_size = 16;
  float border_width = 0.5f;
};

// Metrics for a caption font size (DIPs), the small-icon width in pixels and the DPI scale.
layout_metrics compute_metrics(float caption_font_size, int small_icon_pixels, float dpi_scale) noexcept;

// Width of a tab title laid out in a box of `box_width` DIPs (its natural width, at most the
// box), and its height.
struct text_extent {
  float width = 0;
  float height = 0;
};
using text_measurer = std::function<text_extent(client_t& client, float box_width)>;

struct rect_f_anchor {
  float right = 0, bottom = 0;
};

struct host_events {
  event_list<void(client_base*)> close_clicked;
  event_list<void(client_base*)> tab_middle_clicked;
  event_list<void(client_base*, int)> context_menu_requested;
  event_list<int(client_base*, bool)> tab_selecting;
  event_list<void(client_base*, bool)> client_activation;
  event_list<bool(vorn::details::ui_element&)> empty_frame_content;
  event_list<std::u16string(std::u16string_view)> translate_text;
};

struct frame_context {
  layout_metrics metrics;
  float dpi_scale = 1.0f;
  HWND host_window = nullptr;
  // Open while a layout pass runs; window moves join it.
  HDWP positioning_batch = nullptr;

  ISiteInternal* internal = nullptr;
  const frame_colors* colors = &current_frame_colors();
  IDWriteFactory* dwrite = nullptr;
  tess::com_ptr<IDWriteTextFormat> caption_format;
  tess::com_ptr<IDWriteTextFormat> tab_format;
  tess::com_ptr<IDWriteTextFormat> icon_format;
  // The one pointer-capture slot of the docking windows.
  std::shared_ptr<vorn::details::click_info_base>* capture = nullptr;
  // Shows the window list of a frame anchored at a rectangle (DIPs); true when the tabs moved.
  std::function<bool(child_frame_t&, const struct rect_f_anchor&)> show_window_list;
  std::function<void()> request_layout;
  // Takes a leaf frame into a floating window of its own.
  std::function<void(child_frame_t&)> float_frame;
  std::function<int(std::uint32_t)> update_host;
  std::function<std::uint32_t()> document_frame_count;
  text_measurer measure_text;

  host_events events;
};

}  // namespace impl
}  // namespace vorn::docframe
