// Restoring a saved layout of 40 clients (2 floating frames, 3 auto-hidden) into a live docking
// host, a forced layout pass over 30 frames, and nlohmann JSON parsing the same text.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/window/headless.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace {

using namespace vorn::docframe;
using namespace vorn::docframe::impl;
using namespace vorn::nsm::details;

struct bench_host {
  HWND parent = nullptr;
  vorn::com::details::com_ptr<ISite> host;
  site* impl = nullptr;
  std::string layout;

  bench_host() {
    tess::headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.bench.docframe";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"tess.bench.docframe", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1600, 1000, nullptr,
                             nullptr, nullptr, nullptr);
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

void nlohmann_parse_layout(benchmark::State& state) {
  bench_host& h = shared_host();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(h.layout));
}
BENCHMARK(nlohmann_parse_layout)->Unit(benchmark::kMillisecond);

}  // namespace
