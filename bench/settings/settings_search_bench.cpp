// The settings search beside Xapian in one run: indexing the texts of the program's pages (read
// once from their windows, repeated to the size of a full set of pages) against Xapian's
// TermGenerator with the English stemmer into in-memory documents, a three-word query against
// Xapian's Enquire on that database, and opening the Settings dialog up to its first paint with
// the index ready.
#include <benchmark/benchmark.h>
#include <xapian.h>

#include <string>
#include <vector>

#include "platform/base/utf.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/search_index.hpp"
#include "vintrop/settings_ui/settings_dialog.hpp"
#include "vintrop/settings_ui/standalone_settings.hpp"

namespace {

using vorn::settings::search_index;

vorn::settings::standalone_settings& environment() {
  static vorn::settings::standalone_settings one;
  return one;
}

struct page_texts {
  std::vector<std::u16string> titles;
  std::vector<std::vector<std::u16string>> texts;
};

// The texts of the program's pages as the index reads them, the set copied six times (the size
// of a full set of six pages).
const page_texts& corpus() {
  static const page_texts texts = [] {
    environment();
    page_texts out;
    vorn::settings::enumerate_pages([&](vorn::settings::page_ptr page) {
      HWND host =
          CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      HWND window = page->create(host, &vorn::settings::process_search_index());
      for (int copy = 0; copy < 6; ++copy) {
        out.titles.push_back(page->get_title() + tess::utf8_to_utf16(std::to_string(copy)));
        out.texts.push_back(vorn::settings::harvest_window_texts(window));
      }
      DestroyWindow(window);
      DestroyWindow(host);
    });
    return out;
  }();
  return texts;
}

void BM_IndexPages_Ours(benchmark::State& state) {
  const auto& texts = corpus();
  search_index index;
  for (auto _ : state) {
    index.build_from_texts(texts.titles, texts.texts, "en");
    benchmark::DoNotOptimize(index.titles().data());
  }
}
BENCHMARK(BM_IndexPages_Ours);

Xapian::WritableDatabase xapian_index(const page_texts& texts) {
  Xapian::WritableDatabase db(std::string(), Xapian::DB_BACKEND_INMEMORY);
  Xapian::TermGenerator generator;
  generator.set_stemmer(Xapian::Stem("en"));
  generator.set_stemming_strategy(Xapian::TermGenerator::STEM_ALL);
  for (std::size_t p = 0; p < texts.titles.size(); ++p) {
    Xapian::Document document;
    generator.set_document(document);
    generator.index_text(tess::utf16_to_utf8(texts.titles[p]));
    for (const auto& text : texts.texts[p]) generator.index_text(tess::utf16_to_utf8(text));
    document.set_data(tess::utf16_to_utf8(texts.titles[p]));
    db.add_document(document);
  }
  return db;
}

void BM_IndexPages_XapianTermGenerator(benchmark::State& state) {
  const auto& texts = corpus();
  for (auto _ : state) {
    auto db = xapian_index(texts);
    benchmark::DoNotOptimize(db.get_doccount());
  }
}
BENCHMARK(BM_IndexPages_XapianTermGenerator);

constexpr const char* query_text = "restore window position";

void BM_ThreeWordQuery_Ours(benchmark::State& state) {
  const auto& texts = corpus();
  search_index index;
  index.build_from_texts(texts.titles, texts.texts, "en");
  const std::u16string query = tess::utf8_to_utf16(query_text);
  for (auto _ : state) {
    auto titles = index.query(query);
    benchmark::DoNotOptimize(titles.data());
  }
}
BENCHMARK(BM_ThreeWordQuery_Ours);

void BM_ThreeWordQuery_XapianEnquire(benchmark::State& state) {
  auto db = xapian_index(corpus());
  Xapian::QueryParser parser;
  parser.set_stemmer(Xapian::Stem("en"));
  parser.set_stemming_strategy(Xapian::QueryParser::STEM_ALL);
  parser.set_default_op(Xapian::Query::OP_OR);
  for (auto _ : state) {
    Xapian::Enquire enquire(db);
    enquire.set_query(parser.parse_query(query_text));
    Xapian::MSet matches = enquire.get_mset(0, 100);
    std::vector<std::string> titles;
    for (auto it = matches.begin(); it != matches.end(); ++it) titles.push_back(it.get_document().get_data());
    benchmark::DoNotOptimize(titles.data());
  }
}
BENCHMARK(BM_ThreeWordQuery_XapianEnquire);

// Opening the dialog up to its first paint, the index already built.
void BM_OpenDialogToFirstPaint(benchmark::State& state) {
  environment();
  vorn::settings::process_search_index().start("en");
  vorn::settings::await_search_index();
  for (auto _ : state) {
    vorn::settings::settings_dialog_context context;
    context.catalog = &environment().catalog();
    vorn::settings::settings_dlg dialog(u"", false, std::move(context));
    dialog.create_modeless(nullptr);
    ShowWindow(dialog.hwnd, SW_SHOW);
    UpdateWindow(dialog.hwnd);
    tess::headless::run_until_idle();
    state.PauseTiming();
    DestroyWindow(dialog.hwnd);
    tess::headless::run_until_idle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDialogToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
