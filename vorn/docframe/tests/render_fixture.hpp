// A docking host drawn with the real tab measurer, the icon font and the services, with a
// helper that writes the host's pixels into the build tree.
#pragma once

#include <string>

#include "platform/base/module.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/docframe/tests/site_fixture.hpp"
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

struct render_fixture : site_fixture {
  static void SetUpTestSuite() {
    static auto services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
    vorn::services::process_services = services.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
  }
  void SetUp() override {
    site_fixture::SetUp();
    make_host(96);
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
  void save(const std::string& name) {
    UpdateWindow(host->get_hwnd());
    tess::headless::run_until_idle();
    const std::string path = output_path(name);
    EXPECT_TRUE(tess::headless::save_png(host->get_hwnd(), path)) << path;
  }
};

}  // namespace docframe_test
