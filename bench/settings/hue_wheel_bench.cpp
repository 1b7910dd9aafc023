// The Colors page's hue wheel at 200 %: a full computation (new radius: angle and distance of
// every pixel, then the colours) and a lightness step (cached angle and distance, colours only),
// beside cairo drawing a wheel of the same size as a mesh pattern of 72 sectors from the grey
// centre to the saturated rim.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <vector>

#include "vintrop/settings_ui/color_channels.hpp"
#include "vintrop/settings_ui/hue_wheel.hpp"

namespace {

// The page's wheel box is 63 dialog units wide: about 95 DIPs, 190 device pixels at 200 %.
constexpr float radius_200 = 190.0f;

void BM_WheelFullComputation(benchmark::State& state) {
  std::vector<std::uint32_t> pixels;
  for (auto _ : state) {
    vorn::theme::hue_wheel wheel;
    const float l = 0.5f;
    wheel.set_value(vorn::theme::hue_wheel::radius_property, &radius_200, 4);
    wheel.set_value(vorn::theme::hue_wheel::luminance_property, &l, 4);
    wheel.render(pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_WheelFullComputation)->Unit(benchmark::kMillisecond);

void BM_WheelLightnessStep(benchmark::State& state) {
  vorn::theme::hue_wheel wheel;
  wheel.set_value(vorn::theme::hue_wheel::radius_property, &radius_200, 4);
  std::vector<std::uint32_t> pixels;
  wheel.render(pixels);
  int step = 0;
  for (auto _ : state) {
    const float l = float(step++ % 100) * 0.01f;
    wheel.set_value(vorn::theme::hue_wheel::luminance_property, &l, 4);
    wheel.render(pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_WheelLightnessStep)->Unit(benchmark::kMillisecond);

void BM_CairoMeshWheel(benchmark::State& state) {
  const int side = int(2 * radius_200);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  constexpr int sectors = 72;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (int i = 0; i < sectors; ++i) {
      const double a0 = 2 * M_PI * i / sectors, a1 = 2 * M_PI * (i + 1) / sectors;
      const D2D1_COLOR_F c0 = vorn::theme::hsl_twelfths_to_color(12.0f * float(i) / sectors, 1, 0.5f);
      const D2D1_COLOR_F c1 = vorn::theme::hsl_twelfths_to_color(12.0f * float(i + 1) / sectors, 1, 0.5f);
      cairo_mesh_pattern_begin_patch(mesh);
      cairo_mesh_pattern_move_to(mesh, radius_200, radius_200);
      cairo_mesh_pattern_line_to(mesh, radius_200 + radius_200 * std::sin(a0),
                                 radius_200 - radius_200 * std::cos(a0));
      cairo_mesh_pattern_line_to(mesh, radius_200 + radius_200 * std::sin(a1),
                                 radius_200 - radius_200 * std::cos(a1));
      cairo_mesh_pattern_set_corner_color_rgb(mesh, 0, 0.5, 0.5, 0.5);
      cairo_mesh_pattern_set_corner_color_rgb(mesh, 1, c0.r, c0.g, c0.b);
      cairo_mesh_pattern_set_corner_color_rgb(mesh, 2, c1.r, c1.g, c1.b);
      cairo_mesh_pattern_set_corner_color_rgb(mesh, 3, 0.5, 0.5, 0.5);
      cairo_mesh_pattern_end_patch(mesh);
    }
    cairo_set_source(cr, mesh);
    cairo_arc(cr, radius_200, radius_200, radius_200, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(mesh);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoMeshWheel)->Unit(benchmark::kMillisecond);

}  // namespace
