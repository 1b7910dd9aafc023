// The Keyboard Map with 500 commands that have shortcuts: opening it (rows, list and columns),
// and printing it as PDF; the Commands page refreshed with 300 commands on its toolbar. Goals:
// 200 ms, 1.5 s and 100 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/base/utf.hpp"
#include "platform/gdi/printing.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/settings_ui/commands_page.hpp"
#include "vintrop/settings_ui/keyboard_map.hpp"
#include "vintrop/settings_ui/standalone_settings.hpp"
#include "vorn/core/base/com/value.hpp"

namespace {

// Times three settings windows against command sites filled with generated commands: opening the
// shortcut map, printing it, and refreshing a toolbar page. Each benchmark first calls this
// function, whose statics initialise in order on the first call, so TESS_DISPLAY is set before the
// shared settings object is built. The benchmarks then take a site from make_site and hand raw
// pointers to it and to the shared catalog to the window under test, so both must outlive that
// window.
vorn::settings::standalone_settings& environment() {
  static const bool headless = setenv("TESS_DISPLAY", "headless", 1) == 0;
  static vorn::settings::standalone_settings one;
  (void)headless;
  return one;
}

auto make_site(int count) {
  auto site = vorn::com::details::make_value<vorn::commands::CommandSiteExImpl>();
  std::vector<vorn::commands::command> batch;
  for (int i = 0; i < count; ++i) {
    vorn::commands::command c;
    // Starting at 10000 keeps each number five digits long, so ids, texts and descriptions have
    // uniform lengths.
    const std::u16string number = tess::utf8_to_utf16(std::to_string(10000 + i));
    c.id = vorn::commands::make_command_id(u"Bench" + number);
    c.text = u"Command &" + number;
    c.description = u"What command " + number + u" does";
    c.category = i % 2 ? u"Odd" : u"Even";
    c.icon = 0x1000u + std::uint32_t(i);
    c.visible = c.enabled = vorn::commands::state_value(1);
    batch.push_back(c);
  }
  site->RegisterCommands(batch);
  for (const auto& c : batch) {
    const int n = c.id % 1000;
    // Both shortcuts derive from the id: n = 137 gives Ctrl+Alt+H (137 % 26 = 7) and Shift+F6 (1 +
    // 137 % 12). At most 156 such pairs exist, so with 500 commands some share the same shortcuts.
    site->SetShortcuts(c.id,
                       {u"Ctrl+Alt+" + std::u16string(1, char16_t(u'A' + n % 26)) + u"",
                        u"Shift+F" + tess::utf8_to_utf16(std::to_string(1 + n % 12))},
                       false);
  }
  site->UpdateCommands();
  return site;
}

void BM_KeyboardMapOpen500(benchmark::State& state) {
  environment();
  auto site = make_site(500);
  for (auto _ : state) {
    // Constructing and destroying the dialog are part of the timed pass, so each pass opens a map
    // from nothing.
    vorn::settings::keyboard_map_dlg map(site.get(), &environment().catalog());
    map.create_modeless(nullptr);
    benchmark::DoNotOptimize(map.rows().size());
    DestroyWindow(map.hwnd);
  }
}
BENCHMARK(BM_KeyboardMapOpen500)->Unit(benchmark::kMillisecond);

void BM_KeyboardMapPrint500(benchmark::State& state) {
  environment();
  auto site = make_site(500);
  vorn::settings::keyboard_map_dlg map(site.get(), &environment().catalog());
  map.create_modeless(nullptr);
  // The process id keeps benchmark processes running side by side from printing to the same file.
  const auto pdf =
      std::filesystem::temp_directory_path() / ("keyboard_map_bench_" + std::to_string(getpid()) + ".pdf");
  for (auto _ : state) {
    tess::printer_page paper;
    paper.output = pdf;
    // A new device context per pass makes each print a complete job, with its creation and
    // deletion timed too.
    HDC printer = tess::create_printer_dc(paper);
    benchmark::DoNotOptimize(map.print_to(printer));
    DeleteDC(printer);
  }
  std::filesystem::remove(pdf);
  DestroyWindow(map.hwnd);
}
BENCHMARK(BM_KeyboardMapPrint500)->Unit(benchmark::kMillisecond);

void BM_CommandsPageRefresh300(benchmark::State& state) {
  environment();
  auto site = make_site(300);
  auto list = site->GetCommandList(vorn::commands::make_command_id(u"cmdlist-Bench"), true, 0x3);
  list->set_name(u"Bench", 0);
  // Inserting at entry_count() appends, so the toolbar keeps the enumeration order.
  site->EnumCommands(
      u"", [&](const vorn::commands::command& c) { list->insert_command_at(c.id, list->entry_count()); },
      false);
  HWND host =
      CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  auto page =
      vorn::com::details::make_value<vorn::settings::commands_page>(site.get(), &environment().catalog());
  HWND window = page->create(host, nullptr);
  // Only refresh() is timed; the site, the list and the windows are built once beforehand.
  for (auto _ : state) page->refresh();
  DestroyWindow(window);
  DestroyWindow(host);
}
BENCHMARK(BM_CommandsPageRefresh300)->Unit(benchmark::kMillisecond);

}  // namespace
