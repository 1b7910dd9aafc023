// A setup_ui for tests: records progress, files in use and restarts; files in use are freed by a
// resolver the test gives.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/error.hpp"
#include "setup/engine/setup_ui.hpp"

// Keeps what it is told through setup_ui in public members for a test to read afterwards. Files in
// use pile up until resolve_files_in_use moves the batch to resolved and lets resolver give the
// answer. Status texts, the range and the cancel switch are dropped.
class recording_ui final : public setup::setup_ui {
 public:
  std::function<bool(const std::vector<std::u16string>&)> resolver;
  std::vector<int> progress;
  std::vector<std::u16string> files_in_use, resolved;
  int restarts = 0;

  void set_progress_range(int) override {}
  bool set_progress(int position) override {
    progress.push_back(position);
    return true;
  }
  void set_status(std::u16string_view) override {}
  void allow_cancel(bool) override {}
  void set_action_status(std::u16string_view) override {}
  HWND owner_window() override { return nullptr; }
  setup::feature_state_list get_feature_selection() override { return {}; }
  bool add_file_in_use(std::u16string_view path) override {
    files_in_use.emplace_back(path);
    return true;
  }
  bool resolve_files_in_use() override {
    // Emptying files_in_use first lets the next round start fresh; with no resolver set, the batch
    // still lands in resolved and the answer is false.
    auto files = std::exchange(files_in_use, {});
    resolved.insert(resolved.end(), files.begin(), files.end());
    return resolver ? resolver(files) : false;
  }
  void restart_applications() override { ++restarts; }
  quarn::details::future<setup::string_pair_list> get_properties() override {
    quarn::details::throw_hresult(E_NOTIMPL);
    // Makes the function a coroutine; without it the throw would hit the caller directly.
    co_return setup::string_pair_list{};
  }
};
