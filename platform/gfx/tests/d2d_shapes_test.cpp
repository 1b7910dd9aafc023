/*
 * Draws with the Direct2D-style interfaces onto small surfaces and compares single pixels,
 * covering strokes, clips, geometries, brushes, layers, bitmaps and targets. Most tests go through
 * the `drawing` fixture, which opens a frame on white; they draw, call end() and then read pixels.
 * The geometry tests without a surface query figures and bounds instead. The window tests run on
 * the headless window system, which they reset before and after so that no window or DPI setting
 * carries over.
 */
#include <gtest/gtest.h>

#include "platform/gfx/d2d_factory.hpp"
#include "platform/gfx/surface_target.hpp"
#include "platform/gfx/tests/pixels.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

using tess::com_ptr;
using tess::gfx::test::canvas;
using tess::gfx::test::pixel;
using tess::gfx::test::read_pixel;

namespace {
// A canvas that is already between BeginDraw and EndDraw, cleared to white, with a black brush and
// a factory for styles and geometries. Tests finish the frame before they look at pixels.
struct drawing : canvas {
  com_ptr<ID2D1Factory1> factory;
  com_ptr<ID2D1SolidColorBrush> black;
  drawing(int w, int h, float dpi) : canvas(w, h, dpi) {
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
    target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0), black.put());
    target->BeginDraw();
    target->Clear(D2D1::ColorF(1, 1, 1));
  }
  // Sets the dash style and the transform type and leaves the other properties at their defaults.
  // No custom dash array is passed, so a predefined style is needed.
  com_ptr<ID2D1StrokeStyle1> style(D2D1_STROKE_TRANSFORM_TYPE type,
                                   D2D1_DASH_STYLE dash = D2D1_DASH_STYLE_SOLID) {
    D2D1_STROKE_STYLE_PROPERTIES1 p;
    p.dashStyle = dash;
    p.transformType = type;
    com_ptr<ID2D1StrokeStyle1> s;
    factory->CreateStrokeStyle(p, nullptr, 0, s.put());
    return s;
  }
  // A failed ASSERT returns from this function only; the calling test is marked as failed but
  // carries on.
  void end() { ASSERT_EQ(target->EndDraw(), S_OK); }
};
}  // namespace

TEST(D2DStroke, HairlineIsOneDevicePixelAtEveryScale) {
  for (float dpi : {96.f, 144.f, 192.f}) {
    SCOPED_TRACE(dpi);
    drawing d(60, 60, dpi);
    auto hair = d.style(D2D1_STROKE_TRANSFORM_TYPE_HAIRLINE);
    d.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    // A horizontal line through the middle of device row 20, with a world transform that would
    // make a normal stroke thick.
    const float scale = dpi / 96.f;
    // The coordinates below are divided by the same factors, so they cancel: 20.5 / scale / 3,
    // times 3, times scale, is device row 20.5. A normal stroke of width 4 would be 4 * 3 = 12
    // pixels thick even at 96 DPI.
    d.target->SetTransform(D2D1::Scale(3, 3));
    d.target->DrawLine({0, 20.5f / scale / 3}, {50 / scale / 3, 20.5f / scale / 3}, d.black.get(), 4,
                       hair.get());
    d.end();
    int dark_rows = 0;
    // Column 10 crosses the line well inside its 50-pixel length, so the number of dark rows is
    // the thickness of the stroke.
    for (int y = 0; y < 60; ++y) dark_rows += d.at(10, y).dark();
    EXPECT_EQ(dark_rows, 1);
    EXPECT_TRUE(d.at(10, 20).dark());
  }
}

