#include <cairo.h>
#include <gtest/gtest.h>

#include "vorn/docframe/tests/render_fixture.hpp"

namespace {

using namespace docframe_test;
using tess::headless::button;

// Pixels of a composed screen area, read as 0xAARRGGBB.
struct pixels {
  cairo_surface_t* surface;
  explicit pixels(cairo_surface_t* s) : surface(s) { cairo_surface_flush(s); }
  ~pixels() { cairo_surface_destroy(surface); }
  std::uint32_t at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
};

struct Guides : render_fixture {
  // A floating tool frame being dragged, with the documents' frame "main" beside "default".
  std::shared_ptr<child_frame_t> drag_scene() {
    add(u"Devices");
    add(u"Session 1", 0);
    add(u"Session 2", 0);
    auto f = std::static_pointer_cast<child_frame_t>(host->get_or_create_frame(u"loose", 2, false).first);
    f->add_client(host->create_client(u"Log", u"Log", u"", make_window(), icon_source::from_hash(1), 1, true),
                  -1);
    impl->float_frame(f.get());
    move(POINT{700, 500});
    impl->start_drag_frame(f.get(), 5, 5, true);
    tess::headless::run_until_idle();
    return f;
  }
  void move(POINT p) {
    tess::headless::mouse_move(p);
    tess::headless::run_until_idle();
  }
  POINT centre_of(HWND w) {
    const RECT r = rect_of(w);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void save_screen(const std::string& name) {
    tess::headless::run_until_idle();
    cairo_surface_t* shot = tess::headless::compose_screen(rect_of(host->get_hwnd()));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(cairo_surface_write_to_png(shot, output_path(name).c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(shot);
  }
};

TEST_F(Guides, SnapshotsOfTheGuidesAndTheHighlightLightDarkAt100And150Percent) {
  for (const look& l : snapshot_looks) {
    make_host(l);
    const std::string name = std::string("docframe_guides") + l.suffix;
    auto f = drag_scene();
    auto main = frame(u"main");
    const RECT m = impl->to_pixels(main->frame_rect);
    move(POINT{(m.left + m.right) / 2, (m.top + m.bottom) / 2 + 60});
    ASSERT_EQ(impl->hover_frame(), main.get()) << name;
    save_screen(name);  // the edge guides and the centre cross
    move(centre_of(impl->guide_window(4)));
    ASSERT_TRUE(IsWindowVisible(impl->highlight_window())) << name;
    save_screen(name + "_highlight");  // the whole document frame highlighted
    impl->end_frame_drag();
  }
}

TEST_F(Guides, EdgeGuidesAre34DipSquaresWithTheirSideHighlighted) {
  for (UINT dpi : {96u, 144u}) {
    make_host(dpi);
    drag_scene();
    const int size = dpi == 96 ? 34 : 51;
    // Sample the picture's quarter points: the highlighted part is on the guide's own side.
    struct side {
      int index;
      double hx, hy;  // inside the highlighted part
      double bx, by;  // inside the plain part, off the arrow
    } sides[] = {{0, 0.2, 0.5, 0.85, 0.3},
                 {1, 0.5, 0.2, 0.2, 0.85},
                 {2, 0.8, 0.5, 0.15, 0.3},
                 {3, 0.5, 0.8, 0.2, 0.3}};
    for (const side& s : sides) {
      HWND g = impl->guide_window(std::size_t(s.index));
      const RECT r = rect_of(g);
      ASSERT_EQ(r.right - r.left, size) << dpi;
      ASSERT_EQ(r.bottom - r.top, size) << dpi;
      pixels p(tess::headless::snapshot(g));
      EXPECT_NE(p.at(int(s.hx * size), int(s.hy * size)), p.at(int(s.bx * size), int(s.by * size)))
          << dpi << " side " << s.index;
      // The shadow margin is 4 DIPs wide and shows no part of the picture.
      EXPECT_EQ(p.at(1, size / 2), p.at(size / 2, 1)) << dpi << " side " << s.index;
    }
  }
}

TEST_F(Guides, TheCentreGuideIsTransparentOutsideItsCrossAndTheHighlightIsHalfTransparent) {
  auto f = drag_scene();
  auto main = frame(u"main");
  move(POINT{600, 360});
  ASSERT_EQ(impl->hover_frame(), main.get());
  const RECT g = rect_of(impl->guide_window(4));
  ASSERT_EQ(g.right - g.left, 102);
  {
    pixels with(tess::headless::compose_screen(g));
    ShowWindow(impl->guide_window(4), SW_HIDE);
    pixels without(tess::headless::compose_screen(g));
    ShowWindow(impl->guide_window(4), SW_SHOWNA);
    EXPECT_EQ(with.at(3, 3), without.at(3, 3));      // a corner shows what lies below
    EXPECT_NE(with.at(51, 51), without.at(51, 51));  // the tab target does not
    EXPECT_NE(with.at(51, 5), without.at(51, 5));    // nor the top bar of the cross
  }
  move(centre_of(impl->guide_window(4)));
  ASSERT_TRUE(IsWindowVisible(impl->highlight_window()));
  const RECT h = rect_of(impl->highlight_window());
  const RECT probe{h.left + 5, h.top + 100, h.left + 6, h.top + 101};  // off every guide
  pixels with(tess::headless::compose_screen(probe));
  ShowWindow(impl->highlight_window(), SW_HIDE);
  pixels without(tess::headless::compose_screen(probe));
  const std::uint32_t caption = GetSysColor(2);  // COLOR_ACTIVECAPTION, 0x00BBGGRR
  const int caption_red = int(caption & 0xFF);
  const int below_red = int((without.at(0, 0) >> 16) & 0xFF);
  const int shown_red = int((with.at(0, 0) >> 16) & 0xFF);
  EXPECT_NEAR(shown_red, (caption_red * 128 + below_red * 127) / 255, 2);
}

}  // namespace
