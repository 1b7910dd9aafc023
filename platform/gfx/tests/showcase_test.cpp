// Draws one picture of what the layer can do and writes it as a PNG to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/gfx/d2d_factory.hpp"
#include "platform/gfx/tests/pixels.hpp"
#include "platform/gfx/tests/text_fixture.hpp"

using namespace tess::gfx::test;
using tess::com_ptr;

namespace {
// An inline object that draws a green rounded box on the target it was given.
class badge final : public fixed_object {
 public:
  // The box is 24 wide and 18 high with its baseline 14 below its top. Draw insets the shape by 1
  // on each side, so the ink spans x + 1 to x + 23 and y + 1 to y + 17.
  explicit badge(ID2D1RenderTarget* target) : fixed_object(24, 18, 14), target_(target) {}
  HRESULT Draw(void*, IDWriteTextRenderer*, FLOAT x, FLOAT y, BOOL, BOOL, IUnknown*) override {
    com_ptr<ID2D1SolidColorBrush> green;
    target_->CreateSolidColorBrush(D2D1::ColorF(0.1f, 0.6f, 0.2f), green.put());
    target_->FillRoundedRectangle({{x + 1, y + 1, x + 23, y + 17}, 4, 4}, green.get());
    return S_OK;
  }

 private:
  // Borrowed, with no reference taken, so the target must outlive the badge.
  ID2D1RenderTarget* target_;
};
}  // namespace

TEST(Showcase, WritesAPictureOfTextIconsObjectsAndShapes) {
  canvas c(480, 240, 144);  // 320 x 160 DIPs at 1.5
  com_ptr<ID2D1Factory1> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.put());
  com_ptr<ID2D1SolidColorBrush> ink;
  c.target->CreateSolidColorBrush(D2D1::ColorF(0.1f, 0.1f, 0.15f), ink.put());

  std::ifstream in(TESS_ICON_FONT_PATH, std::ios::binary);
  const std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  com_ptr<IDWriteFontCollection> icons;
  ASSERT_EQ(tess::gfx::create_font_collection_from_memory(font, icons.put()), S_OK);

  // Declared after the canvas it borrows from and before the layout that uses it, so it is
  // destroyed between the two.
  badge object(c.target.get());
  auto text_format = format(u"MS Shell Dlg", 14);
  auto text = layout(u"Regular and bold, with a \u25A0 badge", text_format.get(), 300, 40);
  // Ranges are {start, length} in UTF-16 units: 12 to 15 is the word "bold", and unit 25 is the
  // square that the badge replaces.
  text->SetFontWeight(DWRITE_FONT_WEIGHT_BOLD, {12, 4});
  text->SetInlineObject(&object, {25, 1});
  auto icon_format = format(u"Fluent", 20, DWRITE_FONT_WEIGHT_NORMAL, icons.get());
  auto glyphs = layout(u"0 1 2 3 4 5 6 7 8 9 : ; < =", icon_format.get(), 300, 40);

  com_ptr<ID2D1RoundedRectangleGeometry> box;
  factory->CreateRoundedRectangleGeometry({{180, 100, 300, 150}, 6, 6}, box.put());
  com_ptr<ID2D1PathGeometry> arrow, balloon;
  factory->CreatePathGeometry(arrow.put());
  factory->CreatePathGeometry(balloon.put());
  {
    com_ptr<ID2D1GeometrySink> sink;
    arrow->Open(sink.put());
    // The arrow's base lies at y = 101, one unit inside the box whose top is 100, so the union
    // gives one balloon outline with no seam between the shapes.
    sink->BeginFigure({200, 101}, D2D1_FIGURE_BEGIN_FILLED);
    const D2D1_POINT_2F pts[] = {{210, 84}, {220, 101}};
    sink->AddLines(pts, 2);
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    // The arrow has to be closed before it can serve as input to the union below.
    sink->Close();
    com_ptr<ID2D1GeometrySink> out;
    balloon->Open(out.put());
    box->CombineWithGeometry(arrow.get(), D2D1_COMBINE_MODE_UNION, nullptr, out.get());
    out->Close();
  }
  const D2D1_GRADIENT_STOP stops[] = {{0, D2D1::ColorF(1, 0.9f, 0.6f)}, {1, D2D1::ColorF(1, 0.6f, 0.3f)}};
  com_ptr<ID2D1GradientStopCollection> stop_collection;
  c.target->CreateGradientStopCollection(stops, 2, stop_collection.put());
  com_ptr<ID2D1LinearGradientBrush> warm;
  // Both ends share x = 180, so the colour changes only with y, from 90 to 150. The ellipse, which
  // spans y 95 to 145, is filled through the same brush.
  c.target->CreateLinearGradientBrush({{180, 90}, {180, 150}}, nullptr, stop_collection.get(), warm.put());
  D2D1_STROKE_STYLE_PROPERTIES1 hair;
  // A hairline stays one device pixel wide whatever the transform or DPI, so the width of 1 passed
  // to DrawRectangle is not scaled by 1.5.
  hair.transformType = D2D1_STROKE_TRANSFORM_TYPE_HAIRLINE;
  com_ptr<ID2D1StrokeStyle1> hairline;
  factory->CreateStrokeStyle(hair, nullptr, 0, hairline.put());

  c.target->BeginDraw();
  c.target->Clear(D2D1::ColorF(1, 1, 1));
  c.target->DrawTextLayout({10, 10}, text.get(), ink.get());
  c.target->DrawTextLayout({10, 45}, glyphs.get(), ink.get());
  c.target->FillEllipse({{60, 120}, 40, 25}, warm.get());
  c.target->DrawRectangle({110.5f, 95.5f, 160.5f, 145.5f}, ink.get(), 1, hairline.get());
  c.target->FillGeometry(balloon.get(), warm.get());
  c.target->DrawGeometry(balloon.get(), ink.get(), 1);
  // The drawing calls return nothing; an error in one of them is reported here.
  ASSERT_EQ(c.target->EndDraw(), S_OK);

  const std::string path = std::string(TESS_TEST_OUTPUT_DIR) + "/gfx_showcase.png";
  ASSERT_EQ(cairo_surface_write_to_png(c.surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  // The badge and the first icon glyph left ink where the layouts put them.
  FLOAT x, y;
  DWRITE_HIT_TEST_METRICS hit;
  text->HitTestTextPosition(25, FALSE, &x, &y, &hit);
  // The hit box is relative to the layout, so the draw origin of 10 is added first. Then 12, half
  // the badge's width, reaches its centre, and 1.5 turns DIPs into pixels.
  const auto badge_pixel =
      c.at(int((10 + hit.left + 12) * 1.5f), int((10 + hit.top + hit.height / 2) * 1.5f));
  // The brush is roughly (26,153,51), a gap of about 127 between green and red, while the white
  // background has a gap of 0.
  EXPECT_GT(badge_pixel.g, badge_pixel.r + 60);
  int dark = 0;
  // The glyphs are drawn at (10, 45) with size 20, so the scan covers the first one: rows 67 to
  // 104 and columns 15 to 44 in pixels.
  for (int py = int(45 * 1.5); py < int(70 * 1.5); ++py) {
    for (int px = int(10 * 1.5); px < int(30 * 1.5); ++px) dark += c.at(px, py).dark();
  }
  EXPECT_GT(dark, 10);  // the check mark
}