// The DPI and the transform each double, so a normal stroke grows by 4, while a fixed one ignores
// the transform and grows by 2. Positions follow both: y = 5 and y = 15 land on device rows 20 and
// 60.
TEST(D2DStroke, NormalWidthFollowsScaleAndFixedFollowsOnlyDpi) {
  drawing d(80, 80, 192);
  auto fixed = d.style(D2D1_STROKE_TRANSFORM_TYPE_FIXED);
  d.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
  d.target->SetTransform(D2D1::Scale(2, 2));
  d.target->DrawLine({0, 5}, {10, 5}, d.black.get(), 2);                 // 2 * 2 * 2 = 8 px, rows 16..24
  d.target->DrawLine({0, 15}, {10, 15}, d.black.get(), 2, fixed.get());  // 2 * 2 = 4 px, rows 58..62
  d.end();
  // Counts dark pixels in column 10. Splitting the range at row 40 keeps the two lines apart,
  // since both cross that column.
  auto count = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) n += d.at(10, y).dark();
    return n;
  };
  EXPECT_EQ(count(0, 40), 8);
  EXPECT_EQ(count(40, 80), 4);
}

TEST(D2DStroke, DashedLineHasGaps) {
  drawing d(100, 10, 96);
  auto dashed = d.style(D2D1_STROKE_TRANSFORM_TYPE_NORMAL, D2D1_DASH_STYLE_DASH);
  d.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
  // Dash lengths are multiples of the stroke width, so the pattern repeats every 8 pixels. The
  // samples at 1, 5, 9 and 13 fall in turn on a dash, a gap, the next dash and the next gap.
  d.target->DrawLine({0, 5}, {100, 5}, d.black.get(), 2, dashed.get());  // 4 on, 4 off
  d.end();
  EXPECT_TRUE(d.at(1, 5).dark());
  EXPECT_FALSE(d.at(5, 5).dark());
  EXPECT_TRUE(d.at(9, 5).dark());
  EXPECT_FALSE(d.at(13, 5).dark());
}

TEST(D2DClip, AliasedClipSnapsToWholePixelsAndPops) {
  drawing d(40, 40, 96);
  d.target->PushAxisAlignedClip({10.2f, 10.2f, 20.6f, 20.6f}, D2D1_ANTIALIAS_MODE_ALIASED);
  // Fills the whole surface, so what stays white shows exactly where the clip ended.
  d.target->FillRectangle({0, 0, 40, 40}, d.black.get());
  d.target->PopAxisAlignedClip();
  // This rectangle lies outside the clip and appears only if the pop took effect.
  d.target->FillRectangle({30, 30, 32, 32}, d.black.get());
  d.end();
  // Snapped to [10, 21): every pixel inside is fully covered, none outside is touched.
  EXPECT_EQ(d.at(10, 10), pixel(0, 0, 0, 255));
  EXPECT_EQ(d.at(20, 20), pixel(0, 0, 0, 255));
  EXPECT_EQ(d.at(9, 15), pixel(255, 255, 255, 255));
  EXPECT_EQ(d.at(21, 15), pixel(255, 255, 255, 255));
  EXPECT_TRUE(d.at(31, 31).dark());  // drawn after the pop
}

