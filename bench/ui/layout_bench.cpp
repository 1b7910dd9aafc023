// Solving a 30-control dialog: the first solve (rows written, matrix factorised) and a resize
// that reuses the factorisation, beside Eigen's column-pivoting QR run directly on the same system.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include "vorn/ui/layout/layout_blocks.hpp"
#include "vorn/ui/layout/layout_manager.hpp"

namespace {

using namespace vorn::layout;

// Times the layout solver on a dialog with no windows behind it: the dialog class answers size
// queries with constants, and one shared routine adds the same constraints for each benchmark. The
// first benchmark builds, declares and solves inside the timed loop. The other two solve once
// beforehand, then time either further solves at changing widths or a factorisation of the matrix
// copied out of the solved dialog.
class bench_dialog : public details::layout_manager<bench_dialog> {
 public:
  bench_dialog() { set_scale(1.25f); }
  SIZE layout_control_size(unsigned id) const { return id == size_grip_id ? SIZE{21, 21} : SIZE{94, 29}; }
};

// Ten rows of label, edit and button (30 controls) with margins, plus the size grip.
void declare(bench_dialog& d) {
  const scaled_value margin{7, d.scale_pointer()}, gap{3, d.scale_pointer()};
  for (unsigned row = 0; row < 10; ++row) {
    // Three consecutive ids per row: row 0 has 100, 101 and 102, row 9 has 127, 128 and 129.
    const unsigned label = 100 + 3 * row, edit = label + 1, button = label + 2;
    d.add(layout_control_item::heights(d, {label, edit, button}));
    // Label and button have fixed widths and the edit has none, so the edit takes what is left of
    // the row and absorbs a change of the dialog's width.
    d.add(layout_expr_combine(
        span(left_edge(label), left_edge(parent_id), margin),
        span(right_edge(label), left_edge(label), scaled_value{80, d.scale_pointer()}),
        right_of(edit, label, gap), right_of(button, edit, gap),
        span(right_edge(parent_id), right_edge(button), margin),
        span(right_edge(button), left_edge(button), scaled_value{60, d.scale_pointer()})));
    if (row == 0) {
      d.add(span(top_edge(label), top_edge(parent_id), margin));
    } else {
      // The label three ids back is the one in the row above: 103 goes below 100.
      d.add(below(label, label - 3, gap));
    }
  }
  d.add(layout_expr_combine(layout_control_item::size(d, size_grip_id),
                            span(right_edge(size_grip_id), right_edge(parent_id), 0),
                            span(bottom_edge(size_grip_id), bottom_edge(parent_id), 0)));
}

void BM_layout_first_solve_30_controls(benchmark::State& state) {
  for (auto _ : state) {
    bench_dialog d;
    declare(d);
    d.solve_layout(RECT{0, 0, 640, 480}, [](unsigned, const RECT& r) { benchmark::DoNotOptimize(r); });
  }
}
BENCHMARK(BM_layout_first_solve_30_controls);

void BM_layout_resize_30_controls(benchmark::State& state) {
  bench_dialog d;
  declare(d);
  d.solve_layout(RECT{0, 0, 640, 480}, [](unsigned, const RECT&) {});
  LONG width = 640;
  for (auto _ : state) {
    // The setup solved at 640, so the first pass uses 700 and each later pass differs from the one
    // before.
    width = width == 640 ? 700 : 640;
    d.solve_layout(RECT{0, 0, width, 480}, [](unsigned, const RECT& r) { benchmark::DoNotOptimize(r); });
  }
  state.counters["factorisations"] = double(d.factorisation_count());
  state.counters["rows"] = double(d.row_count());
  state.counters["columns"] = double(d.column_count());
}
BENCHMARK(BM_layout_resize_30_controls);

// Peer: the same matrix factorised and solved by Eigen directly (the floor of the first solve).
void BM_eigen_colpiv_qr_same_system(benchmark::State& state) {
  bench_dialog d;
  declare(d);
  // The solve comes first because the rows and coefficients copied below are read from the solved
  // dialog.
  d.solve_layout(RECT{0, 0, 640, 480}, [](unsigned, const RECT&) {});
  Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> m(d.row_count(), d.column_count());
  Eigen::VectorXf b(d.row_count());
  for (int r = 0; r < d.row_count(); ++r) {
    b(r) = d.rhs(r);
    for (int c = 0; c < d.column_count(); ++c) m(r, c) = d.coefficient(r, c);
  }
  for (auto _ : state) {
    // The constructor copies the matrix and factorises it, so each pass pays for a whole
    // factorisation.
    Eigen::ColPivHouseholderQR<decltype(m)> qr(m);
    Eigen::VectorXf x = qr.solve(b);
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_eigen_colpiv_qr_same_system);

}  // namespace
