/*
 * Carries out what a docked client does for itself, which is placing its window, measuring its tab
 * and making its icon, and passes operations that change the docking layout to the host behind
 * `context->internal`. The shared context also supplies the scale, the metrics, the text measuring
 * and the open positioning batch. The raw `frame` pointer tells whether the client is docked,
 * floating or in no frame at all.
 */
#include "vorn/docframe/client.hpp"

#include <algorithm>
#include <cmath>

#include "platform/gfx/icon.hpp"
#include "platform/window/geometry.hpp"
#include "vorn/docframe/frame_tree.hpp"
#include "vorn/docframe/site.hpp"
#include "vorn/ui/menu/icon_strip.hpp"

namespace vorn::docframe {

void drawn_icon::draw(ID2D1RenderTarget* target, const D2D1_RECT_F& to) const {
  // A missing bitmap draws nothing, so a caller may draw an icon that could not be made.
  if (bitmap && target)
    target->DrawBitmap(bitmap.get(), to, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, &source);
}

icon_source& icon_source::operator=(icon_source&& o) noexcept {
  // Without this test, a move onto itself would destroy the handle and then keep it. Emptying the
  // other source leaves one owner, so the icon is destroyed once.
  if (this != &o) {
    if (HICON h = handle()) DestroyIcon(h);
    value_ = std::exchange(o.value_, std::monostate{});
  }
  return *this;
}

icon_source::~icon_source() {
  if (HICON h = handle()) DestroyIcon(h);
}

}  // namespace vorn::docframe