TEST(D2DClip, AntialiasedClipBlendsPartialPixelsAndClearHonoursTheClip) {
  drawing d(20, 20, 96);
  d.target->PushAxisAlignedClip({5, 5, 10.5f, 10}, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
  // Clear respects the clip: pixels outside it keep the white from the fixture.
  d.target->Clear(D2D1::ColorF(0, 0, 0));
  d.target->PopAxisAlignedClip();
  d.end();
  EXPECT_EQ(d.at(7, 7), pixel(0, 0, 0, 255));
  EXPECT_EQ(d.at(2, 2), pixel(255, 255, 255, 255));
  // The clip ends at x = 10.5, so pixel 10 is half covered and black over white gives a grey near
  // 128. The wide limits leave room for how coverage is rounded.
  const auto edge = d.at(10, 7);
  EXPECT_GT(edge.r, 60);
  EXPECT_LT(edge.r, 200);
}

// The pop itself returns nothing, so its error waits for EndDraw. EndDraw also ends the frame when
// it fails, and a second call then has no frame to close. end() would not do here because it
// expects S_OK.
TEST(D2DClip, UnbalancedPopIsReportedByEndDraw) {
  drawing d(4, 4, 96);
  d.target->PopAxisAlignedClip();
  EXPECT_EQ(d.target->EndDraw(), D2DERR_PUSH_POP_UNBALANCED);
  EXPECT_EQ(d.target->EndDraw(), D2DERR_WRONG_STATE);  // not drawing any more
}

TEST(D2DShapes, RoundedRectangleLeavesCornersOpen) {
  drawing d(40, 40, 96);
  d.target->FillRoundedRectangle({{0, 0, 40, 40}, 10, 10}, d.black.get());
  d.end();
  EXPECT_EQ(d.at(0, 0), pixel(255, 255, 255, 255));
  EXPECT_EQ(d.at(39, 39), pixel(255, 255, 255, 255));
  EXPECT_EQ(d.at(20, 0), pixel(0, 0, 0, 255));
  // The corner's circle is centred on (10, 10) with radius 10. The centre of pixel (5, 5) is 4.5 *
  // 1.41 = 6.4 away and that of (1, 1) is 8.5 * 1.41 = 12, so the two lie on either side of the
  // curve.
  EXPECT_EQ(d.at(5, 5), pixel(0, 0, 0, 255));  // inside the quarter circle
  EXPECT_EQ(d.at(1, 1).r, 255);                // outside it
}

TEST(D2DShapes, EllipseAndRectangleOutline) {
  drawing d(40, 40, 96);
  d.target->FillEllipse({{20, 20}, 10, 5}, d.black.get());
  // Edges at half coordinates make a stroke of width 1 cover whole pixels: the left edge at 2.5
  // spans 2 to 3, so column 2 is solid black and column 4 stays untouched.
  d.target->DrawRectangle({2.5f, 2.5f, 37.5f, 37.5f}, d.black.get(), 1);
  d.end();
  EXPECT_EQ(d.at(20, 20), pixel(0, 0, 0, 255));
  // The long radius reaches x = 30, so pixel 29 is almost wholly inside; the exact shade depends
  // on antialiasing, hence the loose test.
  EXPECT_EQ(d.at(29, 20).r < 128, true);
  EXPECT_EQ(d.at(20, 27), pixel(255, 255, 255, 255));  // beyond the short radius
  EXPECT_EQ(d.at(2, 20), pixel(0, 0, 0, 255));
  EXPECT_EQ(d.at(4, 20), pixel(255, 255, 255, 255));
}

// Builds a speech-bubble outline: a box from y = 20 to 50 and a triangle with its tip at y = 5 and
// its base at y = 25, inside the box. The overlap matters, because it lets the two shapes merge
// into one figure.
TEST(D2DGeometry, UnionOfRoundedRectangleAndArrowIsOneOutline) {
  drawing d(60, 60, 96);
  com_ptr<ID2D1RoundedRectangleGeometry> box;
  d.factory->CreateRoundedRectangleGeometry({{10, 20, 50, 50}, 4, 4}, box.put());
  com_ptr<ID2D1PathGeometry> arrow;
  d.factory->CreatePathGeometry(arrow.put());
  {
    com_ptr<ID2D1GeometrySink> sink;
    ASSERT_EQ(arrow->Open(sink.put()), S_OK);
    sink->BeginFigure({20, 25}, D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_POINT_2F pts[] = {{30, 5}, {40, 25}};
    sink->AddLines(pts, 2);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    ASSERT_EQ(sink->Close(), S_OK);
  }
  com_ptr<ID2D1PathGeometry> outline;
  d.factory->CreatePathGeometry(outline.put());
  {
    com_ptr<ID2D1GeometrySink> sink;
    outline->Open(sink.put());
    // The union is written as figures into the open sink of `outline`. The sink has to be closed
    // before the geometry can be queried.
    ASSERT_EQ(box->CombineWithGeometry(arrow.get(), D2D1_COMBINE_MODE_UNION, nullptr, sink.get()), S_OK);
    ASSERT_EQ(sink->Close(), S_OK);
  }
  UINT32 figures = 0;
  outline->GetFigureCount(&figures);
  EXPECT_EQ(figures, 1u);
  BOOL inside = FALSE;
  // At y = 10 the arrow reaches from x = 27.5 to 32.5, so (30, 10) is inside it although the box
  // starts only at y = 20.
  outline->FillContainsPoint({30, 10}, D2D1::IdentityMatrix(), &inside);
  EXPECT_TRUE(inside);
  outline->FillContainsPoint({12, 12}, D2D1::IdentityMatrix(), &inside);
  EXPECT_FALSE(inside);
  D2D1_RECT_F bounds;
  outline->GetBounds(nullptr, &bounds);
  // The top comes from the arrow's tip and the bottom from the box, so the bounds cover both
  // shapes.
  EXPECT_NEAR(bounds.top, 5, 0.01);
  EXPECT_NEAR(bounds.bottom, 50, 0.01);

  // Stroked, the union has no line where the arrow meets the box.
  com_ptr<ID2D1SolidColorBrush> white;
  d.target->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1), white.put());
  d.target->DrawGeometry(outline.get(), d.black.get(), 1);
  d.end();
  // At y = 20 the arrow spans x = 22.5 to 37.5. Column 30 lies within that, where the box's edge
  // has been dissolved; column 15 lies outside it.
  EXPECT_EQ(d.at(30, 20), pixel(255, 255, 255, 255));  // the box's top edge under the arrow
  EXPECT_TRUE(d.at(15, 20).dark());                    // the box's top edge beside it
}

