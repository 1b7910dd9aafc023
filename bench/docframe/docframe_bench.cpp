// Restoring a saved layout of 40 clients (2 floating frames, 3 auto-hidden) into a live docking
// host, a forced layout pass over 30 frames, and nlohmann JSON parsing the same text; one step of
// a frame drag (hit test and window move, hover unchanged) and the redraw of the docking guides,
// beside cairo drawing the centre guide's cross alone.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/window/headless.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace {

using namespace vorn::docframe;
using namespace vorn::docframe::impl;
using namespace vorn::nsm::details;

// A visible top-level window of the given size; the first call starts a fresh headless window
// system, later ones keep the hosts made before.
HWND make_parent_window(int width, int height) {
  static const bool started = [] {
    tess::headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.bench.docframe";
    RegisterClassExW(&wc);
    return true;
  }();
  (void)started;
  return CreateWindowExW(0, u"tess.bench.docframe", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

struct bench_host {
  HWND parent = nullptr;
  vorn::com::details::com_ptr<ISite> host;
  site* impl = nullptr;
  std::string layout;

  bench_host() {
    parent = make_parent_window(1600, 1000);
    host = create_site(parent);
    impl = static_cast<site*>(host.get());
    host->enable_layout(false);
    // 28 more frames: 14 document frames and 14 tool frames, each beside the one before.
    std::vector<std::shared_ptr<child_frame_t>> frames{
        std::static_pointer_cast<child_frame_t>(host->find_frame(u"main")),
        std::static_pointer_cast<child_frame_t>(host->find_frame(u"default"))};
    for (int i = 0; i < 28; ++i) {
      std::u16string tools = u"tools";
      tools.push_back(char16_t(u'a' + i));
      auto [f, made] = i % 2 ? host->get_or_create_frame(tools, 2, false) : host->create_document_frame(1);
      frames.back()->dock_beside(f, i % 4);
      frames.push_back(std::static_pointer_cast<child_frame_t>(f));
    }
    for (int i = 0; i < 40; ++i) {
      std::string n = "client " + std::to_string(i);
      const std::u16string name(n.begin(), n.end());
      HWND w = CreateWindowExW(0, u"tess.bench.docframe", u"", WS_CHILD, 0, 0, 10, 10, host->get_hwnd(),
                               nullptr, nullptr, nullptr);
      auto& f = frames[std::size_t(i) % frames.size()];
      client_base* c = host->create_client(name, name, u"", w, icon_source::from_hash(1),
                                           f->is_document_frame() ? 0 : 1, true);
      f->add_client(c, -1);
    }
    host->enable_layout(true);
    for (int i = 3; i < 6; ++i) frames[std::size_t(i)]->set_auto_hide(true);
    impl->float_frame(frames[7].get());
    impl->float_frame(frames[9].get());
    auto saved = host->save_layout();
    writer_context ctx(std::make_shared<json::json>(layout));
    saved->save(ctx, {}, 0x80);
  }
};

bench_host& shared_host() {
  static bench_host h;
  return h;
}

void restore_layout(benchmark::State& state) {
  bench_host& h = shared_host();
  for (auto _ : state) {
    auto component = make_frame_component();
    reader_context ctx(std::make_shared<json::json>(std::string_view(h.layout)), load_replace);
    ctx->next_member(true);
    component->load(ctx);
    if (h.host->load_layout(component.get()) != S_OK) state.SkipWithError("layout refused");
  }
}
BENCHMARK(restore_layout)->Unit(benchmark::kMillisecond);

void layout_pass(benchmark::State& state) {
  bench_host& h = shared_host();
  for (auto _ : state) h.impl->relayout(true);
}
BENCHMARK(layout_pass)->Unit(benchmark::kMillisecond);

// 130 frames, each docked beside the one before on each side in turn, with a client each: one
// step of a separator drag (the separator moves, the host lays out again) on a split near the
// top, which resizes most frames, and on one near the bottom, which resizes few.
struct deep_host {
  HWND parent = nullptr;
  vorn::com::details::com_ptr<ISite> host;
  site* impl = nullptr;
  std::vector<node_frame_t*> splits;

  deep_host() {
    parent = make_parent_window(1920, 1080);
    host = create_site(parent);
    impl = static_cast<site*>(host.get());
    host->enable_layout(false);
    auto last = host->find_frame(u"main");
    for (int i = 0; i < 130; ++i) {
      std::string n = "frame " + std::to_string(i);
      const std::u16string name(n.begin(), n.end());
      auto [f, made] = host->get_or_create_frame(name, 2, false);
      last->dock_beside(f, i % 4);
      HWND w = CreateWindowExW(0, u"tess.bench.docframe", u"", WS_CHILD, 0, 0, 10, 10, host->get_hwnd(),
                               nullptr, nullptr, nullptr);
      f->add_client(host->create_client(name, name, u"", w, icon_source::from_hash(1), 1, true), -1);
      splits.push_back(std::static_pointer_cast<child_frame_t>(f)->parent);
      last = f;
    }
    host->enable_layout(true);
  }
};

deep_host& shared_deep_host() {
  static deep_host h;
  return h;
}

// Arg 0: the split's index; arg 1: 0 for the layout pass alone, 1 for the whole step with the
// repaint.
void separator_drag_step(benchmark::State& state) {
  deep_host& h = shared_deep_host();
  node_frame_t* split = h.splits[std::size_t(state.range(0))];
  const bool repaint = state.range(1) != 0;
  int step = 0;
  for (auto _ : state) {
    const rect_f& r = split->rect;
    const float at = 0.4f + 0.05f * float(++step % 2);
    const float x = r.left + (r.right - r.left) * at;
    const float y = r.top + (r.bottom - r.top) * at;
    const std::uint32_t flags = split->drag_separator(x, y);
    if (repaint)
      h.impl->update(flags);
    else
      h.impl->relayout(false);
  }
}
BENCHMARK(separator_drag_step)
    ->Args({2, 0})
    ->Args({120, 0})
    ->Args({2, 1})
    ->Args({120, 1})
    ->Unit(benchmark::kMillisecond);

void nlohmann_parse_layout(benchmark::State& state) {
  bench_host& h = shared_host();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(h.layout));
}
BENCHMARK(nlohmann_parse_layout)->Unit(benchmark::kMillisecond);

// A frame drag in progress over a docked frame that takes tools: its guide is shown.
struct drag_in_progress {
  bench_host& h;
  std::shared_ptr<child_frame_t> dragged;
  child_frame_t* over = nullptr;

  explicit drag_in_progress(bench_host& host) : h(host) {
    h.impl->root()->for_each_leaf([&](child_frame_t& f) {
      if (!over && f.state == frame_state_t::docked && !f.is_hidden() && (f.frame_type & frame_type_tool) &&
          f.frame_rect.width() > 200 && f.frame_rect.height() > 200)
        over = &f;
      if (!dragged && f.is_floating()) dragged = f.shared_from_this();
    });
    if (!over || !dragged) return;
    h.impl->start_drag_frame(dragged.get(), 5, 5, true);
    move(over->frame_rect.left + 20, over->frame_rect.top + 40);
  }
  ~drag_in_progress() { h.impl->end_frame_drag(); }
  bool ready() const { return over && h.impl->hover_frame() == over; }
  void move(float x, float y) {
    if (auto& d = h.impl->window().drag; d && d->on_drag) d->on_drag({x, y});
  }
};

void drag_move(benchmark::State& state) {
  bench_host& h = shared_host();
  drag_in_progress drag(h);
  if (!drag.ready()) {
    state.SkipWithError("no frame to drag over");
    return;
  }
  const rect_f r = drag.over->frame_rect;
  int step = 0;
  for (auto _ : state) {
    // Inside the hovered frame and off its guide: no hover change.
    drag.move(r.left + 20 + float(step % 2) * 10, r.top + 40);
    ++step;
  }
  if (h.impl->hover_frame() != drag.over) state.SkipWithError("the hover changed");
}
BENCHMARK(drag_move)->Unit(benchmark::kMicrosecond);

void drag_move_with_hover_change(benchmark::State& state) {
  bench_host& h = shared_host();
  drag_in_progress drag(h);
  child_frame_t* second = nullptr;
  h.impl->root()->for_each_leaf([&](child_frame_t& f) {
    if (!second && &f != drag.over && f.state == frame_state_t::docked && !f.is_hidden() &&
        (f.frame_type & frame_type_tool) && f.frame_rect.width() > 100)
      second = &f;
  });
  if (!drag.ready() || !second) {
    state.SkipWithError("no frames to drag over");
    return;
  }
  child_frame_t* frames[2] = {drag.over, second};
  int step = 0;
  for (auto _ : state) {
    const rect_f& r = frames[++step % 2]->frame_rect;
    drag.move(r.left + 5, r.top + 5);
  }
}
BENCHMARK(drag_move_with_hover_change)->Unit(benchmark::kMicrosecond);

// The centre guide drawn off screen and put on its layered window, as on a hover change.
void frame_guide_redraw(benchmark::State& state) {
  bench_host& h = shared_host();
  guide_geometry geometry(h.impl->window().factories.d2d_factory.get());
  frame_navigation_window guide(h.impl->context(), geometry, h.impl->window().factories.d2d_factory.get());
  guide.create_hidden(h.parent, WS_EX_TOPMOST | WS_EX_LAYERED);
  const RECT at{100, 100, 202, 202};
  SetWindowPos(guide.hwnd, nullptr, at.left, at.top, 102, 102,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  for (auto _ : state) guide.update_layered(at);
}
BENCHMARK(frame_guide_redraw)->Unit(benchmark::kMicrosecond);

void edge_guide_redraw(benchmark::State& state) {
  bench_host& h = shared_host();
  guide_geometry geometry(h.impl->window().factories.d2d_factory.get());
  navigation_window guide(h.impl->context(), geometry, h.impl->window().factories.d2d_factory.get(), 0);
  guide.create_hidden(h.parent, WS_EX_TOPMOST);
  SetWindowPos(guide.hwnd, nullptr, 10, 10, 34, 34, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  for (auto _ : state) {
    InvalidateRect(guide.hwnd, nullptr, FALSE);
    UpdateWindow(guide.hwnd);
  }
}
BENCHMARK(edge_guide_redraw)->Unit(benchmark::kMicrosecond);

// The peer: cairo alone fills the centre guide's cross into a 102-pixel square.
void cairo_guide_cross(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 102, 102);
  static constexpr double cross[][2] = {{20, 0},  {40, 0},  {40, 10}, {50, 20}, {60, 20}, {60, 40},
                                        {50, 40}, {40, 50}, {40, 60}, {20, 60}, {20, 50}, {10, 40},
                                        {0, 40},  {0, 20},  {10, 20}, {20, 10}};
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, 102.0 / 60, 102.0 / 60);
    cairo_move_to(cr, cross[0][0], cross[0][1]);
    for (const auto& p : cross) cairo_line_to(cr, p[0], p[1]);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 0.6);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(cairo_guide_cross)->Unit(benchmark::kMicrosecond);

}  // namespace
