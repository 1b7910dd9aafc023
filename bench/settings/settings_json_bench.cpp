// Reading and writing a large settings file (thousands of recent files, many colour schemes)
// with the settings JSON backend, and parsing and writing the same text with nlohmann JSON and
// RapidJSON.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/base/utf.hpp"
#include "vorn/core/settings/foundation_components.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace {

using namespace vorn::nsm::details;
using namespace vorn::settings;

// A stand-in for a theme's colour schemes: named schemes of colours written as hexadecimal.
struct colour_schemes {
  static constexpr GUID type_id = make_guid("{5D0C7E61-2B7A-4E0D-9C35-8A1F0B6E2D47}");
  // Sizes the array, is the member count announced for each scheme, and bounds the slot index in
  // read().
  static constexpr int colours = 24;
  // Sorted by name, so schemes are written in text order: "Scheme 10" comes before "Scheme 2".
  std::map<std::string, std::array<std::int64_t, colours>> schemes;

  // Nests one object per scheme inside the outer one. The counts passed to the scopes must match
  // what the loops write: schemes.size() objects of 24 values each.
  void write(writer_context& ctx, std::string_view name, std::uint32_t tag) const {
    object_scope obj(ctx, name, tag | kind_object, std::int32_t(schemes.size()));
    // Built once on the first call, so later writes don't spend time composing the member names.
    static const auto names = [] {
      std::array<std::string, colours> n;
      for (int i = 0; i < colours; ++i) n[std::size_t(i)] = "colour" + std::to_string(i);
      return n;
    }();
    for (const auto& [scheme, values] : schemes) {
      object_scope s(ctx, scheme, kind_object, colours);
      for (int i = 0; i < colours; ++i)
        ctx->write_int64(names[std::size_t(i)], 0x82 | tag_hex, values[std::size_t(i)]);
    }
  }
  // The scheme's name selects the map entry, but colours are matched by position and their member
  // names are ignored, so write() and read() must keep the same order. Existing schemes are not
  // cleared first.
  void read(reader_context& ctx) {
    read_object_members(ctx, [&](const member_header& h) {
      auto& values = schemes[std::string(h.name)];
      int i = 0;
      // The modulo keeps the index inside the array: a 25th member would have i = 24 and land in
      // slot 0. A new scheme with fewer members keeps zeros in the rest.
      read_object_members(ctx,
                          [&](const member_header&) { ctx->read_int64(values[std::size_t(i++ % colours)]); });
    });
  }
};

// Writing and loading both register through here, so the text and the roots that read it agree on
// paths and record types.
void add_components(root_component& root) {
  add_foundation_components(root);
  root.set_item("Appearance/colors", make_component<colour_schemes>());
}

std::string make_settings_text() {
  root_component root;
  add_components(root);
  auto& lru = record_of<lru_component>(*root.find_item("Settings group.User Interface/LRU"));
  // The quotes in each path make the writers escape and the parsers unescape. Every third entry,
  // starting with the first, also has an inner path.
  for (int i = 0; i < 5000; ++i)
    lru.recentFiles.push_back({tess::utf8_to_utf16("/home/user/projects/device-" + std::to_string(i) +
                                                   "/captures/session \"" + std::to_string(i * 7) + "\".log"),
                               i % 3 ? u"" : u"archive/inner.bin", std::uint32_t(i % 5)});
  lru.icons.assign(64 * 1024, 0);
  // Since 31 is odd, the low byte runs through all 256 values before repeating; i = 9 gives 279,
  // stored as 23.
  for (std::size_t i = 0; i < lru.icons.size(); ++i) lru.icons[i] = std::uint8_t(i * 31);
  auto& colours = record_of<colour_schemes>(*root.find_item("Appearance/colors"));
  for (int s = 0; s < 400; ++s) {
    auto& values = colours.schemes["Scheme " + std::to_string(s)];
    // The largest offset, 399 * 977 + 23 * 131 = 392836, fits in 24 bits, so the top byte stays
    // FF. Scheme 2, colour 3 gives 0xFF00092B.
    for (int c = 0; c < colour_schemes::colours; ++c)
      values[std::size_t(c)] = std::int64_t(0xFF000000u + s * 977 + c * 131);
  }
  root.version = 1;
  return save_settings_to_json(root);
}

// Generated on the first call and then shared, so all benchmarks work from identical bytes.
// Callers fetch it before their timed loop, which keeps the generation out of the results.
const std::string& settings_text() {
  static const std::string text = make_settings_text();
  return text;
}

void nsm_read(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    // A fresh root per pass keeps records loaded earlier from affecting this one; registering the
    // components is therefore timed as well.
    root_component root;
    add_components(root);
    load_settings_from_json(text, root, 0);
    benchmark::DoNotOptimize(root.version);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(nsm_read)->Unit(benchmark::kMillisecond);

void nsm_write(benchmark::State& state) {
  root_component root;
  add_components(root);
  // The root is filled once from the shared text, leaving only the serialisation in the loop.
  load_settings_from_json(settings_text(), root, 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = save_settings_to_json(root);
    // Throughput is counted from the text actually produced, not from the size of the input.
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(nsm_write)->Unit(benchmark::kMillisecond);

void nlohmann_parse(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    // Builds the whole document tree and frees it at the end of the pass, so both costs are
    // measured.
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);

void nlohmann_dump(benchmark::State& state) {
  const auto j = nlohmann::json::parse(settings_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // With no indent argument dump() writes compact text, so its length can differ from the source
    // text; the byte count follows the output.
    std::string out = j.dump();
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(nlohmann_dump)->Unit(benchmark::kMillisecond);

void rapidjson_parse(benchmark::State& state) {
  const std::string& text = settings_text();
  for (auto _ : state) {
    rapidjson::Document d;
    // This overload parses without altering its input, unlike in-situ parsing, so the shared text
    // stays usable for the next pass.
    d.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(d.IsObject());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(rapidjson_parse)->Unit(benchmark::kMillisecond);

void rapidjson_write(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(settings_text().data(), settings_text().size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The buffer would keep growing if reused without clearing, so each pass starts with an empty
    // one and includes its allocations.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    bytes += buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(rapidjson_write)->Unit(benchmark::kMillisecond);

}  // namespace