TEST(D2DGeometry, CrossOfBarsAndDiamondUnites) {
  com_ptr<ID2D1Factory1> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
  com_ptr<ID2D1RectangleGeometry> h, v;
  factory->CreateRectangleGeometry({0, 20, 60, 40}, h.put());
  factory->CreateRectangleGeometry({20, 0, 40, 60}, v.put());
  com_ptr<ID2D1PathGeometry> cross;
  factory->CreatePathGeometry(cross.put());
  com_ptr<ID2D1GeometrySink> sink;
  cross->Open(sink.put());
  // This overload also takes a flattening tolerance, here 0.25; the shapes have straight sides
  // only, so it does not alter the result.
  h->CombineWithGeometry(v.get(), D2D1_COMBINE_MODE_UNION, nullptr, 0.25f, sink.get());
  sink->Close();
  UINT32 figures = 0, segments = 0;
  cross->GetFigureCount(&figures);
  cross->GetSegmentCount(&segments);
  EXPECT_EQ(figures, 1u);
  // The figure begins at one corner and needs 11 lines to reach the other eleven; closing it
  // supplies the twelfth side.
  EXPECT_EQ(segments, 11u);  // twelve corners of a plus sign
}

TEST(D2DGeometry, ArcsAndSinkErrors) {
  com_ptr<ID2D1Factory1> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
  com_ptr<ID2D1PathGeometry> half;
  factory->CreatePathGeometry(half.put());
  com_ptr<ID2D1GeometrySink> sink;
  half->Open(sink.put());
  sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  sink->BeginFigure({0, 10}, D2D1_FIGURE_BEGIN_FILLED);
  // The end points are 20 apart and the radius is 10, so this is a half circle around (10, 10).
  // Its highest point is y = 0 and the closing line runs along y = 10, which is what the bounds
  // show.
  sink->AddArc({{20, 10}, {10, 10}, 0, D2D1_SWEEP_DIRECTION_CLOCKWISE, D2D1_ARC_SIZE_SMALL});
  sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  EXPECT_EQ(sink->Close(), S_OK);
  D2D1_RECT_F b;
  half->GetBounds(nullptr, &b);
  // Clockwise from left to right with y down goes over the top.
  EXPECT_NEAR(b.top, 0, 0.05);
  EXPECT_NEAR(b.bottom, 10, 0.05);
  com_ptr<ID2D1GeometrySink> again;
  // A path geometry can be opened once; after its sink is closed the shape is final.
  EXPECT_EQ(half->Open(again.put()), D2DERR_WRONG_STATE);

  com_ptr<ID2D1PathGeometry> bad;
  factory->CreatePathGeometry(bad.put());
  com_ptr<ID2D1GeometrySink> s2;
  bad->Open(s2.put());
  s2->AddLine({1, 1});  // outside a figure
  // AddLine returns nothing, so the sink remembers the mistake and Close reports it.
  EXPECT_EQ(s2->Close(), D2DERR_WRONG_STATE);
}

