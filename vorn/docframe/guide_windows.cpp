/*
 * Builds Direct2D shapes in fixed design squares, which the guide windows then scale and move into
 * place through the render target's transform. Edge guides paint on WM_PAINT into a render target
 * kept between paints and resized with the window. The centre guide instead renders into a WIC
 * bitmap and hands the pixels to UpdateLayeredWindow, so its WM_PAINT draws nothing. Both kinds
 * supply their picture through the virtual draw and need the DPI scale taken at WM_CREATE to turn
 * pixels into DIPs. The drop highlight stands apart, with its own window procedure and a choice of
 * two painting methods.
 */
#include "vorn/docframe/guide_windows.hpp"

#include <algorithm>

#include "platform/base/display_units.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/com_query.hpp"
#include "platform/gfx/wic_bitmap.hpp"
#include "platform/gfx/wic_imaging.hpp"
#include "platform/window/dwm.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"

namespace vorn::docframe::impl {

namespace {

using vorn::windows::impl::message_record;

constexpr const char16_t* navigation_class = u"QVX.DOCFRAME.SITE.v1.0.NAVIGATION";
constexpr const char16_t* highlight_class = u"QVX.DOCFRAME.SITE.v1.0.HIGHLIGHT";
constexpr int color_active_caption = 2;
constexpr BYTE highlight_alpha = 128;
// The upper area, the lower area and the divider line all take their edge from this one value, so
// they meet exactly after any turn.
constexpr float divider_y = 60.000004f;

template <class T>
using com_ptr = tess::com_ptr<T>;

com_ptr<ID2D1Geometry> rectangle(ID2D1Factory* factory, D2D1_RECT_F r) {
  com_ptr<ID2D1RectangleGeometry> g;
  factory->CreateRectangleGeometry(r, g.put());
  return com_ptr<ID2D1Geometry>(g.get());
}

// Needs at least one point, since points[0] starts the figure and the other count - 1 points are
// added as lines. Returns null when the path or its sink cannot be opened.
com_ptr<ID2D1Geometry> polyline(ID2D1Factory* factory, const D2D1_POINT_2F* points, std::size_t count,
                                bool closed) {
  com_ptr<ID2D1PathGeometry> g;
  factory->CreatePathGeometry(g.put());
  com_ptr<ID2D1GeometrySink> sink;
  if (!g || FAILED(g->Open(sink.put()))) return nullptr;
  sink->BeginFigure(points[0], closed ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
  sink->AddLines(points + 1, UINT32(count - 1));
  // A closed end adds the segment from the last point back to the first, so three points are
  // enough for the arrow's triangle.
  sink->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
  // A path geometry can be drawn only after its sink has been closed.
  sink->Close();
  return com_ptr<ID2D1Geometry>(g.get());
}

// The turn about the square's centre that takes the bottom picture to `side`'s.
D2D1_MATRIX_3X2_F turn_for(int side) {
  static constexpr float degrees[4] = {90, 180, -90, 0};
  return D2D1::Rotation(degrees[side], {50, 50});
}

// Opposite corners can swap places in a turn, so the edges are sorted again. For side 0 the area
// (0, 60, 100, 100) has its corners sent to (40, 0) and (0, 100), which gives (0, 0, 40, 100), the
// left part. This holds only for quarter turns, where the sides stay parallel to the axes.
D2D1_RECT_F turned(const D2D1_RECT_F& r, const D2D1_MATRIX_3X2_F& m) {
  const D2D1_POINT_2F a = D2D1::TransformPoint(m, {r.left, r.top});
  const D2D1_POINT_2F b = D2D1::TransformPoint(m, {r.right, r.bottom});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

guide_geometry::guide_geometry(ID2D1Factory* factory) {
  outline = rectangle(factory, {0, 0, 100, 100});
  // The caption is not turned with the side: it stays along the top of the picture for all four
  // directions.
  caption = rectangle(factory, {0, 0, 100, 12});
  inner = rectangle(factory, {12, 24, 88, 88});
  for (int side = 0; side < 4; ++side) {
    const D2D1_MATRIX_3X2_F m = turn_for(side);
    direction_set& set = sets[std::size_t(side)];
    set.upper = rectangle(factory, turned({0, 0, 100, divider_y}, m));
    set.lower = rectangle(factory, turned({0, divider_y, 100, 100}, m));
    const D2D1_POINT_2F line[2] = {D2D1::TransformPoint(m, {0, divider_y}),
                                   D2D1::TransformPoint(m, {100, divider_y})};
    set.divider = polyline(factory, line, 2, false);
    // In the unturned picture the base lies at y = 30 and the tip at about y = 44, so the arrow
    // points down at the divider. The turn keeps it pointing at the docking area for the other
    // sides.
    const D2D1_POINT_2F arrow[3] = {D2D1::TransformPoint(m, {35.857864f, 30.000002f}),
                                    D2D1::TransformPoint(m, {64.14214f, 30.000002f}),
                                    D2D1::TransformPoint(m, {50, 44.142136f})};
    set.arrow = polyline(factory, arrow, 3, true);
  }
  com_ptr<ID2D1Factory1> factory1 = tess::query<ID2D1Factory1>(factory);
  D2D1_STROKE_STYLE_PROPERTIES1 props;
  props.dashStyle = D2D1_DASH_STYLE_DASH;
  // A fixed stroke ignores the world transform, so the dashed line keeps its width however far the
  // design square is scaled.
  props.transformType = D2D1_STROKE_TRANSFORM_TYPE_FIXED;
  // Without ID2D1Factory1 the style stays null, and DrawGeometry then draws a solid line.
  if (factory1) {
    com_ptr<ID2D1StrokeStyle1> style;
    factory1->CreateStrokeStyle(props, nullptr, 0, style.put());
    dashed = com_ptr<ID2D1StrokeStyle>(style.get());
  }
  // The union of the bars (0, 20, 60, 40) and (20, 0, 40, 60) and the diamond through the
  // middles of the square's sides: the diamond fills the bars' inner corners.
  const D2D1_POINT_2F star[] = {{20, 0},  {40, 0},  {40, 10}, {50, 20}, {60, 20}, {60, 40},
                                {50, 40}, {40, 50}, {40, 60}, {20, 60}, {20, 50}, {10, 40},
                                {0, 40},  {0, 20},  {10, 20}, {20, 10}};
  cross = polyline(factory, star, std::size(star), true);
}

// The side must be 0 to 3, as it indexes the sets directly. The brush is shared and recoloured
// before each shape, so its colour on entry does not matter and it leaves with the frame colour.
void draw_direction(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush, const guide_geometry& g,
                    const frame_colors& colors, int side) {
  const guide_geometry::direction_set& set = g.sets[std::size_t(side)];
  const nav_colors& nav = colors.nav;
  brush->SetColor(nav.background);
  target->FillGeometry(set.upper.get(), brush);
  brush->SetColor(nav.header);
  target->FillGeometry(set.arrow.get(), brush);
  brush->SetColor(nav.highlight);
  target->FillGeometry(set.lower.get(), brush);
  brush->SetColor(nav.frame);
  target->DrawGeometry(set.divider.get(), brush, 1, g.dashed.get());
  // The caption has to come after the two areas, because they cover the whole square: for side 1
  // the lower area is (0, 0, 100, 40) and would hide the strip from 0 to 12. The outline follows
  // last so that no fill covers its line.
  brush->SetColor(nav.header);
  target->FillGeometry(g.caption.get(), brush);
  brush->SetColor(nav.frame);
  target->DrawGeometry(g.outline.get(), brush, 1);
}

void draw_tab_target(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush, const guide_geometry& g,
                     const frame_colors& colors) {
  const nav_colors& nav = colors.nav;
  brush->SetColor(nav.background);
  target->FillGeometry(g.outline.get(), brush);
  brush->SetColor(nav.highlight);
  target->FillGeometry(g.inner.get(), brush);
  brush->SetColor(nav.frame);
  target->DrawGeometry(g.inner.get(), brush, 1, g.dashed.get());
  brush->SetColor(nav.header);
  target->FillGeometry(g.caption.get(), brush);
  brush->SetColor(nav.frame);
  target->DrawGeometry(g.outline.get(), brush, 1);
}

// ---- guide windows ----

navigation_window_base::navigation_window_base(const frame_context& context, const guide_geometry& geometry,
                                               ID2D1Factory* factory)
    : context_(context), geometry_(geometry), factory_(factory) {
  // The context, geometry and factory are held by reference or plain pointer, so they must outlive
  // this window.
  class_parameters.class_name = navigation_class;
  class_parameters.style = CS_DBLCLKS;
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_parameters.style = WS_POPUP;
  add_message_table({
      {WM_CREATE,
       [this](message_record& m) {
         get_dpi_scale(m.window, factory_);
         return false;
       }},
      {WM_WINDOWPOSCHANGED,
       [this](message_record& m) {
         const auto* pos = reinterpret_cast<const WINDOWPOS*>(m.lparam);
         // Moves and changes of z-order alone leave the size as it was. A real change updates both
         // forms together: at a scale of 1.5, 150 pixels become 100 DIPs.
         if (!(pos->flags & SWP_NOSIZE) && (pos->cx != size_pixels_.cx || pos->cy != size_pixels_.cy)) {
           size_pixels_ = {pos->cx, pos->cy};
           size_dips_ = {float(pos->cx) / scale_x, float(pos->cy) / scale_y};
           // The kept target must follow the window's size. If it cannot be resized it is dropped,
           // and the next paint asks create_render_target again.
           if (render_target &&
               FAILED(static_cast<ID2D1HwndRenderTarget*>(render_target.get())
                          ->Resize(D2D1::SizeU(UINT32(std::max(0, pos->cx)), UINT32(std::max(0, pos->cy))))))
             discard_render_target();
         }
         return false;
       }},
      {WM_ERASEBKGND,
       [](message_record& m) {
         // A nonzero result tells Windows the background is dealt with, which avoids a flash of
         // erased window before the picture is drawn.
         m.result = 1;
         return true;
       }},
      {WM_PAINT,
       [this](message_record&) {
         paint();
         return true;
       }},
  });
}

navigation_window_base::~navigation_window_base() {
  // The window goes first, while the members its message handlers use are still alive.
  if (hwnd) DestroyWindow(hwnd);
  discard_render_target();
}

// The style has no WS_VISIBLE, so the popup stays hidden until it is shown. A
// frame_navigation_window needs WS_EX_LAYERED in ex_style, or UpdateLayeredWindow will fail on it.
bool navigation_window_base::create_hidden(HWND owner, DWORD ex_style) {
  window_parameters.ex_style = ex_style;
  return create(owner) != nullptr;
}

void navigation_window_base::paint() {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  if (auto target = create_render_target(factory_, nullptr, hwnd)) {
    target->BeginDraw();
    draw(target.get(), brush.get());
    // The device behind the target is lost, so nothing tied to it can be used again. BeginPaint
    // has already cleared the update region, so the invalidation here outlasts EndPaint and brings
    // a new WM_PAINT.
    if (target->EndDraw() == D2DERR_RECREATE_TARGET) {
      discard_render_target();
      InvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  EndPaint(hwnd, &ps);
}

void navigation_window::draw(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush) {
  target->SetTransform(D2D1::IdentityMatrix());
  target->Clear(context_.colors->nav.shadow);
  // Eight DIPs are taken off for a margin of 4 on each side: a width of 108 gives a scale of 1,
  // and the square lands on 4 to 104. The transform scales first and then moves, so the margin
  // itself is not scaled.
  const float sx = (size_dips_.width - 8) / 100, sy = (size_dips_.height - 8) / 100;
  target->SetTransform(D2D1::Multiply(D2D1::Scale(sx, sy), D2D1::Translation(4, 4)));
  draw_direction(target, brush, geometry_, *context_.colors, side_);
  target->SetTransform(D2D1::IdentityMatrix());
}

void frame_navigation_window::paint() {
  // The picture is put on the window by update_layered.
  PAINTSTRUCT ps;
  // The empty pair validates the update region; without it Windows would keep sending WM_PAINT.
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

void frame_navigation_window::draw(ID2D1RenderTarget* target, ID2D1SolidColorBrush* brush) {
  const float w = size_dips_.width, h = size_dips_.height;
  target->SetTransform(D2D1::IdentityMatrix());
  // Zero alpha leaves everything outside the cross transparent once the bitmap is put on the
  // layered window.
  target->Clear(D2D1::ColorF(1, 1, 1, 0));
  target->SetTransform(D2D1::Scale(w / 60, h / 60));
  brush->SetColor(context_.colors->nav.shadow);
  target->FillGeometry(geometry_.cross.get(), brush);
  const float cw = w / 3, ch = h / 3;
  const D2D1_MATRIX_3X2_F scale = D2D1::Scale((cw - 8) / 100, (ch - 8) / 100);
  // The order must match the side numbers: left, top, right, bottom. With a width and height of
  // 180 DIPs each cell is 60 and each picture 52, so the left one spans 4 to 56 across and 64 to
  // 116 down.
  const D2D1_POINT_2F offsets[4] = {{4, ch + 4}, {cw + 4, 4}, {2 * cw + 4, ch + 4}, {cw + 4, 2 * ch + 4}};
  for (int side = 0; side < 4; ++side) {
    const D2D1_POINT_2F o = offsets[side];
    target->SetTransform(D2D1::Multiply(scale, D2D1::Translation(o.x, o.y)));
    draw_direction(target, brush, geometry_, *context_.colors, side);
  }
  target->SetTransform(D2D1::Multiply(scale, D2D1::Translation(cw + 4, ch + 4)));
  draw_tab_target(target, brush, geometry_, *context_.colors);
  target->SetTransform(D2D1::IdentityMatrix());
}

// Does nothing before the window exists or for an empty rectangle. If a later step fails, the
// window keeps the picture it had.
void frame_navigation_window::update_layered(const RECT& screen) {
  if (!hwnd) return;
  const LONG w = screen.right - screen.left, h = screen.bottom - screen.top;
  if (w <= 0 || h <= 0) return;
  // The sizes are set here, before draw, which lays out the cross from size_dips_.
  size_pixels_ = {w, h};
  size_dips_ = {float(w) / scale_x, float(h) / scale_y};
  com_ptr<IWICImagingFactory> wic;
  com_ptr<IWICBitmap> bitmap;
  if (FAILED(tess::gfx::create_imaging_factory(wic.put())) ||
      FAILED(wic->CreateBitmap(UINT(w), UINT(h), GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                               bitmap.put())))
    return;
  // Premultiplied BGRA is the form UpdateLayeredWindow expects with AC_SRC_ALPHA. The scaled DPI
  // lets draw work in DIPs and still fill the bitmap: 180 DIPs at a scale of 1.5 cover 270 pixels.
  D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
      tess::default_dpi * scale_x, tess::default_dpi * scale_y);
  // GetDC on the interop interface fails unless the target was made GDI compatible.
  props.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
  com_ptr<ID2D1RenderTarget> target;
  com_ptr<ID2D1SolidColorBrush> black;
  if (FAILED(factory_->CreateWicBitmapRenderTarget(bitmap.get(), props, target.put())) ||
      FAILED(target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), black.put())))
    return;
  target->BeginDraw();
  draw(target.get(), black.get());
  if (auto gdi = tess::query<ID2D1GdiInteropRenderTarget>(target.get())) {
    HDC dc = nullptr;
    // The DC may be held only between BeginDraw and EndDraw, and must be released before EndDraw.
    // Copy mode carries what has just been drawn into the DC; clear mode would hand over an empty
    // picture.
    if (SUCCEEDED(gdi->GetDC(D2D1_DC_INITIALIZE_MODE_COPY, &dc))) {
      POINT position{screen.left, screen.top};
      SIZE size{w, h};
      POINT source{0, 0};
      BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      UpdateLayeredWindow(hwnd, nullptr, &position, &size, dc, &source, 0, &blend, ULW_ALPHA);
      gdi->ReleaseDC(nullptr);
    }
  }
  target->EndDraw();
}

// ---- highlight ----

namespace {

// Without a compositor to blend it the highlight is an outline: what is inside (the guide under
// the pointer, the layout) stays in sight.
void draw_outline(HWND hwnd, ID2D1Factory* factory, const RECT& client) {
  const UINT32 w = UINT32(std::max<LONG>(0, client.right)), h = UINT32(std::max<LONG>(0, client.bottom));
  if (!factory || w == 0 || h == 0) return;
  // In pixels: the outline's edges fall on whole pixels.
  const D2D1_RENDER_TARGET_PROPERTIES props =
      D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(),
                                   float(tess::default_dpi), float(tess::default_dpi));
  const D2D1_HWND_RENDER_TARGET_PROPERTIES window_props{hwnd, D2D1::SizeU(w, h),
                                                        D2D1_PRESENT_OPTIONS_IMMEDIATELY};
  com_ptr<ID2D1HwndRenderTarget> target;
  com_ptr<ID2D1SolidColorBrush> brush;
  const COLORREF c = GetSysColor(color_active_caption);
  if (FAILED(factory->CreateHwndRenderTarget(props, window_props, target.put())) ||
      FAILED(target->CreateSolidColorBrush(
          D2D1::ColorF(GetRValue(c) / 255.0f, GetGValue(c) / 255.0f, GetBValue(c) / 255.0f, 1), brush.put())))
    return;
  // Three pixels at the default DPI, scaled with the window's DPI and cut to a whole number, but
  // at least 2. One and a half times the default gives 4.5, so 4.
  const float t = float(std::max<int>(2, int(GetDpiForWindow(hwnd) * 3 / tess::default_dpi)));
  const float fw = float(w), fh = float(h);
  target->BeginDraw();
  target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
  target->Clear(D2D1::ColorF(0, 0, 0, 0));
  target->FillRectangle(D2D1::RectF(0, 0, fw, t), brush.get());
  target->FillRectangle(D2D1::RectF(0, fh - t, fw, fh), brush.get());
  // The side bars run only between the top and bottom bars. In a 100 x 80 window with a thickness
  // of 3, the left bar covers x from 0 to 3 and y from 3 to 77.
  target->FillRectangle(D2D1::RectF(0, t, t, fh - t), brush.get());
  target->FillRectangle(D2D1::RectF(fw - t, t, fw, fh - t), brush.get());
  target->EndDraw();
}

LRESULT highlight_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // A layered window made with CreateWindowExW does not become visible until its attributes
      // are set, so this is done at creation.
      SetLayeredWindowAttributes(hwnd, 0, highlight_alpha, LWA_ALPHA);
      // Keeps the factory given to CreateWindowExW for later paints. No reference is added, so the
      // factory must outlive the window.
      SetWindowLongPtrW(
          hwnd, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r{};
      GetClientRect(hwnd, &r);
      BOOL blended = FALSE;
      // Asked at each paint, so the choice follows the current state. A failed query counts as no
      // composition and leads to the outline.
      if (SUCCEEDED(DwmIsCompositionEnabled(&blended)) && blended) {
        // The brush belongs to the system and must not be deleted.
        FillRect(dc, &r, GetSysColorBrush(color_active_caption));
      } else {
        draw_outline(hwnd, reinterpret_cast<ID2D1Factory*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)), r);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// The window starts with no size and without WS_VISIBLE. The factory travels as the creation
// parameter, which highlight_proc picks up in WM_CREATE; with a null factory the outline is not
// drawn. Returns null if the window cannot be created.
HWND create_highlight_window(HWND owner, ID2D1Factory* factory) {
  vorn::windows::impl::class_params params;
  params.class_name = highlight_class;
  // Painted whole at each size: the outline follows the edges.
  params.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  params.cursor = LoadCursorW(nullptr, IDC_ARROW);
  vorn::windows::impl::register_window_class(params, highlight_proc);
  return CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, highlight_class, u"", WS_POPUP, 0, 0, 0, 0, owner,
                         nullptr, tess::this_module(), factory);
}

}  // namespace vorn::docframe::impl