namespace vorn::docframe::impl {

layout_metrics compute_metrics(float caption_font_size, int small_icon_pixels, float dpi_scale) noexcept {
  layout_metrics m;
  // A caption size of 12 gives 18, raised to 20, and a bar of 26; a size of 16 gives 22 and 28.6.
  m.header_height = std::max(caption_font_size + 6.0f, 20.0f);
  m.bar_thickness = 1.3f * m.header_height;
  // Pixels become DIPs: 24 pixels at scale 1.5 are 16. A scale of zero or less is not divided by,
  // and the pixel count is used as it is.
  m.icon_size = dpi_scale > 0 ? float(small_icon_pixels) / dpi_scale : float(small_icon_pixels);
  m.tab_strip_height = 3 * m.small_spacing + m.icon_size;
  return m;
}

client_t::client_t(frame_context* context, std::u16string name_, std::u16string title_,
                   std::u16string tooltip_, HWND window, icon_source icon_, std::int32_t kind_)
    : context(context) {
  name = std::move(name_);
  title = std::move(title_);
  tooltip = std::move(tooltip_);
  client_window = window;
  icon = std::move(icon_);
  kind = kind_;
}

RECT client_t::window_rect_for(const rect_f& r, float scale) noexcept {
  // At scale 1.5, a left edge of 10 gives 16.5 and so 16, and a right edge of 110 gives 164.5 and
  // so 164.
  auto trunc = [](float v) { return LONG(std::trunc(v)); };
  return RECT{trunc(scale * r.left + 1.5f), trunc(scale * r.top + 1.5f), trunc(scale * r.right - 0.5f),
              trunc(scale * r.bottom - 0.5f)};
}

void client_t::place_window(const rect_f& r) {
  // Only the DIP rectangle is compared. After a change of scale or window, `placed` must be reset
  // or the same rectangle moves nothing. It is recorded even when there is no window to move.
  if (placed && *placed == r) return;
  placed = r;
  if (!client_window || !IsWindow(client_window)) return;
  const RECT px = window_rect_for(r, context->dpi_scale);
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;
  // The inset can turn a very small rectangle inside out, so a negative size becomes zero.
  const int w = std::max<LONG>(0, px.right - px.left), h = std::max<LONG>(0, px.bottom - px.top);
  if (context->positioning_batch) {
    // DeferWindowPos may return a different handle, which must replace the old one for the next
    // window. If a new batch cannot be opened after a failure, the handle is null and later
    // windows are moved directly.
    if (HDWP next = DeferWindowPos(context->positioning_batch, client_window, nullptr, px.left, px.top, w, h,
                                   flags)) {
      context->positioning_batch = next;
      return;
    }
    // The failed batch is gone: move this window at once and go on with a new batch.
    context->positioning_batch = BeginDeferWindowPos(4);
  }
  SetWindowPos(client_window, nullptr, px.left, px.top, w, h, flags);
}

void client_t::measure_tab(float max_width, bool document_style) {
  const layout_metrics& m = context->metrics;
  const float reserve = document_style ? 2 * m.icon_size + 5 * m.spacing : m.icon_size + 3 * m.spacing;
  const float smallest = 2 * m.spacing + m.icon_size;
  // With icon size 16 and spacing 4, a document tab reserves 52 and is never under 24. A limit of
  // 200 leaves 148 for text, and text 100 wide gives a tab of 152. A limit of 10 still gives 24,
  // so the result can exceed the limit.
  const float box = std::max(smallest, max_width - reserve);
  text_extent extent{};
  if (context->measure_text) extent = context->measure_text(*this, box);
  text_height = extent.height;
  tab_width = extent.width + reserve;
  if (tab_width > max_width) tab_width = std::max(max_width, smallest);
}

void client_t::make_icon_bitmap(IWICImagingFactory* factory) {
  // Everything made from the previous icon goes first. A bitmap left behind would be preferred to
  // a new vector icon in make_drawn_icon, and the cached image would go on being drawn.
  icon_bitmap = nullptr;
  icon_image = {};
  icon_target = nullptr;
  if (HICON h = icon.handle(); h && factory) factory->CreateBitmapFromHICON(h, icon_bitmap.put());
}

drawn_icon client_t::make_drawn_icon(ID2D1RenderTarget* target, int icon_px) const {
  drawn_icon made;
  made.icon_px = icon_px;
  if (!target) return made;
  // The handle's bitmap keeps its own pixel size; `icon_px` sets the size of vector icons only.
  // Each failure returns an image without a bitmap, which tests as false.
  if (icon_bitmap) {
    if (SUCCEEDED(target->CreateBitmapFromWicBitmap(icon_bitmap.get(), made.bitmap.put()))) {
      const D2D1_SIZE_U size = made.bitmap->GetPixelSize();
      made.source = {0, 0, float(size.width), float(size.height)};
    }
  } else if (const std::uint32_t* hash = icon.hash()) {
    auto* renderer = vorn::ui::get_icon_strip_renderer();
    if (!renderer || icon_px <= 0) return made;
    // A strip of one icon, so the wanted part is cell 0.
    vorn::ui::icon_strip strip = renderer->render_strip(target, {*hash}, icon_px, 0);
    if (!strip.usable()) return made;
    made.bitmap = std::move(strip.bitmap);
    made.source = strip.cell(0, icon_px);
  }
  return made;
}

const drawn_icon& client_t::icon_for(ID2D1RenderTarget* target, int icon_px) {
  // An image that could not be made also fails this test, so it is tried again on the next call.
  if (icon_target != target || !icon_image || icon_image.icon_px != icon_px) {
    icon_image = make_drawn_icon(target, icon_px);
    icon_target = target;
  }
  return icon_image;
}

void client_t::attach(const std::shared_ptr<frame_base_t>& f, int index) {
  // An empty pointer, or a frame that is not a child_frame_t, reaches the host as null.
  context->internal->attach_client(this, dynamic_cast<child_frame_t*>(f.get()), index);
}

void client_t::detach() { context->internal->detach_client(this); }

void client_t::destroy() { context->internal->destroy_client(this); }

void client_t::toggle_floating() { context->internal->toggle_floating(this); }

std::shared_ptr<frame_base_t> client_t::get_frame() {
  if (!frame) return nullptr;
  // The result shares ownership, so the frame stays alive while the caller holds it, unlike the
  // raw member.
  return frame->shared_from_this();
}

std::uint32_t client_t::dock_state() {
  if (!frame) return 2;
  return frame->is_floating() ? 0 : 1;
}

void client_t::set_visible(bool v) { context->internal->set_client_visible(this, v); }

void client_t::focus() { context->internal->focus_client(this); }

void client_t::show_auto_hidden() { context->internal->show_auto_hidden(this); }

void client_t::set_texts(std::optional<std::u16string> t, std::optional<std::u16string> tip) {
  context->internal->set_client_texts(this, std::move(t), std::move(tip));
}

void client_t::set_title_and_tooltip(std::u16string_view t, std::u16string_view tip) {
  context->internal->set_client_title_and_tooltip(this, t, tip);
}

void client_t::set_title(std::u16string_view t) { context->internal->set_client_title(this, t); }

void client_t::replace_window(HWND window) { context->internal->replace_client_window(this, window); }

client_base* client_t::next(bool forward, bool most_recent_order) {
  return context->internal->next_client(this, forward, most_recent_order);
}

void client_t::set_tooltip(std::u16string tip) {
  tooltip = std::move(tip);
  context->internal->update(1);
}

void client_t::set_icon(icon_source source) {
  // Thrown before anything is changed, so the current icon stays.
  if (source.empty()) throw std::bad_variant_access();
  if (const std::uint32_t* hash = source.hash())
    context->internal->set_client_icon_hash(this, *hash);
  else
    context->internal->set_client_icon_handle(this, source.release_handle());
}

void client_t::set_floating(int mode) {
  if (!frame) return;
  // The mode has the same numbers as dock_state, so asking for the present state does nothing, and
  // toggling is right only when the two differ.
  if ((mode == 0 && !frame->is_floating()) || (mode == 1 && frame->is_floating())) toggle_floating();
}

bool client_t::owns_frame() const noexcept {
  return frame && frame->visible_clients.size() == 1 && frame->name != u"main";
}

}  // namespace vorn::docframe::impl
