// The list view control at 1920x1080 (about 50 visible rows, 3 columns) with 10^3, 10^9 and
// 2^40 rows: a full layout, a repaint and one wheel notch, and the heap the list holds; beside
// the same visible cells laid out and drawn directly with pango on a cairo surface.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "bench/listview/heap_probe.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/paint.hpp"
#include "vorn/listview/control/listview.hpp"

namespace {

using namespace vorn::windows::new_controls::listview::impl;

constexpr int width = 1920, height = 1080;

// The digits are plain ASCII, so widening char by char gives valid UTF-16.
std::u16string number(std::uint64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A list already scrolled, laid out and painted once, so that the timed loops start from a warm
// control. heap is what the process heap grew by from just before the control was made until its
// first paint was done.
struct bench_list {
  HWND parent = nullptr;
  std::unique_ptr<listview_control> view;
  std::int64_t heap = 0;

  explicit bench_list(std::uint64_t rows) {
    // Registered on the first construction only: each run of a benchmark builds another
    // bench_list, and a class name can't be registered twice.
    static const bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = u"tess.bench.listview.parent";
      RegisterClassExW(&wc);
      return true;
    }();
    (void)registered;
    parent = CreateWindowExW(0, u"tess.bench.listview.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, width,
                             height, nullptr, nullptr, nullptr, nullptr);
    // Started after the parent window exists, so that only what the control and its first paint
    // allocate is counted.
    bench::heap_probe probe;
    listview_create_params p;
    p.flags = options::vertical_grid;
    p.style = WS_CHILD | WS_VISIBLE;
    view = std::make_unique<listview_control>(p);
    view->set_columns({{u"Name", 600.0f}, {u"Port", 600.0f}, {u"Kind", 600.0f}});
    // Fills n records for consecutive columns from first on, so records[i] belongs to column first
    // + i. The text is made from the row number on demand: the benchmark stores nothing per row,
    // even for 2^40 rows. Row 1000 gives port COM232, as 1000 % 256 = 232.
    view->cell_text_handlers.add(
        [](std::uint64_t row, std::uint32_t first, cell_text_record* records, std::size_t n, row_context&) {
          for (std::size_t i = 0; i < n; ++i) {
            switch (first + i) {
              case 0:
                records[i].text = u"[[[bDevice]]] " + number(row);
                break;
              case 1:
                records[i].text = u"COM" + number(row % 256);
                break;
              default:
                records[i].text = u"Serial port";
                break;
            }
          }
          return true;
        });
    view->window_parameters.width = width;
    view->window_parameters.height = height;
    view->create(parent);
    view->set_row_count(rows);
    // Starts halfway through the content, away from both ends, so that a wheel notch has room to
    // move either way.
    view->scroll_to(view->geometry().at_offset(view->geometry().total() / 2));
    view->update_layout();
    UpdateWindow(view->hwnd);
    // Handles the messages left over from creation here, before the heap is read and before a
    // timed loop could pick them up.
    tess::headless::run_until_idle();
    heap = probe.now();
    // Cleared so that the average counts cells painted by the timed loop only; rows_laid_out is
    // not cleared and is reported as it stands.
    view->counters.cells_painted = 0;
  }
  // The control goes first: destroying the parent also destroys its child windows, which would
  // take the window away from a control still alive.
  ~bench_list() {
    view.reset();
    DestroyWindow(parent);
  }
};

// cells_painted is divided by the iteration count, so 15,600 cells over 100 iterations show as
// 156. The other two are plain values, and heap_bytes dates from construction, not from the loop.
void counters(benchmark::State& state, const bench_list& l) {
  state.counters["rows_laid_out"] = double(l.view->counters.rows_laid_out);
  state.counters["cells_painted"] =
      benchmark::Counter(double(l.view->counters.cells_painted), benchmark::Counter::kAvgIterations);
  state.counters["heap_bytes"] = double(l.heap);
}

// 40 is shorthand for 2^40 = 1,099,511,627,776 rows; other arguments are the row count itself, so
// a list of exactly 40 rows can't be asked for.
std::uint64_t rows_for(std::int64_t arg) { return arg == 40 ? (std::uint64_t(1) << 40) : std::uint64_t(arg); }

void BM_listview_full_layout(benchmark::State& state) {
  bench_list l(rows_for(state.range(0)));
  for (auto _ : state) {
    l.view->update_layout();
    // Paints at once if the layout left an invalid area, so that this cost falls in the same
    // iteration.
    UpdateWindow(l.view->hwnd);
  }
  counters(state, l);
}

void BM_listview_repaint(benchmark::State& state) {
  bench_list l(rows_for(state.range(0)));
  for (auto _ : state) {
    // Without an invalid area UpdateWindow would send no WM_PAINT and the loop would time nothing.
    InvalidateRect(l.view->hwnd, nullptr, FALSE);
    UpdateWindow(l.view->hwnd);
  }
  counters(state, l);
}

void BM_listview_wheel_notch(benchmark::State& state) {
  bench_list l(rows_for(state.range(0)));
  // One notch down, then one up, and so on: the sign flips after each pass, so the list swings
  // around its starting place instead of running to an end.
  int delta = -120;
  for (auto _ : state) {
    // The delta travels in the high word as a signed 16-bit value: -120 is sent as 0xFF88.
    SendMessageW(l.view->hwnd, WM_MOUSEWHEEL, WPARAM(MAKELONG(0, delta)), 0);
    l.view->update_layout();  // the throttle may defer it; a notch always ends in a layout
    UpdateWindow(l.view->hwnd);
    delta = -delta;
  }
  counters(state, l);
}

// The same visible cells (row count does not matter here) drawn with pango directly.
void BM_pango_direct_visible_cells(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 9");
  // Below a 20-pixel strip at the top, 52 rows of 20 pixels end at y = 1060 of 1080; with 3
  // columns that is 156 cells a pass.
  const int rows = 52;
  const double row_height = 20;
  std::uint64_t first = 500;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int r = 0; r < rows; ++r) {
      const std::uint64_t row = first + std::uint64_t(r);
      const std::string texts[3] = {"<b>Device</b> " + std::to_string(row), "COM" + std::to_string(row % 256),
                                    "Serial port"};
      for (int c = 0; c < 3; ++c) {
        // A new layout for each cell in each pass, so that parsing the markup and shaping the text
        // are paid for every time.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_markup(layout, texts[c].c_str(), -1);
        // Pango units, not pixels. Text starts 3 pixels into a 600-pixel column, so a width of 593
        // leaves 4 free on the right. Ellipsizing has no effect unless a width is set.
        pango_layout_set_width(layout, 593 * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // A cairo clip can only shrink; without the save and restore the second cell's clip would
        // meet the first one's in an empty area and nothing more would be drawn.
        cairo_save(cr);
        cairo_rectangle(cr, c * 600, 20 + r * row_height, 600, row_height);
        cairo_clip(cr);
        cairo_move_to(cr, c * 600 + 3, 20 + r * row_height + 1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
      }
    }
    cairo_surface_flush(surface);
    // Switches between 500 and 501, so that the device and port texts in each place differ from
    // those of the pass before.
    first ^= 1;
  }
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_listview_full_layout)->Arg(1000)->Arg(1000000000)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_listview_repaint)->Arg(1000)->Arg(1000000000)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_listview_wheel_notch)->Arg(1000)->Arg(1000000000)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pango_direct_visible_cells)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs the benchmarks registered in all files linked into the program; a
// second one would clash with it.
BENCHMARK_MAIN();
