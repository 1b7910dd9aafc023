// The Devices pane with 1000 port rows and a session running on the first: one animation frame
// (the pane's timer, then the paint) beside the same frame shown by a full layout of the rows,
// which is what a frame cost before the overlays were drawn without one. Counters per iteration:
// "layouts" and "text_requests" (cell texts asked for) and "visible_rows".
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/window/headless.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/tests/stand_ins.hpp"
#include "vorn/core/base/com/creator.hpp"

namespace {

namespace ids = properties::ids;
using vorn::com::details::make_value;

class no_sessions : public vorn::com::details::object<no_sessions, vuvurizo::IVuvurizoClient> {
 public:
  void OnClientAdded() override {}
  void OnSessionStarted(vuvurizo::IVuvurizoSession*) override {}
  void OnSessionStopped(vuvurizo::IVuvurizoSession*) override {}
};

// Builds the whole scene in its constructor and takes it down in its destructor. The client is
// declared before the pane, which receives a raw pointer to it, and is therefore destroyed later.
struct pane_with_rows {
  static constexpr std::uint32_t rows = 1000;
  vorn::com::details::com_ptr<valdrin_test::stand_in_tree> tree{make_value<valdrin_test::stand_in_tree>()};
  vorn::com::details::com_ptr<no_sessions> client{make_value<no_sessions>()};
  std::vector<std::shared_ptr<tree::device_tree_node>> nodes;
  HWND parent = nullptr;
  std::unique_ptr<valdrin::device_pane> pane;

  pane_with_rows() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.bench.pane.parent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"tess.bench.pane.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 800,
                             nullptr, nullptr, nullptr, nullptr);
    pane = std::make_unique<valdrin::device_pane>(client.get());
    // Derives the name from the device number instead of asking the system: device 7 becomes COM7.
    pane->set_port_name_reader([](std::uint32_t dev_inst, std::optional<std::u16string>& name) {
      const std::string n = "COM" + std::to_string(dev_inst);
      name = std::u16string(n.begin(), n.end());
      return std::uint32_t(0);
    });
    // An empty icon reference for every node keeps icon loading out of the scene.
    pane->set_icon_reader([](tree::device_tree_node&) { return valdrin::raster_icon_ref{}; });
    pane->create(nullptr, parent, u"Devices");
    // The list needs a real, visible size, since this decides how many of the 1000 rows are laid
    // out and painted.
    SetWindowPos(pane->hwnd(), nullptr, 0, 0, 400, 800, SWP_NOZORDER | SWP_SHOWWINDOW);
    for (std::uint32_t i = 1; i <= rows; ++i) {
      const std::string name = "ttyUSB" + std::to_string(i);
      auto node = tree->get_or_create(std::u16string(name.begin(), name.end()), true).first;
      // The properties are set before the row is added, so the pane finds them complete; this
      // number is also what the name reader receives.
      node->set_property(ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(i));
      node->set_property(ids::friendly_name,
                         std::make_shared<valdrin::device_properties::FriendlyName>(u"USB Serial Port"));
      pane->add_row(node);
      nodes.push_back(node);
    }
    pane->update_row(nodes.front().get(), false);  // a session runs on the first port
    pane->list().update_layout();
    // Drains the work queued by the setup, so that it is not charged to the first frame.
    tess::headless::run_until_idle();
  }
  ~pane_with_rows() {
    pane->update_row(nodes.front().get(), true);
    // The pane goes before its parent window, because destroying the parent would also destroy the
    // child windows the pane still refers to.
    pane.reset();
    DestroyWindow(parent);
  }
};

void report(benchmark::State& state, const valdrin::lv::listview_control& list, std::uint64_t layouts,
            std::uint64_t asked) {
  const double n = double(state.iterations());
  // The counters already include the setup, so the starting value is subtracted: 500 layouts over
  // 500 passes report 1, and none report 0.
  state.counters["layouts"] = double(list.counters.layouts - layouts) / n;
  state.counters["text_requests"] = double(list.counters.text_requests - asked) / n;
  // Not divided, because it is a row count and not a running total.
  state.counters["visible_rows"] = double(list.counters.rows_laid_out);
}

void BM_AnimationFrameRepainted(benchmark::State& state) {
  pane_with_rows p;
  auto& list = p.pane->list();
  const std::uint64_t layouts = list.counters.layouts, asked = list.counters.text_requests;
  for (auto _ : state) {
    // Calling the handler directly runs a frame at once, without waiting for a timer message.
    p.pane->on_animation_timer(0);
    // Sends the paint message immediately if any part of the window is invalid, so painting is
    // timed within the pass.
    UpdateWindow(list.hwnd);
  }
  report(state, list, layouts, asked);
}
BENCHMARK(BM_AnimationFrameRepainted)->Unit(benchmark::kMicrosecond);

void BM_AnimationFrameLaidOut(benchmark::State& state) {
  pane_with_rows p;
  auto& list = p.pane->list();
  const std::uint64_t layouts = list.counters.layouts, asked = list.counters.text_requests;
  for (auto _ : state) {
    p.pane->on_animation_timer(0);
    // The only difference from the other benchmark: the rows are laid out before the paint, so the
    // gap between the two times is the cost of that layout.
    list.update_layout();
    UpdateWindow(list.hwnd);
  }
  report(state, list, layouts, asked);
}
BENCHMARK(BM_AnimationFrameLaidOut)->Unit(benchmark::kMicrosecond);

}  // namespace
