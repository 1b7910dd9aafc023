// A docked client: one window living in the docking system as a tab of a leaf frame.
// `client_base` is what the shell and extensions hold; `impl::client_t` adds the docking state.
#pragma once

#include <boost/intrusive/list.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gfx/wic_imaging.hpp"
#include "platform/window/windows.hpp"
#include "vorn/docframe/frame_context.hpp"
#include "vorn/ui/text/rich_text_layout.hpp"

namespace vorn::docframe {

namespace impl {
class child_frame_t;
}
class frame_base_t;

// A rectangle in DIPs (left, top, right, bottom).
struct rect_f {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const noexcept { return right - left; }
  float height() const noexcept { return bottom - top; }
  bool empty() const noexcept { return !(right > left) || !(bottom > top); }
  bool contains(float x, float y) const noexcept { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const rect_f&, const rect_f&) = default;
};

// A client's icon: a vector-icon identifier, an owned icon handle, or none.
class icon_source {
 public:
  icon_source() = default;
  static icon_source from_hash(std::uint32_t hash) {
    icon_source s;
    s.value_ = hash;
    return s;
  }
  static icon_source from_handle(HICON icon) {
    icon_source s;
    s.value_ = icon;
    return s;
  }
  icon_source(icon_source&& o) noexcept : value_(std::exchange(o.value_, std::monostate{})) {}
  icon_source& operator=(icon_source&& o) noexcept;
  icon_source(const icon_source&) = delete;
  icon_source& operator=(const icon_source&) = delete;
  ~icon_source();

  bool empty() const noexcept { return value_.index() == 0; }
  const std::uint32_t* hash() const noexcept { return std::get_if<std::uint32_t>(&value_); }
  HICON handle() const noexcept {
    auto* h = std::get_if<HICON>(&value_);
    return h ? *h : nullptr;
  }
  // Gives up the owned handle (the source becomes empty).
  HICON release_handle() noexcept {
    HICON h = handle();
    if (h) value_ = std::monostate{};
    return h;
  }

 private:
  std::variant<std::monostate, std::uint32_t, HICON> value_;
};

// A client's icon as made for one render target: the bitmap and the part of it that is the icon
// (a vector icon is a cell of a strip).
struct drawn_icon {
  tess::com_ptr<ID2D1Bitmap> bitmap;
  D2D1_RECT_F source{};
  int icon_px = 0;

  explicit operator bool() const noexcept { return bool(bitmap); }
  // Draws the icon into `to` (DIPs), pixel for pixel.
  void draw(ID2D1RenderTarget* target, const D2D1_RECT_F& to) const;
};

class client_base {
 public:
  virtual ~client_base() = default;

  // Each operation goes to the docking host with this client.
  virtual void attach(const std::shared_ptr<frame_base_t>& frame, int index) = 0;
  virtual void detach() = 0;
  // The client is gone afterwards.
  virtual void destroy() = 0;
  virtual void toggle_floating() = 0;
  // The frame holding the client, or empty.
  virtual std::shared_ptr<frame_base_t> get_frame() = 0;
  // 2 without a frame, 0 in a floating frame, 1 otherwise.
  virtual std::uint32_t dock_state() = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool is_visible() = 0;
  virtual void focus() = 0;
  virtual void show_auto_hidden() = 0;
  virtual void set_texts(std::optional<std::u16string> title, std::optional<std::u16string> tooltip) = 0;
  virtual void set_title_and_tooltip(std::u16string_view title, std::u16string_view tooltip) = 0;
  virtual void set_title(std::u16string_view title) = 0;
  virtual void replace_window(HWND window) = 0;
  virtual client_base* next(bool forward, bool most_recent_order) = 0;
  virtual void set_tooltip(std::u16string tooltip) = 0;
  // Throws std::bad_variant_access for an empty source; the icon is then unchanged.
  virtual void set_icon(icon_source icon) = 0;
  // 0: float a docked client; 1: dock a floating one; other modes do nothing.
  virtual void set_floating(int mode) = 0;

  std::u16string name;
  std::u16string title;
  std::u16string tooltip;
  HWND client_window = nullptr;
  std::int32_t kind = 0;
  icon_source icon;
  std::function<void()> owned;
  std::vector<std::function<void()>> destroy_listeners;

  // The tab tooltip: the tooltip, or the title when the tooltip is empty.
  const std::u16string& tab_tooltip() const noexcept { return tooltip.empty() ? title : tooltip; }
};

namespace impl {

struct all;
struct order;
using all_hook = boost::intrusive::list_base_hook<boost::intrusive::tag<all>>;
using order_hook = boost::intrusive::list_base_hook<boost::intrusive::tag<order>>;

class client_t : public client_base, public all_hook, public order_hook {
 public:
  client_t(frame_context* context, std::u16string name, std::u16string title, std::u16string tooltip,
           HWND window, icon_source icon, std::int32_t kind);

  void attach(const std::shared_ptr<frame_base_t>& frame, int index) override;
  void detach() override;
  void destroy() override;
  void toggle_floating() override;
  std::shared_ptr<frame_base_t> get_frame() override;
  std::uint32_t dock_state() override;
  void set_visible(bool visible) override;
  bool is_visible() override { return visible; }
  void focus() override;
  void show_auto_hidden() override;
  void set_texts(std::optional<std::u16string> title, std::optional<std::u16string> tooltip) override;
  void set_title_and_tooltip(std::u16string_view title, std::u16string_view tooltip) override;
  void set_title(std::u16string_view title) override;
  void replace_window(HWND window) override;
  client_base* next(bool forward, bool most_recent_order) override;
  void set_tooltip(std::u16string tooltip) override;
  void set_icon(icon_source icon) override;
  void set_floating(int mode) override;

  frame_context* context;
  child_frame_t* frame = nullptr;
  std::weak_ptr<child_frame_t> home_frame;
  std::optional<rect_f> last_floating_position;
  std::int32_t home_index = -1;
  vorn::d2d::rich_text_layout text_layout;
  // The icon handle as an image, and that image made for the render target that last drew it.
  tess::com_ptr<IWICBitmap> icon_bitmap;
  drawn_icon icon_image;
  ID2D1RenderTarget* icon_target = nullptr;  // only compared
  float tab_width = 0;
  float text_height = 0;
  bool visible = false;
  bool not_in_layout = false;
  // Set while the client is being closed or destroyed; operations on it do nothing.
  bool closing = false;
  // The last rectangle given to place_window.
  std::optional<rect_f> placed;

  // Moves the client window into `r` (DIPs): one pixel inside on the left and top, half a pixel
  // on the right and bottom. Joins the context's positioning batch when one is open.
  void place_window(const rect_f& r);
  // The pixel rectangle place_window gives for `r` at `scale`.
  static RECT window_rect_for(const rect_f& r, float scale) noexcept;

  // Tab width for a limit of `max_width`; document tabs reserve room for icon, text and close
  // button.
  void measure_tab(float max_width, bool document_style);
  // Makes icon_bitmap from an icon handle (none for a vector icon).
  void make_icon_bitmap(IWICImagingFactory* factory);
  // The icon for `target` at `icon_px` pixels, made when the target or the size changed; none
  // without an icon.
  const drawn_icon& icon_for(ID2D1RenderTarget* target, int icon_px);
  // The icon made anew for `target`: the handle's bitmap, or the vector icon drawn at `icon_px`.
  drawn_icon make_drawn_icon(ID2D1RenderTarget* target, int icon_px) const;
  // True when the client's frame holds only this visible client and is not "main".
  bool owns_frame() const noexcept;
};

}  // namespace impl
}  // namespace vorn::docframe