TEST(D2DBrush, LinearAndRadialGradients) {
  drawing d(100, 100, 96);
  const D2D1_GRADIENT_STOP stops[] = {{0, D2D1::ColorF(1, 0, 0)}, {1, D2D1::ColorF(0, 0, 1)}};
  com_ptr<ID2D1GradientStopCollection> collection;
  ASSERT_EQ(d.target->CreateGradientStopCollection(stops, 2, collection.put()), S_OK);
  com_ptr<ID2D1LinearGradientBrush> linear;
  // The axis runs from x = 0 to 100, so the colour depends on the column alone: pixel 2 is 2.5 %
  // of the way to blue, pixel 50 about half.
  d.target->CreateLinearGradientBrush({{0, 0}, {100, 0}}, nullptr, collection.get(), linear.put());
  d.target->FillRectangle({0, 0, 100, 50}, linear.get());
  com_ptr<ID2D1RadialGradientBrush> radial;
  d.target->CreateRadialGradientBrush({{50, 75}, {0, 0}, 20, 20}, nullptr, collection.get(), radial.put());
  d.target->FillRectangle({0, 50, 100, 100}, radial.get());
  d.end();
  EXPECT_GT(d.at(2, 10).r, 240);
  EXPECT_LT(d.at(2, 10).b, 15);
  EXPECT_GT(d.at(97, 10).b, 240);
  EXPECT_NEAR(d.at(50, 10).r, 128, 6);
  EXPECT_NEAR(d.at(50, 10).b, 128, 6);
  EXPECT_GT(d.at(50, 75).r, 240);  // centre
  EXPECT_GT(d.at(50, 96).b, 240);  // beyond the radius: clamped to the last stop
  // Halfway out: the centre of pixel 60 is about 10.5 from the gradient's centre at a radius of
  // 20, so red is near 255 * 0.47 = 121, within the tolerance.
  EXPECT_NEAR(d.at(60, 75).r, 128, 12);
}

TEST(D2DBrush, SolidBrushColourAndOpacity) {
  drawing d(10, 10, 96);
  // The brush is changed after it was created, and the fill must use the new colour and opacity.
  // Half-opaque green over white keeps green at 255 and halves red to 128.
  d.black->SetColor(D2D1::ColorF(0, 1, 0));
  d.black->SetOpacity(0.5f);
  d.target->FillRectangle({0, 0, 10, 10}, d.black.get());
  d.end();
  EXPECT_NEAR(d.at(5, 5).g, 255, 1);
  EXPECT_NEAR(d.at(5, 5).r, 128, 2);
}

TEST(D2DLayer, LayerOpacityAppliesToTheWholeGroup) {
  drawing d(20, 20, 96);
  d.target->PushLayer(D2D1::LayerParameters(D2D1::RectF(0, 0, 10, 20), nullptr,
                                            D2D1_ANTIALIAS_MODE_PER_PRIMITIVE, D2D1::IdentityMatrix(), 0.5f),
                      nullptr);
  // Two overlapping opaque fills: the group is opaque black, then blended once at 50 %.
  d.target->FillRectangle({0, 0, 20, 20}, d.black.get());
  d.target->FillRectangle({0, 0, 20, 20}, d.black.get());
  d.target->PopLayer();
  d.end();
  // Were the opacity applied to each fill, white would be halved twice and leave about 64; 128
  // shows that it was applied once to the finished group.
  EXPECT_NEAR(d.at(5, 5).r, 128, 2);
  EXPECT_EQ(d.at(15, 5), pixel(255, 255, 255, 255));  // outside the content bounds
}

