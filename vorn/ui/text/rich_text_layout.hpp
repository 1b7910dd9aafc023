// Rich text: a marked-up text laid out with every command applied (weight, style, decorations,
// size, stretch, family, font collection), plus links, text colours, backgrounds and inline
// objects (gaps, raster icons, vector icons, objects of the caller). Draws itself on any render
// target and hit-tests its links. Nothing here throws on bad markup or a failed layout: an
// empty layout draws nothing and has no links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/com_ptr.hpp"
#include "platform/gfx/d2d_render_target.hpp"
#include "platform/gfx/dwrite_factory.hpp"
#include "platform/gfx/wic_imaging.hpp"
#include "vorn/ui/text/markup_objects.hpp"

namespace vorn::d2d {

template <class T>
using com_ptr = tess::com_ptr<T>;

namespace details {
// Handed the render target before an inline object draws on a new one.
class IRenderTargetTarget : public IUnknown {
 public:
  static constexpr IID iid = make_guid("{EB14BAA6-4792-49D1-AD77-DF62183CDA60}");
  virtual void set_render_target(ID2D1RenderTarget* target, std::uint8_t icon_flag) = 0;
};
}  // namespace details

// Renders vector icons for the "v" and "V" commands (the shell's vector site); a builder
// without one shows those commands' content as plain text.
class vector_icon_site {
 public:
  virtual ~vector_icon_site() = default;
  // A bitmap of the icon `hash` at `pixel_size` square pixels for `target`; mode 0 the icon's
  // own colours, 1 the light grey rendering, 3 the dark grey one. False when there is none.
  virtual bool render_icon(ID2D1RenderTarget* target, std::uint32_t hash, std::uint32_t pixel_size, int mode,
                           ID2D1Bitmap** bitmap) = 0;
  // Changes whenever an icon the site renders looks different now (an animation's next frame);
  // drawn icons are then rendered again without laying the text out anew.
  virtual std::uint64_t generation() const { return 0; }
};

struct link {
  DWRITE_TEXT_RANGE range{};
  std::u16string target;
};
struct text_color_range {
  D2D1_COLOR_F color{};
  DWRITE_TEXT_RANGE range{};
  com_ptr<ID2D1SolidColorBrush> brush;
};
struct background_range {
  D2D1_COLOR_F color{};
  DWRITE_TEXT_RANGE range{};
  // Text on a solid background that sets no colour of its own is black or white, whichever
  // reads better on it.
  com_ptr<ID2D1SolidColorBrush> text_brush;
};

struct layout_options {
  bool links_not_underlined = false;
  // Objects that "F", "I" and "r" name by key; null: those commands are ignored.
  const markup_object_table* objects = nullptr;
  // Switches on "v" and "V".
  vector_icon_site* vector_icons = nullptr;
};

struct draw_options {
  D2D1_DRAW_TEXT_OPTIONS text_options = D2D1_DRAW_TEXT_OPTIONS_NONE;
  std::uint8_t icon_flag = 0;
};

class rich_text_layout {
 public:
  rich_text_layout() = default;
  rich_text_layout(rich_text_layout&& other) noexcept { *this = std::move(other); }
  rich_text_layout& operator=(rich_text_layout&& other) noexcept;
  ~rich_text_layout();

  com_ptr<IWICImagingFactory> imaging_factory;
  com_ptr<IDWriteTextLayout> layout;
  std::vector<link> links;
  std::u16string text;
  std::vector<com_ptr<IDWriteInlineObject>> inline_objects;
  std::vector<text_color_range> text_colors;
  std::vector<background_range> backgrounds;
  ID2D1RenderTarget* last_target = nullptr;  // only compared
  bool links_colored = false;
};

void build_text_layout(rich_text_layout& layout, IDWriteFactory* dwrite_factory, std::u16string_view text,
                       IDWriteTextFormat* text_format, float max_width, float max_height,
                       const layout_options& options = {});
void draw(rich_text_layout& layout, ID2D1RenderTarget* target, D2D1_POINT_2F origin,
          ID2D1Brush* default_brush, const draw_options& options = {});
// The index of the link at (x, y) in layout coordinates, or -1.
int link_at(const rich_text_layout& layout, float x, float y);
void apply_link_effect(rich_text_layout& layout, IUnknown* effect);
void reset_render_resources(rich_text_layout& layout);

// A colour command's colour: its first number as 0xAABBGGRR (alpha 0 is opaque), else its
// text argument as a colour literal.
D2D1_COLOR_F markup_color(std::uint64_t first_number, std::u16string_view argument);
// Black or white, whichever contrasts more with `background`.
D2D1_COLOR_F contrasting_text_color(const D2D1_COLOR_F& background) noexcept;
// The hash of a vector icon named by text: FNV-1a 32 over the low byte of each unit.
std::uint32_t vector_icon_name_hash(std::u16string_view name);

}  // namespace vorn::d2d
