// A docking host drawn with the real tab measurer, the icon font and the services, with a
// helper that writes the host's pixels into the build tree.
#pragma once

#include <string>

#include "platform/base/module.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/docframe/tests/site_fixture.hpp"
#include "vorn/ui/menu/icon_strip.hpp"
#include "vorn/ui/text/fonts.hpp"

namespace docframe_test {

// The looks every snapshot is taken in: light and dark at 100 % and 150 %.
struct look {
  UINT dpi;
  bool dark;
  const char* suffix;
};
inline constexpr look snapshot_looks[] = {
    {96, false, "_light_100"}, {144, false, "_light_150"}, {96, true, "_dark_100"}, {144, true, "_dark_150"}};

// Vector icons as the program's icon site would draw them: each cell filled with `vector_icon_red`,
// the cells two pixels apart with blue between them (drawn only where a cell's edge is missed).
inline constexpr std::uint32_t vector_icon_red = 0xFFE00000u;
struct solid_icon_renderer final : vorn::ui::icon_strip_renderer {
  vorn::ui::icon_strip render_strip(ID2D1RenderTarget* target, const std::vector<std::uint32_t>& hashes,
                                    int px, int) override {
    vorn::ui::icon_strip strip;
    const int pitch = px + 2, columns = int(hashes.size()), width = pitch * columns;
    std::vector<std::uint32_t> pixels(std::size_t(width * pitch), 0xFF0000FFu);
    for (int c = 0; c < columns; ++c)
      for (int y = 0; y < px; ++y)
        for (int x = 0; x < px; ++x) pixels[std::size_t(y * width + c * pitch + x)] = vector_icon_red;
    if (SUCCEEDED(target->CreateBitmap(
            D2D1::SizeU(UINT32(width), UINT32(pitch)), pixels.data(), UINT32(width * 4),
            D2D1::BitmapProperties(
                D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96),
            strip.bitmap.put()))) {
      strip.pitch = pitch;
      strip.columns = columns;
    }
    return strip;
  }
};

struct render_fixture : site_fixture {
  static void SetUpTestSuite() {
    static auto services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    vorn::services::process_services = services.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
  }
  void SetUp() override {
    site_fixture::SetUp();
    vorn::ui::set_icon_strip_renderer(&icons);
    make_host(96);
  }
  void TearDown() override {
    site_fixture::TearDown();
    vorn::ui::set_icon_strip_renderer(nullptr);
  }
  void make_host(const look& l) {
    make_host(l.dpi);
    impl->set_dark(l.dark);
  }
  void make_host(UINT dpi) {
    site_fixture::make_host(dpi);
    impl->context().measure_text = [this](client_t& c, float box) { return impl->measure_title(c, box); };
    impl->update(4);
  }
  POINT screen(float x, float y) {
    POINT p{LONG(x * impl->context().dpi_scale), LONG(y * impl->context().dpi_scale)};
    ClientToScreen(host->get_hwnd(), &p);
    return p;
  }
  static std::string output_path(const std::string& name) {
    return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name + ".png";
  }
  solid_icon_renderer icons;

  void save(const std::string& name) {
    UpdateWindow(host->get_hwnd());
    tess::headless::run_until_idle();
    const std::string path = output_path(name);
    EXPECT_TRUE(tess::headless::save_png(host->get_hwnd(), path)) << path;
  }
};

}  // namespace docframe_test