TEST(D2DBitmap, DrawBitmapWithSourceRectangleOpacityAndNearestNeighbour) {
  drawing d(40, 20, 96);
  // 2 x 1 pixels: opaque red, opaque blue (premultiplied BGRA).
  const std::uint8_t px[] = {0, 0, 255, 255, 255, 0, 0, 255};
  com_ptr<ID2D1Bitmap> bitmap;
  // The pitch is 8 bytes: one row of two 4-byte pixels.
  ASSERT_EQ(d.target->CreateBitmap({2, 1}, px, 8, D2D1::BitmapProperties(), bitmap.put()), S_OK);
  EXPECT_EQ(bitmap->GetSize(), D2D1::SizeF(2, 1));
  // Whole bitmap stretched to 20 x 20 without smoothing: a hard edge in the middle.
  d.target->DrawBitmap(bitmap.get(), D2D1::RectF(0, 0, 20, 20), 1,
                       D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
  // Only the blue pixel, at half opacity, smoothed: no red reaches the edge.
  const D2D1_RECT_F blue = D2D1::RectF(1, 0, 2, 1);
  // Near the left edge, linear smoothing would normally mix in the red neighbour; the source
  // rectangle has to keep it out.
  d.target->DrawBitmap(bitmap.get(), D2D1::RectF(20, 0, 40, 20), 0.5f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                       &blue);
  d.end();
  EXPECT_EQ(d.at(9, 10), pixel(255, 0, 0, 255));
  EXPECT_EQ(d.at(10, 10), pixel(0, 0, 255, 255));
  // Blue at half opacity over white leaves red and green at 128 and blue at 255. Any red mixed in
  // would lift the red channel above 128.
  EXPECT_NEAR(d.at(21, 10).r, 128, 2);
  EXPECT_NEAR(d.at(21, 10).g, 128, 2);
  EXPECT_NEAR(d.at(21, 10).b, 255, 1);
}

TEST(D2DBitmap, DpiOfTheTargetSetsTheBitmapSize) {
  drawing d(8, 8, 192);
  com_ptr<ID2D1Bitmap> bitmap;
  d.target->CreateBitmap({4, 4}, nullptr, 0, D2D1::BitmapProperties(), bitmap.put());
  // Sizes are in DIPs: at 192 DPI two pixels make one, so 4 pixels are 2 DIPs, and the 8-pixel
  // target measures 4. The bitmap starts without pixel data.
  EXPECT_EQ(bitmap->GetSize(), D2D1::SizeF(2, 2));
  EXPECT_EQ(d.target->GetSize(), D2D1::SizeF(4, 4));
  d.end();
}

TEST(D2DTarget, SimulatedDeviceLossIsReportedUntilTheTargetIsRecreated) {
  canvas old(4, 4, 96);
  old.target->BeginDraw();
  EXPECT_EQ(old.target->EndDraw(), S_OK);
  // The loss is simulated between frames, after the target has worked once, so the errors below
  // come from the loss and not from the target's setup.
  tess::gfx::simulate_device_loss();
  old.target->BeginDraw();
  old.target->Clear(D2D1::ColorF(0, 0, 0));
  EXPECT_EQ(old.target->EndDraw(), D2DERR_RECREATE_TARGET);
  old.target->BeginDraw();
  // A further frame does not clear the error; the owner must make a new target.
  EXPECT_EQ(old.target->EndDraw(), D2DERR_RECREATE_TARGET);
  // Created after the loss, so it is not affected.
  canvas fresh(4, 4, 96);
  fresh.target->BeginDraw();
  EXPECT_EQ(fresh.target->EndDraw(), S_OK);
}

// A shown top-level window of the test class at (0, 0).
HWND popup(int width, int height) {
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TessGfxTargetWindow";
  // The class may be registered already from an earlier call, so the result is not checked here.
  RegisterClassExW(&wc);
  return CreateWindowExW(0, u"TessGfxTargetWindow", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

TEST(D2DTarget, WindowTargetDrawsIntoItsClientAreaOnly) {
  tess::headless::reset();
  // Set before the windows are created, so that they open on a monitor of this DPI.
  tess::headless::set_monitor_dpi(0, 144);
  HWND top = popup(60, 40);
  // The child covers columns 30 to 53 and rows 15 to 26 of the parent. The pixel checks below use
  // its first and last pixels and neighbours just outside.
  HWND child = CreateWindowExW(0, u"TessGfxTargetWindow", nullptr, WS_CHILD | WS_VISIBLE, 30, 15, 24, 12, top,
                               nullptr, nullptr, nullptr);
  tess::headless::run_until_idle();
  com_ptr<ID2D1Factory1> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
  FLOAT dx = 0, dy = 0;
  factory->GetDesktopDpi(&dx, &dy);
  EXPECT_EQ(dx, 144);
  com_ptr<ID2D1HwndRenderTarget> target;
  ASSERT_EQ(factory->CreateHwndRenderTarget(D2D1::RenderTargetProperties(), {child, {24, 12}}, target.put()),
            S_OK);
  target->GetDpi(&dx, &dy);
  EXPECT_EQ(dx, 144);  // the window's DPI
  EXPECT_EQ(target->GetPixelSize(), D2D1::SizeU(24, 12));
  com_ptr<ID2D1SolidColorBrush> blue;
  target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 1), blue.put());
  target->BeginDraw();
  target->FillRectangle({-100, -100, 100, 100}, blue.get());  // clipped to the child
  // A null brush draws nothing and must not make EndDraw fail.
  target->FillRectangle({0, 0, 2, 2}, nullptr);
  EXPECT_EQ(target->EndDraw(), S_OK);
  cairo_surface_t* shot = tess::headless::snapshot(top);
  EXPECT_EQ(read_pixel(shot, 30, 15), pixel(0, 0, 255, 255));
  EXPECT_EQ(read_pixel(shot, 53, 26), pixel(0, 0, 255, 255));
  EXPECT_NE(read_pixel(shot, 29, 15), pixel(0, 0, 255, 255));
  EXPECT_NE(read_pixel(shot, 54, 27), pixel(0, 0, 255, 255));
  cairo_surface_destroy(shot);
  // The same object answers as a plain target and as a drawing context.
  auto context = tess::query<ID2D1DeviceContext>(target.get());
  ASSERT_TRUE(context);
  // Both pointers are converted to the same base type first, since pointers to different
  // interfaces of one object cannot be compared directly.
  EXPECT_EQ(static_cast<ID2D1RenderTarget*>(context.get()), static_cast<ID2D1RenderTarget*>(target.get()));
  // A target whose window is gone asks to be made again.
  DestroyWindow(child);
  // The target outlives its window because the com_ptr still holds it, so it can be called and has
  // to report the missing window.
  target->BeginDraw();
  EXPECT_EQ(target->EndDraw(), D2DERR_RECREATE_TARGET);
  DestroyWindow(top);
  tess::headless::reset();
}

// Within the window's paint a window target draws, and sends the display, only the part being
// painted; outside one, the whole window.
TEST(D2DTarget, WindowTargetInAPaintDrawsOnlyThePaintedPart) {
  tess::headless::reset();
  HWND w = popup(40, 30);
  tess::headless::run_until_idle();
  // Stands in for a display and records the rectangle passed with each painted notification, in
  // order.
  struct sent_areas final : tess::winsys::display_backend {
    std::vector<RECT> areas;
    void window_changed(HWND, const RECT&, bool) override {}
    void window_destroyed(HWND) override {}
    void window_painted(HWND, cairo_surface_t*, const RECT& dirty) override { areas.push_back(dirty); }
  } display;
  com_ptr<ID2D1Factory1> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
  com_ptr<ID2D1HwndRenderTarget> target;
  // A DPI of 96 makes DIPs equal to pixels, so the recorded rectangles can be compared with window
  // coordinates.
  ASSERT_EQ(factory->CreateHwndRenderTarget(
                D2D1::RenderTargetProperties(D2D1_RENDER_TARGET_TYPE_DEFAULT, {}, 96, 96), {w, {40, 30}},
                target.put()),
            S_OK);
  auto fill = [&](D2D1_COLOR_F colour) {
    target->BeginDraw();
    target->Clear(colour);
    EXPECT_EQ(target->EndDraw(), S_OK);
  };
  // Runs before the recorder is installed, so this whole-window frame is not in the list.
  fill({0, 0, 1, 1});
  const RECT part{10, 10, 20, 20};
  InvalidateRect(w, &part, FALSE);
  tess::winsys::set_display_backend(&display);
  PAINTSTRUCT ps{};
  BeginPaint(w, &ps);
  // Between BeginPaint and EndPaint the clear is confined to the invalidated part, though it names
  // no rectangle.
  fill({1, 0, 0, 1});
  EndPaint(w, &ps);
  fill({0, 1, 0, 1});
  // The recorder is a local object, so it is removed before it goes out of scope. The second paint
  // below is judged by its pixels, not by the list.
  tess::winsys::set_display_backend(nullptr);
  // Two frames were recorded: the red one inside the paint sent `part`, the green one after it
  // sent all 40 x 30 pixels.
  EXPECT_EQ(display.areas, (std::vector<RECT>{part, RECT{0, 0, 40, 30}}));
  InvalidateRect(w, &part, FALSE);
  BeginPaint(w, &ps);
  // Red now goes over a window that is green throughout, so a green pixel outside `part` proves
  // that the clear was confined.
  fill({1, 0, 0, 1});
  EndPaint(w, &ps);
  cairo_surface_t* shot = tess::headless::snapshot(w);
  EXPECT_EQ(read_pixel(shot, 15, 15), pixel(255, 0, 0, 255));
  EXPECT_EQ(read_pixel(shot, 5, 5), pixel(0, 255, 0, 255));
  EXPECT_EQ(read_pixel(shot, 25, 25), pixel(0, 255, 0, 255));
  cairo_surface_destroy(shot);
  // The target is released while its window still exists.
  target.reset();
  DestroyWindow(w);
  tess::headless::reset();
}

TEST(D2DBitmap, DrawImagePlacesTheImageRectangleAtTheOffset) {
  drawing d(20, 10, 96);
  const std::uint8_t px[] = {0, 0, 255, 255, 255, 0, 0, 255};  // red, blue
  com_ptr<ID2D1Bitmap> bitmap;
  d.target->CreateBitmap({2, 1}, px, 8, D2D1::BitmapProperties(), bitmap.put());
  auto context = tess::query<ID2D1DeviceContext>(d.target.get());
  ASSERT_TRUE(context);
  const D2D1_POINT_2F at{5, 5};
  const D2D1_RECT_F blue{1, 0, 2, 1};
  // The offset says where the corner of the source rectangle goes, not that of the whole image.
  // The blue pixel at x = 1 therefore lands on (5, 5); shifting the whole image would have put it
  // on (6, 5).
  context->DrawImage(bitmap.get(), &at, &blue, D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
  d.end();
  EXPECT_EQ(d.at(5, 5), pixel(0, 0, 255, 255));
  EXPECT_EQ(d.at(6, 5), pixel(255, 255, 255, 255));
  EXPECT_EQ(d.at(4, 5), pixel(255, 255, 255, 255));
}
