// Loading a record with many recent files from the registry backend, beside loading the same
// record from its JSON text and parsing that text with nlohmann JSON: the registry load must
// grow with the number of entries as the text loads do, not faster. Saving the record to the
// registry (in one write batch, as the settings store saves; over the stored record and into a
// fresh key) beside writing its JSON text, in memory and to a file as the JSON backend saves.
// Replaying a hive file of such a record into a fresh tree (what a process does at its first
// registry call) beside parsing the record's JSON text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/base/atomic_file.hpp"
#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/registry/detail/hive.hpp"
#include "platform/registry/write_batch.hpp"
#include "vorn/core/settings/lru_component.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vorn/core/settings/nsm/registry.hpp"
#include "vorn/core/settings/nsm/struct_reader.hpp"

namespace {

using namespace vorn::nsm::details;
using namespace vorn::settings;

lru_component recent_files(int count) {
  lru_component lru;
  for (int i = 0; i < count; ++i)
    lru.recentFiles.push_back(
        {tess::utf8_to_utf16("/home/user/device-" + std::to_string(i) + "/session.log"), u"", 1});
  return lru;
}

// A registry of its own under a temporary folder, holding `count` recent files.
// The folder goes when the program ends (its hive files run to tens of megabytes).
const std::u16string& registry_with(int count) {
  static const struct temporary_folder {
    std::filesystem::path path;
    temporary_folder() {
      std::string templ = (std::filesystem::temp_directory_path() / "tess-bench-XXXXXX").string();
      path = mkdtemp(templ.data());
      tess::set_environment_variable("XDG_CONFIG_HOME", path.string());
    }
    ~temporary_folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder;
  static std::u16string path;
  path = u"Software\\Bench\\lru" + tess::utf8_to_utf16(std::to_string(count));
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
    RegCloseKey(k);
    return path;
  }
  // Written in one batch, as a save writes it: the set-up does not flush each change.
  tess::registry::write_batch batch;
  writer_context ctx(registry::make_registry_collection({HKEY_CURRENT_USER, path, nullptr, nullptr, false},
                                                        registry::option_full_write));
  recent_files(count).write(ctx, {}, 0x80);
  return path;
}

std::string json_with(int count) {
  std::string out;
  writer_context ctx(std::make_shared<json::json>(out));
  recent_files(count).write(ctx, {}, 0x80);
  return out;
}

void registry_load(benchmark::State& state) {
  const std::u16string& path = registry_with(int(state.range(0)));
  for (auto _ : state) {
    lru_component lru;
    reader_context ctx(
        registry::make_registry_collection({HKEY_CURRENT_USER, path, nullptr, nullptr, false}, 0), 0);
    ctx->next_member(true);
    lru.read(ctx);
    benchmark::DoNotOptimize(lru.recentFiles.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(registry_load)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void json_load(benchmark::State& state) {
  const std::string text = json_with(int(state.range(0)));
  for (auto _ : state) {
    lru_component lru;
    reader_context ctx(std::make_shared<json::json>(std::string_view(text)), 0);
    ctx->next_member(true);
    lru.read(ctx);
    benchmark::DoNotOptimize(lru.recentFiles.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(json_load)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

void registry_save(benchmark::State& state) {
  registry_with(1);  // makes the registry's folder
  const lru_component lru = recent_files(int(state.range(0)));
  const std::u16string path = u"Software\\Bench\\save" + tess::utf8_to_utf16(std::to_string(state.range(0)));
  for (auto _ : state) {
    tess::registry::write_batch batch;
    writer_context ctx(registry::make_registry_collection({HKEY_CURRENT_USER, path, nullptr, nullptr, false},
                                                          registry::option_full_write));
    lru.write(ctx, {}, 0x80);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(registry_save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same save into a key deleted before (untimed), as the settings store writes its staging
// key afresh: every key is created again.
void registry_save_fresh(benchmark::State& state) {
  registry_with(1);  // makes the registry's folder
  const lru_component lru = recent_files(int(state.range(0)));
  const std::u16string path = u"Software\\Bench\\fresh" + tess::utf8_to_utf16(std::to_string(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    state.ResumeTiming();
    tess::registry::write_batch batch;
    writer_context ctx(registry::make_registry_collection({HKEY_CURRENT_USER, path, nullptr, nullptr, false},
                                                          registry::option_full_write));
    lru.write(ctx, {}, 0x80);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(registry_save_fresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void json_save(benchmark::State& state) {
  const lru_component lru = recent_files(int(state.range(0)));
  for (auto _ : state) {
    std::string out;
    writer_context ctx(std::make_shared<json::json>(out));
    lru.write(ctx, {}, 0x80);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(json_save)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The JSON backend's whole save: the text written to a temporary file, flushed and renamed over
// the settings file, as the registry backend's save ends with its journal flushed.
void json_save_to_file(benchmark::State& state) {
  registry_with(1);  // makes the temporary folder
  const lru_component lru = recent_files(int(state.range(0)));
  const std::filesystem::path file =
      std::filesystem::path(tess::get_environment_variable("XDG_CONFIG_HOME").value_or(".")) /
      ("save-" + std::to_string(state.range(0)) + ".json");
  for (auto _ : state) {
    std::string out;
    writer_context ctx(std::make_shared<json::json>(out));
    lru.write(ctx, {}, 0x80);
    if (tess::write_file_atomically(file, out)) state.SkipWithError("writing the file failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(json_save_to_file)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A hive file of its own holding `count` recent files as the settings store writes them: a key
// per entry with its values, some of them written twice and one entry in ten deleted again.
// With `one_key`, the entries are the values of one key instead, as an array of strings is kept.
const std::filesystem::path& hive_with(int count, bool one_key) {
  namespace reg = tess::registry::detail;
  static std::filesystem::path file;
  registry_with(1);  // makes the registry's folder
  file = std::filesystem::path(tess::get_environment_variable("XDG_CONFIG_HOME").value_or(".")) /
         ("replay-" + std::to_string(count) + (one_key ? "-values" : "") + ".hive");
  if (std::filesystem::exists(file)) return file;
  reg::hive h(file);
  tess::registry::write_batch batch;
  const reg::key_path list{u"Software", u"Bench", u"recentFiles"};
  auto write = [&](reg::change c) { h.write(c, [](const reg::key_node&) { return DWORD(0); }); };
  auto dword = [](DWORD v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
  write({reg::change::create_key, list, {}, 0, {}});
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", i);
    reg::key_path entry = list;
    entry.push_back(tess::utf8_to_utf16(name));
    const std::u16string path =
        tess::utf8_to_utf16("/home/user/device-" + std::to_string(i) + "/session.log");
    const std::vector<BYTE> text(reinterpret_cast<const BYTE*>(path.c_str()),
                                 reinterpret_cast<const BYTE*>(path.c_str() + path.size() + 1));
    if (one_key) {
      write({reg::change::set_value, list, entry.back(), REG_SZ, text});
      write({reg::change::set_value, list, entry.back(), REG_SZ, text});
      write({reg::change::set_value, list, u"@count", REG_DWORD, dword(DWORD(i + 1))});
      if (i % 10 == 9) write({reg::change::delete_value, list, entry.back(), 0, {}});
      continue;
    }
    write({reg::change::create_key, entry, {}, 0, {}});
    write({reg::change::set_value, entry, u"path", REG_SZ, text});
    write({reg::change::set_value, entry, u"count", REG_DWORD, dword(1)});
    write({reg::change::set_value, entry, u"count", REG_DWORD, dword(2)});
    write({reg::change::set_value, list, u"@count", REG_DWORD, dword(DWORD(i + 1))});
    if (i % 10 == 9) write({reg::change::delete_tree, entry, {}, 0, {}});
  }
  return file;
}

void registry_replay(benchmark::State& state) {
  const std::filesystem::path& file = hive_with(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    tess::registry::detail::hive fresh(file);
    const DWORD e = fresh.read([](const tess::registry::detail::key_node& root) {
      return root.child(u"Software") ? DWORD(0) : DWORD(1);
    });
    if (e != 0) state.SkipWithError("replay failed");
  }
  std::error_code ec;  // the files run to tens of megabytes
  std::filesystem::remove(file.string() + ".lock", ec);
  std::filesystem::remove(file, ec);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(registry_replay)
    ->ArgNames({"entries", "one_key"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

void nlohmann_parse(benchmark::State& state) {
  const std::string text = json_with(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(nlohmann_parse)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
